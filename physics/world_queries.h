#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maths/vector3.h"
#include "physics/body_state.h"
#include "physics/collision_shape.h"
#include "physics/control_input.h"

namespace quorvel::client::physics {

/// Where a segment first meets the terrain or a solid body.
struct SegmentHit {
  bool hit = false;
  std::uint64_t body_id = 0;  // 0: the terrain
  Vector3 point;
  Vector3 normal{0.0f, 0.0f, 1.0f};  // unit, facing against the segment
  float fraction = 1.0f;             // 0 at the start, 1 at the end
};

struct BodySnapshot {
  std::uint64_t id = 0;
  BodyState state;
  MassProperties mass_properties;
  float fuel = 0.0f;
  float jet_level = 0.0f;
  ControlState controls;
  std::uint8_t motion_kind = 0;
  std::uint8_t vehicle_class = 0;
  bool solid = false;
  std::uint64_t last_input_sequence = 0;
  std::uint64_t last_contact_tick = 0;
};

/// A copy of the world's public state, independent of the world.
struct WorldSnapshot {
  std::uint64_t tick = 0;
  std::string physics_version;
  std::string configuration;
  std::string terrain_name;
  std::vector<BodySnapshot> bodies;  // ascending id
};

}  // namespace quorvel::client::physics
