#pragma once

// A flat map, the reference vehicle tuning and box-shaped vehicles: the
// small world the prediction tests and benchmarks run in.

#include <cstdint>
#include <filesystem>
#include <string>

#include "data/world_assets.h"
#include "net/protocol/physics_session.h"
#include "net/session/entity_table.h"
#include "net/session/network_world.h"
#include "physics/movement_tuning.h"
#include "tests/physics/shape_fixtures.h"

namespace quorvel::client::testing {

/// A flat map of columns x columns height points spanning `extent` units.
inline data::WorldAssets FlatWorld(std::uint32_t columns = 9, float extent = 800.0f) {
  data::WorldAssets world;
  world.land.columns = columns;
  world.land.rows = columns;
  world.land.extent_x = extent;
  world.land.extent_y = extent;
  world.land.heights.assign(std::size_t{columns} * columns, 0.0f);
  return world;
}

/// Reference tuning, the built-in jet sets, a 40 ms step.
inline server::protocol::PhysicsSessionSettings ReferenceSettings() {
  server::protocol::PhysicsSessionSettings settings;
  settings.vehicle_defaults = physics::BuildReferenceVehicleDefaults();
  settings.support_jets = {physics::TankSupportJets(), physics::TankSupportJetsTeam2(), physics::ScoutSupportJets(),
                           physics::ScoutSupportJetsTeam2()};
  return settings;
}

/// Every model is a 6 x 4 x 2 box.
inline physics::CollisionShape BoxModel(const std::filesystem::path&, const std::string&) {
  return physics::testing::BoxShape(3.0f, 2.0f, 1.0f);
}

/// A vehicle entity whose identity and motion were received.
inline Entity VehicleEntity(std::int32_t id, std::int32_t unit, std::int32_t team, physics::Vector3 position) {
  Entity entity;
  entity.id = id;
  entity.unit = unit;
  entity.team = team;
  entity.position = position;
  entity.received_mask = 0x1Fu;
  return entity;
}

/// A batch that reports the own vehicle's position, velocity, angles and spin.
inline net::Update OwnVehicleBatch(std::int32_t own_id) {
  net::Update batch;
  net::EntityUpdate update;
  update.entity_id = own_id;
  update.component_mask = 0x1Eu;
  batch.updates.push_back(update);
  return batch;
}

/// The server's correction of the own vehicle at `tick`: the prediction's
/// own state there, `dx` units off along x, in the next batch.
inline void CorrectOwnVehicle(NetworkWorld& world, Entity& own, const physics::BodyState& reported, float dx,
                              std::uint64_t tick, net::Update& batch, std::uint32_t& batch_sequence,
                              const VehicleStatistics& statistics, std::uint64_t now) {
  own.position = reported.position;
  if (dx != 0.0f) own.position.x += dx;
  own.velocity = reported.velocity;
  own.angles = reported.euler;
  own.spin = reported.spin;
  batch.sequence = ++batch_sequence;
  batch.server_tick = static_cast<std::uint32_t>(tick);
  world.ApplyAuthoritativeState(own, batch, statistics, now, false);
}

}  // namespace quorvel::client::testing
