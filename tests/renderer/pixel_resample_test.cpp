// Area resampling of the widescreen readbacks against a brute-force count, and
// the aspect modes' fractions of the target.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "renderer/aspect_mode.h"
#include "renderer/pixel_resample.h"

namespace osk::renderer {
namespace {

// Splits every source pixel into (g x out_width) x out_height equal cells and
// gives each cell to the output pixel whose footprint holds it.
std::vector<std::uint32_t> BruteForce(const std::vector<std::uint32_t>& source, std::uint32_t row_length,
                                      const ResampleRect& r, std::uint32_t out_width, std::uint32_t out_height) {
  const std::uint64_t sx = static_cast<std::uint64_t>(r.g) * out_width;  // cells per source pixel
  const std::uint64_t sy = out_height;
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(out_width) * out_height * 4, 0);
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(out_width) * out_height, 0);
  // Cells of the rectangle, in cell units from the image origin.
  const std::uint64_t x_begin = static_cast<std::uint64_t>(r.x_origin) * out_width;
  const std::uint64_t x_end = x_begin + static_cast<std::uint64_t>(r.width) * out_width;
  const std::uint64_t y_begin = static_cast<std::uint64_t>(r.y_origin) * out_height;
  const std::uint64_t y_end = y_begin + static_cast<std::uint64_t>(r.height) * out_height;
  for (std::uint64_t cy = y_begin; cy < y_end; ++cy) {
    const std::uint64_t oy = (cy - y_begin) / r.height;
    for (std::uint64_t cx = x_begin; cx < x_end; ++cx) {
      const std::uint64_t ox = (cx - x_begin) / r.width;
      const std::uint32_t pixel = source[(cy / sy) * row_length + cx / sx];
      const std::size_t o = oy * out_width + ox;
      for (int c = 0; c < 4; ++c) sums[o * 4 + c] += (pixel >> (8 * c)) & 0xFFu;
      ++counts[o];
    }
  }
  std::vector<std::uint32_t> out(counts.size());
  for (std::size_t o = 0; o < out.size(); ++o) {
    for (int c = 0; c < 4; ++c) {
      // Half up: sum / count + 1/2, floored.
      out[o] |= static_cast<std::uint32_t>((2 * sums[o * 4 + c] + counts[o]) / (2 * counts[o])) << (8 * c);
    }
  }
  return out;
}

TEST(AreaResampleTest, MatchesBruteForceOnRandomImages) {
  std::mt19937 random(20261214);
  struct Case {
    std::uint32_t width, height, out_width, out_height;
    ResampleRect rect;
  };
  // The central 4:3 column of 16:9 and 16:10 targets, a whole-image squeeze
  // into a letterbox band, and odd sizes.
  const Case cases[] = {
      {16, 9, 16, 12, {16 * 1, 16 * 6, 8, 0, 9}},
      {24, 10, 24, 12, {24 * 1, 24 * 10, 12, 0, 10}},
      {16, 9, 16, 9, {0, 16, 1, 0, 9}},
      {7, 5, 3, 4, {2, 11, 3, 1, 3}},
      {5, 3, 9, 7, {0, 5, 1, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " -> " << c.out_width << "x" << c.out_height);
    for (int round = 0; round < 3; ++round) {
      std::vector<std::uint32_t> source(static_cast<std::size_t>(c.width) * c.height);
      for (std::uint32_t& p : source) p = random();
      std::vector<std::uint32_t> out(static_cast<std::size_t>(c.out_width) * c.out_height, 0);
      AreaResample(source.data(), c.width, c.rect, out.data(), c.out_width, c.out_height, c.out_width);
      EXPECT_EQ(out, BruteForce(source, c.width, c.rect, c.out_width, c.out_height));
    }
  }
}

TEST(AreaResampleTest, HalfRoundsUp) {
  // Two pixels into one: (1 + 2) / 2 = 1.5 -> 2 in every channel.
  const std::vector<std::uint32_t> source = {0x01010101u, 0x02020202u};
  std::uint32_t out = 0;
  AreaResample(source.data(), 2, {0, 2, 1, 0, 1}, &out, 1, 1, 1);
  EXPECT_EQ(out, 0x02020202u);
}

TEST(AspectModeTest, ModesSqueezeTheTargetHeight) {
  EXPECT_EQ(AspectHeight(480, 0), 480u);
  EXPECT_EQ(AspectHeight(480, 1), 360u);
  EXPECT_EQ(AspectHeight(480, 2), 400u);
  EXPECT_EQ(AspectHeight(481, 1), 360u);                 // rounded down
  EXPECT_EQ(AspectHeight(0xFFFFFFFFu, 2), 3579139412u);  // no overflow on the way
  EXPECT_EQ(AspectHeightFactor(0), 1.0f);
  EXPECT_EQ(AspectHeightFactor(1), 0.75f);
  EXPECT_EQ(AspectHeightFactor(2), 5.0f / 6.0f);
}

TEST(AspectModeTest, CentralColumnIsTheFourThirdsPartOfTheTarget) {
  // 640 wide in 16:9: columns 80 to 560, in units of 1/8 pixel.
  const ResampleRect wide = CentralColumn(640, 360, 1);
  EXPECT_EQ(wide.g, 8u);
  EXPECT_EQ(wide.x_origin, 80u * 8u);
  EXPECT_EQ(wide.width, 480u * 8u);
  EXPECT_EQ(wide.y_origin, 0u);
  EXPECT_EQ(wide.height, 360u);
  // 16:10: 5/6 of 640 from 640/12 on, in twelfths.
  const ResampleRect tall = CentralColumn(640, 400, 2);
  EXPECT_EQ(tall.g, 12u);
  EXPECT_EQ(tall.x_origin, 640u);
  EXPECT_EQ(tall.width, 640u * 10u);
  // 4:3: the whole target.
  const ResampleRect whole = CentralColumn(640, 480, 0);
  EXPECT_EQ(whole.x_origin, 0u);
  EXPECT_EQ(whole.width, whole.g * 640u);
  EXPECT_EQ(whole.height, 480u);
}

}  // namespace
}  // namespace osk::renderer
