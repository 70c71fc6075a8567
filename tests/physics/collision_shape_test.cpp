/*
 * Writes shape entries as bytes with ShapeEntryBuilder and checks what ParseCollisionShape makes
 * of them, then calls BuildCollisionShape and BoxMassProperties directly. TwoSquares is the common
 * entry: a header, a first mesh that is only stepped over, the second mesh that becomes the shape,
 * and the nodes, which the tests vary. The order of triangles, sample points and nodes is checked
 * as well as their values, because nodes refer to triangles and to each other by position.
 * Malformed entries have to be refused as a whole.
 */
#include "physics/collision_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/physics/shape_entry_builder.h"

namespace quorvel::client::physics {
namespace {

using testing::EntryNode;
using testing::EntryPolygon;
using testing::kOne;
using testing::ShapeEntryBuilder;

// Two unit squares side by side in z = 0: vertices 0-3 the left square,
// 4 and 5 extend it to x = 2.
const std::vector<std::array<std::int32_t, 3>> kSquares = {{0, 0, 0},    {kOne, 0, 0},     {kOne, kOne, 0},
                                                           {0, kOne, 0}, {2 * kOne, 0, 0}, {2 * kOne, kOne, 0}};
// Both polygons contain the edge between vertices 1 and 2, which the sample point count below
// relies on. Split into fans from their first corners, they give triangles (0, 1, 2), (0, 2, 3),
// (1, 4, 5) and (1, 5, 2), numbered 0 to 3.
const std::vector<EntryPolygon> kSquarePolygons = {{{0, 1, 2, 3}}, {{1, 4, 5, 2}}};

// Polygon numbers in the nodes refer to the second mesh: 0 is the left square, 1 the right.
// MalformedEntriesFail works out byte offsets from the strings and counts used here, so a change
// to them must be carried over there.
std::vector<std::uint8_t> TwoSquares(const std::vector<EntryNode>& nodes) {
  return ShapeEntryBuilder()
      .Header("squares", {"tex_a", "tex_b"})
      .Mesh({{0, 0, 0}}, {{{0}}}, {"gun"})
      .Mesh(kSquares, kSquarePolygons, {"eye"})
      .Nodes(nodes)
      .U16(0xBEEF)  // trailing model data is not read
      .Bytes();
}

// For tests that do not look at the shape's name.
bool Parse(const std::vector<std::uint8_t>& bytes, CollisionShape& shape, std::string name = "entry") {
  return ParseCollisionShape(bytes.data(), bytes.size(), shape, std::move(name));
}

TEST(CollisionShapeTest, ParsesTwoSquares) {
  CollisionShape shape;
  std::string name = "squares.shp";
  // 0xFFFF stands for no child. The node's two polygon lists end up joined in one triangle list.
  const auto bytes = TwoSquares({{0xFFFF, 0xFFFF, {0}, {1}}});
  ASSERT_TRUE(ParseCollisionShape(bytes.data(), bytes.size(), shape, std::move(name)));
  EXPECT_EQ(shape.name, "squares.shp");
  ASSERT_EQ(shape.vertices.size(), 6u);
  EXPECT_EQ(shape.vertex_count, 6u);
  // Coordinates are stored as integers with kOne as 1.0, so 2 * kOne reads back as 2.
  EXPECT_EQ(shape.vertices[5].x, 2.0f);
  ASSERT_EQ(shape.triangles.size(), 4u);
  EXPECT_EQ(shape.triangles[1].a, 0u);
  EXPECT_EQ(shape.triangles[1].b, 2u);
  EXPECT_EQ(shape.triangles[1].c, 3u);
  EXPECT_EQ(shape.triangles[2].a, 1u);
  // 6 vertices, 4 midpoints and a centroid, then 3 new midpoints (the shared
  // edge 1-2 is known) and a centroid.
  ASSERT_EQ(shape.sample_points.size(), 6u + 5u + 4u);
  EXPECT_EQ(shape.sample_points[6].x, 0.5f);   // edge 0-1
  EXPECT_EQ(shape.sample_points[10].x, 0.5f);  // centroid of the left square
  EXPECT_EQ(shape.sample_points[10].y, 0.5f);
  // Points 11 to 13 are the midpoints of 1-4, 4-5 and 5-2. Adding the shared edge a second time
  // would move the centroid from 14 to 15.
  EXPECT_EQ(shape.sample_points[11].x, 1.5f);  // edge 1-4
  EXPECT_EQ(shape.sample_points[14].x, 1.5f);  // centroid of the right square
  EXPECT_EQ(shape.max.x, 2.0f);
  EXPECT_EQ(shape.max.y, 1.0f);
  EXPECT_EQ(shape.min.z, 0.0f);
  ASSERT_EQ(shape.nodes.size(), 1u);
  EXPECT_EQ(shape.nodes[0].triangles, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  // The box spans x from 0 to 2 and y from 0 to 1, so its half extents are (1, 0.5, 0) and its
  // radius is sqrt(1 + 0.25).
  EXPECT_EQ(shape.nodes[0].centre.x, 1.0f);
  EXPECT_EQ(shape.nodes[0].half_extents.y, 0.5f);
  EXPECT_FLOAT_EQ(shape.nodes[0].radius, std::sqrt(1.25f));
}

TEST(CollisionShapeTest, NodesAreStoredInVisitingOrder) {
  // File order: 0 (front 1, back 2), 1, 2. The back child is visited first.
  CollisionShape shape;
  ASSERT_TRUE(Parse(TwoSquares({{1, 2, {}, {}}, {0xFFFF, 0xFFFF, {0}, {}}, {0xFFFF, 0xFFFF, {}, {1}}}), shape));
  ASSERT_EQ(shape.nodes.size(), 3u);
  // Child links are renumbered with the nodes. File node 1 is stored at position 2 and file node 2
  // at position 1, so keeping the file's numbers would swap the two children.
  EXPECT_EQ(shape.nodes[0].front, 2);
  EXPECT_EQ(shape.nodes[0].back, 1);
  EXPECT_EQ(shape.nodes[1].triangles, (std::vector<std::uint32_t>{2, 3}));  // file node 2: right square
  EXPECT_EQ(shape.nodes[2].triangles, (std::vector<std::uint32_t>{0, 1}));  // file node 1: left square
  EXPECT_EQ(shape.nodes[1].centre.x, 1.5f);
  EXPECT_EQ(shape.nodes[2].centre.x, 0.5f);
  // The root has no faces of its own but covers both children.
  EXPECT_EQ(shape.nodes[0].centre.x, 1.0f);
  EXPECT_EQ(shape.nodes[0].half_extents.x, 1.0f);
}

TEST(CollisionShapeTest, MalformedEntriesFail) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const auto valid = TwoSquares({{0xFFFF, 0xFFFF, {0, 1}, {}}});
  // keep must not exceed the size of the valid entry, or the end iterator runs past it.
  const auto cut = [&](std::size_t keep) {
    return std::vector<std::uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(keep));
  };
  // Offset of the second mesh: title, count, names, first mesh.
  const std::size_t second_mesh = 8 + 2 + 6 + 6 + (2 + 12 + 2 + 4 + 10 + 2 + 4 + 12);
  // Indices are tried one past the end: vertex 6 of six, polygon 2 of two, child 1 of one node.
  // The node rows together demand a tree: starting from node 0, each node is reached exactly once,
  // which rules out loops, shared children and strays. The first mesh is checked too, although
  // nothing of it is kept.
  const Case cases[] = {
      {"empty", {}},
      {"title without NUL", {'a', 'b', 'c'}},
      {"no name count", cut(8 + 1)},
      {"name without NUL", cut(8 + 2 + 3)},
      {"ends in the first mesh", cut(8 + 2 + 6 + 6 + 5)},
      {"ends inside the second mesh", cut(second_mesh + 20)},
      {"ends before the nodes", cut(second_mesh + 2 + 72 + 2 + std::size_t{2} * (4 + 40) + 2 + 4 + 12)},
      {"no vertices in the second mesh",
       ShapeEntryBuilder().Header("t", {}).Mesh(kSquares, kSquarePolygons).Mesh({}, {}).Nodes({{}}).Bytes()},
      {"corner names a missing vertex",
       ShapeEntryBuilder().Header("t", {}).Mesh({}, {}).Mesh(kSquares, {{{0, 1, 6}}}).Nodes({{}}).Bytes()},
      {"corner of the first mesh names a missing vertex", ShapeEntryBuilder()
                                                              .Header("t", {})
                                                              .Mesh({{0, 0, 0}}, {{{1}}})
                                                              .Mesh(kSquares, kSquarePolygons)
                                                              .Nodes({{}})
                                                              .Bytes()},
      {"no node", TwoSquares({})},
      {"node names polygon P", TwoSquares({{0xFFFF, 0xFFFF, {2}, {}}})},
      {"child beyond the nodes", TwoSquares({{1, 0xFFFF, {0}, {}}})},
      {"node is its own child", TwoSquares({{0, 0xFFFF, {0}, {}}})},
      {"two nodes name the same child", TwoSquares({{1, 2, {}, {}}, {0xFFFF, 2, {}, {}}, {0xFFFF, 0xFFFF, {}, {}}})},
      {"node never reached", TwoSquares({{0xFFFF, 0xFFFF, {0}, {}}, {0xFFFF, 0xFFFF, {1}, {}}})},
      {"reference total wrong", ShapeEntryBuilder()
                                    .Header("t", {})
                                    .Mesh({}, {})
                                    .Mesh(kSquares, kSquarePolygons)
                                    .Nodes({{0xFFFF, 0xFFFF, {0}, {}}}, 1)
                                    .Bytes()},
      {"no triangle", ShapeEntryBuilder().Header("t", {}).Mesh({}, {}).Mesh(kSquares, {{{0, 1}}}).Nodes({{}}).Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollisionShape shape;
    std::string name = "entry";
    EXPECT_FALSE(ParseCollisionShape(c.bytes.data(), c.bytes.size(), shape, std::move(name)));
    // The name is used up on failure as well, so a caller that wants to report it needs its own
    // copy.
    EXPECT_TRUE(name.empty());  // NOLINT(bugprone-use-after-move)
  }
  CollisionShape shape;
  EXPECT_FALSE(ParseCollisionShape(nullptr, 10, shape, "entry"));
  // The uncut entry parses, so the rows made with cut fail because of the bytes they lack.
  EXPECT_TRUE(Parse(valid, shape));
}

TEST(CollisionShapeTest, MarkersWithoutTheirValuesFail) {
  auto bytes = ShapeEntryBuilder().Header("t", {}).Mesh({}, {}).Bytes();
  bytes.insert(bytes.end(), {4, 0, 0, 0, 0, 0, 1, 0, 'e', 'y', 'e', 0, 1, 2, 3});  // 3 of the 12 bytes
  CollisionShape shape;
  EXPECT_FALSE(Parse(bytes, shape));
}

// A node may list a polygon more than once, but not so often that a small
// entry expands into gigabytes of triangle numbers.
TEST(CollisionShapeTest, NodeListsAreBoundedByTheShape) {
  // One polygon with 200 corners gives 198 triangles, so each mention of it in a node costs 198
  // triangle numbers.
  EntryPolygon fan;
  std::vector<std::array<std::int32_t, 3>> ring;
  for (std::uint16_t k = 0; k < 200; ++k) {
    ring.push_back({static_cast<std::int32_t>(std::cos(k * 0.0314) * kOne),
                    static_cast<std::int32_t>(std::sin(k * 0.0314) * kOne), 0});
    fan.corners.push_back(k);
  }
  const auto entry = [&](std::size_t repeats) {
    EntryNode node;
    node.first_polygons.assign(repeats, 0);
    return ShapeEntryBuilder().Header("fan", {}).Mesh({}, {}).Mesh(ring, {fan}).Nodes({node}).Bytes();
  };
  CollisionShape shape;
  // Eight mentions make 1584 triangle numbers and pass; nine make 1782 and are refused. 60000
  // mentions would make 11.88 million numbers, about 47 MB, for a single node.
  ASSERT_TRUE(Parse(entry(8), shape));
  EXPECT_EQ(shape.nodes[0].triangles.size(), 8u * 198u);
  EXPECT_FALSE(Parse(entry(9), shape));
  EXPECT_FALSE(Parse(entry(60000), shape));
}

TEST(CollisionShapeTest, DegeneratePolygonsGiveSamplePoints) {
  const std::vector<Vector3> vertices = {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 4.0f, 0.0f}};
  struct Case {
    const char* name;
    std::vector<ShapePolygon> polygons;
    std::size_t triangles;
    std::vector<Vector3> added;  // sample points after the vertices
  };
  // A polygon adds the midpoint of each distinct edge, then its centroid. With two corners, 0-1
  // and 1-0 are the same edge, so (1, 0, 0) appears once as midpoint and once as centroid.
  // Dropping index 9 leaves corners 0 and 2, too few for a triangle. BuildCollisionShape skips
  // such an index, whereas ParseCollisionShape refuses the entry.
  const Case cases[] = {
      {"one corner: its vertex twice", {{1}}, 0, {{2.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}}},
      {"two corners: one edge", {{0, 1}}, 0, {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}},
      {"empty polygon", {{}}, 0, {}},
      {"invalid index skipped", {{0, 9, 2}}, 0, {{0.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 0.0f}}},
      {"triangle",
       {{0, 1, 2}},
       1,
       {{1.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {2.0f / 3.0f, 4.0f / 3.0f, 0.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CollisionShape shape = BuildCollisionShape(vertices, c.polygons, "n");
    EXPECT_EQ(shape.triangles.size(), c.triangles);
    ASSERT_EQ(shape.sample_points.size(), vertices.size() + c.added.size());
    for (std::size_t k = 0; k < c.added.size(); ++k) {
      // The added points start at 3, after the three vertices.
      EXPECT_FLOAT_EQ(shape.sample_points[3 + k].x, c.added[k].x) << k;
      EXPECT_FLOAT_EQ(shape.sample_points[3 + k].y, c.added[k].y) << k;
    }
  }
  const CollisionShape empty = BuildCollisionShape({}, {}, "none");
  // Without vertices the bounds are plain zeros, not the starting values of a minimum and maximum
  // search.
  EXPECT_EQ(empty.max.x, 0.0f);
  EXPECT_EQ(empty.min.y, 0.0f);
}

TEST(CollisionShapeTest, BoxMassPropertiesOfATwoByFourByEightBox) {
  // Only the bounds are set: the mass properties need neither vertices nor triangles.
  CollisionShape shape;
  shape.min = {-1.0f, 3.0f, -4.0f};
  shape.max = {1.0f, 7.0f, 4.0f};
  const MassProperties p = BoxMassProperties(shape, 0.5f, 0.4f, 0.2f, 2.0f);
  // Density 0.5 times the volume 2 * 4 * 8 = 64. The box lies off the origin in y, from 3 to 7, so
  // using a corner coordinate in place of the extent would show here.
  EXPECT_EQ(p.mass, 32.0f);
  // Each moment multiplies the two squared extents across its axis.
  EXPECT_FLOAT_EQ(p.inertia[0], 32.0f * 16.0f * 64.0f / 12.0f);
  EXPECT_FLOAT_EQ(p.inertia[1], 4.0f * 32.0f * 64.0f / 12.0f);
  EXPECT_FLOAT_EQ(p.inertia[2], 4.0f * 32.0f * 16.0f / 12.0f);
  EXPECT_EQ(p.friction, 0.4f);
  EXPECT_EQ(p.linear_drag, 0.2f);
  EXPECT_EQ(p.angular_drag, 2.0f);
}

}  // namespace
}  // namespace quorvel::client::physics
