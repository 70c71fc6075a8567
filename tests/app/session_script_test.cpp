/*
 * Checks how a timed script drives a client run: text becomes time and command rows, window events
 * become interface events, and commands act on the run's state. ScriptCommandTest binds a
 * ScriptRunState to its own fields, and a ScriptCommandExecutor to that state and to
 * RecordingRoutes, so a command shows its effect in a field, in the recorded calls or in the trace
 * stream. The last test joins both sides, passing parsed rows to RunDueScriptRows with a position
 * that the caller keeps.
 */
#include "app/session_script.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/test_helpers.h"
#include "tests/support/memory_text_storage.h"

namespace quorvel::client {
namespace {

std::vector<ScriptRow> Parse(const std::string& text) {
  std::istringstream in(text);
  return ParseSessionScript(in);
}

// ErrorText catches std::runtime_error and its subclasses, so a parse failure thrown as
// std::invalid_argument, say, would escape and fail the test.
std::string ParseError(const std::string& text) {
  return testing::ErrorText([&] { Parse(text); });
}

TEST(SessionScriptReadTest, RowsCommentsAndErrors) {
  EXPECT_TRUE(Parse("# only comments\n\n#\r\n").empty());
  // The first non-digit ends the time, so "30chat hi" needs no blank after 30. Blanks and tabs
  // before the time and between time and command are dropped, while those inside the command stay.
  const std::vector<ScriptRow> rows = Parse("10 team 1\r\n  10\t\tspawn auto 0\n# later\n25 quit\n30chat hi\n");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].time_ms, 10u);
  EXPECT_EQ(rows[0].command, "team 1") << "CR LF is one line end";
  EXPECT_EQ(rows[1].command, "spawn auto 0");
  EXPECT_EQ(rows[2].time_ms, 25u);
  EXPECT_EQ(rows[3].command, "chat hi");
  // The time fills all 64 bits: this is the largest value that fits, and one more, tested below,
  // must be refused instead of wrapping to 0.
  EXPECT_EQ(Parse("18446744073709551615 quit\n").at(0).time_ms, 18446744073709551615u);

  EXPECT_EQ(ParseError("5 quit\n # not a comment\n"), "Invalid session script time at line 2");
  EXPECT_EQ(ParseError("\n\nabc quit\n"), "Invalid session script time at line 3");
  EXPECT_EQ(ParseError("-5 quit\n"), "Invalid session script time at line 1");
  EXPECT_EQ(ParseError("18446744073709551616 quit\n"), "Invalid session script time at line 1");
  EXPECT_EQ(ParseError("5\n"), "Session script must contain ordered time/command rows");
  EXPECT_EQ(ParseError("5   \n"), "Session script must contain ordered time/command rows");
  EXPECT_EQ(ParseError("9 quit\n8 quit\n"), "Session script must contain ordered time/command rows");
}

TEST(SessionScriptReadTest, FileAndEmptyPath) {
  EXPECT_TRUE(ReadSessionScript({}).empty());
  testing::TempFolder folder;
  folder.Write("script.txt", "1 quit\n");
  EXPECT_EQ(ReadSessionScript(folder.path() / "script.txt").size(), 1u);
  EXPECT_EQ(testing::ErrorText([&] { ReadSessionScript(folder.path() / "missing.txt"); }),
            "Cannot read session script");
}

osk::renderer::WindowEvent Event(osk::renderer::WindowEventKind kind, const char* key = "", bool down = true) {
  osk::renderer::WindowEvent event;
  event.kind = kind;
  event.key = key;
  event.down = down;
  return event;
}

TEST(ScriptKeyEventTest, WindowEventsBecomeInterfaceEvents) {
  using osk::renderer::WindowEvent;
  using osk::renderer::WindowEventKind;
  struct Case {
    const char* name;
    WindowEvent event;
    ui::UiEventKind kind;
    std::int32_t key;
    bool focus;
  };
  // The focus column is true for everything but focus events. FocusLost gives false even with down
  // set, while FocusGained follows down. Key names are matched exactly: "f5" and "Enter" get code
  // 0, yet key_name still carries the name.
  const std::vector<Case> cases = {
      {"escape", Event(WindowEventKind::Key, "escape", true), ui::UiEventKind::kKey, 2, true},
      {"m", Event(WindowEventKind::Key, "m", true), ui::UiEventKind::kKey, 16, true},
      {"equals", Event(WindowEventKind::Key, "=", false), ui::UiEventKind::kKey, 13, true},
      {"unknown key", Event(WindowEventKind::Key, "f5", true), ui::UiEventKind::kKey, 0, true},
      {"case matters", Event(WindowEventKind::Key, "Enter", true), ui::UiEventKind::kKey, 0, true},
      {"character", Event(WindowEventKind::Character, "q", true), ui::UiEventKind::kText, 0, true},
      {"pointer", Event(WindowEventKind::PointerMove), ui::UiEventKind::kPointerMove, 0, true},
      {"focus lost", Event(WindowEventKind::FocusLost, "", true), ui::UiEventKind::kFocus, 0, false},
      {"focus gained", Event(WindowEventKind::FocusGained, "", true), ui::UiEventKind::kFocus, 0, true},
      {"focus gained, not down", Event(WindowEventKind::FocusGained, "", false), ui::UiEventKind::kFocus, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::UiEvent e = ScriptKeyEvent(c.event, {33, 44});
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.key, c.key);
    EXPECT_EQ(e.focus, c.focus);
    EXPECT_EQ(e.x, 33);
    EXPECT_EQ(e.y, 44);
    EXPECT_EQ(e.key_name, c.event.key);
  }
  WindowEvent wheel = Event(WindowEventKind::MouseDelta);
  wheel.wheel = -2.0f;
  EXPECT_EQ(ScriptKeyEvent(wheel, {}).kind, ui::UiEventKind::kWheel);
  EXPECT_EQ(ScriptKeyEvent(wheel, {}).wheel, -2);
  // A wheel value no window gives is no number of notches at all.
  for (const float odd : {std::numeric_limits<float>::quiet_NaN(), 1.0e20f, -std::numeric_limits<float>::infinity()}) {
    // Converting NaN, infinity or 1e20 to an int is undefined in C++, so the value has to be
    // tested before it is cast.
    wheel.wheel = odd;
    EXPECT_EQ(ScriptKeyEvent(wheel, {}).wheel, 0) << odd;
  }
  EXPECT_EQ(ScriptKeyEvent(Event(WindowEventKind::Character, "q"), {}).text, "q");
  WindowEvent repeated = Event(WindowEventKind::Key, "page_down", true);
  repeated.repeat = true;
  const ui::UiEvent page_down = ScriptKeyEvent(repeated, {});
  EXPECT_EQ(page_down.key, ui::kUiKeyPageDown);
  EXPECT_TRUE(page_down.down);
  EXPECT_TRUE(page_down.repeat);
}

/// Records what the commands asked of the run's routines.
class RecordingRoutes final : public ScriptRoutes {
 public:
  void ConnectToServer(bool interactive) override { calls.push_back(interactive ? "connect+" : "connect"); }
  void ResetInputState(std::uint64_t now) override { calls.push_back("reset_input " + std::to_string(now)); }
  void Disconnect() override { calls.push_back("disconnect"); }
  // The size is twice the logical 640 by 480 and the origin is off zero, so a test fails if either
  // the scale or the offset is left out.
  ui::UiViewport InterfaceViewport() const override { return {100, 20, 1280, 960}; }
  bool HasMapScreen() const override { return map_screen; }
  bool CommandEntryOpen() const override { return command_entry; }
  bool ChatEntryActive() const override { return chat_entry; }
  bool PasswordEntryActive() const override { return password_entry; }
  bool MenuOrHelpOpen() const override { return menu; }
  // Answers false, so a key goes on to the next route. The kind is recorded as its number, which
  // ties strings such as "ui 1 w" and "ui 0 say" to the order of UiEventKind.
  bool HandleUiInput(const ui::UiEvent& e) override {
    calls.push_back("ui " + std::to_string(static_cast<int>(e.kind)) + " " + e.text + e.key_name);
    return false;
  }
  bool RouteToChatEntry(const ui::UiEvent& e) override {
    calls.push_back("chat_entry " + std::to_string(e.x) + "," + std::to_string(e.y) + " " + e.text + e.key_name);
    return chat_consumes;
  }
  bool RouteToCommandDialogue(const osk::renderer::WindowEvent& e) override {
    calls.push_back("console " + e.key);
    return console_consumes;
  }
  void RouteToControls(const osk::renderer::WindowEvent& e) override { calls.push_back("controls " + e.key); }
  bool TrackShiftKey(const osk::renderer::WindowEvent& e) override {
    calls.push_back("shift " + e.key);
    return false;
  }

  std::vector<std::string> calls;
  bool map_screen = false;
  bool command_entry = false;
  bool chat_entry = false;
  bool password_entry = false;
  bool menu = false;
  // Set to true, these make the chat entry or the console report the event as consumed, which ends
  // a key's route there.
  bool chat_consumes = false;
  bool console_consumes = false;
};

// Gives each test fresh state, with run and execute wired to the other fields. Those two stay last
// in the declaration order, since members are built in that order and execute takes run, which in
// turn takes the others.
class ScriptCommandTest : public ::testing::Test {
 protected:
  ScriptCommandTest()
      : session("no-data-folder"),
        preferences(nullptr, "prefs.txt", true, &storage),
        run{requested_team, team_requested,  keymap_vehicle, auto_spawn,  session,  controls_active, actions,
            target_id,      target_selector, world_ready,    screen_mode, map_open, pointer_x,       pointer_y,
            bindings,       snapshot,        camera,         preferences, quit,     &trace},
        execute{run, routes} {
    actions.fill(0.0f);
    actions[5] = 0.8f;
  }

  /// The text of whatever the command throws, or "(no error)".
  std::string Error(const std::string& command) {
    // Catches std::exception, wider than testing::ErrorText, because std::stoi and std::stof throw
    // std::invalid_argument and std::out_of_range, which are not runtime errors.
    try {
      execute(command, 77);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }

  GameSession session;
  MemoryTextStorage storage;
  ClientPreferences preferences;
  TargetSelector target_selector;
  ControlBindings bindings;
  RecordingRoutes routes;
  std::ostringstream trace;
  int requested_team = 0;
  bool team_requested = true;
  int keymap_vehicle = 0;
  bool auto_spawn = false;
  bool controls_active = false;
  ActionArray actions{};
  int target_id = 0;
  bool world_ready = true;
  int screen_mode = 0;
  bool map_open = false;
  float pointer_x = 0.0f;
  float pointer_y = 0.0f;
  // A path here is a snapshot still to be written; while it is set, RunDueScriptRows holds back
  // later rows.
  std::optional<std::filesystem::path> snapshot;
  std::optional<Camera> camera;
  bool quit = false;
  ScriptRunState run;
  ScriptCommandExecutor execute;
};

TEST_F(ScriptCommandTest, TeamSpawnControlsAndFire) {
  EXPECT_EQ(Error("team 3"), "Script team must be 0, 1 or 2");
  EXPECT_EQ(Error("team"), "Script team must be 0, 1 or 2");
  execute("team 0", 1);
  EXPECT_EQ(requested_team, 0);
  execute("team 2 and more words", 2);
  EXPECT_EQ(requested_team, 2);
  EXPECT_FALSE(team_requested);

  EXPECT_EQ(Error("spawn auto"), "Script spawn: auto|pad_id 0|1");
  EXPECT_EQ(Error("spawn auto 2"), "Script spawn: auto|pad_id 0|1");
  EXPECT_THROW(execute("spawn pad 1", 3), std::invalid_argument);
  EXPECT_EQ(keymap_vehicle, 1) << "the vehicle is kept before the pad is read";
  EXPECT_THROW(execute("spawn 99999999999 0", 3), std::out_of_range);
  execute("spawn auto 1", 4);
  EXPECT_TRUE(auto_spawn);
  execute("spawn 12 0", 5);  // not connected: the session sends nothing
  EXPECT_EQ(keymap_vehicle, 0);

  EXPECT_EQ(Error("controls 1 2 3 4 5 6"), "Script controls requires seven values");
  EXPECT_FALSE(controls_active);
  execute("controls 1 2 3 4 5 6 7", 6);
  // The seven values go to slots 1, 2, 3, 5, 6, 7 and 4 in that order, with the first and third
  // negated: 1 becomes -1 in slot 1, 3 becomes -3 in slot 3, and 7 lands in slot 4.
  const ActionArray expected_controls = {0, -1, 2, -3, 7, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(actions, expected_controls);
  EXPECT_TRUE(controls_active);

  // The accepted slots are 8 to 21, the last of the 22; slots 1 to 7 are set by the controls
  // command. A bad id such as x gets this text rather than the one from std::stoi.
  for (const char* bad : {"fire 7 1", "fire 22 1", "fire 8", "fire x 1"}) {
    EXPECT_EQ(Error(bad), "Script fire: action_id 0|1") << bad;
  }
  execute("fire 8 1", 7);
  execute("fire 21 0.5", 8);
  EXPECT_EQ(actions[8], 1.0f);
  EXPECT_EQ(actions[21], 0.5f);
  EXPECT_EQ(actions[1], -1.0f) << "fire leaves the other slots";
}

TEST_F(ScriptCommandTest, TraceLinesAndRedactedText) {
  routes.chat_entry = true;
  execute("quit", 5);
  execute("text secret \"password\"\t1", 6);
  execute("chat a \"quoted\"\ttab", 7);
  // The trace replaces typed text with a marker, while the entry receives it in full. A chat line
  // is kept, with its quotes and its tab escaped as JSON demands.
  EXPECT_EQ(trace.str(),
            "{\"time\":5,\"command\":\"quit\"}\n"
            "{\"time\":6,\"command\":\"text [redacted]\"}\n"
            "{\"time\":7,\"command\":\"chat a \\\"quoted\\\"\\u0009tab\"}\n");
  EXPECT_TRUE(quit);
  // chat ran after text, yet the text event is still the last call, so the chat command reached no
  // route here. The text event carries no pointer position, hence 0,0.
  EXPECT_EQ(routes.calls.back(), "chat_entry 0,0 secret \"password\"\t1") << "the text after the name's blanks";

  trace.str("");
  EXPECT_EQ(Error("frobnicate 1"), "Unknown session script command: frobnicate");
  EXPECT_EQ(Error("team 9"), "Script team must be 0, 1 or 2");
  EXPECT_EQ(trace.str(), "") << "failed commands write no line";

  trace.setstate(std::ios::badbit);
  execute("quit", 9);
  EXPECT_EQ(trace.str(), "") << "a failed stream gets no more lines";
}

TEST_F(ScriptCommandTest, KeyRoutes) {
  routes.console_consumes = true;
  execute("key escape 1", 3);
  EXPECT_EQ(routes.calls, (std::vector<std::string>{"console escape"}));
  EXPECT_EQ(trace.str(), "") << "a key the console consumed writes no line";

  routes.console_consumes = false;
  routes.calls.clear();
  execute("key w 1", 4);
  // A key passes the console, the controls, the interface, the chat entry and the shift tracker in
  // that order. The window pointer is at 0,0, so its logical place is (0 - 100) * 640 / 1280 = -50
  // and (0 - 20) * 480 / 960 = -10.
  EXPECT_EQ(routes.calls,
            (std::vector<std::string>{"console w", "controls w", "ui 1 w", "chat_entry -50,-10 w", "shift w"}))
      << "the key event sits at the logical pointer";
  EXPECT_EQ(trace.str(), "{\"time\":4,\"command\":\"key w 1\"}\n");

  routes.calls.clear();
  routes.chat_consumes = true;
  execute("key w 0", 5);
  EXPECT_EQ(routes.calls.back(), "chat_entry -50,-10 w") << "a consumed key stops at the chat entry";

  trace.str("");
  routes.password_entry = true;
  // The line is written although the chat entry consumes the key, unlike a key consumed by the
  // console, but the key name is hidden.
  execute("key s 1", 6);
  EXPECT_EQ(trace.str(), "{\"time\":6,\"command\":\"key [redacted]\"}\n") << "a key typed into a password";
  routes.password_entry = false;

  EXPECT_EQ(Error("key w"), "Script key: name 0|1");
  screen_mode = 1;
  EXPECT_EQ(Error("key w 1"), "Script input: front end not available");
  screen_mode = 0;
  map_open = true;
  EXPECT_EQ(Error("key w 1"), "Script key: map screen not available");
}

TEST_F(ScriptCommandTest, PointerTextAndScreensNotBuilt) {
  execute("pointer 320 240", 1);
  // From logical to window units: 320 * 1280 / 640 + 100 = 740 and 240 * 960 / 480 + 20 = 500. The
  // chat entry still gets the logical 320,240.
  EXPECT_FLOAT_EQ(pointer_x, 320.0f * 1280.0f / 640.0f + 100.0f);
  EXPECT_FLOAT_EQ(pointer_y, 240.0f * 960.0f / 480.0f + 20.0f);
  EXPECT_EQ(routes.calls.back(), "chat_entry 320,240 ");
  EXPECT_EQ(Error("pointer 3"), "Script pointer requires logical X Y");
  // Positions far outside any window are refused before they are scaled.
  for (const char* row : {"pointer 2000000000 5", "pointer 5 -2000000000", "pointer 32768 0", "pointer 0 -32768",
                          "pointer -2147483648 0", "pointer 0 -2147483648", "pointer 2147483647 -2147483648"}) {
    // -2147483648 has no positive counterpart in a 32-bit int, so a range check that takes the
    // absolute value would overflow on it; both limits have to be compared.
    EXPECT_EQ(Error(row), "Script pointer X and Y must be from -32767 to 32767") << row;
  }
  execute("pointer -32767 32767", 2);
  EXPECT_FLOAT_EQ(pointer_x, -32767.0f * 1280.0f / 640.0f + 100.0f);
  EXPECT_FLOAT_EQ(pointer_y, 32767.0f * 960.0f / 480.0f + 20.0f);

  EXPECT_EQ(Error("text hello"), "Script text requires an active input field");
  routes.menu = true;
  // With a menu or help open, text is accepted without an error although no entry is active.
  execute("text dropped while the menu is open", 2);
  routes.menu = false;
  routes.command_entry = true;
  routes.calls.clear();
  execute("text say", 3);
  EXPECT_EQ(routes.calls, (std::vector<std::string>{"ui 0 say"}));
  routes.command_entry = false;

  EXPECT_EQ(Error("map"), "Script map: map screen not available");
  routes.map_screen = true;
  routes.calls.clear();
  execute("map", 11);
  EXPECT_TRUE(map_open);
  EXPECT_EQ(routes.calls, (std::vector<std::string>{"reset_input 11"}));

  screen_mode = 1;
  EXPECT_EQ(Error("pointer 1 2"), "Script input: front end not available");
  EXPECT_EQ(Error("text abc"), "Script input: front end not available");
  EXPECT_EQ(Error("soundcheck"), "Script soundcheck: sound not available");
  EXPECT_EQ(Error("report out.json"), "Script report: session report not available");
  // The path is checked first, so a missing one is reported even though reports are not available.
  EXPECT_EQ(Error("report"), "Script report requires a path");
}

TEST_F(ScriptCommandTest, SessionAndViewCommands) {
  execute("reconnect", 1);
  execute("disconnect", 2);
  EXPECT_EQ(routes.calls, (std::vector<std::string>{"connect", "disconnect"}));
  EXPECT_EQ(screen_mode, 1);

  execute("snapshot shots/one.png", 3);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->generic_string(), "shots/one.png");
  EXPECT_EQ(Error("snapshot"), "Script snapshot requires a path");

  execute("view follow", 4);
  EXPECT_FALSE(camera.has_value()) << "follow without an override changes nothing";
  execute("view 0 0 100 50 50 0", 5);
  ASSERT_TRUE(camera.has_value());
  EXPECT_EQ(Error("view 0 0 100 50 50"), "Script view requires eye XYZ and target XYZ");
  EXPECT_EQ(Error("view"), "Script view requires eye XYZ and target XYZ");
  // This wording, like the stoi one below, comes from Microsoft's standard library; other
  // libraries word it differently.
  EXPECT_EQ(Error("view x 0 100 50 50 0"), "invalid stof argument");
  execute("view follow", 6);
  EXPECT_FALSE(camera.has_value());

  EXPECT_EQ(Error("target x"), "invalid stoi argument");
  execute("target enemy", 7);
  EXPECT_EQ(target_id, 0) << "no own vehicle: no enemy";
  EXPECT_EQ(Error("target player Nobody"), "Script target player has no live vehicle: Nobody");
  // All three share a name. Player 9 has no vehicle and is passed over, and of the two that have
  // one, player 5 comes after player 3, so 1005 wins.
  session.players[3].name = "Ace";
  session.players[5].name = "Ace";
  session.players[9].name = "Ace";
  session.player_vehicles[3] = 1003;
  session.player_vehicles[5] = 1005;
  execute("target player Ace", 8);
  EXPECT_EQ(target_id, 1005) << "the last player of that name with an entity";
  EXPECT_EQ(Error("crash"), "Session script requested a crash");
}

TEST_F(ScriptCommandTest, DueRowsStopAtAPendingSnapshot) {
  const std::vector<ScriptRow> rows = Parse("5 team 1\n5 snapshot a.png\n5 team 2\n9 quit\n");
  std::size_t next = 0;
  RunDueScriptRows(rows, next, 4, execute);
  EXPECT_EQ(next, 0u) << "nothing due yet";
  // At 10 all four rows are due, but the snapshot set by the second stops the loop with next at 2,
  // so "team 2" has not run and requested_team is still 1.
  RunDueScriptRows(rows, next, 10, execute);
  EXPECT_EQ(next, 2u) << "rows due after a snapshot wait until it is written";
  EXPECT_EQ(requested_team, 1);
  // Clearing the path ends the wait. The caller keeps next, so the following call resumes at index
  // 2 and repeats nothing.
  snapshot.reset();
  RunDueScriptRows(rows, next, 10, execute);
  EXPECT_EQ(next, 4u);
  EXPECT_EQ(requested_team, 2);
  EXPECT_TRUE(quit);
}

}  // namespace
}  // namespace quorvel::client
