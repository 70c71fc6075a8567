// Shape entry layout (little-endian; strings end with a NUL byte):
//   title string, u16 name count, that many strings,
//   two mesh blocks (the first is skipped, the second collides):
//     u16 V, V x (i32 x, i32 y, i32 z in 16.16 fixed point),
//     u16 P, P x (u16 texture, u16 n, n x (u16 vertex, 8 bytes uv)),
//     u16 M, M x (string, 12 bytes),
//   u16 node count N, u16 total polygon references R,
//   N x (4 bytes, u16 front, u16 back (0xFFFF none), u16 c1, u16 c2,
//        (c1 + c2) x u16 polygon of the second mesh).
#include "physics/collision_shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace quorvel::client::physics {
namespace {

// Record sizes from the layout above. The readers compare count times size with the bytes left
// before they reserve memory, so a false count fails early.
constexpr std::size_t kVertexBytes = 12;
constexpr std::size_t kPolygonHeaderBytes = 4;
constexpr std::size_t kCornerBytes = 10;
constexpr std::size_t kNodeHeaderBytes = 12;
constexpr std::uint16_t kNoChild = 0xFFFF;
constexpr float kLargest = 3.4028235e38f;
// A face may sit at more than one node, but a crafted entry that lists a
// large polygon over and over must not demand gigabytes: the node lists may
// hold at most this many entries per triangle of the shape.
constexpr std::uint64_t kMaxNodeEntriesPerTriangle = 8;

void Include(Vector3& low, Vector3& high, const Vector3& p) {
  low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
  high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
}

void ComputeNodeBoxes(CollisionShape& shape) {
  // A subtree without a face keeps the inverted starting box, whose half
  // size overflows to -inf; taken into its parent it would make the parent's
  // centre NaN and drop the parent's faces from every ancestor's box.
  std::vector<bool> has_box(shape.nodes.size(), false);
  // Goes from the last node to the first: children stand after their parents in shape.nodes, so a
  // child's box is finished when its parent reads it. Any other node order would merge boxes not
  // yet computed.
  for (std::size_t n = shape.nodes.size(); n-- > 0;) {
    ShapeNode& node = shape.nodes[n];
    Vector3 low{kLargest, kLargest, kLargest};
    Vector3 high{-kLargest, -kLargest, -kLargest};
    for (const std::uint32_t t : node.triangles) {
      if (t >= shape.triangles.size()) continue;
      const TriangleIndices& tri = shape.triangles[t];
      Include(low, high, shape.vertices[tri.a]);
      Include(low, high, shape.vertices[tri.b]);
      Include(low, high, shape.vertices[tri.c]);
      has_box[n] = true;
    }
    for (const std::int32_t child : {node.front, node.back}) {
      if (child < 0 || !has_box[static_cast<std::size_t>(child)]) continue;
      const ShapeNode& c = shape.nodes[static_cast<std::size_t>(child)];
      // Nodes store only centre and half size, so the child's two extreme corners are rebuilt from
      // them.
      Include(low, high, Minus(c.centre, c.half_extents));
      Include(low, high, Plus(c.centre, c.half_extents));
      has_box[n] = true;
    }
    // Bounds of 1 and 5 on an axis give centre 3 and half size 2.
    node.centre = Scaled(Plus(low, high), 0.5f);
    node.half_extents = Scaled(Minus(high, low), 0.5f);
    const double hx = node.half_extents.x, hy = node.half_extents.y, hz = node.half_extents.z;
    // Radius of the sphere around the box, which NodeStraddlesPlane compares with the plane
    // distance before it looks at a corner.
    node.radius = static_cast<float>(std::sqrt(hx * hx + hy * hy + hz * hz));
  }
}

}  // namespace

bool ShapeReader::Skip(std::size_t count) {
  // Position never passes the length, which keeps the unsigned subtraction in Remaining from
  // wrapping round. A failed skip leaves the cursor where it was.
  if (Remaining() < count) return false;
  position_ += count;
  return true;
}

bool ShapeReader::ReadU16(std::uint16_t& value) {
  if (Remaining() < 2) return false;
  // Low byte first: the bytes 0x34 0x12 give 0x1234.
  value = static_cast<std::uint16_t>(data_[position_] | (data_[position_ + 1] << 8));
  position_ += 2;
  return true;
}

bool ShapeReader::ReadI32(std::int32_t& value) {
  if (Remaining() < 4) return false;
  std::uint32_t bits = 0;
  // Starts at the highest byte and shifts in an unsigned value, so no bit is shifted into a sign;
  // four 0xFF bytes come out as -1.
  for (int k = 3; k >= 0; --k) bits = (bits << 8) | data_[position_ + static_cast<std::size_t>(k)];
  value = static_cast<std::int32_t>(bits);
  position_ += 4;
  return true;
}

bool ShapeReader::SkipString() {
  const void* end = std::memchr(data_ + position_, 0, Remaining());
  if (end == nullptr) return false;
  // One past the NUL, so the next read starts at the following field; an empty string takes up one
  // byte.
  position_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data_) + 1;
  return true;
}

// Stops at the first read that does not fit, so after false the lists may hold part of the block
// and the cursor stands somewhere inside it.
bool ReadShapeMesh(ShapeReader& reader, std::vector<Vector3>& vertices, std::vector<ShapePolygon>& polygons) {
  vertices.clear();
  polygons.clear();
  std::uint16_t vertex_count = 0;
  if (!reader.ReadU16(vertex_count)) return false;
  if (reader.Remaining() < vertex_count * kVertexBytes) return false;
  vertices.reserve(vertex_count);
  for (std::uint16_t v = 0; v < vertex_count; ++v) {
    std::int32_t fixed[3] = {};
    for (std::int32_t& c : fixed) {
      if (!reader.ReadI32(c)) return false;
    }
    // The raw value 98304 (0x00018000) becomes 1.5. Values needing more than 24 significant bits
    // are rounded by the conversion to float.
    constexpr float kFixedOne = 1.0f / 65536.0f;
    vertices.push_back({static_cast<float>(fixed[0]) * kFixedOne, static_cast<float>(fixed[1]) * kFixedOne,
                        static_cast<float>(fixed[2]) * kFixedOne});
  }
  std::uint16_t polygon_count = 0;
  if (!reader.ReadU16(polygon_count)) return false;
  if (reader.Remaining() < polygon_count * kPolygonHeaderBytes) return false;
  polygons.reserve(polygon_count);
  for (std::uint16_t p = 0; p < polygon_count; ++p) {
    std::uint16_t corner_count = 0;
    if (!reader.Skip(2) || !reader.ReadU16(corner_count)) return false;
    if (reader.Remaining() < corner_count * kCornerBytes) return false;
    ShapePolygon polygon;
    polygon.reserve(corner_count);
    for (std::uint16_t c = 0; c < corner_count; ++c) {
      std::uint16_t index = 0;
      // Rejecting missing vertices here means BuildCollisionShape drops no triangle of a parsed
      // polygon, which the triangle numbering in ReadShapeNodes depends on.
      if (!reader.ReadU16(index) || index >= vertex_count || !reader.Skip(8)) return false;
      polygon.push_back(index);
    }
    polygons.push_back(std::move(polygon));
  }
  std::uint16_t marker_count = 0;
  if (!reader.ReadU16(marker_count)) return false;
  // Markers are not kept, but their strings vary in length, so they must be walked to reach
  // whatever follows the block.
  for (std::uint16_t m = 0; m < marker_count; ++m) {
    if (!reader.SkipString() || !reader.Skip(12)) return false;
  }
  return true;
}

// Needs shape.triangles already built by BuildCollisionShape from the same polygons, since node
// references to polygons are turned into triangle numbers here. shape.nodes is replaced only after
// the whole tree has passed its checks.
bool ReadShapeNodes(ShapeReader& reader, const std::vector<ShapePolygon>& polygons, CollisionShape& shape) {
  std::uint16_t node_count = 0;
  std::uint16_t reference_total = 0;
  if (!reader.ReadU16(node_count) || node_count == 0 || !reader.ReadU16(reference_total)) return false;
  if (reader.Remaining() < node_count * kNodeHeaderBytes) return false;

  // Triangle range of polygon p: [first[p], first[p + 1]).
  std::vector<std::uint64_t> first(polygons.size() + 1, 0);
  for (std::size_t p = 0; p < polygons.size(); ++p) {
    const std::size_t n = polygons[p].size();
    // Mirrors the fan in BuildCollisionShape, where n corners give n - 2 triangles. Polygons of 4,
    // 3 and 2 corners give first = 0, 2, 3, 3, so the last one has an empty range.
    first[p + 1] = first[p] + (n >= 3 ? n - 2 : 0);
  }
  // A shape of 10 triangles may have 80 entries over all its nodes together; one without triangles
  // is counted as having one.
  const std::uint64_t entry_limit = std::max<std::uint64_t>(shape.triangles.size(), 1) * kMaxNodeEntriesPerTriangle;

  std::vector<ShapeNode> read(node_count);
  std::uint64_t references = 0;
  std::uint64_t entries = 0;
  for (ShapeNode& node : read) {
    std::uint16_t front = 0, back = 0, c1 = 0, c2 = 0;
    if (!reader.Skip(4) || !reader.ReadU16(front) || !reader.ReadU16(back) || !reader.ReadU16(c1) ||
        !reader.ReadU16(c2)) {
      return false;
    }
    for (const auto& [child, slot] : {std::pair{front, &node.front}, std::pair{back, &node.back}}) {
      // The marker is tested before the range, as 0xFFFF can never be below a 16-bit node count
      // and would be refused as a bad index.
      if (child == kNoChild) {
        *slot = -1;
      } else if (child < node_count) {
        *slot = child;
      } else {
        return false;
      }
    }
    const std::size_t count = std::size_t{c1} + c2;
    if (reader.Remaining() < 2 * count) return false;
    for (std::size_t k = 0; k < count; ++k) {
      std::uint16_t polygon = 0;
      if (!reader.ReadU16(polygon) || polygon >= polygons.size()) return false;
      entries += first[polygon + 1] - first[polygon];
      // Checked before the range is appended, so the lists never grow past the limit even for one
      // huge polygon.
      if (entries > entry_limit) return false;
      for (std::uint64_t t = first[polygon]; t < first[polygon + 1]; ++t) {
        node.triangles.push_back(static_cast<std::uint32_t>(t));
      }
    }
    references += count;
  }
  // References count polygons, not triangles, and a polygon with fewer than three corners counts
  // too although it adds no entry.
  if (references != reference_total) return false;

  // Depth-first walk with an explicit stack (back child first): every node
  // must be reached exactly once from node 0.
  std::vector<std::int32_t> order;
  order.reserve(node_count);
  std::vector<bool> visited(node_count, false);
  std::vector<std::int32_t> stack{0};
  while (!stack.empty()) {
    const std::int32_t n = stack.back();
    stack.pop_back();
    // Meeting a node again means it has two parents or lies on a cycle; refusing it also
    // guarantees that the walk ends.
    if (n >= node_count || visited[static_cast<std::size_t>(n)]) return false;
    visited[static_cast<std::size_t>(n)] = true;
    order.push_back(n);
    const ShapeNode& node = read[static_cast<std::size_t>(n)];
    if (node.front >= 0) stack.push_back(node.front);
    if (node.back >= 0) stack.push_back(node.back);
  }
  // Nodes the walk never met are cut off from the root, and the entry is refused rather than
  // shortened.
  if (order.size() != node_count) return false;

  std::vector<std::int32_t> position(node_count, -1);
  // position maps an old node number to its new one. A root with front 1 and back 2 is walked as
  // 0, 2, 1, so old node 1 becomes 2 and old node 2 becomes 1.
  for (std::size_t k = 0; k < order.size(); ++k)
    position[static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k);
  shape.nodes.clear();
  shape.nodes.reserve(node_count);
  for (const std::int32_t n : order) {
    ShapeNode node = std::move(read[static_cast<std::size_t>(n)]);
    // Child links must follow the renumbering. A node enters the order before its children are
    // even stacked, so each link now points to a higher index, as ComputeNodeBoxes requires.
    if (node.front >= 0) node.front = position[static_cast<std::size_t>(node.front)];
    if (node.back >= 0) node.back = position[static_cast<std::size_t>(node.back)];
    shape.nodes.push_back(std::move(node));
  }
  ComputeNodeBoxes(shape);
  return true;
}

CollisionShape BuildCollisionShape(const std::vector<Vector3>& vertices, const std::vector<ShapePolygon>& polygons,
                                   std::string name) {
  CollisionShape shape;
  shape.vertices = vertices;
  shape.vertex_count = vertices.size();
  // The vertices go in first and unfiltered, so vertex_count marks where the midpoints and
  // centroids begin.
  shape.sample_points = vertices;
  // Without vertices min and max keep their defaults, as there is no first vertex to start from.
  if (!vertices.empty()) {
    shape.min = vertices.front();
    shape.max = vertices.front();
    for (const Vector3& v : vertices) Include(shape.min, shape.max, v);
  }
  const auto valid = [&](std::uint32_t index) { return index < vertices.size(); };
  // Shared by all polygons, with the lower index first in each key: an edge used as 3-7 by one
  // face and 7-3 by its neighbour gives a single midpoint.
  std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (const ShapePolygon& polygon : polygons) {
    const std::size_t n = polygon.size();
    if (n == 0) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t a = polygon[i];
      const std::uint32_t b = polygon[(i + 1) % n];
      if (!valid(a) || !valid(b)) continue;
      if (edges.insert({std::min(a, b), std::max(a, b)}).second) {
        shape.sample_points.push_back(Scaled(Plus(vertices[a], vertices[b]), 0.5f));
      }
    }
    // Fans out from corner 0: a polygon 0 1 2 3 gives (0, 1, 2) and (0, 2, 3). Written as k + 1 <
    // n, the bound yields nothing for one or two corners and cannot wrap below zero.
    for (std::size_t k = 1; k + 1 < n; ++k) {
      if (valid(polygon[0]) && valid(polygon[k]) && valid(polygon[k + 1])) {
        shape.triangles.push_back({polygon[0], polygon[k], polygon[k + 1]});
      }
    }
    Vector3 sum;
    std::size_t count = 0;
    for (const std::uint32_t index : polygon) {
      if (!valid(index)) continue;
      sum.Add(vertices[index]);
      ++count;
    }
    // The mean of the corners that exist; the check avoids a division by zero when none do.
    if (count > 0) shape.sample_points.push_back(DividedBy(sum, static_cast<float>(count)));
  }
  shape.name = std::move(name);
  return shape;
}

bool ParseCollisionShape(const std::uint8_t* data, std::size_t length, CollisionShape& shape, std::string&& name) {
  // The name is taken out before the first check, so the caller's string is empty on every way
  // out. The clear is needed because a moved-from string may hold anything.
  std::string own_name = std::move(name);
  name.clear();
  if (data == nullptr || length == 0) return false;
  ShapeReader reader(data, length);
  std::uint16_t name_count = 0;
  if (!reader.SkipString() || !reader.ReadU16(name_count)) return false;
  for (std::uint16_t k = 0; k < name_count; ++k) {
    if (!reader.SkipString()) return false;
  }
  std::vector<Vector3> vertices;
  std::vector<ShapePolygon> polygons;
  // Both calls fill the same lists and each clears them first, so only the second block remains.
  // The first must still be read in full, since its length is known only by walking it.
  if (!ReadShapeMesh(reader, vertices, polygons) || !ReadShapeMesh(reader, vertices, polygons) || vertices.empty()) {
    return false;
  }
  // Must come before ReadShapeNodes, which needs the triangles. It overwrites the caller's shape,
  // so if the nodes then fail, the shape holds geometry without a tree and must not be used.
  shape = BuildCollisionShape(vertices, polygons, std::move(own_name));
  if (!ReadShapeNodes(reader, polygons, shape)) return false;
  // An entry whose polygons all have fewer than three corners parses but leaves nothing to collide
  // with, so it is refused here.
  return !shape.vertices.empty() && !shape.triangles.empty();
}

MassProperties BoxMassProperties(const CollisionShape& shape, float density, float friction, float linear_drag,
                                 float angular_drag) {
  const Vector3 size = Minus(shape.max, shape.min);
  const float x2 = size.x * size.x;
  const float y2 = size.y * size.y;
  const float z2 = size.z * size.z;
  MassProperties p;
  // Volume times density: sides 2, 1 and 3 at density 0.5 give a mass of 3. A shape flat along an
  // axis has no volume and so mass 0.
  p.mass = ((size.y * size.x) * size.z) * density;
  p.inertia = {(p.mass * y2) * z2 / 12.0f, (x2 * p.mass) * z2 / 12.0f, (x2 * p.mass) * y2 / 12.0f};
  p.friction = friction;
  p.linear_drag = linear_drag;
  p.angular_drag = angular_drag;
  return p;
}

}  // namespace quorvel::client::physics
