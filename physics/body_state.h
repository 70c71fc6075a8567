#pragma once

#include <array>
#include <cstdint>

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

}  // namespace quorvel::client::physics
