// Engine core against plain baselines: event invocation (baseline: a std::function vector),
// and one frame of n updating components (baselines: a virtual-call loop over objects made one
// after another, and one over objects laid out like the engine's).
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

const bool kTargets = bench::SetTarget("EventInvoke", 1.5) && bench::SetTarget("FrameOfComponents", 3.0) &&
                      bench::SetTarget("FrameOfComponentsEngineLayout", 2.0);

// One engine frame over n updating components.
void EngineFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  engine::AppSettings settings;
  settings.randomSeed = 1;
  engine::Engine::Reset(settings);
  for (int i = 0; i < n; ++i) engine::SceneObject::Create("s")->AddComponent<Spinner>();
  engine::Engine::Get().Tick(0.016f);
  for (auto _ : state) engine::Engine::Get().Tick(0.016f);
  state.SetItemsProcessed(state.iterations() * n);
  engine::Engine::Reset();
}
void FrameOfComponents_Ours(benchmark::State& state) { EngineFrame(state); }
void FrameOfComponentsEngineLayout_Ours(benchmark::State& state) { EngineFrame(state); }

struct Base {
  virtual ~Base() = default;
  virtual void Update() = 0;
};
struct Plain : Base {
  void Update() override { ++count; }
  int count = 0;
};

// The pointer is hidden from the optimiser, so each call is a real virtual call.
void VirtualLoop(benchmark::State& state, const std::vector<Base*>& items) {
  for (auto _ : state) {
    for (Base* p : items) {
      benchmark::DoNotOptimize(p);
      p->Update();
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
}

// A virtual loop over objects made one after another.
void FrameOfComponents_Baseline(benchmark::State& state) {
  std::vector<std::unique_ptr<Base>> owned;
  std::vector<Base*> items;
  for (int i = 0; i < state.range(0); ++i) {
    owned.push_back(std::make_unique<Plain>());
    items.push_back(owned.back().get());
  }
  VirtualLoop(state, items);
}

// The same loop over objects laid out like the engine's: each the size of a component, made
// by make_shared beside an owner the size of a scene object with its transform.
template <size_t kSize>
struct SizedLike : Base {
  void Update() override { ++count; }
  int count = 0;
  unsigned char pad[kSize > sizeof(Base) + 2 * sizeof(int) ? kSize - sizeof(Base) - 2 * sizeof(int) : 1]{};
};
struct OwnerLike {
  unsigned char bytes[sizeof(engine::SceneObject) + sizeof(engine::Transform)]{};
};

void FrameOfComponentsEngineLayout_Baseline(benchmark::State& state) {
  std::vector<std::shared_ptr<OwnerLike>> owners;
  std::vector<std::shared_ptr<Base>> owned;
  std::vector<Base*> items;
  for (int i = 0; i < state.range(0); ++i) {
    owners.push_back(std::make_shared<OwnerLike>());
    owned.push_back(std::make_shared<SizedLike<sizeof(Spinner)>>());
    items.push_back(owned.back().get());
  }
  VirtualLoop(state, items);
}

BENCHMARK(FrameOfComponents_Ours)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameOfComponents_Baseline)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameOfComponentsEngineLayout_Ours)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameOfComponentsEngineLayout_Baseline)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
