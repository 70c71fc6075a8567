// The refuel pad screen and the help and message-of-the-day screens in the
// multiplayer run: docked at the team's refuel pad (the scripted server's
// refuel variant), keys become weapon demands, a held key repeats in every frame
// from its delay on, and the trace and report follow the pad; help opens by its key,
// changes tabs and closes; the game menu shows the server's message of the day.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/game_view_steps.h"
#include "tests/app/run_game_fixture.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
using osk::testing::JsonValue;
namespace fake_server = tools::fake_server;

using Events = std::vector<osk::renderer::WindowEvent>;

Events DockHelpPress(const char* key) { return {KeyEvent(key, true), KeyEvent(key, false)}; }

// The server's record of a weapon demand: opcode 46, a zero byte, then the
// slot and the signed amount as big-endian 32-bit numbers.
std::vector<std::uint8_t> DockHelpDemand(std::uint32_t slot, std::int32_t amount) {
  const auto a = static_cast<std::uint32_t>(amount);
  return {46,
          0,
          0,
          0,
          0,
          static_cast<std::uint8_t>(slot),
          static_cast<std::uint8_t>(a >> 24),
          static_cast<std::uint8_t>(a >> 16),
          static_cast<std::uint8_t>(a >> 8),
          static_cast<std::uint8_t>(a)};
}

// The refuel variant of the play scenario, with a message of the day, and a key
// map that binds f9 to the help screen.
class DockHelpServerTest : public RunGameServerTest {
 protected:
  void SetUp() override {
    RunGameServerTest::SetUp();
    StartRefuelServer(0);

    options.keymaps_folder = folder / "keys";
    fs::create_directories(options.keymaps_folder);
    for (const char* name : {"keymap", "keymap_tank", "keymap_scout"}) {
      fs::copy_file(SampleData() / name, options.keymaps_folder / name);
    }
    std::ofstream(options.keymaps_folder / "keymap", std::ios::binary | std::ios::app) << "bind 0 f9 help_screen\n";

    platform->on_set_up = [this](RunState& state) { run = &state; };
    const auto poll_server = platform->on_window;
    platform->on_window = [this, poll_server](FakeWindow& window) {
      poll_server(window);
      fake_window = &window;
    };
  }

  // The refuel variant with its pad on `pad_team` (0: the player's team).
  void StartRefuelServer(std::uint32_t pad_team) {
    fake_server::ScenarioOptions scenario;
    ASSERT_TRUE(fake_server::ParseScenario("play", scenario));
    scenario.map_name = tools::kSampleMapName;
    scenario.refuel_pad = true;
    scenario.refuel_pad_team = pad_team;
    scenario.motd = motd;
    server = std::make_unique<fake_server::ScriptedServer>(*port, scenario);
  }

  // Runs until `script` returns false; it is called at the end of every frame
  // from the first one in the game view with the world ready, with the frame's
  // number counted from there (0 first) and its interface state.
  void PlayFromTheGameView(const std::function<bool(std::uint32_t, const std::string&)>& script) {
    std::uint32_t first = 0;
    options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&,
                             const std::string& state, std::uint32_t frames, std::uint64_t, bool) {
      if (first == 0 && (session.own_vehicle_id == 0 || !run->world_ready || run->screen_mode != 0)) return;
      if (first == 0) first = frames;
      if (!script(frames - first, state)) run->quit_requested = true;
    };
    ASSERT_EQ(RunGame(options, *platform), 0);
    ASSERT_NE(first, 0u) << "never reached the game view";
  }

  // Decoded: "\n\nWelcome\n\nFair & square\n" and "line N\n" for N 0..119.
  std::string motd = [] {
    std::string text = "<P>Welcome</P>\r\nFair &amp; square<BR>";
    for (int i = 0; i < 120; ++i) text += "line " + std::to_string(i) + "<BR>";
    return text;
  }();
  RunState* run = nullptr;
  FakeWindow* fake_window = nullptr;
};

TEST_F(DockHelpServerTest, DockedAtTheTeamsPadKeysBecomeWeaponDemandsRepeatedEveryFrame) {
  options.trace_file = folder / "trace.jsonl";
  options.report_file = folder / "report.json";
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t docked = kNone;  // the first frame with the pad screen open
  std::string docked_state;
  std::vector<std::int32_t> selections;
  std::array<std::int32_t, 5> rows_when_docked{};
  int rows = -1;
  int total = -1;
  std::vector<std::string> layers;
  std::map<std::uint32_t, Events> plan;  // events for the frame after the key frame, counted from docking
  plan[0] = DockHelpPress("down");       // Piercer (5) -> Thumper (6)
  plan[1] = {KeyEvent("right", true)};   // held for 30 frames of 20 ms
  plan[31] = {KeyEvent("right", false)};
  plan[32] = {KeyEvent("shift", true), KeyEvent("left", true), KeyEvent("left", false), KeyEvent("shift", false)};
  PlayFromTheGameView([&](std::uint32_t, const std::string& state) {
    auto& presentation = static_cast<RecordingBackend&>(*platform->presentation->inner);
    if (docked == kNone) {
      if (!run->dock_screen.Active()) return true;
      docked = run->frames;
      docked_state = state;
      rows_when_docked = run->dock_screen.VisibleRows();
      rows = game_view::DockRows(*run);
      total = game_view::DockTotal(*run);
    }
    const std::uint32_t at = run->frames - docked;
    selections.push_back(run->dock_screen.Selection());
    if (at == 2) presentation.ClearCalls();
    if (at == 3) layers = LayerCalls(presentation);
    if (const auto events = plan.find(at); events != plan.end()) fake_window->events = events->second;
    return at < 36;
  });
  ASSERT_NE(docked, kNone) << "never docked at the pad";
  EXPECT_EQ(docked_state, "refuel-pad");
  // Slots 5..10 are offered at pads; the Tank's Maser (11) is not listed.
  EXPECT_EQ(rows_when_docked, (std::array<std::int32_t, 5>{-1, -1, 5, 6, 7}));
  EXPECT_EQ(rows, 6);
  EXPECT_EQ(total, 6);
  EXPECT_EQ(selections.front(), 5);
  EXPECT_EQ(selections.back(), 6);
  // The loadout dims the world (tint) and the pad screen is the last layer.
  EXPECT_NE(std::find(layers.begin(), layers.end(), "tint"), layers.end());
  ASSERT_FALSE(layers.empty());
  EXPECT_EQ(layers.back(), "overlay");

  // The press, then one repeat in each 20 ms frame that is 450 ms or more after
  // it, until the release 600 ms after it is routed ahead of that frame's repeat:
  // the frames 460, 480, ..., 580 ms after the press, 7 of them. Then shift with
  // left takes everything out.
  std::vector<std::vector<std::uint8_t>> demands;
  for (const auto& request : server->OrderedRequests()) {
    if (request[0] == 46) demands.push_back(request);
  }
  std::vector<std::vector<std::uint8_t>> expected(1 + 7, DockHelpDemand(6, 1));
  expected.push_back(DockHelpDemand(6, -9999));
  EXPECT_EQ(demands, expected);

  // The trace's pad lines: docked with the Piercer selected, then the Thumper.
  std::vector<std::string> pad_lines;
  for (const JsonValue& line : ParsedLines(ReadBytes(options.trace_file))) {
    const JsonValue* event = line.Find("event");
    if (event == nullptr || event->text != "refuel_rows") continue;
    std::string text = line.Find("pad")->text + " " + line.Find("selection")->text + " [";
    for (const JsonValue& slot : line.Find("rows")->items) text += slot.text + " ";
    pad_lines.push_back(text + "]");
  }
  ASSERT_GE(pad_lines.size(), 3u);
  EXPECT_EQ(pad_lines.front(), "-1 -1 [-1 -1 -1 -1 -1 ]");
  EXPECT_EQ(std::vector<std::string>(pad_lines.end() - 2, pad_lines.end()),
            (std::vector<std::string>{"34 5 [-1 -1 5 6 7 ]", "34 6 [-1 5 6 7 8 ]"}));

  // The load: 3 Piercers (20 + 3 x 5) and 2 Masers (60 + 2 x 3), the Masers
  // counted although the pad does not list them.
  const JsonValue report = ParsedJson(ReadBytes(options.report_file));
  ASSERT_EQ(report.kind, JsonValue::Kind::kObject);
  EXPECT_EQ(report.Find("inventory_selection")->text, "6");
  EXPECT_EQ(report.Find("weapon_load_mu")->text, "101");
  EXPECT_EQ(report.Find("dock_target")->text, "34");
}

// Docked at the other team's pad the screen shows only its box: the keys it
// takes do nothing, the world is not dimmed and the trace names no pad.
TEST_F(DockHelpServerTest, AnEnemyPadShowsItsBoxAndSwallowsTheKeys) {
  StartRefuelServer(2);
  options.trace_file = folder / "trace.jsonl";
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t docked = kNone;
  std::string docked_state;
  int rows = -1;
  std::vector<std::string> layers;
  std::vector<std::int32_t> selections;
  PlayFromTheGameView([&](std::uint32_t, const std::string& state) {
    auto& presentation = static_cast<RecordingBackend&>(*platform->presentation->inner);
    if (docked == kNone) {
      if (!run->dock_screen.Active()) return true;
      docked = run->frames;
      docked_state = state;
      rows = game_view::DockRows(*run);
    }
    const std::uint32_t at = run->frames - docked;
    selections.push_back(run->dock_screen.Selection());
    if (at == 0) fake_window->events = {KeyEvent("down", true), KeyEvent("right", true)};
    if (at == 1) presentation.ClearCalls();
    if (at == 2) layers = LayerCalls(presentation);
    return at < 4;
  });
  ASSERT_NE(docked, kNone) << "never docked at the pad";
  EXPECT_EQ(docked_state, "refuel-pad");
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(selections, std::vector<std::int32_t>(selections.size(), -1));
  EXPECT_EQ(std::find(layers.begin(), layers.end(), "tint"), layers.end());
  ASSERT_FALSE(layers.empty());
  EXPECT_EQ(layers.back(), "overlay");
  for (const auto& request : server->OrderedRequests()) EXPECT_NE(request[0], 46);
  for (const JsonValue& line : ParsedLines(ReadBytes(options.trace_file))) {
    const JsonValue* event = line.Find("event");
    if (event != nullptr && event->text == "refuel_rows") {
      EXPECT_EQ(line.Find("pad")->text, "-1");
    }
  }
}

TEST_F(DockHelpServerTest, HelpOpensByItsKeyTurnsTabsAndTheMenuShowsTheMessageOfTheDay) {
  std::map<std::uint32_t, Events> plan;
  plan[0] = DockHelpPress("f9");
  plan[1] = DockHelpPress("right");
  plan[1].push_back(KeyEvent("tab", true));
  plan[1].push_back(KeyEvent("left", true));
  plan[2] = DockHelpPress("escape");
  plan[3] = DockHelpPress("escape");  // the game menu
  for (const char* key : {"down", "down", "enter"}) {
    for (const auto& e : DockHelpPress(key)) plan[3].push_back(e);
  }
  plan[4] = DockHelpPress("page_down");
  plan[5] = DockHelpPress("end");
  plan[6] = DockHelpPress("enter");
  std::vector<std::string> states;
  std::vector<std::int32_t> tabs;
  std::vector<std::uint32_t> first_lines;
  std::string shown_motd;
  bool menu_open_after_help = true;
  std::vector<std::string> help_layers;
  PlayFromTheGameView([&](std::uint32_t at, const std::string& state) {
    auto& presentation = static_cast<RecordingBackend&>(*platform->presentation->inner);
    if (at == 1) presentation.ClearCalls();
    if (at == 2) help_layers = LayerCalls(presentation);
    states.push_back(state);
    tabs.push_back(run->help_screen.Tab());
    first_lines.push_back(run->help_screen.Scroll().FirstVisible());
    if (at == 3) menu_open_after_help = run->game_menu.IsOpen();
    if (at == 4) shown_motd = run->help_screen.MessageOfTheDay();
    if (const auto events = plan.find(at); events != plan.end()) fake_window->events = events->second;
    return at < 7;
  });
  ASSERT_EQ(states.size(), 8u);
  EXPECT_EQ(states, (std::vector<std::string>{"game", "help", "help", "game", "motd", "motd", "motd", "game"}));
  // Right, Tab and left: 0 -> 1 -> 2 -> 1; the tab stays for the message of the day.
  EXPECT_EQ(tabs[1], 0);
  EXPECT_EQ(tabs[2], 1);
  EXPECT_EQ(tabs[4], 1);
  EXPECT_FALSE(menu_open_after_help) << "escape closed the help without opening the menu";
  // The help screen covers the game view as its screen layer.
  EXPECT_NE(std::find(help_layers.begin(), help_layers.end(), "screen"), help_layers.end());

  std::string expected = "\n\nWelcome\n\nFair & square\n";
  for (int i = 0; i < 120; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(shown_motd, expected);
  // Page down scrolls 40 lines, end to the last page.
  EXPECT_EQ(first_lines[4], 0u);
  EXPECT_EQ(first_lines[5], 40u);
  EXPECT_GT(first_lines[6], 40u);
}

TEST_F(RunGameTest, AMissingHelpDocumentEndsTheStartWithItsName) {
  const fs::path data = folder / "data";
  fs::copy(SampleData(), data, fs::copy_options::recursive);
  fs::remove(data / "help_targeting.txt");
  options.data_folder = data;
  options.frame_limit = 1;
  try {
    RunGame(options, *platform);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cannot read original Help document: targeting");
  }
  EXPECT_EQ(platform->window.presents, 0);
}

}  // namespace
}  // namespace quorvel::client
