/*
 * Keeps a scroll position as a fraction of the content and updates it from range changes, wheel
 * turns and thumb drags. SetRange stores the line counts that the other methods divide by, so the
 * owner calls it before reading FirstVisible or drawing. HandleInput passes events on to
 * MoveThumbTo and ScrollBy, and Draw only reads the state they leave.
 */
#include "ui/scroll_bar.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace quorvel::client::ui {
namespace {

// The share of the content that fits, at most 1 (1 for no content).
float ThumbFraction(std::uint32_t total, std::uint32_t visible) {
  if (total == 0) return 1.0f;
  return std::min(static_cast<float>(visible) / static_cast<float>(total), 1.0f);
}

}  // namespace

std::int32_t WheelLines(std::int32_t notches) {
  // Widened before multiplying, so an extreme notch count clamps instead of overflowing; 2 notches
  // give -6.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(-3 * std::int64_t{notches}, INT32_MIN, INT32_MAX));
}

float PulseLevel(std::uint64_t clock_ms) {
  // The remainder is taken in integers because a float cannot hold a large clock to the
  // millisecond. At 1000 ms x is 0.25, the odd half turns it into 0.75, and the level is 0.6375.
  float x = static_cast<float>(clock_ms % 800) / 800.0f;
  if ((clock_ms / 800) % 2 == 1) x = 1.0f - x;
  return 0.15f + 0.65f * x;
}

void ScrollBar::SetRange(std::uint32_t total_lines, std::uint32_t visible_lines) {
  total = total_lines;
  visible = std::max<std::uint32_t>(visible_lines, 1);
  const float top = total == 0 ? 0.0f : 1.0f - ThumbFraction(total, visible);
  // Shorter content or a taller view can leave the old position past the end; with 100 lines and
  // 20 visible the limit is 0.8.
  position = std::clamp(position, 0.0f, top);
}

std::uint32_t ScrollBar::FirstVisible() const {
  const double first = std::floor(static_cast<double>(total) * position + 0.00001);
  const std::uint32_t last_start = total > visible ? total - visible : 0;
  return first <= 0.0 ? 0u : static_cast<std::uint32_t>(std::min<double>(first, last_start));
}

void ScrollBar::ScrollBy(std::int32_t lines) {
  // This also keeps a total of 0 out of the divisions below.
  if (visible >= total) return;
  const std::int64_t first = std::int64_t{FirstVisible()} + lines;
  const float top = 1.0f - static_cast<float>(visible) / static_cast<float>(total);
  position = std::clamp(static_cast<float>(first) / static_cast<float>(total), 0.0f, top);
}

void ScrollBar::MoveThumbTo(std::int32_t pointer_y) {
  if (rect.y1 - rect.y0 <= 0) return;
  const float thumb = ThumbFraction(total, visible);
  const float at = static_cast<float>(pointer_y - rect.y0) / static_cast<float>(rect.y1 - rect.y0);
  // Centres the thumb on the pointer: halfway down the bar with a thumb of 0.2, the position
  // becomes 0.4.
  position = std::clamp(at - thumb / 2.0f, 0.0f, 1.0f - thumb);
}

bool ScrollBar::HandleInput(const UiEvent& event) {
  switch (event.kind) {
    case UiEventKind::kFocus:
      if (!event.focus) pointer_over = dragging = false;
      return false;
    case UiEventKind::kPointerMove:
      pointer_over = Contains(event.x, event.y);
      // A drag goes on outside the bar until the button is released or focus is lost.
      if (dragging) MoveThumbTo(event.y);
      return dragging;
    case UiEventKind::kKey:
      if (event.key != kUiKeyMouse1) return false;
      if (!event.down) {
        const bool was = dragging;
        dragging = false;
        return was;
      }
      if (!Contains(event.x, event.y)) return false;
      dragging = true;
      MoveThumbTo(event.y);
      return true;
    case UiEventKind::kWheel:
      if (!pointer_over) return false;
      ScrollBy(WheelLines(event.wheel));
      return true;
    default:
      return false;
  }
}

void ScrollBar::Draw(UiCanvas& canvas) const {
  if (rect.IsEmpty()) return;
  canvas.FillRect(rect, colours.colours[pointer_over ? 1 : 0]);
  canvas.DrawBevel(rect, colours.ramp, true);
  const float span = static_cast<float>(rect.y1 - rect.y0);
  const std::int32_t t0 = rect.y0 + static_cast<std::int32_t>(span * position) + 1;
  // The cap keeps the thumb inside the bevel despite the one-pixel shift of t0.
  const std::int32_t t1 = std::min(t0 + static_cast<std::int32_t>(span * ThumbFraction(total, visible)), rect.y1 - 1);
  const UiRect thumb{rect.x0 + 1, t0, rect.x1 - 1, t1};
  canvas.FillRect(thumb, colours.colours[pointer_over ? 3 : 2]);
  canvas.DrawBevel(thumb, colours.ramp, false);
}

}  // namespace quorvel::client::ui
