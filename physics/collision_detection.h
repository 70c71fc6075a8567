#pragma once

#include <vector>

#include "physics/body_state.h"
#include "physics/collision_primitives.h"
#include "physics/collision_shape.h"
#include "physics/heightfield.h"
#include "physics/vector3.h"

namespace quorvel::client::physics {

/// True when the heightfield is valid and its ground at (p.x, p.y) is above p.z.
bool PointBelowTerrain(const Vector3& p, const Heightfield& terrain);

/// Contacts of body a with body b, seen from a; true when any was found.
bool CollideBodies(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                   bool stop_at_first, std::vector<Contact>& out);
std::vector<Contact> BodyContacts(const BodyState& a, const CollisionShape& sa, const BodyState& b,
                                  const CollisionShape& sb);
bool FirstBodyContact(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                      Contact& out);
/// FirstBodyContact, else the coarse test with a contact between the centres.
bool BodiesOverlap(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                   Contact& out);
/// Crossing world triangles, or the smaller body's origin inside the larger.
bool BodiesOverlapCoarse(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb);
/// The owner's position lies inside shape sb at pose b (odd ray crossings).
bool PointInsideShape(const BodyState& point_owner, const BodyState& b, const CollisionShape& sb);

}  // namespace quorvel::client::physics
