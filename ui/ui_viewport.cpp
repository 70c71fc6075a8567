/*
 * Finds the centred rectangle that shows the interface on a render target, and maps target pixels
 * back to logical ones.
 */
#include "ui/ui_viewport.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvel::client::ui {

UiViewport FitUiViewport(std::uint32_t target_width, std::uint32_t target_height, std::int32_t aspect_mode) {
  if (target_width == 0 || target_height == 0) throw std::invalid_argument("Empty UI viewport");
  const std::uint64_t a = aspect_mode == 0 ? 4 : 16;
  const std::uint64_t b = aspect_mode == 0 ? 3 : aspect_mode == 1 ? 9 : 10;
  const std::uint64_t w = target_width;
  const std::uint64_t h = target_height;
  std::uint64_t width = w;
  std::uint64_t height = h;
  // Cross-multiplied in 64 bits to avoid rounding and overflow. 1920 x 1080 at 4:3 compares 4320
  // with 5760, so height is the limit and the width becomes 1440, at x 240.
  if (h * a < w * b) {
    width = std::max<std::uint64_t>(h * a / b, 1);
  } else {
    // A 1 x 1 target would get 3 / 4 = 0 rows; the minimum of 1 keeps later divisions by the
    // height valid.
    height = std::max<std::uint64_t>(w * b / a, 1);
  }
  return {static_cast<std::int32_t>((w - width) / 2), static_cast<std::int32_t>((h - height) / 2),
          static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

UiPoint ToLogical(const UiViewport& viewport, float px, float py) {
  // Floor puts a position just left of the viewport at -1; truncation would make it column 0,
  // inside the interface.
  const double x = std::floor((static_cast<double>(px) - viewport.x) * 640.0 / viewport.width);
  const double y = std::floor((static_cast<double>(py) - viewport.y) * 480.0 / viewport.height);
  // Far outside positions (or a NaN) are held to the 32-bit range rather than overflowing.
  const auto to_int = [](double v) {
    if (std::isnan(v)) return std::int32_t{0};
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  return {to_int(x), to_int(y)};
}

}  // namespace quorvel::client::ui
