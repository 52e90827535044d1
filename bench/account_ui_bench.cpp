// The account interface: opening a panel of 150 objects with 40 labels (the manager's show and
// the frame after it) against instantiating the same template and running that frame, and a
// frame of an open interface (a panel entering, a toast fading, a spinner, the busy cover)
// against the same tree with those components off.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_panel.h"
#include "account_ui/widgets/show_anim.h"
#include "bench/allocation_counter.h"
#include "bench/ratio_reporter.h"
#include "engine/assets/templates.h"
#include "engine/engine.h"
#include "engine/testing/scratch_test_support.h"
#include "engine/ui/ui_driver.h"
#include "sdk/core/runtime_info.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/testing/client_test_support.h"

namespace {

using com::zarn::sdk::ZarnGUI;
using com::zarn::sdk::ZarnSDK;

class BenchPanel : public com::zarn::sdk::UIPanel {};

const bool kTargets = bench::SetTarget("PanelOpen", 1.5) && bench::SetTarget("OpenFrame", 1.5);

// 150 objects: the root, its view, 10 rows of a row object and 14 cells; 4 cells per row are
// "@" labels (40 in all), the others images.
nlohmann::json PanelDoc() {
  nlohmann::json rows = nlohmann::json::array();
  for (int r = 0; r < 10; ++r) {
    nlohmann::json cells = nlohmann::json::array();
    for (int c = 0; c < 14; ++c) {
      if (c < 4)
        cells.push_back({{"name", "@TxLabel" + std::to_string(r * 4 + c)}, {"rect", true},
                         {"transform", {{"sizeDelta", {180, 40}}, {"anchoredPosition", {c * 190 - 300, 0}}}},
                         {"components", {{{"type", "Text"}, {"props", {{"fontSize", 24}, {"text", "label"}}}}}}});
      else
        cells.push_back({{"name", "Cell" + std::to_string(c)}, {"rect", true}, {"transform", {{"sizeDelta", {40, 40}}}},
                         {"components", {{{"type", "Image"}}}}});
    }
    rows.push_back({{"name", "Row" + std::to_string(r)}, {"rect", true},
                    {"transform", {{"sizeDelta", {800, 60}}, {"anchoredPosition", {0, 400 - r * 80}}}}, {"children", cells}});
  }
  return {{"name", "ui_bench"}, {"rect", true},
          {"transform", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}}},
          {"components", {{{"type", "Image"}}, {{"type", "BenchPanel"}}}},
          {"children", {{{"name", "View"}, {"rect", true}, {"transform", {{"sizeDelta", {900, 1000}}}},
                         {"components", {{{"type", "Image"}}}}, {"children", rows}}}}};
}

// A fresh engine over the shipped content plus the bench panel, with translations and a manager.
struct Scene {
  engine::test_support::ScratchEngine scratch{"ui-bench"};
  account_service::test_support::ClientRig client;
  engine::Ref<ZarnGUI> gui;
  std::shared_ptr<engine::Template> templ;

  Scene() {
    client.SetUp({.plugin = false, .service = false});
    std::filesystem::create_directories(scratch.resources() / "Prefabs");
    std::ofstream(scratch.resources() / "Prefabs/ui_bench.prefab.json") << PanelDoc().dump();
    engine::ComponentTypes::Register<BenchPanel>("BenchPanel");
    auto map = std::make_shared<com::zarn::sdk::StringMap>();
    for (int i = 0; i < 40; ++i) map->Set("TxLabel" + std::to_string(i), "Label " + std::to_string(i));
    ZarnSDK::Runtime()->set_TranslateInfo(map);
    ZarnSDK::Runtime()->set_HasTranslateInfo(true);
    gui = ZarnGUI::CreateInGame(1000);
    if (gui.alive()) ZarnSDK::UpdateGuiInfo(*gui);
    templ = engine::Template::Parse("Prefabs/ui_bench", PanelDoc());
    engine::Engine::Get().Tick(1.0f / 60);
  }
  ~Scene() {
    client.TearDown();
    engine::ComponentTypes::Unregister("BenchPanel");
  }
  static void Clear(const engine::Ref<engine::SceneObject>& o) {
    if (auto p = o.Get()) engine::Engine::Get().DestroyImmediate(p.get());
  }
};

void PanelOpen_Ours(benchmark::State& state) {
  Scene scene;
  auto& eng = engine::Engine::Get();
  for (auto _ : state) {
    auto panel = scene.gui->ShowPanel("ui_bench");
    eng.Tick(1.0f / 60);
    Scene::Clear(panel->gameObject());
  }
}

void PanelOpen_Baseline(benchmark::State& state) {
  Scene scene;
  auto& eng = engine::Engine::Get();
  auto pop = scene.gui->layers()->layer_pop();
  for (auto _ : state) {
    auto copy = scene.templ->Instantiate(pop);
    eng.Tick(1.0f / 60);
    Scene::Clear(copy);
  }
}

// An interface with a panel entering, a toast fading, a spinner and the cover shown; frames
// advance scaled time by a microsecond so nothing ends during the run.
struct OpenScene : Scene {
  engine::Ref<com::zarn::sdk::UIPanel> panel;
  engine::Ref<com::zarn::sdk::LoadingAnim> spinner;
  OpenScene() {
    auto& eng = engine::Engine::Get();
    gui->PopInfo("toast");
    eng.Tick(2.6f, 1.0f / 60);  // the toast is fading
    panel = gui->ShowPanel("ui_bench");
    eng.Tick(1e-6f, 1.0f / 60);  // the panel starts its entrance
    auto holder = engine::SceneObject::Create("Spinner", true);
    holder->SetActive(false);
    holder->transform()->SetParent(panel->Root(), false);
    spinner = holder->AddComponent<com::zarn::sdk::LoadingAnim>();
    holder->SetActive(true);
    gui->layers()->SetShelter(true);
    eng.Tick(1e-6f, 1.0f / 60);
  }
  void SetComponents(bool on) {
    panel->GetComponent<com::zarn::sdk::DropAnim>()->set_enabled(on);
    gui->prompt()->set_enabled(on);
    spinner->set_enabled(on);
    gui->set_enabled(on);
  }
};

void RunFrames(benchmark::State& state, bool on) {
  OpenScene scene;
  scene.SetComponents(on);
  auto& eng = engine::Engine::Get();
  for (int i = 0; i < 10; ++i) eng.Tick(1e-6f, 1.0f / 60);
  size_t allocations = 0;
  for (auto _ : state) {
    const long long before = bench::Allocations();
    eng.Tick(1e-6f, 1.0f / 60);
    allocations += bench::Allocations() - before;
  }
  state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  if (on && !scene.panel->GetComponent<com::zarn::sdk::DropAnim>().alive()) state.SkipWithError("the entrance ended during the run");
}

void OpenFrame_Ours(benchmark::State& state) { RunFrames(state, true); }
void OpenFrame_Baseline(benchmark::State& state) { RunFrames(state, false); }

BENCHMARK(PanelOpen_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(PanelOpen_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenFrame_Ours)->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(OpenFrame_Baseline)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
