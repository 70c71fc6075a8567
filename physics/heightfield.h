#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "maths/vector3.h"
#include "physics/collision_primitives.h"

namespace quorvel::client::physics {

struct TerrainSample {
  float x = 0.0f;
  float y = 0.0f;
  float height = 0.0f;
  Vector3 normal{0.0f, 0.0f, 1.0f};  // unit, z >= 0
  std::int32_t column = 0;           // the cell used, after clamping
  std::int32_t row = 0;
  std::uint32_t triangle = 0;  // 0 or 1 within the cell
  std::uint32_t feature = 0;
};

struct TileCoordinates {
  int tx = 1;  // 0 below the grid, 1 on it, 2 above it
  int ty = 1;
};

/// A regular grid of heights over x/y (z up), with eight generated border
/// tiles around it so that queries past the map's edge still find ground.
struct Heightfield {
  std::uint64_t columns = 0;  // grid points along x
  std::uint64_t rows = 0;     // grid points along y
  float cell_size_x = 0.0f;
  float cell_size_y = 0.0f;
  std::vector<float> heights;  // point (c, r) at c * rows + r
  std::string name;
  float origin_x = 0.0f;  // position of point (0, 0)
  float origin_y = 0.0f;
  std::uint32_t first_feature = 0;  // feature number of this grid's first triangle
  /// Empty, or 9 tiles at tx + 3 * ty; slot 4 (the grid itself) stays empty.
  std::vector<Heightfield> border_tiles;

  Heightfield() = default;
  Heightfield(std::uint64_t columns, std::uint64_t rows, float cell_size_x, float cell_size_y,
              std::vector<float> heights, std::string name);

  bool IsValid() const;
  /// The stored height, indices clamped to the grid; 0 when invalid.
  float HeightAtCell(std::uint64_t column, std::uint64_t row) const;
  /// HeightAtCell of a field known to be valid, without testing it again.
  float HeightAtValidCell(std::uint64_t column, std::uint64_t row) const;
  /// Which of the 3 x 3 tiles holds (x, y); a point on a lower edge belongs
  /// to the lower tile.
  TileCoordinates ClassifyTile(float x, float y) const;
  /// The tiles the box touches (lower row first), unused entries null.
  std::array<const Heightfield*, 9> TilesOverlapping(float min_x, float min_y, float max_x, float max_y) const;
  /// Ground height and normal at (x, y); edge cells extend past the grid.
  TerrainSample Sample(float x, float y) const;
  std::uint32_t FeatureIndex(std::uint64_t column, std::uint64_t row, std::uint32_t triangle) const;
  /// The cell's two triangles as collision sees them (numbered differently
  /// from Sample in even cells).
  std::array<Triangle, 2> CellTriangles(std::int64_t column, std::int64_t row) const;
};

/// Fills border_tiles with eight identical generated tiles; throws
/// std::invalid_argument when the heightfield is not valid.
void BuildBorderTiles(Heightfield& heightfield);

/// A heightfield (with border tiles) from a land grid of `columns` x `rows`
/// points spanning the extents, heights given row by row.
Heightfield HeightfieldFromRows(std::uint32_t columns, std::uint32_t rows, float extent_x, float extent_y,
                                const std::vector<float>& row_major_heights, std::string name);

/// For any land grid record with columns, rows, extent_x, extent_y and
/// row-major heights.
template <typename Grid>
Heightfield BuildLandHeightfield(const Grid& grid, std::string name) {
  return HeightfieldFromRows(grid.columns, grid.rows, grid.extent_x, grid.extent_y, grid.heights, std::move(name));
}

/// The RANMAR generator (Marsaglia, Zaman and Tsang) in single precision.
class RanmarRandom {
 public:
  /// The four seeds are used as given.
  void Seed(std::int32_t i, std::int32_t j, std::int32_t k, std::int32_t l);
  /// Uniform in [0, 1).
  float Next();
  /// Normally distributed (Box-Muller on two draws).
  float Gaussian();

 private:
  std::array<float, 97> u_{};
  int i97_ = 96;
  int j97_ = 32;
  float c_ = 0.0f;
};

/// A 33 x 33 row-major midpoint-displacement patch with a zero outer ring.
std::vector<float> FractalPatch(RanmarRandom& generator);

/// The cell a terrain search at p visits along one axis: floor((p - origin) / cell_size)
/// clamped to [0, points - 2] before any integer conversion, so huge or NaN values stay in range.
inline std::int64_t RangeCell(float p, float origin, float cell_size, std::uint64_t points) {
  const float q = std::floor((p - origin) / cell_size);
  if (!(q > 0.0f)) return 0;
  if (static_cast<double>(q) > static_cast<double>(points - 2)) return static_cast<std::int64_t>(points - 2);
  return static_cast<std::int64_t>(q);
}

}  // namespace quorvel::client::physics
