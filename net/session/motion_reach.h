#pragma once

// How fast anything the server's world moves can go under a physics
// session: the bound a copy's reported motion is checked against before the
// prediction meets it. Every acceleration the step gives a body (drive,
// gravity, jets, the turn and pitch servos) is bounded by the session's
// tuning, and drag holds a body under that acceleration over its drag;
// impacts only pass speed between bodies of the game, with a bounce of at
// most 0.3. A session whose drag lets a body speed up without end (none, or
// too much for its step) has no bound.

#include "net/protocol/physics_session.h"

namespace quorvel::client {

/// Impacts turn a body's speed into the speed of its far points as well and
/// pass it on to lighter bodies; this much above the accelerations' reach
/// covers both.
inline constexpr double kReachMargin = 4.0;

struct MotionReach {
  /// Fastest linear speed (units a second) and controller-driven spin
  /// (radians a second) any body reaches; infinite when unbounded.
  double speed = 0.0;
  double spin = 0.0;

  /// The fastest a point of a body `radius` from its centre can move,
  /// |velocity| + radius * |spin|, margin included.
  double PointSpeedLimit(double radius) const;
};

MotionReach SessionMotionReach(const server::protocol::PhysicsSessionSettings& settings);

}  // namespace quorvel::client
