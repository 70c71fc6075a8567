/*
 * Checks how land text becomes a grid, and what is then read from it. The text has a line of
 * columns and rows, a line of extents, then one "tag height" line per vertex, row by row. Nearly
 * every test starts from ParseLand and looks at the stored heights and tags, the interpolated
 * surface, the vertex positions or the physics heightfield built from them. The last one covers
 * SplitAssetLines on its own, whose treatment of blank lines differs from ParseLand's.
 */
#include "data/land_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/asset_lines.h"
#include "physics/heightfield.h"

namespace quorvel::client::data {
namespace {

// Sample lines "tag height" for a W x H land, tags counting up from 0, heights 0.5 apart.
std::string Samples(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(i) + " " + std::to_string(i * 0.5) + "\n";
  return text;
}

// Returns the message of a failed parse, or an empty string when the text is accepted. Only
// std::runtime_error is caught, so an exception of another kind fails the test.
std::string FailureText(const std::string& text) {
  try {
    ParseLand(text);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST(ParseLand, HeaderAndSampleFailuresCarryTheirTexts) {
  struct Case {
    const char* name;
    std::string text;
    const char* failure;  // empty: accepted
  };
  // Sides run from 2 to 2048, and extents must be above zero and at most half the largest float.
  // Rows that test one bad sample still supply four sample lines, so the failure comes from the
  // line itself and not from a short file. A blank line counts as a sample and is refused. One
  // leading sign is accepted, two are not.
  const Case cases[] = {
      {"spaces around the x", "64 x 64\n10x10\n" + Samples(64 * 64), ""},
      {"carriage returns", "2x2\r\n1x1\r\n1 0\r\n2 0\r\n3 0\r\n4 0\r\n", ""},
      {"no lines", "", "Missing land header"},
      {"one header line", "2x2\n", "Missing land header"},
      {"one column", "1x64\n10x10\n" + Samples(64), "Invalid land dimensions"},
      {"too many rows", "64x2049\n10x10\n", "Invalid land dimensions"},
      {"largest side", "2048x2\n10x10\n" + Samples(4096), ""},
      {"hyphen", "64-64\n10x10\n", "Invalid land dimensions"},
      {"negative", "-2x2\n10x10\n", "Invalid land dimensions"},
      {"words", "many x many\n10x10\n", "Invalid land dimensions"},
      {"extents without x", "2x2\n10 10\n" + Samples(4), "Invalid land extents"},
      {"zero extent", "2x2\n0x10\n" + Samples(4), "Invalid land extents"},
      {"negative extent", "2x2\n10x-1\n" + Samples(4), "Invalid land extents"},
      {"extent not a number", "2x2\n10xwide\n" + Samples(4), "Invalid land extents"},
      // Half the largest float, and the float above it.
      {"largest extent", "2x2\n1.70141173e38x1.70141173e38\n" + Samples(4), ""},
      {"extent past the largest", "2x2\n10x1.70141194e38\n" + Samples(4), "Invalid land extents"},
      {"extent of the largest float", "2x2\n3.40282347e38x10\n" + Samples(4), "Invalid land extents"},
      {"extent past a float", "2x2\n1e39x10\n" + Samples(4), "Invalid land extents"},
      {"three samples", "2x2\n1x1\n" + Samples(3), "Land file ends before its last sample"},
      {"sample without height", "2x2\n1x1\n3\n" + Samples(3), "Invalid land sample"},
      {"negative tag", "2x2\n1x1\n-1 2.0\n" + Samples(3), "Invalid land sample"},
      {"height not finite", "2x2\n1x1\n" + Samples(3) + "1 nan\n", "Invalid land sample"},
      {"plus signs", "2x2\n1x1\n+3 +1.5\n" + Samples(3), ""},
      {"two signs", "2x2\n1x1\n+-3 1\n" + Samples(3), "Invalid land sample"},
      {"height overflows a float", "2x2\n1x1\n" + Samples(3) + "1 1e39\n", "Invalid land sample"},
      {"empty sample line", "2x2\n1x1\n\n" + Samples(3), "Invalid land sample"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureText(c.text), c.failure);
  }
}

// A 2 x 2 land has four samples but a single cell, so only tag 7 is kept. Text after the row count
// is ignored, and reading stops after the fourth sample, so the last line is never parsed.
TEST(ParseLand, TwoByTwoKeepsTheFirstSampleTagAndIgnoresLaterLines) {
  const LandGrid land = ParseLand("2 x2 trailing words\n100.5x50\n7 1.5\n8 -2\n9 3\n10 4.25\nnot a sample\n");
  EXPECT_EQ(land.columns, 2u);
  EXPECT_EQ(land.rows, 2u);
  EXPECT_EQ(land.extent_x, 100.5f);
  EXPECT_EQ(land.extent_y, 50.0f);
  EXPECT_EQ(land.heights, (std::vector<float>{1.5f, -2.0f, 3.0f, 4.25f}));
  EXPECT_EQ(land.cell_tags, (std::vector<std::int32_t>{7}));
}

TEST(ParseLand, CellTagsAreTheFirstSamplesInFileOrder) {
  // 3 x 2 land: two cells, the tags of sample lines 0 and 1.
  const LandGrid land = ParseLand("3x2\n2x1\n4 0\n5 0\n6 0\n7 0\n8 0\n9 0\n");
  // Six samples make (3 - 1) * (2 - 1) = 2 cells; the tags 6 to 9 are read but not stored.
  EXPECT_EQ(land.cell_tags, (std::vector<std::int32_t>{4, 5}));
  EXPECT_EQ(land.heights.size(), 6u);
}

// The C library's reader is the peer: every height must come out bit for bit as strtof reads it.
std::uint32_t Bits(float value) {
  // Comparing bits tells -0.0 from 0.0, which == treats as equal.
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(ParseLand, HeightsRoundAsTheCLibraryReadsThem) {
  // Several entries lie halfway between two floats and must round to the even one: 16777217
  // becomes 16777216, and 8388609.5 becomes 8388610. In "7.5e" and "4.25x" strtof stops at the
  // letter, so ParseLand must accept the number before it as well.
  std::vector<std::string> written = {
      "0",
      "-0.0",
      "0.1",
      "-0.1",
      "16777216",
      "16777217",
      "16777218.0",
      "99999999",
      "1.0000001",
      "1.00000005",
      "0.33333334",
      "123.456",
      "-118.5",
      "3.4028235",
      "1234567.8",
      "0.0000001",
      "00000000.5",
      "1e3",
      "2.5E-1",
      "1.",
      ".5",
      "-.25",
      "7.5e",
      "4.25x",
      "8388608.5",
      "8388609.5",
      "0.000001234",
      "12345678",
      // Digits worth more than 2^24: a float of them would round once before the division.
      "1677721.7",
      "99999.999",
  };
  // Short decimals of every length and sign, from a fixed sequence.
  std::uint32_t state = 12345;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1103515245u + 12345u;
    std::string digits = std::to_string(state >> 5);
    digits.resize(1 + (state >> 3) % 9);
    // The point may fall before, between or after the digits. With "1234", 0 gives "0.1234", 2
    // gives "12.34" and 4 leaves the number whole.
    const std::size_t point = (state >> 12) % (digits.size() + 1);
    if (point < digits.size()) digits.insert(point == 0 ? 0 : point, point == 0 ? "0." : ".");
    written.push_back((state & 4) != 0 ? "-" + digits : digits);
  }
  // Two columns need an even number of samples; for an odd count the first entry is used again at
  // the end. The 30 fixed and 4000 generated entries make 2015 rows. The limit of 2048 rows leaves
  // room for 66 more entries before the header would be refused.
  const std::size_t samples = written.size() + written.size() % 2;
  std::string text = "2x" + std::to_string(samples / 2) + "\n1x1\n";
  for (std::size_t i = 0; i < samples; ++i) text += "0 " + written[i % written.size()] + "\n";
  const LandGrid land = ParseLand(text);
  // Heights are stored in the order of the file, so the same index finds the text and its parsed
  // value.
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(written[i]);
    EXPECT_EQ(Bits(land.heights[i]), Bits(std::strtof(written[i].c_str(), nullptr)));
  }
}

// A 3 x 3 grid over 4 x 2 world units (cells 2 wide, 1 deep). Heights row by row:
//   r0: 0 1 2
//   r1: 3 5 4
//   r2: 6 8 10
LandGrid SmallLand() { return ParseLand("3x3\n4x2\n0 0\n0 1\n0 2\n0 3\n0 5\n0 4\n0 6\n0 8\n0 10\n"); }

// Cells whose column and row add up to an even number are split from (c,r) to (c+1,r+1), odd ones
// along the other diagonal. In cell (0,0), three quarters along x and one quarter along y, the
// plane gives 0 + 0.75 * (1 - 0) + 0.25 * (5 - 1) = 1.75. Points outside are moved to the nearest
// edge first, so (2, 7) reads vertex (1,2), which is 8.
TEST(LandGridHeightAt, FollowsTheTrianglesOfEvenAndOddCells) {
  struct Case {
    const char* name;
    float x;
    float y;
    float height;  // worked by hand from the plane through the triangle's three vertices
  };
  const Case cases[] = {
      {"even cell centre: mean of the (c,r)-(c+1,r+1) diagonal", 2.0f * 0.5f, 0.5f, 2.5f},
      {"odd cell centre: mean of the other diagonal", 2.0f * 1.5f, 0.5f, 3.5f},
      {"even cell centre (1,1)", 2.0f * 1.5f, 1.5f, 7.5f},
      {"odd cell centre (0,1)", 2.0f * 0.5f, 1.5f, 5.5f},
      {"even cell, below the diagonal", 2.0f * 0.75f, 0.25f, 1.75f},
      {"even cell, above the diagonal", 2.0f * 0.25f, 0.75f, 2.75f},
      {"odd cell, lower triangle", 2.0f * 1.25f, 0.25f, 2.25f},
      {"odd cell, upper triangle", 2.0f * 1.75f, 0.75f, 3.75f},
      {"a vertex", 2.0f, 1.0f, 5.0f},
      {"the far corner is the last vertex", 4.0f, 2.0f, 10.0f},
      {"beyond the far corner", 40.0f, 20.0f, 10.0f},
      {"before the origin", -5.0f, -1.0f, 0.0f},
      {"beyond x, before y: vertex (2,0)", 9.0f, -3.0f, 2.0f},
      {"beyond y halfway along x: edge (1,2)", 2.0f, 7.0f, 8.0f},
  };
  const LandGrid land = SmallLand();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(land.HeightAt(c.x, c.y), c.height);
  }
}

TEST(LandGridVertexPosition, LastColumnAndRowSitOnTheExtents) {
  // In single precision 0.1 / 3 * 3 and 3.3 / 3 * 3 miss 0.1 and 3.3; the last vertex must not.
  const LandGrid land = ParseLand("4x4\n0.1x3.3\n" + Samples(16));
  EXPECT_EQ(land.VertexPosition(3, 3).x, 0.1f);
  EXPECT_EQ(land.VertexPosition(3, 3).y, 3.3f);
  // Sample 3 * 4 + 3 = 15, at half a unit per sample.
  EXPECT_EQ(land.VertexPosition(3, 3).z, 7.5f);
  const physics::Vector3 inner = land.VertexPosition(1, 2);
  EXPECT_EQ(inner.x, 0.1f / 3.0f);
  EXPECT_EQ(inner.y, 3.3f / 3.0f * 2.0f);
  EXPECT_EQ(inner.z, 4.5f);  // sample 2 * 4 + 1
  // Valid indices are 0 to 3. Unlike HeightAt, which clamps its position, a vertex outside the
  // grid throws.
  EXPECT_THROW(land.VertexPosition(4, 0), std::out_of_range);
  EXPECT_THROW(land.VertexPosition(0, 4), std::out_of_range);
}

TEST(BuildLandHeightfield, TakesTheHeightsInColumnOrder) {
  // Rows 1 2 3 / 4 5 6 over 4 x 1 units.
  const LandGrid land = ParseLand("3x2\n4x1\n0 1\n0 2\n0 3\n0 4\n0 5\n0 6\n");
  const physics::Heightfield field = physics::BuildLandHeightfield(land, "render terrain");
  EXPECT_EQ(field.columns, 3u);
  EXPECT_EQ(field.rows, 2u);
  // An extent is divided by the number of cells, not of vertices: 4 / (3 - 1) = 2.
  EXPECT_EQ(field.cell_size_x, 2.0f);
  EXPECT_EQ(field.cell_size_y, 1.0f);
  // The grid stores rows and the heightfield columns, so the height at (c, r) moves from r * 3 + c
  // to c * 2 + r. The value 4, at (0,1), goes from index 3 to index 1.
  EXPECT_EQ(field.heights, (std::vector<float>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(field.name, "render terrain");
  EXPECT_FALSE(field.border_tiles.empty());
}

TEST(SplitAssetLines, DropsBlankAndCommentLinesAndKeepsTrailingCharacters) {
  // Blanks are removed only at the start of a line, so "ab c" keeps its carriage return and
  // callers must expect one. A line of only a tab and a carriage return is dropped.
  EXPECT_EQ(SplitAssetLines("  # note\n\t\r\nab c\r"), (std::vector<std::string>{"ab c\r"}));
  // A "#" starts a comment only as the first character after the blanks. The last line counts even
  // without a line break.
  EXPECT_EQ(SplitAssetLines(" \t first\n\nsecond # not a comment\nlast"),
            (std::vector<std::string>{"first", "second # not a comment", "last"}));
  EXPECT_TRUE(SplitAssetLines("").empty());
  EXPECT_TRUE(SplitAssetLines("\n\n   \n#x\n").empty());
}

}  // namespace
}  // namespace quorvel::client::data
