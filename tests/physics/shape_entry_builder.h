/*
 * Appends fields to one growing byte buffer. Small writers put down text and little-endian
 * integers, and the larger ones combine them into a header, a mesh and a node tree. The order of
 * calls is the order of the bytes, and each writer returns the builder so that calls can be
 * chained. Counts are taken from the lists passed in and narrowed to 16 bits.
 */
#pragma once

// Writes shape entries in the archive's model layout for tests and fuzz seeds.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::client::physics::testing {

struct EntryPolygon {
  std::vector<std::uint16_t> corners;
  std::uint16_t texture = 0;
};

// A child that is not set is written as 0xFFFF.
struct EntryNode {
  std::uint16_t front = 0xFFFF;
  std::uint16_t back = 0xFFFF;
  std::vector<std::uint16_t> first_polygons;   // counted by c1
  std::vector<std::uint16_t> second_polygons;  // counted by c2
};

class ShapeEntryBuilder {
 public:
  // The text has no length in front, only a zero byte after it, so an empty string takes one byte.
  ShapeEntryBuilder& Text(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
  }
  // Low byte first: 0x1234 is written as 0x34, 0x12.
  ShapeEntryBuilder& U16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  ShapeEntryBuilder& I32(std::int32_t v) {
    // Shifting the unsigned copy gives the two's complement bytes for negative values too: -1
    // becomes four 0xFF bytes.
    const auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
    return *this;
  }
  ShapeEntryBuilder& Header(const std::string& title, const std::vector<std::string>& textures) {
    Text(title).U16(static_cast<std::uint16_t>(textures.size()));
    for (const std::string& t : textures) Text(t);
    return *this;
  }
  /// Vertices in 16.16 fixed point.
  ShapeEntryBuilder& Mesh(const std::vector<std::array<std::int32_t, 3>>& vertices,
                          const std::vector<EntryPolygon>& polygons, const std::vector<std::string>& markers = {}) {
    U16(static_cast<std::uint16_t>(vertices.size()));
    for (const auto& v : vertices) I32(v[0]).I32(v[1]).I32(v[2]);
    U16(static_cast<std::uint16_t>(polygons.size()));
    for (const EntryPolygon& p : polygons) {
      U16(p.texture).U16(static_cast<std::uint16_t>(p.corners.size()));
      for (std::uint16_t c : p.corners) U16(c).I32(0).I32(0);
    }
    U16(static_cast<std::uint16_t>(markers.size()));
    for (const std::string& m : markers) Text(m).I32(1).I32(2).I32(3);
    return *this;
  }
  // A nonzero reference_adjust makes the declared total disagree with the lists: with three
  // references and an adjustment of 1, the entry declares 4 but holds 3.
  ShapeEntryBuilder& Nodes(const std::vector<EntryNode>& nodes, int reference_adjust = 0) {
    std::size_t total = 0;
    for (const EntryNode& n : nodes) total += n.first_polygons.size() + n.second_polygons.size();
    U16(static_cast<std::uint16_t>(nodes.size()))
        .U16(static_cast<std::uint16_t>(static_cast<int>(total) + reference_adjust));
    for (const EntryNode& n : nodes) {
      I32(0).U16(n.front).U16(n.back);
      U16(static_cast<std::uint16_t>(n.first_polygons.size()))
          .U16(static_cast<std::uint16_t>(n.second_polygons.size()));
      for (std::uint16_t p : n.first_polygons) U16(p);
      for (std::uint16_t p : n.second_polygons) U16(p);
    }
    return *this;
  }
  std::vector<std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// 1.0 in the fixed point that Mesh takes, so kOne / 2 is one half.
constexpr std::int32_t kOne = 65536;

}  // namespace quorvel::client::physics::testing
