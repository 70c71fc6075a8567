#pragma once

// How the prediction world turns a replicated entity into a collision body:
// which entity types take part, the mass parameters of the passive ones,
// and which support-jet set a vehicle hovers on.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorvel::client {

/// Box-mass inputs and motion of one passive entity type.
struct BodyParameters {
  float density = 0.0f;
  float friction = 0.0f;
  float linear_drag = 0.0f;
  float angular_drag = 0.0f;
  std::uint8_t motion_kind = 1;  // 0 dynamic, 1 static
  bool fixed_rotation = false;
};

/// Vehicles (0, 1), Caltrops (13), Cargo (19), Uplinks (20) and the
/// installations 25..35 collide with the own vehicle.
bool IsReplicatedUnit(std::int32_t unit);

/// The parameters of a non-vehicle replicated type; empty for vehicles and
/// for types that never become bodies.
std::optional<BodyParameters> PassiveBodyParameters(std::int32_t unit);

/// Index into the session's four jet sets: 0 Tank, 1 Tank of team 2,
/// 2 Scout, 3 Scout of team 2.
std::size_t SupportJetSetIndex(std::int32_t unit, std::int32_t team);

}  // namespace quorvel::client
