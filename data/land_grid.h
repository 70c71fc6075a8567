#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "maths/vector3.h"

namespace quorvel::client::data {

inline constexpr std::uint32_t kMinLandSide = 2;
inline constexpr std::uint32_t kMaxLandSide = 2048;
/// The world's border tiles and sky reach twice the extent, which a float must hold.
inline constexpr float kMaxLandExtent = std::numeric_limits<float>::max() / 2.0f;

/// The map's terrain: a regular grid of vertex heights with one terrain tag per cell.
/// Vertex (c, r) lies at x = c * extent_x / (columns - 1), y = r * extent_y / (rows - 1); z is up.
struct LandGrid {
  std::uint32_t columns = 0;  // vertices along x
  std::uint32_t rows = 0;     // vertices along y
  float extent_x = 0.0f;      // world size along x
  float extent_y = 0.0f;
  std::vector<float> heights;           // columns x rows, row by row: column c, row r at r * columns + c
  std::vector<std::int32_t> cell_tags;  // (columns - 1) x (rows - 1) indices into the map's terrain tags

  /// Height under (x, y) on the triangulated grid; points outside the grid are clamped to it.
  float HeightAt(float x, float y) const;
  /// The vertex (column, row) in world space; throws std::out_of_range outside the grid.
  physics::Vector3 VertexPosition(std::uint32_t column, std::uint32_t row) const;
};

/// Reads a "land" text file.
LandGrid ParseLand(std::string_view text);

}  // namespace quorvel::client::data
