#pragma once

// Small worlds built in code for the step and sweep tests.
#include <cstdint>
#include <vector>

#include "physics/movement_tuning.h"
#include "physics/physics_world.h"
#include "tests/physics/shape_fixtures.h"

namespace quorvel::client::physics::testing {

/// Flat ground at height 0 over [0, 256] x [0, 256] (with generated border
/// tiles beyond it).
inline Heightfield FlatGround() {
  constexpr std::uint32_t kSide = 33;
  return HeightfieldFromRows(kSide, kSide, 256.0f, 256.0f, std::vector<float>(std::size_t{kSide} * kSide, 0.0f),
                             "flat");
}

inline BodyState StateAt(Vector3 position, Vector3 euler = {}) {
  BodyState s;
  s.position = position;
  s.euler = euler;
  s.orientation = Matrix3::FromEuler(euler);
  return s;
}

/// A Tank-sized box on the reference jets with the given controls in force.
inline BodyDescription TankBody(std::uint64_t id, Vector3 position, const MovementTuning& tuning,
                                ControlState controls = {}) {
  BodyDescription d;
  d.id = id;
  d.state = StateAt(position);
  d.state.entity_type = 1;
  d.shape = BoxShape(4.8f, 2.8f, 1.2f);
  d.mass_properties =
      BoxMassProperties(d.shape, tuning.density, tuning.friction, tuning.linear_drag, tuning.angular_drag);
  d.support_jets = TankSupportJets();
  d.controls = controls;
  d.vehicle_class = 1;
  return d;
}

/// A passive 2 x 2 x 2 box of density 1.
inline BodyDescription PassiveBox(std::uint64_t id, Vector3 position, float half = 1.0f) {
  BodyDescription d;
  d.id = id;
  d.state = StateAt(position);
  d.shape = BoxShape(half, half, half);
  d.mass_properties = BoxMassProperties(d.shape, 1.0f, 0.4f, 0.2f, 2.0f);
  d.vehicle_class = 0;
  return d;
}

/// A static building block.
inline BodyDescription Building(std::uint64_t id, Vector3 position, float hx, float hy, float hz) {
  BodyDescription d;
  d.id = id;
  d.state = StateAt(position);
  d.shape = BoxShape(hx, hy, hz);
  d.mass_properties = BoxMassProperties(d.shape, 1.0f, 0.4f, 0.2f, 2.0f);
  d.motion_kind = 1;
  d.vehicle_class = 0;
  return d;
}

inline std::vector<PhysicsEvent> EventsOfType(const std::vector<PhysicsEvent>& events, PhysicsEventType type) {
  std::vector<PhysicsEvent> out;
  for (const PhysicsEvent& e : events) {
    if (e.type == type) out.push_back(e);
  }
  return out;
}

}  // namespace quorvel::client::physics::testing
