#pragma once

// What a session-provider mod asks of the own vehicle: a change of pose or
// motion (the physics mutation record it begins with), and the energy,
// health, sleeping and docking the provider reports.

#include <cstdint>

#include "physics/world_operations.h"

namespace quorvel::client {

struct LocalSessionPolicy : physics::BodyMutation {
  float energy = 0.0f;  // fraction of the class's maximum fuel
  bool has_energy = false;
  float health = 0.0f;
  bool has_health = false;
  bool sleeping = false;
  bool has_sleeping = false;
  bool docked = false;
  bool has_docked = false;
  std::int32_t pad = -1;  // -1: none
};

}  // namespace quorvel::client
