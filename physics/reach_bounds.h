#pragma once

// Quick bounds that prove a search would find nothing, so it can be left
// out without changing any result: how far a body can get within a sweep,
// and whether two bodies, or a body and the ground, are too far apart to
// touch. Each errs on the side of "may touch" by margins far above the
// rounding of the searches they stand in for; NaN or infinite values
// always give "may touch".

#include "physics/body_state.h"
#include "physics/collision_mesh.h"
#include "physics/collision_shape.h"
#include "physics/heightfield.h"
#include "physics/time_of_impact.h"

namespace quorvel::client::physics {

/// Where a sweep body can be between its time and the sweep's end: within
/// `pad` of (x, y, z), its radius and acceleration allowance included.
struct TravelBound {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double reach = 0.0;  // no position of the interval lies farther from (x, y, z)
  double pad = 0.0;
};

TravelBound BoundTravel(const BodyState& state, float radius, double time, double end);

/// PairMayTouch of the two would be false: the closest approach it computes
/// lies beyond the two radii and its acceleration allowance.
bool TravelsApart(const TravelBound& a, const TravelBound& b);

/// The orientation's rows are orthonormal within 1e-4: the body's points
/// lie within (1 + 1e-3) times its radius of its position.
bool IsNearlyRigid(const Matrix3& orientation);

/// A body's bounding sphere (radius: largest vertex length), padded for
/// rounding; usable only at a rigid pose.
struct SphereBound {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double pad = 0.0;
  bool rigid = false;
};

SphereBound BoundSphere(const BodyState& state, float radius);

/// CollideBodies of the two would find nothing: every crossing point of
/// their triangles would lie within both spheres.
bool SpheresApart(const SphereBound& a, const SphereBound& b);

/// No terrain search of a meshed body can find contact for any pose whose
/// position lies within `travel` of the state's (orientation as given): the
/// body's lowest point, by its box of vertices, stays above every terrain
/// corner under the cells those searches visit. Needs a valid mesh of the
/// body's shape and a rigid orientation.
bool TerrainFarBelow(const BodyState& state, const CollisionMesh& mesh, double travel, const Heightfield& terrain);

}  // namespace quorvel::client::physics
