// General tools against plain baselines: joining three parts with GameTools::ConnectStr (the
// variadic and the boxed-list forms) against std::string concatenation, and the predicate
// comparer's bounds-safe sort against std::sort with a proper comparator.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/dynamic_comparer.h"
#include "foundation/game_tools.h"

namespace {

constexpr int kJoins = 1'000'000;
constexpr int kSortSize = 100'000;

// Built once, on the first call, so the callers that fetch it before their loops keep this cost
// out of the timing. The count must stay 64, because the loops pick a name with i & 63: i = 65
// gives 1, which is "prefabs/panel_37".
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 64; ++i) v.push_back("prefabs/panel_" + std::to_string(i * 37));
    return v;
  }();
  return names;
}

// With a name between them, prefix and suffix make a result of 35 to 38 characters. That is longer
// than the in-object buffer of the common std::string implementations, so a join has to allocate.
const std::string kPrefix = "file:///data/app/";
const std::string kSuffix = ".ab";

// One iteration is 10^6 joins.
void ConnectStr_Baseline(benchmark::State& state) {
  const auto& names = Names();
  for (auto _ : state) {
    for (int i = 0; i < kJoins; ++i) {
      std::string s = kPrefix + names[static_cast<size_t>(i) & 63] + kSuffix;
      // Without this the compiler could drop the unused string and the join with it.
      benchmark::DoNotOptimize(s);
    }
  }
  // Counts joins and not iterations, so the items rate reads as joins per second.
  state.SetItemsProcessed(state.iterations() * kJoins);
}

void ConnectStr_Ours(benchmark::State& state) {
  const auto& names = Names();
  for (auto _ : state) {
    for (int i = 0; i < kJoins; ++i) {
      std::string s = GameTools::ConnectStr(kPrefix, names[static_cast<size_t>(i) & 63], kSuffix);
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(state.iterations() * kJoins);
}

// Repeats the plain concatenation under the list form's name, so that form has a baseline of its
// own.
void ConnectStrList_Baseline(benchmark::State& state) { ConnectStr_Baseline(state); }

// The list form boxes each part (a copy of every string) before joining.
void ConnectStrList_Ours(benchmark::State& state) {
  const auto& names = Names();
  for (auto _ : state) {
    for (int i = 0; i < kJoins; ++i) {
      std::string s = GameTools::ConnectStr({Ovix::Boxed(kPrefix), Ovix::Boxed(names[static_cast<size_t>(i) & 63]),
                                             Ovix::Boxed(kSuffix)});
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetItemsProcessed(state.iterations() * kJoins);
}

// The fixed seed gives the same numbers in every run and to both sorts. The cast keeps all 32
// bits, so negative values occur too.
const std::vector<int>& SortInput() {
  static const std::vector<int> input = [] {
    std::mt19937 rng(42);
    std::vector<int> v(kSortSize);
    for (auto& x : v) x = static_cast<int>(rng());
    return v;
  }();
  return input;
}

// One iteration copies the input and sorts it.
void Sort_Baseline(benchmark::State& state) {
  for (auto _ : state) {
    // The sort works in place, so each iteration needs a fresh copy; otherwise the second one
    // would sort sorted data. Both sides pay for the copy.
    std::vector<int> v = SortInput();
    std::sort(v.begin(), v.end(), std::less<int>());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortSize);
}

void Sort_Ours(benchmark::State& state) {
  // Made once outside the loop, so wrapping the predicate is not timed. The predicate is strict:
  // equal values give false.
  DynamicComparer<int> cmp([](int x, int y) { return x > y; });
  for (auto _ : state) {
    std::vector<int> v = SortInput();
    cmp.Sort(v);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortSize);
}

BENCHMARK(ConnectStr_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(ConnectStr_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(ConnectStrList_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(ConnectStrList_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Sort_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(Sort_Ours)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
