/*
 * Value types for vectors, colours, rectangles and rotations, with nearly everything constexpr
 * except what needs a square root or trigonometry. Operators return new values and leave their
 * operands unchanged. Rotations are built from degrees by Quaternion::Euler, chained with the
 * quaternion product and applied to a Vector3 by the other operator*. Both that vector form and
 * Inverse rely on the quaternion having unit length.
 */
#pragma once
// Small single-precision vector types of the engine.
#include <cmath>

namespace engine {

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float px, float py) : x(px), y(py) {}
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  // Exact comparison per component with no tolerance, so results of rounded arithmetic may differ,
  // and a NaN never equals itself.
  constexpr bool operator==(const Vector2&) const = default;
  static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
  float magnitude() const { return std::sqrt(x * x + y * y); }
  // Avoids the square root; compare it with a squared distance, for example 25 for a length of 5.
  constexpr float sqrMagnitude() const { return x * x + y * y; }
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  constexpr Vector3() = default;
  constexpr Vector3(float px, float py, float pz = 0) : x(px), y(py), z(pz) {}
  // Implicit, so a Vector2 can be passed where a Vector3 is expected; the way back is explicit
  // because it drops z.
  constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0) {}
  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr bool operator==(const Vector3&) const = default;
  constexpr explicit operator Vector2() const { return {x, y}; }
  static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
  static constexpr Vector3 zero() { return {0, 0, 0}; }
  static constexpr Vector3 one() { return {1, 1, 1}; }
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  constexpr bool operator==(const Vector4&) const = default;
};

struct Color {
  // The default is opaque black, unlike clear(), whose alpha is 0.
  float r = 0, g = 0, b = 0, a = 1;
  constexpr bool operator==(const Color&) const = default;
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  constexpr bool operator==(const Rect&) const = default;
  constexpr float xMin() const { return x; }
  constexpr float yMin() const { return y; }
  constexpr float xMax() const { return x + width; }
  constexpr float yMax() const { return y + height; }
  constexpr Vector2 position() const { return {x, y}; }
  constexpr Vector2 size() const { return {width, height}; }
  constexpr Vector2 center() const { return {x + width / 2, y + height / 2}; }
  // Half-open: with x = 0 and width = 10, 0 is inside and 10 is not, so a point on an edge shared
  // by two neighbours belongs to one of them. A zero or negative size contains nothing.
  constexpr bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

// Unit quaternion; euler angles in degrees applied in the engine's Z, X, Y order.
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  static Quaternion Euler(Vector3 deg);
  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
  Quaternion operator*(const Quaternion& q) const;
  Vector3 operator*(Vector3 v) const;
  // The conjugate, which equals the inverse only at unit length; nothing here normalises.
  Quaternion Inverse() const { return {-x, -y, -z, w}; }
};

inline Quaternion Quaternion::Euler(Vector3 deg) {
  constexpr float kRad = 3.14159265358979323846f / 180.0f;
  // A quaternion stores the sine and cosine of half the angle: 90 degrees about z gives z = w =
  // 0.7071.
  float hx = deg.x * kRad * 0.5f, hy = deg.y * kRad * 0.5f, hz = deg.z * kRad * 0.5f;
  Quaternion qx{std::sin(hx), 0, 0, std::cos(hx)};
  Quaternion qy{0, std::sin(hy), 0, std::cos(hy)};
  Quaternion qz{0, 0, std::sin(hz), std::cos(hz)};
  // The rightmost factor acts on a vector first, hence z, then x, then y; reordering the product
  // changes the rotation.
  return qy * qx * qz;
}

// Not commutative: (a * b) * v turns v by b, then by a.
inline Quaternion Quaternion::operator*(const Quaternion& q) const {
  return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
          w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
}

inline Vector3 Quaternion::operator*(Vector3 v) const {
  // v' = q v q^-1, expanded.
  float tx = 2 * (y * v.z - z * v.y), ty = 2 * (z * v.x - x * v.z), tz = 2 * (x * v.y - y * v.x);
  // With t = 2(q × v), this is v + w t + q × t. For 90 degrees about z and v = (1, 0, 0), t is (0,
  // 1.4142, 0) and the result is (0, 1, 0), up to rounding.
  return {v.x + w * tx + (y * tz - z * ty), v.y + w * ty + (z * tx - x * tz), v.z + w * tz + (x * ty - y * tx)};
}

}  // namespace engine
