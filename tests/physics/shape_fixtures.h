#pragma once

// Small collision shapes with face trees, built in code for the collision tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "maths/matrix3.h"
#include "physics/body_state.h"
#include "physics/collision_primitives.h"
#include "physics/collision_shape.h"

namespace quorvel::client::physics::testing {

/// Distance of a world point from the plane of a body's triangle k.
inline double DistanceToFace(const BodyState& body, const CollisionShape& shape, std::int32_t k, const Vector3& p) {
  const Triangle t = ShapeTriangle(shape, static_cast<std::uint64_t>(k));
  const Vector3 local = TransformTransposed(body.orientation, Minus(p, body.position));
  return std::fabs(static_cast<double>(t.normal.x) * (local.x - t.v0.x) +
                   static_cast<double>(t.normal.y) * (local.y - t.v0.y) +
                   static_cast<double>(t.normal.z) * (local.z - t.v0.z));
}

/// Fills each node's box and radius from the vertices of its subtree; nodes
/// must list children after parents.
inline void FillNodeBounds(CollisionShape& shape) {
  std::vector<Vector3> low(shape.nodes.size()), high(shape.nodes.size());
  for (std::size_t n = shape.nodes.size(); n-- > 0;) {
    ShapeNode& node = shape.nodes[n];
    Vector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    const auto include = [&](const Vector3& v) {
      lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
      hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    };
    for (std::uint32_t t : node.triangles) {
      const TriangleIndices& i = shape.triangles[t];
      include(shape.vertices[i.a]);
      include(shape.vertices[i.b]);
      include(shape.vertices[i.c]);
    }
    for (std::int32_t child : {node.back, node.front}) {
      if (child < 0) continue;
      include(low[static_cast<std::size_t>(child)]);
      include(high[static_cast<std::size_t>(child)]);
    }
    low[n] = lo;
    high[n] = hi;
    node.centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    node.half_extents = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    const double hx = node.half_extents.x, hy = node.half_extents.y, hz = node.half_extents.z;
    node.radius = static_cast<float>(std::sqrt(hx * hx + hy * hy + hz * hz));
  }
}

/// A box from -h to h with outward faces; its tree is a chain of the six
/// faces (+z, -z, +x, -x, +y, -y), each holding two triangles, every other
/// face on the back side of each.
inline CollisionShape BoxShape(float hx, float hy, float hz) {
  CollisionShape shape;
  for (int j = 0; j < 8; ++j) {
    shape.vertices.push_back({(j & 1) ? hx : -hx, (j & 2) ? hy : -hy, (j & 4) ? hz : -hz});
  }
  // Quads listed counter-clockwise seen from outside.
  const std::uint32_t quads[6][4] = {{4, 5, 7, 6}, {0, 2, 3, 1}, {1, 3, 7, 5},
                                     {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}};
  for (int f = 0; f < 6; ++f) {
    const auto* q = quads[f];
    shape.triangles.push_back({q[0], q[1], q[2]});
    shape.triangles.push_back({q[0], q[2], q[3]});
    ShapeNode node;
    node.triangles = {static_cast<std::uint32_t>(2 * f), static_cast<std::uint32_t>(2 * f + 1)};
    node.back = f < 5 ? f + 1 : -1;
    shape.nodes.push_back(node);
  }
  shape.min = {-hx, -hy, -hz};
  shape.max = {hx, hy, hz};
  shape.sample_points = shape.vertices;
  shape.vertex_count = shape.vertices.size();
  FillNodeBounds(shape);
  return shape;
}

// A body state at a position and attitude, everything else at rest.
inline BodyState At(Vector3 position, Vector3 euler = {}) {
  BodyState s;
  s.position = position;
  s.euler = euler;
  s.orientation = Matrix3::FromEuler(euler);
  return s;
}

}  // namespace quorvel::client::physics::testing
