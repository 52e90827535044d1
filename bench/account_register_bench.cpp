// The registration screens' costs: a link label of 300 characters with two links set and rebuilt
// (output text, mesh, boxes, the next frame's underlines) against a plain text of the same visible
// text; the dialling-region list of 250 regions woken and opened against a bare drop-down opened
// with options that show the same characters; and the registration panel's open and close cycle through the manager
// against instantiating and destroying its template, with the heap watched over the cycles.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_regist_panel.h"
#include "account_ui/widgets/href_label.h"
#include "account_ui/widgets/region_select.h"
#include "bench/ratio_reporter.h"
#include "engine/assets/assets.h"
#include "engine/assets/templates.h"
#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/text.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/zarn_sdk.h"
#include "shell/resources/resource_manager.h"

namespace {

using com::zarn::sdk::ZarnGUI;
using com::zarn::sdk::ZarnSDK;
using engine::Ref;
using engine::SceneObject;

// These calls run during static initialisation, so the targets are set before main starts the run.
// The && chain stops at the first call that returns false, and the later targets would then stay
// unset.
const bool kTargets = bench::SetTarget("LinkLabel", 3.0) && bench::SetTarget("RegionOpen", 1.5) && bench::SetTarget("RegisterCycle", 2.0);
constexpr float kFrame = 1.0f / 60;

// A fresh engine over the shipped content with an in-game manager and 250 dialling regions.
struct Scene {
  // The name carries the process id, so two bench processes running at once don't overwrite or
  // delete each other's content.
  std::filesystem::path dir;
  Ref<ZarnGUI> gui;

  Scene() {
    dir = std::filesystem::temp_directory_path() / ("ovix-register-bench-" + std::to_string(::getpid()));
    // Leftovers under the same name go first, so stale files from an interrupted run can't mix
    // with the copied content.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "resources");
    std::filesystem::copy(OVIX_CONTENT_RESOURCES, dir / "resources",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    engine::Log::SetSink(std::make_shared<engine::CaptureSink>());
    engine::AppSettings s;
    s.resourcesPath = dir / "resources";
    s.persistentDataPath = dir / "data";
    s.randomSeed = 1;
    engine::Engine::Reset(s);
    ZarnSDK::ResetStatics();
    ZarnGUI::ResetStatics();
    ResourceManager::ResetState();
    ZarnSDK::Runtime()->set_TranslateInfo(std::make_shared<com::zarn::sdk::StringMap>());
    ZarnSDK::Runtime()->set_HasTranslateInfo(true);
    gui = ZarnGUI::CreateInGame(1000);
    if (gui.alive()) ZarnSDK::UpdateGuiInfo(*gui);
    auto regions = std::make_shared<std::vector<std::shared_ptr<com::zarn::sdk::RegionInfo>>>();
    for (int i = 0; i < 250; ++i) {
      auto r = std::make_shared<com::zarn::sdk::RegionInfo>();
      r->idd = 1 + i;
      // Two base-26 digits: i = 27 gives "BB" and i = 249 gives "JP", so the 250 codes are all
      // distinct. The first % 26 changes nothing until i reaches 676.
      r->iso2 = std::string{static_cast<char>('A' + i / 26 % 26), static_cast<char>('A' + i % 26)};
      r->name = "Region " + std::to_string(i);
      regions->push_back(r);
    }
    if (gui.alive()) gui->SetRegionInfo(regions);
    // One frame runs here, so work the setup left for the next tick is not charged to the first
    // measured iteration.
    engine::Engine::Get().Tick(kFrame);
  }
  ~Scene() {
    // The engine is reset before the statics are dropped, and the directory its settings point to
    // is removed last. Keep the scratch content on disk until the engine has let go of it.
    engine::Engine::Reset();
    ZarnGUI::ResetStatics();
    ZarnSDK::ResetStatics();
    engine::Log::SetSink(nullptr);
    std::filesystem::remove_all(dir);
  }
  // Destroys at once instead of waiting for the end of a frame. A reference whose object is
  // already gone is ignored.
  static void Clear(const Ref<SceneObject>& o) {
    if (auto p = o.Get()) engine::Engine::Get().DestroyImmediate(p.get());
  }
};

// ---- link label ----

// 300 characters with two links; `variant` changes one visible letter so every set rebuilds.
std::string LinkText(int variant) {
  // An even variant puts 'y' in the slot and an odd one 'x', so both texts have the same length
  // and differ in one letter.
  std::string text = fmt::format("By creating an account {} you agree to the <a href=https://example.com/terms>Terms of Service</a> and ",
                                 variant % 2 ? 'x' : 'y');
  text += "to the <a href=https://example.com/privacy>Privacy Policy</a>, which say how we keep your data. ";
  while (text.size() < 300) text += "More words follow. ";
  // The 300 characters include the markup. The fixed part is 197 long and six fillers of 19 bring
  // it to 311, which is cut to 300. Both links end by character 162, so the cut can't split a tag;
  // a longer fixed part could change that.
  return text.substr(0, 300);
}

// The component is added last, when the object already has its parent and its 600 by 200 size.
// Both label types therefore start from the same layout.
template <class T>
Ref<T> MakeLabel(const Ref<engine::Transform>& parent) {
  auto o = SceneObject::Create("Label", true);
  o->transform()->SetParent(parent, false);
  o->transform().As<engine::RectTransform>()->SetSizeDelta({600, 200});
  return o->AddComponent<T>();
}

void LinkLabel_Ours(benchmark::State& state) {
  Scene scene;
  auto label = MakeLabel<com::zarn::sdk::HrefLabel>(scene.gui->layers()->layer_pop());
  auto& eng = engine::Engine::Get();
  // Both strings are built before the loop, so formatting them is not timed.
  const std::string texts[2] = {LinkText(0), LinkText(1)};
  int i = 0;
  for (auto _ : state) {
    // The low bit of i alternates 0, 1, 0, 1, so each set differs from the one before it.
    label->set_text(texts[i++ & 1]);
    eng.Tick(kFrame);  // output text, mesh and boxes
    eng.Tick(kFrame);  // the underlines
  }
  // Checked once after the loop, so it costs no measured time. The child count shows that
  // underline objects exist after the last frame.
  if (label->hrefInfos().size() != 2 || label->transform()->childCount() == 0) state.SkipWithError("the links were not built");
}

void LinkLabel_Baseline(benchmark::State& state) {
  Scene scene;
  // The same visible text, coloured like the links.
  auto probe = MakeLabel<com::zarn::sdk::HrefLabel>(scene.gui->layers()->layer_pop());
  std::string texts[2];
  // The link label itself turns the raw text into its output text, so the baseline follows any
  // change in that conversion.
  for (int v = 0; v < 2; ++v) texts[v] = probe->GetOutputText(LinkText(v));
  // The probe must go before the loop, or its own frame work would be counted in the baseline.
  Scene::Clear(probe->gameObject());
  auto label = MakeLabel<engine::ui::Text>(scene.gui->layers()->layer_pop());
  auto& eng = engine::Engine::Get();
  int i = 0;
  for (auto _ : state) {
    label->set_text(texts[i++ & 1]);
    eng.Tick(kFrame);
    eng.Tick(kFrame);
  }
}

// ---- dialling regions ----

// The phone frame's drop-down of the registration template, with `type` as its component.
nlohmann::json DropdownDoc(const std::string& type) {
  auto text = [](const std::string& name) {
    return nlohmann::json{{"name", name}, {"rect", true}, {"transform", {{"sizeDelta", {140, 50}}}},
                          {"components", {{{"type", "Text"}, {"props", {{"fontSize", 24}, {"raycastTarget", false}}}}}}};
  };
  // References are paths from the drop-down's root object, so renaming or moving a node means
  // changing each path that names it.
  nlohmann::json item = {{"name", "Item"}, {"rect", true}, {"transform", {{"sizeDelta", {300, 60}}}},
                         {"components", {{{"type", "Image"}}, {{"type", "Toggle"}, {"props", {{"targetGraphic", {{"ref", "Template/Content/Item"}}}}}},
                                         {{"type", "DropdownItem"}, {"props", {{"toggle", {{"ref", "Template/Content/Item"}}}, {"rectTransform", {{"ref", "Template/Content/Item"}}}}}}}},
                         {"children", {text("Item Region"), text("Item Code"),
                                       {{"name", "Image Region"}, {"rect", true}, {"transform", {{"sizeDelta", {40, 30}}}},
                                        {"components", {{{"type", "Image"}, {"props", {{"raycastTarget", false}}}}}}}}}};
  nlohmann::json props = {{"captionText", {{"ref", "Label"}}}, {"template", {{"ref", "Template"}}}, {"targetGraphic", {{"ref", ""}}}};
  // Only the bare drop-down is given its row text and image here; the region list's properties
  // leave them out.
  if (type == "Dropdown") {
    props["itemText"] = {{"ref", "Template/Content/Item/Item Code"}};
    props["itemImage"] = {{"ref", "Template/Content/Item/Image Region"}};
  }
  return {{"name", "Dropdown"}, {"rect", true}, {"transform", {{"sizeDelta", {160, 70}}}},
          {"components", {{{"type", "Image"}}, {{"type", type}, {"props", props}}}},
          {"children", {text("Label"),
                        {{"name", "Template"}, {"active", false}, {"rect", true}, {"transform", {{"sizeDelta", {300, 420}}}},
                         {"components", {{{"type", "Image"}}, {{"type", "ScrollRect"}, {"props", {{"content", {{"ref", "Template/Content"}}}, {"vertical", true}}}}}},
                         {"children", {{{"name", "Content"}, {"rect", true}, {"transform", {{"sizeDelta", {300, 420}}}}, {"children", {item}}}}}}}}};
}

void RunRegionOpen(benchmark::State& state, bool ours) {
  Scene scene;
  // Parsed once outside the loop, so the timing covers instantiation but not the JSON work.
  auto templ = engine::Template::Parse(ours ? "region_select" : "dropdown", DropdownDoc(ours ? "RegionSelect" : "Dropdown"));
  auto& eng = engine::Engine::Get();
  auto parent = scene.gui->layers()->layer_pop();
  // The bare list shows the same characters per row (the region's name and code) in its one
  // item text, with the same image.
  std::vector<engine::ui::Dropdown::OptionData> options;
  auto empty = scene.gui->GetSprite("empty");
  // Region 0 has code 1, so its row reads "Region 0+1".
  for (const auto& r : *scene.gui->RegionInfoList()) options.push_back({r->name + "+" + std::to_string(r->idd), empty});
  double worst = 0;
  for (auto _ : state) {
    // A separate clock reading per iteration is needed for the worst case, because the benchmark's
    // own time is an average.
    const double start = engine::Clock::MonotonicSeconds();
    auto copy = templ->Instantiate(parent);
    auto dropdown = copy->GetComponent<engine::ui::Dropdown>();
    if (!ours) dropdown->set_options(options);
    dropdown->Show();
    eng.Tick(kFrame);
    // Taken before the pause, so the worst time leaves out the check and the teardown.
    worst = std::max(worst, engine::Clock::MonotonicSeconds() - start);
    state.PauseTiming();
    // Our variant gets no options from this function, so the count also proves that it filled the
    // list itself.
    if (dropdown->options().size() != 250) state.SkipWithError("not 250 options");
    Scene::Clear(copy);
    eng.Tick(kFrame);
    state.ResumeTiming();
  }
  state.counters["worst_ms"] = worst * 1000;
  // A frame is about 16.7 ms: a worst open of 0.020 s reports 20 ms and 0 here. There is no
  // warm-up, so the first, cold open counts too.
  state.counters["within_frame"] = worst <= 1.0 / 60 ? 1 : 0;
}

void RegionOpen_Ours(benchmark::State& state) { RunRegionOpen(state, true); }
void RegionOpen_Baseline(benchmark::State& state) { RunRegionOpen(state, false); }

// ---- the registration panel's cycle ----

void RunRegisterCycle(benchmark::State& state, bool ours) {
  Scene scene;
  auto& eng = engine::Engine::Get();
  auto templ = engine::Resources::Load<engine::Template>("Prefabs/ui_register");
  auto parent = scene.gui->layers()->layer_pop();
  // Both branches run one frame with the panel open and share the closing frame below, so they
  // differ only in how the panel is made and removed.
  auto cycle = [&] {
    if (ours) {
      auto panel = scene.gui->ShowPanel(com::zarn::sdk::UIDefind::UI_REGISTER);
      eng.Tick(kFrame);
      scene.gui->HidePanel(panel);
    } else {
      auto copy = templ->Instantiate(parent);
      eng.Tick(kFrame);
      engine::Destroy(copy);
    }
    eng.Tick(kFrame);  // the destruction at the end of the frame
  };
  for (int i = 0; i < 20; ++i) cycle();  // warm: atlases, caches, pools
  // Read after the warm-up, so memory that first use fills and keeps does not show up as growth.
  const size_t before = mallinfo2().uordblks;
  for (auto _ : state) cycle();
  const size_t after = mallinfo2().uordblks;
  // Each value is converted before subtracting because size_t would wrap if the heap shrank: 900
  // after 1000 must give -100.
  state.counters["heap_growth_bytes"] = static_cast<double>(after) - static_cast<double>(before);
  state.counters["heap_growth_per_cycle"] =
      (static_cast<double>(after) - static_cast<double>(before)) / static_cast<double>(state.iterations());
  // Objects left under the layer would pile up from cycle to cycle and distort both the time and
  // the heap figures.
  if (parent->childCount() != 0) state.SkipWithError("a panel was left open");
}

void RegisterCycle_Ours(benchmark::State& state) { RunRegisterCycle(state, true); }
void RegisterCycle_Baseline(benchmark::State& state) { RunRegisterCycle(state, false); }

BENCHMARK(LinkLabel_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinkLabel_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(RegionOpen_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(RegionOpen_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(RegisterCycle_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(RegisterCycle_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
