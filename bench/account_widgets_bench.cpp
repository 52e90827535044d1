// The account interface's widgets against same-work baselines: a link label of 300 visible
// characters with two links set and rebuilt (output text, mesh, link boxes, the next frame's
// underlines) against a plain text of the same visible characters, and the dialling-code
// drop-down of 250 regions woken and opened (one frame included) against a bare drop-down given
// the same options and opened.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/widgets/href_label.h"
#include "account_ui/widgets/region_select.h"
#include "bench/ratio_reporter.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "sdk/core/client_helper.h"
#include "sdk/core/zarn_sdk.h"
#include "shell/resources/resource_manager.h"

namespace {

using com::zarn::sdk::HrefLabel;
using com::zarn::sdk::RegionSelect;
using com::zarn::sdk::ZarnGUI;
using com::zarn::sdk::ZarnSDK;
using engine::Ref;
using engine::SceneObject;
namespace ui = engine::ui;

const bool kTargets = bench::SetTarget("LinkLabel", 3.0) && bench::SetTarget("RegionOpen", 1.5);

class DropSink : public engine::LogSink {
 public:
  void Write(engine::LogLevel, std::string_view) override {}
};

// A fresh engine over the shipped interface content, a manager with its atlas, and a canvas.
struct Scene {
  std::filesystem::path dir;
  Ref<ZarnGUI> gui;
  Ref<SceneObject> canvas;

  Scene() {
    dir = std::filesystem::temp_directory_path() / ("ovix-widgets-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "resources");
    std::filesystem::copy(OVIX_CONTENT_RESOURCES, dir / "resources",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    engine::Log::SetSink(std::make_shared<DropSink>());
    engine::AppSettings s;
    s.resourcesPath = dir / "resources";
    s.persistentDataPath = dir / "data";
    s.randomSeed = 1;
    engine::Engine::Reset(s);
    ZarnSDK::ResetStatics();
    ZarnGUI::ResetStatics();
    ResourceManager::ResetState();
    gui = ZarnGUI::CreateInGame(1000);
    canvas = SceneObject::Create("Canvas", true);
    canvas->AddComponent<ui::Canvas>();
    canvas->AddComponent<ui::GraphicRaycaster>();
    engine::Engine::Get().Tick(1.0f / 60);
  }
  ~Scene() {
    engine::Engine::Reset();
    ZarnGUI::ResetStatics();
    ZarnSDK::ResetStatics();
    ResourceManager::ResetState();
    engine::Log::SetSink(nullptr);
    std::filesystem::remove_all(dir);
  }
  Ref<SceneObject> Child(const Ref<SceneObject>& parent, const std::string& name, engine::Vector2 size) const {
    auto o = SceneObject::Create(name, true);
    o->transform()->SetParent(parent->transform(), false);
    o->transform().As<engine::RectTransform>()->SetSizeDelta(size);
    return o;
  }
  static void Clear(const Ref<SceneObject>& o) {
    if (auto p = o.Get()) engine::Engine::Get().DestroyImmediate(p.get());
  }
};

// ---- link label ----

// 300 visible characters in words, two of them links; `drawn` gets the visible text.
std::string LinkText(std::string* drawn, char variant) {
  std::string raw;
  drawn->clear();
  auto plain = [&](size_t n) {
    std::string s;
    while (s.size() < n) s += (s.size() % 8 == 7) ? ' ' : variant;
    raw += s;
    *drawn += s;
  };
  auto link = [&](const std::string& href, const std::string& word) {
    raw += "<a href=" + href + ">" + word + "</a>";
    *drawn += word;
  };
  plain(100);
  link("https://x.example/terms", "Terms of Service");
  plain(84);
  link("https://x.example/privacy", "Privacy Policy");
  plain(300 - drawn->size());
  return raw;
}

// Sets one of two texts (alternating, so every set changes the text), rebuilds the mesh and runs
// the next frame.
template <class T>
void LabelCycle(benchmark::State& state, const std::string& a, const std::string& b, float width) {
  Scene scene;
  auto& eng = engine::Engine::Get();
  auto o = scene.Child(scene.canvas, "Policy", {width, 60});
  auto label = o->AddComponent<T>();
  label->set_fontSize(20);
  eng.Tick(1.0f / 60);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    label->set_text(flip ? a : b);
    label->Rebuild();
    eng.Tick(1.0f / 60);
    benchmark::DoNotOptimize(label->mesh().vertices.size());
  }
}

// The width the link label fits itself to, so the plain text lays out on the same line.
float FittedWidth(const std::string& raw) {
  Scene scene;
  auto label = scene.Child(scene.canvas, "Policy", {100, 60})->AddComponent<HrefLabel>();
  label->set_fontSize(20);
  label->set_text(raw);
  return label->rectTransform()->rect().width;
}

void LinkLabel_Ours(benchmark::State& state) {
  std::string drawn;
  const std::string a = LinkText(&drawn, 'a'), b = LinkText(&drawn, 'b');
  const float width = FittedWidth(a);
  {
    // The label is what the case claims: two links, each underlined after its frame.
    Scene scene;
    auto label = scene.Child(scene.canvas, "Policy", {width, 60})->AddComponent<HrefLabel>();
    label->set_fontSize(20);
    label->set_text(a);
    label->Rebuild();
    engine::Engine::Get().Tick(1.0f / 60);
    if (label->hrefInfos().size() != 2 || label->transform()->childCount() != 2 || HrefLabel::GetStrLen(a) != HrefLabel::GetStrLen(drawn))
      state.SkipWithError("the label does not show two underlined links");
  }
  LabelCycle<HrefLabel>(state, a, b, width);
}

void LinkLabel_Baseline(benchmark::State& state) {
  std::string drawn_a, drawn_b;
  const std::string raw = LinkText(&drawn_a, 'a');
  LinkText(&drawn_b, 'b');
  LabelCycle<ui::Text>(state, drawn_a, drawn_b, FittedWidth(raw));
}

// ---- region drop-down ----

constexpr int kRegions = 250;

// 250 regions with two-letter codes; the device's own region ("CN" without a plug-in) among them.
com::zarn::sdk::RegionList Regions() {
  auto list = std::make_shared<std::vector<std::shared_ptr<com::zarn::sdk::RegionInfo>>>();
  for (int i = 0; i < kRegions; ++i) {
    auto r = std::make_shared<com::zarn::sdk::RegionInfo>();
    r->iso2 = std::string{static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26)};
    r->idd = 1 + i * 3;
    r->name = "Region " + std::to_string(i);
    list->push_back(r);
  }
  return list;
}

// The drop-down as the phone frames hold it: caption, a list template of 3 visible rows whose
// item has a region name, a code and a flag.
template <class T>
Ref<T> MakeDropdown(const Scene& scene) {
  auto root = scene.Child(scene.canvas, "Dropdown_region", {100, 40});
  root->AddComponent<ui::Image>();
  auto caption = scene.Child(root, "Label", {100, 40})->AddComponent<ui::Text>();
  auto tmpl = scene.Child(root, "Template", {100, 120});
  auto scroll = tmpl->AddComponent<ui::ScrollRect>();
  auto content = scene.Child(tmpl, "Content", {100, 40.0f * kRegions});
  scroll->set_content(content->transform().As<engine::RectTransform>());
  auto item = scene.Child(content, "Item", {100, 40});
  auto toggle = item->AddComponent<ui::Toggle>();
  auto di = item->AddComponent<ui::DropdownItem>();
  di->toggle = toggle;
  scene.Child(item, "Item Region", {60, 40})->AddComponent<ui::Text>();
  di->text = scene.Child(item, "Item Code", {40, 40})->AddComponent<ui::Text>();
  scene.Child(item, "Image Region", {40, 40})->AddComponent<ui::Image>();
  tmpl->SetActive(false);
  root->SetActive(false);
  auto drop = root->AddComponent<T>();
  drop->set_template(tmpl->transform().As<engine::RectTransform>());
  drop->set_captionText(caption);
  return drop;
}

void RegionOpen_Ours(benchmark::State& state) {
  Scene scene;
  scene.gui->SetRegionInfo(Regions());
  auto& eng = engine::Engine::Get();
  for (auto _ : state) {
    auto drop = MakeDropdown<RegionSelect>(scene);
    drop->gameObject()->SetActive(true);  // wakes it
    drop->Show();
    eng.Tick(1.0f / 60);
    if (drop->items().size() != kRegions) state.SkipWithError("the list is not open");
    Scene::Clear(drop->gameObject());
  }
}

// The same options (codes, the empty picture and the device region's flag) set on a plain
// drop-down of the same tree, opened.
void RegionOpen_Baseline(benchmark::State& state) {
  Scene scene;
  const auto regions = Regions();
  auto& eng = engine::Engine::Get();
  const std::string own = com::zarn::sdk::ClientHelper::GetRegionCode();
  for (auto _ : state) {
    auto drop = MakeDropdown<ui::Dropdown>(scene);
    drop->gameObject()->SetActive(true);
    auto empty = scene.gui->GetSprite("empty");
    std::vector<ui::Dropdown::OptionData> options;
    int selected = 0;
    for (size_t i = 0; i < regions->size(); ++i) {
      const auto& info = (*regions)[i];
      const bool mine = info->iso2 == own;
      options.push_back({fmt::format("+{0}", info->idd), mine ? scene.gui->GetFlagSprite(info->iso2) : empty});
      if (mine) selected = static_cast<int>(i);
    }
    drop->set_options(std::move(options));
    drop->SetValueWithoutNotify(selected);
    drop->Show();
    eng.Tick(1.0f / 60);
    if (drop->items().size() != kRegions) state.SkipWithError("the list is not open");
    Scene::Clear(drop->gameObject());
  }
}

BENCHMARK(LinkLabel_Ours)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinkLabel_Baseline)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(RegionOpen_Ours)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(RegionOpen_Baseline)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
