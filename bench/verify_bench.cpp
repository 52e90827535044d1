// The code panel's resend countdown: a frame of an interface with "ui_verify" open and counting
// down (a code really sent by the local service) against the same frame with the panel's
// component off. Each frame moves scaled time by 1/60 s, so a tick falls every 60 frames. The
// counters show the heap allocations per frame outside the ticks and at them (the countdown should
// add none to what the baseline's frame makes), and how often the resend label changed against
// how many ticks there were (an error if it changed elsewhere).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "account_ui/manager/zarn_gui.h"
#include "account_ui/panels/ui_verify_panel.h"
#include "bench/allocation_counter.h"
#include "bench/ratio_reporter.h"
#include "engine/engine.h"
#include "engine/testing/scratch_test_support.h"
#include "engine/ui/ui_driver.h"
#include "sdk/account/user_manager.h"
#include "sdk/core/zarn_sdk.h"
#include "tools/testing/client_test_support.h"

namespace {

using com::zarn::sdk::UIVerifyPanel;
using com::zarn::sdk::ZarnGUI;
using com::zarn::sdk::ZarnSDK;

const bool kTargets = bench::SetTarget("CountdownFrame", 1.25);
constexpr float kFrame = 1.0f / 60;
constexpr int kFrames = 6000;  // 100 s of the 180 s hold
constexpr const char* kPanel = "ZarnGUI(Clone)/View_main/Layer_popup/ui_verify(Clone)";
constexpr const char* kLabel = "ZarnGUI(Clone)/View_main/Layer_popup/ui_verify(Clone)/View/Layout_btn/Button_resend/Text";

// An interface over the shipped content whose code panel counts down a code the service sent.
struct Scene {
  engine::test_support::ScratchEngine scratch{"verify-bench"};
  account_service::test_support::ClientRig client;
  engine::Ref<UIVerifyPanel> panel;
  engine::Ref<engine::ui::Text> label;
  bool ok = false;

  template <class F>
  static bool Until(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      engine::Engine::Get().Tick(kFrame);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  Scene() {
    client.SetUp({.plugin = false});
    client.BeginInit();
    if (!Until([] { return ZarnSDK::IsInited(); }) || !ZarnSDK::IsSuccessInited()) return;
    auto gui = ZarnGUI::CreateInGame(1000);
    if (!gui.alive()) return;
    ZarnSDK::UpdateGuiInfo(*gui);
    if (!ZarnSDK::User()->RegistEmail("bench@example.com", "Secret123", true)) return;
    if (!Until([] { return engine::ui::UiDriver::Find(kPanel).alive(); })) return;
    client.service.Stop();  // nothing more is asked
    panel = engine::ui::UiDriver::Find(kPanel)->GetComponent<UIVerifyPanel>();
    label = engine::ui::UiDriver::Find(kLabel)->GetComponent<engine::ui::Text>();
    for (int i = 0; i < 60; ++i) engine::Engine::Get().Tick(kFrame, kFrame);  // the entrance ends
    ok = panel.alive() && label.alive() && panel->resendTime() > kFrames * kFrame + 5;
  }
  ~Scene() { client.TearDown(); }
};

void RunFrames(benchmark::State& state, bool counting) {
  Scene scene;
  if (!scene.ok) {
    state.SkipWithError("no code panel counting down");
    for (auto _ : state) {
    }
    return;
  }
  scene.panel->set_enabled(counting);
  auto& eng = engine::Engine::Get();
  long long quiet_allocs = 0, tick_allocs = 0;
  int ticks = 0, changes = 0, stray = 0;
  std::string shown = scene.label->text();
  float left = scene.panel->resendTime();
  for (auto _ : state) {
    const long long before = bench::Allocations();
    eng.Tick(kFrame, kFrame);
    const long long made = bench::Allocations() - before;
    const bool tick = scene.panel->resendTime() != left;
    const bool changed = scene.label->text() != shown;
    if (tick) {
      ++ticks;
      left = scene.panel->resendTime();
      tick_allocs += made;
    } else {
      quiet_allocs += made;
    }
    if (changed) {
      ++changes;
      stray += tick ? 0 : 1;
      shown = scene.label->text();
    }
  }
  const double quiet_frames = static_cast<double>(state.iterations()) - ticks;
  state.counters["allocs/frame"] = benchmark::Counter(quiet_frames > 0 ? static_cast<double>(quiet_allocs) / quiet_frames : 0);
  state.counters["allocs/tick"] = benchmark::Counter(ticks > 0 ? static_cast<double>(tick_allocs) / ticks : 0);
  state.counters["ticks"] = ticks;
  state.counters["label_changes"] = changes;
  if (stray > 0) state.SkipWithError("the resend label changed between ticks");
  if (counting && ticks != changes) state.SkipWithError("a tick without its label change");
}

void CountdownFrame_Ours(benchmark::State& state) { RunFrames(state, true); }
void CountdownFrame_Baseline(benchmark::State& state) { RunFrames(state, false); }

BENCHMARK(CountdownFrame_Ours)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);
BENCHMARK(CountdownFrame_Baseline)->Unit(benchmark::kMicrosecond)->Iterations(kFrames);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
