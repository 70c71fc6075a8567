#pragma once

#include <cstdint>

#include "physics/body_state.h"
#include "physics/collision_shape.h"

namespace quorvel::client::physics {

/// A body that takes part in the collisions of one step only; it never
/// moves by itself and is not stored in the world.
struct TransientBody {
  std::uint64_t id = 0;  // nonzero, and no world body's id
  BodyState state;
  const CollisionShape* shape = nullptr;  // must be given
};

}  // namespace quorvel::client::physics
