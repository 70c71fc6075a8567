/*
 * Checks an indexed-colour drawing surface by comparing its planes pixel by pixel with values
 * worked out independently. Drawing calls write palette indices inside the clip, optional coverage
 * beside them and, after a blend, a second index with a weight. ToBgra then combines these planes
 * into 32-bit pixels, so many cases draw first, inspect the planes and convert last. Rectangles
 * include their far edges throughout, and planes are stored row by row, pixel (x, y) being entry y
 * x width + x.
 */
#include "ui/ui_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/ui/ui_test_folder.h"

namespace quorvel::client::ui {
namespace {

using testing::SampleUiPalette;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Returns the message so that a case can compare the exact text. Any other exception type passes
// through and fails the test, and "no error" makes a missing throw visible in the comparison.
std::string InvalidArgumentOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "no error";
}

bool Inside(const UiRect& r, int x, int y) { return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1; }

TEST(UiCanvas, SurfaceSizesFrom1To4096) {
  const UiPalette& palette = SampleUiPalette();
  const UiCanvas big(palette, 4096, 4096, false);
  EXPECT_EQ(big.Clip(), (UiRect{0, 0, 4095, 4095}));
  EXPECT_TRUE(big.Coverage().empty());
  // The limits are tested just outside, 0 and 4097, for each side alone. The names are copied in
  // the lambda's capture list because structured bindings could not be captured directly before
  // C++20.
  for (const auto& [w, h] : {std::pair{0u, 10u}, {10u, 0u}, {4097u, 10u}, {10u, 4097u}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    EXPECT_EQ(InvalidArgumentOf([&palette, w = w, h = h] { UiCanvas(palette, w, h, true); }),
              "Invalid UI surface dimensions");
  }
  const UiCanvas covered(palette, 3, 2, true);
  EXPECT_EQ(covered.Coverage(), std::vector<std::uint8_t>(6, 0));
  EXPECT_EQ(covered.Indices(), std::vector<std::uint8_t>(6, 0));
  // The blend plane does not exist until something is blended, unlike coverage, which is chosen at
  // construction.
  EXPECT_TRUE(covered.Blend().empty());
  EXPECT_FALSE(covered.BlendInUse());
}

TEST(UiCanvas, FillRectWritesTheInclusiveRectangleInsideTheClip) {
  struct Case {
    const char* name;
    UiRect clip;
    UiRect rect;
    // A default UiRect has to hold no pixel for this to work: with inclusive edges, {0, 0, 0, 0}
    // would still cover (0, 0).
    UiRect written;  // empty: nothing
  };
  const Case cases[] = {
      {"whole surface", {0, 0, 15, 11}, {0, 0, 15, 11}, {0, 0, 15, 11}},
      {"one past the far edges", {0, 0, 15, 11}, {0, 0, 16, 12}, {0, 0, 15, 11}},
      {"single pixel", {0, 0, 15, 11}, {3, 4, 3, 4}, {3, 4, 3, 4}},
      {"inverted x", {0, 0, 15, 11}, {5, 1, 4, 3}, {}},
      {"inverted y", {0, 0, 15, 11}, {1, 5, 3, 4}, {}},
      {"wholly left of the clip", {4, 4, 10, 10}, {0, 0, 3, 11}, {}},
      {"wholly below the clip", {4, 4, 10, 10}, {0, 11, 15, 11}, {}},
      {"cut by the clip", {4, 4, 10, 10}, {-100, 6, 100, 7}, {4, 6, 10, 7}},
      {"negative corner", {0, 0, 15, 11}, {-3, -3, 1, 1}, {0, 0, 1, 1}},
      {"empty clip", {5, 5, 4, 4}, {0, 0, 15, 11}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiCanvas canvas(SampleUiPalette(), 16, 12, true);
    canvas.SetClip(c.clip);
    canvas.FillRect(c.rect, 7);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool in = Inside(c.written, x, y);
        ASSERT_EQ(canvas.Indices()[y * 16 + x], in ? 7 : 0) << x << "," << y;
        ASSERT_EQ(canvas.Coverage()[y * 16 + x], in ? 255 : 0) << x << "," << y;
      }
    }
  }
}

TEST(UiCanvas, FullScreenFillReachesTheLastColumnAndRow) {
  UiCanvas canvas(SampleUiPalette(), 640, 480, false);
  canvas.FillRect({0, 0, 639, 479}, 9);
  EXPECT_EQ(std::count(canvas.Indices().begin(), canvas.Indices().end(), 9), 307200);
  // One past the far edges must be cut off, not wrapped into the next row: the count stays at 640
  // x 480 = 307200.
  canvas.FillRect({0, 0, 640, 480}, 4);
  EXPECT_EQ(std::count(canvas.Indices().begin(), canvas.Indices().end(), 4), 307200);
}

// The asked rectangle is limited by the surface and not by the clip set before it, so one canvas
// can serve all cases. Only edges beyond the surface move: {700, 0, 800, 10} becomes {700, 0, 639,
// 10}, whose left edge lies past its right one, and so it stays empty.
TEST(UiCanvas, SetClipPullsTheClipInsideTheSurface) {
  struct Case {
    UiRect asked;
    UiRect clip;
  };
  const Case cases[] = {
      {{-5, -5, 10000, 10000}, {0, 0, 639, 479}},
      {{10, 20, 30, 40}, {10, 20, 30, 40}},
      {{700, 0, 800, 10}, {700, 0, 639, 10}},  // stays empty
      {{30, 10, 20, 40}, {30, 10, 20, 40}},    // inverted stays inverted
  };
  UiCanvas canvas(SampleUiPalette(), 640, 480, false);
  for (const Case& c : cases) {
    canvas.SetClip(c.asked);
    EXPECT_EQ(canvas.Clip(), c.clip);
  }
  // The last clip is the inverted one, so even a fill of the whole surface writes nothing.
  canvas.FillRect({0, 0, 639, 479}, 3);
  EXPECT_EQ(std::count(canvas.Indices().begin(), canvas.Indices().end(), 3), 0);
}

TEST(UiCanvas, PutPixelOnlyInsideTheClip) {
  UiCanvas canvas(SampleUiPalette(), 4, 4, true);
  canvas.SetClip({1, 1, 2, 2});
  // The loops start at -1 and end at 4, so positions off the 4 x 4 surface are tried as well as
  // those merely outside the clip.
  for (int y = -1; y <= 4; ++y) {
    for (int x = -1; x <= 4; ++x) canvas.PutPixel(x, y, 6);
  }
  EXPECT_EQ(canvas.Indices(), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 6, 6, 0, 0, 6, 6, 0, 0, 0, 0, 0}));
  EXPECT_EQ(canvas.Coverage()[5], 255);
}

TEST(UiCanvas, PutRowPlotsAsPutPixelDoesEachPixel) {
  const UiPalette& palette = SampleUiPalette();
  const std::vector<std::uint8_t> row = {11, 12, 13, 14, 15, 16};
  struct Case {
    const char* name;
    UiRect clip;
    std::int32_t x;
    std::int32_t y;
  };
  for (const Case& c : {Case{"inside", {0, 0, 7, 4}, 1, 2}, Case{"cut on the left", {2, 0, 7, 4}, -1, 1},
                        Case{"cut on the right", {0, 0, 5, 4}, 3, 3}, Case{"cut both sides", {2, 0, 4, 4}, 0, 0},
                        Case{"above the clip", {0, 1, 7, 4}, 1, 0}, Case{"below the surface", {0, 0, 7, 4}, 1, 5},
                        Case{"left of everything", {0, 0, 7, 4}, -6, 2}, Case{"empty clip", {3, 3, 2, 2}, 1, 2},
                        Case{"far right", {0, 0, 7, 4}, 0x7FFFFFF0, 2}}) {
    SCOPED_TRACE(c.name);
    UiCanvas by_row(palette, 8, 5, true);
    by_row.Clear(3);
    // Every pixel starts out blended, so the comparison also shows that a plotted row empties the
    // blend entries it covers and leaves the others alone.
    by_row.BlendShade({0, 0, 7, 4}, 0.5f, 1.5f, 0.5f);
    UiCanvas by_pixel = by_row;
    by_row.SetClip(c.clip);
    by_pixel.SetClip(c.clip);
    by_row.PutRow(c.x, c.y, row);
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Added in 64 bits, so the sum itself cannot overflow whatever start column a case uses.
      by_pixel.PutPixel(static_cast<std::int32_t>(c.x + static_cast<std::int64_t>(i)), c.y, row[i]);
    }
    EXPECT_EQ(by_row.Indices(), by_pixel.Indices());
    EXPECT_EQ(by_row.Coverage(), by_pixel.Coverage());
    for (std::size_t i = 0; i < by_row.Blend().size(); ++i) {
      EXPECT_EQ(by_row.Blend()[i].weight, by_pixel.Blend()[i].weight) << i;
    }
  }
}

// The scope remembers the clip when it is made, so it must come before the inner SetClip. The NaN
// shade makes ShadeRect throw, and unwinding runs the scope's destructor, which puts {1, 2, 18,
// 17} back.
TEST(UiCanvas, ClipScopeRestoresTheClipWhenDrawingThrows) {
  UiCanvas canvas(SampleUiPalette(), 20, 20, false);
  canvas.SetClip({1, 2, 18, 17});
  try {
    UiClipScope scope(canvas);
    canvas.SetClip({5, 5, 6, 6});
    canvas.ShadeRect({0, 0, 19, 19}, kNaN);
  } catch (const std::invalid_argument&) {
  }
  EXPECT_EQ(canvas.Clip(), (UiRect{1, 2, 18, 17}));
}

// The row is the shade times 32, cut to a whole number and held within 0 to 127: 0.2 gives 6.4 and
// so row 6, while 5.0 gives 160 and so row 127. Large finite shades are limited in this way, but
// NaN and infinity are refused.
TEST(UiPalette, ShadeRowsByFactor) {
  const UiPalette& palette = SampleUiPalette();
  struct Case {
    float shade;
    int row;
  };
  for (const Case& c : {Case{1.0f, 32}, Case{0.2f, 6}, Case{5.0f, 127}, Case{-1.0f, 0}, Case{0.0f, 0}, Case{0.99f, 31},
                        Case{3.99f, 127}}) {
    SCOPED_TRACE(c.shade);
    EXPECT_EQ(UiShadeRow(palette, c.shade), palette.shade_rows[c.row].data());
  }
  for (const float bad : {kNaN, std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(InvalidArgumentOf([&] { UiShadeRow(palette, bad); }), "Invalid UI shade");
  }
}

TEST(UiPalette, ColourRampsByLevel) {
  const UiPalette& palette = SampleUiPalette();
  struct Case {
    int ramp;
    double level;
    int index;
  };
  const Case cases[] = {
      {1, 1.0, 1}, {1, 0.0, 18},   {1, 0.5, 10},   {0, 0.3, 0},
      {0, 1.0, 0}, {19, 0.0, 255}, {5, 0.3, 67},  // 58 + trunc(0.7 x 14)
      {1, 2.0, 1}, {1, -4.0, 18},  {8, 0.999, 99}, {19, 1.0, 243},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ramp) + " at " + std::to_string(c.level));
    EXPECT_EQ(UiColorRamp(palette, c.ramp, c.level), c.index);
  }
  for (const auto& [ramp, level] : {std::pair{20, 0.5}, {-1, 0.5}, {1, std::nan("")}}) {
    EXPECT_EQ(InvalidArgumentOf([&palette, ramp = ramp, level = level] { UiColorRamp(palette, ramp, level); }),
              "Invalid UI color ramp");
  }
  const UiColorSet set = MakeUiColorSet(palette, 1);
  EXPECT_EQ(set.ramp, 1);
  // 1 + trunc(0.9 x 18), 1 + trunc(0.8 x 18), 1 + trunc(0.5 x 18), 1 + trunc(0.2 x 18)
  EXPECT_EQ(set.colours, (std::array<std::uint8_t, 4>{17, 15, 10, 4}));
}

// Without a coverage plane, index 0 is the transparent one when alpha is wanted. With a plane,
// coverage alone decides: index 0 plotted by PutPixel is opaque, while index 18 left by Clear has
// coverage 0 and becomes 0. Without alpha, coverage is ignored.
TEST(UiCanvas, ToBgraRules) {
  const UiPalette& palette = SampleUiPalette();
  osk::renderer::Image image;
  UiCanvas plain(palette, 3, 1, false);
  plain.PutPixel(1, 0, 18);
  plain.PutPixel(2, 0, 139);
  plain.ToBgra(image, false);
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 1u);
  EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{palette.colours[0], palette.colours[18], palette.colours[139]}));
  plain.ToBgra(image, true);
  EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{0u, palette.colours[18], palette.colours[139]}));

  UiCanvas covered(palette, 4, 1, true);
  covered.Clear(18);  // indices 18, coverage 0
  // Coverage 166 is 0xA6, which becomes the top byte of the converted pixel.
  covered.FillRectAlpha({1, 0, 1, 0}, 139, 166);
  covered.PutPixel(2, 0, 0);
  covered.ToBgra(image, true);
  EXPECT_EQ(image.pixels,
            (std::vector<std::uint32_t>{0u, (palette.colours[139] & 0xFFFFFFu) | 0xA6000000u, palette.colours[0], 0u}));
  covered.ToBgra(image, false);
  EXPECT_EQ(image.pixels[0], palette.colours[18]);
}

// The expected mix is worked as (1 - w) x E + w x P in double, rounded half up.
std::uint32_t Mix(std::uint32_t under, std::uint32_t over, double w) {
  std::uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const double e = (under >> shift) & 0xFF, p = (over >> shift) & 0xFF;
    // With channels 10 under and 20 over at weight 0.25, the sum is 7.5 + 5 = 12.5, and adding 0.5
    // before the floor makes it 13.
    out |= static_cast<std::uint32_t>(std::floor((1.0 - w) * e + w * p + 0.5)) << shift;
  }
  return out;
}

// The over shade goes into the index plane and the under shade into the blend entry, with the
// weight as the share of the over shade. Weights are limited to 0 to 1. This matters below zero,
// where a negative weight marks an empty entry: an unlimited -3 would show the over colour instead
// of the under one.
TEST(UiCanvas, BlendShadeMixesTheUnderAndOverShades) {
  const UiPalette& palette = SampleUiPalette();
  const auto& rows = palette.shade_rows;
  struct Case {
    const char* name;
    float weight;
    double effective;
  };
  for (const Case& c : {Case{"over", 1.0f, 1.0}, Case{"under", 0.0f, 0.0}, Case{"above one", 1.7f, 1.0},
                        Case{"below zero", -3.0f, 0.0}, Case{"a fifth", 0.2f, 0.2}}) {
    SCOPED_TRACE(c.name);
    UiCanvas canvas(palette, 2, 1, true);
    canvas.PutPixel(0, 0, 150);
    canvas.PutPixel(1, 0, 12);
    canvas.BlendShade({0, 0, 0, 0}, 0.25f, 2.0f, c.weight);  // rows 8 and 64
    EXPECT_TRUE(canvas.BlendInUse());
    EXPECT_EQ(canvas.Indices()[0], rows[64][150]);
    osk::renderer::Image image;
    canvas.ToBgra(image, true);
    EXPECT_EQ(image.pixels[0], Mix(palette.colours[rows[8][150]], palette.colours[rows[64][150]], c.effective));
    EXPECT_EQ(image.pixels[1], palette.colours[12]);
    // Clearing must drop the blend as well, or the old under colour would still be mixed into the
    // new index.
    canvas.Clear(12);
    EXPECT_FALSE(canvas.BlendInUse());
    canvas.ToBgra(image, false);
    EXPECT_EQ(image.pixels[0], palette.colours[12]);
  }
}

// All three pixels have the same under and over indices and differ only in weight. A conversion
// that reused the mix of the pixel before without comparing weights would give pixel 1 the colour
// of pixel 0.
TEST(UiCanvas, NeighboursBlendedWithDifferentWeightsStayApart) {
  const UiPalette& palette = SampleUiPalette();
  const auto& rows = palette.shade_rows;
  UiCanvas canvas(palette, 3, 1, false);
  canvas.Clear(150);
  canvas.BlendShade({0, 0, 0, 0}, 0.25f, 2.0f, 0.2f);
  canvas.BlendShade({1, 0, 1, 0}, 0.25f, 2.0f, 0.8f);
  canvas.BlendShade({2, 0, 2, 0}, 0.25f, 2.0f, 0.8f);
  osk::renderer::Image image;
  canvas.ToBgra(image, false);
  const std::uint32_t under = palette.colours[rows[8][150]];
  const std::uint32_t over = palette.colours[rows[64][150]];
  EXPECT_EQ(image.pixels[0], Mix(under, over, 0.2));
  EXPECT_EQ(image.pixels[1], Mix(under, over, 0.8));
  EXPECT_EQ(image.pixels[2], Mix(under, over, 0.8));
  EXPECT_NE(image.pixels[0], image.pixels[1]);
}

// The conversion rules pixel by pixel over the whole planes, blend entries
// wherever they are: channels mixed in float, halves rounded away from zero.
std::vector<std::uint32_t> ReferenceBgra(const UiCanvas& canvas, bool with_alpha) {
  const data::Palette& colours = canvas.Palette().colours;
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < canvas.Indices().size(); ++i) {
    const std::uint8_t index = canvas.Indices()[i];
    std::uint32_t colour = colours[index];
    // A weight of 0 is a real blend that shows only the under colour, so the test is for 0 or more
    // and not for more than 0.
    if (!canvas.Blend().empty() && canvas.Blend()[i].weight >= 0.0f) {
      const UiBlendEntry entry = canvas.Blend()[i];
      std::uint32_t mixed = colour & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const float p = static_cast<float>((colour >> shift) & 0xFFu);
        const float e = static_cast<float>((colours[entry.index] >> shift) & 0xFFu);
        const float v = e + (p - e) * entry.weight;
        mixed |= static_cast<std::uint32_t>(std::floor(static_cast<double>(v) + 0.5)) << shift;
      }
      colour = mixed;
    }
    // Coverage is asked first, so index 0 counts as transparent only on a canvas that has no
    // coverage plane.
    if (with_alpha && !canvas.Coverage().empty()) {
      const std::uint32_t c = canvas.Coverage()[i];
      colour = c == 0 ? 0u : (colour & 0xFFFFFFu) | (c << 24);
    } else if (with_alpha && index == 0) {
      colour = 0;
    }
    out.push_back(colour);
  }
  return out;
}

// Frames drawn one after another, converted into the image that holds the one
// before (as the presenter does) and into a new one: both give every pixel,
// blended ones wherever they lie, and the flag says whether any changed.
TEST(UiCanvas, ConversionOverTheLastFrameMatchesAFreshOne) {
  const UiPalette& palette = SampleUiPalette();
  UiCanvas canvas(palette, 16, 8, true);
  UiCanvas layer(palette, 16, 8, true);
  layer.Clear(0);
  layer.FillRect({2, 2, 5, 3}, 40);
  layer.BlendShade({3, 2, 4, 2}, 0.5f, 1.5f, 0.3f);
  const std::vector<std::pair<const char*, std::function<void()>>> frames = {
      {"cleared", [&] { canvas.Clear(18); }},
      {"the same again", [&] { canvas.Clear(18); }},
      {"a covered fill",
       [&] {
         canvas.FillRectAlpha({1, 1, 6, 2}, 139, 166);
       }},
      {"blends far apart",
       [&] {
         canvas.BlendShade({0, 0, 1, 0}, 0.25f, 2.0f, 0.2f);
         canvas.BlendShade({14, 7, 15, 7}, 0.25f, 2.0f, 0.8f);
       }},
      {"plotted over the blends' first and last",
       [&] {
         // These two plots take the outermost pixels of the blended pairs and leave (1, 0) and
         // (14, 7) blended, so a conversion must still find entries that no longer begin or end
         // where the blends did.
         canvas.PutPixel(0, 0, 7);
         canvas.FillRect({15, 7, 15, 7}, 9);
       }},
      {"cleared after blending", [&] { canvas.Clear(18); }},
      {"a blended layer copied in",
       [&] {
         // The covered part of the layer, (2, 2) to (5, 3), lands at (10, 6) to (13, 7), bringing
         // its blend entries with it.
         canvas.CopyLayer(layer, {0, 0, 15, 7}, 8, 4);
       }},
      {"shaded",
       [&] {
         canvas.ShadeRect({0, 0, 15, 7}, 0.5f);
       }},
      {"cleared to index 0", [&] { canvas.Clear(0); }},
  };
  for (const bool with_alpha : {false, true}) {
    // Gives both passes the same starting point, since the canvas is shared and the frames build
    // on each other.
    canvas.Clear(0);
    osk::renderer::Image reused;
    for (const auto& [name, draw] : frames) {
      SCOPED_TRACE(std::string(name) + (with_alpha ? ", with alpha" : ", opaque"));
      draw();
      // Copied before the conversion overwrites it, so that the returned flag can be checked
      // against a real difference. Clearing to 18 twice must report no change the second time.
      const std::vector<std::uint32_t> before = reused.pixels;
      const bool changed = canvas.ToBgra(reused, with_alpha);
      const std::vector<std::uint32_t> expected = ReferenceBgra(canvas, with_alpha);
      EXPECT_EQ(reused.pixels, expected);
      EXPECT_EQ(changed, before != expected);
      osk::renderer::Image fresh;
      // An empty image has to count as changed whatever is drawn, and converting again with
      // nothing drawn in between must not.
      EXPECT_TRUE(canvas.ToBgra(fresh, with_alpha));
      EXPECT_EQ(fresh.pixels, expected);
      EXPECT_EQ(fresh.width, 16u);
      EXPECT_EQ(fresh.height, 8u);
      EXPECT_FALSE(canvas.ToBgra(fresh, with_alpha));
    }
    // Clearing took every entry in use, wherever the blends put them.
    canvas.BlendShade({0, 0, 0, 0}, 0.25f, 2.0f, 0.5f);
    canvas.BlendShade({15, 7, 15, 7}, 0.25f, 2.0f, 0.5f);
    canvas.Clear(3);
    EXPECT_TRUE(std::all_of(canvas.Blend().begin(), canvas.Blend().end(),
                            [](const UiBlendEntry& e) { return e.weight == -1.0f; }));
  }
}

TEST(UiCanvas, BlendAndShadeFailuresAndEntries) {
  UiCanvas canvas(SampleUiPalette(), 4, 4, false);
  canvas.Clear(10);
  canvas.BlendShade({5, 5, 9, 9}, 1.0f, 1.0f, kNaN);  // outside: nothing, no check
  EXPECT_TRUE(canvas.Blend().empty());
  // A refused blend must leave nothing half done: the blend plane is still missing afterwards and
  // every index is still 10.
  EXPECT_EQ(InvalidArgumentOf([&] { canvas.BlendShade({0, 0, 1, 1}, 1.0f, 1.0f, kNaN); }), "Invalid shade blend");
  EXPECT_EQ(InvalidArgumentOf([&] { canvas.BlendShade({0, 0, 1, 1}, kNaN, 1.0f, 0.5f); }), "Invalid UI shade");
  EXPECT_TRUE(canvas.Blend().empty());
  EXPECT_EQ(canvas.Indices(), std::vector<std::uint8_t>(16, 10));

  // A second blend shades the entry's own under colour again; ShadeRect maps entries too.
  const auto& rows = SampleUiPalette().shade_rows;
  canvas.BlendShade({0, 0, 0, 0}, 0.5f, 1.0f, 0.5f);
  EXPECT_EQ(canvas.Blend()[0].index, rows[16][10]);
  canvas.BlendShade({0, 0, 0, 0}, 0.5f, 1.0f, 0.5f);
  EXPECT_EQ(canvas.Blend()[0].index, rows[16][rows[16][10]]);
  canvas.ShadeRect({0, 0, 1, 0}, 0.5f);
  // Three shadings at 0.5, which is row 16, have now been applied one on another. Pixel 1 lies in
  // the shaded rectangle too but was not blended, so only its index changes and its entry stays
  // empty.
  EXPECT_EQ(canvas.Blend()[0].index, rows[16][rows[16][rows[16][10]]]);
  EXPECT_EQ(canvas.Indices()[1], rows[16][10]);
  EXPECT_EQ(canvas.Blend()[1].weight, -1.0f);
  // Plotting empties the entry.
  canvas.PutPixel(0, 0, 3);
  EXPECT_EQ(canvas.Blend()[0].weight, -1.0f);
}

// Shading changes indices whether or not a pixel is covered: the third one is mapped from index 0
// and still has coverage 0.
TEST(UiCanvas, ShadeRectLeavesCoverageAlone) {
  const UiPalette& palette = SampleUiPalette();
  UiCanvas canvas(palette, 3, 1, true);
  canvas.FillRectAlpha({0, 0, 1, 0}, 18, 40);
  canvas.ShadeRect({0, 0, 2, 0}, 0.5f);
  EXPECT_EQ(canvas.Indices(), (std::vector<std::uint8_t>{palette.shade_rows[16][18], palette.shade_rows[16][18],
                                                         palette.shade_rows[16][0]}));
  EXPECT_EQ(canvas.Coverage(), (std::vector<std::uint8_t>{40, 40, 0}));
}

// The light edges are top and left when raised, bottom and right when sunken, with index 0 on the
// opposite sides. The two corners where light meets dark get the middle shade either way, and the
// inside is not touched.
TEST(UiCanvas, BevelEdgesAndCorners) {
  UiCanvas canvas(SampleUiPalette(), 6, 5, false);
  canvas.Clear(9);
  canvas.DrawBevel({0, 0, 5, 4}, 1, false);  // light 6 = 1 + trunc(0.3 x 18), corner 13 = 1 + trunc(0.7 x 18)
  const std::vector<std::uint8_t> raised = {
      6,  6, 6, 6, 6, 13,  //
      6,  9, 9, 9, 9, 0,   //
      6,  9, 9, 9, 9, 0,   //
      6,  9, 9, 9, 9, 0,   //
      13, 0, 0, 0, 0, 0,
  };
  EXPECT_EQ(canvas.Indices(), raised);
  canvas.DrawBevel({0, 0, 5, 4}, 1, true);
  const std::vector<std::uint8_t> sunken = {
      0,  0, 0, 0, 0, 13,  //
      0,  9, 9, 9, 9, 6,   //
      0,  9, 9, 9, 9, 6,   //
      0,  9, 9, 9, 9, 6,   //
      13, 6, 6, 6, 6, 6,
  };
  EXPECT_EQ(canvas.Indices(), sunken);
  canvas.DrawBevel({3, 3, 2, 2}, 99, true);  // empty: not even the ramp is checked
}

TEST(UiCanvas, ClearOutsideEllipseTakesTheCorners) {
  UiCanvas canvas(SampleUiPalette(), 5, 5, true);
  canvas.FillRect({0, 0, 4, 4}, 9);
  // For the corner (0, 0) the sum is 2 x (2 / 2.5)^2 = 1.28, more than 1, so it is cleared. Its
  // neighbour (1, 0) gives 0.16 + 0.64 = 0.8 and stays.
  canvas.ClearOutsideEllipse({0, 0, 4, 4});  // centre (2, 2), radii 2.5
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool corner = (x == 0 || x == 4) && (y == 0 || y == 4);
      EXPECT_EQ(canvas.Indices()[y * 5 + x], corner ? 0 : 9) << x << "," << y;
      EXPECT_EQ(canvas.Coverage()[y * 5 + x], corner ? 0 : 255) << x << "," << y;
    }
  }
}

TEST(UiCanvas, CopyLayerCopiesCoveredPixels) {
  const UiPalette& palette = SampleUiPalette();
  UiCanvas source(palette, 4, 2, true);
  source.FillRectAlpha({0, 0, 1, 1}, 20, 200);
  source.PutPixel(3, 1, 21);  // (2, *) and (3, 0) stay uncovered
  UiCanvas dest(palette, 6, 4, true);
  dest.Clear(5);
  dest.SetClip({0, 0, 5, 1});
  dest.CopyLayer(source, {-1, 0, 3, 1}, 1, 1);  // source column -1 skipped; source row 1 lands outside the clip
  // Source (sx, sy) lands at (sx + 2, sy + 1).
  std::vector<std::uint8_t> expected(24, 5);
  std::vector<std::uint8_t> coverage(24, 0);
  // Only source (0, 0) and (1, 0) are both covered and inside the clip after the shift. They
  // arrive with their coverage of 200, not with 255.
  for (const auto& [x, y, index, c] : {std::tuple{2, 1, 20, 200}, {3, 1, 20, 200}}) {
    expected[y * 6 + x] = static_cast<std::uint8_t>(index);
    coverage[y * 6 + x] = static_cast<std::uint8_t>(c);
  }
  EXPECT_EQ(dest.Indices(), expected);
  EXPECT_EQ(dest.Coverage(), coverage);
  dest.SetClip({0, 0, 5, 3});
  dest.CopyLayer(source, {0, 0, 3, 1}, 0, 2);
  EXPECT_EQ(dest.Indices()[3 * 6 + 3], 21);  // the one covered pixel of column 3
  EXPECT_EQ(dest.Coverage()[3 * 6 + 3], 255);
  EXPECT_EQ(dest.Indices()[2 * 6 + 3], 5);  // uncovered (3, 0) left the destination alone
  EXPECT_EQ(dest.Indices()[3 * 6 + 0], 20);
  EXPECT_EQ(InvalidArgumentOf([&] {
              dest.CopyLayer(dest, {0, 0, 1, 1}, 0, 0);
            }),
            "UI layer copy requires distinct canvases");
}

// Canvases without coverage copy every pixel. The destination gets a blend plane with the copy,
// and a pixel that was not blended in the source arrives as an empty entry.
TEST(UiCanvas, CopyLayerCarriesBlendEntries) {
  const UiPalette& palette = SampleUiPalette();
  UiCanvas source(palette, 2, 1, false);
  source.Clear(10);
  source.BlendShade({0, 0, 0, 0}, 0.5f, 1.0f, 0.25f);
  UiCanvas dest(palette, 2, 1, false);
  dest.CopyLayer(source, {0, 0, 1, 0}, 0, 0);
  EXPECT_TRUE(dest.BlendInUse());
  EXPECT_EQ(dest.Blend()[0].weight, 0.25f);
  EXPECT_EQ(dest.Blend()[1].weight, -1.0f);
  source.Clear(10);  // plane kept, flag cleared: copies give empty entries
  UiCanvas other(palette, 2, 1, false);
  other.CopyLayer(source, {0, 0, 1, 0}, 0, 0);
  EXPECT_EQ(other.Blend().size(), 2u);
  EXPECT_FALSE(other.BlendInUse());
}

}  // namespace
}  // namespace quorvel::client::ui

namespace quorvel::client::ui {
namespace {

// A blip's pixels worked from its weights as the drawing defines them: within
// 3 pixels, a sinc of the distance from a ring of radius 1.5, pixels under
// 0.1 left alone, the rest on the ramp at 0.2 + 0.6 of the weight. Whole
// points (every map and radar point) and points between pixels alike.
TEST(UiCanvas, ABlipDrawsItsWeightsOnWholePixelsAndBetweenThem) {
  const UiPalette& palette = SampleUiPalette();
  struct Case {
    float x, y;
    std::int32_t ramp;
    float level;
  };
  // Besides whole and fractional points, one case lies left of the surface: at x -2 the pixels run
  // from -5 to 0, so only column 0 is seen and the rest must be clipped.
  const Case cases[] = {{100.0f, 50.0f, 15, 1.0f},
                        {101.0f, 51.0f, 11, 0.5f},
                        {-2.0f, 3.0f, 1, 1.0f},
                        {100.25f, 50.5f, 15, 1.0f},
                        {7.75f, 9.0f, 11, 0.8f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    UiCanvas drawn(palette, 128, 96, false);
    drawn.Clear(0);
    drawn.DrawBlip(c.x, c.y, c.ramp, -1, c.level);
    UiCanvas expected(palette, 128, 96, false);
    expected.Clear(0);
    const auto cx = static_cast<std::int32_t>(c.x);
    const auto cy = static_cast<std::int32_t>(c.y);
    constexpr float kPi = 3.14159265358979323846f;
    for (std::int32_t j = cy - 3; j <= cy + 2; ++j) {
      for (std::int32_t i = cx - 3; i <= cx + 2; ++i) {
        const float d = std::hypot(static_cast<float>(i) - c.x, static_cast<float>(j) - c.y);
        const float r = std::fabs(d - 1.5f) / 3.0f;
        // At exactly 1.5 pixels from the point the quotient would be 0 / 0, and its NaN would pass
        // the check below and make UiColorRamp throw. The limit there is 1, the brightest part of
        // the ring.
        const float w = r == 0.0f ? 1.0f : std::sin(kPi * r) / (kPi * r);
        // Around a whole point the far corner is 4.24 pixels away and has a weight of about 0.093,
        // so it is left alone. The centre has about 0.637, which gives level 0.58 before scaling.
        if (w < 0.1f) continue;
        expected.PutPixel(i, j, UiColorRamp(palette, c.ramp, (w * 0.6f + 0.2f) * c.level));
      }
    }
    EXPECT_TRUE(drawn.Indices() == expected.Indices());
  }
}

}  // namespace
}  // namespace quorvel::client::ui
