/*
 * Checks curve evaluation against hand-computed values, first through the static functions, then
 * through components placed on scene objects. The component tests show how the pieces combine: an
 * object's transform shifts the points, a spline maps one parameter over its segments, and an edit
 * to one point carries over to its neighbours. The spline tests share a fixture that builds seven
 * points, and several write the point list directly so that expected positions can be worked out
 * by hand.
 */
#include "foundation/widgets/bezier.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/testing/engine_test_support.h"

namespace {

using engine::SceneObject;
using engine::Vector3;

// Compares each component with an absolute tolerance of 1e-5, since the expected values come from
// float arithmetic.
void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(BezierTest, BernsteinValuesAndClamps) {
  const Vector3 p0{0, 0, 0}, p1{1, 2, 0}, p2{3, 2, 0}, p3{4, 0, 0};
  // At one half the cubic weights are 1/8, 3/8, 3/8, 1/8, so x = (3 + 9 + 4) / 8 = 2 and y = (6 +
  // 6) / 8 = 1.5.
  ExpectNear(Bezier::GetPoint(p0, p1, p2, p3, 0.5f), {2, 1.5f, 0});
  ExpectNear(Bezier::GetFirstDerivative(p0, p1, p2, p3, 0.5f), {4.5f, 0, 0});
  // The weights are 27, 27, 9 and 1 over 64: x = (27 + 27 + 4) / 64 and y = (54 + 18) / 64. An
  // uneven parameter would expose swapped end points, which the midpoint can hide.
  ExpectNear(Bezier::GetPoint(p0, p1, p2, p3, 0.25f), {0.90625f, 1.125f, 0});
  ExpectNear(Bezier::GetPoint(p0, p1, p2, p3, 7), p3);
  ExpectNear(Bezier::GetPoint(p0, p1, p2, p3, -1), p0);
  // The cubic derivative clamps t; the quadratic one does not.
  ExpectNear(Bezier::GetFirstDerivative(p0, p1, p2, p3, 2), (p3 - p2) * 3);
  ExpectNear(Bezier::GetPoint(p0, p1, p2, 0.5f), {1.25f, 1.5f, 0});
  ExpectNear(Bezier::GetPoint(p0, p1, p2, 3), p2);
  // Outside the range the quadratic weights are 2(1 - t) = -2 and 2t = 4; a clamped version would
  // give 0 and 2.
  ExpectNear(Bezier::GetFirstDerivative(p0, p1, p2, 2), (p1 - p0) * -2 + (p2 - p1) * 4);
}

class BezierComponentTest : public engine::test_support::EngineTest {};

TEST_F(BezierComponentTest, CurveWorksInWorldSpace) {
  auto o = SceneObject::Create("Curve", true);
  o->transform()->SetPosition({10, 0, 0});
  auto curve = o->AddComponent<BezierCurve>();
  curve->Reset();
  // The local midpoint is x = 2.5 and the object adds 10. The velocity below must not pick up that
  // offset, because a translation does not change a derivative.
  ExpectNear(curve->GetPoint(0.5f), {12.5f, 0, 0});
  ExpectNear(curve->GetVelocity(0.5f), {3, 0, 0});
  ExpectNear(curve->GetDirection(0.5f), {1, 0, 0});
  // Coinciding points give a zero velocity, so the direction must come out as zero and not as a
  // division by zero length.
  curve->points = {Vector3{1, 1, 1}, Vector3{1, 1, 1}, Vector3{1, 1, 1}, Vector3{1, 1, 1}};
  ExpectNear(curve->GetDirection(0.3f), {0, 0, 0});
}

class SplineTest : public engine::test_support::EngineTest {
 protected:
  // One curve after a reset plus one added gives 1 + 3·2 = 7 points and three joints, at indices
  // 0, 3 and 6. The raw pointer belongs to the object held in obj_.
  BezierSpline& Seven() {
    obj_ = SceneObject::Create("Spline", true);
    spline_ = obj_->AddComponent<BezierSpline>().Get().get();
    spline_->Reset();
    spline_->AddCurve();
    return *spline_;
  }
  engine::Ref<SceneObject> obj_;
  BezierSpline* spline_ = nullptr;
};

TEST_F(SplineTest, SegmentsAndEnds) {
  auto& s = Seven();
  ASSERT_EQ(s.ControlPointCount(), 7);
  EXPECT_EQ(s.CurveCount(), 2);
  s.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {3, 2, 0}, {3, 3, 0}};
  // Over two segments 0.75 scales to 1.5: the second segment, which starts at point 3, at its own
  // parameter 0.5.
  ExpectNear(s.GetPoint(0.75f), Bezier::GetPoint(s.points[3], s.points[4], s.points[5], s.points[6], 0.5f));
  // The end parameter must land on the end of the last segment, not on the start of a third that
  // does not exist.
  ExpectNear(s.GetPoint(1.0f), {3, 3, 0});
  ExpectNear(s.GetPoint(5.0f), {3, 3, 0});
  ExpectNear(s.GetPoint(-1.0f), {0, 0, 0});
  ExpectNear(s.GetVelocity(1.0f), {0, 3, 0});
  ExpectNear(s.GetDirection(0.25f), {1, 0, 0});
}

TEST_F(SplineTest, JointsMoveTheirNeighboursAndModesKeepThemSmooth) {
  auto& s = Seven();
  s.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}};
  // The joint moves by (0, 1, 0), and both of its handles take the same offset, which keeps the
  // shape around it.
  s.SetControlPoint(3, {3, 1, 0});
  ExpectNear(s.points[2], {2, 1, 0});
  ExpectNear(s.points[4], {4, 1, 0});

  s.SetControlPointMode(3, BezierControlPointMode::Mirrored);
  s.SetControlPoint(2, {2, 3, 0});
  ExpectNear(s.points[4], {4, -1, 0});  // 2·(3, 1) − (2, 3)
  // Points 2, 3 and 4 share one joint, so a mode set through index 3 is read back through index 4.
  EXPECT_EQ(s.GetControlPointMode(4), BezierControlPointMode::Mirrored);

  s.SetControlPointMode(3, BezierControlPointMode::Aligned);
  // A direct write skips enforcement, which lets the test pick the handle's length before the next
  // call aligns it.
  s.points[4] = {3, 1 - 5, 0};  // 5 below the joint
  s.SetControlPoint(2, {3 - 3, 1 + 4, 0});  // tangent (3, -4), length 5
  ExpectNear(s.points[4], {3 + 3, 1 - 4, 0});

  // The end joints of an open spline are never enforced.
  s.SetControlPointMode(0, BezierControlPointMode::Mirrored);
  const Vector3 before = s.points[1];
  // The point already stands here, so there is no offset to pass on; only enforcement could move
  // point 1.
  s.SetControlPoint(0, {0, 0, 0});
  ExpectNear(s.points[1], before);
}

TEST_F(SplineTest, LoopClosesAndAddCurveKeepsItClosed) {
  auto& s = Seven();
  s.SetControlPointMode(0, BezierControlPointMode::Mirrored);
  s.set_Loop(true);
  EXPECT_TRUE(s.Loop());
  ExpectNear(s.points.back(), s.points.front());
  EXPECT_EQ(s.modes.back(), BezierControlPointMode::Mirrored);
  // The first joint is enforced now: point 5 mirrors point 1 about point 0 (= point 6).
  ExpectNear(s.points[5], s.points[0] * 2 - s.points[1]);

  // On a closed spline the first and last points are one joint, so a write to either end must
  // reach both. The same goes for their modes, set here through index 6.
  s.SetControlPoint(0, {0, 5, 0});
  ExpectNear(s.points[6], {0, 5, 0});
  s.SetControlPointMode(6, BezierControlPointMode::Free);
  EXPECT_EQ(s.modes.front(), BezierControlPointMode::Free);

  // Three more points and one more mode are added, and the new end has to be joined to the start
  // again.
  s.AddCurve();
  ASSERT_EQ(s.ControlPointCount(), 10);
  ExpectNear(s.points.back(), s.points.front());
  EXPECT_EQ(s.modes.size(), 4u);
  EXPECT_EQ(s.modes.back(), s.modes.front());
}

TEST_F(SplineTest, BadIndicesAndShortSplinesThrowAndChangeNothing) {
  auto& s = Seven();
  const auto points = s.points;
  const auto modes = s.modes;
  EXPECT_THROW(s.SetControlPoint(7, {}), std::out_of_range);
  EXPECT_THROW(s.SetControlPoint(-1, {}), std::out_of_range);
  EXPECT_THROW(s.GetControlPoint(9), std::out_of_range);
  EXPECT_THROW(s.SetControlPointMode(8, BezierControlPointMode::Aligned), std::out_of_range);
  // Point 5 exists, but its joint's mode is now gone. The call must notice that before it writes,
  // as the comparison of the points below confirms.
  s.modes.pop_back();
  EXPECT_THROW(s.SetControlPoint(5, {1, 1, 1}), std::out_of_range);
  s.modes = modes;
  EXPECT_EQ(s.points, points);

  s.points.resize(3);
  EXPECT_THROW(s.GetPoint(0.5f), std::out_of_range);
  EXPECT_THROW(s.AddCurve(), std::out_of_range);
  // The flag must still be false afterwards, so the length has to be checked before it is set.
  EXPECT_THROW(s.set_Loop(true), std::out_of_range);
  EXPECT_FALSE(s.Loop());
  EXPECT_EQ(s.points.size(), 3u);
}

}  // namespace
