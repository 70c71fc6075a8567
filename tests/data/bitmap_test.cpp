/*
 * Checks how a 768-byte palette and the two bitmap kinds are decoded, how bitmaps become textures,
 * and how the table of shaded palette indices is built. Decoding gives a level in two forms:
 * palette indices in index_planes and finished colours in pixels, in the same order. TestPalette
 * has no two equal colours, so a wrong index shows up as a wrong pixel; the first shading test
 * uses a palette of greys whose nearest colours can be worked out by hand.
 */
#include "data/bitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/shade_index_table.h"
#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/sample_palette.h"

namespace quorvel::client::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Colour i = 0xFF000000 | i << 16 | (255 - i) << 8 | (i ^ 0x55): every entry distinct.
Palette TestPalette() {
  // Entry 1, for example, gets the bytes 54 FE 01, which decode to 0xFF01FE54.
  Bytes file(768);
  for (std::size_t i = 0; i < 256; ++i) {
    file[3 * i] = static_cast<std::uint8_t>(i ^ 0x55);
    file[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    file[3 * i + 2] = static_cast<std::uint8_t>(i);
  }
  return DecodePalette(file);
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(Palette, FirstByteOfATripleIsTheLowestColourByte) {
  Bytes file(768, 0);
  file[0] = 0x11;
  file[1] = 0x22;
  file[2] = 0x33;
  file[765] = 0xAB;
  const Palette palette = DecodePalette(file);
  EXPECT_EQ(palette[0], 0xFF332211u);
  EXPECT_EQ(palette[1], 0xFF000000u);
  EXPECT_EQ(palette[255], 0xFF0000ABu);
  for (const std::size_t size : {767u, 769u, 0u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ErrorOf([&] { DecodePalette(Bytes(size)); }), "Palette must contain 256 RGB triples");
  }
}

TEST(Bitmap, DecodingFailuresHaveTheirFixedTexts) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  // A kind 1 header is 9 bytes: the kind, then width, height and two anchors of 2 bytes each. Kind
  // 3 has the kind and a 2-byte exponent, then its levels from 1x1 upwards. A level is checked as
  // a whole, so a cut one is reported at its first byte: a 2x2 level with 3 of its 4 bytes gives 9
  // for kind 1, and one cut after the 1x1 level at 3 gives 4 for kind 3. The top bit is not part
  // of the kind, so 0x82 is reported as kind 2.
  const std::vector<Case> cases = {
      {"empty", {}, "Truncated binary asset at byte 0"},
      {"kind 1 of one byte", {0x01}, "Truncated binary asset at byte 1"},
      {"kind 1 cut inside the anchor", {0x01, 1, 0, 1, 0, 0, 0, 0}, "Truncated binary asset at byte 8"},
      {"kind 1 width 0", {0x01, 0, 0, 1, 0, 0, 0, 0, 0}, "Unsupported bitmap dimensions"},
      {"kind 1 width 4097", {0x01, 0x01, 0x10, 1, 0, 0, 0, 0, 0, 7}, "Unsupported bitmap dimensions"},
      {"kind 1 height 0", {0x01, 1, 0, 0, 0, 0, 0, 0, 0}, "Unsupported bitmap dimensions"},
      {"kind 1 level cut short", {0x01, 2, 0, 2, 0, 0, 0, 0, 0, 1, 2, 3}, "Truncated binary asset at byte 9"},
      {"kind 3 without exponent", {0x03}, "Truncated binary asset at byte 1"},
      {"kind 3 half an exponent", {0x03, 0}, "Truncated binary asset at byte 2"},
      {"kind 3 exponent 13", {0x03, 13, 0}, "Unsupported bitmap exponent"},
      {"kind 3 second level cut short", {0x03, 1, 0, 7, 1, 2, 3}, "Truncated binary asset at byte 4"},
      {"kind 2", {0x82}, "Unsupported bitmap kind: 2"},
      {"kind 0", {0x00, 1, 2}, "Unsupported bitmap kind: 0"},
      {"kind 127", {0x7F}, "Unsupported bitmap kind: 127"},
      {"one byte after the level", {0x03, 0, 0, 7, 9}, "Unparsed trailing asset bytes"},
  };
  const Palette palette = TestPalette();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { DecodeBitmap(c.bytes, palette); }), c.error);
  }
}

TEST(Bitmap, SmallestMipChainIsOneIndex) {
  const Palette palette = TestPalette();
  const Bitmap bitmap = DecodeBitmap({0x03, 0x00, 0x00, 0x07}, palette);
  ASSERT_EQ(bitmap.levels.size(), 1u);
  EXPECT_EQ(bitmap.levels[0].width, 1u);
  EXPECT_EQ(bitmap.levels[0].height, 1u);
  EXPECT_EQ(bitmap.levels[0].pixels, std::vector<std::uint32_t>{palette[7]});
  EXPECT_EQ(bitmap.index_planes[0], Bytes{7});
  EXPECT_FALSE(bitmap.transparent);
  EXPECT_EQ(bitmap.checksum, 0xAD95E551u);  // zlib.crc32(bytes([3, 0, 0, 7]))
}

TEST(Bitmap, MipChainLevelsAreHeldLargestFirst) {
  const Palette palette = TestPalette();
  // 0x83 is kind 3 with the top bit set, which marks the bitmap transparent. The file goes from
  // the smallest level to the largest; the decoded order is the reverse.
  const Bytes file = {0x83, 1, 0, /*1x1*/ 9, /*2x2*/ 0, 1, 2, 3};
  const Bitmap bitmap = DecodeBitmap(file, palette);
  ASSERT_EQ(bitmap.levels.size(), 2u);
  EXPECT_TRUE(bitmap.transparent);
  EXPECT_EQ(bitmap.levels[0].width, 2u);
  EXPECT_EQ(bitmap.index_planes[0], (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(bitmap.index_planes[1], Bytes{9});
  // Index 0 of a transparent bitmap keeps its colour bytes with alpha 0.
  EXPECT_EQ(bitmap.levels[0].pixels,
            (std::vector<std::uint32_t>{palette[0] & 0x00FFFFFFu, palette[1], palette[2], palette[3]}));
  EXPECT_EQ(bitmap.levels[1].pixels, std::vector<std::uint32_t>{palette[9]});
}

TEST(Bitmap, FlatBitmapKeepsAnchorAndOpaqueIndexZero) {
  const Palette palette = TestPalette();
  // Width 3 and height 1, then anchors read low byte first; FF FF stays 65535 and does not become
  // -1. The top bit of the kind is clear, so index 0 is an ordinary opaque colour.
  const Bytes file = {0x01, 3, 0, 1, 0, 0x34, 0x12, 0xFF, 0xFF, 0, 4, 5};
  const Bitmap bitmap = DecodeBitmap(file, palette);
  ASSERT_EQ(bitmap.levels.size(), 1u);
  EXPECT_EQ(bitmap.levels[0].width, 3u);
  EXPECT_EQ(bitmap.levels[0].height, 1u);
  EXPECT_EQ(bitmap.anchor_x, 0x1234u);
  EXPECT_EQ(bitmap.anchor_y, 0xFFFFu);
  EXPECT_EQ(bitmap.levels[0].pixels, (std::vector<std::uint32_t>{palette[0], palette[4], palette[5]}));
  EXPECT_EQ(bitmap.levels[0].pixels[0] >> 24, 0xFFu);
}

TEST(Bitmap, LargestSidesAreAccepted) {
  const Palette palette = TestPalette();
  // Exponent 12 means a largest side of 2^12 = 4096, so halving down to 1 gives 13 levels.
  const Bitmap chain = DecodeBitmap(tools::EncodeSolidMipBitmap(12, 3), palette);
  ASSERT_EQ(chain.levels.size(), 13u);
  EXPECT_EQ(chain.levels[0].width, 4096u);
  EXPECT_EQ(chain.levels[0].pixels.size(), 4096u * 4096u);
  EXPECT_EQ(chain.levels[12].width, 1u);
  const Bitmap wide = DecodeBitmap(tools::EncodeFlatBitmap(4096, 1, Bytes(4096, 2)), palette);
  EXPECT_EQ(wide.levels[0].width, 4096u);
}

TEST(Bitmap, PlaceholderIsIndex85) {
  const Palette palette = TestPalette();
  const Bitmap bitmap = MakePlaceholderBitmap(palette);
  ASSERT_EQ(bitmap.levels.size(), 1u);
  EXPECT_EQ(bitmap.levels[0].pixels, std::vector<std::uint32_t>{palette[85]});
  EXPECT_EQ(bitmap.index_planes[0], Bytes{85});
  EXPECT_FALSE(bitmap.transparent);
  EXPECT_EQ(bitmap.checksum, 0u);
  EXPECT_EQ(bitmap.anchor_x, 0u);
}

TEST(Bitmap, TextureFormReducesFlatImagesToTheirFirstPixel) {
  const Palette palette = TestPalette();
  // Four different indices, the transparent flag and the anchor 3, 4. The texture keeps index 5,
  // the flag and the checksum of the whole file, but not the anchor.
  const Bytes flat = tools::EncodeFlatBitmap(2, 2, {5, 6, 7, 8}, true, 3, 4);
  const Bitmap texture = ToTextureBitmap(flat, palette);
  ASSERT_EQ(texture.levels.size(), 1u);
  EXPECT_EQ(texture.levels[0].width, 1u);
  EXPECT_EQ(texture.index_planes[0], Bytes{5});
  EXPECT_EQ(texture.levels[0].pixels, std::vector<std::uint32_t>{palette[5]});
  EXPECT_TRUE(texture.transparent);
  EXPECT_EQ(texture.checksum, DecodeBitmap(flat, palette).checksum);
  EXPECT_EQ(texture.anchor_x, 0u);
  EXPECT_EQ(texture.anchor_y, 0u);

  const Bytes chain = {0x03, 1, 0, 9, 0, 1, 2, 3};
  EXPECT_EQ(ToTextureBitmap(chain, palette).index_planes, DecodeBitmap(chain, palette).index_planes);
  EXPECT_EQ(ErrorOf([&] { ToTextureBitmap({}, palette); }), "Truncated binary asset at byte 0");
}

// Grey ramp (1, 18) holds 0, 10, ... 170; every other index is its own grey 200.
Palette GreyRampPalette() {
  Palette palette{};
  palette.fill(0xFFC8C8C8u);
  for (int k = 0; k < 18; ++k) {
    const std::uint32_t g = 10u * static_cast<std::uint32_t>(k);
    palette[1 + k] = 0xFF000000u | g << 16 | g << 8 | g;
  }
  // Index 0 gets grey 128 instead of 200 and is a ramp of its own, used by the one-colour case
  // below.
  palette[0] = 0xFF808080u;
  return palette;
}

TEST(ShadeIndexTable, PicksTheNearestColourOfTheSameRamp) {
  const ShadeIndexTable table = BuildShadeIndexTable(GreyRampPalette());
  struct Case {
    const char* name;
    int level;
    int index;
    int expected;
  };
  // Brightness is scaled by level / 32. Level 16 halves the 170 at index 18 to 85; 80 (index 9)
  // and 90 (index 10) are equally near, and the lower index wins. Level 64 doubles the 50 at index
  // 6 to 100, found at index 11. Level 127 asks for far more than 170, so the ramp's last entry is
  // nearest.
  const Case cases[] = {
      {"half of 170 is 85: 80 and 90 tie, the first wins", 16, 18, 9},
      {"double of 50 is 100", 64, 6, 11},
      {"far above the ramp stays at its brightest", 127, 18, 18},
      {"level 0 goes to the ramp's black", 0, 10, 1},
      {"full brightness is the identity", 32, 7, 7},
      {"a one-colour ramp maps to itself", 5, 0, 0},
      {"ramp (19, 13) of equal colours: first entry", 16, 25, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table[c.level][c.index], c.expected);
  }
}

TEST(ShadeIndexTable, FullBrightnessIsTheIdentityAndEveryEntryStaysInItsRamp) {
  const Palette palette = DecodePalette(tools::SamplePaletteBytes());
  const ShadeIndexTable table = BuildShadeIndexTable(palette);
  for (const PaletteRamp& ramp : kPaletteRamps) {
    for (int i = ramp.first; i < ramp.first + ramp.count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(table[kFullBrightLevel][i], i);
      EXPECT_EQ(table[0][i], ramp.first);  // each sample ramp starts at its darkest colour
      for (int level = 0; level < kShadeLevels; ++level) {
        // ASSERT ends the test at the first bad entry; EXPECT could print a message for each level
        // of each index.
        ASSERT_GE(table[level][i], ramp.first);
        ASSERT_LT(table[level][i], ramp.first + ramp.count);
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::client::data
