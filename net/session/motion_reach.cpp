#include "net/session/motion_reach.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "net/session/body_parameters.h"
#include "physics/movement_tuning.h"

namespace quorvel::client {

namespace {

constexpr double kUnbounded = std::numeric_limits<double>::infinity();
// Drag of a vehicle whose jets are off (the controller's).
constexpr double kJetsOffDrag = 2.0;

double Largest(const physics::Curve& curve) {
  double most = 0.0;
  for (const float sample : curve) most = std::max(most, std::fabs(static_cast<double>(sample)));
  return most;
}

double Smallest(const physics::Curve& curve) {
  double least = kUnbounded;
  for (const float sample : curve) least = std::min(least, static_cast<double>(sample));
  return curve.empty() ? 0.0 : least;
}

// The speed a drag of `drag` keeps a body under when an acceleration of at
// most `acceleration` acts on it, integrated in steps of `h` seconds: the
// step v' = v + (a - drag v) h stays within a h / (1 - |1 - drag h|).
double Terminal(double acceleration, double drag, double h) {
  const double damping = 1.0 - std::fabs(1.0 - drag * h);
  if (!(damping > 0.0)) return kUnbounded;
  return acceleration * h / damping;
}

struct JetReach {
  double force = 0.0;   // all four jets' acceleration
  double torque = 0.0;  // their angular acceleration
};

JetReach Jets(const physics::MovementTuning& tuning, const physics::SupportJetSet& a, const physics::SupportJetSet& b) {
  const physics::JetTables& t = tuning.jet_tables;
  double direction = 0.0, arm = 0.0;
  for (const physics::SupportJetSet* set : {&a, &b}) {
    for (const physics::SupportJet& jet : *set) {
      direction = std::max(direction, static_cast<double>(physics::Length(jet.direction)));
      arm = std::max(arm, static_cast<double>(physics::Length(jet.position)));
    }
  }
  // The blend of the two feedbacks: (wh wc + ws) / (wc + 1).
  const double below = Smallest(t.jet_height_consider) + 1.0;
  if (!(below >= 0.5)) return {kUnbounded, kUnbounded};
  const double blend = (Largest(t.jet_height) * Largest(t.jet_height_consider) + Largest(t.jet_speed)) / below;
  const double feedback = std::max(std::fabs(static_cast<double>(t.fast_react.abs_out)),
                                   std::fabs(static_cast<double>(t.slow_react.abs_out)));
  const double g = std::fabs(tuning.gravity);
  const double one =
      ((1.0 + 2.0 * blend) * feedback * std::fabs(tuning.gravity_percent) * g + g) * Largest(t.jet_abate) / 3.0;
  const double react = std::fabs(static_cast<double>(t.slope_react)) + std::fabs(static_cast<double>(t.base_react));
  return {4.0 * one * direction, 4.0 * react * one * direction * arm};
}

MotionReach VehicleReach(const physics::MovementTuning& tuning, const physics::SupportJetSet& a,
                         const physics::SupportJetSet& b, double dt) {
  const JetReach jets = Jets(tuning, a, b);
  const double g = std::fabs(tuning.gravity);
  // The drive is capped at move_adjust * acceleration_limit; a slope adds
  // at most as much again.
  const double drive = 2.0 * std::fabs(tuning.move_adjust * static_cast<double>(tuning.acceleration_limit));
  const double acceleration = drive + g + std::fabs(1.0 - tuning.gravity_percent) * g + jets.force;
  const double jets_on = static_cast<double>(tuning.linear_drag) + tuning.jet_response;
  const double speed = std::max(Terminal(acceleration, jets_on, dt), Terminal(acceleration, kJetsOffDrag, dt)) +
                       std::fabs(tuning.jump_velocity);
  // Turning, the yaw-rate servo and the pitch servo are each held within
  // turn_adjust; the orientation integrates in parts of at most 40 ms.
  const double turning = 4.0 * std::fabs(tuning.turn_adjust) + jets.torque;
  const double h = dt > 0.08 ? dt / 2.0 : std::min(dt, 0.04);
  return {speed, Terminal(turning, static_cast<double>(tuning.angular_drag), h)};
}

}  // namespace

double MotionReach::PointSpeedLimit(double radius) const { return kReachMargin * (speed + radius * spin); }

MotionReach SessionMotionReach(const server::protocol::PhysicsSessionSettings& settings) {
  const double dt = static_cast<double>(settings.step_ms) / 1000.0;
  const physics::VehicleDefaults& defaults = settings.vehicle_defaults;
  const MotionReach tank = VehicleReach(defaults.tank, settings.support_jets[0], settings.support_jets[1], dt);
  const MotionReach scout = VehicleReach(defaults.scout, settings.support_jets[2], settings.support_jets[3], dt);
  // Passive bodies fall under the Tank's gravity, held by their own drag.
  double passive = 0.0;
  for (std::int32_t unit = 0; unit < 64; ++unit) {
    const std::optional<BodyParameters> parameters = PassiveBodyParameters(unit);
    if (!parameters || parameters->motion_kind != 0) continue;
    passive =
        std::max(passive, Terminal(std::fabs(defaults.tank.gravity), static_cast<double>(parameters->linear_drag), dt));
  }
  MotionReach reach{std::max({tank.speed, scout.speed, passive}), std::max(tank.spin, scout.spin)};
  // Sums past a double's range say no more than that there is no bound.
  if (!std::isfinite(reach.speed) || !std::isfinite(reach.spin)) reach = {kUnbounded, kUnbounded};
  return reach;
}

}  // namespace quorvel::client
