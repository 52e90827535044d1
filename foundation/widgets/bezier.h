#pragma once
// Quadratic and cubic Bezier evaluation, a four-point curve and a multi-segment spline whose
// joints can be kept smooth. Points are in the component's local space; results in world space.
#include <array>
#include <vector>

#include "engine/math.h"
#include "engine/scene.h"

enum class BezierControlPointMode : int { Free = 0, Aligned = 1, Mirrored = 2 };

class Bezier {
 public:
  using Vector3 = engine::Vector3;
  // t clamped to [0, 1].
  static Vector3 GetPoint(Vector3 p0, Vector3 p1, Vector3 p2, float t);
  // t not clamped.
  static Vector3 GetFirstDerivative(Vector3 p0, Vector3 p1, Vector3 p2, float t);
  // t clamped to [0, 1] (also for the derivative).
  static Vector3 GetPoint(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t);
  static Vector3 GetFirstDerivative(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t);
};

class BezierCurve : public engine::Component {
 public:
  std::array<engine::Vector3, 4> points{};
  engine::Vector3 GetPoint(float t) const;
  engine::Vector3 GetVelocity(float t) const;
  engine::Vector3 GetDirection(float t) const;
  void Reset();
};

// 1 + 3·n points for n cubic segments; one mode per joint (n + 1). Operations on a spline with
// fewer than 4 points, or with an index outside the points or modes, throw std::out_of_range
// and change nothing.
class BezierSpline : public engine::Component {
 public:
  std::vector<engine::Vector3> points;
  std::vector<BezierControlPointMode> modes;

  bool Loop() const { return loop; }
  void set_Loop(bool value);
  int ControlPointCount() const { return static_cast<int>(points.size()); }
  int CurveCount() const { return (static_cast<int>(points.size()) - 1) / 3; }
  engine::Vector3 GetControlPoint(int index) const;
  void SetControlPoint(int index, engine::Vector3 point);
  BezierControlPointMode GetControlPointMode(int index) const;
  void SetControlPointMode(int index, BezierControlPointMode mode);
  engine::Vector3 GetPoint(float t) const;
  engine::Vector3 GetVelocity(float t) const;
  engine::Vector3 GetDirection(float t) const;
  void AddCurve();
  void Reset();

  bool loop = false;

 private:
  void Check(int index) const;
  // The segment's first point index and the parameter within it.
  int Segment(float& t) const;
  void EnforceMode(int index);
};
