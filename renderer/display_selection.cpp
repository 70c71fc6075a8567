/*
 * Turns raw display data into labels, mode lists and refresh rates, and repairs a stored display
 * choice against the current list. NormalizeDisplaySelection relies on FindDisplay for the display
 * and on that display's mode list for the size. The functions work on their arguments alone and
 * keep no state.
 */
#include "renderer/display_selection.h"

#include <algorithm>

namespace osk::renderer {
namespace {

constexpr std::int32_t kMinModeWidth = 640;
constexpr std::int32_t kMinModeHeight = 480;
constexpr std::int32_t kMaxModeSide = 16384;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string DisplayLabel(std::string_view id, bool primary) {
  // Scans back from the end, so an id ending in DISPLAY12 gives "Display 12", and one without
  // trailing digits gives "Display " alone.
  std::size_t start = id.size();
  while (start > 0 && IsDigit(id[start - 1])) --start;
  std::string label = "Display ";
  label.append(id.substr(start));
  if (primary) label += " (Primary)";
  return label;
}

std::string NarrowDeviceName(std::u16string_view name) {
  std::string narrow;
  narrow.reserve(name.size());
  for (const char16_t unit : name) narrow.push_back(static_cast<char>(unit & 0xFFu));
  return narrow;
}

std::vector<DisplayMode> FullscreenModes(const std::vector<ReportedDisplayMode>& reported) {
  std::vector<DisplayMode> modes;
  for (const ReportedDisplayMode& mode : reported) {
    if (mode.interlaced || mode.width < kMinModeWidth || mode.height < kMinModeHeight || mode.width > kMaxModeSide ||
        mode.height > kMaxModeSide) {
      continue;
    }
    modes.push_back({mode.width, mode.height});
  }
  std::sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
  return modes;
}

RefreshRate PickRefreshRate(const std::vector<DisplayPathRate>& paths, std::string_view deviceName,
                            std::int32_t frequency) {
  for (const DisplayPathRate& path : paths) {
    // A path with a zero in either part is passed over, and a later path of the same device can
    // still match.
    if (path.deviceName == deviceName && path.rate.numerator != 0 && path.rate.denominator != 0) {
      return path.rate;
    }
  }
  if (frequency < 2) return {};
  return {static_cast<std::uint32_t>(frequency), 1};
}

std::uint32_t FindDisplay(const std::vector<DisplayInfo>& displays, const std::string& id) {
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (displays[i].id == id) return static_cast<std::uint32_t>(i);
  }
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (displays[i].primary) return static_cast<std::uint32_t>(i);
  }
  return 0;
}

DisplaySelection NormalizeDisplaySelection(DisplaySelection selection, const std::vector<DisplayInfo>& displays) {
  if (selection.mode < 0 || selection.mode > 2) selection.mode = 0;
  // Has to precede the lookup, since FindDisplay returns 0 even for an empty list.
  if (displays.empty()) return {0, "", 0, 0};
  const DisplayInfo& display = displays[FindDisplay(displays, selection.displayId)];
  // A size picked for a display that is gone is not carried over to its replacement. An empty id
  // means the primary display, so its size is kept and checked below.
  if (!selection.displayId.empty() && selection.displayId != display.id) {
    selection.width = 0;
    selection.height = 0;
  }
  selection.displayId = display.id;
  if (selection.width != 0 || selection.height != 0) {
    const DisplayMode wanted{selection.width, selection.height};
    if (std::find(display.modes.begin(), display.modes.end(), wanted) == display.modes.end()) {
      selection.width = 0;
      selection.height = 0;
    }
  }
  return selection;
}

}  // namespace osk::renderer
