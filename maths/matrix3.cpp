/*
 * Builds 3 x 3 rotation matrices from Euler angles or a rotation vector, composes them, applies
 * them to vectors and reads Euler angles back. FromEuler and ToEuler share one convention, roll
 * first, then pitch, then yaw, and Transform applies such a matrix to column vectors.
 * FromAxisAngle yields the transposed rotation and MultiplyBy transposes its argument, so the two
 * together turn a body by +|v| about v. Sums run in double, with deliberate roundings to float at
 * fixed places; moving one changes the low bits of the results.
 */
#include "maths/matrix3.h"

#include <cmath>

namespace quorvel::client::physics {
namespace {

constexpr float kTwoPi = 6.2831855f;
// Below this horizontal length the body looks straight up or down.
constexpr double kGimbalLimit = 1.9073486328125e-6;  // 2^-19
constexpr float kSmallestAngle = 1e-5f;

float RoundedCos(float angle) { return static_cast<float>(std::cos(static_cast<double>(angle))); }
float RoundedSin(float angle) { return static_cast<float>(std::sin(static_cast<double>(angle))); }

// Narrows first, then steps by whole turns in float: -1.5707964 becomes about 4.712389. The upper
// end is included, since a tiny negative angle plus 2pi rounds to 2pi itself.
float WrapAngle(double angle) {
  float value = static_cast<float>(angle);
  while (value < 0.0f) value += kTwoPi;
  while (value > kTwoPi) value -= kTwoPi;
  return value;
}

double AsFloat(double v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace

Matrix3 Matrix3::FromEuler(const Vector3& euler) {
  const double cr = RoundedCos(euler.x), sr = RoundedSin(euler.x);
  const double cp = RoundedCos(euler.y), sp = RoundedSin(euler.y);
  const double cw = RoundedCos(euler.z), sw = RoundedSin(euler.z);
  Matrix3 r;
  r.m = {cw * cp,
         cw * sp * sr - sw * cr,
         sw * sr + sp * (cw * cr),
         sw * cp,
         sp * sr * sw + cw * cr,
         sp * cr * sw - cw * sr,
         -sp,
         cp * sr,
         cp * cr};
  return r;
}

// For v = (0, 0, pi/2), c is about 0 and s is 1, so m[1] = 1 and m[3] = -1, where FromEuler with
// that yaw gives -1 and 1.
Matrix3 Matrix3::FromAxisAngle(const Vector3& v) {
  const double x = v.x, y = v.y, z = v.z;
  const float length = static_cast<float>(std::sqrt(x * x + y * y + z * z));
  if (length <= kSmallestAngle) return Matrix3{};
  const float reciprocal = static_cast<float>(1.0 / static_cast<double>(length));
  const double ax = reciprocal * v.x, ay = reciprocal * v.y, az = reciprocal * v.z;
  const double c = RoundedCos(length);
  const double s = RoundedSin(length);
  const double t = 1.0 - c;
  Matrix3 r;
  r.m = {AsFloat(ax * ax * t + c),      AsFloat(ay * ax * t + s * az), AsFloat(az * ax * t - s * ay),
         AsFloat(ay * ax * t - s * az), AsFloat(ay * ay * t + c),      AsFloat(az * ay * t + s * ax),
         AsFloat(az * ax * t + s * ay), AsFloat(az * ay * t - s * ax), AsFloat(az * az * t + c)};
  return r;
}

void Matrix3::MultiplyBy(const Matrix3& b) {
  std::array<double, 9> bf{};
  for (int k = 0; k < 9; ++k) bf[k] = AsFloat(b.m[k]);
  // The copies of both operands let m be overwritten in place, even when b is this same matrix.
  const std::array<double, 9> a = m;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      // Pairs row i of a with row j of b, which is what transposes B. The third product is added
      // to the first before the second joins; another order may round differently.
      m[3 * i + j] = AsFloat(a[3 * i + 2] * bf[3 * j + 2] + a[3 * i] * bf[3 * j] + a[3 * i + 1] * bf[3 * j + 1]);
    }
  }
}

Vector3 Transform(const Matrix3& matrix, const Vector3& v) {
  const double x = v.x, y = v.y, z = v.z;
  const auto& m = matrix.m;
  return {static_cast<float>(m[0] * x + m[1] * y + m[2] * z), static_cast<float>(m[3] * x + m[4] * y + m[5] * z),
          static_cast<float>(m[6] * x + m[7] * y + m[8] * z)};
}

Vector3 TransformTransposed(const Matrix3& matrix, const Vector3& v) {
  const double x = v.x, y = v.y, z = v.z;
  const auto& m = matrix.m;
  return {static_cast<float>(m[0] * x + m[3] * y + m[6] * z), static_cast<float>(m[1] * x + m[4] * y + m[7] * z),
          static_cast<float>(m[2] * x + m[5] * y + m[8] * z)};
}

Vector3 ToEuler(const Matrix3& matrix) {
  const auto& m = matrix.m;
  const double horizontal = std::sqrt(m[0] * m[0] + m[3] * m[3]);
  double yaw = 0.0;
  double roll = 0.0;
  if (horizontal > kGimbalLimit) {
    yaw = std::atan2(m[3], m[0]);
    roll = std::atan2(m[7], m[8]);
  } else {
    // With pitch at a quarter turn, roll and yaw turn about the same axis. Yaw stays 0 and roll
    // takes both: roll minus yaw when looking down the +90 degree pitch, their sum at -90.
    roll = std::atan2(-m[5], m[4]);
  }
  const double pitch = std::atan2(-m[6], horizontal);
  return {WrapAngle(roll), WrapAngle(pitch), WrapAngle(yaw)};
}

}  // namespace quorvel::client::physics
