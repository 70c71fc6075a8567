/*
 * Advances a body's pose and motion over a time step and gives the velocity of points on it.
 * Turning and moving are separate calls that share no changing fields, so neither reads the
 * other's result. Both apply the old rate to the pose first and update the rate afterwards, and
 * both leave the rate unchanged for an unaccelerated body.
 */
#include "physics/body_state.h"

#include <algorithm>

#include "physics/exact_fma.h"

namespace quorvel::client::physics {
namespace {

float FmaToFloat(float a, double b, float c) {
  return static_cast<float>(ExactFma(static_cast<double>(a), b, static_cast<double>(c)));
}

}  // namespace

void BodyState::IntegrateOrientation(double dt_s) {
  if (fixed_rotation) {
    spin = {};
    angular_acceleration = {};
    return;
  }
  if (dt_s <= 0.0) return;
  // A dt of 0.06 runs as 0.04 and 0.02; a dt of 0.1 exceeds 0.08 and runs as two steps of 0.05, so
  // long steps cost no more than two turns.
  const double step_limit = dt_s > 2.0 * kTurnStep ? dt_s / 2.0 : kTurnStep;
  double remaining = dt_s;
  while (remaining > 0.0) {
    const double h = std::min(remaining, step_limit);
    remaining -= h;
    const Vector3 turn{static_cast<float>(spin.x * h), static_cast<float>(spin.y * h), static_cast<float>(spin.z * h)};
    orientation.MultiplyBy(Matrix3::FromAxisAngle(turn));
    euler = ToEuler(orientation);
    // Skips drag as well as acceleration.
    if (unaccelerated) continue;
    Vector3 effective = angular_acceleration;
    if (drag_enabled) effective = Minus(effective, Scaled(spin, angular_drag));
    spin = {FmaToFloat(effective.x, h, spin.x), FmaToFloat(effective.y, h, spin.y), FmaToFloat(effective.z, h, spin.z)};
  }
}

void BodyState::IntegratePosition(double dt_s) {
  if (unaccelerated) {
    const float dt = static_cast<float>(dt_s);
    position = Plus(position, Scaled(velocity, dt));
    return;
  }
  Vector3 a = acceleration;
  if (drag_enabled) a = Minus(a, Scaled(velocity, drag));
  // Half dt squared: at dt 0.04 it is 0.0008, so acceleration 10 and speed 2 move the body 0.008 +
  // 0.08 = 0.088.
  const double g = (dt_s * 0.5) * dt_s;
  const auto advance = [&](float accel, float speed, float where) {
    return static_cast<float>(ExactFma(accel, g, speed * dt_s) + static_cast<double>(where));
  };
  position = {advance(a.x, velocity.x, position.x), advance(a.y, velocity.y, position.y),
              advance(a.z, velocity.z, position.z)};
  velocity = {FmaToFloat(a.x, dt_s, velocity.x), FmaToFloat(a.y, dt_s, velocity.y), FmaToFloat(a.z, dt_s, velocity.z)};
}

Vector3 BodyState::VelocityAtPoint(const Vector3& p) const {
  if (fixed_rotation) return velocity;
  const double sx = spin.x, sy = spin.y, sz = spin.z;
  // Compares squared spin, so the cutoff is near 0.003 rad/s; the negated test also sends a NaN
  // spin here.
  if (!(sx * sx + sy * sy + sz * sz > 1e-5)) return velocity;
  // Spin is in the body frame and r in world axes, so spin is rotated before the cross product.
  const Vector3 w = Transform(orientation, spin);
  const Vector3 r = Minus(p, position);
  const double wx = w.x, wy = w.y, wz = w.z;
  const Vector3 turn{static_cast<float>(wy * r.z - wz * r.y), static_cast<float>(wz * r.x - wx * r.z),
                     static_cast<float>(wx * r.y - wy * r.x)};
  return Plus(velocity, turn);
}

}  // namespace quorvel::client::physics
