#pragma once

#include <cstdint>

#include "ui/ui_canvas.h"
#include "ui/ui_event.h"
#include "ui/ui_palette.h"

namespace quorvel::client::ui {

/// A time-based level for carets and highlights: a triangle wave between 0.15 and 0.8
/// with a period of 1600 ms, rising during even 800 ms halves.
float PulseLevel(std::uint64_t clock_ms);

/// Lines scrolled by wheel notches: three per notch, towards the user is down.
std::int32_t WheelLines(std::int32_t notches);

/// A vertical scroll bar over `total` lines of which `visible` fit. The owner sets
/// rect and colours directly.
struct ScrollBar {
  UiRect rect;
  UiColorSet colours;
  std::uint32_t total = 0;
  std::uint32_t visible = 1;
  float position = 0.0f;  // 0 .. 1 - visible/total: the fraction above the first visible line
  bool pointer_over = false;
  bool dragging = false;

  void SetRange(std::uint32_t total_lines, std::uint32_t visible_lines);
  std::uint32_t FirstVisible() const;
  /// Owners scroll to the end with 1000000 and to the top with -1000000.
  void ScrollBy(std::int32_t lines);
  void MoveThumbTo(std::int32_t pointer_y);
  /// True when the event was used.
  bool HandleInput(const UiEvent& event);
  void Draw(UiCanvas& canvas) const;

  bool Contains(std::int32_t x, std::int32_t y) const {
    return x >= rect.x0 && x <= rect.x1 && y >= rect.y0 && y <= rect.y1;
  }
};

}  // namespace quorvel::client::ui
