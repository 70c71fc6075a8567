/*
 * Drives the shape parser with byte strings built in memory and compares either the parsed fields
 * or the exact error text. Small builders supply valid beginnings, and each case then appends or
 * alters the few bytes it is about. The layout they write is name, textures, first mesh, second
 * mesh, node hierarchy, 4 skipped bytes and extra records. Many cases end right after the bad
 * value, which also pins the order in which the parser reads and checks. The last test covers a
 * shape made in code, without any bytes to parse.
 */
#include "data/shape_asset.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/byte_writer.h"

namespace quorvel::client::data {
namespace {

using Bytes = std::vector<std::uint8_t>;
using physics::Vector3;
using tools::ByteWriter;

// Vector3 carries no comparison of its own.
std::vector<std::array<float, 3>> Coordinates(const std::vector<Vector3>& vertices) {
  std::vector<std::array<float, 3>> out;
  out.reserve(vertices.size());
  for (const Vector3& v : vertices) out.push_back({v.x, v.y, v.z});
  return out;
}

// Keeps only the outcome of the parse. An exception that is not a std::runtime_error passes
// through and fails the calling test.
std::string ErrorOf(const Bytes& bytes) {
  try {
    ParseShape(bytes);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

// The smallest valid shape, 38 bytes: name "s" (0..1), T = 0 (2..3), two empty meshes
// (4..9, 10..15), N = 1 and R = 0 (16..19), one node (20..31), 4 skipped bytes (32..35),
// S = 0 (36..37).
Bytes MinimalShape() {
  ByteWriter w;
  w.String("s").U16(0).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0).U16(1).U16(0);
  // In the node, 0xFFFF in a child link means no child, and the last two values count its two
  // lists of face references. Both are 0 here, which agrees with R = 0.
  w.Zeros(4).U16(0xFFFF).U16(0xFFFF).U16(0).U16(0).Zeros(4).U16(0);
  return w.Take();
}

// One texture "t" and a first mesh of one triangle over three vertices; a second mesh
// that the caller writes; then the hierarchy.
ByteWriter HeadWithTriangle() {
  ByteWriter w;
  w.String("tri").U16(1).String("t");
  w.U16(3).Fixed(0).Fixed(0).Fixed(0).Fixed(1).Fixed(0).Fixed(0).Fixed(0).Fixed(1).Fixed(0);
  // One polygon with texture 0 and three corners, each a vertex index followed by u and v. The
  // zero after it is the marker count, so the caller's next value is the second mesh's vertex
  // count.
  w.U16(1).U16(0).U16(3).U16(0).Fixed(0).Fixed(0).U16(1).Fixed(1).Fixed(0).U16(2).Fixed(0).Fixed(1);
  w.U16(0);
  return w;
}

TEST(ShapeAsset, ParsesEveryFieldOfAWrittenShape) {
  tools::ShapeSpec written = tools::BoxShape("crate", "wood", 2.0);
  written.textures.push_back("metal");
  // Two polygons here against six in the second mesh, so swapped meshes would show up.
  written.first_mesh.polygons.resize(2);
  written.second_mesh.markers.push_back({"gun", {-1.0, 0.5, 1.5}});
  // The box's six nodes, one a face, and one more node that names the first.
  written.nodes[0].first_child = static_cast<std::uint16_t>(written.nodes.size());
  written.nodes.push_back({0xFFFF, 0, {}, {}});
  written.extra_records = {{1, 0, 1}, {0, 0, 0}};
  const ShapeAsset shape = ParseShape(tools::EncodeShape(written));
  EXPECT_EQ(shape.name, "crate");
  EXPECT_EQ(shape.texture_names, (std::vector<std::string>{"wood", "metal"}));
  EXPECT_EQ(shape.first_mesh.polygons.size(), 2u);
  ASSERT_EQ(shape.second_mesh.vertices.size(), 8u);
  EXPECT_EQ(Coordinates(shape.second_mesh.vertices)[6], (std::array<float, 3>{2.0f, 2.0f, 2.0f}));
  ASSERT_EQ(shape.second_mesh.polygons.size(), 6u);
  const ShapePolygon& top = shape.second_mesh.polygons[2];
  ASSERT_EQ(top.corners.size(), 4u);
  EXPECT_EQ(top.corners[2].vertex, 6);
  EXPECT_EQ(top.corners[2].u, 1.0f);
  EXPECT_EQ(top.corners[2].v, 1.0f);
  ASSERT_EQ(shape.second_mesh.markers.size(), 2u);
  EXPECT_EQ(shape.second_mesh.markers[1].name, "gun");
  EXPECT_EQ(shape.second_mesh.markers[1].x, -1.0f);
  EXPECT_EQ(shape.second_mesh.markers[1].z, 1.5f);
  EXPECT_EQ(shape.node_count, 7u);
  EXPECT_EQ(shape.extra_record_count, 2u);
  EXPECT_EQ(shape.geometry, nullptr);
}

TEST(ShapeAsset, FixedPointCoordinates) {
  struct Case {
    std::uint32_t raw;
    float value;
  };
  // The raw value is a signed 32-bit number divided by 65536: 0x00018000 is 98304, which gives
  // 1.5. The largest one, 2147483647 / 65536, lies just under 32768 and rounds up to it because a
  // float has 24 significant bits.
  const Case cases[] = {{0x00018000u, 1.5f},
                        {0xFFFF0000u, -1.0f},
                        {0x00000001u, 1.0f / 65536.0f},
                        {0x80000000u, -32768.0f},
                        {0x7FFFFFFFu, 32768.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    ByteWriter w;
    w.String("p").U16(0).U16(1).U32(c.raw).U32(0).U32(0).U16(0).U16(0);
    w.U16(0).U16(0).U16(0).U16(1).U16(0).Zeros(4).U16(0xFFFF).U16(0xFFFF).U16(0).U16(0).Zeros(4).U16(0);
    EXPECT_EQ(ParseShape(w.Take()).first_mesh.vertices.at(0).x, c.value);
  }
}

TEST(ShapeAsset, EveryTruncationOfTheSmallestShapeReportsItsOffset) {
  const Bytes whole = MinimalShape();
  ASSERT_EQ(whole.size(), 38u);
  EXPECT_EQ(ErrorOf(whole), "no error");
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    // The name scan reports the file size; a node or the 4 skipped bytes before S
    // report their start; every other field its first missing byte.
    std::size_t offset = length;
    // Lengths 20 to 23 cut the four bytes that open the node, which are taken as one block: 22
    // bytes report 20. From 24 on the node's 16-bit values report the first missing byte again, so
    // 27 bytes report 27.
    if (length >= 20 && length < 24) offset = 20;
    if (length >= 32 && length < 36) offset = 32;
    EXPECT_EQ(ErrorOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))),
              "Truncated binary asset at byte " + std::to_string(offset));
  }
}

TEST(ShapeAsset, StructuralFailuresHaveTheirFixedTexts) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    std::string error;
  };
  // Hierarchy over a second mesh of `polygons` copies of the first mesh's triangle.
  const auto with_second = [](int polygons) {
    ByteWriter w = HeadWithTriangle();
    // Three vertices at the origin take 36 bytes. Their positions play no part in these cases,
    // only the number of polygons does. The closing zero is the marker count, so a case goes on
    // with N and R.
    w.U16(3).Zeros(36).U16(static_cast<std::uint32_t>(polygons));
    for (int p = 0; p < polygons; ++p) w.U16(0).U16(3).U16(0).Zeros(8).U16(1).Zeros(8).U16(2).Zeros(8);
    w.U16(0);
    return w;
  };
  const std::vector<Case> cases = {
      {"name without terminator",
       [] {
         return Bytes{'a', 'b'};
       },
       "Truncated binary asset at byte 2"},
      {"two corners",
       [] {
         ByteWriter w;
         // The data stops after the corner count, at byte 14. Getting the polygon error and not a
         // truncation shows that the count is checked before any corner is read.
         w.String("x").U16(1).String("t").U16(0).U16(1).U16(0).U16(2);
         return w.Take();
       },
       "Invalid shape polygon"},
      {"texture index equal to T",
       [] {
         ByteWriter w;
         // T is 1, so 0 is the only valid texture index. This too is rejected before the corners
         // are read.
         w.String("x").U16(1).String("t").U16(0).U16(1).U16(1).U16(3);
         return w.Take();
       },
       "Invalid shape polygon"},
      {"vertex index equal to V",
       [] {
         ByteWriter w;
         // V is 1 and the corner names vertex 1. Its u and v are present in full, since the index
         // is checked only after them, as the next case shows.
         w.String("x").U16(1).String("t").U16(1).Zeros(12).U16(1).U16(0).U16(3).U16(1).Zeros(8);
         return w.Take();
       },
       "Shape vertex index is out of range"},
      {"file ends inside that corner's v",
       [] {
         ByteWriter w;
         // The same bad vertex index as above, but v lacks its last two bytes, so the truncation
         // is reported first.
         w.String("x").U16(1).String("t").U16(1).Zeros(12).U16(1).U16(0).U16(3).U16(1).Zeros(6);
         return w.Take();  // 6 + 2 + 12 + 2 + 4 + 2 + 6 = 34 bytes
       },
       "Truncated binary asset at byte 34"},
      {"marker name without terminator",
       [] {
         ByteWriter w;
         // Ten bytes up to the marker count and four letters make 14. A name without an end
         // reports the file size.
         w.String("x").U16(0).U16(0).U16(0).U16(1).Text("mark");
         return w.Take();
       },
       "Truncated binary asset at byte 14"},
      {"no root",
       [&] {
         ByteWriter w = with_second(1);
         w.U16(0).U16(0).Zeros(4).U16(0);
         return w.Take();
       },
       "Shape hierarchy has no root"},
      {"child link equal to N",
       [&] {
         ByteWriter w = with_second(1);
         // With N = 1 only node 0 exists. The second link holds 1, while 0xFFFF in the first is
         // accepted as no child.
         w.U16(1).U16(0).Zeros(4).U16(0xFFFF).U16(1).U16(0).U16(0).Zeros(4).U16(0);
         return w.Take();
       },
       "Invalid shape hierarchy child"},
      {"face index equal to the second mesh's polygon count",
       [&] {
         // Face 0 exists in the first mesh, but the second mesh has no polygons.
         ByteWriter w = with_second(0);
         w.U16(1).U16(1).Zeros(4).U16(0xFFFF).U16(0xFFFF).U16(1).U16(0).U16(0).Zeros(4).U16(0);
         return w.Take();
       },
       "Invalid shape hierarchy face"},
      {"reference total mismatch",
       [&] {
         ByteWriter w = with_second(2);
         // R announces 3 references, but the node's two lists hold 1 + 1 = 2. Both indices, 0 and
         // 1, are valid, so only the total can fail.
         w.U16(1).U16(3).Zeros(4).U16(0xFFFF).U16(0xFFFF).U16(1).U16(1).U16(0).U16(1).Zeros(4).U16(0);
         return w.Take();
       },
       "Shape hierarchy reference count mismatch"},
      {"one byte after S = 0",
       [] {
         Bytes b = MinimalShape();
         b.push_back(0);
         return b;
       },
       "Unparsed trailing asset bytes"},
      {"extra record header cut short",
       [] {
         Bytes b = MinimalShape();
         // Byte 36 is the low byte of S, so this announces one extra record. Its header takes 24
         // bytes from byte 38; the 17 added here end inside the first 18, which report their
         // start.
         b[36] = 1;
         b.resize(b.size() + 17);
         return b;
       },
       "Truncated binary asset at byte 38"},
      {"extra record payload one byte short",
       [] {
         Bytes b = MinimalShape();
         b[36] = 1;
         ByteWriter w;
         // The header fills bytes 38 to 61 and asks for 6 * (1 + 0) + 7 * 1 = 13 payload bytes.
         // With 12 there, the error names the payload's start, 62.
         w.Zeros(18).U16(1).U16(0).U16(1).Zeros(12);
         b.insert(b.end(), w.Data().begin(), w.Data().end());
         return b;
       },
       "Truncated binary asset at byte 62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.make()), c.error);
  }
}

TEST(ShapeAsset, ExtraRecordPayloadIsSixTimesABPlusSevenC) {
  Bytes b = MinimalShape();
  b[36] = 2;
  ByteWriter w;
  w.Zeros(18).U16(1).U16(0).U16(1).Zeros(13);  // a = 1, b = 0, c = 1: 13 payload bytes
  // Here the payload is 6 * (0 + 2) + 7 * 0 = 12 bytes. A wrong size for either record would shift
  // the reading and end in a truncation or trailing bytes.
  w.Zeros(18).U16(0).U16(2).U16(0).Zeros(12);
  b.insert(b.end(), w.Data().begin(), w.Data().end());
  const ShapeAsset shape = ParseShape(b);
  EXPECT_EQ(shape.extra_record_count, 2u);
  EXPECT_EQ(shape.node_count, 1u);
}

TEST(ShapeAsset, FaceIndicesCheckTheSecondMeshOnly) {
  ByteWriter w = HeadWithTriangle();
  // Second mesh: two triangles, so face 1 is valid there though the first mesh has one.
  w.U16(3).Zeros(36).U16(2);
  for (int p = 0; p < 2; ++p) w.U16(0).U16(3).U16(0).Zeros(8).U16(1).Zeros(8).U16(2).Zeros(8);
  // N = 1 and R = 2, with one reference in each of the node's lists: face 1, then face 0.
  w.U16(0).U16(1).U16(2).Zeros(4).U16(0xFFFF).U16(0xFFFF).U16(1).U16(1).U16(1).U16(0).Zeros(4).U16(0);
  const ShapeAsset shape = ParseShape(w.Take());
  EXPECT_EQ(shape.second_mesh.polygons.size(), 2u);
  EXPECT_EQ(shape.first_mesh.polygons.size(), 1u);
}

TEST(ShapeAsset, TileZeroIsTheHalfSizeFourCube) {
  const ShapeAsset shape = MakeTileZeroShape("ghost");
  EXPECT_EQ(shape.name, "ghost");
  EXPECT_EQ(shape.texture_names, std::vector<std::string>{"Tile Zero"});
  const std::vector<std::array<float, 3>> vertices = {{-4, -4, -4}, {4, -4, -4}, {4, 4, -4}, {-4, 4, -4},
                                                      {-4, -4, 4},  {4, -4, 4},  {4, 4, 4},  {-4, 4, 4}};
  EXPECT_EQ(Coordinates(shape.second_mesh.vertices), vertices);
  // Corners are compared position by position, so the same four vertices in another order would
  // fail.
  const std::vector<std::vector<int>> faces = {{0, 3, 1, 2}, {0, 1, 5, 4}, {4, 5, 6, 7},
                                               {6, 2, 5, 7}, {5, 1, 2, 6}, {4, 0, 5, 7}};
  ASSERT_EQ(shape.second_mesh.polygons.size(), faces.size());
  for (std::size_t p = 0; p < faces.size(); ++p) {
    SCOPED_TRACE(p);
    const ShapePolygon& polygon = shape.second_mesh.polygons[p];
    EXPECT_EQ(polygon.texture, 0);
    ASSERT_EQ(polygon.corners.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
      EXPECT_EQ(polygon.corners[c].vertex, faces[p][c]);
      EXPECT_EQ(polygon.corners[c].u, 0.0f);
      EXPECT_EQ(polygon.corners[c].v, 0.0f);
    }
  }
  EXPECT_TRUE(shape.second_mesh.markers.empty());
  EXPECT_EQ(Coordinates(shape.first_mesh.vertices), vertices);
  EXPECT_EQ(shape.first_mesh.polygons.size(), 6u);
  // A parsed shape without nodes is refused for having no root. This one is not read from bytes
  // and has none.
  EXPECT_EQ(shape.node_count, 0u);
  EXPECT_EQ(shape.extra_record_count, 0u);
  EXPECT_EQ(shape.geometry, nullptr);
}

}  // namespace
}  // namespace quorvel::client::data
