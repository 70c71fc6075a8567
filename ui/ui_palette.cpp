/*
 * Turns brightness values into palette indices: a shade picks a whole row of the prebuilt table, a
 * ramp level picks one index within a ramp. Both throw on a non-finite value and clamp a finite
 * one before it becomes a subscript.
 */
#include "ui/ui_palette.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvel::client::ui {

UiRect IntersectRect(const UiRect& a, const UiRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

UiPalette MakeUiPalette(const data::Palette& colours) {
  UiPalette palette;
  palette.colours = colours;
  palette.shade_rows = data::BuildShadeIndexTable(colours);
  return palette;
}

const std::uint8_t* UiShadeRow(const UiPalette& palette, float shade) {
  if (!std::isfinite(shade)) throw std::invalid_argument("Invalid UI shade");
  // The cast below truncates: 0.5 gives row 16 and 0.99 gives row 31. Shades past the last row
  // stay on it.
  const float row = std::clamp(shade * 32.0f, 0.0f, static_cast<float>(data::kShadeLevels - 1));
  return palette.shade_rows[static_cast<std::size_t>(row)].data();
}

std::uint8_t UiColorRamp(const UiPalette&, std::int32_t ramp, double level) {
  // A negative ramp would index before the table: refused like one above 19.
  if (ramp < 0 || ramp >= kUiRampCount || !std::isfinite(level)) {
    throw std::invalid_argument("Invalid UI color ramp");
  }
  const data::PaletteRamp& r = data::kPaletteRamps[static_cast<std::size_t>(ramp)];
  level = std::clamp(level, 0.0, 1.0);
  // For a ramp of 8, level 0.8 gives offset 1 and 0.1 gives 7. Level 0 would give 8, one past the
  // ramp, so the offset is clamped too.
  const int d = std::clamp(static_cast<int>((1.0 - level) * r.count), 0, r.count - 1);
  return static_cast<std::uint8_t>(r.first + d);
}

UiColorSet MakeUiColorSet(const UiPalette& palette, std::int32_t ramp) {
  return {ramp,
          {UiColorRamp(palette, ramp, 0.1), UiColorRamp(palette, ramp, 0.2), UiColorRamp(palette, ramp, 0.5),
           UiColorRamp(palette, ramp, 0.8)}};
}

}  // namespace quorvel::client::ui
