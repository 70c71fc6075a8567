#pragma once

#include <array>
#include <cstdint>

#include "maths/vector3.h"

namespace quorvel::client::physics {

/// The controls in force on a vehicle (the columns of an input script).
struct ControlState {
  float turn = 0.0f;    // [-1, 1]
  float move = 0.0f;    // [-1, 1]
  float strafe = 0.0f;  // [-1, 1]
  float jet = 0.0f;     // level, 0 = jets off
  float tilt = 0.0f;    // [-1, 1]
  float roll = 0.0f;    // [-1, 1]
  float jump = 0.0f;    // 0 or 1 once applied
};

/// A queued control input. A body takes only sequences above its last one.
struct ControlInput {
  std::uint64_t sequence = 0;
  std::uint64_t tick = 0;     // first tick at which it may apply
  std::uint64_t time_ms = 0;  // may apply in a step whose end reaches this time
  ControlState controls;
};

/// Per-body state of the four support jets, written by the jet probe and
/// the controller.
struct JetState {
  std::array<Vector3, 4> positions{};         // body frame, from the support jets
  std::array<Vector3, 4> directions{};        // body frame, from the support jets
  std::array<Vector3, 4> world_positions{};   // from the last probe
  std::array<Vector3, 4> force_directions{};  // as the probe copied them, unrotated
  std::array<double, 4> heights{};            // above the ground; 5000 when none was found
  std::array<Vector3, 4> ground_points{};
  std::array<Vector3, 4> ground_normals{};
  std::array<bool, 4> ground_found{};
  std::array<std::uint64_t, 4> ground_bodies{};  // 0: the terrain
  std::array<Vector3, 4> ground_velocities{};    // zero for the terrain
  std::array<double, 4> slope_weights{1.0, 1.0, 1.0, 1.0};
  std::array<float, 4> pair_slopes{};  // jet pairs (0,2), (1,3), (0,1), (2,3)
  Vector3 ground_normal{0.0f, 0.0f, 1.0f};
  float speed = 0.0f;  // horizontal speed, then the speed fraction
  double height_reference = 1.0;
  double altitude = 1.0;
  double speed_height = 0.0;
  double gravity_percent = 1.0;
  double gravity = 160.0;
  double jet_level = 0.0;
  float tilt_target = 0.0f;  // radians
  float roll_target = 0.0f;  // [-1, 1]
};

/// State of the Tank pitch servo.
struct PitchHold {
  bool armed = false;
  bool active = false;
  float base = 0.0f;    // radians
  float offset = 0.0f;  // radians
};

}  // namespace quorvel::client::physics
