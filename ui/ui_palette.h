#pragma once

#include <array>
#include <cstdint>

#include "data/bitmap.h"
#include "data/shade_index_table.h"

namespace quorvel::client::ui {

/// Inclusive rectangle: columns x0..x1, rows y0..y1; empty when x1 < x0 or y1 < y0.
struct UiRect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = -1;
  std::int32_t y1 = -1;

  bool IsEmpty() const { return x1 < x0 || y1 < y0; }
  bool Contains(std::int32_t x, std::int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  bool operator==(const UiRect&) const = default;
};

struct UiPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const UiPoint&) const = default;
};

/// The overlap of two rectangles; may be empty.
UiRect IntersectRect(const UiRect& a, const UiRect& b);

/// The interface palette: 256 colour words and the shade rows built from them
/// (row r maps an index to the nearest colour of its ramp scaled by r/32).
struct UiPalette {
  data::Palette colours{};
  data::ShadeIndexTable shade_rows{};
};

UiPalette MakeUiPalette(const data::Palette& colours);

/// The ramp and its colours at levels 0.1, 0.2, 0.5 and 0.8, in that order.
struct UiColorSet {
  std::int32_t ramp = 0;
  std::array<std::uint8_t, 4> colours{};
};

inline constexpr int kUiRampCount = 20;

/// The 256 indices of the shade row for a brightness factor (1.0 = row 32).
const std::uint8_t* UiShadeRow(const UiPalette& palette, float shade);
/// The palette index at a level of a ramp: level 1 is its first index, 0 its last.
std::uint8_t UiColorRamp(const UiPalette& palette, std::int32_t ramp, double level);
UiColorSet MakeUiColorSet(const UiPalette& palette, std::int32_t ramp);

}  // namespace quorvel::client::ui
