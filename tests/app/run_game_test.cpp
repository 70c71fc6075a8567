// The multiplayer run with fakes for the window, backends, sound, clock and
// files: what it builds and destroys in which order, what it prints, its
// results, its pacing and its slow-frame lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/client_log.h"
#include "app/client_log_state.h"
#include "app/frame_timing.h"
#include "app/run_game.h"
#include "data/map_loader.h"
#include "tests/app/run_game_fixture.h"
#include "tests/support/json_checker.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
using osk::testing::JsonValue;

// With nothing to connect to, the run still goes through one full frame and then prints its
// summary. The whole output is compared, newline included, so any other text the run printed would
// fail this test too.
TEST_F(RunGameTest, OneFrameWithoutServerPrintsTheEmptySummaryAndEndsWithZero) {
  options.frame_limit = 1;
  // Before the first frame the frame's clock already reads 1: 0 means "never".
  std::uint64_t clock_at_set_up = 0;
  // The hook runs once the run's state is built and before its first frame. The clock is copied
  // out there because the test looks at it after RunGame has returned.
  platform->on_set_up = [&](RunState& state) { clock_at_set_up = state.frame_clock_ms; };
  EXPECT_EQ(RunGame(options, *platform), 0);
  EXPECT_EQ(platform->out, "Session: 1 frames, 0 spawns, 0 deaths, 0 live entities.\n");
  EXPECT_EQ(platform->window.presents, 1);
  EXPECT_EQ(clock_at_set_up, 1u);
  // SetUp creates only the outer folder and merely names the player folder in the options, so its
  // existence here shows that the run created it.
  EXPECT_TRUE(fs::exists(options.player_folder));
  // The options' copy of the password goes as soon as the run has its own.
  EXPECT_TRUE(options.connection_settings.password.empty());
}

// The first line of the profile file is a JSON object whose "settings" member holds the run's
// settings. The test looks at the kind of each value as well as its content, so a number written
// as quoted text would fail.
TEST_F(RunGameTest, TheProfileHeaderKeepsTheTypesOfTheSettings) {
  platform->gpu_timing = true;
  options.profile_file = folder / "profile.jsonl";
  options.frame_limit = 2;
  options.frame_period_ms = 16;
  // A failed run might leave no profile to read, so this is an ASSERT. The stream below opens the
  // file only after the run has returned.
  ASSERT_EQ(RunGame(options, *platform), 0);
  std::ifstream in(options.profile_file, std::ios::binary);
  std::string line;
  // Only the header line is read; whatever the two frames added after it is of no interest here.
  ASSERT_TRUE(std::getline(in, line));
  std::string error;
  const std::optional<JsonValue> header = osk::testing::ParseJson(line, &error);
  ASSERT_TRUE(header.has_value()) << error << ": " << line;
  const JsonValue* settings = header->Find("settings");
  ASSERT_NE(settings, nullptr);
  // Numbers and truth values stay what they are; names stay text.
  using Kind = JsonValue::Kind;
  // One number serves all kinds: for a number it is the exact value, for a truth value anything
  // but 0 means true, and for a string it is not looked at.
  struct Case {
    const char* key;
    Kind kind;
    double number;
  };
  // The sizes 640 and 480 come from the fixture's SetUp and the 16 from the frame period set
  // above. The other rows are settings this test leaves alone, so a changed default has to be
  // changed here as well.
  const Case cases[] = {
      {"renderer", Kind::kString, 0},
      {"world_width", Kind::kNumber, 640},
      {"world_height", Kind::kNumber, 480},
      {"frame_ms", Kind::kNumber, 16},
      {"frame_rate_limit", Kind::kNumber, 0},
      {"model_lod", Kind::kNumber, 1},
      {"visibility_fraction", Kind::kNumber, 1},
      {"hud", Kind::kBool, 1},
      {"vsync", Kind::kBool, 1},
      {"dynamic_lighting", Kind::kBool, 1},
      {"terrain_shading", Kind::kBool, 1},
      {"terrain_seam_blending", Kind::kBool, 1},
      {"hidden", Kind::kBool, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const JsonValue* value = settings->Find(c.key);
    // The lookup gives null for a missing key, so the test must stop here before the value is
    // read.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->kind, c.kind);
    if (c.kind == Kind::kNumber) {
      EXPECT_EQ(value->number, c.number);
    } else if (c.kind == Kind::kBool) {
      EXPECT_EQ(value->boolean, c.number != 0);
    }
  }
  // The table has no room for text, so the renderer's name is checked on its own. The pointer can
  // be used without a check because the loop has already returned from the test if the key was
  // missing.
  EXPECT_EQ(settings->Find("renderer")->text, "d3d11");
}

// The platform notes each build and each destruction in one journal, so the order across different
// objects can be compared as a single list.
TEST_F(RunGameTest, TeardownIsTheReverseOfTheBuildOrder) {
  options.frame_limit = 2;
  ASSERT_EQ(RunGame(options, *platform), 0);
  // Backend, sound, window and world backend are built in that order and go in the opposite one.
  // The capture is released before the first of them is destroyed, while the window still exists.
  const Journal expected = {"make backend",       "make sound",      "make window",
                            "make world backend", "release capture", "destroy world backend",
                            "destroy window",     "destroy sound",   "destroy backend"};
  EXPECT_EQ(platform->journal, expected);
}

TEST_F(RunGameTest, AFailedSetUpUndoesWhatWasBuiltAndPassesTheError) {
  // The window is the third thing built. Its failure leaves a backend and a sound to undo, and the
  // world backend is not reached.
  platform->fail_window = true;
  options.frame_limit = 1;
  // The error is caught by hand rather than with a throw assertion because its text matters: the
  // caller must get the platform's own message and not a new one. FAIL covers the case where
  // nothing is thrown.
  try {
    RunGame(options, *platform);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cannot create window");
  }
  // There is no "make window" entry, since that step did not succeed, and so no "destroy window"
  // either. What was built before it is destroyed in reverse order.
  const Journal expected = {"make backend", "make sound", "destroy sound", "destroy backend"};
  EXPECT_EQ(platform->journal, expected);
  // The summary belongs to a run that got as far as its loop, so a failed set-up prints nothing.
  EXPECT_EQ(platform->out, "");
}

// The first half sends the restart wish through a whole run. The second half asks RunResult
// directly, because that reaches the combinations of wish and connection state without having to
// stage a connection for each.
TEST_F(RunGameTest, RestartToUpdateWinsOverAFailedConnection) {
  platform->on_set_up = [](RunState& state) {
    state.restart_to_update = true;
    state.quit_requested = true;
  };
  EXPECT_EQ(RunGame(options, *platform), 3);
  // The loop ended at once: no frame, still the summary.
  EXPECT_EQ(platform->out, "Session: 0 frames, 0 spawns, 0 deaths, 0 live entities.\n");
  // The wish to quit is looked at before the window phase: with it set during set-up, the window
  // is not pumped even once.
  EXPECT_EQ(platform->window.pumps, 0);

  struct Case {
    bool restart;
    int state;
    int result;
  };
  // The pair with state 9 shows the order of the rules: it gives 3 with the restart wish and 1
  // without it. The other states listed give 0 unless a restart is wanted.
  for (const Case& c : {Case{true, 9, 3}, Case{true, 8, 3}, Case{false, 9, 1}, Case{false, 8, 0}, Case{false, 0, 0},
                        Case{false, 1, 0}}) {
    EXPECT_EQ(RunResult(c.restart, c.state), c.result) << c.restart << " " << c.state;
  }
}

// Events put into the window inside a pump are routed later in that same frame, so their effect is
// first visible at the next pump. The test depends on this one-frame delay throughout.
TEST_F(RunGameTest, EscapeOpensTheGameMenuAndClosingItSavesThePreferences) {
  RunState* run = nullptr;
  platform->on_set_up = [&](RunState& state) { run = &state; };
  std::vector<bool> menu_open;
  const fs::path saved = options.player_folder / "client-preferences.txt";
  // It starts as true, the wrong answer, so that the check at the end also fails if the fourth
  // pump never takes place.
  bool saved_while_open = true;
  platform->on_window = [&](FakeWindow& window) {
    window.on_pump = [&](int pump) {
      // This looks at the file before the second escape is queued. At that moment the menu has
      // been open for two frames, so a file here would mean that opening the menu already saves.
      if (pump == 4) saved_while_open = fs::exists(saved);
      // The state is noted before this frame's events are queued. Pump 2 therefore still notes
      // false although it sends the first escape, and pump 4 still notes true although it sends
      // the second.
      if (pump > 1) menu_open.push_back(run->game_menu.IsOpen());
      if (pump == 2 || pump == 4) window.events = {KeyEvent("escape", true), KeyEvent("escape", false)};
    };
  };
  options.frame_limit = 5;
  ASSERT_EQ(RunGame(options, *platform), 0);
  // Seen at the start of frames 2 to 5: the first escape opened it, the second closed it.
  EXPECT_EQ(menu_open, (std::vector<bool>{false, true, true, false}));
  EXPECT_FALSE(saved_while_open);
  EXPECT_TRUE(fs::exists(saved));
}

// Here the menu is opened on the second frame and left open when the frame limit ends the run, so
// the save has to come from the end of the run and not from closing the menu.
TEST_F(RunGameTest, EndingWithTheMenuOpenSavesThePreferences) {
  platform->on_window = [&](FakeWindow& window) {
    window.on_pump = [&](int pump) {
      if (pump == 2) window.events = {KeyEvent("escape", true)};
    };
  };
  options.frame_limit = 3;
  ASSERT_EQ(RunGame(options, *platform), 0);
  EXPECT_TRUE(fs::exists(options.player_folder / "client-preferences.txt"));
}

// The line of a key in a preferences file's text; empty without one.
std::string SavedLine(const std::string& text, const std::string& key) {
  // The space after the key keeps a longer key with the same beginning from matching. If a key
  // stands in the file twice, the later line is returned.
  std::istringstream in(text);
  std::string found;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key + " ")) found = line;
  }
  return found;
}

// --no-vsync, --windowed and --fullscreen hold for one run: whatever ends the
// run or closes the menu, the file keeps the player's own value of every key
// the player did not change, and saves the ones the player did.
TEST_F(RunGameTest, OneRunOptionsNeverReplaceThePlayersPreferences) {
  using Events = std::vector<osk::renderer::WindowEvent>;
  // Each of these is a press and a release, delivered together in one frame.
  const Events escape = KeyPressed("escape");
  const Events down = KeyPressed("down");
  const Events enter = KeyPressed("enter");
  const Events right = KeyPressed("right");
  // The menu, root row 1 "Options", then its row 3 "Autoleveling".
  std::vector<Events> to_auto_level = {escape, down, enter};
  // Rows count from 0 and a page opens with row 0 chosen, so three presses of "down" reach row 3.
  // Each press is a batch of its own and so gets its own frame.
  to_auto_level.insert(to_auto_level.end(), 3, down);
  // The menu, "Options", its row 5 "Configure graphics", then its row 4 "VSync".
  std::vector<Events> to_vsync = {escape, down, enter};
  // The same counting applies twice: five presses reach row 5 of "Options", "enter" opens that
  // page at its row 0, and four more presses reach row 4.
  to_vsync.insert(to_vsync.end(), 5, down);
  to_vsync.push_back(enter);
  to_vsync.insert(to_vsync.end(), 4, down);
  // The way to the row is taken by value and extended as a copy, so the lists built above stay
  // unchanged.
  const auto then = [](std::vector<Events> frames, const std::vector<Events>& more) {
    frames.insert(frames.end(), more.begin(), more.end());
    return frames;
  };
  // The defaults describe the plainest case: a player's file with all three keys at 1, no options
  // for the run, and the same three lines expected afterwards. Each row below names only what
  // differs from that.
  struct Case {
    const char* name;
    const char* file = "vsync 1\ndisplay_mode 1\nauto_level 1\n";  // the player's file before the run
    bool no_vsync = false;
    int display_override = -1;  // 0 --windowed, 1 --fullscreen
    bool refuse_fullscreen = false;
    std::vector<Events> frames;  // one batch of events a frame, from the second frame on
    int window_mode = -1;        // the window itself turns to this mode on the second frame
    // The lines saved.
    const char* vsync = "vsync 1";
    const char* display_mode = "display_mode 1";
    const char* auto_level = "auto_level 1";
  };
  // Two rows about VSync belong together. With --no-vsync and an untouched menu the file keeps 1.
  // Turned on and off again, the setting ends where the run began, yet 0 is saved: what counts is
  // that the player changed it, not that the value differs. The last row has one empty batch so
  // that its run is long enough to include the frame on which the window changes mode.
  const Case cases[] = {
      {.name = "--no-vsync, menu closed unchanged", .no_vsync = true, .frames = {escape, escape}},
      {.name = "--no-vsync, the run ends with the menu open", .no_vsync = true, .frames = {escape}},
      {.name = "--no-vsync, a file without the key gets the default",
       .file = "display_mode 1\n",
       .no_vsync = true,
       .frames = {escape, escape}},
      {.name = "--windowed, menu closed unchanged", .display_override = 0, .frames = {escape, escape}},
      {.name = "--fullscreen, the run ends with the menu open", .display_override = 1, .frames = {escape}},
      {.name = "--fullscreen refused by the display, menu closed unchanged",
       .display_override = 1,
       .refuse_fullscreen = true,
       .frames = {escape, escape}},
      {.name = "all three, and autoleveling changed",
       .no_vsync = true,
       .display_override = 0,
       .frames = then(to_auto_level, {right, escape}),
       .auto_level = "auto_level 0"},
      {.name = "--no-vsync, and VSync turned on and off again",
       .no_vsync = true,
       .frames = then(to_vsync, {right, right, escape}),
       .vsync = "vsync 0"},
      {.name = "--windowed, and the window turned to fullscreen",
       .display_override = 0,
       .frames = {{}},
       .window_mode = 2,
       .display_mode = "display_mode 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform gives each case a window without events or modes left by the case before. The
    // options object is shared by all cases, so every option a case depends on is set again below.
    platform = std::make_unique<FakePlatform>(folder);
    options.player_folder = folder / c.name;
    fs::create_directories(options.player_folder);
    const fs::path saved = options.player_folder / "client-preferences.txt";
    // The stream is a temporary and closes at the end of this statement, so the whole file is on
    // disk before the run reads its preferences.
    std::ofstream(saved, std::ios::binary) << c.file;
    options.vsync = !c.no_vsync;
    options.display_mode_override = c.display_override;
    platform->on_window = [&c](FakeWindow& window) {
      window.refuse_fullscreen = c.refuse_fullscreen;
      window.on_pump = [&c, &window](int pump) {
        // The second pump takes batch 0. For the first pump the subtraction gives -1, which
        // becomes a huge index; the test of the pump on the next line keeps it from being used.
        const auto batch = static_cast<std::size_t>(pump - 2);
        if (pump >= 2 && batch < c.frames.size()) window.events = c.frames[batch];
        // The mode is changed on the window itself, as when a player switches it outside the menu,
        // so the run has to notice it from the window's state.
        if (pump == 2 && c.window_mode != -1) window.display.mode = c.window_mode;
      };
    };
    // One frame comes before the first batch and one after the last. Two escapes, for example,
    // give a limit of 4: open on frame 2, close on frame 3, and a further frame before the end.
    options.frame_limit = static_cast<std::uint32_t>(c.frames.size() + 2);
    ASSERT_EQ(RunGame(options, *platform), 0);
    const std::string text = ReadBytes(saved);
    // The three lines are compared in every case, including those the case is not about, so a save
    // that spills over into another key is caught.
    EXPECT_EQ(SavedLine(text, "vsync"), c.vsync);
    EXPECT_EQ(SavedLine(text, "display_mode"), c.display_mode);
    EXPECT_EQ(SavedLine(text, "auto_level"), c.auto_level);
  }
}

// One screen state and the events of one frame, against which consumer took
// them: the run's own services answer, the unbuilt screens are closed.
TEST_F(RunGameTest, WindowEventsReachTheirConsumerForEachScreenState) {
  using Kind = osk::renderer::WindowEventKind;
  // The check gets the live run state one frame after the events were delivered, and it is called
  // while the run is still going.
  struct Case {
    const char* name;
    int screen_mode;
    std::vector<osk::renderer::WindowEvent> events;
    std::function<void(RunState&)> check;
    bool may_fail = false;  // nothing listens at the typed address: the connection may have failed by the end
  };
  // This asks the control bindings, not the window: a key counts as held only if its press was
  // passed on to the controls.
  const auto held = [](const RunState& s, const char* key) { return s.bindings.HeldKeys().count(key) != 0; };
  std::vector<osk::renderer::WindowEvent> address = Typed("127.0.0.1:2700");
  address.push_back(KeyEvent("enter", true));
  // The port is above 65535, the highest a port can be, so the text cannot be used as an address.
  std::vector<osk::renderer::WindowEvent> bad_address = Typed("host:99999");
  bad_address.push_back(KeyEvent("enter", true));
  // Most rows come in contrast: the same "w" must be missing from the controls on the front end
  // and present in the game view. In the row with escape before "w" both keys arrive in one frame,
  // so the menu has to take over between two events of the same batch and not just from the next
  // frame.
  const std::vector<Case> cases = {
      {"escape on the server page opens the menu",
       1,
       {KeyEvent("escape", true)},
       [](RunState& s) { EXPECT_TRUE(s.game_menu.IsOpen()); }},
      {"a typed address connects there", 1, address,
       [](RunState& s) {
         EXPECT_EQ(s.connection_settings.host, "127.0.0.1");
         EXPECT_EQ(s.connection_settings.port, 2700u);
         EXPECT_FALSE(s.game_menu.IsOpen());
       },
       true},
      {"an unusable address is shown on the page", 1, bad_address,
       [](RunState& s) {
         EXPECT_FALSE(s.front_end->StatusLine().empty());
         EXPECT_EQ(s.connection_settings.host, "");
       }},
      {"the front end keeps game keys from the controls",
       1,
       {KeyEvent("w", true), OtherEvent(Kind::MouseDelta, 5.0f, 3.0f)},
       [&](RunState& s) {
         EXPECT_FALSE(held(s, "w"));
         EXPECT_EQ(s.route.dx, 0.0f);
       }},
      {"game keys and pointer motion reach the controls",
       0,
       {KeyEvent("w", true), KeyEvent("tab", true), OtherEvent(Kind::MouseDelta, 5.0f, -3.0f)},
       [&](RunState& s) {
         EXPECT_TRUE(held(s, "w"));
         EXPECT_TRUE(s.list_bindings.IsActionHeld("looking_at_player_list"));
         EXPECT_EQ(s.route.dx, 5.0f);
         EXPECT_EQ(s.route.dy, -3.0f);
       }},
      {"escape in the game view opens the menu, which then takes the keys",
       0,
       {KeyEvent("escape", true), KeyEvent("w", true)},
       [&](RunState& s) {
         EXPECT_TRUE(s.game_menu.IsOpen());
         EXPECT_FALSE(held(s, "w"));
       }},
      {"a focus loss lets go of every held key",
       0,
       {KeyEvent("shift", true), KeyEvent("w", true), KeyEvent("tab", true), OtherEvent(Kind::FocusLost)},
       [&](RunState& s) {
         EXPECT_FALSE(s.route.shift_held);
         EXPECT_TRUE(s.bindings.HeldKeys().empty());
         EXPECT_FALSE(s.list_bindings.IsActionHeld("looking_at_player_list"));
       }},
      {"the pointer position is kept",
       0,
       {OtherEvent(Kind::PointerMove, 100.0f, 50.0f)},
       [](RunState& s) {
         EXPECT_EQ(s.route.pointer_x, 100.0f);
         EXPECT_EQ(s.route.pointer_y, 50.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases use a platform of their own and leave the fixture's untouched; both work in the
    // same folder.
    auto case_platform = std::make_unique<FakePlatform>(folder);
    RunState* run = nullptr;
    bool checked = false;
    case_platform->on_set_up = [&](RunState& state) { run = &state; };
    case_platform->on_window = [&](FakeWindow& window) {
      window.on_pump = [&](int pump) {
        if (pump == 2) {
          // The screen is forced right before the events are handed over, so whatever page the run
          // had chosen for itself by then does not matter to the routing.
          run->screen_mode = c.screen_mode;
          window.events = c.events;
        }
        if (pump == 3) {
          // By the third pump the second frame has routed the events completely, and this frame
          // has not yet routed anything that could change the result.
          c.check(*run);
          checked = true;
        }
      };
    };
    options.frame_limit = 3;
    // Each case starts without a host, so a host found by the check can only come from the typed
    // address, and an empty one shows that a bad address was not taken over.
    options.connection_settings.host.clear();
    const int result = RunGame(options, *case_platform);
    if (!c.may_fail) {
      EXPECT_EQ(result, 0);
    }
    // Without this flag a run that ended before its third pump would pass, because none of the
    // checks would have been made.
    EXPECT_TRUE(checked);
  }
}

// Frame 2 gets the screen state and the events, frame 3 is the one recorded, and the fourth pump
// reads the result. By then a menu opened in frame 2 has had a whole frame to be drawn.
TEST_F(RunGameTest, EachScreenStateDrawsItsLayersInOrder) {
  using Layers = std::vector<std::string>;
  struct Case {
    const char* name;
    int screen_mode;
    std::vector<osk::renderer::WindowEvent> events;  // routed in the frame before the recorded one
    Layers expected;
  };
  const std::vector<Case> cases = {
      // The presenter clears the letterbox before the screen.
      {"front end", 1, {}, {"clear", "screen"}},
      {"front end under the menu", 1, {KeyEvent("escape", true)}, {"clear", "screen", "tint", "overlay"}},
      {"game view without a world", 0, {}, {"clear", "world"}},
      {"game view under the menu", 0, {KeyEvent("escape", true)}, {"clear", "world", "tint", "overlay"}},
      {"game view with the player list held", 0, {KeyEvent("tab", true)}, {"clear", "world", "tint", "overlay"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto case_platform = std::make_unique<FakePlatform>(folder);
    RunState* run = nullptr;
    Layers layers;
    std::vector<bool> world_cleared;
    case_platform->on_set_up = [&](RunState& state) { run = &state; };
    case_platform->on_window = [&](FakeWindow& window) {
      window.on_pump = [&](int pump) {
        auto& presentation = static_cast<RecordingBackend&>(*case_platform->presentation->inner);
        // The world backend is wrapped as well, so two casts are needed to reach the recorder.
        // Both are unchecked and hold only as long as the fake platform builds its backends this
        // way.
        auto& world = static_cast<RecordingBackend&>(*static_cast<TrackedBackend&>(*run->world_backend).inner);
        if (pump == 2) {
          run->screen_mode = c.screen_mode;
          window.events = c.events;
        }
        if (pump == 3) {
          // Both recorders are emptied at the start of frame 3. What they hold at the start of
          // frame 4 is therefore exactly one frame, without the uploads and clears of the frames
          // before.
          presentation.ClearCalls();
          world.ClearCalls();
        }
        if (pump == 4) {
          layers = LayerCalls(presentation);
          // A clear is recorded with its colour in the count field. One entry per clear is kept,
          // so the comparison below checks the number of clears as well as the colour: one in the
          // game view and none on the front end.
          for (const RecordingBackend::Call& call : world.Calls()) {
            if (call.operation == "Clear") world_cleared.push_back(call.count == 0xFF07151Eu);
          }
        }
      };
    };
    options.frame_limit = 4;
    EXPECT_EQ(RunGame(options, *case_platform), 0);
    EXPECT_EQ(layers, c.expected);
    // Without a world the game view clears the world image to its empty colour.
    EXPECT_EQ(world_cleared, c.screen_mode == 0 ? std::vector<bool>{true} : std::vector<bool>{});
  }
}

TEST_F(RunGameTest, AClosedWindowEndsTheLoopWithoutPresenting) {
  // The window reports itself open for pumps 1 and 2 and closed from the third on. This test sets
  // no frame limit, so the closed window is what ends the run.
  platform->on_window = [](FakeWindow& window) { window.on_pump = [&window](int pump) { window.open = pump < 3; }; };
  EXPECT_EQ(RunGame(options, *platform), 0);
  // The third frame is given up right after its window phase: it counts as a pump, but not as a
  // present, a frame in the summary or a log tick.
  EXPECT_EQ(platform->window.pumps, 3);
  EXPECT_EQ(platform->window.presents, 2);
  EXPECT_EQ(platform->out, "Session: 2 frames, 0 spawns, 0 deaths, 0 live entities.\n");
  // Each frame lets the log write the lines it held back.
  EXPECT_EQ(platform->log_ticks, 2);
}

TEST_F(RunGameTest, FramePeriodWaitsFromTheInstantAfterTheWindowPhase) {
  options.frame_limit = 3;
  options.frame_period_ms = 20;
  ASSERT_EQ(RunGame(options, *platform), 0);
  // The last frame ends on the frame limit before pacing.
  ASSERT_EQ(platform->waits.size(), 2u);
  for (std::size_t i = 0; i < platform->waits.size(); ++i) {
    // Each deadline is compared with the instant of its own frame's pump, to the nanosecond. The
    // 20 ms therefore run from there and not from the end of the work or from the previous
    // deadline.
    EXPECT_EQ(platform->waits[i] - SteadyNanoseconds(platform->window.pump_times[i]), 20000000);
  }
}

TEST_F(RunGameTest, DurationLimitEndsWithTheFirstFrameAtOrPastIt) {
  options.duration_limit_ms = 1000;
  // The limit is compared with the clock a frame was given, not with the time at its end: the
  // fourth frame carries 901 and finishes at 1201, but a fifth is still presented.
  platform->on_window = [](FakeWindow& window) { window.present_cost = std::chrono::milliseconds(300); };
  ASSERT_EQ(RunGame(options, *platform), 0);
  // Clocks 1, 301, 601, 901, 1201: the fifth frame is the last.
  EXPECT_EQ(platform->window.presents, 5);
}

TEST_F(RunGameTest, SlowFramesAreLoggedAtMostOncePerSecondOfSessionClock) {
  options.frame_limit = 5;
  // Every frame takes 500 ms and so is slow enough to be logged. Whether a line appears is decided
  // here by the spacing alone.
  platform->on_window = [](FakeWindow& window) { window.present_cost = std::chrono::milliseconds(500); };
  ASSERT_EQ(RunGame(options, *platform), 0);
  // Clocks 1, 501, 1001, 1501, 2001: lines at 1, 1001 and 2001.
  ASSERT_EQ(platform->log.size(), 3u);
  // A search from the end that may only match at position 0 is a test for a beginning: the line
  // must start with this text, and what follows it is left open. The present phase accounts for
  // the whole frame, so every other phase must read 0.0.
  EXPECT_EQ(platform->log[0].rfind("Slow frame 500.0ms state=server->server window_input=0.0ms network=0.0ms "
                                   "world_prepare=0.0ms session_and_input=0.0ms joystick=0.0ms actions=0.0ms "
                                   "simulation=0.0ms lobby_view=0.0ms lobby_draw=0.0ms lobby_upload=0.0ms "
                                   "vehicle_preview=0.0ms remaining_render=0.0ms present=500.0ms entities=0 "
                                   "presented=1",
                                   0),
            0u)
      << platform->log[0];
}

TEST_F(RunGameTest, TheJoystickLapTimesThePoll) {
  options.frame_limit = 1;
  platform->on_window = [](FakeWindow& window) {
    // The present alone takes the frame past 100 ms. Without that no slow-frame line would be
    // written, and the 7 ms of the poll could not be read anywhere.
    window.present_cost = std::chrono::milliseconds(120);
    window.poll_cost = std::chrono::milliseconds(7);
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_EQ(platform->log.size(), 1u);
  // The neighbours are part of the searched text, so the 7 ms must be charged to the joystick and
  // must not show up in the phase before or after it as well.
  EXPECT_NE(platform->log[0].find(" session_and_input=0.0ms joystick=7.0ms actions=0.0ms "), std::string::npos)
      << platform->log[0];
}

// The brightness preference tints what a snapshot and the end-of-run
// screenshot read back (and that frame is presented untinted); full
// brightness never tints.
TEST_F(RunGameTest, SnapshotsAndTheScreenshotShowTheBrightness) {
  struct Case {
    float brightness;
    std::vector<std::string> per_png;
  };
  const Case cases[] = {
      {0.5f, {"TintFrame", "ReadPixels"}},
      {1.0f, {"ReadPixels"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brightness);
    // Calling the two by hand gives the second case a new folder, new options and a new platform.
    // The framework's own TearDown later cleans up after the last case only.
    TearDown();  // each case on a fresh run and folder
    SetUp();
    options.frame_limit = 3;
    options.screenshot_file = folder / "end.png";
    options.session_script_file = folder / "script.txt";
    // The row's time is 1, the clock of the first frame, so the snapshot is taken on that frame
    // and the end-of-run screenshot two frames later.
    std::ofstream(options.session_script_file, std::ios::binary)
        << "1 snapshot " << (folder / "shot.png").string() << "\n";
    // The preference is changed in the built state, so no preferences file has to be written for
    // the run to read.
    platform->on_set_up = [&](RunState& state) { state.preferences->brightness = c.brightness; };
    // What each PNG was read through, since the frame's drawing.
    std::vector<std::vector<std::string>> pngs;
    std::vector<std::string> since_drawing;
    // The recorder is looked up on each call because the platform, and its backend with it, is a
    // new one for each case.
    const auto recording = [this]() -> RecordingBackend& {
      return static_cast<RecordingBackend&>(*platform->presentation->inner);
    };
    // This moves the tints and read-backs noted so far into the list and empties the recorder, so
    // that no call is counted twice.
    const auto take = [&] {
      for (const auto& call : recording().Calls()) {
        if (call.operation == "TintFrame" || call.operation == "ReadPixels") since_drawing.push_back(call.operation);
      }
      recording().ClearCalls();
    };
    platform->on_png = [&] {
      take();
      // The exchange hands the list over and leaves an empty one, so the next PNG starts from
      // nothing.
      pngs.push_back(std::exchange(since_drawing, {}));
    };
    options.frame_hook = [&](GameSession&, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                             std::uint32_t, std::uint64_t, bool) {
      // What was recorded up to the hook belongs to drawing the frame. It is collected and
      // dropped, so a tint drawn under a menu, say, could not be taken for one that belongs to a
      // read-back.
      take();
      since_drawing.clear();
    };
    ASSERT_EQ(RunGame(options, *platform), 0);
    // Two PNGs are expected, the snapshot and the final screenshot, both made by the same steps.
    // The order within each matters: the tint has to come before the pixels are read.
    EXPECT_EQ(pngs, std::vector<std::vector<std::string>>(2, c.per_png));
    ASSERT_EQ(platform->window.brightness.size(), 3u);
    // On this frame the tint is already in the picture. Presenting it at 0.5 again would darken it
    // twice, so the window gets full brightness once and the preference again on the next frame.
    EXPECT_EQ(platform->window.brightness[0], 1.0f) << "the snapshot's frame";
    EXPECT_EQ(platform->window.brightness[1], c.brightness);
  }
}

// The report at the end of a run still names the menu that was open; the
// menu is reset (and the preferences saved) after it.
TEST_F(RunGameTest, TheReportNamesTheMenuOpenAtTheEnd) {
  platform->on_window = [&](FakeWindow& window) {
    window.on_pump = [&window](int pump) {
      // A single escape on the second frame opens the menu and nothing closes it, so it is still
      // open when the frame limit ends the loop.
      if (pump == 2) window.events = {KeyEvent("escape", true), KeyEvent("escape", false)};
    };
  };
  options.frame_limit = 3;
  options.report_file = folder / "report.json";
  ASSERT_EQ(RunGame(options, *platform), 0);
  const JsonValue parsed = ParsedJson(ReadBytes(options.report_file));
  ASSERT_NE(parsed.Find("ui_state"), nullptr);
  EXPECT_EQ(parsed.Find("ui_state")->text, "menu-root");
  EXPECT_TRUE(fs::exists(options.player_folder / "client-preferences.txt"));
}

TEST_F(RunGameTest, ScreenshotFailureStillReportsAndDisconnects) {
  options.frame_limit = 1;
  options.screenshot_file = folder / "shot.png";
  // The presentation backend exists only once the run has built it, so the failure is switched on
  // from the set-up hook and not before the run.
  platform->on_set_up = [this](RunState&) { platform->presentation->fail_read = true; };
  try {
    RunGame(options, *platform);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "read-back refused");
  }
  // The exception reaches the caller, but only after the closing steps: the summary is printed and
  // the capture is released, just as in a run without an error.
  EXPECT_EQ(platform->out, "Session: 1 frames, 0 spawns, 0 deaths, 0 live entities.\n");
  EXPECT_NE(std::find(platform->journal.begin(), platform->journal.end(), "release capture"), platform->journal.end());
}

TEST_F(RunGameTest, ScreenshotIsWrittenAfterTheLoop) {
  options.frame_limit = 1;
  options.screenshot_file = folder / "shot.png";
  ASSERT_EQ(RunGame(options, *platform), 0);
  // The journal names the picture by its file name alone, without the folder given in the options.
  EXPECT_NE(std::find(platform->journal.begin(), platform->journal.end(), "png shot.png"), platform->journal.end());
}

TEST_F(RunGameTest, NewWorldIsPreparedOncePerGeneration) {
  // The counts start at -1 and the list of prepares starts empty, so the checks after the run fail
  // if the set-up hook was not called.
  int invalidations_after_second = -1;
  int invalidations_after_reset = -1;
  int invalidations_after_reload = -1;
  int invalidations_before = -1;
  std::vector<std::uint64_t> prepares;
  // All of the test happens inside the set-up hook, where the backends and the state are built but
  // no frame has run yet. No frame can therefore add invalidations of its own between two
  // readings.
  platform->on_set_up = [&](RunState& state) {
    data::WorldAssets world;
    data::LoadWorldAssets(world, SampleData(), tools::kSampleMapName, "tank_1", 1);
    invalidations_before = platform->presentation->invalidations;
    PrepareNewWorld(state, world);
    EXPECT_TRUE(state.world_ready);
    EXPECT_GT(state.world_mesh->terrain_triangles, 0u);
    EXPECT_NE(state.ui_images->map_images.ImageForType(0), nullptr);
    EXPECT_EQ(state.ui_images->map_images.world_generation, world.textures.Generation());
    prepares.push_back(state.world_prepares);
    // This second call comes while the world is still marked as ready, and it must change nothing.
    PrepareNewWorld(state, world);
    invalidations_after_second = platform->presentation->invalidations;
    // A new connection, bootstrap or a frame without a world clears the flag:
    // the same assets are entered again without a new mesh, scene or images.
    state.world_ready = false;
    PrepareNewWorld(state, world);
    EXPECT_TRUE(state.world_ready);
    invalidations_after_reset = platform->presentation->invalidations;
    prepares.push_back(state.world_prepares);
    // Assets loaded again are prepared in full.
    data::WorldAssets reloaded;
    // The map and the arguments are the same as before, but the textures carry the generation of
    // the new load. Worlds are told apart by that generation and not by their content, so this one
    // counts as new.
    data::LoadWorldAssets(reloaded, SampleData(), tools::kSampleMapName, "tank_1", 1);
    state.world_ready = false;
    PrepareNewWorld(state, reloaded);
    invalidations_after_reload = platform->presentation->invalidations;
    EXPECT_EQ(state.ui_images->map_images.world_generation, reloaded.textures.Generation());
    prepares.push_back(state.world_prepares);
    // The run is told to quit so that its loop ends without drawing a frame.
    state.quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  // The world's map images and the preparation each leave the presentation state
  // invalidated once; the same world's images are not made again.
  EXPECT_EQ(invalidations_after_second, invalidations_before + 2);
  EXPECT_EQ(invalidations_after_reset, invalidations_before + 2);
  // Two full preparations at two invalidations each make 4. The two calls in between that reused
  // the world added none.
  EXPECT_EQ(invalidations_after_reload, invalidations_before + 4);
  // The counter goes up for full preparations only: 1 after the first call, still 1 after the flag
  // was cleared and the same world entered again, and 2 after the reload.
  EXPECT_EQ(prepares, (std::vector<std::uint64_t>{1, 1, 2}));
}

// A report compared with its golden file in tests/app/data; with
// QUORVEL_UPDATE_GOLDEN set the file is written instead (check the diff).
void ExpectGoldenReport(const std::string& report, const char* name) {
  const fs::path golden = fs::path(QUORVEL_TEST_APP_DATA) / name;
  if (std::getenv("QUORVEL_UPDATE_GOLDEN") != nullptr) {
    // Binary mode keeps the bytes as they are on every platform. The temporary stream closes here,
    // so the comparison below already reads the new file and passes in an updating run.
    std::ofstream(golden, std::ios::binary | std::ios::trunc) << report;
  }
  EXPECT_EQ(report, ReadBytes(golden)) << "golden " << name;
}

TEST_F(RunGameTest, ReportOfARunThatNeverJoinedAServer) {
  options.frame_limit = 2;
  // Nothing in the test creates the "reports" folder, so the run has to create the parent folders
  // of its report itself.
  options.report_file = folder / "reports" / "never_joined.json";
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_TRUE(fs::exists(options.report_file));
  const std::string report = ReadBytes(options.report_file);
  const JsonValue parsed = ParsedJson(report);
  ASSERT_EQ(parsed.kind, JsonValue::Kind::kObject);
  // A missing member is found as null. The run has no prediction to report without a server, and
  // the member is then left out and not written as an empty one.
  EXPECT_EQ(parsed.Find("prediction"), nullptr);
  // Numbers are compared by their text in the file, so 2 written as 2.0 would not match.
  EXPECT_EQ(parsed.Find("owner")->text, "0");
  EXPECT_EQ(parsed.Find("inventory_selection")->text, "-1");
  EXPECT_EQ(parsed.Find("frames")->text, "2");
  ExpectGoldenReport(report, "never_joined_report.json");
}

TEST_F(RunGameTest, WithoutReportOrTraceNoFileIsWritten) {
  options.frame_limit = 1;
  ASSERT_EQ(RunGame(options, *platform), 0);
  // Only the player folder gets files (the mods' log).
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The path is taken relative to the test's folder, so its first component tells whether a file
    // lies in the player folder, however deep it is.
    const fs::path relative = entry.path().lexically_relative(folder);
    if (entry.is_regular_file() && *relative.begin() != "player") files.push_back(relative);
  }
  // The message is built only when the check fails. That is why it may ask for the first file even
  // though the list is empty when all is well.
  EXPECT_TRUE(files.empty()) << files.front();
}

TEST_F(RunGameTest, ScriptAndTraceFailuresEndTheRun) {
  struct Case {
    const char* name;
    const char* script;  // null: no script
    bool trace_in_a_file;
    const char* error;
  };
  // The trace row gives an empty script, which is a valid one, so the run gets past the script and
  // fails at the trace. The second row goes back from 5 to 4, which breaks the rule that times
  // must not decrease.
  const Case cases[] = {
      {"an unreadable script", nullptr, false, "Cannot read session script"},
      {"rows out of order", "5 quit\n4 quit\n", false, "Session script must contain ordered time/command rows"},
      {"an unknown command", "1 dance\n", false, "Unknown session script command: dance"},
      {"a trace that cannot be created", "", true, "Cannot write session trace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.frame_limit = 3;
    // This file is never created, so a case without a script points the run at a path that cannot
    // be read.
    options.session_script_file = folder / "missing.txt";
    if (c.script != nullptr) {
      options.session_script_file = folder / "script.txt";
      std::ofstream(options.session_script_file, std::ios::binary | std::ios::trunc) << c.script;
    }
    // A trace "file" below an existing file cannot be created.
    options.trace_file = c.trace_in_a_file ? options.session_script_file / "trace.jsonl" : fs::path();
    try {
      RunGame(options, *platform);
      // Unlike FAIL, this notes the failure without leaving the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

// The client log's bounds are far above play: every line a played session
// posts, all of them within one second, reaches the file as it is and in order.
void ExpectTheClientLogKeepsEveryLine(const std::vector<std::string>& lines) {
  class File final : public log_state::LogOutput {
   public:
    // The output only borrows the string, and the log owns the output. The log must therefore be
    // turned off before the string goes out of scope.
    explicit File(std::string& bytes) : bytes_(bytes) {}
    void Write(std::string_view bytes) override { bytes_ += bytes; }
    std::uint64_t Size() override { return bytes_.size(); }
    log_state::Rotation Rotate() override { return log_state::Rotation::kEmptied; }

   private:
    std::string& bytes_;
  };
  std::string file;
  // The clock gives the same instant each time, the one spelled out in the expected lines below.
  // All lines thus fall into one second, which is the hardest case for a limit by rate.
  log_state::TurnOn(L"client.log", std::make_unique<File>(file), {[] { return std::int64_t{1791792309000}; }});
  for (const std::string& line : lines) WriteLogLine(line);
  // The log is finished and then turned off before the comparison, so nothing is still held back
  // when the bytes are looked at.
  log_state::Finish();
  log_state::TurnOff();
  std::string expected;
  // The expected text is made with the log's own formatter. What is tested is therefore that no
  // line is lost, merged or moved, and not how a line is laid out.
  for (const std::string& line : lines) expected += FormatLogLine("2026-10-12T08:05:09Z", line);
  EXPECT_EQ(file, expected);
}

TEST_F(RunGameServerTest, LogsInJoinsTheTeamSpawnsAtItsPadAndSendsInput) {
  // Three frames of game view after the spawn are enough (drawing is slow under the sanitizers).
  RunState* run = nullptr;
  std::uint32_t own_seen_at_frame = 0;
  platform->on_set_up = [&](RunState& state) { run = &state; };
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&,
                           const std::string& state, std::uint32_t frames, std::uint64_t, bool) {
    // An id of 0 means that the player has no vehicle yet. The first frame with another value is
    // remembered, and the test against 0 keeps later frames from overwriting it.
    if (own_seen_at_frame == 0 && session.own_vehicle_id != 0) {
      own_seen_at_frame = frames;
      EXPECT_EQ(state, "game");
    }
    // The wish is set in the hook of the third frame after the spawn and that frame still counts,
    // which is why the summary below must show exactly 3 more than the remembered frame.
    if (own_seen_at_frame != 0 && frames >= own_seen_at_frame + 3) run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  // If the vehicle never came, the fixture's limit of 400 frames ended the run instead, and this
  // reports it before the numbers below are built on 0.
  ASSERT_GT(own_seen_at_frame, 0u);
  // The own vehicle, the team's pad, the Hunter and the hostile Tank.
  EXPECT_EQ(platform->out,
            "Session: " + std::to_string(own_seen_at_frame + 3) + " frames, 1 spawns, 0 deaths, 4 live entities.\n");
  ASSERT_FALSE(server->Logins().empty());
  EXPECT_EQ(server->Logins().front().handle, "Pilot");
  EXPECT_EQ(server->Logins().front().password, "hunter2");
  // The team request, then the spawn at pad 33 as a Tank.
  const std::vector<std::vector<std::uint8_t>>& requests = server->OrderedRequests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0], (std::vector<std::uint8_t>{37, 1, 0, 0, 0, 1, 0, 0, 0, 0}));
  // Only the first ten bytes of the spawn request are compared; what follows them is left open
  // here.
  EXPECT_EQ(std::vector<std::uint8_t>(requests[1].begin(), requests[1].begin() + 10),
            (std::vector<std::uint8_t>{37, 0, 0, 0, 0, 33, 0, 0, 0, 0}));
  // This makes sure that the check of the client log has real lines to work on, since an empty
  // list would pass it without showing anything.
  ASSERT_GE(platform->log.size(), 3u);
  ExpectTheClientLogKeepsEveryLine(platform->log);
}

// The own vehicle's unit kind picks the key maps and the vehicle of the next
// spawn request, whatever kind it is.
TEST_F(RunGameServerTest, TheKeyMapVehicleIsTheOwnVehiclesKind) {
  // This replaces the server that SetUp made. The window's pump reaches the server through the
  // fixture's member, so it polls the new one without being set up again.
  ServePlay([](tools::fake_server::ScenarioOptions& scenario) { scenario.own_vehicle_unit = 2; });
  RunState* run = nullptr;
  platform->on_set_up = [&](RunState& state) { run = &state; };
  int kind = -1;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (session.own_vehicle_id == 0) return;
    // The value is read in the first frame that has an own vehicle, so the key map must follow the
    // vehicle in that same frame and not one later.
    kind = run->keymap_vehicle;
    run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  EXPECT_EQ(kind, 2);
}

// Applying the menu's settings gives the presenter the chosen aspect only in
// the game view; the front end stays 4:3.
TEST_F(RunGameServerTest, AppliedPreferencesKeepTheFrontEndAtFourToThree) {
  RunState* run = nullptr;
  platform->on_set_up = [&](RunState& state) { run = &state; };
  // An empty optional is unequal to any number, so the checks at the end also fail if one of the
  // two screens was never reached.
  std::optional<int> front_end_aspect;
  std::optional<int> game_aspect;
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    // The wider aspect is asked for on every frame, on both screens. The difference between the
    // two results can therefore only come from the screen that was showing.
    run->menu_settings.aspect_ratio = 1;
    // The run starts on the front end and reaches the game later, so a single run yields both
    // values. The first branch is taken once only, and the second ends the run.
    if (!front_end_aspect && run->screen_mode == 1) {
      ApplyPreferences(*run);
      front_end_aspect = run->ui_presenter->AspectMode();
    } else if (session.own_vehicle_id != 0 && run->screen_mode == 0) {
      ApplyPreferences(*run);
      game_aspect = run->ui_presenter->AspectMode();
      run->quit_requested = true;
    }
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  EXPECT_EQ(front_end_aspect, 0);
  EXPECT_EQ(game_aspect, 1);
}

// Once in the game, the map opens over the game view: it is drawn as the screen
// layer from the session each frame, with the land's images built on first need,
// and a click on its map-type button turns to the next map.
TEST_F(RunGameServerTest, TheMapScreenOpensOverTheGameViewAndTakesClicks) {
  RunState* run = nullptr;
  FakeWindow* fake_window = nullptr;
  std::uint32_t opened_at = 0;
  std::vector<std::string> layers;
  int map_type = -1;
  bool images = false;
  platform->on_set_up = [&](RunState& state) { run = &state; };
  // The fixture's window hook is kept and called from the new one. Without it the server would not
  // be polled and the player would never get into the game.
  const auto poll_server = platform->on_window;
  platform->on_window = [&, poll_server](FakeWindow& window) {
    poll_server(window);
    fake_window = &window;
  };
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t frames, std::uint64_t, bool) {
    auto& presentation = static_cast<RecordingBackend&>(*platform->presentation->inner);
    // The test goes forward in three frames: one opens the map, the next queues the click, and the
    // one after that reads what was drawn and which map is showing.
    if (opened_at == 0 && session.own_vehicle_id != 0 && run->world_ready) {
      opened_at = frames;
      run->map_open = true;
    } else if (opened_at != 0 && frames == opened_at + 1) {
      // The pointer onto the map-type button (logical 50, 270), then a click.
      const ui::UiViewport v = run->ui_presenter->InterfaceViewport();
      fake_window->events = {OtherEvent(osk::renderer::WindowEventKind::PointerMove,
                                        static_cast<float>(v.x) + 50.5f * static_cast<float>(v.width) / 640.0f,
                                        static_cast<float>(v.y) + 270.5f * static_cast<float>(v.height) / 480.0f),
                             KeyEvent("mouse1", true), KeyEvent("mouse1", false)};
      // The hook runs after this frame's drawing, so emptying the recorder here leaves exactly the
      // next frame in it when the layers are read.
      presentation.ClearCalls();
    } else if (opened_at != 0 && frames == opened_at + 2) {
      layers = LayerCalls(presentation);
      map_type = run->map_type;
      images = run->ui_images->map_images.ImageForType(0) != nullptr &&
               run->ui_images->map_images.ImageForType(1) != nullptr;
      run->quit_requested = true;
    }
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_GT(opened_at, 0u);
  EXPECT_TRUE(images);
  EXPECT_EQ(map_type, 1);
  // The world, then the map as the screen layer over it, then the overlay with the map's pointer.
  const auto screen = std::find(layers.begin(), layers.end(), "screen");
  ASSERT_NE(screen, layers.end());
  // A found "world" before the screen layer differs from the iterator that marks the end of the
  // searched part. Had the world been drawn after the map, or not at all, the search would return
  // that end and the check would fail.
  EXPECT_NE(std::find(layers.begin(), screen, "world"), screen);
  EXPECT_EQ(std::vector<std::string>(screen, layers.end()), (std::vector<std::string>{"screen", "overlay"}));
}

TEST_F(RunGameServerTest, AFailedRequestIsShownAndTheRunGoesOn) {
  options.frame_limit = 100;
  // The value lies outside the teams 0 to 2 and is put into the state directly, so the run's own
  // request code is what meets it and refuses it.
  platform->on_set_up = [](RunState& state) { state.requested_team = 3; };
  EXPECT_EQ(RunGame(options, *platform), 0);
  EXPECT_NE(std::find(platform->log.begin(), platform->log.end(), "Team must be 0, 1 or 2"), platform->log.end());
  // All 100 frames are run and the result is 0, so the refused request is only logged. With no
  // team joined there is no spawn, and the live entities are two fewer than in a run that gets
  // into the game.
  EXPECT_EQ(platform->out, "Session: 100 frames, 0 spawns, 0 deaths, 2 live entities.\n");
}

// The player types the server's address, the handle and the password into
// the front end's prompts; --team and --spawn take it into the game, and a
// scripted reconnect logs in again with what was typed.
TEST_F(RunGameServerTest, TypedAddressHandleAndPasswordReachTheGame) {
  // The server asks for the password after the handle, and accepts only that one.
  ServePlay([](tools::fake_server::ScenarioOptions& scenario) {
    scenario.login_statuses = {1, 8};
    scenario.password = "hunter2";
  });
  // Everything SetUp filled in is taken away again, so a handle, password or address that reaches
  // the server can only have been typed.
  options.connect_given = false;
  options.connection_settings.handle.clear();
  options.connection_settings.password.clear();
  options.connection_settings.host.clear();
  RunState* run = nullptr;
  platform->on_set_up = [&](RunState& state) { run = &state; };
  std::vector<std::int32_t> pages_typed_on;
  std::uint32_t own_seen_at_frame = 0;
  bool relogged_in = false;
  const auto poll_server = platform->on_window;
  platform->on_window = [&](FakeWindow& window) {
    poll_server(window);
    // The pump that polls the server is copied before it is replaced below. It is captured by
    // value because this variable is gone by the time the window is pumped.
    const auto server_poll = window.on_pump;
    window.on_pump = [&, server_poll](int pump) {
      server_poll(pump);
      const std::int32_t page = run->front_end->Page();
      // A page stays for several frames while the server answers. Comparing with the last page
      // typed on keeps the text from being entered a second time on the same page.
      if (!pages_typed_on.empty() && pages_typed_on.back() == page) return;
      std::string text;
      // The first pump is passed over without noting the page, so the address is typed on the
      // second.
      if (page == frontend::kPageServer && pump > 1) text = "127.0.0.1";
      if (page == frontend::kPageHandle) text = "Pilot";
      if (page == frontend::kPagePassword) text = "hunter2";
      if (text.empty()) return;
      pages_typed_on.push_back(page);
      window.events = Typed(text);
      window.events.push_back(KeyEvent("enter", true));
      window.events.push_back(KeyEvent("enter", false));
    };
  };
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&,
                           const std::string& state, std::uint32_t frames, std::uint64_t, bool) {
    if (own_seen_at_frame == 0 && session.own_vehicle_id != 0) {
      own_seen_at_frame = frames;
      EXPECT_EQ(state, "game");
    }
    // The reconnect's login was taken: the world is loading again.
    if (server->Logins().size() == 3 && session.Connection().State() == net::kStateLoadingWorld) {
      relogged_in = true;
      run->quit_requested = true;
    }
  };
  options.session_script_file = folder / "reconnect.txt";
  std::ofstream(options.session_script_file, std::ios::binary | std::ios::trunc) << "2000 reconnect\n";
  ASSERT_EQ(RunGame(options, *platform), 0);
  // Each prompt appears exactly once, so the reconnect did not ask the player again.
  EXPECT_EQ(pages_typed_on,
            (std::vector<std::int32_t>{frontend::kPageServer, frontend::kPageHandle, frontend::kPagePassword}));
  ASSERT_GT(own_seen_at_frame, 0u);
  // Frames are 20 ms apart, which puts the row at 2000 ms at about frame 100. An earlier spawn
  // shows that the game was reached before the reconnect and not because of it.
  ASSERT_LT(own_seen_at_frame, 100u) << "in the game before the reconnect";
  ASSERT_EQ(server->Logins().size(), 3u);
  EXPECT_TRUE(relogged_in);
  // The loop leaves out login 0, which was sent before the password had been typed.
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(server->Logins()[i].handle, "Pilot");
    EXPECT_EQ(server->Logins()[i].password, "hunter2") << "login " << i;
  }
  // The password went to the server and nowhere else.
  for (const std::string& line : platform->log) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  EXPECT_EQ(platform->out.find("hunter2"), std::string::npos);
}

TEST_F(RunGameServerTest, AScriptPlaysTheSessionAndTheReportAndTraceRecordIt) {
  // The fixture's team and spawn are switched off, so the requests the server sees come from the
  // script's rows.
  options.team = 0;
  options.spawn_given = false;
  options.frame_limit = 1000;  // the script quits long before
  options.session_script_file = folder / "session.txt";
  options.report_file = folder / "report.json";
  options.trace_file = folder / "out" / "trace.jsonl";
  // A row runs in the first frame whose clock has reached its time. Clocks go 1, 21, 41 and so on,
  // so the rows at 1500 run at 1501 and the report at 1700 is written at 1701. Rows with the same
  // time run in the order they stand in.
  std::ofstream(options.session_script_file, std::ios::binary) << "# team, spawn, steer, fire, chat, report, quit\n"
                                                                  "1 team 1\n"
                                                                  "1 spawn auto 0\n"
                                                                  "1500 controls 0 1 0 0.5 0 0 0\n"
                                                                  "1500 fire 8 1\n"
                                                                  "1600 chat hello from the script\n"
                                                                  "1700 report "
                                                               << (folder / "mid.json").generic_string()
                                                               << "\n"
                                                                  "2000 quit\n";
  ASSERT_EQ(RunGame(options, *platform), 0);
  // Clocks 1, 21, ..: the quit row runs in the frame of clock 2001, the 100th
  // (the loading page of the new world took one present of 20 ms of its own).
  EXPECT_EQ(platform->out, "Session: 100 frames, 1 spawns, 0 deaths, 4 live entities.\n");

  // The team request, the spawn at the team's pad, later the chat line.
  const std::vector<std::vector<std::uint8_t>>& requests = server->OrderedRequests();
  // The search for the chat line starts at the third request, so there have to be at least three
  // of them for its start to be valid.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0], (std::vector<std::uint8_t>{37, 1, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(requests[1][0], 37);
  const auto chat = std::find_if(requests.begin() + 2, requests.end(), [](const std::vector<std::uint8_t>& r) {
    return std::string(r.begin(), r.end()).find("hello from the script") != std::string::npos;
  });
  EXPECT_NE(chat, requests.end());

  ASSERT_TRUE(fs::exists(options.report_file));
  const std::string report = ReadBytes(options.report_file);
  const JsonValue parsed = ParsedJson(report);
  ASSERT_EQ(parsed.kind, JsonValue::Kind::kObject);
  EXPECT_EQ(parsed.Find("team")->text, "1");
  EXPECT_EQ(parsed.Find("spawns")->text, "1");
  EXPECT_NE(parsed.Find("owner")->text, "0");
  EXPECT_NE(parsed.Find("prediction"), nullptr);
  EXPECT_FALSE(parsed.Find("packets")->members.empty());
  ExpectGoldenReport(report, "scripted_session_report.json");
  const JsonValue mid = ParsedJson(ReadBytes(folder / "mid.json"));
  ASSERT_EQ(mid.kind, JsonValue::Kind::kObject);
  // The report in the middle of the run shows the clock of the frame it ran in, not the 1700
  // written in the script.
  EXPECT_EQ(mid.Find("elapsed_ms")->text, "1701");

  // Every line is JSON; the script's rows are there in order, at the clock they ran.
  const std::vector<JsonValue> trace = ParsedLines(ReadBytes(options.trace_file));
  std::vector<std::string> commands;
  std::size_t packets = 0;
  const JsonValue* last_owner = nullptr;
  // A line is told by the members it has: a script row has a command, a server message an opcode,
  // and a state line an owner. The pointer to the last state line stays valid because the list is
  // not changed after it was parsed.
  for (const JsonValue& line : trace) {
    if (const JsonValue* command = line.Find("command"))
      commands.push_back(line.Find("time")->text + " " + command->text);
    if (line.Find("opcode") != nullptr) ++packets;
    if (line.Find("owner") != nullptr) last_owner = &line;
  }
  const std::vector<std::string> expected = {"1 team 1",
                                             "1 spawn auto 0",
                                             "1501 controls 0 1 0 0.5 0 0 0",
                                             "1501 fire 8 1",
                                             "1601 chat hello from the script",
                                             "1701 report " + (folder / "mid.json").generic_string(),
                                             "2001 quit"};
  EXPECT_EQ(commands, expected);
  std::uint64_t counted = 0;
  // The report counts messages per opcode, and the trace has a line for each. The two are written
  // separately, so equal sums show that neither of them missed a message.
  for (const auto& [opcode, count] : parsed.Find("packets")->members) counted += std::stoull(count.text);
  EXPECT_EQ(packets, counted) << "one trace line per server message";
  ASSERT_NE(last_owner, nullptr);
  const JsonValue& actions = *last_owner->Find("actions");
  ASSERT_EQ(actions.items.size(), 22u);
  // The controls row gives "0 1 0 0.5" first, and its second value must arrive as action 2. The
  // last state line is used so that the row, which ran at 1501, has taken effect.
  EXPECT_EQ(actions.items[2].text, "1") << "controls: the second value drives";
  EXPECT_EQ(actions.items[8].text, "1") << "fire 8 1";
}

TEST(FrameTiming, PacingTakesTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    std::uint32_t frame_ms;
    int limit;
    bool hidden;
    PacingKind kind;
    std::int64_t deadline;  // relative to the pacing start (start 1000, now 5000)
  };
  // Each row gives way to the one above it: the first also has a limit and a hidden window, yet
  // the frame period wins. A limit becomes a second divided by it and rounded down, so 144 gives
  // 6944444 ns. The hidden window waits from now and not from the start: 5000 + 1000000 - 1000 is
  // the 4000 + 1000000 in its row.
  const Case cases[] = {
      {"frame period", 20, 144, true, PacingKind::kWaitUntil, 20000000},
      {"limit 144", 0, 144, true, PacingKind::kWaitUntil, 6944444},
      {"limit 60", 0, 60, false, PacingKind::kWaitUntil, 16666666},
      {"hidden sleeps 1 ms from now", 0, 0, true, PacingKind::kSleep, 4000 + 1000000},
      {"negative limit is no limit", 0, -5, false, PacingKind::kNone, 0},
      {"vsync alone", 0, 0, false, PacingKind::kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PacingDecision d = DecidePacing(1000, 5000, c.frame_ms, c.limit, c.hidden);
    EXPECT_EQ(d.kind, c.kind);
    // A decision not to wait has no deadline worth checking.
    if (c.kind != PacingKind::kNone) {
      EXPECT_EQ(d.deadline_ns - 1000, c.deadline);
    }
  }
}

TEST(FrameTiming, SlowFrameTurnsAndTheirSpacing) {
  struct Case {
    const char* name;
    double frame_ms;
    std::uint64_t clock;
    std::uint64_t last;
    bool logged;
  };
  // The limit of 100 ms is inclusive. A last time of 0 means that no line was written yet, so the
  // first row is logged at clock 5 although no second has passed. After a line at 1000, the clock
  // 1999 is 999 ms later and too early, and 2000 is just enough.
  const Case cases[] = {
      {"first slow frame", 100.0, 5, 0, true},
      {"just under 100 ms", 99.9, 5, 0, false},
      {"999 ms after the last", 150.0, 1999, 1000, false},
      {"1000 ms after the last", 150.0, 2000, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t last = c.last;
    EXPECT_EQ(TakeSlowFrameTurn(c.frame_ms, c.clock, last), c.logged);
    // The time of the last line moves to the current clock only when the turn is taken. If a
    // refused frame moved it too, a steady run of slow frames would keep putting off the next
    // line.
    EXPECT_EQ(last, c.logged ? c.clock : c.last);
  }
}

TEST(FrameTiming, LapsKeepSixteenAndMeasureFromTheDroppedOne) {
  const SteadyClock::time_point t0{};
  FrameLaps laps(t0);
  // The laps end at 1, 2 and so on up to 17 ms, one more than the sixteen that are kept.
  for (int i = 0; i < 17; ++i) laps.LapAt("lap", t0 + std::chrono::milliseconds(i + 1));
  EXPECT_EQ(laps.Count(), 16u);
  // The seventeenth lap is not stored, but its end still serves as the start of the next: 20 - 17
  // gives 3 ms, where measuring from the last stored lap would give 4.
  EXPECT_DOUBLE_EQ(laps.LapAt("after", t0 + std::chrono::milliseconds(20)), 3.0);
  EXPECT_EQ(laps.Count(), 16u);
}

TEST(FrameTiming, SessionClockAndLabels) {
  const SteadyClock::time_point t0{};
  EXPECT_EQ(SessionClockMs(t0, t0), 1u);
  // Whole milliseconds are counted and 1 is added: 999.999 ms is cut to 999 and gives 1000. The
  // added 1 keeps the clock from ever reading 0, even at the very start.
  EXPECT_EQ(SessionClockMs(t0, t0 + std::chrono::microseconds(999999)), 1000u);
  EXPECT_EQ(SessionClockMs(t0, t0 + std::chrono::milliseconds(1000)), 1001u);
  // The label leaves the port off when it is 2627 and adds it for the other port tried.
  EXPECT_EQ(ServerLabel("example.net", 2627), "example.net");
  EXPECT_EQ(ServerLabel("example.net", 2628), "example.net:2628");
}

}  // namespace
}  // namespace quorvel::client
