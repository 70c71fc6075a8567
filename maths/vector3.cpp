/*
 * Implements vector arithmetic, Euler rotations and quaternion interpolation in single precision.
 * Rotations chain three single-axis turns, and the inverse runs the same turns backwards with
 * negated angles. Quaternion work is done in double and narrowed once at the end, with Slerp
 * checking and normalising both inputs before it blends them.
 */
#include "maths/vector3.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvel::client::physics {

void Vector3::Add(const Vector3& b) {
  x += b.x;
  y += b.y;
  z += b.z;
}

void Vector3::Subtract(const Vector3& b) {
  x -= b.x;
  y -= b.y;
  z -= b.z;
}

void Vector3::Scale(float s) {
  x *= s;
  y *= s;
  z *= s;
}

// A zero s makes the reciprocal infinite, so nonzero components become infinite and zero ones NaN.
Vector3 DividedBy(const Vector3& v, float s) { return Scaled(v, 1.0f / s); }

// Unary minus flips the sign bit, so +0 turns into -0.
Vector3 Negated(const Vector3& v) { return {-v.x, -v.y, -v.z}; }

Vector3 NormalizedOr(const Vector3& v, const Vector3& fallback) {
  const float length = Length(v);
  // A NaN length fails this test too, so the fallback is returned for it.
  if (length > 1e-8f) return Scaled(v, 1.0f / length);
  return fallback;
}

namespace {

// A positive angle turns +y towards +z; AboutY turns +z towards +x and AboutZ turns +x towards +y.
Vector3 AboutX(const Vector3& v, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return {v.x, c * v.y - s * v.z, c * v.z + s * v.y};
}

Vector3 AboutY(const Vector3& v, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return {s * v.z + c * v.x, v.y, c * v.z - s * v.x};
}

Vector3 AboutZ(const Vector3& v, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return {c * v.x - s * v.y, c * v.y + s * v.x, v.z};
}

}  // namespace

Vector3 RotateByEuler(const Vector3& v, const Vector3& e) { return AboutZ(AboutY(AboutX(v, e.x), e.y), e.z); }

// Undoes the last turn first. The result matches the original vector only up to float rounding.
Vector3 UnrotateByEuler(const Vector3& v, const Vector3& e) {
  const Vector3 minus = Negated(e);
  return AboutX(AboutY(AboutZ(v, minus.z), minus.y), minus.x);
}

// Works on half angles: a yaw of pi alone gives y = pi/2 and so about (0, 0, 0, 1).
Quaternion Quaternion::FromEuler(const Vector3& euler) {
  const double r = static_cast<double>(euler.x) / 2.0;
  const double p = static_cast<double>(euler.y) / 2.0;
  const double y = static_cast<double>(euler.z) / 2.0;
  const double cr = std::cos(r), sr = std::sin(r);
  const double cp = std::cos(p), sp = std::sin(p);
  const double cy = std::cos(y), sy = std::sin(y);
  return {static_cast<float>(sp * sr * sy + cp * (cy * cr)), static_cast<float>(cp * (cy * sr) - sp * (sy * cr)),
          static_cast<float>(sy * sr * cp + sp * (cy * cr)), static_cast<float>(cp * (sy * cr) - sp * (cy * sr))};
}

namespace {

struct Quad {
  double w, x, y, z;
};

// Squares of floats cannot overflow a double, so a norm that is not finite means a component was
// not.
Quad NormalisedPresentation(const Quaternion& q) {
  const Quad d{q.w, q.x, q.y, q.z};
  const double norm = std::sqrt(d.w * d.w + d.x * d.x + d.y * d.y + d.z * d.z);
  if (!std::isfinite(norm) || norm == 0.0) throw std::runtime_error("Invalid presentation quaternion");
  return {d.w / norm, d.x / norm, d.y / norm, d.z / norm};
}

Quaternion ToFloatNormalised(const Quad& q) {
  const double norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  return {static_cast<float>(q.w / norm), static_cast<float>(q.x / norm), static_cast<float>(q.y / norm),
          static_cast<float>(q.z / norm)};
}

}  // namespace

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
  const Quad qa = NormalisedPresentation(a);
  Quad qb = NormalisedPresentation(b);
  double dot = qa.w * qb.w + qa.x * qb.x + qa.y * qb.y + qa.z * qb.z;
  // q and -q are the same rotation, so flipping one input picks the shorter arc: a dot of -0.8
  // becomes 0.8 and the angle drops from about 2.50 to 0.64 radians.
  if (dot < 0.0) {
    qb = {-qb.w, -qb.x, -qb.y, -qb.z};
    dot = -dot;
  }
  // Rounding can push the dot of two unit quaternions just past 1, where acos would return NaN.
  const double angle = std::acos(std::clamp(dot, -1.0, 1.0));
  const double sine = std::sin(angle);
  // After the flip the angle is at most pi/2, so a zero sine means equal rotations; the weights
  // below would be 0 / 0.
  if (sine == 0.0) return ToFloatNormalised(qa);
  const double ka = std::sin((1.0 - t) * angle) / sine;
  const double kb = std::sin(t * angle) / sine;
  return ToFloatNormalised(
      {ka * qa.w + kb * qb.w, ka * qa.x + kb * qb.x, ka * qa.y + kb * qb.y, ka * qa.z + kb * qb.z});
}

}  // namespace quorvel::client::physics
