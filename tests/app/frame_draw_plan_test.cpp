/*
 * Checks the plan of one frame: which layers are drawn, in what order and with which tints. A set
 * of facts goes into PlanFrameDrawing, each step becomes a short text, and the whole list is
 * compared, since a later step covers an earlier one. Most cases change a few facts of a normal
 * game view, while the front end cases start from default facts. Nothing is drawn, so no window or
 * graphics device is needed.
 */
#include "app/frame_draw_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::client {
namespace {

// Turns each step into one text. Its options are part of that text, so "front end" and "front end
// pointer" are different steps to these tests.
std::vector<std::string> Describe(const FrameDrawFacts& facts) {
  std::vector<std::string> out;
  for (const DrawStep& step : PlanFrameDrawing(facts)) out.push_back(DescribeDrawStep(step));
  return out;
}

// A game view with a world, a catalog, an own vehicle and the HUD on, nothing open.
FrameDrawFacts PlayingFacts() {
  FrameDrawFacts f;
  f.screen_mode = 0;
  // The facts are not derived from one another. A case that opens the map or the menu has to clear
  // these input flags itself, as the cases below do.
  f.game_input_free = true;
  f.game_input_allowed = true;
  f.has_world = true;
  f.has_catalog = true;
  f.own_vehicle = true;
  return f;
}

TEST(FrameDrawPlan, LayersAndTintsInOrderForEveryScreenState) {
  struct Case {
    const char* name;
    std::function<void(FrameDrawFacts&)> setup;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"front end login page",
       [](FrameDrawFacts& f) {
         // Throws away the game view's facts, including its screen mode, and starts from the
         // defaults of the front end.
         f = FrameDrawFacts{};
         f.front_end_page = 2;
       },
       {"capture", "cursor hidden", "aspect 0", "zoom sounds", "front end pointer", "listener"}},
      {"front end entry page with the map and the preview",
       [](FrameDrawFacts& f) {
         f = FrameDrawFacts{};
         f.front_end_page = 8;
         // The pointer moves from the "front end" step to the preview and the map, which are drawn
         // over it. A pointer in the lower layer would be covered by them.
         f.entry_map_shown = true;
         f.entry_ready = true;
         f.has_world = true;
         f.has_catalog = true;
         f.aspect_mode = 1;  // the front end stays 4:3
       },
       {"capture", "cursor hidden", "aspect 0", "zoom sounds", "front end", "vehicle preview pointer",
        "entry map pointer", "listener", "backdrop"}},
      {"units briefing, hidden window",
       [](FrameDrawFacts& f) {
         f = FrameDrawFacts{};
         f.front_end_page = 12;
         f.units_info_unit = 2;
         f.has_world = true;
         f.has_catalog = true;
         // For a hidden window the cursor step is a plain "cursor", and no layer carries a
         // pointer.
         f.hidden = true;
       },
       {"capture", "cursor", "aspect 0", "zoom sounds", "front end", "units briefing", "listener", "backdrop"}},
      {"game view with the HUD",
       [](FrameDrawFacts&) {},
       {"capture on", "cursor", "aspect 0", "zoom sounds on", "viewport 3/4", "world", "effects", "hud snapshot",
        "carried models", "compose world hud", "hud target", "markers", "zoom label", "present overlay"}},
      {"game view without the HUD preference",
       [](FrameDrawFacts& f) { f.hud_preference = false; },
       {"capture on", "cursor", "aspect 0", "zoom sounds on", "viewport 4/4", "world", "effects", "compose world",
        "clear overlay", "markers", "zoom label", "present overlay"}},
      {"game view without a world or a vehicle",
       [](FrameDrawFacts& f) {
         // Without a world the picture is cleared instead. Without an own vehicle the HUD is left
         // out although the preference is on, so the viewport grows from 3/4 to 4/4 and the
         // overlay is just cleared.
         f.has_world = false;
         f.own_vehicle = false;
       },
       {"capture on", "cursor", "aspect 0", "zoom sounds", "viewport 4/4", "clear world", "effects", "compose world",
        "clear overlay"}},
      {"16:9 with the HUD: wide HUD and wide overlay",
       [](FrameDrawFacts& f) { f.aspect_mode = 1; },
       {"capture on", "cursor", "aspect 1", "zoom sounds on", "viewport 3/4", "world", "effects", "hud snapshot",
        "carried models", "compose world hud", "wide overlay target", "hud wide", "zoom label", "present wide hud",
        "present wide overlay"}},
      {"16:9 with the map open: the 4:3 canvases",
       [](FrameDrawFacts& f) {
         f.aspect_mode = 1;
         // An open map overrides the wide layout: the HUD goes to the normal target and there is a
         // single "present overlay", although the aspect step still says 1. The carried models are
         // left out as well.
         f.map_open = true;
         f.game_input_free = false;
       },
       {"capture", "cursor hidden", "aspect 1", "zoom sounds on", "viewport 3/4", "world", "effects", "hud snapshot",
        "compose world hud", "map screen", "hud target", "map popup", "zoom label", "map cursor", "present overlay"}},
      {"refuel pad loadout on screen in 16:10: dimmed world and wide overlay, pad on top",
       [](FrameDrawFacts& f) {
         f.aspect_mode = 2;
         f.dock_open = true;
         // The dimming depends on the rows being complete. With 4 of 4 the tint of 0.22 and the
         // shaded overlay appear; with 2 of 4 in the next case the dock screen is drawn without
         // them.
         f.dock_rows = 4;
         f.dock_total = 4;
       },
       {"capture on", "cursor", "aspect 2", "zoom sounds on", "viewport 3/4", "world", "effects", "hud snapshot",
        "carried models", "compose world hud", "tint 0.22", "wide overlay target shaded", "hud wide", "zoom label",
        "present wide hud", "present wide overlay", "dock screen"}},
      {"refuel pad still filling: no dimming",
       [](FrameDrawFacts& f) {
         f.dock_open = true;
         f.dock_rows = 2;
         f.dock_total = 4;
       },
       {"capture on", "cursor", "aspect 0", "zoom sounds on", "viewport 3/4", "world", "effects", "hud snapshot",
        "carried models", "compose world hud", "hud target", "markers", "zoom label", "present overlay",
        "dock screen"}},
      {"both lists held, widgets, debug overlay",
       [](FrameDrawFacts& f) {
         // Each list brings its own tint of 0.30 right before it, so with both held the second
         // tint also darkens the player list.
         f.player_list_held = true;
         f.carrying_list_held = true;
         // Widgets are numbered from 0 and come after the lists. The mods' hook is last and can
         // draw over all of them.
         f.visible_widgets = 2;
         f.debug_overlay = true;
         f.mods_draw_hook = true;
       },
       {"capture on", "cursor",      "aspect 0",     "zoom sounds on", "viewport 3/4",
        "world",      "effects",     "hud snapshot", "carried models", "compose world hud",
        "hud target", "markers",     "zoom label",   "debug overlay",  "present overlay",
        "tint 0.30",  "player list", "tint 0.30",    "carrying list",  "widget 0",
        "widget 1",   "mods"}},
      {"game menu over the game: lists are not drawn, the tint dims everything before the menu",
       [](FrameDrawFacts& f) {
         f.game_menu_open = true;
         f.game_input_free = false;
         f.game_input_allowed = false;
         // Held, but missing from the expected steps because the menu is open. The console comes
         // after the menu, so the tint of 0.20 does not darken it.
         f.player_list_held = true;
         f.console_open = true;
       },
       {"capture", "cursor hidden", "aspect 0", "zoom sounds on", "viewport 3/4", "world", "effects", "hud snapshot",
        "carried models", "compose world hud", "hud target", "markers", "zoom label", "present overlay", "tint 0.20",
        "game menu", "console"}},
      {"the game's own pointer for dragged widgets, and help",
       [](FrameDrawFacts& f) {
         // The visible graph ends the mouse capture even though the game view is free. The pointer
         // is the last step, so it stays visible above the widget.
         f.widget_graph_visible = true;
         f.mouse_control = false;
         f.visible_widgets = 1;
         f.own_vehicle = false;
       },
       {"capture", "cursor hidden", "aspect 0", "zoom sounds", "viewport 4/4", "world", "effects", "compose world",
        "clear overlay", "widget 0", "pointer"}},
  };
  for (const Case& c : cases) {
    // Setup works on a new copy, so the cases do not affect one another.
    FrameDrawFacts facts = PlayingFacts();
    c.setup(facts);
    EXPECT_EQ(Describe(facts), c.expected) << c.name;
  }
}

TEST(FrameDrawPlan, HelpAndCarryingListConditions) {
  FrameDrawFacts f = PlayingFacts();
  f.help_visible = true;
  f.game_menu_open = true;
  std::vector<std::string> steps = Describe(f);
  // Help without its pointer under the open menu, and before it.
  const auto help = std::find(steps.begin(), steps.end(), "help");
  const auto menu = std::find(steps.begin(), steps.end(), "game menu");
  // Both must be found before they are compared: an end iterator would make the order check below
  // meaningless.
  ASSERT_NE(help, steps.end());
  ASSERT_NE(menu, steps.end());
  EXPECT_LT(help, menu);
  f.game_menu_open = false;
  // Assigning the new list makes the help and menu iterators invalid, so they must not be used
  // from here on.
  steps = Describe(f);
  EXPECT_NE(std::find(steps.begin(), steps.end(), "help pointer"), steps.end());

  // The carrying list needs an own vehicle.
  f = PlayingFacts();
  f.own_vehicle = false;
  f.carrying_list_held = true;
  steps = Describe(f);
  EXPECT_EQ(std::find(steps.begin(), steps.end(), "carrying list"), steps.end());

  // At a height of 480 these widths are 4:3, 16:9 (853.3, taken as 854) and 16:10.
  EXPECT_EQ(AspectWidth(0), 640);
  EXPECT_EQ(AspectWidth(1), 854);
  EXPECT_EQ(AspectWidth(2), 768);
}

}  // namespace
}  // namespace quorvel::client
