#include "tests/support/palette_reference.h"

namespace osk::renderer::testing {
namespace {

int Log2(std::uint32_t size) {
  int bits = 0;
  while ((1u << (bits + 1)) <= size) ++bits;
  return bits;
}

}  // namespace

std::uint32_t PaletteLightLevel(const std::vector<std::int32_t>& lightmap, std::uint32_t lightmap_width,
                                std::uint32_t cx, std::uint32_t cy, std::uint32_t tx, std::uint32_t ty,
                                std::uint32_t width, std::uint32_t height) {
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    return static_cast<std::int64_t>(lightmap[y * lightmap_width + x]);
  };
  const std::int64_t l00 = at(cx, cy), l01 = at(cx, cy + 1);
  const std::int64_t l10 = at(cx + 1, cy), l11 = at(cx + 1, cy + 1);
  if (width == 1 && height == 1) {
    const std::int64_t level = l00 >> 16;
    return static_cast<std::uint32_t>(level < 0 ? 0 : level > 127 ? 127 : level);
  }
  // Arithmetic shifts of the corner differences, as the palette renderer steps them.
  const std::int64_t first = l01 + ty * ((l00 - l01) >> Log2(height));
  const std::int64_t second = l11 + ty * ((l10 - l11) >> Log2(height));
  const std::int64_t value = first + tx * ((second - first) >> Log2(width));
  const std::int64_t level = value >> 16;
  return static_cast<std::uint32_t>(level < 0 ? 0 : level > 127 ? 127 : level);
}

std::uint32_t PaletteColour(const ShadeTable& table, std::uint8_t index, std::uint32_t level) {
  return table[level * 256 + index];
}

}  // namespace osk::renderer::testing
