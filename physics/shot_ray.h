#pragma once

#include <array>
#include <cstdint>

#include "maths/vector3.h"
#include "physics/body_state.h"

namespace quorvel::client::physics {

/// A shot travels from `muzzle` toward `end` (world frame).
struct ShotRay {
  Vector3 muzzle;
  Vector3 end;
};

struct ShotTarget {
  Vector3 position;
  std::int32_t entity_type = 0;
  bool present = false;
};

struct ShotParameters {
  double reach = 0.0;         // base length of the ray
  double reach_jitter = 0.0;  // random addition to the reach
  double spread = 0.0;        // lateral spread per unit of reach
  double aim_cone_cos = 0.0;  // cosine of the half-angle within which the shot may aim at the target
};

/// The muzzle point and ray end of one shot. `mount` is in the body frame
/// (raised by 0.2 before use); the low 15 bits of each random value are used.
ShotRay ComputeShotRay(const BodyState& state, std::uint32_t shot_kind, const Vector3& mount, const ShotTarget& target,
                       const ShotParameters& parameters, const std::array<std::uint16_t, 3>& random);
/// Gun mount of a Tank (entity type other than 1) or Scout (type 1), by team.
Vector3 DefaultGunOffset(std::int32_t entity_type, std::int32_t team);
/// Euler angles of the frame whose x axis points along the direction.
Vector3 BasisFromDirection(const Vector3& direction);

}  // namespace quorvel::client::physics
