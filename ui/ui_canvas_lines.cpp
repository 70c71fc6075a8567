#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "ui/ui_canvas.h"

namespace quorvel::client::ui {

void UiCanvas::PlotLine(UiPoint a, UiPoint b, std::uint8_t colour) {
  // 64-bit error terms: end points anywhere in the 32-bit range cannot overflow.
  const std::int64_t dx = std::llabs(std::int64_t{b.x} - a.x);
  const std::int64_t dy = -std::llabs(std::int64_t{b.y} - a.y);
  const std::int32_t sx = a.x < b.x ? 1 : -1;
  const std::int32_t sy = a.y < b.y ? 1 : -1;
  std::int64_t err = dx + dy;
  std::int32_t x = a.x;
  std::int32_t y = a.y;
  for (;;) {
    PutPixel(x, y, colour);
    if (x == b.x && y == b.y) return;
    const std::int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void UiCanvas::DrawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour) {
  if (clip_.IsEmpty()) return;
  const double ax = x0;
  const double ay = y0;
  const double dx = static_cast<double>(x1) - ax;
  const double dy = static_cast<double>(y1) - ay;
  double enter = 0.0;
  double leave = 1.0;
  // Each edge as p * t <= q: left, right, top, bottom.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - clip_.x0, clip_.x1 - ax, ay - clip_.y0, clip_.y1 - ay};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return;  // parallel to this edge and outside it
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0.0) {
      if (r > leave) return;
      enter = std::max(enter, r);
    } else {
      if (r < enter) return;
      leave = std::min(leave, r);
    }
  }
  const UiPoint a{static_cast<std::int32_t>(ax + enter * dx), static_cast<std::int32_t>(ay + enter * dy)};
  const UiPoint b{static_cast<std::int32_t>(ax + leave * dx), static_cast<std::int32_t>(ay + leave * dy)};
  PlotLine(a, b, colour);
}

namespace {

float BlipWeight(float dx, float dy) {
  const float d = std::hypot(dx, dy);
  const float r = std::fabs(d - 1.5f) / 3.0f;
  return r == 0.0f ? 1.0f : std::sin(std::numbers::pi_v<float> * r) / (std::numbers::pi_v<float> * r);
}

// The weights of a blip on a whole pixel, by offset from (-3, -3): the map and
// the radar draw thousands a frame, and whole offsets give the same floats.
const std::array<float, 36>& WholePixelBlipWeights() {
  static const std::array<float, 36> weights = [] {
    std::array<float, 36> w{};
    for (std::int32_t j = 0; j < 6; ++j) {
      for (std::int32_t i = 0; i < 6; ++i) {
        w[static_cast<std::size_t>(j * 6 + i)] = BlipWeight(static_cast<float>(i - 3), static_cast<float>(j - 3));
      }
    }
    return w;
  }();
  return weights;
}

}  // namespace

void UiCanvas::DrawBlip(float x, float y, std::int32_t ramp, std::int32_t fixed, float level_scale) {
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6f || std::fabs(y) > 1e6f) return;
  const auto cx = static_cast<std::int32_t>(x);
  const auto cy = static_cast<std::int32_t>(y);
  // Below 2^24 a whole float and its int are the same value, so i - x is exact either way.
  const bool whole = static_cast<float>(cx) == x && static_cast<float>(cy) == y;
  const std::array<float, 36>& table = WholePixelBlipWeights();
  for (std::int32_t j = cy - 3; j <= cy + 2; ++j) {
    for (std::int32_t i = cx - 3; i <= cx + 2; ++i) {
      const float w = whole ? table[static_cast<std::size_t>((j - cy + 3) * 6 + (i - cx + 3))]
                            : BlipWeight(static_cast<float>(i) - x, static_cast<float>(j) - y);
      if (w < 0.1f) continue;
      const std::uint8_t colour =
          fixed >= 0 ? static_cast<std::uint8_t>(fixed) : UiColorRamp(*palette_, ramp, (w * 0.6f + 0.2f) * level_scale);
      PutPixel(i, j, colour);
    }
  }
}

}  // namespace quorvel::client::ui
