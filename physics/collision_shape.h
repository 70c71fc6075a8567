#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "maths/vector3.h"

namespace quorvel::client::physics {

struct TriangleIndices {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
};

/// A node of a shape's face tree.
struct ShapeNode {
  std::vector<std::uint32_t> triangles;  // the first one's plane splits the node
  std::int32_t back = -1;                // negative side (sign bit set); -1 none
  std::int32_t front = -1;               // non-negative side; -1 none
  float radius = 0.0f;                   // |half_extents|
  Vector3 half_extents;
  Vector3 centre;
};

/// A triangle mesh in the body frame with its face tree, sample points and
/// bounds. Usable with at least one vertex and one triangle.
struct CollisionShape {
  std::vector<Vector3> vertices;
  std::vector<TriangleIndices> triangles;
  std::vector<ShapeNode> nodes;  // depth-first from the root: children follow parents
  /// The vertices, then per polygon its new edge midpoints and its centroid.
  std::vector<Vector3> sample_points;
  std::uint64_t vertex_count = 0;  // vertices at the front of sample_points
  Vector3 min;
  Vector3 max;
  std::string name;
};

inline bool HasValidIndices(const CollisionShape& shape, const TriangleIndices& t) {
  const std::size_t n = shape.vertices.size();
  return t.a < n && t.b < n && t.c < n;
}

inline bool IsNodeIndex(std::int64_t index, const CollisionShape& shape) {
  return index >= 0 && static_cast<std::uint64_t>(index) < shape.nodes.size();
}

struct MassProperties {
  float mass = 1.0f;
  std::array<float, 3> inertia{1.0f, 1.0f, 1.0f};  // about body x, y, z
  float friction = 0.4f;
  float linear_drag = 0.2f;
  float angular_drag = 2.0f;
};

/// Vertex indices of one polygon.
using ShapePolygon = std::vector<std::uint32_t>;

/// A bounds-checked little-endian cursor over a shape entry.
class ShapeReader {
 public:
  ShapeReader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

  std::size_t Remaining() const { return length_ - position_; }
  bool Skip(std::size_t count);
  bool ReadU16(std::uint16_t& value);
  bool ReadI32(std::int32_t& value);
  /// Moves past the next NUL byte; false when the data ends first.
  bool SkipString();

 private:
  const std::uint8_t* data_;
  std::size_t length_;
  std::size_t position_ = 0;
};

/// Parses a shape entry; false when it is malformed or not usable. The name
/// is moved into the shape, or emptied on failure.
bool ParseCollisionShape(const std::uint8_t* data, std::size_t length, CollisionShape& shape, std::string&& name);
/// Reads one mesh block into the two lists (both cleared first).
bool ReadShapeMesh(ShapeReader& reader, std::vector<Vector3>& vertices, std::vector<ShapePolygon>& polygons);
/// Reads the node header and records, checks the tree and fills shape.nodes.
bool ReadShapeNodes(ShapeReader& reader, const std::vector<ShapePolygon>& polygons, CollisionShape& shape);
/// A shape without nodes from a vertex list and fan-triangulated polygons.
CollisionShape BuildCollisionShape(const std::vector<Vector3>& vertices, const std::vector<ShapePolygon>& polygons,
                                   std::string name);
/// Mass and inertia of a solid box the size of the shape's bounds.
MassProperties BoxMassProperties(const CollisionShape& shape, float density, float friction, float linear_drag,
                                 float angular_drag);

}  // namespace quorvel::client::physics
