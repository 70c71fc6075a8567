/*
 * Shrinks or stretches a rectangle of pixels with integer arithmetic only. Both axes are scaled so
 * that footprint edges fall on whole units; the overlaps of each axis are computed separately and
 * multiplied to give a pixel's weight.
 */
#include "renderer/pixel_resample.h"

#include <algorithm>
#include <vector>

#include "renderer/aspect_mode.h"

namespace osk::renderer {
namespace {

struct Span {
  std::uint32_t first = 0;  // source pixel
  std::vector<std::uint64_t> weights;
};

// Overlaps along one axis, in units where a source pixel is `unit` long and
// the footprint runs from `start` to `end`.
Span Overlaps(std::uint64_t start, std::uint64_t end, std::uint64_t unit) {
  // With unit 4, a footprint from 6 to 12 starts at pixel 1 and gets the weights 2 and 4. The
  // weights add up to `end - start`, which the final division relies on.
  Span span;
  span.first = static_cast<std::uint32_t>(start / unit);
  for (std::uint64_t p = span.first; p * unit < end; ++p) {
    const std::uint64_t low = std::max(start, p * unit);
    const std::uint64_t high = std::min(end, (p + 1) * unit);
    span.weights.push_back(high - low);
  }
  return span;
}

}  // namespace

ResampleRect CentralColumn(std::uint32_t target_width, std::uint32_t target_height, std::uint32_t aspect_mode) {
  const AspectFraction f = AspectFractionOf(aspect_mode);
  ResampleRect rect;
  rect.g = 2 * f.e;
  // Twice the origin plus the width equals target_width * g, so the margins left and right are
  // equal.
  rect.x_origin = target_width * (f.e - f.d);
  rect.width = target_width * 2 * f.d;
  rect.height = target_height;
  return rect;
}

void AreaResample(const std::uint32_t* source, std::uint32_t row_length, const ResampleRect& rect, std::uint32_t* out,
                  std::uint32_t out_width, std::uint32_t out_height, std::uint32_t out_row_length) {
  // An empty output or rectangle leaves `out` untouched and keeps the divisions below from
  // dividing by zero.
  if (out_width == 0 || out_height == 0 || rect.width == 0 || rect.height == 0) return;
  // x in units of 1 / (g x out_width) pixel, y in units of 1 / out_height.
  std::vector<Span> columns(out_width);
  for (std::uint32_t ox = 0; ox < out_width; ++ox) {
    const std::uint64_t start =
        static_cast<std::uint64_t>(rect.x_origin) * out_width + static_cast<std::uint64_t>(ox) * rect.width;
    // The column overlaps are the same for every row, so they are built once. Going from 3 pixels
    // to 2, the weights are 2, 1 and then 1, 2, with the middle pixel shared.
    columns[ox] = Overlaps(start, start + rect.width, static_cast<std::uint64_t>(rect.g) * out_width);
  }
  const std::uint64_t area = static_cast<std::uint64_t>(rect.width) * rect.height;
  for (std::uint32_t oy = 0; oy < out_height; ++oy) {
    const std::uint64_t start =
        static_cast<std::uint64_t>(rect.y_origin) * out_height + static_cast<std::uint64_t>(oy) * rect.height;
    const Span row = Overlaps(start, start + rect.height, out_height);
    for (std::uint32_t ox = 0; ox < out_width; ++ox) {
      const Span& column = columns[ox];
      std::uint64_t sums[4] = {0, 0, 0, 0};
      for (std::size_t j = 0; j < row.weights.size(); ++j) {
        const std::uint32_t* line = source + static_cast<std::size_t>(row.first + j) * row_length + column.first;
        for (std::size_t i = 0; i < column.weights.size(); ++i) {
          const std::uint64_t weight = row.weights[j] * column.weights[i];
          const std::uint32_t pixel = line[i];
          for (int c = 0; c < 4; ++c) sums[c] += ((pixel >> (8 * c)) & 0xFFu) * weight;
        }
      }
      std::uint32_t result = 0;
      for (int c = 0; c < 4; ++c) {
        // Adding half the area before dividing rounds half up: 0 and 255 with equal weight 1 give
        // (510 + 2) / 4 = 128. The result cannot pass 255, so no channel spills into the next.
        result |= static_cast<std::uint32_t>((2 * sums[c] + area) / (2 * area)) << (8 * c);
      }
      out[static_cast<std::size_t>(oy) * out_row_length + ox] = result;
    }
  }
}

}  // namespace osk::renderer
