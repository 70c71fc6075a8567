/*
 * Lights terrain on the processor and builds the colour tables that the light levels select from.
 * BuildLightingGrid checks a land's heights once and stores, per vertex, a quantised height and a
 * static sun and relief level in 16.16 fixed point. BuildTerrainLightmap copies those levels and
 * adds the dynamic lights, measuring distance to the stored heights; the grid stays unchanged, so
 * it can be reused with another set of lights. BuildPaletteShadeTable gives the colour of each
 * palette entry at each level, and LightFade gives a brightness factor by age. The functions share
 * no mutable state.
 */
#include "world/terrain_lighting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "data/shade_index_table.h"

namespace quorvel::client::world {
namespace {

using data::LandGrid;
using physics::Vector3;

// The sun shines from (2, 3, 0.4), normalised.
const Vector3 kSunDirection{static_cast<float>(2.0 / std::sqrt(13.16)), static_cast<float>(3.0 / std::sqrt(13.16)),
                            static_cast<float>(0.4 / std::sqrt(13.16))};

constexpr int kQuantSteps = 4096;
// Just under 128 levels in 16.16, so the shift by 16 gives at most 127, the last row of a
// 128-level shade table.
constexpr std::int32_t kMaxStaticFixed = 0x7FFFFF;

// Heights lie row by row along x. The indices are not checked, so callers must keep i below
// columns and j below rows.
float Height(const LandGrid& land, std::uint32_t i, std::uint32_t j) {
  return land.heights[static_cast<std::size_t>(j) * land.columns + i];
}

// The extent spans one cell fewer than there are vertices, so at least two columns are needed: one
// would divide by zero and zero would wrap around. The same holds for rows.
float CellSizeX(const LandGrid& land) { return land.extent_x / static_cast<float>(land.columns - 1); }
float CellSizeY(const LandGrid& land) { return land.extent_y / static_cast<float>(land.rows - 1); }

// The strict inner < outer keeps the falloff's division by their difference away from zero. A
// negative intensity passes and darkens.
bool IsUsableLight(const DynamicLight& light) {
  const float values[] = {light.x, light.y, light.z, light.intensity, light.inner_radius, light.outer_radius};
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return light.inner_radius >= 0.0f && light.inner_radius < light.outer_radius;
}

// Vertex indices [first, last] of the light's square along one axis; false
// when the square misses the grid. Bounds are clamped as floats so a huge
// radius never overflows the conversion to an integer.
bool AxisSpan(float centre, float radius, float origin, float cell, std::uint32_t count, std::uint32_t& first,
              std::uint32_t& last) {
  // Rounding inwards keeps only vertices inside the square: with origin 0 and cell 10, centre 25
  // and radius 10 give 1.5 to 3.5, so vertices 2 to 3. Centre 15 and radius 4 give low 2 and high
  // 1, a square between two vertices, which counts as a miss.
  const float low = std::ceil((centre - radius - origin) / cell);
  const float high = std::floor((centre + radius - origin) / cell);
  const float top = static_cast<float>(count - 1);
  if (!(low <= top) || !(high >= 0.0f) || !(low <= high)) return false;
  first = static_cast<std::uint32_t>(std::max(low, 0.0f));
  last = static_cast<std::uint32_t>(std::min(high, top));
  return true;
}

// s levels/128 as 16.16 levels; bounded so the conversion stays defined
// (any value past the bound is clamped away at the end anyway).
std::int64_t FixedContribution(float s) {
  constexpr double kBound = 1e12;
  const double fixed = std::nearbyint(static_cast<double>(s * 128.0f) * 65536.0);
  return static_cast<std::int64_t>(std::clamp(fixed, -kBound, kBound));
}

}  // namespace

// Maps the first vertex to 0 and the last to 1; with 5 columns of cell 10 from origin 0, x = 20
// gives 0.5. Positions off the grid fall outside 0..1 and are not clamped.
std::pair<float, float> LightingGrid::TextureCoordinate(float x, float y) const {
  const float u = (x - origin_x) / (static_cast<float>(columns - 1) * cell_x);
  const float v = (y - origin_y) / (static_cast<float>(rows - 1) * cell_y);
  return {u, v};
}

// The cross product of the cell's two diagonals, left unnormalised so that steeper cells weigh
// more when normals are summed. With unit cells and a rise of 1 along x it is (-2, 0, 2), leaning
// away from the rise. Needs i + 1 and j + 1 inside the grid.
Vector3 CellNormal(const LandGrid& land, std::uint32_t i, std::uint32_t j) {
  const float cx = CellSizeX(land);
  const float cy = CellSizeY(land);
  const float h00 = Height(land, i, j);
  const float h10 = Height(land, i + 1, j);
  const float h01 = Height(land, i, j + 1);
  const float h11 = Height(land, i + 1, j + 1);
  return {(h01 - h11) * cy + (h00 - h10) * cy, (h10 - h11) * cx + (h00 - h01) * cx, 2.0f * cx * cy};
}

int VertexLightLevel(const LandGrid& land, std::uint32_t i, std::uint32_t j) {
  float relief = 1.0f;
  float diffuse = 1.0f;
  if (i != 0 && j != 0 && i + 1 < land.columns && j + 1 < land.rows) {
    // Sums the normals of the four cells that meet at this vertex; normalising the sum gives the
    // smoothed slope.
    Vector3 n = CellNormal(land, i - 1, j);
    n = physics::Plus(n, CellNormal(land, i, j));
    n = physics::Plus(n, CellNormal(land, i - 1, j - 1));
    n = physics::Plus(n, CellNormal(land, i, j - 1));
    const double nx = n.x;
    const double ny = n.y;
    const double nz = n.z;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length != 0.0) {
      n = {static_cast<float>(nx / length), static_cast<float>(ny / length), static_cast<float>(nz / length)};
    }
    const double dot = static_cast<double>(kSunDirection.x) * n.x + static_cast<double>(kSunDirection.y) * n.y +
                       static_cast<double>(kSunDirection.z) * n.z;
    diffuse = std::max(0.0f, static_cast<float>(dot));

    float e = Height(land, i - 1, j - 1);
    e += Height(land, i, j - 1);
    e += Height(land, i + 1, j - 1);
    e += Height(land, i - 1, j);
    e += Height(land, i + 1, j);
    e += Height(land, i - 1, j + 1);
    e += Height(land, i, j + 1);
    e += Height(land, i + 1, j + 1);
    const float above = Height(land, i, j) - e * 0.125f;
    // Height above the mean of the eight neighbours, relative to 0.55 of a cell: with cells of 10,
    // standing 1.1 higher reaches the 1.2 cap and lying 5.5 lower gives 0.
    relief = static_cast<float>(above / (CellSizeX(land) * 0.55)) + 1.0f;
    relief = std::clamp(relief, 0.0f, 1.2f);
  }
  float v = static_cast<float>(relief * 0.8 + diffuse * 1.2);
  v = std::clamp(v, 0.0f, 4.0f);
  std::int32_t fixed = static_cast<std::int32_t>(std::nearbyint(static_cast<double>(v * 32.0f) * 65536.0));
  fixed = std::min(fixed, kMaxStaticFixed);
  return fixed >> 16;
}

// Throws std::invalid_argument for land under 2 x 2, a height count that does not match, or
// extents or heights that are not positive or finite as required. The divisions and neighbour
// lookups below rely on these checks.
LightingGrid BuildLightingGrid(const LandGrid& land, float origin_x, float origin_y) {
  const std::uint64_t count = std::uint64_t{land.columns} * land.rows;
  const bool finite_heights =
      std::all_of(land.heights.begin(), land.heights.end(), [](float h) { return std::isfinite(h); });
  if (land.columns < 2 || land.rows < 2 || land.heights.size() != count || !(land.extent_x > 0.0f) ||
      !(land.extent_y > 0.0f) || !std::isfinite(land.extent_x) || !std::isfinite(land.extent_y) || !finite_heights) {
    throw std::invalid_argument("Invalid lighting terrain");
  }
  LightingGrid grid;
  grid.columns = land.columns;
  grid.rows = land.rows;
  grid.origin_x = origin_x;
  grid.origin_y = origin_y;
  grid.cell_x = CellSizeX(land);
  grid.cell_y = CellSizeY(land);

  const auto [low, high] = std::minmax_element(land.heights.begin(), land.heights.end());
  const float min = *low;
  const double range = static_cast<double>(*high) - min;
  const float step = static_cast<float>(range * (1.0 / kQuantSteps));
  grid.heights.reserve(count);
  grid.levels.reserve(count);
  for (std::uint32_t j = 0; j < land.rows; ++j) {
    for (std::uint32_t i = 0; i < land.columns; ++i) {
      // Stores the middle of the level, so 29 becomes 29.5 in 16.16 (1933312) and small changes do
      // not tip it into the level below.
      grid.levels.push_back(VertexLightLevel(land, i, j) * 65536 + 32768);
      const float h = Height(land, i, j);
      // Heights near the float limit overflow these in float; in double they stay
      // within the land's range.
      const float rise = h - min;
      const double fraction = std::isfinite(rise) ? rise / range : (static_cast<double>(h) - min) / range;
      // Flat land has range 0 and a meaningless fraction, so it takes step 0. Otherwise the
      // fraction scales to 0..4095 while a step is 1/4096 of the range: over heights 0 to 4096,
      // 2048 is stored as 2047 and the peak as 4095.
      const std::uint32_t q = range > 0.0 ? static_cast<std::uint32_t>(fraction * (kQuantSteps - 1)) : 0u;
      const float drawn = static_cast<float>(q) * step + min;
      grid.heights.push_back(std::isfinite(drawn) ? drawn : static_cast<float>(static_cast<double>(q) * step + min));
    }
  }
  return grid;
}

// Starts from the grid's static levels, or from one neutral value when static lighting is off,
// then adds each usable light in turn.
std::vector<std::int32_t> BuildTerrainLightmap(const LightingGrid& grid, const std::vector<DynamicLight>& lights,
                                               bool static_lighting) {
  std::vector<std::int32_t> texels = grid.levels;
  if (!static_lighting) std::fill(texels.begin(), texels.end(), kNeutralTexel);
  const std::size_t columns = grid.columns;
  // A grid whose lists do not match its size takes no lights.
  const bool consistent = grid.columns >= 1 && grid.rows >= 1 && grid.heights.size() == columns * grid.rows &&
                          texels.size() == grid.heights.size();
  for (const DynamicLight& light : lights) {
    if (!consistent || !IsUsableLight(light)) continue;
    std::uint32_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    if (!AxisSpan(light.x, light.outer_radius, grid.origin_x, grid.cell_x, grid.columns, i0, i1) ||
        !AxisSpan(light.y, light.outer_radius, grid.origin_y, grid.cell_y, grid.rows, j0, j1)) {
      continue;
    }
    const double outer = light.outer_radius;
    const double inner = light.inner_radius;
    for (std::uint32_t j = j0; j <= j1; ++j) {
      const float y = static_cast<float>(j) * grid.cell_y + grid.origin_y;
      for (std::uint32_t i = i0; i <= i1; ++i) {
        const std::size_t index = j * columns + i;
        const float x = static_cast<float>(i) * grid.cell_x + grid.origin_x;
        const double dx = static_cast<double>(x) - light.x;
        const double dy = static_cast<double>(y) - light.y;
        const double dz = static_cast<double>(grid.heights[index]) - light.z;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The span is a square, so its corners can lie beyond the radius; height counts too, so a
        // light high above the ground reaches fewer vertices.
        if (d > outer) continue;
        float s = light.intensity;
        if (d > inner) {
          // Full strength up to the inner radius, then a squared fall to 0 at the outer one. With
          // radii 10 and 30, distance 20 gives t = 0.5 and a quarter of the intensity; at
          // intensity 1 that adds 32 levels.
          const float t = static_cast<float>((outer - d) / (outer - inner));
          s = t * t * light.intensity;
        }
        const std::int64_t sum = texels[index] + FixedContribution(s);
        // Limits only to the integer's range here, so sums may pass the brightest texel or drop
        // below zero until the last light is in, and a darkening light can still offset a bright
        // one.
        texels[index] = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
      }
    }
  }
  if (!lights.empty()) {
    for (std::int32_t& t : texels) t = std::clamp(t, 0, kBrightestTexel);
  }
  return texels;
}

// Entry level * 256 + c holds colour c at that level. With palette shading each shade is itself a
// palette colour, picked through the index table; without it the channels are scaled directly.
PaletteShadeTable BuildPaletteShadeTable(const data::Palette& palette, bool palette_shading) {
  PaletteShadeTable table(kShadeTableSize);
  if (palette_shading) {
    const data::ShadeIndexTable indices = data::BuildShadeIndexTable(palette);
    for (std::size_t level = 0; level < indices.size(); ++level) {
      for (std::size_t c = 0; c < 256; ++c) table[level * 256 + c] = palette[indices[level][c]];
    }
    return table;
  }
  for (std::uint32_t level = 0; level < 128; ++level) {
    for (std::size_t c = 0; c < 256; ++c) {
      const std::uint32_t colour = palette[c];
      std::uint32_t out = colour & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t channel = (colour >> shift) & 0xFFu;
        // Level 32 leaves a channel unchanged. A channel of 200 becomes 100 at level 16, and at
        // level 64 its 400 is capped at 255 so it cannot spill into the next channel. The top byte
        // is copied unscaled.
        out |= std::min<std::uint32_t>(255u, (level * channel) >> 5) << shift;
      }
      table[std::size_t{level} * 256 + c] = out;
    }
  }
  return table;
}

// Holds 1 for 170 ms, then falls linearly to 0 at 970 ms; age 570 gives 0.5. The first return also
// keeps the unsigned subtraction from wrapping.
float LightFade(std::uint64_t age_ms) {
  if (age_ms <= 170) return 1.0f;
  if (age_ms >= 970) return 0.0f;
  return 1.0f - static_cast<float>(age_ms - 170) / 800.0f;
}

}  // namespace quorvel::client::world
