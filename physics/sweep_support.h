#pragma once

#include "physics/body_state.h"
#include "physics/collision_shape.h"

namespace quorvel::client::physics {

/// Both vertices and triangles: the shape collides by its faces, otherwise
/// by its sample points only.
inline bool HasMesh(const CollisionShape& shape) { return !shape.vertices.empty() && !shape.triangles.empty(); }

/// Every sweep advances a state position first, then orientation.
inline void Advance(BodyState& state, double interval_s) {
  state.IntegratePosition(interval_s);
  state.IntegrateOrientation(interval_s);
}

}  // namespace quorvel::client::physics
