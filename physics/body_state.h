#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "maths/matrix3.h"
#include "maths/vector3.h"

namespace quorvel::client::physics {

/// The longest turn IntegrateOrientation takes at one spin, in seconds.
inline constexpr double kTurnStep = 0.04;

/// The kinematic record at the head of every simulated body; copied whole
/// into prediction history, snapshots, the mod interface and traces.
struct BodyState {
  Vector3 position;
  Vector3 velocity;
  Vector3 acceleration;          // accumulated by the controller for this step
  Vector3 euler;                 // (roll, pitch, yaw), kept equal to orientation's angles
  Vector3 spin;                  // body frame, rad/s
  Vector3 angular_acceleration;  // body frame
  Matrix3 orientation;           // body to world
  float mass = 1.0f;
  std::array<float, 3> inertia{1.0f, 1.0f, 1.0f};
  float friction = 0.4f;
  float drag = 0.2f;
  float angular_drag = 2.0f;
  std::int32_t entity_type = 5;
  bool forces_active = false;
  bool drag_enabled = true;
  bool unaccelerated = false;  // constant velocity: accelerations ignored
  bool fixed_rotation = false;
  double rest_tolerance = 0.0;
  bool sleeping = false;
  double rest_time = 0.0;  // seconds
  Vector3 rest_position;
  Vector3 rest_euler;
  bool supported = false;
  std::uint64_t support_id = 0;  // 0: the terrain
  Vector3 support_position;
  Vector3 support_euler;

  /// Turns the body by its spin over dt seconds in sub-steps of at most
  /// kTurnStep (two halves when dt > 2 kTurnStep), updating spin between
  /// them.
  void IntegrateOrientation(double dt_s);
  /// Moves the body over dt seconds with its (dragged) acceleration.
  void IntegratePosition(double dt_s);
  /// Velocity of the world point p if it were fixed to the body.
  Vector3 VelocityAtPoint(const Vector3& p) const;
};

// From `position` to `fixed_rotation` the fields lie packed: the six
// vectors of the motion, `orientation`, then the mass, drag, friction, type
// and flags. Compared as bytes they compare as their bits (a bool's byte is
// its value).
inline constexpr std::size_t kStatePoseBytes = offsetof(BodyState, mass) - offsetof(BodyState, position);
inline constexpr std::size_t kStateBodyBytes =
    offsetof(BodyState, fixed_rotation) + sizeof(bool) - offsetof(BodyState, position);
static_assert(sizeof(Vector3) == 3 * sizeof(float) && sizeof(Matrix3) == 9 * sizeof(double));
static_assert(offsetof(BodyState, orientation) == offsetof(BodyState, position) + 6 * sizeof(Vector3));
static_assert(kStatePoseBytes == 6 * sizeof(Vector3) + sizeof(Matrix3));
static_assert(kStateBodyBytes == kStatePoseBytes + 7 * sizeof(float) + sizeof(std::int32_t) + 4 * sizeof(bool));

/// The first `bytes` of two states from `position` on hold the same bits.
inline bool SameStateBytes(const BodyState& a, const BodyState& b, std::size_t bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(&a.position);
  const auto* q = reinterpret_cast<const unsigned char*>(&b.position);
  std::uint64_t differ = 0;
  std::size_t k = 0;
  for (; k + 8 <= bytes; k += 8) {
    std::uint64_t u = 0;
    std::uint64_t v = 0;
    std::memcpy(&u, p + k, 8);
    std::memcpy(&v, q + k, 8);
    differ |= u ^ v;
  }
  for (; k < bytes; ++k) differ |= static_cast<std::uint64_t>(p[k] ^ q[k]);
  return differ == 0;
}

/// The same motion and orientation, bit for bit.
inline bool SamePoseBits(const BodyState& a, const BodyState& b) { return SameStateBytes(a, b, kStatePoseBytes); }
/// Those, and the same mass, inertia, friction, drag, angular drag, entity
/// type, and forces, drag, unaccelerated and fixed rotation flags.
inline bool SameBodyBits(const BodyState& a, const BodyState& b) { return SameStateBytes(a, b, kStateBodyBytes); }

}  // namespace quorvel::client::physics
