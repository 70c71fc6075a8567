/*
 * Checks a terrain heightfield through its public calls: sampling, the triangles handed to
 * collision, the ring of border tiles, building from land data, and the random generator behind
 * the border heights. Two standards are used: small grids whose answers can be worked by hand, and
 * golden tables from the .inc file compared bit by bit. Heights are stored column by column, so
 * the value for (column, row) sits at column * rows + row. A heightfield starts without border
 * tiles; BuildBorderTiles adds them, and from then on sampling and overlap queries can answer from
 * a tile instead of the grid.
 */
#include "physics/heightfield.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::client::physics {
namespace {

struct SampleCase {
  const char* name;
  float x, y;
  // Expected floats are kept as their bit patterns, so a difference in the last bit, or between 0
  // and -0, fails the test.
  std::uint32_t height;
  std::uint32_t normal[3];
  std::int32_t column, row;
  std::uint32_t triangle, feature;
};

#include "tests/physics/golden_terrain.inc"

// A land grid as the game data hands it over: row-major heights.
struct TestLandGrid {
  // Counts of grid points, not cells: n points along an axis make n - 1 cells.
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  // Full width of the grid, so the cell size is extent_x / (columns - 1).
  float extent_x = 0.0f;
  float extent_y = 0.0f;
  std::vector<float> heights;
  // Left empty in the tests below; the heightfield is built without them.
  std::vector<std::int32_t> tags;
};

// Heights (c, r): (0,0) 0, (0,1) 0, (1,0) 0, (1,1) 10; cells 2 units wide.
Heightfield Ramp() { return Heightfield(2, 2, 2.0f, 2.0f, {0.0f, 0.0f, 0.0f, 10.0f}, "ramp"); }

TEST(HeightfieldTest, SamplesMatchTheGoldenValuesBitForBit) {
  // Expected values: tests/physics/generate_golden.py, worked from the
  // rounding points of the sampling rules alone.
  Heightfield hf(4, 3, 2.5f, 3.0f, std::vector<float>(std::begin(kSampleHeights), std::end(kSampleHeights)), "golden");
  // The origin is set after construction and shifts the whole grid: 3 cells of 2.5 cover x from
  // -10 to -2.5, and 2 cells of 3 cover y from 5 to 11.
  hf.origin_x = -10.0f;
  hf.origin_y = 5.0f;
  for (const SampleCase& c : kSampleCases) {
    SCOPED_TRACE(c.name);
    const TerrainSample s = hf.Sample(c.x, c.y);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.height), c.height) << s.height;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.normal.x), c.normal[0]);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.normal.y), c.normal[1]);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.normal.z), c.normal[2]);
    EXPECT_EQ(s.column, c.column);
    EXPECT_EQ(s.row, c.row);
    EXPECT_EQ(s.triangle, c.triangle);
    EXPECT_EQ(s.feature, c.feature);
  }
}

TEST(HeightfieldTest, TwoByTwoSamples) {
  struct Case {
    const char* name;
    float x, y;
    float height;
    std::uint32_t triangle;
  };
  // Triangle 0 lies below the diagonal (height 5y), triangle 1 on and above
  // it (height 5x); outside the grid the edge cell's plane continues.
  const Case cases[] = {
      {"centre lies on the diagonal", 1.0f, 1.0f, 5.0f, 1}, {"below the diagonal", 1.5f, 0.5f, 2.5f, 0},
      {"above the diagonal", 0.5f, 1.5f, 2.5f, 1},          {"far corner", 2.0f, 2.0f, 10.0f, 1},
      {"extrapolated past x", 3.0f, 1.5f, 7.5f, 0},         {"extrapolated below x", -1.0f, 1.5f, -5.0f, 1},
  };
  const Heightfield hf = Ramp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerrainSample s = hf.Sample(c.x, c.y);
    EXPECT_NEAR(s.height, c.height, 1e-5f);
    EXPECT_EQ(s.triangle, c.triangle);
    // A feature number counts two triangles per cell, so in cell (0, 0) it equals the triangle
    // number.
    EXPECT_EQ(s.feature, c.triangle);
    // Column and row clamp to the existing cell even for x = 3 and x = -1; only the height is
    // extrapolated.
    EXPECT_EQ(s.column, 0);
    EXPECT_EQ(s.row, 0);
    EXPECT_GE(s.normal.z, 0.0f);
    EXPECT_NEAR(Length(s.normal), 1.0f, 1e-6f);
  }
  // Triangle 1's normal is (-20, 0, 4) normalised.
  const TerrainSample s = hf.Sample(1.0f, 1.0f);
  // The plane is z = 5x, whose upward normal is along (-5, 0, 1); scaled by 4 that is (-20, 0, 4),
  // with length sqrt(400 + 16).
  EXPECT_NEAR(s.normal.x, -20.0f / std::sqrt(416.0f), 1e-6f);
  EXPECT_EQ(s.normal.y, 0.0f);
}

TEST(HeightfieldTest, InvalidHeightfieldsAreNeutral) {
  // Each entry breaks one rule: no data, no cell between columns, a zero cell size, or 3 heights
  // where 2 * 2 = 4 are needed. Queries must still answer with flat ground at height 0 rather than
  // fail.
  const Heightfield cases[] = {
      Heightfield(),
      Heightfield(1, 2, 1.0f, 1.0f, {1.0f, 2.0f}, "one column"),
      Heightfield(2, 2, 0.0f, 1.0f, {1.0f, 2.0f, 3.0f, 4.0f}, "flat cells"),
      Heightfield(2, 2, 1.0f, 1.0f, {1.0f, 2.0f, 3.0f}, "short"),
  };
  for (const Heightfield& hf : cases) {
    SCOPED_TRACE(hf.name);
    EXPECT_FALSE(hf.IsValid());
    EXPECT_EQ(hf.HeightAtCell(0, 0), 0.0f);
    const TerrainSample s = hf.Sample(0.5f, 0.5f);
    EXPECT_EQ(s.height, 0.0f);
    EXPECT_EQ(s.normal.z, 1.0f);
    // The result ends at the first null, so a null in front means no tile at all.
    EXPECT_EQ(hf.TilesOverlapping(0, 0, 1, 1)[0], nullptr);
    // BuildBorderTiles changes its argument, so it gets a copy of the const case. Unlike the
    // queries it throws, and it must leave the tile list empty.
    Heightfield copy = hf;
    EXPECT_THROW(BuildBorderTiles(copy), std::invalid_argument);
    EXPECT_TRUE(copy.border_tiles.empty());
  }
}

TEST(HeightfieldTest, HeightAtCellClampsToTheLastPoint) {
  const Heightfield hf(3, 2, 1.0f, 1.0f, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}, "small");
  // Index 2 * 2 + 0 = 4 holds 5. Column 8 below clamps to column 2 and gives the same point, and
  // row 99 clamps to row 1, index 1 * 2 + 1 = 3, which holds 4.
  EXPECT_EQ(hf.HeightAtCell(2, 0), 5.0f);
  EXPECT_EQ(hf.HeightAtCell(3 + 5, 0), 5.0f);
  EXPECT_EQ(hf.HeightAtCell(1, 99), 4.0f);
}

TEST(HeightfieldTest, FeatureNumbersOfALargeGridAndItsTiles) {
  Heightfield hf(129, 129, 1.0f, 1.0f, std::vector<float>(std::size_t{129} * 129, 0.0f), "big");
  // 129 points make 128 cells a side, so the last triangle is 2 * (127 * 128 + 127) + 1 = 32767.
  EXPECT_EQ(hf.FeatureIndex(127, 127, 1), 32767u);
  BuildBorderTiles(hf);
  // Tile numbers continue after the grid's 2 * 128 * 128 = 32768 triangles, and each tile of 32 *
  // 32 cells takes 2048. The empty middle slot 4 keeps its range too: tile 5 starts at 32768 +
  // 10240.
  for (std::uint32_t m : {0u, 1u, 5u, 8u}) {
    SCOPED_TRACE(m);
    EXPECT_EQ(hf.border_tiles[m].first_feature, 32768u + 2048u * m);
  }
}

// Collision and sampling number the triangles of an even cell the other way
// round, but both must describe the same two planes.
TEST(HeightfieldTest, CellTrianglesAgreeWithSample) {
  const Heightfield hf(3, 3, 2.0f, 3.0f, {0.0f, 1.0f, 4.0f, 2.0f, 7.0f, 3.0f, 5.0f, 1.0f, 9.0f}, "bumps");
  // The point (3.1, 0.6) falls in the odd cell (1, 0), where both numberings match; the others
  // fall in the even cells (0, 0) and (1, 1), where 0 and 1 swap.
  for (const auto& [x, y] : {std::pair{0.5f, 0.3f}, {1.5f, 2.8f}, {3.1f, 0.6f}, {2.4f, 5.5f}, {3.9f, 4.0f}}) {
    SCOPED_TRACE(testing::Message() << x << ", " << y);
    const TerrainSample s = hf.Sample(x, y);
    const auto triangles = hf.CellTriangles(s.column, s.row);
    const bool even = (s.column + s.row) % 2 == 0;
    const Triangle& t = triangles[even ? 1 - s.triangle : s.triangle];
    // The stored index is the triangle's place in the returned array, not the number Sample gives.
    EXPECT_EQ(t.index, even ? 1 - static_cast<int>(s.triangle) : static_cast<int>(s.triangle));
    EXPECT_FALSE(t.has_plane);
    // The sampled point lies in the plane of the collision triangle.
    EXPECT_NEAR(Dot(t.normal, Minus(Vector3{x, y, s.height}, t.v0)), 0.0f, 1e-5f);
    EXPECT_NEAR(t.normal.x, s.normal.x, 1e-6f);
    EXPECT_NEAR(t.normal.z, s.normal.z, 1e-6f);
  }
  // Negative indices clamp to the first cell.
  const auto first = hf.CellTriangles(-4, -1);
  EXPECT_EQ(first[0].v0.x, 0.0f);
  EXPECT_EQ(first[0].v0.y, 0.0f);
}

TEST(HeightfieldTest, BorderTiles) {
  Heightfield hf(2, 2, 2.0f, 3.0f, {7.0f, 7.0f, 7.0f, 7.0f}, "land");
  hf.origin_x = 10.0f;
  hf.origin_y = 20.0f;
  BuildBorderTiles(hf);
  ASSERT_EQ(hf.border_tiles.size(), 9u);
  // Slot 4 is the place of the land itself and stays a default heightfield, so code walking the
  // tiles has to skip it.
  EXPECT_FALSE(hf.border_tiles[4].IsValid());
  EXPECT_TRUE(hf.border_tiles[4].name.empty());
  for (std::size_t m = 0; m < 9; ++m) {
    if (m == 4) continue;
    SCOPED_TRACE(m);
    const Heightfield& tile = hf.border_tiles[m];
    EXPECT_EQ(tile.name, "land:border:" + std::to_string(m));
    EXPECT_EQ(tile.columns, 33u);
    // A tile is as large as the whole grid and has 32 cells a side: 2 / 32 = 0.0625 and 3 / 32 =
    // 0.09375, both exact in binary.
    EXPECT_EQ(tile.cell_size_x, 0.0625f);
    EXPECT_EQ(tile.cell_size_y, 0.09375f);
    // The tiles lie in a 3 x 3 grid, row by row.
    const std::size_t column = m % 3;
    const std::size_t row = m / 3;
    EXPECT_EQ(tile.origin_x, 10.0f + 2.0f * (static_cast<float>(column) - 1.0f));
    EXPECT_EQ(tile.origin_y, 20.0f + 3.0f * (static_cast<float>(row) - 1.0f));
    EXPECT_TRUE(tile.border_tiles.empty());
    ASSERT_EQ(tile.heights.size(), 33u * 33u);
    for (std::size_t k = 0; k < tile.heights.size(); ++k) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(tile.heights[k]), kPatch[k]) << k;
    }
  }
  // Inside the grid nothing changes; on its lower edge the tile answers.
  EXPECT_NEAR(hf.Sample(11.0f, 21.0f).height, 7.0f, 1e-5f);
  // The lower x edge belongs to tile 3, whose heights are zero along its border, while the upper
  // edge at x = 12 still belongs to the land and gives 7. Just past it tile 5 answers, and the
  // tolerance of 0 demands the very same value.
  EXPECT_NEAR(hf.Sample(10.0f, 21.0f).height, 0.0f, 1e-4f);
  EXPECT_NEAR(hf.Sample(12.0f, 21.0f).height, 7.0f, 1e-5f);
  EXPECT_NEAR(hf.Sample(12.0f + 1e-3f, 21.0f).height, hf.border_tiles[5].Sample(12.0f + 1e-3f, 21.0f).height, 0.0f);
}

TEST(HeightfieldTest, TilesOverlapping) {
  Heightfield hf(2, 2, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}, "land");
  // Without border tiles the land is the only candidate, however large the box.
  const auto alone = hf.TilesOverlapping(-5.0f, -5.0f, 5.0f, 5.0f);
  EXPECT_EQ(alone[0], &hf);
  EXPECT_EQ(alone[1], nullptr);
  BuildBorderTiles(hf);
  // Lower row first, then left to right.
  const auto corner = hf.TilesOverlapping(-0.5f, -0.5f, 0.5f, 0.5f);
  EXPECT_EQ(corner[0], &hf.border_tiles[0]);
  EXPECT_EQ(corner[1], &hf.border_tiles[1]);
  EXPECT_EQ(corner[2], &hf.border_tiles[3]);
  EXPECT_EQ(corner[3], &hf);
  EXPECT_EQ(corner[4], nullptr);
  const auto inside = hf.TilesOverlapping(0.25f, 0.25f, 0.5f, 0.5f);
  EXPECT_EQ(inside[0], &hf);
  EXPECT_EQ(inside[1], nullptr);
  // With all nine entries in use, index 8 holds a tile, not a null.
  const auto everything = hf.TilesOverlapping(-9.0f, -9.0f, 9.0f, 9.0f);
  EXPECT_EQ(everything[8], &hf.border_tiles[8]);
}

TEST(HeightfieldTest, BuildsFromALandGrid) {
  TestLandGrid grid{3, 2, 10.0f, 4.0f, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}, {}};
  const Heightfield hf = BuildLandHeightfield(grid, "original land");
  EXPECT_EQ(hf.columns, 3u);
  EXPECT_EQ(hf.rows, 2u);
  // 10 / (3 - 1) = 5 and 4 / (2 - 1) = 4.
  EXPECT_EQ(hf.cell_size_x, 5.0f);
  EXPECT_EQ(hf.cell_size_y, 4.0f);
  // The row-major input {1, 2, 3}, {4, 5, 6} is transposed into columns {1, 4}, {2, 5}, {3, 6}.
  EXPECT_EQ(hf.heights, (std::vector<float>{1.0f, 4.0f, 2.0f, 5.0f, 3.0f, 6.0f}));
  EXPECT_EQ(hf.name, "original land");
  EXPECT_EQ(hf.border_tiles.size(), 9u);
  EXPECT_EQ(hf.border_tiles[0].name, "original land:border:0");

  TestLandGrid one_row{3, 1, 10.0f, 4.0f, {1.0f, 2.0f, 3.0f}, {}};
  EXPECT_THROW(BuildLandHeightfield(one_row, "x"), std::invalid_argument);
  TestLandGrid short_heights{2, 2, 10.0f, 4.0f, {1.0f, 2.0f, 3.0f}, {}};
  EXPECT_THROW(BuildLandHeightfield(short_heights, "x"), std::invalid_argument);
}

TEST(HeightfieldTest, MovedFromKeepsNoNameOrLists) {
  Heightfield hf = Ramp();
  BuildBorderTiles(hf);
  const Heightfield taken = std::move(hf);
  // The standard leaves a moved-from string unspecified, so the empty name below is a promise of
  // Heightfield itself.
  EXPECT_EQ(taken.name, "ramp");
  EXPECT_TRUE(hf.name.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(hf.heights.empty());
  EXPECT_TRUE(hf.border_tiles.empty());
}

// Published check values of the generator: seeds 12, 34, 56, 78, then
// 20000 draws, then six more times 2^24.
TEST(RanmarRandomTest, PublishedCheckValues) {
  RanmarRandom random;
  random.Seed(12, 34, 56, 78);
  for (int k = 0; k < 20000; ++k) random.Next();
  const int expected[] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
  // Multiplying by 4096 twice only changes the exponent, so the scaling adds no rounding before
  // the cast.
  for (int e : expected) EXPECT_EQ(static_cast<int>(random.Next() * 4096.0f * 4096.0f), e);
}

TEST(RanmarRandomTest, BorderSeedAndPatch) {
  RanmarRandom random;
  random.Seed(24, 74, 37, 51);
  for (std::uint32_t e : kRanmarFirst) EXPECT_EQ(std::bit_cast<std::uint32_t>(random.Next()), e);
  // The patch needs a freshly seeded generator, because the draws above have already moved the
  // first one on.
  RanmarRandom a;
  a.Seed(24, 74, 37, 51);
  const std::vector<float> patch = FractalPatch(a);
  ASSERT_EQ(patch.size(), 33u * 33u);
  for (std::size_t k = 0; k < patch.size(); ++k) ASSERT_EQ(std::bit_cast<std::uint32_t>(patch[k]), kPatch[k]) << k;
  // All four edges are zero, so neighbouring border tiles, which carry these same heights, meet
  // without a step.
  for (int k = 0; k < 33; ++k) {
    EXPECT_EQ(patch[static_cast<std::size_t>(k)], 0.0f);
    EXPECT_EQ(patch[static_cast<std::size_t>(32 * 33 + k)], 0.0f);
    EXPECT_EQ(patch[static_cast<std::size_t>(k * 33)], 0.0f);
    EXPECT_EQ(patch[static_cast<std::size_t>(k * 33 + 32)], 0.0f);
  }
}

}  // namespace
}  // namespace quorvel::client::physics
