/*
 * Checks the functions that turn reported display data into labels, mode lists, refresh rates and
 * a usable selection. The tests share no state: each builds its own input, in several cases as a
 * table whose loop names the failing row through SCOPED_TRACE. The fallback order checked for
 * FindDisplay (matching id, then primary, then first entry) also shows in the ids that
 * NormalizeDisplaySelection returns, so a change to one has to be weighed against both tables.
 */
#include "renderer/display_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osk::renderer {
namespace {

// The desktop size is the same for each entry, and a selection refers to it as 0 x 0 rather than
// by its numbers. Lookups by id leave the modes empty, since they play no part there.
DisplayInfo Display(std::string id, bool primary, std::vector<DisplayMode> modes = {}) {
  DisplayInfo info;
  info.id = std::move(id);
  info.primary = primary;
  info.desktopWidth = 1920;
  info.desktopHeight = 1080;
  info.modes = std::move(modes);
  return info;
}

// Just the last run of digits counts: "A1B2" gives 2, not 12. Without trailing digits the label
// keeps its space, so the primary mark then follows two spaces.
TEST(DisplayLabelTest, TrailingDigitsAndPrimaryMark) {
  struct Case {
    const char* id;
    bool primary;
    const char* expected;
  };
  const Case cases[] = {
      {"\\\\.\\DISPLAY1", false, "Display 1"},
      {"\\\\.\\DISPLAY12", true, "Display 12 (Primary)"},
      {"\\\\.\\DISPLAY", false, "Display "},
      {"\\\\.\\DISPLAY", true, "Display  (Primary)"},
      {"42", false, "Display 42"},
      {"", false, "Display "},
      {"A1B2", false, "Display 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(DisplayLabel(c.id, c.primary), c.expected);
  }
}

TEST(DisplayLabelTest, DeviceNameNarrowedUnitByUnit) {
  EXPECT_EQ(NarrowDeviceName(u"\\\\.\\DISPLAY3"), "\\\\.\\DISPLAY3");
  EXPECT_EQ(NarrowDeviceName(u"\u0141"), "A");  // 0x141 keeps its low byte 0x41
}

TEST(FullscreenModesTest, FilterSortAndDedupe) {
  // Both limits are inclusive: 640x480 and 16384x16384 stay, while one pixel outside in either
  // dimension drops the mode. 1024x768 is reported solely as interlaced, so that size vanishes,
  // whereas 1920x1080 survives through its progressive entries.
  const std::vector<ReportedDisplayMode> reported = {
      {1920, 1080, false}, {800, 600, false},     {1920, 1080, false},  // same size, other rate
      {1280, 1024, false}, {1280, 720, false},    {639, 480, false},    // too narrow
      {640, 479, false},   {640, 480, false},     {1920, 1080, true},   // interlaced copy
      {1024, 768, true},   {16384, 16384, false}, {16385, 1000, false}, {1000, 16385, false},
  };
  const std::vector<DisplayMode> expected = {{640, 480},   {800, 600},   {1280, 720},
                                             {1280, 1024}, {1920, 1080}, {16384, 16384}};
  EXPECT_EQ(FullscreenModes(reported), expected);
  EXPECT_TRUE(FullscreenModes({}).empty());
}

TEST(RefreshRateTest, PathRateOrFrequencyFallback) {
  // For DISPLAY1 the entries 0/1 and 144000/0 are passed over, so 60000/1001 (about 59.94 Hz) is
  // picked ahead of the later 75/1.
  const std::vector<DisplayPathRate> paths = {
      {"\\\\.\\DISPLAY1", {0, 1}},                                           // zero numerator: skipped
      {"\\\\.\\DISPLAY2", {59940, 1000}}, {"\\\\.\\DISPLAY1", {144000, 0}},  // zero denominator: skipped
      {"\\\\.\\DISPLAY1", {60000, 1001}}, {"\\\\.\\DISPLAY1", {75, 1}},      // a later path never wins
  };
  struct Case {
    const char* name;
    const char* device;
    int frequency;
    RefreshRate expected;
  };
  // A usable path rate beats the frequency argument. Without one, a frequency above 1 becomes that
  // number over 1, and 1, 0 or a negative value gives 0/0.
  const Case cases[] = {
      {"first whole path of the device", "\\\\.\\DISPLAY1", 60, {60000, 1001}},
      {"other device", "\\\\.\\DISPLAY2", 60, {59940, 1000}},
      {"unknown device takes the frequency", "\\\\.\\DISPLAY9", 75, {75, 1}},
      {"frequency 1 means the default", "\\\\.\\DISPLAY9", 1, {0, 0}},
      {"frequency 0 too", "\\\\.\\DISPLAY9", 0, {0, 0}},
      {"frequency 2 is kept", "\\\\.\\DISPLAY9", 2, {2, 1}},
      {"negative frequency", "\\\\.\\DISPLAY9", -60, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PickRefreshRate(paths, c.device, c.frequency), c.expected);
  }
  EXPECT_EQ(PickRefreshRate({}, "x", 60), (RefreshRate{60, 1}));
}

TEST(FindDisplayTest, IdThenPrimaryThenFirst) {
  const std::vector<DisplayInfo> displays = {Display("A1", false), Display("B2", true), Display("C3", false)};
  const std::vector<DisplayInfo> no_primary = {Display("A1", false), Display("B2", false)};
  struct Case {
    const char* name;
    const std::vector<DisplayInfo>* list;
    const char* id;
    std::uint32_t expected;
  };
  // An empty list still yields index 0, so a caller has to check the list before indexing with the
  // result.
  const std::vector<DisplayInfo> empty;
  const Case cases[] = {
      {"exact id", &displays, "C3", 2},
      {"first entry by id", &displays, "A1", 0},
      {"unknown id: primary", &displays, "Z9", 1},
      {"empty id: primary", &displays, "", 1},
      {"no primary: first", &no_primary, "Z9", 0},
      {"empty list", &empty, "A1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindDisplay(*c.list, c.id), c.expected);
  }
}

TEST(NormalizeDisplaySelectionTest, Table) {
  // The two displays have no size in common, so a size carried over to the wrong display shows up
  // as unlisted.
  const std::vector<DisplayInfo> displays = {
      Display("A1", false, {{800, 600}, {1024, 768}}),
      Display("B2", true, {{1280, 720}, {1920, 1080}}),
  };
  struct Case {
    const char* name;
    DisplaySelection in;
    DisplaySelection expected;
  };
  // 1280x720 is listed for B2 but not for A1, so choosing it on A1 falls back to 0 x 0. The
  // unknown id Z9 loses its size even though the primary lists 1920x1080, while an empty id keeps
  // it.
  const Case cases[] = {
      {"default picks the primary", {0, "", 0, 0}, {0, "B2", 0, 0}},
      {"listed size kept", {2, "A1", 1024, 768}, {2, "A1", 1024, 768}},
      {"unlisted size becomes desktop", {2, "A1", 1280, 720}, {2, "A1", 0, 0}},
      {"half a size is not a size", {2, "B2", 1920, 0}, {2, "B2", 0, 0}},
      {"unknown display: primary at desktop size", {2, "Z9", 1920, 1080}, {2, "B2", 0, 0}},
      {"empty id keeps a primary size", {2, "", 1920, 1080}, {2, "B2", 1920, 1080}},
      {"mode 3 is windowed", {3, "A1", 0, 0}, {0, "A1", 0, 0}},
      {"mode -1 is windowed", {-1, "B2", 0, 0}, {0, "B2", 0, 0}},
      {"borderless", {1, "A1", 0, 0}, {1, "A1", 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizeDisplaySelection(c.in, displays), c.expected);
  }
}

TEST(NormalizeDisplaySelectionTest, NoDisplayGivesTheDefault) {
  // Without displays the mode and id are reset as well as the size: a borderless request comes
  // back as mode 0.
  const DisplaySelection expected{0, "", 0, 0};
  EXPECT_EQ(NormalizeDisplaySelection({2, "A1", 1920, 1080}, {}), expected);
  EXPECT_EQ(NormalizeDisplaySelection({1, "", 0, 0}, {}), expected);
}

}  // namespace
}  // namespace osk::renderer
