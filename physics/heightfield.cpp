/*
 * Answers height and normal queries on a regular grid whose cells are each cut into two triangles,
 * and surrounds that grid with eight generated tiles. HeightfieldFromRows reorders the input
 * heights, constructs the grid and has BuildBorderTiles add the ring. From then on Sample and
 * TilesOverlapping use ClassifyTile to pick slot tx + 3 * ty, where 4 stands for the grid itself.
 * Border tiles get no ring of their own, so a forwarded Sample goes one level deep and stops.
 */
#include "physics/heightfield.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvel::client::physics {
namespace {

// Smallest normal z that Sample will divide by; at or below it the plane is too steep to solve for
// a height.
constexpr double kNearlyVertical = 2.220446049250313e-16;  // 2^-52

// The four grid points of cell (c, r), named by their x and y offsets.
struct CellCorners {
  Vector3 p00, p10, p01, p11;
};

CellCorners CornersOf(const Heightfield& hf, std::int64_t c, std::int64_t r) {
  const auto uc = static_cast<std::uint64_t>(c);
  const auto ur = static_cast<std::uint64_t>(r);
  const float x0 = static_cast<float>(c) * hf.cell_size_x + hf.origin_x;
  const float x1 = hf.cell_size_x + x0;
  const float y0 = static_cast<float>(r) * hf.cell_size_y + hf.origin_y;
  const float y1 = hf.cell_size_y + y0;
  return {{x0, y0, hf.HeightAtCell(uc, ur)},
          {x1, y0, hf.HeightAtCell(uc + 1, ur)},
          {x0, y1, hf.HeightAtCell(uc, ur + 1)},
          {x1, y1, hf.HeightAtCell(uc + 1, ur + 1)}};
}

// Cell index along one axis, clamped to [0, last]; NaN lands on 0.
std::int64_t CellIndex(float p, float origin, float cell_size, std::uint64_t points) {
  const float reciprocal = 1.0f / cell_size;
  // Both comparisons below run on the double, because converting NaN or an out-of-range value to
  // an integer is undefined.
  const double scaled = std::trunc((static_cast<double>(p) - origin) * static_cast<double>(reciprocal));
  // N points make N - 1 cells, so the last cell index is N - 2; the caller must have checked that
  // there are at least two points.
  const double last = static_cast<double>(points - 2);
  if (!(scaled > 0.0)) return 0;
  if (scaled > last) return static_cast<std::int64_t>(points - 2);
  return static_cast<std::int64_t>(scaled);
}

struct Point3d {
  double x, y, z;
};

Point3d Widen(const Vector3& v) { return {v.x, v.y, v.z}; }

}  // namespace

Heightfield::Heightfield(std::uint64_t columns_in, std::uint64_t rows_in, float cell_size_x_in, float cell_size_y_in,
                         std::vector<float> heights_in, std::string name_in)
    : columns(columns_in),
      rows(rows_in),
      cell_size_x(cell_size_x_in),
      cell_size_y(cell_size_y_in),
      heights(std::move(heights_in)),
      name(std::move(name_in)) {}

bool Heightfield::IsValid() const {
  // The count tests come first because the modulo below would divide by zero on an empty grid. The
  // negated comparisons also reject a NaN cell size.
  if (columns <= 1 || rows <= 1 || !(cell_size_x > 0.0f) || !(cell_size_y > 0.0f)) return false;
  // Division keeps a huge columns * rows from wrapping around.
  return heights.size() % columns == 0 && heights.size() / columns == rows;
}

float Heightfield::HeightAtCell(std::uint64_t column, std::uint64_t row) const {
  return IsValid() ? HeightAtValidCell(column, row) : 0.0f;
}

// Needs a valid grid: with zero columns or rows the clamp limit would wrap around and the read
// would leave the array.
float Heightfield::HeightAtValidCell(std::uint64_t column, std::uint64_t row) const {
  column = std::min(column, columns - 1);
  row = std::min(row, rows - 1);
  // Heights are stored column by column: with 33 rows, column 2, row 3 is element 2 * 33 + 3 = 69.
  return heights[column * rows + row];
}

// A point on the near edge belongs to the neighbour, one on the far edge to this grid. With origin
// 0, 17 points and cell size 2, 0 gives 0, 32 gives 1 and 32.5 gives 2. NaN fails both tests and
// gives 1.
TileCoordinates Heightfield::ClassifyTile(float x, float y) const {
  const auto classify = [](float p, float origin, std::uint64_t points, float cell_size) {
    if (p <= origin) return 0;
    if (p > static_cast<float>(points - 1) * cell_size + origin) return 2;
    return 1;
  };
  return {classify(x, origin_x, columns, cell_size_x), classify(y, origin_y, rows, cell_size_y)};
}

// Fills the array from the front and leaves the rest null. The pointers refer to this object and
// its border_tiles, so they last only while both stay in place. Without a full ring the bounds are
// not tested.
std::array<const Heightfield*, 9> Heightfield::TilesOverlapping(float min_x, float min_y, float max_x,
                                                                float max_y) const {
  std::array<const Heightfield*, 9> tiles{};
  if (border_tiles.size() != 9) {
    if (IsValid()) tiles[0] = this;
    return tiles;
  }
  const TileCoordinates low = ClassifyTile(min_x, min_y);
  const TileCoordinates high = ClassifyTile(max_x, max_y);
  std::size_t next = 0;
  for (int ty = low.ty; ty <= high.ty; ++ty) {
    for (int tx = low.tx; tx <= high.tx; ++tx) {
      const int m = tx + 3 * ty;
      tiles[next++] = m == 4 ? this : &border_tiles[static_cast<std::size_t>(m)];
    }
  }
  return tiles;
}

// Numbers two triangles per cell, column by column. With 33 rows, column 2, row 3, triangle 1
// gives (3 + 2 * 32) * 2 + 1 = 135 past first_feature.
std::uint32_t Heightfield::FeatureIndex(std::uint64_t column, std::uint64_t row, std::uint32_t triangle) const {
  return static_cast<std::uint32_t>((row + column * (rows - 1)) * 2 + first_feature + triangle);
}

TerrainSample Heightfield::Sample(float x, float y) const {
  TerrainSample sample;
  sample.x = x;
  sample.y = y;
  if (!IsValid()) return sample;
  if (border_tiles.size() == 9) {
    const TileCoordinates tile = ClassifyTile(x, y);
    const int m = tile.tx + 3 * tile.ty;
    if (m != 4) return border_tiles[static_cast<std::size_t>(m)].Sample(x, y);
  }
  // The cell is clamped but x and y are not, so a point beyond the outermost tile is measured on
  // the extended plane of an edge cell.
  const std::int64_t c = CellIndex(x, origin_x, cell_size_x, columns);
  const std::int64_t r = CellIndex(y, origin_y, cell_size_y, rows);
  const CellCorners k = CornersOf(*this, c, r);
  const float x0 = k.p00.x, x1 = k.p11.x, y0 = k.p00.y;

  Point3d p1{}, p2{}, p3{};
  std::uint32_t triangle = 0;
  // The cut alternates like a chessboard: p00 to p11 where c + r is even, p10 to p01 where it is
  // odd. CellTriangles must use the same parity or its surface would differ from the sampled one.
  if ((c + r) % 2 == 0) {
    if ((y - y0) - (x - x0) < 0.0f) {
      p1 = Widen(k.p10), p2 = Widen(k.p11), p3 = Widen(k.p00);
    } else {
      triangle = 1;
      p1 = Widen(k.p00), p2 = Widen(k.p11), p3 = Widen(k.p01);
    }
  } else {
    if ((y - y0) - (x1 - x) < 0.0f) {
      p1 = Widen(k.p00), p2 = Widen(k.p10), p3 = Widen(k.p01);
    } else {
      triangle = 1;
      p1 = Widen(k.p11), p2 = Widen(k.p01), p3 = Widen(k.p10);
    }
  }
  const Point3d a{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
  const Point3d b{p3.x - p1.x, p3.y - p1.y, p3.z - p1.z};
  Point3d n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (length > 0.0) {
    n = {n.x / length, n.y / length, n.z / length};
  } else {
    n = {0.0, 0.0, 1.0};
  }
  if (std::fabs(n.z) > kNearlyVertical) {
    const double px = x, py = y;
    // Solves the plane through p3 for z at (x, y). The sign of n cancels in the division, so
    // turning the normal upwards can wait until afterwards.
    sample.height = static_cast<float>((n.x * p3.x + n.y * p3.y + n.z * p3.z - n.x * px - n.y * py) / n.z);
  } else {
    sample.height = static_cast<float>(p3.z);
  }
  sample.normal = {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
  if (sample.normal.z < 0.0f) sample.normal = Negated(sample.normal);
  sample.column = static_cast<std::int32_t>(c);
  sample.row = static_cast<std::int32_t>(r);
  sample.triangle = triangle;
  sample.feature = FeatureIndex(static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(r), triangle);
  return sample;
}

// Looks only at this grid, not at the border tiles, and moves an outside cell to the nearest edge
// cell. An invalid grid still yields two triangles with upward normals.
std::array<Triangle, 2> Heightfield::CellTriangles(std::int64_t column, std::int64_t row) const {
  std::array<Triangle, 2> out{};
  out[0].normal = out[1].normal = {0.0f, 0.0f, 1.0f};
  out[1].index = 1;
  if (!IsValid()) return out;
  const std::int64_t c = std::clamp<std::int64_t>(column, 0, static_cast<std::int64_t>(columns - 2));
  const std::int64_t r = std::clamp<std::int64_t>(row, 0, static_cast<std::int64_t>(rows - 2));
  const auto [p00, p10, p01, p11] = CornersOf(*this, c, r);
  const auto make = [](const Vector3& a, const Vector3& b, const Vector3& c3, std::int32_t index) {
    Triangle t;
    t.v0 = a;
    t.v1 = b;
    t.v2 = c3;
    // The corners passed in run clockwise seen from above, so the first edge is taken backwards, a
    // - b, to make the cross product point up.
    t.normal = NormalizedOr(Cross(Minus(a, b), Minus(c3, a)), {0.0f, 0.0f, 1.0f});
    if (t.normal.z < 0.0f) t.normal = Negated(t.normal);
    t.index = index;
    t.plane_offset = 0.0f;
    t.has_plane = false;
    return t;
  };
  if ((c + r) % 2 == 0) {
    out[0] = make(p00, p01, p11, 0);
    out[1] = make(p10, p00, p11, 1);
  } else {
    out[0] = make(p00, p01, p10, 0);
    out[1] = make(p11, p10, p01, 1);
  }
  return out;
}

void BuildBorderTiles(Heightfield& heightfield) {
  if (!heightfield.IsValid()) throw std::invalid_argument("Invalid border source terrain");
  const float width = static_cast<float>(heightfield.columns - 1) * heightfield.cell_size_x;
  const float depth = static_cast<float>(heightfield.rows - 1) * heightfield.cell_size_y;
  // Slot 4 is skipped by the loop and exists only to keep the slot numbering; readers substitute
  // the grid itself.
  heightfield.border_tiles.resize(9);
  for (int tx = 0; tx < 3; ++tx) {
    for (int ty = 0; ty < 3; ++ty) {
      const int m = tx + 3 * ty;
      if (m == 4) continue;
      // A fresh generator with the same seed for each tile keeps its draws independent of the
      // tiles built before it.
      RanmarRandom generator;
      generator.Seed(24, 74, 37, 51);
      // 0.03125 is 1/32: 33 points make 32 cells, so each tile spans exactly the width and depth
      // of the centre grid.
      Heightfield tile(33, 33, width * 0.03125f, depth * 0.03125f, FractalPatch(generator),
                       heightfield.name + ":border:" + std::to_string(m));
      tile.origin_x = static_cast<float>(tx - 1) * width + heightfield.origin_x;
      tile.origin_y = static_cast<float>(ty - 1) * depth + heightfield.origin_y;
      // Starts after the centre's two features per cell, then reserves 32 * 32 * 2 = 2048 for each
      // slot. A 17 by 17 centre has 512, so slot 5 starts at 512 + 10240 = 10752.
      tile.first_feature = static_cast<std::uint32_t>((2 * heightfield.columns - 2) * (heightfield.rows - 1) +
                                                      2048 * static_cast<std::uint64_t>(m));
      heightfield.border_tiles[static_cast<std::size_t>(m)] = std::move(tile);
    }
  }
}

Heightfield HeightfieldFromRows(std::uint32_t columns, std::uint32_t rows, float extent_x, float extent_y,
                                const std::vector<float>& row_major_heights, std::string name) {
  // A grid with fewer than two points along an axis, or with the wrong
  // number of heights, makes an invalid heightfield and BuildBorderTiles
  // refuses it.
  const float cell_x = extent_x / static_cast<float>(columns - 1);
  const float cell_y = extent_y / static_cast<float>(rows - 1);
  std::vector<float> heights(row_major_heights.size());
  const std::uint64_t count = std::uint64_t{columns} * rows;
  // On a count mismatch nothing is copied, which avoids reading past the input; the wrong size
  // then fails IsValid.
  if (row_major_heights.size() == count) {
    for (std::uint64_t r = 0; r < rows; ++r) {
      // Transposes row order into column order: with 3 columns and 2 rows, column 1, row 1 moves
      // from element 4 to element 3.
      for (std::uint64_t c = 0; c < columns; ++c) heights[c * rows + r] = row_major_heights[r * columns + c];
    }
  }
  Heightfield hf(columns, rows, cell_x, cell_y, std::move(heights), std::move(name));
  BuildBorderTiles(hf);
  return hf;
}

}  // namespace quorvel::client::physics
