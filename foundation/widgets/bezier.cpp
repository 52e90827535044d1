/*
 * Evaluates Bezier curves and edits a spline made of cubic segments that share end points. The
 * Bezier functions work on plain points; the components feed them their local points and turn the
 * result into world space. In the spline, points 0, 3, 6 and so on are joints between handles, and
 * setting a point or a mode runs Check, makes the change, then calls EnforceMode, which restores
 * the joint's mode by moving one handle.
 */
#include "foundation/widgets/bezier.h"

#include <stdexcept>
#include <string>

using engine::Vector3;

namespace {

float Clamp01(float t) { return t > 0 ? (t < 1 ? t : 1) : 0; }  // NaN gives 0

Vector3 Normalized(Vector3 v) {
  float m = v.magnitude();
  return m > 1e-5f ? v / m : Vector3::zero();
}

Vector3 ToWorld(const engine::Component& c, Vector3 local) {
  auto t = c.transform();
  return t ? t->TransformPoint(local) : local;
}

Vector3 WorldOrigin(const engine::Component& c) {
  auto t = c.transform();
  return t ? t->position() : Vector3::zero();
}

}  // namespace

Vector3 Bezier::GetPoint(Vector3 p0, Vector3 p1, Vector3 p2, float t) {
  t = Clamp01(t);
  float u = 1 - t;
  return p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t);
}

Vector3 Bezier::GetFirstDerivative(Vector3 p0, Vector3 p1, Vector3 p2, float t) {
  return (p1 - p0) * (2 * (1 - t)) + (p2 - p1) * (2 * t);
}

Vector3 Bezier::GetPoint(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t) {
  t = Clamp01(t);
  float u = 1 - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

Vector3 Bezier::GetFirstDerivative(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t) {
  t = Clamp01(t);
  float u = 1 - t;
  return (p1 - p0) * (3 * u * u) + (p2 - p1) * (6 * u * t) + (p3 - p2) * (3 * t * t);
}

// ---- BezierCurve ----

Vector3 BezierCurve::GetPoint(float t) const { return ToWorld(*this, Bezier::GetPoint(points[0], points[1], points[2], points[3], t)); }

Vector3 BezierCurve::GetVelocity(float t) const {
  // The derivative is transformed as a point and the object's position then subtracted, which
  // cancels the translation and leaves rotation and scale.
  return ToWorld(*this, Bezier::GetFirstDerivative(points[0], points[1], points[2], points[3], t)) - WorldOrigin(*this);
}

Vector3 BezierCurve::GetDirection(float t) const { return Normalized(GetVelocity(t)); }

void BezierCurve::Reset() { points = {Vector3{1, 0, 0}, Vector3{2, 0, 0}, Vector3{3, 0, 0}, Vector3{4, 0, 0}}; }

// ---- BezierSpline ----

void BezierSpline::Check(int index) const {
  const int count = ControlPointCount();
  if (count < 4) throw std::out_of_range("BezierSpline needs at least 4 points, has " + std::to_string(count));
  if (index < 0 || index >= count) throw std::out_of_range("BezierSpline point index " + std::to_string(index) + " outside " + std::to_string(count) + " points");
  // Maps a point to the joint it belongs to: 0 and 1 give joint 0, 2 to 4 give joint 1, 5 to 7
  // give joint 2.
  const size_t joint = static_cast<size_t>((index + 1) / 3);
  if (joint >= modes.size() || 3 * static_cast<int>(joint) >= count)
    throw std::out_of_range("BezierSpline joint " + std::to_string(joint) + " outside " + std::to_string(modes.size()) + " modes");
  if (modes.size() < static_cast<size_t>(CurveCount()) + 1)
    throw std::out_of_range("BezierSpline has " + std::to_string(modes.size()) + " modes for " + std::to_string(CurveCount() + 1) + " joints");
}

void BezierSpline::set_Loop(bool value) {
  // Checked before anything changes, so a spline that fails keeps its old state.
  if (value) Check(0);
  loop = value;
  if (value) {
    modes.back() = modes.front();
    // The zero delta shifts no handle; the call pulls the last point onto the first and applies
    // the mode they now share.
    SetControlPoint(0, points[0]);
  }
}

Vector3 BezierSpline::GetControlPoint(int index) const {
  if (index < 0 || index >= ControlPointCount()) throw std::out_of_range("BezierSpline point index " + std::to_string(index));
  return points[static_cast<size_t>(index)];
}

void BezierSpline::SetControlPoint(int index, Vector3 point) {
  Check(index);
  const int count = ControlPointCount();
  auto at = [&](int i) -> Vector3& { return points[static_cast<size_t>(i)]; };
  if (index % 3 == 0) {
    // Both neighbouring handles shift by the same delta, so moving a joint keeps its tangents. In
    // a loop the first and last points are one joint, with handles 1 and count - 2.
    const Vector3 delta = point - at(index);
    if (loop) {
      if (index == 0) {
        at(1) = at(1) + delta;
        at(count - 2) = at(count - 2) + delta;
        at(count - 1) = point;
      } else if (index == count - 1) {
        at(0) = point;
        at(1) = at(1) + delta;
        at(index - 1) = at(index - 1) + delta;
      } else {
        at(index - 1) = at(index - 1) + delta;
        at(index + 1) = at(index + 1) + delta;
      }
    } else {
      if (index > 0) at(index - 1) = at(index - 1) + delta;
      if (index + 1 < count) at(index + 1) = at(index + 1) + delta;
    }
  }
  at(index) = point;
  EnforceMode(index);
}

BezierControlPointMode BezierSpline::GetControlPointMode(int index) const {
  Check(index);
  return modes[static_cast<size_t>((index + 1) / 3)];
}

void BezierSpline::SetControlPointMode(int index, BezierControlPointMode mode) {
  Check(index);
  const size_t joint = static_cast<size_t>((index + 1) / 3);
  modes[joint] = mode;
  if (loop) {
    if (joint == 0) modes.back() = mode;
    else if (joint == modes.size() - 1) modes.front() = mode;
  }
  EnforceMode(index);
}

void BezierSpline::EnforceMode(int index) {
  const int joint = (index + 1) / 3;
  const BezierControlPointMode mode = modes[static_cast<size_t>(joint)];
  if (mode == BezierControlPointMode::Free || (!loop && (joint == 0 || joint == static_cast<int>(modes.size()) - 1))) return;
  const int count = ControlPointCount();
  const int middle = 3 * joint;
  // Handle indices wrap around the loop: with 7 points, joint 0 takes 5 as its lower handle and
  // joint 2, at point 6, takes 1 as its upper one.
  auto below = [&](int i) { return i < 0 ? count - 2 : i; };
  auto above = [&](int i) { return i >= count ? 1 : i; };
  int fixed, enforced;
  // The handle just edited stays put and the other gives way: setting point 4 keeps 4 and moves 2.
  // Editing the joint itself keeps the lower handle.
  if (index <= middle) {
    fixed = below(middle - 1);
    enforced = above(middle + 1);
  } else {
    fixed = above(middle + 1);
    enforced = below(middle - 1);
  }
  const Vector3 m = points[static_cast<size_t>(middle)];
  Vector3 tangent = m - points[static_cast<size_t>(fixed)];
  // Aligned takes over the direction but keeps the moved handle's own length; otherwise that
  // handle becomes a mirror image.
  if (mode == BezierControlPointMode::Aligned) {
    const float distance = (m - points[static_cast<size_t>(enforced)]).magnitude();
    tangent = Normalized(tangent) * distance;
  }
  points[static_cast<size_t>(enforced)] = m + tangent;
}

int BezierSpline::Segment(float& t) const {
  if (ControlPointCount() < 4) throw std::out_of_range("BezierSpline needs at least 4 points");
  // The end is handled apart because scaling t = 1 would select a segment past the last.
  if (t >= 1) {
    t = 1;
    return ControlPointCount() - 4;
  }
  // With two curves, t = 0.75 becomes 1.5: segment 1, starting at point 3, with local t 0.5.
  t = Clamp01(t) * static_cast<float>(CurveCount());
  const int i = static_cast<int>(t);  // t is in [0, CurveCount)
  t -= static_cast<float>(i);
  return 3 * i;
}

Vector3 BezierSpline::GetPoint(float t) const {
  const size_t i = static_cast<size_t>(Segment(t));
  return ToWorld(*this, Bezier::GetPoint(points[i], points[i + 1], points[i + 2], points[i + 3], t));
}

Vector3 BezierSpline::GetVelocity(float t) const {
  const size_t i = static_cast<size_t>(Segment(t));
  return ToWorld(*this, Bezier::GetFirstDerivative(points[i], points[i + 1], points[i + 2], points[i + 3], t)) - WorldOrigin(*this);
}

Vector3 BezierSpline::GetDirection(float t) const { return Normalized(GetVelocity(t)); }

void BezierSpline::AddCurve() {
  Check(ControlPointCount() - 1);
  const Vector3 p = points.back();
  points.push_back(p + Vector3{1, 0, 0});
  points.push_back(p + Vector3{2, 0, 0});
  points.push_back(p + Vector3{3, 0, 0});
  modes.push_back(modes.back());
  // The old end is now an inner joint; its lower handle is kept and the first new point may be
  // moved to match.
  EnforceMode(ControlPointCount() - 4);
  if (loop) {
    points.back() = points.front();
    modes.back() = modes.front();
    // The closing joint has a new lower handle, so point 1 is matched to it unless the mode is
    // Free.
    EnforceMode(0);
  }
}

void BezierSpline::Reset() {
  points = {Vector3{1, 0, 0}, Vector3{2, 0, 0}, Vector3{3, 0, 0}, Vector3{4, 0, 0}};
  modes = {BezierControlPointMode::Free, BezierControlPointMode::Free};
}
