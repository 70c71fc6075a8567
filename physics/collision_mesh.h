#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "maths/matrix3.h"
#include "maths/vector3.h"
#include "physics/body_state.h"
#include "physics/collision_primitives.h"
#include "physics/collision_shape.h"

namespace quorvel::client::physics {

/// What the contact searches read of a shape's faces, in the body frame.
struct FaceTables {
  /// ShapeTriangle(shape, k) for every k, and its CrossRounded(v1 - v0,
  /// v2 - v0). Entries of triangles naming a missing vertex are left empty
  /// (the searches skip those).
  std::vector<Triangle> local_faces;
  std::vector<Vector3> local_face_cross;
  /// Each face's reach on the plane of the node that holds it (the union
  /// when several do); unbounded for a face no node holds, and for every
  /// face of a mesh that is not valid.
  std::vector<TriangleReach> local_face_reach;
  /// Per node, the union of the reaches of every face in the tree below it
  /// (the node's own included); unbounded when one of them is, and for
  /// every node of a tree whose children do not all follow their parents.
  std::vector<TriangleReach> local_node_reach;
  /// Per node, the shortest of the longest edges of the faces below it when
  /// every one of them is firm on each plane it is tested with (normal
  /// length squared within 0.995..1.005, shadow area at least 2e-3 of its
  /// longest edge squared), else 0; 0 wherever local_node_reach is
  /// unbounded. Such faces carried by a near-rigid move stay bounded.
  std::vector<double> local_node_room;
  /// Per node, the inside tests of the faces it lists, each face on the
  /// node's plane (its first face's normal) as the pair searches test it:
  /// entry node_face_start[i] + n for the n-th face of node i. Entries of
  /// faces naming a missing vertex, and of nodes without a plane, are
  /// placeholders the searches never read.
  std::vector<InsideTriangle> node_face_inside;
  std::vector<std::size_t> node_face_start;
  /// What bounds how far the overlap tests' rounding reaches beyond the
  /// shape's vertices (ProvenApart): the largest (longest edge)^2 over the
  /// cross product's part along the plane of each face as it is tested (its
  /// own, each node's that lists it), infinite for one seen edge on; and the
  /// farthest corner of a listed face from its node's plane. Infinite both
  /// for a mesh that is not valid.
  double apart_sliver = std::numeric_limits<double>::infinity();
  double apart_off_plane = std::numeric_limits<double>::infinity();
};

/// A body's figures derived from its shape, and its triangles in world space
/// at the last pose asked for.
struct CollisionMesh {
  Vector3 local_min;
  Vector3 local_max;
  Vector3 pose_position;
  Matrix3 pose_orientation;
  float radius = 0.0f;
  /// The largest length of a vertex or sample point: no search of the
  /// shape, faces or points, finds anything farther from the body origin.
  float outer_radius = 0.0f;
  double max_sliver = 1.0;  // largest (longest edge)^2 / |cross product|
  double min_height = std::numeric_limits<double>::infinity();
  bool valid = false;
  bool pose_set = false;
  bool rigid = false;  // orthonormal pose: the world box below is usable
  bool vertices_cached = false;
  bool triangles_cached = false;
  Vector3 world_min;
  Vector3 world_max;
  double error_bound = 0.0;  // widening of the world box
  /// Raw cross-product normals, no planes: what the vertical probe reads.
  std::vector<Triangle> world_triangles;
  std::vector<Vector3> world_vertices;
  /// Unit normals with planes: what the segment cast reads. Kept apart from
  /// world_triangles so neither reader sees the other's form.
  bool cast_triangles_cached = false;
  std::vector<Triangle> cast_triangles;
  /// Horizontal distance from the body origin beyond which the vertical
  /// probe can find no surface (its edge tolerance included) at a rigid
  /// pose; infinite when the shape gives no usable bound.
  double probe_reach = std::numeric_limits<double>::infinity();
  /// The shape's face tables (FaceTables), built by Measure and shared, read
  /// only, by every copy of the mesh; null before Measure.
  std::shared_ptr<const FaceTables> faces;

  void Measure(const CollisionShape& shape);
  void SetPose(const BodyState& state);
  /// probe_reach when the pose is rigid as SetPose judges it (checked here
  /// without the world box, a little more strictly), else infinite: a
  /// stretched orientation, or coordinates too coarse for the smallest
  /// triangle, give world triangles the shape's figures do not bound.
  double ProbeReach(const BodyState& state) const;

  const std::vector<Triangle>& WorldTriangles(const BodyState& state, const CollisionShape& shape);
  const std::vector<Triangle>& CastTriangles(const BodyState& state, const CollisionShape& shape);

 private:
  // The last pose ProbeReach judged, bit for bit, and its answer: a body at
  // rest is judged once.
  mutable bool reach_pose_set_ = false;
  mutable Vector3 reach_position_;
  mutable Matrix3 reach_orientation_;
  mutable double reach_at_pose_ = 0.0;
  double JudgeProbeReach(const BodyState& state) const;
};

/// Triangle k of the shape in the world, unit normal and plane.
Triangle ShapeTriangleInWorld(const BodyState& state, const CollisionShape& shape, std::uint64_t k);

/// The highest surface point of the body on the vertical through p that is
/// not above p.z + 0.0001; hit and normal are written only when found.
bool HighestBodySurface(const Vector3& p, const SolidEntry& body, Vector3& hit, Vector3& normal);
/// HighestBodySurface answers for `b` at every probe point as for `a`: one
/// shape at one pose bit for bit, with the same reach (a stack of copies).
bool SameProbeAnswer(const SolidEntry& a, const SolidEntry& b);

}  // namespace quorvel::client::physics
