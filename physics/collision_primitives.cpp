/*
 * Finds where segments cross triangles and gives cheap tests that rule a crossing out beforehand.
 * SegmentTriangle takes both ends' plane distances, lets SegmentPlanePoint find the crossing
 * point, then tests that point either in x/y or through InsideTriangle. NodeStraddlesPlane rejects
 * a whole tree node against a plane, while ReachOnPlane and ReachesApart do the same for pairs of
 * triangles through padded boxes. No state is kept between calls; the indexed access in
 * ShapeTriangle relies on HasTriangle having passed first.
 */
#include "physics/collision_primitives.h"

#include <algorithm>
#include <cmath>

namespace quorvel::client::physics {
namespace {

// Neither branch divides by the normal's length, so with a raw cross product as normal the result
// is a multiple of the true distance. Its sign and the ratio of two such results still hold, and
// SegmentPlanePoint needs no more.
float PlaneDistance(const Vector3& p, const Triangle& t) {
  if (t.has_plane) return Dot(t.normal, p) + t.plane_offset;
  return Dot(t.normal, Minus(p, t.v0));
}

// Edge function of the 2-D edge a->b at (x, y).
float EdgeFunction2d(const Vector3& a, const Vector3& b, float x, float y) {
  // Positive to the left of a->b seen from +z: for a = (0, 0), b = (1, 0) and the point (0, 1) it
  // is 1 * 1 - 0 * 0 = 1.
  return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

}  // namespace

Vector3 CrossRounded(const Vector3& a, const Vector3& b) {
  // The product of two floats fits a double exactly, so nearly equal products cancel without the
  // error float products would bring in.
  const double ax = a.x, ay = a.y, az = a.z;
  const double bx = b.x, by = b.y, bz = b.z;
  return {static_cast<float>(ay * bz - az * by), static_cast<float>(az * bx - ax * bz),
          static_cast<float>(ax * by - ay * bx)};
}

bool HasTriangle(const CollisionShape& shape, std::uint64_t k) {
  if (k >= shape.triangles.size()) return false;
  const TriangleIndices& t = shape.triangles[k];
  const std::size_t n = shape.vertices.size();
  return t.a < n && t.b < n && t.c < n;
}

Vector3 NormalizeOrKeep(const Vector3& v) {
  const double x = v.x, y = v.y, z = v.z;
  const double length = std::sqrt(x * x + y * y + z * z);
  // Dividing by zero here would fill the normal of a triangle without area with NaN.
  if (length == 0.0) return v;
  return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
}

Triangle ShapeTriangle(const CollisionShape& shape, std::uint64_t k) {
  const TriangleIndices& indices = shape.triangles[k];
  Triangle t;
  t.v0 = shape.vertices[indices.a];
  t.v1 = shape.vertices[indices.b];
  t.v2 = shape.vertices[indices.c];
  // A triangle without area keeps a zero normal; finite points then lie at distance 0 from its
  // plane, and SegmentPlanePoint reports no crossing.
  t.normal = NormalizeOrKeep(CrossRounded(Minus(t.v1, t.v0), Minus(t.v2, t.v0)));
  t.plane_offset = -Dot(t.normal, t.v0);
  t.has_plane = true;
  t.index = static_cast<std::int32_t>(k);
  return t;
}

InsideTriangle::InsideTriangle(const Triangle& triangle, const Vector3& cross) : normal_(triangle.normal) {
  // Holds expects the corners to run counter-clockwise about the normal. When the given normal
  // opposes the winding, v1 and v2 change places, so the inside does not turn into the outside.
  const bool reversed = Dot(cross, triangle.normal) < 0.0f;
  from_[0] = triangle.v0;
  from_[1] = reversed ? triangle.v2 : triangle.v1;
  from_[2] = reversed ? triangle.v1 : triangle.v2;
  for (int i = 0; i < 3; ++i) edge_[i] = Minus(from_[(i + 1) % 3], from_[i]);
}

bool InsideTriangle::Holds(const Vector3& p) const {
  for (int i = 0; i < 3; ++i) {
    // For corners (0,0,0), (1,0,0), (0,1,0) and normal +z, the point (1,1,0) passes the first edge
    // with 1 but gets -1 at the second, so it is outside.
    if (std::signbit(Dot(CrossRounded(edge_[i], Minus(p, from_[i])), normal_))) return false;
  }
  return true;
}

bool PointInTriangle(const Vector3& p, const Triangle& t, const Vector3* edge_cross) {
  const Vector3 cross = edge_cross != nullptr ? *edge_cross : CrossRounded(Minus(t.v1, t.v0), Minus(t.v2, t.v0));
  return InsideTriangle(t, cross).Holds(p);
}

float TrianglePlaneDistance(const Vector3& p, const Triangle& t) { return PlaneDistance(p, t); }

bool SegmentPlanePoint(const Vector3& a, const Vector3& b, float da, float db, Vector3& out) {
  // An end exactly on the plane counts as the non-negative side: distances 0 and -1 cross, 0 and 1
  // do not. This way two segments that meet on the plane while passing through it report one
  // crossing, not two.
  if ((da < 0.0f) == (db < 0.0f)) return false;
  const float denominator = da - db;
  if (denominator == 0.0f) return false;
  // With da = 2 and db = -1, s is 2/3: the point lies two thirds of the way from a to b.
  const float s = da / denominator;
  out = Plus(a, Scaled(Minus(b, a), s));
  return true;
}

bool SegmentTriangle(const Vector3& a, const Vector3& b, const Triangle& t, Vector3& out, bool planar,
                     const Vector3* edge_cross) {
  Vector3 x;
  if (!SegmentPlanePoint(a, b, PlaneDistance(a, t), PlaneDistance(b, t), x)) return false;
  bool inside = false;
  if (planar) {
    const float e0 = EdgeFunction2d(t.v0, t.v1, x.x, x.y);
    const float e1 = EdgeFunction2d(t.v1, t.v2, x.x, x.y);
    const float e2 = EdgeFunction2d(t.v2, t.v0, x.x, x.y);
    // Either sign is accepted, so the winding seen from above does not matter, and points on an
    // edge count as inside.
    inside = (e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f) || (e0 <= 0.0f && e1 <= 0.0f && e2 <= 0.0f);
  } else {
    inside = PointInTriangle(x, t, edge_cross);
  }
  if (inside) out = x;
  return inside;
}

bool NodeStraddlesPlane(const ShapeNode& node, const Triangle& t) {
  // Reads plane_offset without looking at has_plane, so the triangle must carry its plane, as
  // those from ShapeTriangle do.
  const float s = Dot(t.normal, node.centre) + t.plane_offset;
  // For a unit normal this is the bounding sphere's quick way out: a plane beyond the radius
  // cannot meet the box.
  if (node.radius - std::fabs(s) < 0.0f) return false;
  const bool s_negative = std::signbit(s);
  const auto towards_other_side = [&](float n, float centre, float half) {
    return std::signbit(n) == s_negative ? centre - half : centre + half;
  };
  // The corner lying farthest towards the plane decides for the whole box. With normal +z, offset
  // 0, centre z 1 and half size 2, s is 1 and the corner's z is -1: the signs differ, so the box
  // straddles.
  const Vector3 corner{towards_other_side(t.normal.x, node.centre.x, node.half_extents.x),
                       towards_other_side(t.normal.y, node.centre.y, node.half_extents.y),
                       towards_other_side(t.normal.z, node.centre.z, node.half_extents.z)};
  return std::signbit(Dot(t.normal, corner) + t.plane_offset) != s_negative;
}

double LongestEdgeSquared(const Vector3& v0, const Vector3& v1, const Vector3& v2) {
  const auto squared = [](const Vector3& a, const Vector3& b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y,
                 dz = static_cast<double>(b.z) - a.z;
    return dx * dx + dy * dy + dz * dz;
  };
  return std::max({squared(v0, v1), squared(v1, v2), squared(v2, v0)});
}

TriangleReach ReachOnPlane(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& cross,
                           const Vector3& n, float offset) {
  // As std::min and std::max take them (the first of equals, and NaN kept
  // only where it comes first), written out so the searches' many calls run
  // straight through.
  const auto lower = [](double a, double b) { return b < a ? b : a; };
  const auto higher = [](double a, double b) { return a < b ? b : a; };
  TriangleReach reach;
  const double nx = n.x, ny = n.y, nz = n.z;
  const double n_length_squared = nx * nx + ny * ny + nz * nz;
  const double longest = LongestEdgeSquared(v0, v1, v2);
  // Twice the area of the triangle seen along n, when n has unit length.
  const double shadow_area = std::fabs(nx * cross.x + ny * cross.y + nz * cross.z);
  const auto corner = [&](const Vector3& v, double(&low)[3], double(&high)[3]) {
    const double p[3] = {v.x, v.y, v.z};
    const double distance = nx * p[0] + ny * p[1] + nz * p[2] + offset;
    // For the plane z = 0 the corner (1, 2, 3) has distance 3 and shadow (1, 2, 0), so its box
    // spans z from 0 to 3.
    const double shadow[3] = {p[0] - distance * nx, p[1] - distance * ny, p[2] - distance * nz};
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = lower(p[axis], shadow[axis]);
      high[axis] = higher(p[axis], shadow[axis]);
    }
  };
  double low1[3], high1[3], low2[3], high2[3];
  corner(v0, reach.low, reach.high);
  corner(v1, low1, high1);
  corner(v2, low2, high2);
  for (int axis = 0; axis < 3; ++axis) {
    reach.low[axis] = lower(lower(reach.low[axis], low1[axis]), low2[axis]);
    reach.high[axis] = higher(higher(reach.high[axis], high1[axis]), high2[axis]);
  }
  // A unit normal, and a shadow no thinner than 1/1000 of its longest edge:
  // the inside test's rounding then reaches only a hair beyond the edges.
  reach.bounded = n_length_squared > 0.99 && n_length_squared < 1.01 && std::isfinite(longest) && longest > 0.0 &&
                  shadow_area >= 1e-3 * longest;
  for (int axis = 0; axis < 3; ++axis) {
    reach.bounded = reach.bounded && std::isfinite(reach.low[axis]) && std::isfinite(reach.high[axis]);
    reach.scale = higher(higher(reach.scale, std::fabs(reach.low[axis])), std::fabs(reach.high[axis]));
  }
  return reach;
}

bool ReachesApart(const TriangleReach& a, const TriangleReach& b) {
  if (!a.bounded || !b.bounded) return false;
  // Scale is at least 1, so the gap must exceed 0.001 even near the origin; at coordinates around
  // 10 it must exceed 0.01.
  const double margin = 1e-3 * std::max(a.scale, b.scale);
  for (int axis = 0; axis < 3; ++axis) {
    if (a.high[axis] + margin < b.low[axis] || b.high[axis] + margin < a.low[axis]) return true;
  }
  return false;
}

float ShapeRadius(const CollisionShape& shape) {
  float radius = 0.0f;
  for (const Vector3& v : shape.vertices) radius = std::max(radius, Length(v));
  return radius;
}

}  // namespace quorvel::client::physics
