#pragma once

#include <cstdint>
#include <limits>

#include "maths/vector3.h"
#include "physics/body_state.h"
#include "physics/collision_shape.h"

namespace quorvel::client::physics {

struct CollisionMesh;

/// A triangle with its plane n.p + plane_offset = 0.
struct Triangle {
  Vector3 v0;
  Vector3 v1;
  Vector3 v2;
  Vector3 normal;          // unit, or the raw cross product when that has length 0
  std::int32_t index = 0;  // within its source: shape triangle, or 0/1 in a terrain cell
  float plane_offset = 0.0f;
  bool has_plane = false;  // without a plane, distances are n.(p - v0)
};

/// A box, in double, that holds whatever point of a triangle a search can
/// report: the triangle's corners and their shadows on the plane the search
/// gives it. Unbounded when the triangle seen along that plane's normal is
/// too thin for the inside test to be trusted near its edges.
struct TriangleReach {
  double low[3] = {0.0, 0.0, 0.0};
  double high[3] = {0.0, 0.0, 0.0};
  double scale = 1.0;  // the largest coordinate magnitude of the box, at least 1
  bool bounded = false;
};

/// The square of the triangle's longest edge, in double.
double LongestEdgeSquared(const Vector3& v0, const Vector3& v1, const Vector3& v2);
/// The reach of triangle (v0, v1, v2), whose CrossRounded(v1 - v0, v2 - v0)
/// is `cross`, given the plane n.p + offset = 0 a search tests it with.
TriangleReach ReachOnPlane(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& cross,
                           const Vector3& n, float offset);
/// Both reaches bounded and their boxes apart by more than the searches'
/// rounding can bridge.
bool ReachesApart(const TriangleReach& a, const TriangleReach& b);

/// One contact of a body with the terrain or another body.
struct Contact {
  Vector3 point;
  Vector3 normal{0.0f, 0.0f, 1.0f};      // first push direction for the owning body
  Vector3 alt_normal{0.0f, 0.0f, 1.0f};  // second push direction
  Vector3 face_normal{0.0f, 0.0f, -1.0f};
  std::int32_t face = -1;           // the owning body's triangle
  std::int32_t other_feature = -1;  // terrain feature number or the other body's triangle
  /// 1: an edge of the other triangle crosses the body's; 0: the other way
  /// round; -1: body against body.
  std::int32_t kind = 0;
  std::int32_t sub_index = 0;
  std::int32_t index = -1;  // position in the collecting list
};

/// A static body as the per-body sweep sees it.
struct ObstacleEntry {
  std::uint64_t id = 0;
  BodyState state;
  const CollisionShape* shape = nullptr;
  float friction = 0.0f;
};

/// A solid body as the jet probe sees it.
struct SolidEntry {
  std::uint64_t id = 0;
  BodyState state;
  const CollisionShape* shape = nullptr;
  CollisionMesh* mesh = nullptr;  // may be null; its cache is filled on use
  /// The mesh's ProbeReach at this pose, when the builder of the list took
  /// it; infinite: the probe tries every triangle.
  double probe_reach = std::numeric_limits<double>::infinity();
};

/// Triangle k of the shape, with its plane.
Triangle ShapeTriangle(const CollisionShape& shape, std::uint64_t k);
/// Inside when no edge function has its sign bit set (+0 is inside, -0 outside).
/// `edge_cross`, when given, is the triangle's CrossRounded(v1 - v0, v2 - v0)
/// kept by the caller.
bool PointInTriangle(const Vector3& p, const Triangle& triangle, const Vector3* edge_cross = nullptr);
/// PointInTriangle against one triangle for many points: its winding and
/// edges taken once. `cross` is CrossRounded(v1 - v0, v2 - v0).
class InsideTriangle {
 public:
  InsideTriangle(const Triangle& triangle, const Vector3& cross);
  bool Holds(const Vector3& p) const;

 private:
  Vector3 normal_;
  Vector3 from_[3];
  Vector3 edge_[3];
};
/// Where segment a-b crosses the triangle; `planar` tests the crossing point
/// against the triangle's x/y projection only.
bool SegmentTriangle(const Vector3& a, const Vector3& b, const Triangle& triangle, Vector3& out, bool planar,
                     const Vector3* edge_cross = nullptr);
/// The signed distance from the triangle's plane that SegmentTriangle takes
/// for a segment's end.
float TrianglePlaneDistance(const Vector3& p, const Triangle& triangle);
/// Where segment a-b, its ends da and db from a plane (TrianglePlaneDistance),
/// crosses that plane; false when both ends lie on one side.
bool SegmentPlanePoint(const Vector3& a, const Vector3& b, float da, float db, Vector3& out);
/// The node's box reaches the other side of the triangle's plane.
bool NodeStraddlesPlane(const ShapeNode& node, const Triangle& triangle);
/// The largest vertex length; 0 without vertices.
float ShapeRadius(const CollisionShape& shape);
/// a x b, each component's products formed in double and rounded once.
Vector3 CrossRounded(const Vector3& a, const Vector3& b);
/// k names a triangle whose three vertices exist.
bool HasTriangle(const CollisionShape& shape, std::uint64_t k);
/// v / |v| with the length in double precision; v unchanged when |v| = 0.
Vector3 NormalizeOrKeep(const Vector3& v);

}  // namespace quorvel::client::physics
