#include "app/frame_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/test_helpers.h"
#include "tests/support/memory_text_storage.h"
#include "tests/support/recording_backend.h"

namespace quorvel::client {
namespace {

TEST(UiStateNameTest, FirstRuleThatAppliesWins) {
  struct Case {
    const char* name;
    UiStateInputs in;
    const char* expected;
  };
  // Starts from default inputs with a page name set, so each row states only what differs. The
  // default screen mode is the front end's: rows that leave it alone get a page name, and rows
  // about the game set it to 0.
  const auto with = [](auto change) {
    UiStateInputs in;
    in.front_end_page_name = "server";
    change(in);
    return in;
  };
  // Rows with several flags set fix the order of the rules: console before menu, menu before help,
  // carrying list before player list. A new rule needs a row that sets its flag together with
  // those of its neighbours.
  const std::vector<Case> cases = {
      {"console over everything",
       with([](UiStateInputs& s) { s.command_dialogue_open = s.game_menu_open = s.help_visible = true; }),
       "command_dialogue"},
      {"menu over help", with([](UiStateInputs& s) { s.game_menu_open = s.help_visible = true, s.game_menu_page = 3; }),
       "menu-sound"},
      {"menu page 4", with([](UiStateInputs& s) { s.game_menu_open = true, s.game_menu_page = 4; }), "menu-controls"},
      {"menu page 5", with([](UiStateInputs& s) { s.game_menu_open = true, s.game_menu_page = 5; }), "menu-terrain"},
      {"help mode", with([](UiStateInputs& s) { s.help_visible = true, s.screen_mode = 0; }), "help"},
      {"motd", with([](UiStateInputs& s) { s.help_visible = true, s.help_mode = false; }), "motd"},
      {"carrying list with a vehicle", with([](UiStateInputs& s) {
         // Both list flags are set here and in the next row; the vehicle is the only difference,
         // and without it the choice moves on to the player list.
         s.game_input_allowed = s.has_own_vehicle = s.looking_at_carrying_list = s.looking_at_player_list = true;
         s.screen_mode = 0;
       }),
       "carrying-list"},
      {"carrying list without a vehicle falls to the player list", with([](UiStateInputs& s) {
         s.game_input_allowed = s.looking_at_carrying_list = s.looking_at_player_list = true;
         s.screen_mode = 0;
       }),
       "player-list"},
      {"lists need game input", with([](UiStateInputs& s) {
         // The flag alone is not enough. Input is not allowed in this row, so the name falls
         // through to the plain game.
         s.looking_at_player_list = true;
         s.screen_mode = 0;
       }),
       "game"},
      {"refuel pad", with([](UiStateInputs& s) { s.screen_mode = 0, s.refuel_pad_open = true; }), "refuel-pad"},
      {"refuel pad under the map",
       with([](UiStateInputs& s) { s.screen_mode = 0, s.refuel_pad_open = s.map_open = true; }), "game"},
      {"front-end page", with([](UiStateInputs& s) { s.front_end_page = 3, s.front_end_page_name = "password"; }),
       "password"},
      {"entry map", with([](UiStateInputs& s) { s.front_end_page = 8, s.entry_map_shown = true; }), "entry-overview"},
      {"map shown elsewhere", with([](UiStateInputs& s) { s.front_end_page = 9, s.entry_map_shown = true; }), "server"},
      {"front end without a name", with([](UiStateInputs& s) { s.front_end_page_name = nullptr; }), "unknown"},
      {"other screen mode", with([](UiStateInputs& s) { s.screen_mode = 2; }), "game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares characters, since the names are C strings and equal texts need not share an
    // address.
    EXPECT_STREQ(UiStateName(c.in), c.expected);
  }
}

TEST(FrontEndTakesEscapeTest, Table) {
  struct Case {
    FrontEndEscapeState state;
    bool expected;
  };
  // The fields are the page, whether a dialog is open, two further values, and the selected row
  // with -1 for none. Without a dialog, page 9 needs the values 0 and 1 and a selected row; the
  // last three rows break one of these conditions at a time.
  const std::vector<Case> cases = {
      {{6, true, 0, 1, 0}, false},   // before the teams page the dialog does not count
      {{7, true, 5, 0, -1}, true},   // dialog open on a lobby page
      {{13, true, 0, 0, -1}, true},  // the last page
      {{7, false, 0, 1, 0}, false},  // no dialog, not squads
      {{9, false, 0, 1, 0}, true},   // squads with a selected row
      {{9, false, 0, 1, -1}, false}, {{9, false, 1, 1, 0}, false}, {{9, false, 0, 2, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state.page);
    EXPECT_EQ(FrontEndTakesEscape(c.state), c.expected);
  }
}

// Loads whole keymaps and then strips them. The plain bind on tab goes although its action is a
// list action, and the touch key for chat goes because its action is not.
TEST(ListBindingsLoaderTest, KeepsOnlyTheTouchKeysOfTheListActions) {
  testing::TempFolder folder;
  folder
      .Write("keymap",
             "touchkey x tab looking_at_player_list\n"
             "bind x tab looking_at_player_list\n"
             "touchkey x c looking_at_carrying_list\n"
             "touchkey x z chat\n")
      .Write("keymap_tank", "")
      .Write("keymap_scout", "touchkey x s looking_at_carrying_list\n");
  ControlBindings list_bindings;
  ListBindingsLoader load{list_bindings, folder.path()};
  // Class 1 reads the common keymap and then the Scout's own file, so the Scout's key comes last
  // in the list.
  load(1);
  // Removed bindings stay as blank entries.
  const auto kept = [&list_bindings] {
    // Collects the entries that still have an action and, on the way, checks that each of them is
    // a touch key.
    std::vector<std::string> names;
    for (const ControlBinding& b : list_bindings.Bindings()) {
      if (b.action.empty()) continue;
      EXPECT_TRUE(b.touchkey) << b.key;
      names.push_back(b.key + "=" + b.action);
    }
    return names;
  };
  EXPECT_EQ(kept(), (std::vector<std::string>{"tab=looking_at_player_list", "c=looking_at_carrying_list",
                                              "s=looking_at_carrying_list"}));
  load(0);
  EXPECT_EQ(kept(), (std::vector<std::string>{"tab=looking_at_player_list", "c=looking_at_carrying_list"}))
      << "a reload replaces the Scout's bindings";
}

TEST(BrightnessApplierTest, FullBrightnessNeverTouchesTheBackend) {
  MemoryTextStorage storage;
  ClientPreferences preferences(nullptr, "prefs.txt", true, &storage);
  osk::renderer::testing::RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(8, 8));
  // Initialising may record calls of its own; clearing them leaves only what the applier does.
  backend.ClearCalls();
  BrightnessApplier apply{preferences, backend};
  preferences.brightness = 1.0f;
  EXPECT_TRUE(apply());
  EXPECT_TRUE(backend.Calls().empty());
  // The shortcut holds for exactly 1.0. A value as close as 1.0001 still has to reach the backend,
  // as do black and values above full.
  for (const float b : {0.9f, 0.0f, 1.0001f, 1.5f}) {
    SCOPED_TRACE(b);
    preferences.brightness = b;
    backend.ClearCalls();
    apply();
    ASSERT_EQ(backend.Calls().size(), 1u);
    EXPECT_EQ(backend.Calls()[0].operation, "TintFrame");
  }
}

TEST(SceneOptionApplierTest, EveryFilterHolderTakesTheValue) {
  MemoryTextStorage storage;
  ClientPreferences preferences(nullptr, "prefs.txt", true, &storage);
  preferences.anisotropy = 4;
  osk::renderer::testing::RecordingBackend backend;
  world::SceneRenderer world_scene(backend);
  world::SceneRenderer ui_scene(backend);
  std::vector<std::string> seen;
  // Makes a callback that notes its name and the value it was given, such as "ui2". The recorded
  // order therefore also shows the order in which the holders are served.
  const auto sink = [&seen](const char* name) {
    return [&seen, name](int f) { seen.push_back(std::string(name) + std::to_string(f)); };
  };
  int filter = 2;
  SceneOptionApplier apply{world_scene, filter,          preferences,  ui_scene,
                           sink("ui"),  sink("effects"), sink("left"), sink("right")};
  apply();
  EXPECT_EQ(world_scene.texture_filtering, 2u);
  EXPECT_EQ(world_scene.anisotropy, 4u);
  EXPECT_EQ(ui_scene.texture_filtering, 2u);
  EXPECT_EQ(ui_scene.anisotropy, 0u) << "only the world scene takes the terrain anisotropy";
  EXPECT_EQ(seen, (std::vector<std::string>{"ui2", "effects2", "left2", "right2"}));
  // Changes the variable after the applier was built. The struct must keep a reference to it; a
  // copy would still give 2.
  filter = 1;
  apply();
  EXPECT_EQ(world_scene.texture_filtering, 1u) << "the routine reads the current value";
}

TEST(InputStateResetTest, ReleasesEverythingAndIsIdempotent) {
  testing::TempFolder folder;
  folder.Write("keymap", "axis x w forward_thrust relative 1\ntouchkey x tab looking_at_player_list\n")
      .Write("keymap_tank", "");
  ControlBindings bindings;
  bindings.LoadKeymaps(folder.path(), 0);
  ControlBindings list_bindings;
  list_bindings.LoadKeymaps(folder.path(), 0);
  bool shift_held = true;
  // Two bits are set so that the reset has something to clear; the applier writes zero through its
  // reference.
  std::uint32_t joystick_buttons = 5;
  int dock_releases = 0;
  int drag_cancels = 0;
  InputStateReset reset{
      bindings, list_bindings, shift_held, joystick_buttons, [&] { ++dock_releases; }, [&] { ++drag_cancels; }};
  // One key is held in each set of bindings, so a reset that forgot either of them would fail
  // below.
  bindings.HandleKey("w", true, 10);
  list_bindings.HandleKey("tab", true, 10);
  ASSERT_TRUE(list_bindings.IsActionHeld("looking_at_player_list"));
  // The second round starts with nothing held and must end in the same state. The two callbacks
  // still run again, which is why their counters equal the round number.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    reset(20);
    EXPECT_TRUE(bindings.HeldKeys().empty());
    EXPECT_TRUE(list_bindings.HeldKeys().empty());
    EXPECT_FALSE(list_bindings.IsActionHeld("looking_at_player_list"));
    // Held keys and queued presses are separate. A press left in the queue would still act after
    // the reset, so both have to be empty.
    EXPECT_TRUE(list_bindings.QueuedInputs().empty());
    EXPECT_FALSE(shift_held);
    EXPECT_EQ(joystick_buttons, 0u);
    EXPECT_EQ(dock_releases, round);
    EXPECT_EQ(drag_cancels, round);
  }
}

}  // namespace
}  // namespace quorvel::client
