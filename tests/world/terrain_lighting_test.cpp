/*
 * Pins the exact numeric results of terrain lighting, from baked vertex levels through dynamic
 * lights to the palette shade table. Light levels travel as fixed-point integers with 16
 * fractional bits: the baked grid stores level * 65536 plus a half, and the lightmap adds light on
 * top and clamps to 127. The shade table has 128 rows of 256 colours, so a clamped whole level is
 * always a valid row. Most comparisons are exact, even on floats, so a change in rounding or order
 * of arithmetic can break them.
 */
#include "world/terrain_lighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::client::world {
namespace {

// Accepts a height count that doesn't match the dimensions, so the refusal tests can build broken
// grids through the same helper.
data::LandGrid MakeLand(std::uint32_t columns, std::uint32_t rows, float extent_x, float extent_y,
                        std::vector<float> heights) {
  data::LandGrid land;
  land.columns = columns;
  land.rows = rows;
  land.extent_x = extent_x;
  land.extent_y = extent_y;
  land.heights = std::move(heights);
  // The product is widened to size_t first. In 32 bits, 65536 x 65536 would wrap to 0, match an
  // empty height list and request billions of cell tags.
  if (land.heights.size() == std::size_t{columns} * rows) {
    land.cell_tags.assign(std::size_t{columns - 1} * (rows - 1), 0);
  }
  return land;
}

// Spaces vertices 10 apart whatever the size, so 3 columns give an extent of 20 and vertex (1, 1)
// sits at (10, 10).
data::LandGrid FlatLand(std::uint32_t columns, std::uint32_t rows, float height) {
  return MakeLand(columns, rows, 10.0f * static_cast<float>(columns - 1), 10.0f * static_cast<float>(rows - 1),
                  std::vector<float>(std::size_t{columns} * rows, height));
}

TEST(TerrainLightingTest, TwoByTwoGridIsAllBorderAtLevel64) {
  const LightingGrid grid = BuildLightingGrid(MakeLand(2, 2, 8, 8, {0, 1, 2, 3}), 0, 0);
  // 0x408000 is 64 * 65536 + 32768, which is level 64 plus half a level.
  EXPECT_EQ(grid.levels, (std::vector<std::int32_t>(4, 0x408000)));
  EXPECT_EQ(grid.cell_x, 8.0f);
}

TEST(TerrainLightingTest, VertexLevels) {
  struct Case {
    const char* name;
    std::vector<float> heights;  // 3 x 3 over 20 x 20
    int centre_level;
  };
  // Expected levels worked out with a separate single-precision script.
  const Case cases[] = {
      {"flat interior", std::vector<float>(9, 7.0f), 29},
      {"raised and tilted", {0, 1, 2, 0, 1.5f, 1, 1, 0, 2}, 31},
      {"hollow facing away from the sun", {0, 4, 8, 0, -2, 8, 6, 0, 9}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const data::LandGrid land = MakeLand(3, 3, 20, 20, c.heights);
    EXPECT_EQ(VertexLightLevel(land, 1, 1), c.centre_level);
    // Border vertices stay at 64 whatever the heights, so only the centre of a 3 x 3 grid shows
    // the effect of slope.
    EXPECT_EQ(VertexLightLevel(land, 0, 1), 64);
    EXPECT_EQ(VertexLightLevel(land, 2, 2), 64);
    const LightingGrid grid = BuildLightingGrid(land, 0, 0);
    EXPECT_EQ(grid.levels[4], c.centre_level * 65536 + 32768);
  }
}

TEST(TerrainLightingTest, HeightsAreQuantised) {
  // All heights are equal, so the range to quantise is zero; the height must still come back
  // exactly.
  const LightingGrid flat = BuildLightingGrid(FlatLand(3, 4, 12.5f), 100, 200);
  EXPECT_EQ(flat.heights, std::vector<float>(12, 12.5f));
  EXPECT_EQ(flat.origin_x, 100.0f);
  EXPECT_EQ(flat.origin_y, 200.0f);

  // Range 4096: steps of 1; the top lands one step below its height.
  const LightingGrid ramp = BuildLightingGrid(MakeLand(2, 2, 1, 1, {0, 1.5f, 2048.3f, 4096}), 0, 0);
  EXPECT_EQ(ramp.heights, (std::vector<float>{0, 1, 2047, 4095}));

  // The grid is 1 x 1 with its origin at 0, so world positions already equal their fraction of the
  // extent.
  const auto [u, v] = ramp.TextureCoordinate(0.25f, 1.0f);
  EXPECT_EQ(u, 0.25f);
  EXPECT_EQ(v, 1.0f);
}

TEST(TerrainLightingTest, InvalidTerrainIsRefused) {
  struct Case {
    const char* name;
    data::LandGrid land;
  };
  // NaN compares false with every number, so a test such as extent <= 0 would let it through; the
  // NaN cases guard against that.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"one column", MakeLand(1, 2, 1, 1, {0, 0})},
      {"one row", MakeLand(2, 1, 1, 1, {0, 0})},
      {"short heights", MakeLand(2, 2, 1, 1, {0, 0, 0})},
      {"long heights", MakeLand(2, 2, 1, 1, {0, 0, 0, 0, 0})},
      {"zero extent", MakeLand(2, 2, 0, 1, {0, 0, 0, 0})},
      {"negative extent", MakeLand(2, 2, 1, -1, {0, 0, 0, 0})},
      {"nan extent", MakeLand(2, 2, nan, 1, {0, 0, 0, 0})},
      {"nan height", MakeLand(2, 2, 1, 1, {0, nan, 0, 0})},
      // A size whose product wraps in 32 bits must not pass as a small grid.
      {"wrapping size", MakeLand(65536, 65536, 1, 1, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Catching by hand lets the message be checked as well as the type. ADD_FAILURE doesn't stop
    // the test, so later cases still run.
    try {
      BuildLightingGrid(c.land, 0, 0);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid lighting terrain");
    }
  }
}

TEST(TerrainLightingTest, LightFade) {
  // The fade holds at 1 up to 170, then falls linearly over 800 to reach 0 at 970. At 370 that is
  // 1 - 200 / 800 = 0.75.
  const std::pair<std::uint64_t, float> cases[] = {{0, 1.0f},   {170, 1.0f},  {570, 0.5f},
                                                   {970, 0.0f}, {5000, 0.0f}, {370, 0.75f}};
  for (const auto& [age, fade] : cases) EXPECT_EQ(LightFade(age), fade) << age;
}

TEST(TerrainLightingTest, LightmapAddsAndClamps) {
  // 3 x 3 flat grid at height 0, vertices 10 apart.
  const LightingGrid grid = BuildLightingGrid(FlatLand(3, 3, 0.0f), 0, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Level 32 plus a half. Row 32 of the shade table leaves colours unchanged, so this start value
  // means neither lighter nor darker.
  constexpr std::int32_t kNeutral = 0x208000;
  struct Case {
    const char* name;
    // Each light lists its position, its strength, then its inner and outer radius. Strength 1 is
    // worth 128 levels, so -0.2 takes off 25.6: 2129920 - 1677721.6 gives 452198. Between the
    // radii the falloff is squared: the corner lies 14.142 from (10, 10), so ((15 - 14.142) /
    // 10)^2 * 0.5 * 128 * 65536 adds about 30867 to neutral. In the huge cases strength times 128
    // exceeds the float range, yet the result must still end at a clamp limit.
    std::vector<DynamicLight> lights;
    std::int32_t corner;  // texel of vertex (0, 0)
    std::int32_t centre;  // texel of vertex (1, 1)
  };
  // Values from a separate single-precision script.
  const Case cases[] = {
      {"no lights", {}, kNeutral, kNeutral},
      {"equal radii ignored", {{0, 0, 0, 1, 5, 5}}, kNeutral, kNeutral},
      {"nan coordinate ignored", {{nan, 0, 0, 1, 0, 50}}, kNeutral, kNeutral},
      {"infinite radius ignored", {{0, 0, 0, 1, 0, inf}}, kNeutral, kNeutral},
      {"negative inner radius ignored", {{0, 0, 0, 1, -1, 50}}, kNeutral, kNeutral},
      {"far away", {{1000, 1000, 0, 1, 5, 10}}, kNeutral, kNeutral},
      {"full light clamps at 127", {{0, 0, 0, 1, 1, 2}}, 0x7F0000, kNeutral},
      {"darklight lowers 25.6 levels", {{0, 0, 0, -0.2f, 1, 2}}, 452198, kNeutral},
      {"deep darklight stops at 0", {{0, 0, 0, -1, 1, 2}}, 0, kNeutral},
      {"falloff between the radii", {{10, 10, 0, 0.5f, 5, 15}}, 2160787, kNeutral + 0x400000},
      {"centre off the grid, reaching in", {{-5, 0, 0, 1, 6, 7}}, 0x7F0000, kNeutral},
      {"huge light saturates", {{10, 10, 0, 3e38f, 0, 3e38f}}, 0x7F0000, 0x7F0000},
      {"huge darklight saturates", {{10, 10, 0, -3e38f, 0, 3e38f}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing false starts from the neutral level rather than grid.levels; otherwise the border
    // corner would begin at 64 and the expected values would not hold.
    const std::vector<std::int32_t> texels = BuildTerrainLightmap(grid, c.lights, false);
    ASSERT_EQ(texels.size(), 9u);
    EXPECT_EQ(texels[0], c.corner);
    EXPECT_EQ(texels[4], c.centre);
  }
}

TEST(TerrainLightingTest, StaticLevelsAreTheStartingPoint) {
  const LightingGrid grid = BuildLightingGrid(FlatLand(3, 3, 0.0f), 0, 0);
  EXPECT_EQ(BuildTerrainLightmap(grid, {}, true), grid.levels);
  // Lights only touch the vertices within their square.
  const std::vector<std::int32_t> lit = BuildTerrainLightmap(grid, {{20, 20, 0, 0.25f, 1, 3}}, true);
  std::vector<std::int32_t> expected = grid.levels;
  expected[8] += 32 * 65536;
  EXPECT_EQ(lit, expected);
}

TEST(TerrainLightingTest, ScaledShadeTable) {
  data::Palette palette{};
  for (std::uint32_t c = 0; c < 256; ++c) {
    // Red, green and blue follow different formulas and alpha alternates, so swapped channels or a
    // lost alpha would show up.
    palette[c] = ((c & 1) ? 0x80000000u : 0xFF000000u) | (c << 16) | ((255 - c) << 8) | (c / 2);
  }
  const PaletteShadeTable table = BuildPaletteShadeTable(palette, false);
  ASSERT_EQ(table.size(), 32768u);
  for (std::uint32_t c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(table[32 * 256 + c], palette[c]);
    EXPECT_EQ(table[0 * 256 + c], palette[c] & 0xFF000000u);
    // Level 64 doubles each colour channel, capped at 255 so it can't spill into its neighbour,
    // while alpha stays as it was. For c = 200, red goes from 200 to 255 and green from 55 to 110.
    // Blue is halved in the palette first, so an odd c gives c - 1.
    const std::uint32_t doubled = (palette[c] & 0xFF000000u) | (std::min(255u, 2 * c) << 16) |
                                  (std::min(255u, 2 * (255 - c)) << 8) | std::min(255u, c / 2 * 2);
    EXPECT_EQ(table[64 * 256 + c], doubled);
  }
  // Level 16 halves, rounding down.
  EXPECT_EQ(table[16 * 256 + 3], 0x80000000u | (1u << 16) | (126u << 8) | 0u);
}

TEST(TerrainLightingTest, PaletteFaithfulShadeTableKeepsRampColours) {
  data::Palette palette{};
  // Each grey holds its own index in the low byte, which lets the loop below find the palette
  // entry from the colour alone.
  for (std::uint32_t c = 0; c < 256; ++c) palette[c] = 0xFF000000u | (c << 16) | (c << 8) | c;
  const PaletteShadeTable table = BuildPaletteShadeTable(palette, true);
  ASSERT_EQ(table.size(), 32768u);
  for (std::uint32_t c = 0; c < 256; ++c) EXPECT_EQ(table[32 * 256 + c], palette[c]) << c;
  // Every entry is a colour of the palette.
  for (std::uint32_t level : {0u, 7u, 100u, 127u}) {
    for (std::uint32_t c = 0; c < 256; ++c) {
      const std::uint32_t v = table[level * 256 + c];
      // A blended colour that isn't in the palette would differ from the entry its low byte points
      // to.
      EXPECT_EQ(v, palette[v & 0xFF]);
    }
  }
}

}  // namespace
}  // namespace quorvel::client::world
