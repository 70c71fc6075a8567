/*
 * Resolves an impact by repeated impulses, one contact at a time. SolverPass walks the slots, two
 * per contact, and hands each to ResolveContact, which measures the relative velocity, divides the
 * missing separation speed by the summed inverse masses and applies the result to both bodies with
 * opposite signs. Body states change in place, so each iteration starts from the velocities the
 * last one left. A slot keeps the final normal speed, from which a second pass derives its target,
 * so the first pass must have run on the same slots.
 */
#include "physics/contact_solver.h"

#include <algorithm>
#include <cmath>

namespace quorvel::client::physics {

namespace {

constexpr double kFirstStepFloor = 0.005;
constexpr double kStepFloorGrowth = 0.0001;
constexpr int kMaxIterations = 101;
constexpr double kBounceThreshold = 0.0001;
constexpr float kMinimumTangentSpeed = 0.001f;

// Bodies of kinds below 5 (vehicles and the like) get the livelier bounce.
constexpr std::int32_t kPassiveEntityType = 5;

Vector3 RelativeVelocity(const BodyState& body, const BodyState* other, const Vector3& point) {
  const Vector3 own = body.VelocityAtPoint(point);
  if (other == nullptr) return own;
  return Minus(own, other->VelocityAtPoint(point));
}

void ReceiveImpulse(BodyState& state, const Vector3& point, const Vector3& direction, double magnitude) {
  Vector3 dv;
  Vector3 dw;
  ApplyImpulse(state, point, direction, magnitude, dv, dw);
  // Cleared even when ApplyImpulse writes no change, as for a body without mass.
  state.acceleration = {};
  state.angular_acceleration = {};
  state.velocity.Add(dv);
  state.spin.Add(dw);
}

// +magnitude to the body, -magnitude to a moving other.
void ImpulseBoth(BodyState& body, BodyState* moving_other, const Vector3& point, const Vector3& direction,
                 double magnitude) {
  ReceiveImpulse(body, point, direction, magnitude);
  if (moving_other != nullptr) ReceiveImpulse(*moving_other, point, direction, -magnitude);
}

double TargetSeparation(BodyState& body, const Contact& contact, bool second_pass, double slot_in, BodyState* other) {
  // After a first pass that moved nothing, this lies above the current speed, so the contact is
  // pushed after all: a slot of 0.02 gives 0.12. The rest tolerances stay as they were.
  if (second_pass) return slot_in + 0.1;
  double target = 0.0;
  if (other != nullptr) {
    if (body.entity_type >= kPassiveEntityType && other->entity_type >= kPassiveEntityType) {
      target = 0.01;
    } else {
      target = (body.forces_active || other->forces_active) ? 0.001 : 0.005;
    }
    other->rest_tolerance = 3.0 * target;
  } else if (body.entity_type >= kPassiveEntityType) {
    const double lever = Length(Minus(contact.point, body.position));
    // Grows with the distance from the centre: a lever of 2 gives 0.06, one of 0.1 is raised to
    // 0.01.
    target = std::clamp(0.03 * lever, 0.01, 0.5);
  } else {
    target = body.forces_active ? 0.001 : 0.005;
  }
  body.rest_tolerance = 3.0 * target;
  return target;
}

// The share of the summed normal impulse that is applied once more as bounce; a static other
// counts here too.
double BounceFactor(const BodyState& body, const BodyState* other) {
  const auto lively = [](const BodyState& s) { return s.entity_type < kPassiveEntityType && s.forces_active; };
  if (lively(body) || (other != nullptr && lively(*other))) return other != nullptr ? 0.3 : 0.2;
  return 0.1;
}

}  // namespace

// Length of the unit axis scaled by the three moments: moments (1, 3, 5) and axis (0, 2, 0) give
// 3.
float InertiaAlong(const BodyState& state, const Vector3& axis) {
  const float length = Length(axis);
  if (length <= 0.001f) return (state.inertia[0] + state.inertia[1] + state.inertia[2]) / 3.0f;
  const Vector3 unit = DividedBy(axis, length);
  return Length({unit.x * state.inertia[0], unit.y * state.inertia[1], unit.z * state.inertia[2]});
}

// Speed gained at the point along the direction per unit of impulse. With mass 2, inertia 4 and a
// lever of 1 at right angles to the direction, that is 1/4 + 1/2 = 0.75.
double InverseMassAlong(const BodyState& state, const Vector3& point, const Vector3& direction) {
  if (state.fixed_rotation) return state.mass > 0.0f ? 1.0 / static_cast<double>(state.mass) : 0.0;
  const Vector3 lever = Minus(point, state.position);
  const Vector3 arm = Cross(lever, direction);
  const float inertia = InertiaAlong(state, arm);
  // Written as negated comparisons so that NaN also ends here.
  if (!(state.mass > 0.0f) || !(inertia > 0.0f)) return 0.0;
  const double turning = static_cast<double>(Dot(Cross(arm, lever), direction)) / static_cast<double>(inertia);
  return turning + 1.0 / static_cast<double>(state.mass);
}

void ApplyImpulse(const BodyState& state, const Vector3& point, const Vector3& direction, double magnitude,
                  Vector3& velocity_change, Vector3& spin_change) {
  if (state.fixed_rotation) {
    if (state.mass > 0.0f) {
      velocity_change = Scaled(direction, static_cast<float>(magnitude / static_cast<double>(state.mass)));
    }
    return;
  }
  // The arm and inertia must match those of InverseMassAlong, or an impulse computed from it would
  // miss the intended speed change.
  const Vector3 arm = Cross(Minus(point, state.position), direction);
  const float inertia = InertiaAlong(state, arm);
  if (!(state.mass > 0.0f) || !(inertia > 0.0f)) return;
  velocity_change = Scaled(direction, static_cast<float>(magnitude / static_cast<double>(state.mass)));
  // Spin is a body-frame quantity.
  spin_change = UnrotateByEuler(Scaled(arm, static_cast<float>(magnitude / static_cast<double>(inertia))), state.euler);
}

bool ResolveContact(BodyState& body, const Contact& contact, float other_friction, PhysicsEvent& impact_event,
                    bool second_pass, double slot_in, double& slot_out, BodyState* other, bool other_static) {
  // A static other takes no impulse and adds no inverse mass, but its velocity still counts in the
  // relative speed.
  BodyState* moving_other = other_static ? nullptr : other;
  const Vector3 n = contact.normal;
  const double target = TargetSeparation(body, contact, second_pass, slot_in, other);

  const auto normal_speed = [&]() { return Dot(RelativeVelocity(body, other, contact.point), n); };
  const double initial_speed = normal_speed();
  double normal_total = 0.0;
  double friction_total = 0.0;

  if (initial_speed < target) {
    double floor_step = kFirstStepFloor;
    for (int k = 1; k <= kMaxIterations; ++k) {
      const Vector3 u = RelativeVelocity(body, other, contact.point);
      const double g = Dot(u, n);
      double delta = target - g;
      // Large shortfalls are closed gradually, by a share that grows with k: a shortfall of 2 asks
      // for 0.2 at k = 50. Smaller results are raised to the floor, which itself grows, so the
      // last step may overshoot the target.
      if (delta > floor_step) delta = delta * k / 500.0;
      delta = std::max(floor_step, delta);

      double inverse_mass = InverseMassAlong(body, contact.point, n);
      if (moving_other != nullptr) inverse_mass += InverseMassAlong(*moving_other, contact.point, n);
      // Also ends the loop on a NaN mass or inertia.
      if (!(inverse_mass > 0.0)) break;
      const double impulse = delta / inverse_mass;
      ImpulseBoth(body, moving_other, contact.point, n, impulse);
      normal_total += impulse;

      if (!body.forces_active && !(other != nullptr && other->forces_active)) {
        // Uses u from before this iteration's normal impulse.
        const Vector3 tangential = Minus(u, Scaled(n, Dot(u, n)));
        const float tangential_speed = Length(tangential);
        if (tangential_speed >= kMinimumTangentSpeed) {
          const Vector3 t = DividedBy(tangential, tangential_speed);
          double inverse_mass_t = InverseMassAlong(body, contact.point, t);
          if (moving_other != nullptr) inverse_mass_t += InverseMassAlong(*moving_other, contact.point, t);
          if (inverse_mass_t > 0.0) {
            // The smaller coefficient wins, and a negative one of the other body counts as 0.
            // Friction is scaled from the impulse that would stop the sliding, not from the normal
            // impulse: 0.5 takes away half the sliding speed in u.
            const double mu =
                std::min(static_cast<double>(body.friction), std::max(0.0, static_cast<double>(other_friction)));
            const double friction = -mu * static_cast<double>(Dot(u, t)) / inverse_mass_t;
            ImpulseBoth(body, moving_other, contact.point, t, friction);
            friction_total += std::fabs(friction);
          }
        }
      }

      if (k == kMaxIterations) break;
      if (normal_speed() >= target) break;
      floor_step += kStepFloorGrowth;
    }
  }

  // Comes on top of the target speed and is left out of normal_total: a total of 4 at factor 0.3
  // adds 1.2, while scalar1 still reports 4.
  if (normal_total > kBounceThreshold) {
    ImpulseBoth(body, moving_other, contact.point, n, BounceFactor(body, other) * normal_total);
  }

  // Written even when no impulse was applied, since the second pass needs the speed. Each call
  // overwrites the event's values, so they describe the last contact tried.
  const double final_speed = normal_speed();
  slot_out = final_speed;
  impact_event.value = {static_cast<float>(initial_speed), static_cast<float>(friction_total),
                        static_cast<float>(final_speed)};
  impact_event.scalar1 = normal_total;
  return normal_total > 0.0;
}

// One slot for a contact's normal and one for its alt_normal; without contacts, own_contact still
// gets its two.
std::size_t SolverSlotCount(std::size_t contact_count) { return 2 * std::max<std::size_t>(1, contact_count); }

bool SolverPass(std::vector<double>& slots, const SolverImpact& impact, PhysicsEvent& impact_event, bool second_pass,
                std::uint64_t& solver_counter) {
  const std::size_t count = slots.size();
  if (count == 0) return false;
  // The counter moves on once per pass, so successive passes start at different slots. With 3
  // contacts and a counter of 8, the start is slot 2: contact 1 with its normal, then slot 3 with
  // its alt_normal.
  const std::size_t start = static_cast<std::size_t>(solver_counter % count);
  ++solver_counter;
  const std::vector<Contact>& contacts = *impact.contacts;
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t q = (start + j) % count;
    // A copy, so that swapping the normal leaves the shared list unchanged.
    Contact contact = contacts.empty() ? *impact.own_contact : contacts[q / 2];
    if (q % 2 == 1) contact.normal = contact.alt_normal;
    if (ResolveContact(*impact.body, contact, impact.other_friction, impact_event, second_pass, slots[q], slots[q],
                       impact.other, impact.other_static)) {
      return true;
    }
  }
  return false;
}

}  // namespace quorvel::client::physics
