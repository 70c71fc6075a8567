/*
 * Builds named physics sessions with extreme but repeatable numbers. One table ties each session
 * to its text name and serves lookups both ways. The session builder starts from the reference
 * session and overwrites parts of it through the helpers at the end, which set whole groups of
 * fields at once. Those helpers overlap, so their order matters: the broad fill comes first and
 * the narrower limits after it.
 */
#include "tools/fake_game_server/stress_sessions.h"

#include <limits>

namespace quorvel::tools::fake_server {

namespace {

using client::physics::Curve;
using client::physics::FeedbackTable;
using client::physics::MovementTuning;
using server::protocol::PhysicsSessionSettings;

struct NamedSession {
  StressSession session;
  const char* name;
};

constexpr NamedSession kSessionNames[] = {{StressSession::kReference, "reference"},
                                          {StressSession::kLongStep, "long-step"},
                                          {StressSession::kLargest, "largest"},
                                          {StressSession::kNegativeTiny, "negative-tiny"},
                                          {StressSession::kNegativeLarge, "negative-large"}};

// Every signed number at the most negative the codec takes, the limits at
// `limit`, gravity 0, every jet pointing at the most negative corner.
PhysicsSessionSettings MostNegative(double wide_limit, float narrow_limit) {
  PhysicsSessionSettings s = ReferenceSession();
  s.step_ms = 1;
  for (MovementTuning* m : {&s.vehicle_defaults.tank, &s.vehicle_defaults.scout}) {
    // Must run before SetLimits: it also turns the limits and gravity negative, and SetLimits then
    // puts those back to the values asked for.
    SetEveryNumber(*m, -1e12, -kLargestTuning, 2);
    SetLimits(*m, wide_limit, narrow_limit, 0.0);
  }
  SetEveryJet(s, -kLargestTuning);
  s.factor_a = s.factor_b = -kLargestTuning;
  return s;
}

}  // namespace

// The text is a literal from the table, so callers need not free it. A value the table lacks gives
// an empty string, not null.
const char* StressSessionName(StressSession session) {
  for (const NamedSession& named : kSessionNames) {
    if (named.session == session) return named.name;
  }
  return "";
}

// The match is exact and case-sensitive: "largest" is found, while "Largest" or "largest " gives
// nullopt.
std::optional<StressSession> ParseStressSession(std::string_view name) {
  for (const NamedSession& named : kSessionNames) {
    if (name == named.name) return named.session;
  }
  return std::nullopt;
}

PhysicsSessionSettings ReferenceSession() {
  PhysicsSessionSettings settings;
  settings.vehicle_defaults = client::physics::BuildReferenceVehicleDefaults();
  // Two tank sets come first, then two scout sets. The tank sets come from different builders,
  // while both scout entries hold the same set.
  settings.support_jets = {client::physics::TankSupportJets(), client::physics::TankSupportJetsTeam2(),
                           client::physics::ScoutSupportJets(), client::physics::ScoutSupportJets()};
  return settings;
}

// Each call builds a fresh value, so a caller may change its copy without affecting later
// sessions.
PhysicsSessionSettings StressSessionSettings(StressSession session) {
  switch (session) {
    case StressSession::kReference:
      return ReferenceSession();
    case StressSession::kLongStep: {
      PhysicsSessionSettings s = ReferenceSession();
      s.step_ms = 550;
      return s;
    }
    case StressSession::kLargest: {
      PhysicsSessionSettings s = ReferenceSession();
      s.step_ms = 1;
      for (MovementTuning* m : {&s.vehicle_defaults.tank, &s.vehicle_defaults.scout}) {
        // Only the tunings of the two vehicles change here; the support jets and the two factors
        // keep their reference values, unlike in the negative sessions.
        SetEveryNumber(*m, 1e12, kLargestTuning, 2);
      }
      return s;
    }
    case StressSession::kNegativeTiny:
      return MostNegative(std::numeric_limits<double>::denorm_min(), std::numeric_limits<float>::denorm_min());
    case StressSession::kNegativeLarge:
      return MostNegative(1e12, kLargestTuning);
  }
  // Reached only by a value outside the enumerators, such as one made by a cast. With no default
  // case above, a compiler can still warn about an enumerator left out of the switch.
  return ReferenceSession();
}

// Goes through lists of field addresses, so a field missing from them keeps its old value. Limits
// and gravity are filled like the rest; call SetLimits afterwards when they need other values.
void SetEveryNumber(MovementTuning& m, double wide, float narrow, std::size_t samples) {
  for (double* field :
       {&m.turn_adjust, &m.move_adjust, &m.backward_adjust, &m.strafe_adjust, &m.maximum_velocity, &m.low_fuel_level,
        &m.maximum_altitude, &m.speed_height_pickup, &m.gravity_percent, &m.gravity, &m.minimum_jet, &m.jet_response,
        &m.maximum_fuel, &m.jump_velocity, &m.jump_acceleration, &m.jump_fuel_cost, &m.fuel_regeneration}) {
    *field = wide;
  }
  for (float* field :
       {&m.density, &m.friction, &m.linear_drag, &m.angular_drag, &m.active_jet_friction, &m.acceleration_limit}) {
    *field = narrow;
  }
  auto& j = m.jet_tables;
  for (FeedbackTable* t : {&j.fast_react, &j.slow_react}) {
    for (float* field : {&t->abs_max_error, &t->mul_error, &t->abs_max_prime, &t->mul_prime, &t->abs_out}) {
      *field = narrow;
    }
    t->use_damper = true;
    // `assign` replaces the old contents, so a curve ends up with exactly `samples` equal points
    // whatever its length was. The callers here pass 2, which makes a flat curve of two points.
    for (Curve* curve : {&t->raw, &t->cor, &t->err, &t->prm}) curve->assign(samples, narrow);
  }
  for (Curve* curve : {&j.jet_speed, &j.jet_height, &j.jet_height_consider, &j.jet_abate, &j.speed_roll}) {
    curve->assign(samples, narrow);
  }
  for (float* field : {&j.max_xy_speed, &j.jet_abate_max, &j.tilt_err_mag, &j.roll_err_mag, &j.tilt_max, &j.roll_max,
                       &j.roll_turn_fac, &j.roll_strafe_fac, &j.base_react, &j.slope_react}) {
    *field = narrow;
  }
  j.degen_on_slope = true;
}

// Touches nothing but the fields named below, so it can follow SetEveryNumber without undoing the
// rest of the fill.
void SetLimits(MovementTuning& m, double wide, float narrow, double gravity) {
  m.maximum_velocity = m.maximum_altitude = m.maximum_fuel = wide;
  m.density = m.jet_tables.max_xy_speed = narrow;
  m.jet_tables.fast_react.abs_max_error = m.jet_tables.fast_react.abs_max_prime = narrow;
  m.jet_tables.slow_react.abs_max_error = m.jet_tables.slow_react.abs_max_prime = narrow;
  m.gravity = gravity;
}

// The direction is not normalised: three components of -1e12 give a vector about 1.73e12 long.
// `reserved` is 1 whatever `value` is.
void SetEveryJet(PhysicsSessionSettings& s, float value) {
  for (auto& set : s.support_jets) {
    for (auto& jet : set) {
      jet.position = {value, value, value};
      jet.direction = {value, value, value};
      jet.reserved = 1.0f;
    }
  }
}

}  // namespace quorvel::tools::fake_server
