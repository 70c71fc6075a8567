#include "ui/game_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_test_folder.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui {
namespace {

using osk::renderer::DisplayInfo;

UiEvent MenuKey(std::int32_t key, bool down, bool repeat = false) {
  UiEvent e;
  e.kind = UiEventKind::kKey;
  e.key = key;
  e.down = down;
  e.repeat = repeat;
  return e;
}

UiEvent MenuFocus(bool focus) {
  UiEvent e;
  e.kind = UiEventKind::kFocus;
  e.focus = focus;
  return e;
}

std::vector<DisplayInfo> TwoDisplays() {
  return {{"\\\\.\\DISPLAY1", "Display 1 (Primary)", 2560, 1440, true, {{1024, 768}, {1920, 1080}}},
          {"\\\\.\\DISPLAY2", "Display 2", 1280, 1024, false, {{800, 600}}}};
}

class GameMenuScript : public ::testing::Test {
 protected:
  GameMenuScript() {
    context_.ready = true;
    context_.connected = true;
    context_.team_chosen = true;
    context_.displays = TwoDisplays();
    menu_.Reset();
    menu_.OpenRoot();
  }

  GameMenuResult Press(std::int32_t key, std::uint64_t clock = 0, bool repeat = false) {
    return menu_.HandleInput(MenuKey(key, true, repeat), settings_, context_, clock);
  }
  GameMenuResult Release(std::int32_t key, std::uint64_t clock = 0) {
    return menu_.HandleInput(MenuKey(key, false), settings_, context_, clock);
  }
  // Selects `row` of `page` by walking there through the menu's own keys.
  void GoTo(std::int32_t page, std::int32_t row) {
    menu_.OpenRoot();
    const auto select = [&](std::int32_t target) {
      while (menu_.Selected(menu_.Page()) != target) Press(kUiKeyDown);
    };
    if (page != kMenuRoot) {
      select(1);
      Press(kUiKeyEnter);  // options
      if (page == kMenuGraphics || page == kMenuTerrain) {
        select(5);
        Press(kUiKeyEnter);
      } else if (page == kMenuControls) {
        select(6);
        Press(kUiKeyEnter);
      } else if (page == kMenuSound) {
        select(7);
        Press(kUiKeyEnter);
      }
      if (page == kMenuTerrain) {
        select(11);
        Press(kUiKeyEnter);
      }
    }
    ASSERT_EQ(menu_.Page(), page);
    select(row);
  }
  MenuItem Row(std::int32_t row) const { return menu_.BuildItems(settings_, context_).at(static_cast<size_t>(row)); }

  GameMenu menu_;
  ClientSettings settings_;
  GameMenuContext context_;
};

TEST_F(GameMenuScript, RootRowsFollowTheContextAndTheirActions) {
  const auto labels = [&] {
    std::vector<std::string> out;
    for (const MenuItem& item : menu_.BuildItems(settings_, context_)) out.push_back(item.label);
    return out;
  };
  EXPECT_EQ(labels(),
            (std::vector<std::string>{"Help", "Options", "Message of the Day", "Connect to Server", "Quit Game"}));
  context_.restart_offered = true;
  EXPECT_EQ(labels(), (std::vector<std::string>{"Help", "Options", "Message of the Day", "Connect to Server",
                                                "Restart to Update", "Quit Game"}));
  context_.connected = false;
  EXPECT_EQ(labels(),
            (std::vector<std::string>{"Help", "Options", "Message of the Day", "Restart to Update", "Quit Game"}));

  // Up from row 0 wraps to the last row, down from the last back to row 0.
  EXPECT_EQ(Press(kUiKeyUp), (GameMenuResult{kMenuNothing, kMenuCueMoved}));
  EXPECT_EQ(menu_.Selected(kMenuRoot), 4);
  Press(kUiKeyDown);
  EXPECT_EQ(menu_.Selected(kMenuRoot), 0);

  // The action follows the label, not the row number.
  GoTo(kMenuRoot, 3);
  EXPECT_EQ(Press(kUiKeyEnter), (GameMenuResult{kMenuRestartToUpdate, kMenuCueActivated}));
  EXPECT_FALSE(menu_.IsOpen());
  context_.restart_offered = false;
  GoTo(kMenuRoot, 3);
  EXPECT_EQ(Press(kUiKeyEnter), (GameMenuResult{kMenuQuit, kMenuCueActivated}));

  // A disabled row refuses; the menu stays open.
  context_.ready = false;
  GoTo(kMenuRoot, 2);
  EXPECT_EQ(Press(kUiKeyEnter), (GameMenuResult{kMenuNothing, kMenuCueRefused}));
  EXPECT_TRUE(menu_.IsOpen());
  // A key repeat of enter does nothing.
  GoTo(kMenuRoot, 0);
  EXPECT_EQ(Press(kUiKeyEnter, 0, true), GameMenuResult{});
  EXPECT_EQ(Press(kUiKeyEnter), (GameMenuResult{kMenuHelp, kMenuCueActivated}));
}

TEST_F(GameMenuScript, EscapeClosesFromAnyPageAndReopeningKeepsTheRows) {
  GoTo(kMenuControls, 3);
  EXPECT_EQ(Press(kUiKeyEscape, 0, true), GameMenuResult{});
  EXPECT_EQ(Press(kUiKeyEscape), (GameMenuResult{kMenuClosed, kMenuCueClosed}));
  EXPECT_FALSE(menu_.IsOpen());
  EXPECT_EQ(Press(kUiKeyDown), GameMenuResult{});  // closed: nothing
  menu_.OpenRoot();
  EXPECT_EQ(menu_.Page(), kMenuRoot);
  EXPECT_EQ(menu_.Selected(kMenuRoot), 1);  // where it was left
  EXPECT_EQ(menu_.Selected(kMenuControls), 3);

  // Options row 8 switches team and closes; it needs a chosen team.
  GoTo(kMenuOptions, 8);
  EXPECT_EQ(Press(kUiKeyEnter), (GameMenuResult{kMenuSwitchTeam, kMenuCueActivated}));
  context_.team_chosen = false;
  GoTo(kMenuOptions, 8);
  EXPECT_EQ(Press(kUiKeyEnter), (GameMenuResult{kMenuNothing, kMenuCueRefused}));
  // Enter on a value row only refuses.
  GoTo(kMenuOptions, 3);
  EXPECT_EQ(Press(kUiKeyEnter), (GameMenuResult{kMenuNothing, kMenuCueRefused}));
}

TEST_F(GameMenuScript, TextureFilteringCyclesSharpSmoothClassic) {
  GoTo(kMenuGraphics, 2);
  std::vector<std::string> shown;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Press(kUiKeyRight), (GameMenuResult{kMenuSettingChanged, kMenuCueMoved}));
    Release(kUiKeyRight);
    shown.push_back(Row(2).value);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Smooth", "Classic", "Sharp"}));
  Press(kUiKeyLeft);
  EXPECT_EQ(Row(2).value, "Classic");
  // Graphics rows other than the sliders ignore key repeats.
  EXPECT_EQ(Press(kUiKeyLeft, 0, true), GameMenuResult{});
  EXPECT_EQ(settings_.texture_filtering, 1);
}

TEST_F(GameMenuScript, HeldBrightnessRepeatsAfter450MsThenEvery40) {
  settings_.brightness = 1.0f;
  GoTo(kMenuGraphics, 0);
  EXPECT_EQ(Press(kUiKeyRight, 1000), (GameMenuResult{kMenuSettingChanged, kMenuCueMoved}));
  EXPECT_FLOAT_EQ(settings_.brightness, 1.1f);
  // The window's own key repeats are not steps.
  EXPECT_EQ(Press(kUiKeyRight, 1030, true), GameMenuResult{});
  menu_.RepeatHeldKey(settings_, 1449);
  EXPECT_FLOAT_EQ(settings_.brightness, 1.1f);
  menu_.RepeatHeldKey(settings_, 1450);
  EXPECT_FLOAT_EQ(settings_.brightness, 1.2f);
  menu_.RepeatHeldKey(settings_, 1489);
  EXPECT_FLOAT_EQ(settings_.brightness, 1.2f);
  menu_.RepeatHeldKey(settings_, 1490);
  EXPECT_FLOAT_EQ(settings_.brightness, 1.3f);
  // A late frame catches up every due step at once.
  menu_.RepeatHeldKey(settings_, 1570);
  EXPECT_FLOAT_EQ(settings_.brightness, 1.5f);
  menu_.RepeatHeldKey(settings_, 1609);
  EXPECT_FLOAT_EQ(settings_.brightness, 1.5f);
  menu_.RepeatHeldKey(settings_, 1610);
  EXPECT_FLOAT_EQ(settings_.brightness, 1.6f);
  // Held for a whole second: the top of the scale, then no more changes.
  menu_.RepeatHeldKey(settings_, 2000);
  EXPECT_FLOAT_EQ(settings_.brightness, 2.0f);
  EXPECT_EQ(Release(kUiKeyRight, 2010), GameMenuResult{});
  EXPECT_EQ(menu_.RepeatDirection(), 0);
  EXPECT_EQ(Press(kUiKeyRight, 2020), GameMenuResult{});  // already at the end: no change, no cue

  // Right held, then left pressed and released: the repeat goes on to the right.
  Release(kUiKeyRight, 3000);
  settings_.brightness = 1.0f;
  Press(kUiKeyRight, 3000);
  EXPECT_FLOAT_EQ(settings_.brightness, 1.1f);
  Press(kUiKeyLeft, 3010);
  EXPECT_FLOAT_EQ(settings_.brightness, 1.0f);
  EXPECT_EQ(menu_.RepeatDirection(), -1);
  Release(kUiKeyLeft, 3020);
  EXPECT_EQ(menu_.RepeatDirection(), 1);
  menu_.RepeatHeldKey(settings_, 3469);
  EXPECT_FLOAT_EQ(settings_.brightness, 1.0f);
  menu_.RepeatHeldKey(settings_, 3470);
  EXPECT_FLOAT_EQ(settings_.brightness, 1.1f);

  // Losing the focus stops the repeat; keys are ignored until the focus returns.
  menu_.HandleInput(MenuFocus(false), settings_, context_, 3480);
  EXPECT_EQ(menu_.RepeatDirection(), 0);
  EXPECT_EQ(Press(kUiKeyRight, 3490), GameMenuResult{});
  menu_.HandleInput(MenuFocus(true), settings_, context_, 3500);
  EXPECT_EQ(Press(kUiKeyRight, 3510), (GameMenuResult{kMenuSettingChanged, kMenuCueMoved}));
  // Moving the selection stops it too.
  Press(kUiKeyDown, 3520);
  EXPECT_EQ(menu_.RepeatDirection(), 0);
}

TEST(GameMenuGrid, StepOnGridSnapsThenSteps) {
  struct Case {
    float value;
    std::int32_t step;
    std::int32_t n;
    float scale;
    float expected;
    bool changed;
  };
  const Case cases[] = {
      {1.03f, 1, 20, 2.0f, 1.1f, true},   // snapped to 1.0, then one step
      {1.06f, -1, 20, 2.0f, 1.0f, true},  // snapped up to 1.1, then back
      {2.0f, 1, 20, 2.0f, 2.0f, false},   // the top stays
      {0.0f, -1, 9, 1.0f, 0.0f, false},
      {0.5f, 1, 9, 1.0f, 5.0f / 9.0f, true},  // 4.5 rounds away from zero to 5, then 6
      {0.84f, 1, 50, 1.0f, 0.86f, true},
      {-3.0f, 1, 20, 1.0f, 0.0f, true},  // clamped into the range
  };
  for (const Case& c : cases) {
    float value = c.value;
    EXPECT_EQ(StepOnGrid(value, c.step, c.n, c.scale), c.changed) << c.value;
    if (c.value == 0.5f) {
      EXPECT_FLOAT_EQ(value, 6.0f / 9.0f);
    } else {
      EXPECT_FLOAT_EQ(value, c.expected) << c.value;
    }
  }
  EXPECT_EQ(FormatDisplayMode(PackDisplayMode(1920, 1080)), "1920x1080");
}

TEST_F(GameMenuScript, SensitivityStopsAtItsEnds) {
  GoTo(kMenuControls, 1);
  settings_.mouse_x = 2.0f;
  EXPECT_EQ(Press(kUiKeyRight), GameMenuResult{});
  Release(kUiKeyRight);
  EXPECT_EQ(Press(kUiKeyLeft), (GameMenuResult{kMenuSettingChanged, kMenuCueMoved}));
  EXPECT_FLOAT_EQ(settings_.mouse_x, 2.0f - 0.0196f);
  EXPECT_FLOAT_EQ(Row(1).slider_value, (2.0f - 0.0196f) / 2.0f);
  // Toggles of the controls page act on key repeats too.
  GoTo(kMenuControls, 0);
  Press(kUiKeyRight, 0, true);
  EXPECT_FALSE(settings_.mouse_control);
  EXPECT_EQ(Row(0).value, "Disabled");
}

TEST_F(GameMenuScript, FullscreenResolutionStepsOverTheDisplayList) {
  settings_.display = {2, "\\\\.\\DISPLAY1", 0, 0};
  GoTo(kMenuGraphics, 8);
  EXPECT_EQ(Row(8).value, "Desktop 2560x1440");
  EXPECT_TRUE(Row(8).enabled);
  std::vector<std::string> shown;
  for (int i = 0; i < 3; ++i) {
    Press(kUiKeyRight);
    shown.push_back(Row(8).value);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"1024x768", "1920x1080", "Desktop 2560x1440"}));
  Press(kUiKeyLeft);
  EXPECT_EQ(settings_.display.width, 1920);
  EXPECT_EQ(settings_.display.height, 1080);

  // The next display forgets the size.
  GoTo(kMenuGraphics, 7);
  EXPECT_EQ(Row(7).value, "Display 1 (Primary)");
  Press(kUiKeyRight);
  EXPECT_EQ(settings_.display, (osk::renderer::DisplaySelection{2, "\\\\.\\DISPLAY2", 0, 0}));
  Press(kUiKeyRight);
  EXPECT_EQ(settings_.display.displayId, "\\\\.\\DISPLAY1");  // wraps
  EXPECT_EQ(Row(8).value, "Desktop 2560x1440");

  // Display mode steps 2 -> 0; windowed disables the display rows.
  GoTo(kMenuGraphics, 6);
  Press(kUiKeyRight);
  EXPECT_EQ(Row(6).value, "Windowed");
  EXPECT_FALSE(Row(7).enabled);
  EXPECT_FALSE(Row(8).enabled);
  Press(kUiKeyLeft);
  EXPECT_EQ(Row(6).value, "Fullscreen");

  // Without displays.
  context_.displays.clear();
  EXPECT_EQ(Row(7).value, "Unavailable");
  EXPECT_FALSE(Row(7).enabled);
  EXPECT_FALSE(Row(6).enabled);
  EXPECT_EQ(Row(8).value, "Desktop");
  EXPECT_EQ(Press(kUiKeyRight), GameMenuResult{});
}

TEST_F(GameMenuScript, ListRowsCycleFromTheirNearestPosition) {
  struct Case {
    std::int32_t page;
    std::int32_t row;
    std::int32_t key;
    std::string before_value;  // what the row shows after setup
    std::string after_value;
  };
  settings_.frame_rate_limit = 75;  // not a list entry: counts as Off
  settings_.anisotropy = 3;
  settings_.bandwidth = 9;  // shown clamped
  settings_.model_lod = 0;
  settings_.aspect_ratio = 0;
  const Case cases[] = {
      {kMenuGraphics, 5, kUiKeyRight, "75", "60"},
      {kMenuGraphics, 5, kUiKeyLeft, "60", "Off"},
      {kMenuGraphics, 5, kUiKeyLeft, "Off", "240"},
      {kMenuTerrain, 3, kUiKeyRight, "3x", "1x"},
      {kMenuTerrain, 3, kUiKeyLeft, "1x", "Preset"},
      {kMenuTerrain, 6, kUiKeyLeft, "Full", "Performance"},
      {kMenuOptions, 4, kUiKeyRight, "Max (sustainers and up)", "Minimal (everyone)"},
      {kMenuGraphics, 9, kUiKeyLeft, "4:3 (Classic)", "16:10"},
      {kMenuGraphics, 3, kUiKeyRight, "Native", "Classic 768x480"},
  };
  for (const Case& c : cases) {
    GoTo(c.page, c.row);
    EXPECT_EQ(Row(c.row).value, c.before_value);
    Press(c.key);
    Release(c.key);
    EXPECT_EQ(Row(c.row).value, c.after_value);
  }
  // Bandwidth ignores key repeats; the d3d9 renderer has no anisotropy or seam choice.
  GoTo(kMenuOptions, 4);
  EXPECT_EQ(Press(kUiKeyRight, 0, true), GameMenuResult{});
  context_.renderer_not_d3d9 = false;
  GoTo(kMenuTerrain, 3);
  EXPECT_EQ(Row(3).value, "Unavailable");
  EXPECT_FALSE(Row(3).enabled);
  EXPECT_FALSE(Row(7).enabled);
  // Terrain shading off disables the three lighting rows.
  context_.renderer_not_d3d9 = true;
  settings_.terrain_shading = false;
  EXPECT_FALSE(Row(0).enabled);
  EXPECT_TRUE(Row(4).enabled);
}

TEST_F(GameMenuScript, AStoredRowBeyondTheRowsDoesNothingUntilMoved) {
  context_.restart_offered = true;
  GoTo(kMenuRoot, 5);  // "Quit Game"
  context_.restart_offered = false;
  context_.connected = false;  // four rows now
  EXPECT_EQ(Press(kUiKeyEnter), GameMenuResult{});
  EXPECT_EQ(Press(kUiKeyRight), GameMenuResult{});
  EXPECT_EQ(Press(kUiKeyDown), (GameMenuResult{kMenuNothing, kMenuCueMoved}));
  EXPECT_EQ(menu_.Selected(kMenuRoot), 2);  // (5 + 1) mod 4
}

class GameMenuDrawing : public GameMenuScript {
 protected:
  GameMenuDrawing() : assets_(folder_.Root()) {}
  testing::UiTestFolder folder_;
  UiAssets assets_;
};

TEST_F(GameMenuDrawing, RowsArrowAndSliderFill) {
  settings_.brightness = 1.0f;  // half the bar
  GoTo(kMenuGraphics, 0);
  context_.version_label = "C++ 1.0";
  UiCanvas canvas(assets_.Palette(), 640, 480, true);
  canvas.Clear(0);
  menu_.Draw(canvas, assets_, settings_, context_, false);

  const UiGlyphSize cell = assets_.GlyphSize(2);
  const std::int32_t n = 12;
  const std::int32_t top =
      std::min(466 - (cell.height + 13) * (n - 1) - cell.height, (489 - n * (cell.height + 9)) / 2 + 40);
  const std::int32_t y = top + 4;
  const auto at = [&](std::int32_t x, std::int32_t yy) {
    return canvas.Indices()[static_cast<size_t>(yy) * 640 + static_cast<size_t>(x)];
  };
  // The sample "arrow_hi" is 12 x 9 of index 18, keyed at its corner.
  EXPECT_EQ(at(38 - 12 + 1, y - 10 + 1), 18);
  EXPECT_EQ(at(38 - 12, y - 10), 0);  // the key colour left the canvas as it was
  // The value column: longest label "Fullscreen Resolution" (21 bytes).
  const std::int32_t value_x = cell.width * 21 + 12 + 62;
  // Frame 104 x 12, fill 100 x 8 centred: 2 in, 2 down; half of it filled.
  const std::int32_t fx = value_x + 2;
  const std::int32_t fy = y + 2;
  EXPECT_EQ(at(fx + 10, fy + 3), 140);  // highlighted fill
  EXPECT_EQ(at(fx + 60, fy + 3), 3);    // the frame past the fill's end
  EXPECT_EQ(at(fx + 50, y + 1), 18);    // the notch at the fill's end
  // The build label ends at x 620, in index 1 of font 0.
  const std::int32_t label_x = 620 - 7 * assets_.GlyphSize(0).width;
  int label_ink = 0;
  for (std::int32_t yy = 458; yy < 466; ++yy) {
    for (std::int32_t x = label_x; x < 620; ++x) label_ink += at(x, yy) == 1 ? 1 : 0;
  }
  EXPECT_GT(label_ink, 0);

  // A closed menu draws nothing.
  UiCanvas empty(assets_.Palette(), 640, 480, true);
  empty.Clear(0);
  menu_.Reset();
  menu_.Draw(empty, assets_, settings_, context_, true);
  EXPECT_EQ(empty.Indices(), std::vector<std::uint8_t>(std::size_t{640} * 480, 0));
}

}  // namespace
}  // namespace quorvel::client::ui
