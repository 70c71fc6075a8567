#pragma once

#include <cstdint>
#include <string>

namespace osk::renderer {

/// The display choice of the options pages and the preferences.
struct DisplaySelection {
  std::int32_t mode = 0;  // 0 windowed, 1 borderless on the display, 2 exclusive fullscreen
  std::string displayId;  // empty: the primary display
  std::int32_t width = 0;  // exclusive-fullscreen size; 0 x 0 is the desktop resolution
  std::int32_t height = 0;

  bool operator==(const DisplaySelection&) const = default;
};

}  // namespace osk::renderer
