/*
 * Serialises bitmap and shape descriptions into byte vectors, and builds ready-made box shapes to
 * feed the shape encoder. Each encoder fills its own ByteWriter in file order and hands over the
 * bytes at the end. A shape embeds two encoded meshes between its texture names and its node tree.
 * Counts are written as 16-bit fields ahead of their items, so lists must stay within 65,535
 * entries, and indices refer to positions in those lists.
 */
#include "tools/sample_data/asset_encoders.h"

#include "tools/sample_data/byte_writer.h"

namespace quorvel::tools {

// The top bit of the first byte marks transparency, the low bits the kind. Only the dimensions are
// stored, not a length, so indices must hold width * height bytes.
std::vector<std::uint8_t> EncodeFlatBitmap(std::uint16_t width, std::uint16_t height,
                                           const std::vector<std::uint8_t>& indices, bool transparent,
                                           std::uint16_t anchor_x, std::uint16_t anchor_y) {
  ByteWriter out;
  out.U8(transparent ? 0x81 : 0x01).U16(width).U16(height).U16(anchor_x).U16(anchor_y).Bytes(indices);
  return out.Take();
}

std::vector<std::uint8_t> EncodeMipBitmap(const std::vector<std::vector<std::uint8_t>>& levels, bool transparent) {
  ByteWriter out;
  // The field is the exponent of the largest side: levels of sides 1, 2 and 4 store 2. At least
  // one level is required, since an empty list would wrap to 0xFFFF.
  out.U8(transparent ? 0x83 : 0x03).U16(static_cast<std::uint32_t>(levels.size() - 1));
  for (const auto& level : levels) out.Bytes(level);
  return out.Take();
}

std::vector<std::uint8_t> EncodeSolidMipBitmap(int exponent, std::uint8_t index) {
  std::vector<std::vector<std::uint8_t>> levels;
  // A level of side 2^e has 2^(2e) pixels; exponent 3 gives 1 + 4 + 16 + 64 = 85 index bytes.
  for (int e = 0; e <= exponent; ++e) levels.emplace_back(std::size_t{1} << (2 * e), index);
  return EncodeMipBitmap(levels);
}

std::vector<std::uint8_t> EncodeShapeMesh(const ShapeMeshSpec& mesh) {
  ByteWriter out;
  out.U16(static_cast<std::uint32_t>(mesh.vertices.size()));
  for (const auto& v : mesh.vertices) out.Fixed(v[0]).Fixed(v[1]).Fixed(v[2]);
  out.U16(static_cast<std::uint32_t>(mesh.polygons.size()));
  for (const auto& p : mesh.polygons) {
    out.U16(p.texture).U16(static_cast<std::uint32_t>(p.corners.size()));
    // Each corner takes 10 bytes: a 16-bit vertex index and two 32-bit fixed-point texture
    // coordinates.
    for (const auto& c : p.corners) out.U16(c.vertex).Fixed(c.u).Fixed(c.v);
  }
  out.U16(static_cast<std::uint32_t>(mesh.markers.size()));
  for (const auto& m : mesh.markers) out.String(m.name).Fixed(m.position[0]).Fixed(m.position[1]).Fixed(m.position[2]);
  return out.Take();
}

std::vector<std::uint8_t> EncodeShape(const ShapeSpec& shape) {
  ByteWriter out;
  out.String(shape.name).U16(static_cast<std::uint32_t>(shape.textures.size()));
  for (const auto& t : shape.textures) out.String(t);
  out.Bytes(EncodeShapeMesh(shape.first_mesh)).Bytes(EncodeShapeMesh(shape.second_mesh));
  // The total of face references precedes the nodes in the output, so it is summed in a pass of
  // its own.
  std::uint32_t references = 0;
  for (const auto& n : shape.nodes) references += static_cast<std::uint32_t>(n.faces_a.size() + n.faces_b.size());
  out.U16(static_cast<std::uint32_t>(shape.nodes.size())).U16(references);
  for (const auto& n : shape.nodes) {
    out.Zeros(4).U16(n.first_child).U16(n.second_child);
    out.U16(static_cast<std::uint32_t>(n.faces_a.size())).U16(static_cast<std::uint32_t>(n.faces_b.size()));
    for (const auto f : n.faces_a) out.U16(f);
    for (const auto f : n.faces_b) out.U16(f);
  }
  out.Zeros(4).U16(static_cast<std::uint32_t>(shape.extra_records.size()));
  for (const auto& r : shape.extra_records) {
    // The zero-filled tail is sized by the three counts: a = 1, b = 2, c = 1 needs 6 * 3 + 7 = 25
    // bytes, making the record 49 bytes long.
    out.Zeros(18).U16(r.a).U16(r.b).U16(r.c).Zeros(6u * (r.a + r.b) + 7u * r.c);
  }
  return out.Take();
}

ShapeSpec BoxShape(const std::string& name, const std::string& texture, const std::array<double, 3>& half_sizes) {
  const auto [x, y, z] = half_sizes;
  ShapeMeshSpec mesh;
  // Vertices 0 to 3 go round the bottom and 4 to 7 round the top, each top vertex directly above
  // the one numbered four less.
  mesh.vertices = {{-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z}, {-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}};
  // Counter-clockwise seen from outside: every face's normal points out.
  const std::uint16_t faces[6][4] = {{0, 3, 2, 1}, {0, 1, 5, 4}, {4, 5, 6, 7},
                                     {3, 7, 6, 2}, {1, 2, 6, 5}, {0, 4, 7, 3}};
  const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Polygon order follows the face table, and the node chain refers to these numbers. Polygon 2 is
  // the top, which SampleVehicleShape and SamplePadShape rely on to retexture it.
  for (const auto& face : faces) {
    ShapePolygonSpec polygon{0, {}};
    for (int c = 0; c < 4; ++c) polygon.corners.push_back({face[c], uv[c][0], uv[c][1]});
    mesh.polygons.push_back(polygon);
  }
  mesh.markers = {{"top", {0.0, 0.0, z}}};
  // Both meshes start as equal copies, so a change meant for both must be made to each.
  ShapeSpec shape{name, {texture}, mesh, mesh, {}, {}};
  // The walk splits at a node's first face and tests a triangle only against
  // the faces of the nodes whose planes it crosses: each face needs a node of
  // its own, and the rest of the box lies behind it.
  for (std::uint16_t f = 0; f < 6; ++f) {
    // Faces 0 to 4 link to the next node; face 5 gets 0xFFFF, which ends the chain.
    const std::uint16_t next = f + 1 < 6 ? static_cast<std::uint16_t>(f + 1) : std::uint16_t{0xFFFF};
    shape.nodes.push_back({0xFFFF, next, {f}, {}});
  }
  return shape;
}

ShapeSpec BoxShape(const std::string& name, const std::string& texture, double half_size) {
  return BoxShape(name, texture, {half_size, half_size, half_size});
}

}  // namespace quorvel::tools
