#include "physics/shape_pair.h"

#include <cmath>
#include <utility>

#include "physics/work_budget.h"

namespace quorvel::client::physics {
namespace {

// The node's splitting plane: its first triangle's; false for an empty node.
bool NodePlane(const CollisionShape& shape, const ShapeNode& node, Triangle& plane) {
  if (node.triangles.empty() || !HasTriangle(shape, node.triangles[0])) return false;
  plane = ShapeTriangle(shape, node.triangles[0]);
  return true;
}

float PlaneDistance(const Triangle& plane, const Vector3& p) {
  const double n_dot_p = static_cast<double>(plane.normal.x) * p.x + static_cast<double>(plane.normal.y) * p.y +
                         static_cast<double>(plane.normal.z) * p.z;
  return static_cast<float>(n_dot_p + plane.plane_offset);
}

// -(n . v) with the dot product in double.
float NegatedDot(const Vector3& n, const Vector3& v) {
  const double dot = static_cast<double>(n.x) * v.x + static_cast<double>(n.y) * v.y + static_cast<double>(n.z) * v.z;
  return -static_cast<float>(dot);
}

// Where edge a-b meets the plane, given the ends' distances da and db.
Vector3 EdgePlanePoint(const Vector3& a, const Vector3& b, float da, float db) {
  const double t = static_cast<float>(static_cast<double>(da) / (static_cast<double>(da) - db));
  const auto lerp = [t](float from, float to) {
    return static_cast<float>(from + (static_cast<double>(to) - from) * t);
  };
  return {lerp(a.x, b.x), lerp(a.y, b.y), lerp(a.z, b.z)};
}

}  // namespace

Vector3 ShapePair::ToFirstFrame(const Vector3& p) const {
  const auto row = [&](int i, float t) {
    return static_cast<float>(rotation(i, 0) * p.x + rotation(i, 1) * p.y + rotation(i, 2) * p.z + t);
  };
  return {row(0, translation.x), row(1, translation.y), row(2, translation.z)};
}

bool ShapePair::WalkNodePair(std::int32_t a0, std::int32_t b0, std::int32_t depth0) const {
  const CollisionShape& first = *first_shape;
  const CollisionShape& second = *second_shape;
  const std::int64_t depth_limit = static_cast<std::int64_t>(first.nodes.size() + second.nodes.size());
  struct Pending {
    std::int64_t a, b, depth;
  };
  // Explicit stack: shape trees come from data files and may be deep. It
  // keeps its storage from one walk to the next, so a walk allocates nothing
  // once the deepest tree has been met.
  thread_local std::vector<Pending> pending;
  pending.assign(1, {a0, b0, depth0});
  while (!pending.empty()) {
    auto [a, b, depth] = pending.back();
    pending.pop_back();
    while (IsNodeIndex(a, first) && IsNodeIndex(b, second) && depth < depth_limit) {
      SpendSearchWork();
      const ShapeNode& node_a = first.nodes[static_cast<std::size_t>(a)];
      const ShapeNode& node_b = second.nodes[static_cast<std::size_t>(b)];
      Triangle plane_a;
      if (node_b.triangles.empty() || !NodePlane(first, node_a, plane_a)) break;
      const Vector3 c = ToFirstFrame(node_b.centre);
      const Vector3 delta = Minus(node_a.centre, c);
      const float distance_squared =
          static_cast<float>(static_cast<double>(delta.x) * delta.x + static_cast<double>(delta.y) * delta.y +
                             static_cast<double>(delta.z) * delta.z);
      const double reach = node_a.radius + node_b.radius;
      if (distance_squared > reach * reach) break;
      const float s = PlaneDistance(plane_a, c);
      if (std::signbit(node_b.radius - std::fabs(s))) {
        a = std::signbit(s) ? node_a.back : node_a.front;
        ++depth;
        continue;
      }
      if (TestNodePair(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b))) return true;
      pending.push_back({a, node_b.front, depth + 1});
      b = node_b.back;
      ++depth;
    }
  }
  return false;
}

bool ShapePair::TestNodePair(std::int32_t a, std::int32_t b) const {
  const CollisionShape& second = *second_shape;
  if (!IsNodeIndex(b, second)) return false;
  const ShapeNode& node_b = second.nodes[static_cast<std::size_t>(b)];
  Triangle plane_b;
  if (!NodePlane(second, node_b, plane_b)) return false;
  const Vector3 moved_normal = Transform(rotation, plane_b.normal);
  const float offset = NegatedDot(moved_normal, ToFirstFrame(plane_b.v0));
  SpendSearchWork(node_b.triangles.size());
  for (std::uint32_t k : node_b.triangles) {
    if (!HasTriangle(second, k)) continue;
    Triangle t = ShapeTriangle(second, k);
    t.v0 = ToFirstFrame(t.v0);
    t.v1 = ToFirstFrame(t.v1);
    t.v2 = ToFirstFrame(t.v2);
    t.normal = moved_normal;
    t.plane_offset = offset;
    if (TestTriangleAgainstTree(a, t, plane_b.normal, static_cast<std::int32_t>(k), 0)) return true;
  }
  return false;
}

bool ShapePair::TestTriangleAgainstTree(std::int32_t a, const Triangle& t, const Vector3& other_normal, std::int32_t k,
                                        std::int32_t depth0) const {
  const CollisionShape& first = *first_shape;
  const std::int64_t depth_limit = static_cast<std::int64_t>(first.nodes.size());
  struct Pending {
    std::int64_t node, depth;
  };
  thread_local std::vector<Pending> pending;  // storage kept, as in WalkNodePair
  pending.assign(1, {a, depth0});
  while (!pending.empty()) {
    auto [c, depth] = pending.back();
    pending.pop_back();
    while (IsNodeIndex(c, first) && depth < depth_limit) {
      SpendSearchWork();
      const ShapeNode& node = first.nodes[static_cast<std::size_t>(c)];
      Triangle plane;
      if (!NodePlane(first, node, plane)) break;
      const float distances[3] = {PlaneDistance(plane, t.v0), PlaneDistance(plane, t.v1), PlaneDistance(plane, t.v2)};
      ++depth;
      const bool negative = std::signbit(distances[0]);
      if (std::signbit(distances[1]) != negative || std::signbit(distances[2]) != negative) {
        if (TestNodeTriangles(node, t, other_normal, distances, k)) return true;
        pending.push_back({node.back, depth});
        c = node.front;
        continue;
      }
      c = negative ? node.back : node.front;
    }
  }
  return false;
}

bool ShapePair::TestNodeTriangles(const ShapeNode& node, const Triangle& t, const Vector3& other_normal,
                                  const float (&d)[3], std::int32_t k) const {
  const CollisionShape& first = *first_shape;
  Vector3 crossings[3];
  int crossing_count = 0;
  if (std::signbit(d[0]) != std::signbit(d[1])) crossings[crossing_count++] = EdgePlanePoint(t.v0, t.v1, d[0], d[1]);
  if (std::signbit(d[0]) != std::signbit(d[2])) crossings[crossing_count++] = EdgePlanePoint(t.v0, t.v2, d[0], d[2]);
  if (std::signbit(d[1]) != std::signbit(d[2])) crossings[crossing_count++] = EdgePlanePoint(t.v1, t.v2, d[1], d[2]);
  Triangle plane;
  if (!NodePlane(first, node, plane)) return false;
  const Vector3 n = plane.normal;
  SpendSearchWork(node.triangles.size());
  for (std::uint32_t j : node.triangles) {
    if (!HasTriangle(first, j)) continue;
    Triangle face = ShapeTriangle(first, j);
    face.normal = n;
    face.plane_offset = NegatedDot(n, face.v0);
    const auto index = static_cast<std::int32_t>(j);
    for (int p = 0; p < crossing_count; ++p) {
      if (PointInTriangle(crossings[p], face)) return sink->AddContact(crossings[p], n, other_normal, index, k);
    }
    const std::pair<const Vector3*, const Vector3*> edges[3] = {
        {&face.v0, &face.v1}, {&face.v0, &face.v2}, {&face.v1, &face.v2}};
    for (const auto& [from, to] : edges) {
      Vector3 hit;
      if (SegmentTriangle(*from, *to, t, hit, false)) {
        if (sink->AddContact(hit, n, other_normal, index, k)) return true;
        break;
      }
    }
  }
  return false;
}

bool TriangleCrossing(const Triangle& a, const Triangle& b, Vector3& out) {
  const auto edges_hit = [&out](const Triangle& edges, const Triangle& target) {
    return SegmentTriangle(edges.v0, edges.v1, target, out, false) ||
           SegmentTriangle(edges.v2, edges.v0, target, out, false) ||
           SegmentTriangle(edges.v1, edges.v2, target, out, false);
  };
  return edges_hit(b, a) || edges_hit(a, b);
}

std::vector<Vector3> WorldVertices(const BodyState& state, const CollisionShape& shape) {
  std::vector<Vector3> world;
  world.reserve(shape.vertices.size());
  for (const Vector3& v : shape.vertices) world.push_back(Plus(Transform(state.orientation, v), state.position));
  return world;
}

}  // namespace quorvel::client::physics
