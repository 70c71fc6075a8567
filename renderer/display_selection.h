#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace osk::renderer {

/// The display choice of the options pages and the preferences.
struct DisplaySelection {
  std::int32_t mode = 0;   // 0 windowed, 1 borderless on the display, 2 exclusive fullscreen
  std::string displayId;   // empty: the primary display
  std::int32_t width = 0;  // exclusive-fullscreen size; 0 x 0 is the desktop resolution
  std::int32_t height = 0;

  bool operator==(const DisplaySelection&) const = default;
};

struct DisplayMode {
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const DisplayMode&) const = default;
};

/// One display attached to the desktop.
struct DisplayInfo {
  std::string id;  // the device name, for example \\.\DISPLAY1
  std::string label;
  std::int32_t desktopWidth = 0;
  std::int32_t desktopHeight = 0;
  bool primary = false;
  std::vector<DisplayMode> modes;  // exclusive-fullscreen sizes, ascending, no duplicates
};

/// A mode as the display reports it, before filtering.
struct ReportedDisplayMode {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool interlaced = false;
};

/// A refresh rate as a fraction; 0/0 leaves the choice to the system.
struct RefreshRate {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;

  bool operator==(const RefreshRate&) const = default;
};

/// One active display path: its source's device name and target refresh rate.
struct DisplayPathRate {
  std::string deviceName;
  RefreshRate rate;
};

/// "Display " and the trailing digits of the id, then " (Primary)" for the
/// primary display.
std::string DisplayLabel(std::string_view id, bool primary);

/// Each UTF-16 unit of a device name as one byte.
std::string NarrowDeviceName(std::u16string_view name);

/// Progressive modes from 640 x 480 to 16384 x 16384, sorted by width then
/// height, each size once.
std::vector<DisplayMode> FullscreenModes(const std::vector<ReportedDisplayMode>& reported);

/// The first path of the device with a whole rate; else frequency/1, or 0/0
/// for a frequency below 2.
RefreshRate PickRefreshRate(const std::vector<DisplayPathRate>& paths, std::string_view deviceName,
                            std::int32_t frequency);

/// The entry with that id; else the first primary one; else 0.
std::uint32_t FindDisplay(const std::vector<DisplayInfo>& displays, const std::string& id);

/// The selection made valid for the list: a known mode, an existing display
/// and one of its resolutions (else 0 x 0).
DisplaySelection NormalizeDisplaySelection(DisplaySelection selection, const std::vector<DisplayInfo>& displays);

}  // namespace osk::renderer
