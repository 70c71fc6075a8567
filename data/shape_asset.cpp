// Shape file (little-endian, no padding; string = bytes up to a 0 byte;
// 16.16 = signed 32-bit fixed point):
//   name, u16 T, T texture names, first mesh, second mesh,
//   u16 N (nodes, >= 1), u16 R (sum of face counts),
//   N nodes {4 skipped, u16 child, u16 child, u16 A, u16 B, (A + B) u16 faces},
//   4 skipped, u16 S, S records {18 skipped, u16 a, u16 b, u16 c, 6(a + b) + 7c payload}, end.
// Mesh: u16 V, V x {x, y, z 16.16}, u16 P,
//   P x {u16 texture, u16 n, n x {u16 vertex, u 16.16, v 16.16}}, u16 M, M x {name, x, y, z 16.16}.
#include "data/shape_asset.h"

#include <algorithm>
#include <cstring>

#include "data/asset_cursor.h"
#include "data/asset_error.h"

namespace quorvel::client::data {
namespace {

constexpr std::uint16_t kNoChild = 0xFFFF;
constexpr std::uint64_t kVertexBytes = 12;
constexpr std::uint64_t kCornerBytes = 10;
constexpr std::uint64_t kNodeSkippedBytes = 4;
constexpr std::uint64_t kTrailerSkippedBytes = 4;
constexpr std::uint64_t kRecordSkippedBytes = 18;

float ReadFixed(AssetCursor& cursor) {
  const auto raw = static_cast<std::int32_t>(cursor.ReadU32());
  return static_cast<float>(static_cast<double>(raw) / 65536.0);
}

std::string ReadString(AssetCursor& cursor) {
  const std::uint64_t remaining = cursor.Remaining();
  const auto* start = cursor.Here();
  const void* zero = remaining == 0 ? nullptr : std::memchr(start, 0, remaining);
  if (zero == nullptr) ThrowTruncatedAsset(cursor.Size());
  const auto length = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - start);
  std::string text(reinterpret_cast<const char*>(start), length);
  cursor.Skip(length + 1);
  return text;
}

// Reserve no more than the remaining bytes could hold, so a count alone never asks for memory.
template <typename T>
void ReserveBounded(std::vector<T>& items, std::uint64_t count, const AssetCursor& cursor, std::uint64_t min_bytes) {
  items.reserve(static_cast<std::size_t>(std::min(count, cursor.Remaining() / min_bytes)));
}

}  // namespace

ShapeMesh ParseShapeMesh(AssetCursor& cursor, std::uint16_t texture_count) {
  ShapeMesh mesh;
  const std::uint16_t vertex_count = cursor.ReadU16();
  ReserveBounded(mesh.vertices, vertex_count, cursor, kVertexBytes);
  for (std::uint32_t i = 0; i < vertex_count; ++i) {
    physics::Vector3 vertex;
    vertex.x = ReadFixed(cursor);
    vertex.y = ReadFixed(cursor);
    vertex.z = ReadFixed(cursor);
    mesh.vertices.push_back(vertex);
  }
  const std::uint16_t polygon_count = cursor.ReadU16();
  ReserveBounded(mesh.polygons, polygon_count, cursor, 4 + 3 * kCornerBytes);
  for (std::uint32_t p = 0; p < polygon_count; ++p) {
    ShapePolygon polygon;
    polygon.texture = cursor.ReadU16();
    const std::uint16_t corner_count = cursor.ReadU16();
    if (polygon.texture >= texture_count || corner_count < 3) ThrowAssetError("Invalid shape polygon");
    ReserveBounded(polygon.corners, corner_count, cursor, kCornerBytes);
    for (std::uint32_t c = 0; c < corner_count; ++c) {
      ShapeCorner corner;
      corner.vertex = cursor.ReadU16();
      corner.u = ReadFixed(cursor);
      corner.v = ReadFixed(cursor);
      if (corner.vertex >= vertex_count) ThrowAssetError("Shape vertex index is out of range");
      polygon.corners.push_back(corner);
    }
    mesh.polygons.push_back(std::move(polygon));
  }
  const std::uint16_t marker_count = cursor.ReadU16();
  for (std::uint32_t m = 0; m < marker_count; ++m) {
    ShapeMarker marker;
    marker.name = ReadString(cursor);
    marker.x = ReadFixed(cursor);
    marker.y = ReadFixed(cursor);
    marker.z = ReadFixed(cursor);
    mesh.markers.push_back(std::move(marker));
  }
  return mesh;
}

ShapeAsset ParseShape(const std::vector<std::uint8_t>& bytes) {
  AssetCursor cursor(bytes);
  ShapeAsset shape;
  shape.name = ReadString(cursor);
  const std::uint16_t texture_count = cursor.ReadU16();
  for (std::uint32_t t = 0; t < texture_count; ++t) shape.texture_names.push_back(ReadString(cursor));
  shape.first_mesh = ParseShapeMesh(cursor, texture_count);
  shape.second_mesh = ParseShapeMesh(cursor, texture_count);

  const std::uint16_t node_count = cursor.ReadU16();
  const std::uint16_t reference_total = cursor.ReadU16();
  if (node_count == 0) ThrowAssetError("Shape hierarchy has no root");
  const std::size_t face_limit = shape.second_mesh.polygons.size();
  std::uint64_t reference_sum = 0;
  for (std::uint32_t n = 0; n < node_count; ++n) {
    cursor.Skip(kNodeSkippedBytes);
    const std::uint16_t first_child = cursor.ReadU16();
    const std::uint16_t second_child = cursor.ReadU16();
    const std::uint32_t face_count_a = cursor.ReadU16();
    const std::uint32_t faces = face_count_a + cursor.ReadU16();
    for (const std::uint16_t child : {first_child, second_child}) {
      if (child != kNoChild && child >= node_count) ThrowAssetError("Invalid shape hierarchy child");
    }
    for (std::uint32_t f = 0; f < faces; ++f) {
      if (cursor.ReadU16() >= face_limit) ThrowAssetError("Invalid shape hierarchy face");
    }
    reference_sum += faces;
  }
  if (reference_sum != reference_total) ThrowAssetError("Shape hierarchy reference count mismatch");

  cursor.Skip(kTrailerSkippedBytes);
  const std::uint16_t record_count = cursor.ReadU16();
  for (std::uint32_t r = 0; r < record_count; ++r) {
    cursor.Skip(kRecordSkippedBytes);
    const std::uint64_t a = cursor.ReadU16();
    const std::uint64_t b = cursor.ReadU16();
    const std::uint64_t c = cursor.ReadU16();
    cursor.Skip(6 * (a + b) + 7 * c);
  }
  if (cursor.Remaining() != 0) ThrowAssetError("Unparsed trailing asset bytes");
  shape.node_count = node_count;
  shape.extra_record_count = record_count;
  return shape;
}

ShapeAsset MakeTileZeroShape(const std::string& model_name) {
  ShapeAsset shape;
  shape.name = model_name;
  shape.texture_names = {kTileZeroName};
  constexpr float h = 4.0f;
  shape.second_mesh.vertices = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                                {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
  constexpr std::uint16_t kFaces[6][4] = {{0, 3, 1, 2}, {0, 1, 5, 4}, {4, 5, 6, 7},
                                          {6, 2, 5, 7}, {5, 1, 2, 6}, {4, 0, 5, 7}};
  for (const auto& face : kFaces) {
    ShapePolygon polygon;
    for (const std::uint16_t vertex : face) polygon.corners.push_back({vertex, 0.0f, 0.0f});
    shape.second_mesh.polygons.push_back(std::move(polygon));
  }
  shape.first_mesh = shape.second_mesh;
  return shape;
}

}  // namespace quorvel::client::data
