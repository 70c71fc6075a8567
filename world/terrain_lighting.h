#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "data/bitmap.h"
#include "data/land_grid.h"
#include "maths/vector3.h"

// Terrain light levels run 0..127; level 32 shows a palette colour unchanged.
// Grids and lightmaps hold levels as signed 16.16 fixed point.

namespace quorvel::client::world {

/// Static light levels and quantised heights of one land grid or border tile.
struct LightingGrid {
  std::uint32_t columns = 0;  // vertices per row, at least 2
  std::uint32_t rows = 0;     // at least 2
  float origin_x = 0.0f;      // world position of vertex (0, 0)
  float origin_y = 0.0f;
  float cell_x = 0.0f;
  float cell_y = 0.0f;
  std::vector<float> heights;        // row-major, quantised to 4096 steps
  std::vector<std::int32_t> levels;  // row-major, level * 65536 + 32768

  /// Lightmap coordinates of a world point: 0..1 over the grid.
  std::pair<float, float> TextureCoordinate(float x, float y) const;
};

/// A round light of one frame; negative intensity darkens.
struct DynamicLight {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float intensity = 0.0f;     // 1.0 adds 128 levels at the centre
  float inner_radius = 0.0f;  // full strength up to here
  float outer_radius = 0.0f;  // nothing beyond here
};

/// 128 light levels x 256 palette entries, entry level * 256 + index.
using PaletteShadeTable = std::vector<std::uint32_t>;

inline constexpr std::uint32_t kShadeTableSize = 128 * 256;
/// Level 32 and a half: the palette's own colours.
inline constexpr std::int32_t kNeutralTexel = 0x208000;
/// Level 127, the brightest a lightmap texel gets.
inline constexpr std::int32_t kBrightestTexel = 0x7F0000;

/// Unnormalised normal of the cell whose lowest corner is vertex (i, j).
physics::Vector3 CellNormal(const data::LandGrid& land, std::uint32_t i, std::uint32_t j);
/// Static level 0..127 of vertex (i, j) from the sun and the local relief.
int VertexLightLevel(const data::LandGrid& land, std::uint32_t i, std::uint32_t j);

/// Throws std::invalid_argument "Invalid lighting terrain" for a grid with
/// fewer than two columns or rows, a wrong height count, a non-positive
/// extent or a height that is not finite.
LightingGrid BuildLightingGrid(const data::LandGrid& land, float origin_x, float origin_y);

/// The grid's static levels (or level 32 everywhere) plus the lights.
std::vector<std::int32_t> BuildTerrainLightmap(const LightingGrid& grid, const std::vector<DynamicLight>& lights,
                                               bool static_lighting);

/// Each palette colour at each light level: from the palette's own ramps
/// when palette_shading is set, else scaled by level / 32.
PaletteShadeTable BuildPaletteShadeTable(const data::Palette& palette, bool palette_shading);

/// Strength of a timed light: 1 up to 170 ms, falling to 0 at 970 ms.
float LightFade(std::uint64_t age_ms);

}  // namespace quorvel::client::world
