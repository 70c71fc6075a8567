/*
 * Checks strip-map decoding, the canvas's picture and text drawing, asset lookup and caching, and
 * the two line-wrapping rules. Input is built in memory: strip maps are written byte by byte, and
 * pictures come from small index arrays, so expected pixels can be worked out by hand. Drawing
 * tests clear a canvas to an index that stands out, draw, and then compare the index plane, in
 * places the coverage plane too. Asset tests go through a temporary folder of packs instead.
 * Rectangles and clips have inclusive corners throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/ui/ui_test_folder.h"
#include "tools/sample_data/asset_encoders.h"
#include "ui/strip_map.h"
#include "ui/text_wrap.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MakeBitmap;
using testing::SampleUiPalette;
using testing::UiTestFolder;

// Returns the message of a thrown Error, or "no error" when the action finishes. An exception of
// an unrelated type is not caught here and fails the test, so the template argument checks the
// error's type as well as its text.
template <typename Error>
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

// Little-endian fields written by hand, apart from the sample-data encoder.
struct Le {
  Bytes bytes;
  // Keeps the low 16 bits, low byte first: 0x1234 is stored as 34 12. Returning *this lets fields
  // be chained in file order.
  Le& U16(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  Le& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Le& Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
};

// Layout: a 12-byte header (span count in 4 bytes, width and height in 2 each, pixel count in 4),
// the pixels, then 6 bytes per span for x, y and length. Nothing is validated, so tests can build
// bad files. The pixel count comes from the vector itself, so a truncated file has to be cut
// afterwards.
Bytes StripFile(std::uint32_t spans, std::uint32_t w, std::uint32_t h, const Bytes& pixels,
                const std::vector<std::array<std::uint32_t, 3>>& records) {
  Le out;
  out.U32(spans).U16(w).U16(h).U32(static_cast<std::uint32_t>(pixels.size())).Raw(pixels);
  for (const auto& r : records) out.U16(r[0]).U16(r[1]).U16(r[2]);
  return out.bytes;
}

TEST(DecodeStripMap, AcceptsAndRejects) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;  // empty: accepted
  };
  const Bytes four{1, 2, 3, 4};
  // The cases sit on either side of the limits. After a span covering columns 0 and 1, a start at
  // 2 is accepted and a start at 1 is refused. Spans must also move forward through the rows.
  // Lengths adding up to 5 over four pixels fail at the span, while a total of 3 is only noticed
  // at the end and gets the count-mismatch message.
  const Case cases[] = {
      {"empty picture", StripFile(0, 1, 1, {}, {}), ""},
      {"one byte after it",
       [] {
         Bytes b = StripFile(0, 1, 1, {}, {});
         b.push_back(0);
         return b;
       }(),
       "Trailing strip-map data"},
      {"short header", Bytes(11, 0), "Truncated strip map"},
      {"zero width", StripFile(0, 0, 1, {}, {}), "Invalid strip-map dimensions/count"},
      {"zero height", StripFile(0, 3, 0, {}, {}), "Invalid strip-map dimensions/count"},
      {"4097 wide", StripFile(0, 4097, 1, {}, {}), "Invalid strip-map dimensions/count"},
      {"more spans than pixels", StripFile(5, 2, 2, {}, {}), "Invalid strip-map dimensions/count"},
      {"more pixels than the area", StripFile(0, 1, 3, four, {}), "Invalid strip-map dimensions/count"},
      {"pixels cut short",
       [&] {
         Bytes b = StripFile(1, 4, 1, four, {});
         // 14 bytes leave the 12-byte header and only two of the four promised pixels.
         b.resize(14);
         return b;
       }(),
       "Truncated strip map"},
      {"span record cut short",
       [&] {
         Bytes b = StripFile(1, 4, 1, four, {{0, 0, 4}});
         // The full file has 12 + 4 + 6 = 22 bytes; dropping one breaks the last field of the only
         // span record.
         b.pop_back();
         return b;
       }(),
       "Truncated strip map"},
      {"touching spans", StripFile(2, 4, 1, four, {{0, 0, 2}, {2, 0, 2}}), ""},
      {"overlap by one", StripFile(2, 4, 1, four, {{0, 0, 2}, {1, 0, 2}}), "Invalid strip-map span"},
      {"earlier row", StripFile(2, 4, 2, four, {{0, 1, 2}, {0, 0, 2}}), "Invalid strip-map span"},
      {"zero length", StripFile(2, 4, 2, four, {{0, 0, 0}, {0, 1, 4}}), "Invalid strip-map span"},
      {"past the right edge", StripFile(1, 4, 2, four, {{1, 0, 4}}), "Invalid strip-map span"},
      {"below the bottom", StripFile(1, 4, 2, four, {{0, 2, 4}}), "Invalid strip-map span"},
      {"more than P", StripFile(2, 4, 2, four, {{0, 0, 3}, {0, 1, 2}}), "Invalid strip-map span"},
      {"fewer than P", StripFile(1, 4, 2, four, {{0, 0, 3}}), "Strip-map pixel count mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf<std::runtime_error>([&] { DecodeStripMap(c.bytes); }), c.error.empty() ? "no error" : c.error);
  }
  const StripMap map = DecodeStripMap(StripFile(3, 5, 3, {1, 2, 3, 4, 5, 6}, {{1, 0, 2}, {0, 2, 1}, {2, 2, 3}}));
  EXPECT_EQ(map.width, 5);
  EXPECT_EQ(map.height, 3);
  ASSERT_EQ(map.spans.size(), 3u);
  EXPECT_EQ(map.spans[2].x, 2);
  EXPECT_EQ(map.spans[2].y, 2);
  EXPECT_EQ(map.spans[2].length, 3);
  // Offsets are not stored in the file; they are the running sum of earlier lengths, here 2 + 1 =
  // 3.
  EXPECT_EQ(map.spans[2].offset, 3u);
  EXPECT_EQ(map.pixels, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(DrawStripMap, CopiesSpansClippedAndLeavesGapsAlone) {
  const StripMap map = DecodeStripMap(StripFile(3, 5, 2, {1, 2, 3, 4, 5, 6}, {{0, 0, 2}, {3, 0, 2}, {1, 1, 2}}));
  UiCanvas canvas(SampleUiPalette(), 6, 3, true);
  canvas.Clear(9);
  // The clip starts at column 1 while the map is drawn at column 0, so span 0 must skip its first
  // pixel in the source too and write 2, not 1.
  canvas.SetClip({1, 0, 5, 2});
  canvas.DrawStripMap(map, 0, 1);
  const Bytes expected = {
      9, 9, 9, 9, 9, 9,  //
      9, 2, 9, 3, 4, 9,  // span 0 loses its first column to the clip
      9, 5, 6, 9, 9, 9,
  };
  EXPECT_EQ(canvas.Indices(), expected);
  // Index 6 + 1 is pixel (1, 1), written by span 0, and 6 + 2 is the gap beside it. The gap's 0
  // also shows that Clear sets indices without marking coverage.
  EXPECT_EQ(canvas.Coverage()[6 + 1], 255);
  EXPECT_EQ(canvas.Coverage()[6 + 2], 0);
}

TEST(DrawImage, KeysShadesAndLevels) {
  const UiPalette& palette = SampleUiPalette();
  // Pixel (0, 0) is 7; the picture also holds 0s and other 7s.
  const data::Bitmap picture = MakeBitmap(3, 2, {7, 0, 12, 7, 13, 0});
  struct Case {
    const char* name;
    std::int32_t mode;
    float shade;
    Bytes expected;  // 3 x 2 at (1, 1) on a 5 x 4 canvas of 9s
  };
  // A shade of 0.5 selects row 16 of the shade table, which maps an index to its darker
  // counterpart.
  const std::uint8_t* half = palette.shade_rows[16].data();
  // Mode 0 copies everything, mode 1 skips pixels equal to the picture's own (0, 0), here both 7s,
  // and mode 2 skips index 0. In the shaded case the key is matched against the unshaded index, so
  // the 7s still leave the background showing.
  const Case cases[] = {
      {"opaque", 0, 1.0f, {7, 0, 12, 7, 13, 0}},
      {"corner key", 1, 1.0f, {9, 0, 12, 9, 13, 0}},
      {"zero key", 2, 1.0f, {7, 9, 12, 7, 13, 9}},
      {"corner key shaded", 1, 0.5f, {9, half[0], half[12], 9, half[13], half[0]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiCanvas canvas(palette, 5, 4, false);
    // 9 does not occur in the picture, so a 9 in the result means the pixel was skipped.
    canvas.Clear(9);
    canvas.DrawImage(picture, 1, 1, 0, c.shade, c.mode);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(canvas.Indices()[(y + 1) * 5 + x + 1], c.expected[y * 3 + x]);
    }
    EXPECT_EQ(canvas.Indices()[0], 9);
  }
  data::Bitmap three = MakeBitmap(4, 4, Bytes(16, 1));
  // A level and its index plane are added together, since they are matched by position. With two
  // more, level 2 is the last valid one and 3 must throw.
  for (int i = 0; i < 2; ++i) three.levels.push_back({1, 1, {0}}), three.index_planes.push_back({1});
  UiCanvas canvas(palette, 4, 4, false);
  EXPECT_EQ(ErrorOf<std::invalid_argument>([&] { canvas.DrawImage(three, 0, 0, 3, 1.0f, 0); }),
            "UI mip is unavailable");
  canvas.DrawImage(three, 0, 0, 2, 1.0f, 0);
  EXPECT_EQ(canvas.Indices()[0], 1);
  // Partly outside on the left and top, and far away.
  canvas.Clear(0);
  canvas.DrawImage(picture, -2, -1, 0, 1.0f, 0);
  EXPECT_EQ(canvas.Indices()[0], 0);  // picture (2, 1)
  // This is the largest signed 32-bit position, so adding the picture's width to it does not fit
  // in 32 bits.
  canvas.DrawImage(picture, 0x7FFFFFFF, 0x7FFFFFFF, 0, 1.0f, 0);
}

TEST(DrawImage, StretchedIsNearestNeighbour) {
  UiCanvas canvas(SampleUiPalette(), 5, 4, false);
  // The inclusive target is 4 x 4, so each source pixel becomes a 2 x 2 block. Column 4 lies
  // outside it and keeps the 0 of a new canvas.
  canvas.DrawImageStretched(MakeBitmap(2, 2, {1, 2, 3, 4}), {0, 0, 3, 3});
  const Bytes expected = {1, 1, 2, 2, 0, 1, 1, 2, 2, 0, 3, 3, 4, 4, 0, 3, 3, 4, 4, 0};
  EXPECT_EQ(canvas.Indices(), expected);
  canvas.DrawImageStretched(data::Bitmap{}, {0, 0, 3, 3});  // no plane: nothing
  EXPECT_EQ(canvas.Indices(), expected);
}

TEST(TileImage, TilesFromTheOffsetAndRestoresTheClip) {
  // A 5 x 5 tile marked at its own (0, 0).
  Bytes tile(25, 2);
  tile[0] = 1;
  const data::Bitmap picture = MakeBitmap(5, 5, tile);
  struct Case {
    const char* name;
    std::int32_t ox;
    std::int32_t oy;
    std::vector<std::pair<int, int>> marks;
  };
  // The offset moves the tile grid, and the pattern still fills the rectangle back to its left and
  // top edges. With -3 and a tile 5 wide, the marked corners land at -3 + 5 = 2 and then at 7.
  const Case cases[] = {
      {"no offset", 0, 0, {{0, 0}, {5, 0}, {0, 5}, {5, 5}}},
      {"offset 2, 1", 2, 1, {{2, 1}, {7, 1}, {2, 6}, {7, 6}}},
      {"negative offset", -3, 0, {{2, 0}, {7, 0}, {2, 5}, {7, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiCanvas canvas(SampleUiPalette(), 12, 12, false);
    canvas.Clear(9);
    canvas.SetClip({0, 0, 11, 11});
    canvas.TileImage(picture, {0, 0, 9, 9}, 1.0f, c.ox, c.oy);
    // Tiling must stay inside its own rectangle, yet the caller's wider clip has to be back in
    // place afterwards, or later drawing would be cut off.
    EXPECT_EQ(canvas.Clip(), (UiRect{0, 0, 11, 11}));
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const bool mark = std::find(c.marks.begin(), c.marks.end(), std::pair{x, y}) != c.marks.end();
        // The rectangle ends at 9, so columns and rows 10 and 11 must keep the background.
        const int expected = (x > 9 || y > 9) ? 9 : mark ? 1 : 2;
        ASSERT_EQ(canvas.Indices()[y * 12 + x], expected) << x << "," << y;
      }
    }
  }
}

TEST(UiDataFaults, PicturesWithoutPixelsDrawNothing) {
  // The counter is shared by the whole process, so the test measures the increase; other tests may
  // already have raised it.
  const std::uint64_t before = EmptyPictureDraws();
  std::string logged;
  SetUiFaultLog([&](const std::string& text) { logged += text + "\n"; });
  UiCanvas canvas(SampleUiPalette(), 4, 4, true);
  data::Bitmap empty;
  empty.levels.push_back({0, 5, {}});
  empty.index_planes.push_back({});
  canvas.DrawImage(empty, 0, 0, 0, 1.0f, 1);
  canvas.TileImage(empty, {0, 0, 3, 3}, 1.0f, 7, 7);
  canvas.DrawImageStretched(empty, {0, 0, 3, 3});
  canvas.DrawImage(MakeBitmap(4, 4, Bytes(3, 1)), 0, 0, 0, 1.0f, 0);  // plane shorter than its size
  StripMap strip;
  strip.width = 0;
  strip.height = 4;
  canvas.DrawStripMap(strip, 0, 0);
  strip.width = 4;
  // Offset 2 plus length 3 needs five pixels, but only three exist.
  strip.spans.push_back({0, 0, 3, 2});
  strip.pixels = {1, 2, 3};  // span past the pixels
  canvas.DrawStripMap(strip, 0, 0);
  // Six faulty draws: three with the empty bitmap, one with a 3-byte plane for 16 pixels, and two
  // strip maps. None of them may mark coverage.
  EXPECT_EQ(EmptyPictureDraws() - before, 6u);
  EXPECT_EQ(canvas.Coverage(), Bytes(16, 0));
  // Six faults give a single log line, so the text can be checked only if no earlier test has
  // already used it up.
  if (before == 0) {
    EXPECT_EQ(logged, "Interface drawing skipped a picture without pixels: image\n");
  }
  // The callback holds a reference to the local string, so it must be removed before this function
  // returns.
  SetUiFaultLog(nullptr);
}

// Builds a pack whose entries replace or add to the sample ones, with a two-byte "broken" picture
// and a "bad" strip map carrying one extra byte. folder_ comes before assets_ because assets_ is
// constructed from its root.
class UiAssetsTest : public ::testing::Test {
 protected:
  UiAssetsTest()
      : folder_({{"font_small_hires", testing::DotFontAtlas(6, 10, 7, 3)},
                 {"font_options_hires", tools::EncodeFlatBitmap(100, 160, Bytes(16000, 0))},
                 {"dark-grey/02", tools::EncodeFlatBitmap(1, 1, {44})},
                 {"broken", Bytes{9, 9}}},
                {{"good", StripFile(1, 2, 1, {5, 6}, {{0, 0, 2}})},
                 {"bad",
                  [] {
                    Bytes b = StripFile(0, 1, 1, {}, {});
                    b.push_back(0);
                    return b;
                  }()}}),
        assets_(folder_.Root()) {}

  UiTestFolder folder_;
  UiAssets assets_;
};

TEST_F(UiAssetsTest, ImagesComeFromTheResolutionPackFirstAndStayCached) {
  // 44 is the single pixel the fixture put in the resolution pack, so that copy wins over the base
  // pack.
  EXPECT_EQ(assets_.Image("dark-grey/02").index_planes[0], Bytes{44});
  EXPECT_EQ(assets_.Image("brown/12").levels[0].width, 8u);  // only in the base pack
  const data::Bitmap* first = &assets_.Image("title_screen");
  // Equal addresses prove that the second call returned the stored picture and did not load it
  // again.
  EXPECT_EQ(&assets_.Image("title_screen"), first);
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { assets_.Image("nothing"); }), "Archive entry missing: nothing");
  EXPECT_NE(ErrorOf<std::runtime_error>([&] { assets_.Image("broken"); }), "no error");
  EXPECT_NE(ErrorOf<std::runtime_error>([&] { assets_.Image("broken"); }), "no error");  // not cached
  EXPECT_EQ(assets_.StripMap("good").pixels, (Bytes{5, 6}));
  EXPECT_EQ(&assets_.StripMap("good"), &assets_.StripMap("good"));
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { assets_.StripMap("bad"); }), "Trailing strip-map data");
  // Asking twice shows that a failed decode leaves nothing behind: the second call fails in the
  // same way and does not return a half-built map.
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { assets_.StripMap("bad"); }), "Trailing strip-map data");
  EXPECT_EQ(assets_.Palette().colours[18], 0xFFFFFFFFu);
}

TEST_F(UiAssetsTest, GlyphSizes) {
  EXPECT_EQ(assets_.GlyphSize(0).width, 4);  // the sample tiny font, from the base pack
  EXPECT_EQ(assets_.GlyphSize(0).height, 6);
  EXPECT_EQ(assets_.GlyphSize(1).width, 6);
  EXPECT_EQ(assets_.GlyphSize(3).height, 16);
  EXPECT_EQ(ErrorOf<std::runtime_error>([&] { assets_.GlyphSize(2); }), "Invalid original font atlas");
  // Font numbers run from 0 to 3, so 4 and -1 test both ends.
  EXPECT_EQ(ErrorOf<std::invalid_argument>([&] { assets_.GlyphSize(4); }), "Unknown UI font");
  EXPECT_EQ(ErrorOf<std::invalid_argument>([&] { UiFontName(-1); }), "Unknown UI font");
  EXPECT_STREQ(UiFontName(3), "font_options_hires_big");
}

TEST_F(UiAssetsTest, TextAdvancesOneCellAndNewlineReturnsToTheStart) {
  UiCanvas canvas(assets_.Palette(), 40, 45, true);
  canvas.Clear(9);
  canvas.DrawColoredText(assets_, 1, 10, 20, "ab\ncd", 44);
  // The dot of each glyph sits at (1, 1) of its cell; everything else is the key 7.
  for (int y = 0; y < 45; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Cells are 6 x 10 and the text starts at (10, 20). The glyphs begin at x = 10 and 16,
      // putting dots at 11 and 17; the newline returns to x = 10 and moves down 10 rows, from 21
      // to 31.
      const bool dot = (x == 11 || x == 17) && (y == 21 || y == 31);
      ASSERT_EQ(canvas.Indices()[y * 40 + x], dot ? 44 : 9) << x << "," << y;
    }
  }
  canvas.Clear(9);
  // The explicit length 2 is needed because the text begins with a zero byte, where a plain C
  // string would end. Byte 1 takes the second cell, so its dot is at (6 + 1, 1), and its atlas
  // index 3 goes through shade row 16.
  canvas.DrawShadedText(assets_, 1, 0, 0, std::string_view("\0\x01", 2), 0.5f);
  EXPECT_EQ(canvas.Indices()[1 * 40 + 7], assets_.Palette().shade_rows[16][3]);
  EXPECT_EQ(std::count(canvas.Indices().begin(), canvas.Indices().end(), 9), 40 * 45 - 1);  // byte 0: key only
  // Column 6 is the last one visible, so the dot of "x" at column 1 appears and the dot of "y" at
  // column 7 does not.
  canvas.SetClip({0, 0, 6, 44});
  canvas.DrawColoredText(assets_, 1, 0, 10, "xy", 50);
  EXPECT_EQ(canvas.Indices()[11 * 40 + 1], 50);
  EXPECT_EQ(canvas.Indices()[11 * 40 + 7], 9);  // clipped
}

TEST(TextWrap, BothRules) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string text;
    int columns;
    int max_lines;  // -1: the document rule
    Lines lines;
  };
  // Where a line breaks at a blank, the document rule drops the blank and the text rule leaves it
  // at the end of the line. For "hello world" at 5 columns, the text rule cuts "hello", then finds
  // the blank at the start of " worl" and breaks right after it, which gives the line " ". A blank
  // at the very start is no break for the document rule, so " abcdef" is cut hard into " ab",
  // "cde" and "f".
  const Case cases[] = {
      {"document: blank dropped", "hello world", 5, -1, {"hello", "world"}},
      {"text: blank kept on a line of its own", "hello world", 5, 0, {"hello", " ", "world"}},
      {"text: one line", "hello world", 5, 1, {"hello"}},
      {"document: hard cut", "abcdefghij", 4, -1, {"abcd", "efgh", "ij"}},
      {"document: empty line", "ab\n\ncd", 10, -1, {"ab", "", "cd"}},
      {"text: break after the last blank", "ab cd ef", 6, 0, {"ab cd ", "ef"}},
      {"document: break at the last blank", "ab cd ef", 6, -1, {"ab cd", "ef"}},
      {"text: final newline adds no line", "ab\n", 5, 0, {"ab"}},
      {"document: final newline adds no line", "ab\n", 5, -1, {"ab"}},
      {"text: newline at the column edge", "abcde\nf", 5, 0, {"abcde", "f"}},
      {"empty", "", 5, 0, {}},
      {"document: blank first is no break", " abcdef", 3, -1, {" ab", "cde", "f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A negative max_lines only selects the document function. For the text function 0 means no
    // limit, and a positive value stops after that many lines, dropping the rest.
    const Lines lines =
        c.max_lines < 0 ? WrapDocumentColumns(c.text, c.columns) : WrapTextColumns(c.text, c.columns, c.max_lines);
    EXPECT_EQ(lines, c.lines);
  }
  EXPECT_EQ(ErrorOf<std::invalid_argument>([] { WrapTextColumns("a", 0, 0); }), "Text column count must be positive");
  EXPECT_EQ(ErrorOf<std::invalid_argument>([] { WrapDocumentColumns("a", -1); }),
            "Document column count must be positive");
}

}  // namespace
}  // namespace quorvel::client::ui
