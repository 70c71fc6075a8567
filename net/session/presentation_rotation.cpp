/*
 * Provides quaternion products and matrices for drawn poses. Multiply and ToMatrix both go through
 * Normalized, so a zero or non-finite quaternion throws there instead of reaching a pose.
 */
#include "net/session/presentation_rotation.h"

#include <cmath>
#include <stdexcept>

namespace quorvel::client {

Quaternion Normalized(const Quaternion& q) {
  // Squares of large or tiny floats would overflow or vanish in float; in double they keep their
  // value.
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  const double squared = w * w + x * x + y * y + z * z;
  // A NaN compares false with everything, so test for the good case.
  if (!(squared > 0.0) || !std::isfinite(squared)) throw std::runtime_error("Invalid presentation quaternion");
  const double length = std::sqrt(squared);
  return {static_cast<float>(w / length), static_cast<float>(x / length), static_cast<float>(y / length),
          static_cast<float>(z / length)};
}

Quaternion Multiply(const Quaternion& a, const Quaternion& b) {
  const double aw = a.w, ax = a.x, ay = a.y, az = a.z;
  const double bw = b.w, bx = b.x, by = b.y, bz = b.z;
  const Quaternion product{static_cast<float>(aw * bw - ax * bx - ay * by - az * bz),
                           static_cast<float>(aw * bx + ax * bw + ay * bz - az * by),
                           static_cast<float>(aw * by - ax * bz + ay * bw + az * bx),
                           static_cast<float>(aw * bz + ax * by - ay * bx + az * bw)};
  // Normalising each product stops rounding errors from building up over repeated multiplication.
  return Normalized(product);
}

Matrix3 ToMatrix(const Quaternion& q) {
  const Quaternion n = Normalized(q);
  const double w = n.w, x = n.x, y = n.y, z = n.z;
  Matrix3 r;
  // The formula holds for unit length, hence the step above. A quarter turn about z (w = z =
  // 0.7071) gives the first row 0, -1, 0, which takes x to y.
  r.m = {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - w * z),       2.0 * (x * z + w * y),
         2.0 * (x * y + w * z),       1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - w * x),
         2.0 * (x * z - w * y),       2.0 * (y * z + w * x),       1.0 - 2.0 * (x * x + y * y)};
  return r;
}

BodyState DefaultBodyState() { return BodyState{}; }

}  // namespace quorvel::client
