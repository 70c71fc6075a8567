#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "maths/vector3.h"
#include "physics/body_state.h"
#include "physics/collision_primitives.h"
#include "physics/collision_shape.h"
#include "physics/heightfield.h"

namespace quorvel::client::physics {

/// Cell (c, r) of the tile as the body sees it: the corner (c0, r0) is carried
/// into the body frame once and the others reached by whole cell steps, so
/// every cell of one range is built from the same origin.
std::array<Triangle, 2> CellTrianglesLocal(const BodyState& state, const Heightfield& tile, std::int32_t c0,
                                           std::int32_t r0, std::int32_t c, std::int32_t r);
/// Every contact of the body with the terrain and its border tiles.
std::vector<Contact> TerrainContacts(const BodyState& state, const CollisionShape& shape, const Heightfield& terrain);
/// Every contact of the body's mesh with one tile; empty without a mesh.
std::vector<Contact> TileContacts(const BodyState& state, const CollisionShape& shape, const Heightfield& tile);
/// The first contact with the terrain or a border tile; a shape without a
/// mesh is tested by its sample points.
bool FirstTerrainContact(const BodyState& state, const CollisionShape& shape, const Heightfield& terrain, Contact& out);
bool FirstTileContact(const BodyState& state, const CollisionShape& shape, const Heightfield& tile, Contact& out);
/// True when the heightfield is valid and its ground at (p.x, p.y) is above p.z.
bool PointBelowTerrain(const Vector3& p, const Heightfield& terrain);

/// One terrain triangle, already in the body frame, against the body's
/// shape. Contacts are appended to `out` with index -1; every bool result
/// means the search is to stop.
struct TerrainTriangleTest {
  const BodyState* state = nullptr;
  const CollisionShape* shape = nullptr;
  Triangle triangle;  // with its plane
  std::uint32_t feature = 0;
  bool stop_at_first = false;
  std::vector<Contact>* out = nullptr;
  /// When set, entry k is ShapeTriangle(*shape, k) for every valid k.
  const std::vector<Triangle>* faces = nullptr;

  /// Triangle k of the shape, from `faces` when set.
  Triangle Face(std::uint64_t k) const;
  /// The shape's tree from node b: straddled nodes give their contacts, then
  /// the front side is searched, then the back.
  bool CollectNodeContacts(std::int32_t b, std::int32_t depth) const;
  /// The node's triangles, given the terrain corners' distances to its plane.
  bool NodeTriangleContacts(const ShapeNode& node, float d0, float d1, float d2) const;
  /// Every shape triangle in order, at most one contact each (no tree).
  bool TriangleContacts() const;
};

/// Contacts of body a with body b, seen from a; true when any was found.
/// mesh_a and mesh_b, when given, are the meshes measured from sa and sb.
bool CollideBodies(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                   bool stop_at_first, std::vector<Contact>& out, const CollisionMesh* mesh_a = nullptr,
                   const CollisionMesh* mesh_b = nullptr);
std::vector<Contact> BodyContacts(const BodyState& a, const CollisionShape& sa, const BodyState& b,
                                  const CollisionShape& sb, const CollisionMesh* mesh_a = nullptr,
                                  const CollisionMesh* mesh_b = nullptr);
bool FirstBodyContact(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                      Contact& out, const CollisionMesh* mesh_a = nullptr, const CollisionMesh* mesh_b = nullptr);
/// FirstBodyContact, else the coarse test with a contact between the centres.
bool BodiesOverlap(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb,
                   Contact& out, const CollisionMesh* mesh_a = nullptr, const CollisionMesh* mesh_b = nullptr);
/// The coarse test's last answer alone, far cheaper than the search: the
/// world boxes cross and the smaller body's origin lies inside the larger.
/// Where it holds, BodiesOverlap does too.
bool OriginInsideOverlap(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb);
/// While one lives on this thread, BodiesOverlap keeps its answers and gives
/// them again for the very same arguments (shapes, meshes, both poses bit
/// for bit), charging the work the search spent the first time, and the
/// coarse test keeps the world box and triangles of each shape at each
/// pose. A sweep
/// opens one: its passes test the same poses more than once. Shapes and
/// meshes must not change while it lives.
class OverlapMemoScope {
 public:
  OverlapMemoScope();
  ~OverlapMemoScope();
  OverlapMemoScope(const OverlapMemoScope&) = delete;
  OverlapMemoScope& operator=(const OverlapMemoScope&) = delete;

 private:
  bool outer_ = false;
};
/// Crossing world triangles, or the smaller body's origin inside the larger.
bool BodiesOverlapCoarse(const BodyState& a, const CollisionShape& sa, const BodyState& b, const CollisionShape& sb);
/// The owner's position lies inside shape sb at pose b (odd ray crossings).
bool PointInsideShape(const BodyState& point_owner, const BodyState& b, const CollisionShape& sb);

}  // namespace quorvel::client::physics
