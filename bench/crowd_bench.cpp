// The crowd frame, the job layer, the scene object pool and the seedable generator, each against
// a baseline doing the same work in the same run.
//
//   CrowdGrid        one crowd frame (10,000 movers, about six neighbours each, 256 buildings in
//                    64 areas, 5,000 dots) on 4 workers: push grid against the plain scan
//   CrowdWorkers     the same frame with the grid: 4 workers against serial
//   CrowdSmall       a 16-mover frame on 4 workers against serial (the job layer's fixed cost)
//   Steps            10^6 trivial steps in batches of 128 against a bare tbb::parallel_for
//   ScenePool        Get + Release of a 10-object template against Instantiate + DestroyImmediate
//                    (argument: other root objects in the scene, 0 and 1,000)
//   NextInt, NextDouble   XRandom against an inline 48-bit step loop
//   Weighted         WeightRandom::GetRandom over 100 entries against a plain prefix walk
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/engine.h"
#include "engine/jobs/jobs.h"
#include "foundation/movement/entity_move_ctrl.h"
#include "foundation/pools/scene_object_pool.h"
#include "foundation/random/weight_random.h"
#include "foundation/random/x_random.h"

namespace {

// The ratios each case must stay within (CrowdSmall's is a share of the frame, read by hand).
const bool kTargets = bench::SetTarget("CrowdGrid", 0.1) && bench::SetTarget("CrowdWorkers", 0.33) &&
                      bench::SetTarget("Steps", 1.2) && bench::SetTarget("ScenePool", 0.1) &&
                      bench::SetTarget("NextInt", 1.5) && bench::SetTarget("NextDouble", 1.5) &&
                      bench::SetTarget("Weighted", 1.5);

using engine::Rect;
using engine::Vector2;
using engine::jobs::JobMode;
using engine::jobs::JobSystem;
using MoveData = EntityMoveCtrl::MoveData;

// Nothing changes data_ after construction, so GetMoveData reports the same position and offset at
// each call; the position in the result is dropped and never feeds back into the mover.
class Mover : public EntityMoveCtrl::IMoveShape {
 public:
  Mover(int mid, MoveData d) : mid_(mid), data_(d), obj_(engine::SceneObject::Create("m")) {}
  engine::Ref<engine::Transform> transform() const override { return obj_->transform(); }
  int Mid() const override { return mid_; }
  MoveData GetMoveData() const override { return data_; }
  // A bool adds as 0 or 1, so moved_ counts the results flagged as changed.
  void OnMoveReulstHandler(bool, bool changed, Vector2) override { moved_ += changed; }
  int mid_;
  MoveData data_;
  engine::Ref<engine::SceneObject> obj_;
  int moved_ = 0;
};

// UpdateArea writes the area index into d_, so later GetBuildData calls return it together with
// the geometry given at construction.
class Build : public EntityMoveCtrl::IBuildShape {
 public:
  explicit Build(EntityMoveCtrl::BuildData d) : d_(d) {}
  void UpdateArea(int i) override { d_.area_idx = i; }
  EntityMoveCtrl::BuildData GetBuildData() const override { return d_; }
  EntityMoveCtrl::BuildData d_;
};

// GetBuilds hands out a reference to builds_, so the area must outlive its use; Crowd fills the
// vector before it adds the area to the controller.
class Area : public EntityMoveCtrl::IAreaShape {
 public:
  explicit Area(Rect r) : r_(r) {}
  Rect ViewRect() const override { return r_; }
  const std::vector<std::shared_ptr<EntityMoveCtrl::IBuildShape>>& GetBuilds() const override { return builds_; }
  void OnGeometryReulstHandler(bool, std::span<const bool>, int) override {}
  Rect r_;
  std::vector<std::shared_ptr<EntityMoveCtrl::IBuildShape>> builds_;
};

class Dot : public EntityMoveCtrl::IDotShape {
 public:
  Dot(int mid, Vector2 p) : mid_(mid), p_(p) {}
  Vector2 PositionV2() const override { return p_; }
  int Mid() const override { return mid_; }
  void OnGeometryReulstHandler(bool) override {}
  int mid_;
  Vector2 p_;
};

// A crowd of `movers` at about six neighbours each (contact distance 2, density 0.48).
struct Crowd {
  engine::Ref<EntityMoveCtrl> ctrl;
  std::vector<std::shared_ptr<Mover>> movers;
  std::vector<std::shared_ptr<Area>> areas;
  std::vector<std::shared_ptr<Dot>> dots;
  float side = 0;

  // The generator has a fixed seed and the draws come in a fixed order (buildings, movers, dots),
  // so equal counts give equal layouts. An extra draw in the middle would shift everything placed
  // after it.
  explicit Crowd(int count) {
    engine::Engine::Reset();
    ctrl = engine::SceneObject::Create("ctrl")->AddComponent<EntityMoveCtrl>();
    XRandom rnd(7);
    // For 10,000 movers the field covers 10,000 / 0.48, about 20,833 square units, so side is
    // about 144.3. A circle of radius 2 then holds about 3.14 * 4 * 0.48, or six movers.
    side = std::sqrt(static_cast<float>(count) / 0.48f);
    // The areas tile the field as 8 by 8 cells: a = 10 lands in column 2, row 1. Four buildings in
    // each give the 256 of the big crowd.
    for (int a = 0; a < 64; ++a) {
      const float cell = side / 8;
      auto area = std::make_shared<Area>(Rect{static_cast<float>(a % 8) * cell, static_cast<float>(a / 8) * cell, cell, cell});
      for (int b = 0; b < 4; ++b) {
        const float x = area->r_.x + static_cast<float>(rnd.nextDouble()) * (cell - 3);
        const float y = area->r_.y + static_cast<float>(rnd.nextDouble()) * (cell - 3);
        // Odd b makes a circle, so each area gets two round buildings and two others.
        const bool circle = b % 2 == 1;
        area->builds_.push_back(std::make_shared<Build>(EntityMoveCtrl::BuildData{0, true, circle, {x, y, circle ? 1.0f : 2.0f, 2}}));
      }
      areas.push_back(area);
      ctrl->Add(area);
    }
    ctrl->OnAreaFinish(false, 0.25f, nullptr);
    for (int i = 0; i < count; ++i) {
      MoveData d;
      d.pos = {static_cast<float>(rnd.nextDouble()) * side, static_cast<float>(rnd.nextDouble()) * side};
      // Each axis of the offset lies between -0.2 and 0.2: a draw of 0.75 gives 0.25 * 0.4 = 0.1.
      d.offset = {static_cast<float>(rnd.nextDouble() - 0.5) * 0.4f, static_cast<float>(rnd.nextDouble() - 0.5) * 0.4f};
      // With both radii at 1, two movers touch when their centres are 2 apart, the contact
      // distance the density was chosen for.
      d.radius1 = d.radius2 = 1;
      d.thrust = 1;
      // Exactly one mover, the first, is the hero, whatever the count.
      d.is_hero = i == 0;
      movers.push_back(std::make_shared<Mover>(i, d));
      ctrl->Add(movers.back());
    }
    // The 10,000-mover crowd gets 5,000 dots; the 16-mover crowd gets 16, one per mover.
    const int dotCount = count >= 10000 ? 5000 : count;
    for (int i = 0; i < dotCount; ++i) {
      dots.push_back(std::make_shared<Dot>(i, Vector2{static_cast<float>(rnd.nextDouble()) * side, static_cast<float>(rnd.nextDouble()) * side}));
      ctrl->Add(dots.back());
    }
    Frame();  // builds the arrays
  }
  // One unit of timed work: update and finish belong to the same frame and are measured together.
  // The rectangle passed is the middle half of the field on each axis, thus a quarter of its
  // surface.
  void Frame() {
    ctrl->OnUpdate({side / 4, side / 4, side / 2, side / 2}, {});
    ctrl->OnFinish();
  }
};

// Building a crowd resets the engine, and so do other cases: a crowd whose controller died is
// built again (outside the timed loop), so the cases can run in any order.
Crowd& Shared(std::unique_ptr<Crowd>& slot, int count) {
  if (!slot || !slot->ctrl.alive()) {
    // The old crowd is destroyed before the new one is built. Without this line make_unique would
    // run first, and the old crowd would be torn down only after the new one had reset the engine
    // and filled it.
    slot.reset();
    slot = std::make_unique<Crowd>(count);
  }
  return *slot;
}
// The static slot keeps the crowd between calls, because the benchmark library may call a case
// several times while it settles on an iteration count. Building the small crowd ends this one's
// controller, so the next call here rebuilds it.
Crowd& Big() {
  static std::unique_ptr<Crowd> c;
  return Shared(c, 10000);
}
Crowd& Small() {
  static std::unique_ptr<Crowd> c;
  return Shared(c, 16);
}

// The crowd argument is evaluated before the body, so any rebuild, with its first frame, runs
// under the job settings in force before this Configure. The last line puts the default settings
// back for the next case.
void RunFrames(benchmark::State& state, Crowd& crowd, JobMode mode, int workers, bool grid) {
  JobSystem::Configure({mode, workers, 1});
  // Set on every run because cases share the crowd, and the flag would otherwise keep the value of
  // the previous case.
  crowd.ctrl->use_push_grid = grid;
  for (auto _ : state) crowd.Frame();
  JobSystem::Configure({});
}

void CrowdGrid_Ours(benchmark::State& s) { RunFrames(s, Big(), JobMode::Parallel, 4, true); }
void CrowdGrid_Baseline(benchmark::State& s) { RunFrames(s, Big(), JobMode::Parallel, 4, false); }
// This makes the same call as CrowdGrid_Ours; it has its own name because its baseline differs,
// here in the job mode and worker count instead of the grid flag.
void CrowdWorkers_Ours(benchmark::State& s) { RunFrames(s, Big(), JobMode::Parallel, 4, true); }
void CrowdWorkers_Baseline(benchmark::State& s) { RunFrames(s, Big(), JobMode::Serial, 0, true); }
void CrowdSmall_Ours(benchmark::State& s) { RunFrames(s, Small(), JobMode::Parallel, 4, true); }
void CrowdSmall_Baseline(benchmark::State& s) { RunFrames(s, Small(), JobMode::Serial, 0, true); }
// Wall-clock time is needed here: by default the library goes by the CPU time of the main thread,
// which leaves out work done on the workers.
BENCHMARK(CrowdGrid_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CrowdGrid_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CrowdWorkers_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CrowdWorkers_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CrowdSmall_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CrowdSmall_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- job layer ----

constexpr int kSteps = 1000000;

// Each step writes only its own slot, so steps can run in any order and on any worker without a
// lock.
struct TrivialJob {
  engine::jobs::NativeArray<int> out;
  void Execute(int i) { out.Set(i, i); }
};

void Steps_Ours(benchmark::State& state) {
  JobSystem::Configure({JobMode::Parallel, 4, 1});
  TrivialJob job{engine::jobs::NativeArray<int>(kSteps)};
  // Complete is called inside the loop, so an iteration covers the whole job and the next one
  // starts with no steps of it outstanding.
  for (auto _ : state) engine::jobs::Schedule(job, kSteps, 128).Complete();
  // The array is released by hand, and only here, after the last Complete, when no step can still
  // write to it.
  job.out.Dispose();
  JobSystem::Configure({});
}
void Steps_Baseline(benchmark::State& state) {
  // The arena's limit of 4 includes the calling thread, which joins in the work through execute.
  tbb::task_arena arena(4);
  std::vector<int> out(kSteps);
  for (auto _ : state) {
    arena.execute([&] {
      // The simple partitioner halves a range until it holds at most 128 steps: 1,000,000 halved
      // 13 times gives 8,192 chunks of 122 or 123. Cutting off full 128-step batches would give
      // 7,813.
      tbb::parallel_for(
          tbb::blocked_range<int>(0, kSteps, 128),
          [&](const tbb::blocked_range<int>& r) {
            for (int i = r.begin(); i < r.end(); ++i) out[static_cast<size_t>(i)] = i;
          },
          tbb::simple_partitioner());
    });
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(Steps_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Steps_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- scene object pool ----

engine::Ref<engine::SceneObject> TenObjects() {
  // The root and its nine direct children make the ten objects; copying or destroying the root is
  // meant to take in the whole group.
  auto root = engine::SceneObject::Create("Template");
  for (int i = 0; i < 9; ++i) engine::SceneObject::Create("part")->transform()->SetParent(root->transform());
  return root;
}

// The argument: other root objects in the scene.
void OtherRoots(int64_t count) {
  for (int64_t i = 0; i < count; ++i) engine::SceneObject::Create("other");
}

// The reset comes first so that root objects from an earlier run, such as the 1,000 of the other
// argument, do not count in this one. Each object is released before the next Get, so one object
// at a time is in use.
void ScenePool_Ours(benchmark::State& state) {
  engine::Engine::Reset();
  SceneObjectPool::Clear();
  SceneObjectPool::CreatePool("bench", TenObjects());
  OtherRoots(state.range(0));
  for (auto _ : state) {
    auto o = SceneObjectPool::Get("bench");
    SceneObjectPool::Release("bench", o);
  }
  SceneObjectPool::Clear();
}
// Each copy is destroyed in the iteration that made it, so the scene does not grow as the
// iterations go on.
void ScenePool_Baseline(benchmark::State& state) {
  engine::Engine::Reset();
  auto templ = TenObjects();
  OtherRoots(state.range(0));
  for (auto _ : state) {
    auto o = engine::Instantiate(templ);
    engine::DestroyImmediate(o);
  }
}
// Running with 0 and 1,000 other roots shows whether the cost depends on the size of the scene.
BENCHMARK(ScenePool_Ours)->Arg(0)->Arg(1000);
BENCHMARK(ScenePool_Baseline)->Arg(0)->Arg(1000);

// ---- generator ----

constexpr int kDraws = 4096;

void NextInt_Ours(benchmark::State& state) {
  XRandom r(42);
  for (auto _ : state) {
    // Every draw goes into acc, which DoNotOptimize keeps alive, so the compiler cannot drop the
    // draws. The time reported is for 4,096 draws, not one.
    int32_t acc = 0;
    for (int i = 0; i < kDraws; ++i) acc ^= r.nextInt();
    benchmark::DoNotOptimize(acc);
  }
}
void NextInt_Baseline(benchmark::State& state) {
  // The constants are those of java.util.Random, whose starting state is the seed XORed with the
  // multiplier: 42 gives 0x5DEECE647.
  uint64_t seed = (42 ^ 0x5DEECE66DULL) & ((1ULL << 48) - 1);
  for (auto _ : state) {
    int32_t acc = 0;
    for (int i = 0; i < kDraws; ++i) {
      // The product may wrap at 64 bits, but that leaves the low 48 bits right, and the mask keeps
      // just those.
      seed = (seed * 0x5DEECE66DULL + 0xB) & ((1ULL << 48) - 1);
      // The top 32 of the 48 bits form the result, and the casts let it be negative: state
      // 0xFFFFFFFF0000 gives -1.
      acc ^= static_cast<int32_t>(static_cast<uint32_t>(seed >> 16));
    }
    benchmark::DoNotOptimize(acc);
  }
}
void NextDouble_Ours(benchmark::State& state) {
  XRandom r(42);
  for (auto _ : state) {
    double acc = 0;
    for (int i = 0; i < kDraws; ++i) acc += r.nextDouble();
    benchmark::DoNotOptimize(acc);
  }
}
void NextDouble_Baseline(benchmark::State& state) {
  uint64_t seed = (42 ^ 0x5DEECE66DULL) & ((1ULL << 48) - 1);
  auto step = [&](int bits) {
    seed = (seed * 0x5DEECE66DULL + 0xB) & ((1ULL << 48) - 1);
    return static_cast<int64_t>(seed >> (48 - bits));
  };
  for (auto _ : state) {
    double acc = 0;
    for (int i = 0; i < kDraws; ++i) {
      // The high 26 bits are drawn in their own statement, which fixes the order of the two steps.
      // Together they form a 53-bit integer, scaled by 2^-53 into the range from 0 up to but not
      // including 1: 2^52 becomes 0.5.
      const int64_t hi = step(26) << 27;
      acc += static_cast<double>(hi + step(27)) * 0x1.0p-53;
    }
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(NextInt_Ours);
BENCHMARK(NextInt_Baseline);
BENCHMARK(NextDouble_Ours);
BENCHMARK(NextDouble_Baseline);

void Weighted_Ours(benchmark::State& state) {
  engine::Engine::Reset();
  Ovix::Util::WeightRandom w;
  // Weights cycle through 1 to 7: 14 full cycles of 28 plus 1 and 2 add up to 395, the same total
  // as in the baseline.
  for (int i = 0; i < 100; ++i) w.Add(i, 1 + i % 7);
  for (auto _ : state) benchmark::DoNotOptimize(w.GetRandom());
}
void Weighted_Baseline(benchmark::State& state) {
  engine::Engine::Reset();
  std::vector<int> ids, weights;
  int total = 0;
  for (int i = 0; i < 100; ++i) {
    ids.push_back(i);
    weights.push_back(1 + i % 7);
    total += 1 + i % 7;
  }
  for (auto _ : state) {
    int r = engine::Random::Range(0, total), pick = -1;
    for (size_t k = 0; k < weights.size(); ++k) {
      // Entry k is hit by as many values of r as its weight. For r = 4: entry 0 (weight 1) leaves
      // 3, entry 1 (weight 2) leaves 1, and entry 2 (weight 3) is picked because 1 < 3.
      if (r < weights[k]) {
        pick = ids[k];
        break;
      }
      r -= weights[k];
    }
    benchmark::DoNotOptimize(pick);
  }
}
BENCHMARK(Weighted_Ours);
BENCHMARK(Weighted_Baseline);

}  // namespace

// The static initialisers above have already set the targets and registered the cases when this
// runs.
int main(int argc, char** argv) { return bench::RunWithRatios(argc, argv); }
