#pragma once

// Exact area-weighted resampling of 32-bit pixels (four 8-bit channels),
// used by the widescreen readbacks.

#include <cstdint>

namespace osk::renderer {

/// The source rectangle: x origin and width in units of 1/`g` pixel, y origin
/// and height in whole pixels, in an image of `row_length` pixels per row.
struct ResampleRect {
  std::uint32_t x_origin = 0;  // 1/g pixels
  std::uint32_t width = 0;     // 1/g pixels
  std::uint32_t g = 1;
  std::uint32_t y_origin = 0;
  std::uint32_t height = 0;
};

/// The central 4:3 column of a target in an aspect mode (the whole target in
/// mode 0): x from W (e - d) / 2e, W d / e wide, in units of 1/2e pixel.
ResampleRect CentralColumn(std::uint32_t target_width, std::uint32_t target_height, std::uint32_t aspect_mode);

/// Every output pixel covers an exact fractional footprint of the rectangle;
/// each source pixel adds each channel weighted by the area of its overlap,
/// and the sums are divided by the footprint's area, rounding half up.
void AreaResample(const std::uint32_t* source, std::uint32_t row_length, const ResampleRect& rect, std::uint32_t* out,
                  std::uint32_t out_width, std::uint32_t out_height, std::uint32_t out_row_length);

}  // namespace osk::renderer
