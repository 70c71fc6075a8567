#pragma once

#include <cstdint>
#include <vector>

#include "maths/vector3.h"
#include "physics/body_state.h"
#include "physics/collision_primitives.h"
#include "physics/physics_event.h"

namespace quorvel::client::physics {

/// Moment of inertia about a body-frame axis; the mean of the three moments
/// when the axis is shorter than 0.001.
float InertiaAlong(const BodyState& state, const Vector3& axis);

/// Inverse effective mass of the body for an impulse along `direction` at
/// the world point; 0 when the body cannot take one.
double InverseMassAlong(const BodyState& state, const Vector3& point, const Vector3& direction);

/// Velocity change (world) and spin change (body frame) of an impulse of
/// `magnitude` along `direction` at the world point. Writes nothing when the
/// body cannot take the impulse.
void ApplyImpulse(const BodyState& state, const Vector3& point, const Vector3& direction, double magnitude,
                  Vector3& velocity_change, Vector3& spin_change);

/// Pushes the bodies apart along the contact normal until they separate at
/// the target speed, with friction and a small bounce. `other` takes
/// impulses only when present and not static. Writes the impact event's
/// value (speed before, friction total, speed after) and scalar1 (normal
/// impulse). True when a normal impulse was applied.
bool ResolveContact(BodyState& body, const Contact& contact, float other_friction, PhysicsEvent& impact_event,
                    bool second_pass, double slot_in, double& slot_out, BodyState* other, bool other_static);

/// What one impact hands to the solver besides the slots.
struct SolverImpact {
  const std::vector<Contact>* contacts = nullptr;  // may be empty
  const Contact* own_contact = nullptr;            // used when `contacts` is empty
  BodyState* body = nullptr;
  BodyState* other = nullptr;  // null for the terrain
  bool other_static = true;
  float other_friction = 1.0f;
};

/// Number of solver slots for an impact with `contact_count` contacts.
std::size_t SolverSlotCount(std::size_t contact_count);

/// One round-robin pass over the slots, starting where the world's counter
/// points; stops at the first contact that took a normal impulse.
bool SolverPass(std::vector<double>& slots, const SolverImpact& impact, PhysicsEvent& impact_event, bool second_pass,
                std::uint64_t& solver_counter);

}  // namespace quorvel::client::physics
