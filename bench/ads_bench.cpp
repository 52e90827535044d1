// The ad request loop's main-thread queue and frame step against plain equivalents in the same run:
//   QueueRun   enqueueing one action from 1, 4 and 8 producer threads (target: within 1.3x),
//              against a bare std::mutex and std::deque<std::function> push; every 256 pushes a
//              producer takes and runs 256 actions in both variants, so the queue stays small;
//   FrameStep  the component's frame step over 100 request loops with one queued action
//              (target: under 20 us per frame), against a plain loop doing the same checks and
//              a locked deque pop.
// The ratio of each "_Ours" to its "_Baseline" (medians of five interleaved runs unless the
// command line says otherwise) is printed at the end.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/scene.h"
#include "sdk/ads/ads_request_helper.h"

namespace {

using Helper = com::zarn::sdk::AdsRequestHelper;

constexpr int kPushesPerThread = 200000;
constexpr int kLoops = 100;
constexpr int kBatch = 256;

const bool kQueueTarget = bench::SetTarget("QueueRun", 1.3);

// ---- QueueRun ----

Helper::MsgQueue* g_queue = nullptr;
std::mutex g_mutex;
std::deque<std::function<void()>>* g_deque = nullptr;

void QueueRun_Ours(benchmark::State& state) {
  if (state.thread_index() == 0) g_queue = new Helper::MsgQueue();
  int n = 0;
  for (auto _ : state) {
    g_queue->Run([] {});
    // Each producer also takes as many as it gave, so the queue stays small in both variants.
    if (++n == kBatch) {
      for (; n > 0; --n) g_queue->Update();
    }
  }
  if (state.thread_index() == 0) {
    state.SetItemsProcessed(state.iterations() * state.threads());
    delete g_queue;
    g_queue = nullptr;
  }
}

void QueueRun_Baseline(benchmark::State& state) {
  if (state.thread_index() == 0) g_deque = new std::deque<std::function<void()>>();
  int n = 0;
  for (auto _ : state) {
    {
      std::lock_guard lock(g_mutex);
      g_deque->push_back([] {});
    }
    if (++n == kBatch) {
      for (; n > 0; --n) {
        std::function<void()> action;
        {
          std::lock_guard lock(g_mutex);
          if (g_deque->empty()) continue;
          action = std::move(g_deque->front());
          g_deque->pop_front();
        }
        action();
      }
    }
  }
  if (state.thread_index() == 0) {
    state.SetItemsProcessed(state.iterations() * state.threads());
    delete g_deque;
    g_deque = nullptr;
  }
}

// ---- FrameStep ----

void FrameStep_Ours(benchmark::State& state) {
  engine::Engine::Reset();
  auto obj = engine::SceneObject::Create("ads");
  auto helper = obj->AddComponent<Helper>();
  bool loaded = true;
  for (int i = 0; i < kLoops; ++i) {
    auto loop = std::make_shared<Helper::RequestLoop>([] {}, [&loaded] { return loaded; }, [](const std::string&) {});
    loop->status = Helper::RequestLoop::Status::LOADED;
    loop->lastLoadedTime = -1000;  // past the loaded limit: each frame asks the source
    helper->loops.push_back(loop);
  }
  int ran = 0;
  for (auto _ : state) {
    helper->queue->Run([&ran] { ++ran; });
    helper->Update();
  }
  benchmark::DoNotOptimize(ran);
  engine::Engine::Reset();
}

void FrameStep_Baseline(benchmark::State& state) {
  struct Loop {
    float lastLoadedTime = -1000;
    int status = 3;
    std::function<bool()> checkLoaded;
  };
  bool loaded = true;
  std::vector<Loop> loops(kLoops);
  for (auto& l : loops) l.checkLoaded = [&loaded] { return loaded; };
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  int ran = 0;
  engine::Engine::Reset();
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      queue.push_back([&ran] { ++ran; });
    }
    std::function<void()> action;
    {
      std::lock_guard lock(mutex);
      action = std::move(queue.front());
      queue.pop_front();
    }
    action();
    const float now = engine::Time::realtimeSinceStartup();
    for (auto& l : loops)
      if (l.status == 3 && now >= l.lastLoadedTime + 300 && !l.checkLoaded()) benchmark::DoNotOptimize(l);
  }
  benchmark::DoNotOptimize(ran);
}

}  // namespace

BENCHMARK(QueueRun_Baseline)->Iterations(kPushesPerThread)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(QueueRun_Ours)->Iterations(kPushesPerThread)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(FrameStep_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameStep_Ours)->Unit(benchmark::kMicrosecond);

// The queue cases measure lock contention, and one run of them swings widely with where the
// threads land and when they sleep on the lock. Unless told otherwise, every case runs five
// times, interleaved at random with its baseline, and the medians are compared.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  auto given = [&](std::string_view flag) {
    for (int i = 1; i < argc; ++i)
      if (std::string_view(argv[i]).substr(0, flag.size()) == flag) return true;
    return false;
  };
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!given("--benchmark_repetitions")) args.push_back(repetitions);
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return bench::RunWithRatios(count, args.data());
}
