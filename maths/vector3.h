#pragma once

// Single-precision vector and the quaternion layout shared by physics,
// prediction, effects and mods. Every operation rounds to float after each
// step, in the order written, so replays agree bit for bit.

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::client::physics {

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  void Add(const Vector3& b);
  void Subtract(const Vector3& b);
  void Scale(float s);
};

// The small operations are inline: they sit in every inner loop of the
// collision searches. Each still rounds after every operation.
inline Vector3 Plus(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 Minus(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 Scaled(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
/// Multiplies by 1/s, the reciprocal taken once.
Vector3 DividedBy(const Vector3& v, float s);
/// Flips every sign bit: +0 becomes -0.
Vector3 Negated(const Vector3& v);
/// (a.y*b.y + a.x*b.x) + a.z*b.z.
inline float Dot(const Vector3& a, const Vector3& b) { return (a.y * b.y + a.x * b.x) + a.z * b.z; }
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
/// (y*y + x*x) + z*z.
inline float LengthSquared(const Vector3& v) { return (v.y * v.y + v.x * v.x) + v.z * v.z; }
inline float Length(const Vector3& v) { return std::sqrt(LengthSquared(v)); }

/// v limited to [low, high]; NaN passes through unchanged.
template <typename T>
constexpr T Clamp(T v, T low, T high) {
  if (v < low) return low;
  if (high < v) return high;
  return v;
}
/// v / |v| when |v| > 1e-8, else the fallback unchanged.
Vector3 NormalizedOr(const Vector3& v, const Vector3& fallback);

/// All three components are finite.
inline bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

/// Turns v about x by e.x, then about y by e.y, then about z by e.z.
Vector3 RotateByEuler(const Vector3& v, const Vector3& e);
/// The inverse of RotateByEuler.
Vector3 UnrotateByEuler(const Vector3& v, const Vector3& e);

/// Four floats, w first.
struct Quaternion {
  float w = 1.0f;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  /// The rotation Rz(yaw) * Ry(pitch) * Rx(roll) of Euler angles (roll, pitch, yaw).
  static Quaternion FromEuler(const Vector3& euler);
  /// Spherical interpolation along the shorter arc; throws std::runtime_error
  /// when an input is zero or not finite.
  static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
};

/// A double as a float, held within float range: past it (sums and products of
/// values near the float limit) it is the largest float of its sign rather than
/// an overflowing conversion; within it, what static_cast gives.
inline float ToFloatRange(double value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -kLargest, kLargest));
}

}  // namespace quorvel::client::physics
