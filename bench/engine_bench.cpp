// Engine core against plain baselines: event invocation (baseline: a std::function vector),
// and one frame of many updating components (baseline: a plain virtual-call loop).
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/delegate.h"
#include "engine/engine.h"

namespace {

volatile int g_sink = 0;
void Bump(int v) { g_sink = g_sink + v; }

void EventInvoke_Ours(benchmark::State& state) {
  engine::Event<void(int)> ev;
  for (int i = 0; i < state.range(0); ++i) ev += engine::Delegate<void(int)>([](int v) { Bump(v); });
  for (auto _ : state) ev(1);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(EventInvoke_Ours)->Arg(1)->Arg(8)->Arg(64);

void EventInvoke_Baseline(benchmark::State& state) {
  std::vector<std::function<void(int)>> fns;
  for (int i = 0; i < state.range(0); ++i) fns.emplace_back([](int v) { Bump(v); });
  for (auto _ : state)
    for (auto& f : fns) f(1);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(EventInvoke_Baseline)->Arg(1)->Arg(8)->Arg(64);

class Spinner : public engine::Component {
 public:
  void Update() override { ++count; }
  int count = 0;
};

void FrameOf10kComponents_Ours(benchmark::State& state) {
  engine::AppSettings settings;
  settings.randomSeed = 1;
  engine::Engine::Reset(settings);
  for (int i = 0; i < 10000; ++i) engine::SceneObject::Create("s")->AddComponent<Spinner>();
  engine::Engine::Get().Tick(0.016f);
  for (auto _ : state) engine::Engine::Get().Tick(0.016f);
  state.SetItemsProcessed(state.iterations() * 10000);
  engine::Engine::Reset();
}
BENCHMARK(FrameOf10kComponents_Ours);

struct Base {
  virtual ~Base() = default;
  virtual void Update() = 0;
};
struct Plain : Base {
  void Update() override { ++count; }
  int count = 0;
};

void FrameOf10kComponents_Baseline(benchmark::State& state) {
  std::vector<std::unique_ptr<Base>> items;
  for (int i = 0; i < 10000; ++i) items.push_back(std::make_unique<Plain>());
  for (auto _ : state) {
    for (auto& p : items) p->Update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(FrameOf10kComponents_Baseline);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
