#pragma once

#include <array>

#include "maths/vector3.h"

namespace quorvel::client::physics {

/// Row-major 3 x 3 doubles: element (i, j) is m[3 * i + j]. Used as the
/// body-to-world rotation of column vectors.
struct Matrix3 {
  std::array<double, 9> m{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

  double operator()(int row, int column) const { return m[3 * row + column]; }
  double& operator()(int row, int column) { return m[3 * row + column]; }

  /// Rz(yaw) * Ry(pitch) * Rx(roll) of Euler angles (roll, pitch, yaw).
  static Matrix3 FromEuler(const Vector3& euler);
  /// The rotation by -|v| about v (the transpose of the right-handed one);
  /// the identity when |v| <= 1e-5.
  static Matrix3 FromAxisAngle(const Vector3& v);
  /// this <- this * B^T with B rounded to float first; each element of the
  /// result is rounded to float.
  void MultiplyBy(const Matrix3& b);

  friend bool operator==(const Matrix3&, const Matrix3&) = default;
};

/// M * v, each component in double and rounded to float.
Vector3 Transform(const Matrix3& matrix, const Vector3& v);
/// M^T * v: world vectors into the body frame.
Vector3 TransformTransposed(const Matrix3& matrix, const Vector3& v);
/// Euler angles (roll, pitch, yaw), each wrapped into [0, 2pi].
Vector3 ToEuler(const Matrix3& matrix);

}  // namespace quorvel::client::physics
