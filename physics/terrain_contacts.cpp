#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "physics/collision_detection.h"
#include "physics/sweep_support.h"
#include "physics/thread_scratch.h"
#include "physics/work_budget.h"

namespace quorvel::client::physics {
namespace {

// Equal sizes and bytes; the element types have no padding.
template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  static_assert(std::has_unique_object_representations_v<T> || sizeof(T) == 3 * sizeof(float));
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

Vector3 AddTimes(Vector3 v, const Vector3& step, std::int64_t times) {
  for (; times > 0; --times) v = Plus(v, step);
  for (; times < 0; ++times) v = Minus(v, step);
  return v;
}

// Out of line: inlined, GCC 12 vectorizes the normal's rounding differently
// and the terrain's triangles move by an ulp.
[[gnu::noinline]] Triangle BodyFrameTriangle(const Vector3& v0, const Vector3& v1, const Vector3& v2,
                                             std::int32_t index) {
  Triangle t;
  t.v0 = v0;
  t.v1 = v1;
  t.v2 = v2;
  t.normal = NormalizeOrKeep(CrossRounded(Minus(v0, v1), Minus(v2, v0)));
  t.plane_offset = -Dot(t.normal, v0);
  t.has_plane = true;
  t.index = index;
  return t;
}

// A range of the tile's cells as the body sees it: the corner (c0, r0)
// carried into the body frame once, the others reached by whole cell steps,
// so every cell of one range is built from the same origin.
struct LocalCellRange {
  std::int64_t c0 = 0;
  std::int64_t r0 = 0;
  Vector3 origin;
  Vector3 row_step;
  Vector3 column_step;
  Vector3 up;
};

LocalCellRange CellRangeLocal(const BodyState& state, const Heightfield& tile, std::int32_t c0, std::int32_t r0) {
  const Matrix3& rotation = state.orientation;
  const Vector3 first{static_cast<float>(c0) * tile.cell_size_x + tile.origin_x - state.position.x,
                      static_cast<float>(r0) * tile.cell_size_y + tile.origin_y - state.position.y,
                      0.0f - state.position.z};
  LocalCellRange range;
  range.c0 = c0;
  range.r0 = r0;
  range.origin = TransformTransposed(rotation, first);
  range.row_step = TransformTransposed(rotation, {0.0f, tile.cell_size_y, 0.0f});
  range.column_step = TransformTransposed(rotation, {tile.cell_size_x, 0.0f, 0.0f});
  range.up = TransformTransposed(rotation, {0.0f, 0.0f, 1.0f});
  return range;
}

// Grid corner (cc, rr) of the range, with its height: HeightAtCell's, the
// tile's validity (HeightAtCell's own test, a division) taken once by the
// caller rather than once a corner.
Vector3 LocalCorner(const LocalCellRange& range, const Heightfield& tile, bool tile_valid, std::int64_t cc,
                    std::int64_t rr) {
  const Vector3 flat =
      AddTimes(AddTimes(range.origin, range.row_step, rr - range.r0), range.column_step, cc - range.c0);
  const float h = tile_valid ? tile.HeightAtValidCell(static_cast<std::uint64_t>(std::max<std::int64_t>(cc, 0)),
                                                      static_cast<std::uint64_t>(std::max<std::int64_t>(rr, 0)))
                             : 0.0f;
  return Plus(flat, Scaled(range.up, h));
}

// Cell (c, r)'s two triangles from its corners p<column><row>.
std::array<Triangle, 2> CellTrianglesOf(const Vector3& p00, const Vector3& p10, const Vector3& p01, const Vector3& p11,
                                        std::int64_t c, std::int64_t r) {
  if (((c + r) & 1) == 0) {
    return {BodyFrameTriangle(p00, p01, p11, 0), BodyFrameTriangle(p10, p00, p11, 1)};
  }
  return {BodyFrameTriangle(p00, p01, p10, 0), BodyFrameTriangle(p11, p10, p01, 1)};
}

// First edge of `edges`, taken as corner pairs (0, 1), (2, 0), (1, 2), that
// crosses `target`; `corner` gets the edge's first corner number.
bool FirstEdgeCrossing(const Triangle& edges, const Triangle& target, Vector3& hit, std::int32_t& corner) {
  const std::pair<const Vector3*, std::int32_t> starts[3] = {{&edges.v0, 0}, {&edges.v2, 2}, {&edges.v1, 1}};
  const Vector3* ends[3] = {&edges.v1, &edges.v0, &edges.v2};
  for (int e = 0; e < 3; ++e) {
    if (SegmentTriangle(*starts[e].first, *ends[e], target, hit, false)) {
      corner = starts[e].second;
      return true;
    }
  }
  return false;
}

// Appends a contact of the body's triangle `face` at body-frame point x.
bool AddTerrainContact(const TerrainTriangleTest& test, const Vector3& x, const Triangle& face, std::int32_t kind,
                       std::int32_t sub_index) {
  const BodyState& state = *test.state;
  Contact c;
  c.point = Plus(state.position, Transform(state.orientation, x));
  const Vector3 face_world = Transform(state.orientation, face.normal);
  c.normal = Negated(face_world);
  c.alt_normal = Transform(state.orientation, test.triangle.normal);
  c.face_normal = face_world;
  c.face = face.index;
  c.other_feature = static_cast<std::int32_t>(test.feature);
  c.kind = kind;
  c.sub_index = sub_index;
  c.index = -1;
  test.out->push_back(c);
  return test.stop_at_first;
}

// Runs every terrain triangle under the body's radius square against the
// shape, rows outer, columns inner; true when the search stopped.
bool SearchTile(const BodyState& state, const CollisionShape& shape, const Heightfield& tile, bool stop_at_first,
                std::vector<Contact>& out) {
  const float r = ShapeRadius(shape);
  const std::int64_t c0 = RangeCell(state.position.x - r, tile.origin_x, tile.cell_size_x, tile.columns);
  const std::int64_t c1 = RangeCell(state.position.x + r, tile.origin_x, tile.cell_size_x, tile.columns);
  const std::int64_t r0 = RangeCell(state.position.y - r, tile.origin_y, tile.cell_size_y, tile.rows);
  const std::int64_t r1 = RangeCell(state.position.y + r, tile.origin_y, tile.cell_size_y, tile.rows);
  TerrainTriangleTest test;
  test.state = &state;
  test.shape = &shape;
  test.stop_at_first = stop_at_first;
  test.out = &out;
  // Every cell pair below looks at the same shape triangles: build them
  // once, and keep them for the next search of a shape with the same bytes
  // (the same vertices and indices give the same faces).
  struct KeptFaces {
    std::vector<Triangle> faces;
    std::vector<Vector3> vertices;
    std::vector<TriangleIndices> indices;
  };
  KeptFaces& kept = ThreadScratch<KeptFaces>();
  std::vector<Triangle>& faces = kept.faces;
  std::vector<Vector3>& faces_vertices = kept.vertices;
  std::vector<TriangleIndices>& faces_indices = kept.indices;
  SpendWork((1 + shape.triangles.size()) * kTerrainWork);
  if (!SameBytes(faces_vertices, shape.vertices) || !SameBytes(faces_indices, shape.triangles)) {
    faces_vertices.clear();  // matches no shape with triangles until the faces are built
    faces_indices.clear();
    faces.assign(shape.triangles.size(), Triangle{});
    for (std::uint64_t k = 0; k < shape.triangles.size(); ++k) {
      if (HasTriangle(shape, k)) faces[k] = ShapeTriangle(shape, k);
    }
    faces_vertices = shape.vertices;
    faces_indices = shape.triangles;
  }
  test.faces = &faces;
  // Each grid corner once, for the up to four cells that share it; the
  // callers search valid tiles only.
  const LocalCellRange range =
      CellRangeLocal(state, tile, static_cast<std::int32_t>(c0), static_cast<std::int32_t>(r0));
  const std::int64_t width = c1 - c0 + 2;
  struct CellCorners {
    std::vector<Vector3> corners;
  };
  std::vector<Vector3>& corners = ThreadScratch<CellCorners>().corners;
  corners.clear();
  for (std::int64_t row = r0; row <= r1 + 1; ++row) {
    for (std::int64_t column = c0; column <= c1 + 1; ++column)
      corners.push_back(LocalCorner(range, tile, true, column, row));
  }
  for (std::int64_t row = r0; row <= r1; ++row) {
    for (std::int64_t column = c0; column <= c1; ++column) {
      SpendWork(2 * kTerrainWork);
      const Vector3* p = &corners[static_cast<std::size_t>((row - r0) * width + (column - c0))];
      const std::array<Triangle, 2> local = CellTrianglesOf(p[0], p[1], p[width], p[width + 1], column, row);
      for (int t = 0; t < 2; ++t) {
        test.triangle = local[static_cast<std::size_t>(t)];
        // Triangle t of the cell is CellTriangles' triangle t, whose index
        // is t on every tile.
        test.feature = tile.FeatureIndex(static_cast<std::uint64_t>(column), static_cast<std::uint64_t>(row),
                                         static_cast<std::uint32_t>(t));
        const bool stop = shape.nodes.empty() ? test.TriangleContacts() : test.CollectNodeContacts(0, 0);
        if (stop) return true;
      }
    }
  }
  return false;
}

void NumberContacts(std::vector<Contact>& contacts) {
  for (std::size_t k = 0; k < contacts.size(); ++k) contacts[k].index = static_cast<std::int32_t>(k);
}

std::array<const Heightfield*, 9> TilesUnderBody(const BodyState& state, const Heightfield& terrain, float r) {
  const Vector3& p = state.position;
  return terrain.TilesOverlapping(p.x - r, p.y - r, p.x + r, p.y + r);
}

}  // namespace

std::array<Triangle, 2> CellTrianglesLocal(const BodyState& state, const Heightfield& tile, std::int32_t c0,
                                           std::int32_t r0, std::int32_t c, std::int32_t r) {
  const LocalCellRange range = CellRangeLocal(state, tile, c0, r0);
  const bool valid = tile.IsValid();
  const auto corner = [&](std::int64_t cc, std::int64_t rr) { return LocalCorner(range, tile, valid, cc, rr); };
  const std::int64_t c1 = std::int64_t{c} + 1, r1 = std::int64_t{r} + 1;
  return CellTrianglesOf(corner(c, r), corner(c1, r), corner(c, r1), corner(c1, r1), c, r);
}

bool TerrainTriangleTest::CollectNodeContacts(std::int32_t b0, std::int32_t depth0) const {
  const CollisionShape& s = *shape;
  const std::int64_t node_count = static_cast<std::int64_t>(s.nodes.size());
  struct Pending {
    std::int64_t node, depth;
  };
  // Explicit stack: trees come from data files. Each node of a proper tree is
  // reached at most once, so the visit budget only cuts malformed ones short.
  // The stack keeps its storage from one terrain triangle to the next.
  std::vector<Pending>& pending = ThreadScratch<std::vector<Pending>>();
  pending.assign(1, {b0, depth0});
  std::int64_t visits = 0;
  while (!pending.empty()) {
    auto [b, depth] = pending.back();
    pending.pop_back();
    while (b >= 0) {
      if (!IsNodeIndex(b, s) || depth >= node_count || ++visits > node_count) break;
      SpendSearchWork();
      const ShapeNode& node = s.nodes[static_cast<std::size_t>(b)];
      if (node.triangles.empty() || !NodeStraddlesPlane(node, triangle)) break;
      if (!HasTriangle(s, node.triangles[0])) break;
      const Triangle plane = Face(node.triangles[0]);
      const float d0 = Dot(plane.normal, triangle.v0) + plane.plane_offset;
      const float d1 = Dot(plane.normal, triangle.v1) + plane.plane_offset;
      const float d2 = Dot(plane.normal, triangle.v2) + plane.plane_offset;
      ++depth;
      const bool negative = std::signbit(d0);
      if (std::signbit(d1) != negative || std::signbit(d2) != negative) {
        if (NodeTriangleContacts(node, d0, d1, d2)) return true;
        pending.push_back({node.back, depth});
        b = node.front;
        continue;
      }
      b = negative ? node.back : node.front;
    }
  }
  return false;
}

bool TerrainTriangleTest::NodeTriangleContacts(const ShapeNode& node, float d0, float d1, float d2) const {
  const Triangle& t = triangle;
  Vector3 crossings[3];
  int count = 0;
  const auto crossing = [](const Vector3& from, const Vector3& to, float df, float dt) {
    return Plus(from, Scaled(Minus(to, from), df / (df - dt)));
  };
  if (std::signbit(d0) != std::signbit(d1)) crossings[count++] = crossing(t.v0, t.v1, d0, d1);
  if (std::signbit(d0) != std::signbit(d2)) crossings[count++] = crossing(t.v0, t.v2, d0, d2);
  if (std::signbit(d1) != std::signbit(d2)) crossings[count++] = crossing(t.v1, t.v2, d1, d2);
  SpendWork(node.triangles.size() * kTerrainFaceWork);
  for (std::uint32_t k : node.triangles) {
    if (!HasTriangle(*shape, k)) continue;
    const Triangle face = Face(k);
    for (int p = 0; p < count; ++p) {
      // A terrain edge through this face settles the node.
      if (PointInTriangle(crossings[p], face)) return AddTerrainContact(*this, crossings[p], face, 1, p);
    }
    Vector3 hit;
    std::int32_t corner = 0;
    if (FirstEdgeCrossing(face, t, hit, corner) && AddTerrainContact(*this, hit, face, 0, corner)) return true;
  }
  return false;
}

Triangle TerrainTriangleTest::Face(std::uint64_t k) const {
  return faces != nullptr ? (*faces)[k] : ShapeTriangle(*shape, k);
}

bool TerrainTriangleTest::TriangleContacts() const {
  SpendWork(shape->triangles.size() * kTerrainWork);
  for (std::uint64_t k = 0; k < shape->triangles.size(); ++k) {
    if (!HasTriangle(*shape, k)) continue;
    const Triangle face = Face(k);
    Vector3 hit;
    std::int32_t corner = 0;
    if (FirstEdgeCrossing(triangle, face, hit, corner)) {
      if (AddTerrainContact(*this, hit, face, 1, corner)) return true;
    } else if (FirstEdgeCrossing(face, triangle, hit, corner)) {
      if (AddTerrainContact(*this, hit, face, 0, corner)) return true;
    }
  }
  return false;
}

std::vector<Contact> TileContacts(const BodyState& state, const CollisionShape& shape, const Heightfield& tile) {
  std::vector<Contact> out;
  if (!tile.IsValid() || !HasMesh(shape)) return out;
  SearchTile(state, shape, tile, false, out);
  NumberContacts(out);
  return out;
}

std::vector<Contact> TerrainContacts(const BodyState& state, const CollisionShape& shape, const Heightfield& terrain) {
  const std::array<const Heightfield*, 9> tiles = TilesUnderBody(state, terrain, ShapeRadius(shape));
  if (tiles[0] != nullptr && tiles[1] == nullptr) return TileContacts(state, shape, *tiles[0]);
  std::vector<Contact> out;
  for (const Heightfield* tile : tiles) {
    if (tile == nullptr) break;
    const std::vector<Contact> part = TileContacts(state, shape, *tile);
    out.insert(out.end(), part.begin(), part.end());
  }
  NumberContacts(out);
  return out;
}

bool FirstTileContact(const BodyState& state, const CollisionShape& shape, const Heightfield& tile, Contact& out) {
  if (!tile.IsValid()) return false;
  if (!HasMesh(shape)) {
    SpendWork((1 + shape.sample_points.size()) * kTerrainWork);
    for (std::size_t k = 0; k < shape.sample_points.size(); ++k) {
      const Vector3 w = Plus(state.position, Transform(state.orientation, shape.sample_points[k]));
      const TerrainSample ground = tile.Sample(w.x, w.y);
      if (w.z <= ground.height) {
        Contact c;
        c.point = {w.x, w.y, ground.height};
        c.normal = ground.normal;
        c.alt_normal = ground.normal;
        c.face_normal = Negated(ground.normal);
        c.face = static_cast<std::int32_t>(k);
        c.other_feature = static_cast<std::int32_t>(ground.triangle);
        out = c;
        return true;
      }
    }
    return false;
  }
  std::vector<Contact> found;
  if (!SearchTile(state, shape, tile, true, found)) return false;
  out = found.back();
  out.index = 0;
  return true;
}

bool FirstTerrainContact(const BodyState& state, const CollisionShape& shape, const Heightfield& terrain,
                         Contact& out) {
  if (!HasMesh(shape)) return FirstTileContact(state, shape, terrain, out);
  for (const Heightfield* tile : TilesUnderBody(state, terrain, ShapeRadius(shape))) {
    if (tile == nullptr) break;
    if (FirstTileContact(state, shape, *tile, out)) return true;
  }
  return false;
}

bool PointBelowTerrain(const Vector3& p, const Heightfield& terrain) {
  return terrain.IsValid() && terrain.Sample(p.x, p.y).height > p.z;
}

}  // namespace quorvel::client::physics
