/*
 * Runs single movement steps over small scenes and checks where each mover lands, whether it moved
 * and whether it is inside the view. Small builders assemble movers and buildings, Step turns them
 * into a job and gathers one outcome per mover, and a table pairs scenes with the outcomes they
 * must give. Rows without a tolerance are compared exactly, so their expected values repeat the
 * float arithmetic instead of using rounded decimals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/testing/engine_test_support.h"
#include "foundation/movement/entity_move_ctrl.h"

namespace {

using BuildData = EntityMoveCtrl::BuildData;
using MoveData = EntityMoveCtrl::MoveData;
using engine::Rect;
using engine::Vector2;
using engine::jobs::NativeArray;

// A negative r1 means the same radius in both fields, so a scene passes r1 only where radius1 and
// radius2 must differ.
MoveData Mover(Vector2 pos, Vector2 offset, float r2 = 0.5f, int thrust = 1, float r1 = -1) {
  MoveData m;
  m.pos = pos;
  m.offset = offset;
  m.radius1 = r1 < 0 ? r2 : r1;
  m.radius2 = r2;
  m.thrust = thrust;
  return m;
}
// Replaces radius1 alone and leaves radius2 as Mover set it, so a row can make the two radii
// disagree, as with 0.4 against 5.
MoveData Hero(MoveData m, float r1) {
  m.is_hero = true;
  m.radius1 = r1;
  return m;
}
MoveData Stump(MoveData m) {
  m.isstump = true;
  return m;
}
MoveData Ignored(MoveData m) {
  m.ignore = true;
  return m;
}
BuildData Wall(Rect r) { return {0, true, false, r}; }
// The rect carries the circle: its centre in the first two numbers, its radius in the third.
BuildData Circle(float x, float y, float radius) { return {0, true, true, {x, y, radius, 0}}; }

struct Outcome {
  Vector2 pos;
  bool changed;
  bool visible;
};

// The input arrays are filled completely before the first step, because a mover's result depends
// on the movers and buildings around it.
std::vector<Outcome> Step(const std::vector<MoveData>& movers, const std::vector<BuildData>& builds, Rect view = {-100, -100, 200, 200}) {
  EntityMoveCtrl::MoveJob job;
  const int n = static_cast<int>(movers.size());
  job.move_arr = NativeArray<MoveData>(n);
  job.move_arr.CopyFrom(movers.data(), n);
  job.build_arr = NativeArray<BuildData>(static_cast<int>(builds.size()));
  job.build_arr.CopyFrom(builds.data(), static_cast<int>(builds.size()));
  job.view_rect = view;
  job.change_arr = NativeArray<bool>(n);
  job.visible_arr = NativeArray<bool>(n);
  job.result_arr = NativeArray<Vector2>(n);
  std::vector<Outcome> out;
  for (int i = 0; i < n; ++i) EntityMoveCtrl::MoveStep(job, i);
  for (int i = 0; i < n; ++i) out.push_back({job.result_arr[i], job.change_arr[i], job.visible_arr[i]});
  return out;
}

// The length of the step (1, 1). A step turned along a wall keeps its length, so it ends at root 2
// and not at 1.
const float kRoot2 = std::sqrt(2.0f);

struct Case {
  std::string name;
  std::vector<MoveData> movers;
  std::vector<BuildData> builds;
  std::vector<Outcome> want;  // for the first movers, in order
  float tolerance = 0;        // 0: bitwise
};

TEST(MoveStepTest, SceneTable) {
  // In float this is a tiny nonzero number, and the exact comparison would reject a plain 0 in its
  // place.
  const float c90 = std::cos(std::atan2(0.5f, 0.0f));  // the float cosine of a quarter turn
  // In the pushed rows the push is added to the offset before scaling: (1, 0) + (0, 2) times 0.25
  // is (0.25, 0.5), which takes (-1, 0) to (-0.75, 0.5), while the hero gets the whole sum and
  // lands on (0, 2). In the circle rows the rim lies at 1.5 + 0.5 = 2 from the centre, the
  // distance of both (-root 3, -1) and (0, 2).
  const std::vector<Case> cases = {
      {"a stump stays and still pushes", {Stump(Mover({0, 0}, {1, 0}, 1)), Mover({3, 0}, {-1.5f, 0}, 1)}, {},
       {{{0, 0}, false, true}, {Vector2{3, 0} + Vector2{-0.5f, c90} * 0.25f, true, true}}},
      {"an ignored mover is invisible to the others", {Ignored(Mover({0, 0}, {1, 0}, 1)), Mover({3, 0}, {-1.5f, 0}, 1)}, {},
       {{{0, 0}, false, true}, {{1.5f, 0}, true, true}}},
      {"coinciding targets push along (0, 1), scaled", {Mover({-1, 0}, {1, 0}, 1, 2), Mover({1, 0}, {-1, 0}, 1, 2)}, {},
       {{{-0.75f, 0.5f}, true, true}, {{0.75f, 0.5f}, true, true}}},
      {"the hero is never scaled", {Hero(Mover({-1, 0}, {1, 0}, 1, 2), 1), Mover({1, 0}, {-1, 0}, 1, 2)}, {},
       {{{0, 2}, true, true}, {{0.75f, 0.5f}, true, true}}},
      {"movers moving apart never push", {Mover({0, 0}, {-1, 0}, 1), Mover({0.5f, 0}, {1, 0}, 1)}, {},
       {{{-1, 0}, true, true}, {{1.5f, 0}, true, true}}},
      {"the hero's pairs use radius1", {Hero(Mover({-1.5f, 0}, {0.5f, 0}, 5), 0.4f), Mover({1.5f, 0}, {-0.5f, 0}, 5, 1, 0.4f)}, {},
       {{{-1, 0}, true, true}, {{1, 0}, true, true}}},
      {"ordinary pairs use radius2", {Mover({-1.5f, 0}, {0.5f, 0}, 5, 1, 0.4f), Mover({1.5f, 0}, {-0.5f, 0}, 5, 1, 0.4f)}, {},
       {{Vector2{-1.5f, 0} + (Vector2{0.5f, 0} + Vector2{-0.5f, 0.5f * c90}) * 0.25f, true, true}}},
      {"a diagonal step into a wall turns along y", {Mover({0, 0}, {1, 1})}, {Wall({0.8f, -5, 2, 10})}, {{{0, kRoot2}, true, true}}},
      {"a diagonal step into a ceiling turns along x", {Mover({0, 0}, {1, 1})}, {Wall({-5, 0.8f, 10, 2})}, {{{kRoot2, 0}, true, true}}},
      {"straight along y into a ceiling goes along -x", {Mover({0, 0}, {0, 1})}, {Wall({-5, 0.8f, 10, 2})}, {{{-1, 0}, true, true}}},
      {"touching a wall and moving away is not stopped", {Mover({0, 0}, {-0.05f, 0})}, {Wall({0.4f, -1, 2, 2})}, {{{-0.05f, 0}, true, true}}},
      {"blocked along x and along y stops", {Mover({0, 0}, {1, 1})}, {Wall({0.8f, -5, 2, 10}), Wall({-5, 1.2f, 10, 2})},
       {{{0, 0}, false, true}}},
      {"a circle turns the mover onto its rim", {Mover({0, -3}, {0, 2})}, {Circle(0, 0, 1.5f)}, {{{-std::sqrt(3.0f), -1}, true, true}}, 1e-5f},
      {"a long step round a circle turns by half", {Mover({0, -3}, {0, 4.5f})}, {Circle(0, 0, 1.5f)}, {{{0, 2}, true, true}}, 1e-5f},
      {"non-blocking buildings are ignored", {Mover({0, 0}, {1, 1})}, {{0, false, false, {0.8f, -5, 2, 10}}}, {{{1, 1}, true, true}}},
      {"visibility is half-open", {Mover({0, 0}, {10, 0}), Stump(Mover({0, 10}, {0, 0})), Mover({0, 0}, {0, 0})}, {},
       {{{10, 0}, true, false}, {{0, 10}, false, false}, {{0, 0}, false, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The view is picked by the row's name, so the two strings must stay equal: in the wide view
    // (10, 0) would count as visible and the row would fail.
    auto got = Step(c.movers, c.builds, c.name == "visibility is half-open" ? Rect{0, 0, 10, 10} : Rect{-100, -100, 200, 200});
    // Runs over the expectations, not the movers, since a row may list fewer outcomes than it has
    // movers.
    for (size_t i = 0; i < c.want.size(); ++i) {
      if (c.tolerance > 0) {
        EXPECT_NEAR(got[i].pos.x, c.want[i].pos.x, c.tolerance) << i;
        EXPECT_NEAR(got[i].pos.y, c.want[i].pos.y, c.tolerance) << i;
      } else {
        EXPECT_EQ(got[i].pos.x, c.want[i].pos.x) << i;
        EXPECT_EQ(got[i].pos.y, c.want[i].pos.y) << i;
      }
      EXPECT_EQ(got[i].changed, c.want[i].changed) << i;
      EXPECT_EQ(got[i].visible, c.want[i].visible) << i;
    }
  }
}

TEST(MoveStepTest, InTheSecondPassACircleThatAppliesStops) {
  // In the second pass a circle that applies stops the mover.
  auto stopped = Step({Mover({0, 0}, {1, 1})}, {Wall({0.8f, -5, 2, 10}), Circle(0, 3, 2)});
  // The wall turns the step to (0, root 2), about 1.59 from the circle's centre and so within the
  // reach of 2 + 0.5.
  EXPECT_EQ(stopped[0].pos, (Vector2{0, 0}));
  EXPECT_FALSE(stopped[0].changed);
}

}  // namespace
