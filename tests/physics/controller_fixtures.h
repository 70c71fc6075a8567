#pragma once

// A small world for the controller and world-operation tests: flat terrain
// and vehicles placed by hand.
#include <cstdint>
#include <string>
#include <vector>

#include "physics/heightfield.h"
#include "physics/movement_tuning.h"
#include "physics/physics_world.h"

namespace quorvel::client::physics::testing {

/// Body height at which a level Tank's jets touch ground at z = 0.
constexpr float kTankHoverZ = 1.3065032958984375f;

/// 200 x 200 units of flat ground at `height` (5 x 5 points).
inline Heightfield FlatTerrain(float height) {
  return HeightfieldFromRows(5, 5, 200.0f, 200.0f, std::vector<float>(25, height), "flat");
}

/// A dynamic solid vehicle (class 1 Tank, 2 Scout, 0 passive) without a
/// shape, level, with the class's support jets and a full Tank's fuel.
inline PhysicsBody& AddVehicle(PhysicsWorld& world, std::uint64_t id, const Vector3& position,
                               std::uint8_t vehicle_class) {
  BodyDescription description;
  description.id = id;
  description.state.position = position;
  description.vehicle_class = vehicle_class;
  description.support_jets = vehicle_class == 2 ? ScoutSupportJets() : TankSupportJets();
  world.AddBody(description);
  return *world.FindBody(id);
}

}  // namespace quorvel::client::physics::testing
