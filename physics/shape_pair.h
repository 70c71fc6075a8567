#pragma once

#include <cstdint>
#include <vector>

#include "maths/matrix3.h"
#include "maths/vector3.h"
#include "physics/body_state.h"
#include "physics/collision_primitives.h"
#include "physics/collision_shape.h"

namespace quorvel::client::physics {

/// Receives the crossings found between two shapes; true asks the search to stop.
class ContactSink {
 public:
  virtual ~ContactSink() = default;
  /// x and first_normal in the first shape's frame, second_normal in the
  /// second's; i and j index the first and second shapes' triangles.
  virtual bool AddContact(const Vector3& x, const Vector3& first_normal, const Vector3& second_normal, std::int32_t i,
                          std::int32_t j) = 0;
};

/// Two shapes to intersect, the second carried into the first's frame by
/// p -> rotation * p + translation. Every bool result means "stop".
struct ShapePair {
  const CollisionShape* first_shape = nullptr;
  const CollisionShape* second_shape = nullptr;
  Matrix3 rotation;
  Vector3 translation;
  ContactSink* sink = nullptr;
  /// The shapes' measured meshes, when the caller has them: their face
  /// tables spare building each face again.
  const CollisionMesh* first_mesh = nullptr;
  const CollisionMesh* second_mesh = nullptr;

  /// Triangles and planes one search has already built; see shape_pair.cpp.
  struct Memo;
  mutable Memo* memo = nullptr;
  mutable std::uint64_t memo_generation = 0;

  Vector3 ToFirstFrame(const Vector3& p) const;
  bool WalkNodePair(std::int32_t a, std::int32_t b, std::int32_t depth) const;
  bool TestNodePair(std::int32_t a, std::int32_t b) const;
  /// t's reach on its plane (ReachOnPlane), built when first needed; see
  /// shape_pair.cpp.
  struct PendingReach;

  /// `t_cross`, when given, is t's CrossRounded(v1 - v0, v2 - v0);
  /// `t_reach`, when given, t's reach on its plane: faces whose reach lies
  /// apart from it cannot touch t and are passed over.
  bool TestTriangleAgainstTree(std::int32_t a, const Triangle& t, const Vector3& other_normal, std::int32_t k,
                               std::int32_t depth, const Vector3* t_cross = nullptr,
                               PendingReach* t_reach = nullptr) const;
  bool TestNodeTriangles(const ShapeNode& node, const Triangle& t, const Vector3& other_normal,
                         const float (&distances)[3], std::int32_t k, const Vector3* t_cross = nullptr,
                         PendingReach* t_reach = nullptr) const;
};

/// A point where the two triangles cross, written to out.
bool TriangleCrossing(const Triangle& a, const Triangle& b, Vector3& out);

/// The shape's vertices carried into the world by the body's pose.
std::vector<Vector3> WorldVertices(const BodyState& state, const CollisionShape& shape);

}  // namespace quorvel::client::physics
