#pragma once

#include "physics/body_state.h"
#include "physics/collision_shape.h"

namespace quorvel::client::physics {

/// Both vertices and triangles: the shape collides by its faces, otherwise
/// by its sample points only.
inline bool HasMesh(const CollisionShape& shape) { return !shape.vertices.empty() && !shape.triangles.empty(); }

/// The caps of a step's sweeps, the event sweep and the per-body one alike:
/// the impacts a body may have (the event sweep freezes it at the last, the
/// per-body sweep moves it on untouched), the impacts at one time in a row
/// that freeze a pair's body, the moves that push two bodies apart, and the
/// tries that push a body out of another or of the terrain.
inline constexpr int kMaxStepImpacts = 64;
inline constexpr int kMaxZeroTimeRepeats = 5;
inline constexpr int kMaxPushApartMoves = 80;
inline constexpr int kMaxPushOutTries = 128;

/// Every sweep advances a state position first, then orientation.
inline void Advance(BodyState& state, double interval_s) {
  state.IntegratePosition(interval_s);
  state.IntegrateOrientation(interval_s);
}

}  // namespace quorvel::client::physics
