// Timer services against plain standard-library equivalents: the keyed priority queue on a
// mixed workload, one timer frame, and one updater strip pass.
#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"
#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "foundation/game_launcher_info.h"
#include "foundation/timers/keyed_priority_queue.h"
#include "foundation/timers/timer.h"
#include "foundation/timers/updater.h"

namespace {

// ---- keyed priority queue: 10^5 mixed operations per iteration ----
//
// Per four operations: two insertions under new keys, one removal of the head, and one removal
// by the key inserted 100 insertions earlier. Priorities grow like due times (insertion number
// plus a random lead of up to 1000), so the queue stays at its starting size of 10^4 entries.

constexpr int kOps = 100000;
constexpr int kStartSize = 10000;

struct Workload {
  std::vector<double> leads;
  Workload() {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> dist(0.0, 1000.0);
    leads.resize(1 << 20);
    for (auto& p : leads) p = dist(rng);
  }
  double Priority(int64_t key) const { return static_cast<double>(key) + leads[static_cast<size_t>(key) & (leads.size() - 1)]; }
};

const Workload& W() {
  static Workload w;
  return w;
}

void KeyedQueue_Ours(benchmark::State& state) {
  Ovix::Collections::KeyedPriorityQueue<int64_t, int64_t, double> q;
  int64_t next_key = 0;
  for (int i = 0; i < kStartSize; ++i, ++next_key) q.Enqueue(next_key, next_key, W().Priority(next_key));
  int64_t sink = 0;
  size_t allocations = 0;
  for (auto _ : state) {
    const long long before = bench::Allocations();
    for (int op = 0; op < kOps; op += 4) {
      q.Enqueue(next_key, next_key, W().Priority(next_key));
      ++next_key;
      q.Enqueue(next_key, next_key, W().Priority(next_key));
      ++next_key;
      sink += q.Dequeue();
      sink += q.RemoveFromQueue(next_key - 100) ? 1 : 0;
    }
    allocations += bench::Allocations() - before;
  }
  benchmark::DoNotOptimize(sink);
  state.counters["size"] = q.Count();
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kOps));
  state.SetItemsProcessed(state.iterations() * kOps);
}

void KeyedQueue_Baseline(benchmark::State& state) {
  std::set<std::pair<double, int64_t>> order;
  std::unordered_map<int64_t, std::pair<double, int64_t>> items;
  int64_t next_key = 0;
  auto enqueue = [&](int64_t key, int64_t value, double priority) {
    items.emplace(key, std::make_pair(priority, value));
    order.emplace(priority, key);
  };
  for (int i = 0; i < kStartSize; ++i, ++next_key) enqueue(next_key, next_key, W().Priority(next_key));
  int64_t sink = 0;
  size_t allocations = 0;
  for (auto _ : state) {
    const long long before = bench::Allocations();
    for (int op = 0; op < kOps; op += 4) {
      enqueue(next_key, next_key, W().Priority(next_key));
      ++next_key;
      enqueue(next_key, next_key, W().Priority(next_key));
      ++next_key;
      auto head = order.begin();
      auto it = items.find(head->second);
      sink += it->second.second;
      items.erase(it);
      order.erase(head);
      if (auto found = items.find(next_key - 100); found != items.end()) {
        order.erase({found->second.first, found->first});
        items.erase(found);
        sink += 1;
      }
    }
    allocations += bench::Allocations() - before;
  }
  benchmark::DoNotOptimize(sink);
  state.counters["size"] = static_cast<double>(items.size());
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kOps));
  state.SetItemsProcessed(state.iterations() * kOps);
}

BENCHMARK(KeyedQueue_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyedQueue_Baseline)->Unit(benchmark::kMillisecond);

// ---- timer frames: n pending repeating timers (10^3 ... 10^6), 10^3 due per frame ----
//
// Ours runs whole engine frames (the service's per-frame step with its in-play gate, change
// notifications and removable, replaceable timers). Two cases per size:
// - TimerFrame: one frame of a running register. Both sides first step one whole period (every
//   timer has fired once), so every size times the same state: at 10^6 a period is 1000 frames,
//   more than a short run would time.
// - TimerFirstPass: the first period after registration (every timer fires once, from first due
//   times registered in shuffled order), per pass; set-up untimed.

constexpr int kDuePerFrame = 1000;
const bool kTimerTarget = bench::SetTarget("TimerFrame", 1.3);
const bool kFirstPassTarget = bench::SetTarget("TimerFirstPass", 1.3);

// The first due times of n timers spread over n / 10^3 seconds, in registration order: it
// differs from due order, as it does in a game.
std::vector<float> FirstDue(int n) {
  std::vector<float> d(static_cast<size_t>(n));
  const float period = static_cast<float>(n) / kDuePerFrame;
  for (int i = 0; i < n; ++i) d[static_cast<size_t>(i)] = 1.0f + period * static_cast<float>(i) / static_cast<float>(n);
  std::shuffle(d.begin(), d.end(), std::mt19937(5));
  return d;
}

// Frames in one period (one-second frames).
int PeriodFrames(int n) { return n / kDuePerFrame; }

volatile int64_t g_fired = 0;

// A fresh engine with n timers registered and one frame stepped.
engine::Engine& RegisterTimers(int n, const std::vector<float>& first) {
  const float period = static_cast<float>(n) / kDuePerFrame;
  engine::AppSettings settings;
  settings.randomSeed = 1;
  engine::Engine::Reset(settings);
  GameLauncherInfo::Instance().SetInGame(true);
  for (int i = 0; i < n; ++i) Ovix::Util::Timer::Register(first[static_cast<size_t>(i)], period, [](float) { g_fired = g_fired + 1; }, 0);
  auto& eng = engine::Engine::Get();
  eng.Tick(1.0f);
  return eng;
}

void TimerFrame_Ours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto& eng = RegisterTimers(n, FirstDue(n));
  for (int f = 0; f < PeriodFrames(n); ++f) eng.Tick(1.0f);
  const int64_t before = g_fired;
  for (auto _ : state) eng.Tick(1.0f);
  state.counters["fired/frame"] = static_cast<double>(g_fired - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kDuePerFrame);
  engine::Engine::Reset();
}

void TimerFirstPass_Ours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> first = FirstDue(n);
  int64_t fired = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto& eng = RegisterTimers(n, first);
    const int64_t before = g_fired;
    state.ResumeTiming();
    for (int f = 0; f < PeriodFrames(n); ++f) eng.Tick(1.0f);
    state.PauseTiming();
    fired += g_fired - before;
    engine::Engine::Reset();
    state.ResumeTiming();
  }
  state.counters["fired/frame"] = static_cast<double>(fired) / static_cast<double>(state.iterations() * PeriodFrames(n));
  state.SetItemsProcessed(state.iterations() * n);
}

// The same service from standard containers: timers by id in a hash map, due order in a set.
// Like ours, a fire keeps its callback alive (a callback may remove its own timer) and a repeat
// moves on by the same rule (plain steps while the clock can carry them).
class BaselineTimers {
 public:
  BaselineTimers(int n, const std::vector<float>& first) {
    const float period = static_cast<float>(n) / kDuePerFrame;
    for (int i = 0; i < n; ++i) Add(i + 1, first[static_cast<size_t>(i)], period, [](float) { g_fired = g_fired + 1; });
    Frame(now_);  // as ours steps one frame after registering
  }

  void Add(int64_t id, double due, float interval, std::function<void(float)> fn) {
    timers_.emplace(id, Entry{due, interval, std::move(fn)});
    order_.emplace(due, id);
  }

  // One one-second frame: fires every timer due by then, earliest first.
  [[gnu::noinline]] void Step() { Frame(now_ += 1.0); }

 private:
  struct Entry {
    double due;
    float interval;
    std::function<void(float)> fn;
  };

  void Frame(double now) {
    while (!order_.empty() && order_.begin()->first <= now) {
      auto node = order_.extract(order_.begin());
      auto& timer = timers_.find(node.value().second)->second;
      const double due = timer.due;
      timer.due = NextDue(due, timer.interval, now);
      node.value().first = timer.due;
      order_.insert(std::move(node));
      const std::function<void(float)> fn = timer.fn;  // held for the call
      fn(static_cast<float>(now - due));
    }
  }

  static double NextDue(double due, float interval, double now) {
    const double step = static_cast<double>(interval);
    const double spacing = std::fabs(due) * 0x1p-22;  // above the clock's float spacing at `due`
    if (step > spacing && step >= 0x1p-100 && now - due < 1e6 * step) return due + step;
    return std::nextafter(now, std::numeric_limits<double>::infinity());
  }

  double now_ = 1.0;
  std::unordered_map<int64_t, Entry> timers_;
  std::set<std::pair<double, int64_t>> order_;
};

void TimerFrame_Baseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BaselineTimers timers(n, FirstDue(n));
  for (int f = 0; f < PeriodFrames(n); ++f) timers.Step();
  const int64_t before = g_fired;
  for (auto _ : state) timers.Step();
  state.counters["fired/frame"] = static_cast<double>(g_fired - before) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kDuePerFrame);
}

void TimerFirstPass_Baseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> first = FirstDue(n);
  int64_t fired = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto timers = std::make_unique<BaselineTimers>(n, first);
    const int64_t before = g_fired;
    state.ResumeTiming();
    for (int f = 0; f < PeriodFrames(n); ++f) timers->Step();
    state.PauseTiming();
    fired += g_fired - before;
    timers.reset();
    state.ResumeTiming();
  }
  state.counters["fired/frame"] = static_cast<double>(fired) / static_cast<double>(state.iterations() * PeriodFrames(n));
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(TimerFrame_Ours)->Unit(benchmark::kMicrosecond)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(TimerFrame_Baseline)->Unit(benchmark::kMicrosecond)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(TimerFirstPass_Ours)->Unit(benchmark::kMillisecond)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(TimerFirstPass_Baseline)->Unit(benchmark::kMillisecond)->RangeMultiplier(10)->Range(1000, 1000000);

// ---- one updater frame of 10,000 strip callbacks ----

constexpr int kCallbacks = 10000;
volatile float g_sum = 0;

void UpdaterFrame_Ours(benchmark::State& state) {
  engine::AppSettings settings;
  settings.randomSeed = 1;
  engine::Engine::Reset(settings);
  for (int i = 0; i < kCallbacks; ++i)
    Ovix::Util::Updater::AddUpdate("bench", Ovix::Util::Updater::FloatAction([](float d) { g_sum = g_sum + d; }), false);
  auto updater = Ovix::Util::Updater::GetUpdater().Get();
  for (auto _ : state) updater->Update();
  state.SetItemsProcessed(state.iterations() * kCallbacks);
  updater.reset();
  Ovix::Util::Updater::UpdaterDeinit();
  engine::Engine::Reset();
}

void UpdaterFrame_Baseline(benchmark::State& state) {
  std::vector<std::function<void(float)>> fns;
  for (int i = 0; i < kCallbacks; ++i) fns.emplace_back([](float d) { g_sum = g_sum + d; });
  const float dt = 1.0f / 60.0f;
  for (auto _ : state)
    for (auto& f : fns) f(dt);
  state.SetItemsProcessed(state.iterations() * kCallbacks);
}

BENCHMARK(UpdaterFrame_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdaterFrame_Baseline)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
