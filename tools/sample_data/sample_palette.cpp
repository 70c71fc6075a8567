// Built only from the standard library and headers, so the build can compile it with the
// host compiler for the mip-table tool even in the cross build.
#include "tools/sample_data/sample_palette.h"

#include <array>

#include "data/shade_index_table.h"

namespace quorvel::tools {
namespace {

// Fully saturated hue colours, one per colour ramp after the grey one.
constexpr std::array<std::array<int, 3>, 18> kHues{{
    {255, 0, 0},
    {255, 85, 0},
    {255, 170, 0},
    {255, 255, 0},
    {170, 255, 0},
    {85, 255, 0},
    {0, 255, 0},
    {0, 255, 85},
    {0, 255, 170},
    {0, 255, 255},
    {0, 170, 255},
    {0, 85, 255},
    {0, 0, 255},
    {85, 0, 255},
    {170, 0, 255},
    {255, 0, 255},
    {255, 0, 170},
    {255, 0, 85},
}};

}  // namespace

std::vector<std::uint8_t> SamplePaletteBytes() {
  std::vector<std::uint8_t> bytes(768, 0);
  const auto& ramps = client::data::kPaletteRamps;
  for (std::size_t r = 1; r < ramps.size(); ++r) {
    const int first = ramps[r].first;
    const int count = ramps[r].count;
    for (int k = 0; k < count; ++k) {
      std::array<int, 3> rgb{};
      if (r == 1) {
        const int grey = 255 * (k + 1) / count;
        rgb = {grey, grey, grey};
      } else {
        // Dark to light: scale the hue up, then blend towards white over the top third.
        const int scaled = 255 * (k + 1) / count;
        const int white = k * 3 >= count * 2 ? 255 * (k * 3 - count * 2 + 1) / (count + 3) : 0;
        for (int c = 0; c < 3; ++c) {
          const int base = kHues[r - 2][c] * scaled / 255;
          rgb[c] = base + (255 - base) * white / 255;
        }
      }
      // A triple is stored low byte first: blue, green, red of 0xAARRGGBB.
      bytes[3 * first + 3 * k] = static_cast<std::uint8_t>(rgb[2]);
      bytes[3 * first + 3 * k + 1] = static_cast<std::uint8_t>(rgb[1]);
      bytes[3 * first + 3 * k + 2] = static_cast<std::uint8_t>(rgb[0]);
    }
  }
  return bytes;
}

}  // namespace quorvel::tools
