#pragma once

// How another entity is drawn between the server's updates: its updates
// queue as time-stamped snapshots; due snapshots are applied to a body that
// is dead-reckoned every frame, with position errors and orientation
// changes blended in over a few frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "maths/vector3.h"
#include "physics/body_state.h"

namespace quorvel::client {

using physics::Vector3;

/// What one entity update contributed, stamped with its batch's unwrapped
/// server time.
struct MotionSnapshot {
  double time_ms = 0.0;
  Vector3 position;
  Vector3 velocity;
  Vector3 angles;
  Vector3 spin;
  bool has_position = false;
  bool has_velocity = false;
  bool has_angles = false;
  bool has_spin = false;
  bool reset = false;
};

struct MotionPose {
  Vector3 position;
  Vector3 angles;
};

inline constexpr double kNeverMs = -1e30;
/// Snapshots kept per entity; past this the oldest is dropped.
inline constexpr std::size_t kMaxSnapshotsPerEntity = 64;

struct EntityMotion {
  enum Component { kPosition, kVelocity, kAngles, kSpin };

  physics::BodyState body;
  std::deque<MotionSnapshot> snapshots;  // ordered by time
  std::array<double, 4> component_times{kNeverMs, kNeverMs, kNeverMs, kNeverMs};
  Vector3 correction;     // position error not yet worked off
  Vector3 target_angles;  // where the drawn angles are heading
  bool initialised = false;
  bool smoothing_angles = false;
  bool frozen = false;  // after a reset, until the next applied snapshot

  /// The body's current position and angles.
  MotionPose Pose() const { return {body.position, body.euler}; }
  Vector3 Velocity() const { return body.velocity; }
  Vector3 Spin() const { return body.spin; }
};

/// Inserts after every snapshot whose time is not greater; drops the oldest
/// when the queue is over its cap and returns how many were dropped.
std::size_t InsertSnapshot(EntityMotion& motion, const MotionSnapshot& snapshot);

/// Consumes the snapshots due at `render_ms` and advances the body by one
/// frame of `interval_ms`. `fixed_step_ms` replaces the blend time when it
/// is not negative. False when that frame would have left a value of the
/// motion beyond a float's range: the motion is then as it was before it.
bool InterpolateEntity(EntityMotion& motion, double render_ms, double interval_ms, double average_interval_ms,
                       double fixed_step_ms = -1.0);

/// The dead-reckoning steps (ms) of a frame that integrates `ms`: up to five
/// of about 110 ms, the last taking the remainder.
struct ReckoningSteps {
  std::array<double, 5> ms{};
  int count = 0;
};
ReckoningSteps SplitReckoning(double ms);

}  // namespace quorvel::client
