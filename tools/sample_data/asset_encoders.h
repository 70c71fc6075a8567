#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::tools {

/// A kind 1 bitmap file: one width x height level of palette indices, row by row.
std::vector<std::uint8_t> EncodeFlatBitmap(std::uint16_t width, std::uint16_t height,
                                           const std::vector<std::uint8_t>& indices, bool transparent = false,
                                           std::uint16_t anchor_x = 0, std::uint16_t anchor_y = 0);

/// A kind 3 bitmap file; `levels` are the square levels smallest first (sides 1, 2, 4 ...).
std::vector<std::uint8_t> EncodeMipBitmap(const std::vector<std::vector<std::uint8_t>>& levels,
                                          bool transparent = false);

/// A mip chain of side 2^exponent whose every level is one palette index.
std::vector<std::uint8_t> EncodeSolidMipBitmap(int exponent, std::uint8_t index);

struct ShapeCornerSpec {
  std::uint16_t vertex;
  double u;
  double v;
};
struct ShapePolygonSpec {
  std::uint16_t texture;
  std::vector<ShapeCornerSpec> corners;
};
struct ShapeMarkerSpec {
  std::string name;
  std::array<double, 3> position;
};
struct ShapeMeshSpec {
  std::vector<std::array<double, 3>> vertices;
  std::vector<ShapePolygonSpec> polygons;
  std::vector<ShapeMarkerSpec> markers;
};
struct ShapeNodeSpec {
  std::uint16_t first_child = 0xFFFF;
  std::uint16_t second_child = 0xFFFF;
  std::vector<std::uint16_t> faces_a;
  std::vector<std::uint16_t> faces_b;
};
struct ShapeExtraRecordSpec {
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::uint16_t c = 0;
};
struct ShapeSpec {
  std::string name;
  std::vector<std::string> textures;
  ShapeMeshSpec first_mesh;
  ShapeMeshSpec second_mesh;
  std::vector<ShapeNodeSpec> nodes;  // the reference total is their face sum
  std::vector<ShapeExtraRecordSpec> extra_records;
};

std::vector<std::uint8_t> EncodeShapeMesh(const ShapeMeshSpec& mesh);
std::vector<std::uint8_t> EncodeShape(const ShapeSpec& shape);

/// A box of the given half-sizes along x, y and z with one texture on every face and one
/// marker at the top. Its tree is a chain of six nodes, one face each (-z, -y, +z, +y, +x,
/// -x), each node's second child the next: the box is convex, so every other face lies on the
/// negative side of each face's plane, and every node's faces lie in that node's plane.
ShapeSpec BoxShape(const std::string& name, const std::string& texture, const std::array<double, 3>& half_sizes);
/// A cube of the given half-size.
ShapeSpec BoxShape(const std::string& name, const std::string& texture, double half_size);

}  // namespace quorvel::tools
