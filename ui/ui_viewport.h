#pragma once

#include <cstdint>

#include "ui/ui_palette.h"

namespace quorvel::client::ui {

/// The rectangle of a render target (target pixels) that shows the logical space.
struct UiViewport {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const UiViewport&) const = default;
};

/// The largest centred rectangle of the aspect (0 4:3, 1 16:9, any other 16:10) on a
/// target; throws std::invalid_argument "Empty UI viewport" for a zero side.
UiViewport FitUiViewport(std::uint32_t target_width, std::uint32_t target_height, std::int32_t aspect_mode);

/// A target pixel position as a logical pixel of the 640 x 480 space shown on the viewport.
UiPoint ToLogical(const UiViewport& viewport, float px, float py);

}  // namespace quorvel::client::ui
