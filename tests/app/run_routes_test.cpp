// The run's unattended routes: the packet observer reaching the front end,
// its information pages and the effects; script rows taking the window
// events' routes onto the front end and the screens; the report's view and
// effects fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_game.h"
#include "app/run_route_services.h"
#include "tests/app/run_game_fixture.h"
#include "tests/support/json_checker.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
using osk::testing::JsonValue;
namespace protocol = server::protocol;

// Opcode and message are set independently and nothing here checks that they belong together, so
// each caller must pair them correctly, as 28 with UpdateStatsMessage.
net::Packet RoutesPacket(std::uint8_t opcode, protocol::ServerMessage message) {
  net::Packet packet;
  packet.opcode = opcode;
  packet.message = std::move(message);
  return packet;
}

// Each message goes through the observer the run installed, before any frame.
TEST_F(RunGameTest, RoutesObserverHandsMessagesToTheFrontEndAndTheEffects) {
  // For each case, prepare runs once the local player id is set and before the packet is
  // delivered; check runs straight after delivery, still inside the set-up hook.
  struct Case {
    const char* name;
    std::function<void(RunState&)> prepare;
    net::Packet packet;
    std::function<void(RunState&)> check;
  };
  // Must outlive the cases, because one check captures it by reference.
  const std::string full = "The team you chose is full!  Select the other team.";
  const Case cases[] = {
      {"the server confirms the own team", [](RunState& s) { s.team_switch_pending = true; },
       RoutesPacket(28, protocol::UpdateStatsMessage{.player_id = 7, .team = 2}),
       [](RunState& s) {
         // The message names player 7, the local id set in the loop, so team 2 is taken over and
         // the pending switch ends. The next case sends the same message for player 8, and both
         // stay as they were.
         EXPECT_EQ(s.front_end->Snapshot().own_team, 2);
         EXPECT_FALSE(s.team_switch_pending);
       }},
      {"another player's team changes nothing", [](RunState& s) { s.team_switch_pending = true; },
       RoutesPacket(28, protocol::UpdateStatsMessage{.player_id = 8, .team = 2}),
       [](RunState& s) {
         EXPECT_EQ(s.front_end->Snapshot().own_team, 0);
         EXPECT_TRUE(s.team_switch_pending);
       }},
      {"a refused team switch is shown", [](RunState& s) { s.team_switch_pending = true; },
       RoutesPacket(37, protocol::ReincarnateMessage{2, ""}),
       [&full](RunState& s) {
         // The same opcode carries different outcomes: code 2 during a pending switch brings up
         // this text, while code 17 in the last case starts the effects for the own vehicle.
         EXPECT_EQ(s.front_end->TeamsMessage(), full);
         EXPECT_FALSE(s.team_switch_pending);
       }},
      {"the information pages see the guest flag", [](RunState&) {}, RoutesPacket(1, protocol::PlayerMessage{7, true}),
       [](RunState& s) { EXPECT_TRUE(s.front_end->Info().IsGuest()); }},
      {"the effects follow the own vehicle", [](RunState& s) { s.session->own_vehicle_id = 40; },
       RoutesPacket(37, protocol::ReincarnateMessage{17, ""}),
       [](RunState& s) { EXPECT_TRUE(s.game_view->GetEffects().IsActive()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh platform for each case keeps one run's window, log and hooks out of the next.
    platform = std::make_unique<FakePlatform>(folder);
    platform->on_set_up = [&c](RunState& s) {
      s.session->local_player_id = 7;
      c.prepare(s);
      // Calls the observer directly, so its effects can be checked without a server or a frame in
      // between.
      s.session->packet_observer(c.packet);
      c.check(s);
      // Ends the run from within set-up; without it the run would go on into its frame loop after
      // the check.
      s.quit_requested = true;
    };
    ASSERT_EQ(RunGame(options, *platform), 0);
  }
}

// A new world is announced: the interface starts afresh and turns to the
// loading page; the frame presents it after the messages, never the handling.
TEST_F(RunGameTest, RoutesWorldAnnouncementLeavesTheLoadingPageToTheFrame) {
  platform->on_set_up = [&](RunState& s) {
    // These values all differ from what is expected after the announcement, so each check below
    // proves a reset and not a default.
    s.screen_mode = 0;
    s.map_open = true;
    s.world_ready = true;
    s.target_id = 31;
    s.bindings.HandleKey("w", true, 0);
    s.game_view->GetEffects().SpawnQuad({0.0f, 0.0f, 0.0f}, "explode1", 1.0f, 1, 1000, 0xFFFFFFFFu, false, {});
    // Taken just before the packet, so presents made earlier during set-up do not count against
    // the handler.
    const int presents = platform->window.presents;
    s.session->packet_observer(RoutesPacket(4, protocol::WorldStatsMessage{.map_name = "melee"}));
    EXPECT_EQ(platform->window.presents, presents) << "nothing presented inside the message handling";
    // The handler only leaves this flag behind; the frame loop does the presenting later.
    EXPECT_TRUE(s.loading_screen_due);
    EXPECT_EQ(s.front_end->Page(), frontend::kPageLoading);
    EXPECT_EQ(s.front_end->StatusLine(), "Loading world...");
    EXPECT_EQ(s.screen_mode, 1);
    EXPECT_FALSE(s.map_open);
    EXPECT_FALSE(s.world_ready);
    EXPECT_EQ(s.target_id, 0);
    EXPECT_TRUE(s.bindings.HeldKeys().empty()) << "held input is let go";
  };
  options.frame_limit = 1;
  ASSERT_EQ(RunGame(options, *platform), 0);
  // With a limit of one frame, the count of 2 is the loading page plus that frame's own picture.
  EXPECT_EQ(platform->window.presents, 2) << "the frame presented the loading page, then itself";
}

// Script rows on a run without a server: each row runs in the first frame and
// is checked in that frame's hook.
TEST_F(RunGameTest, RoutesScriptRowsTakeTheWindowEventsWay) {
  // A case with an error expects the run to throw exactly that text, and its check is never
  // called. Without one, the run must return 0 and check runs in the frame hook.
  struct Case {
    const char* name;
    const char* script;
    std::function<void(RunState&)> prepare;
    std::function<void(RunState&)> check;
    const char* error = nullptr;
  };
  // The address prompt opens with the server's label in it.
  std::string prompt;
  // Stores what the prompt holds before the script runs, so the cases compare against it and need
  // not know the label. Each case that uses it overwrites the value first.
  const auto remember_prompt = [&prompt](RunState& s) { prompt = s.front_end->Dialog().Entry(); };
  const Case cases[] = {
      {"map opens the map screen", "1 map\n", [](RunState&) {}, [](RunState& s) { EXPECT_TRUE(s.map_open); }},
      {"text types into the address prompt", "1 text 10.0.0.9\n", remember_prompt,
       [&prompt](RunState& s) {
         EXPECT_EQ(s.front_end->Dialog().Entry(), prompt + "10.0.0.9");
         EXPECT_EQ(s.front_end->Page(), frontend::kPageServer);
       }},
      {"escape on the address prompt opens the game menu", "1 key escape 1\n", [](RunState&) {},
       [](RunState& s) { EXPECT_TRUE(s.game_menu.IsOpen()); }},
      {"backspace edits the address prompt", "1 text 10.0.0.9\n1 key backspace 1\n", remember_prompt,
       [&prompt](RunState& s) { EXPECT_EQ(s.front_end->Dialog().Entry(), prompt + "10.0.0."); }},
      {"pointer goes through the presenter's viewport", "1 pointer 320 240\n", [](RunState&) {},
       [](RunState& s) {
         const ui::UiViewport v = s.ui_presenter->InterfaceViewport();
         // Script coordinates lie on a 640 by 480 grid, scaled to the viewport and then shifted by
         // its origin. The point 320, 240 is the middle: a viewport 1280 wide starting at x = 160
         // would give 640 + 160 = 800.
         EXPECT_FLOAT_EQ(s.pointer_x, static_cast<float>(320 * v.width) / 640.0f + static_cast<float>(v.x));
         EXPECT_FLOAT_EQ(s.pointer_y, static_cast<float>(240 * v.height) / 480.0f + static_cast<float>(v.y));
       }},
      {"a key in the game view reaches the game controls", "1 key w 1\n", [](RunState& s) { s.screen_mode = 0; },
       [](RunState& s) { EXPECT_EQ(s.bindings.HeldKeys().count("w"), 1u); }},
      {"a key on the front end does not", "1 key w 1\n", [](RunState&) {},
       [](RunState& s) { EXPECT_TRUE(s.bindings.HeldKeys().empty()); }},
      {"disconnect resets the effects, the target and the world", "1 disconnect\n",
       [](RunState& s) {
         s.screen_mode = 0;
         s.world_ready = true;
         s.target_id = 5;
         s.target_selector.target_id = 5;
         s.game_view->GetEffects().SpawnQuad({0.0f, 0.0f, 0.0f}, "explode1", 1.0f, 1, 100000, 0xFFFFFFFFu, false, {});
         // Proves there is a quad to clear; otherwise the emptiness check after the disconnect
         // would pass for nothing. A failed ASSERT here leaves only this lambda, not the whole
         // test.
         ASSERT_FALSE(s.game_view->GetEffects().Quads().empty());
       },
       [](RunState& s) {
         EXPECT_TRUE(s.game_view->GetEffects().Quads().empty());
         EXPECT_EQ(s.screen_mode, 1);
         EXPECT_FALSE(s.world_ready);
         EXPECT_EQ(s.target_selector.target_id, 0);
         EXPECT_EQ(s.session->Connection().State(), net::kStateDisconnected);
       }},
      {"text without an input field in the game view", "1 text hello\n", [](RunState& s) { s.screen_mode = 0; },
       [](RunState&) {}, "Script text requires an active input field"},
      {"text while the game menu is open is dropped", "1 text hello\n",
       [](RunState& s) {
         s.screen_mode = 0;
         // The open menu is the only difference from the case above, and it turns the thrown error
         // into silently dropped text.
         s.router->OpenGameMenu(1);
       },
       [](RunState& s) { EXPECT_TRUE(s.game_menu.IsOpen()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform = std::make_unique<FakePlatform>(folder);
    options.frame_limit = 1;
    options.session_script_file = folder / "routes.txt";
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before the run reads it. Truncation matters because every case reuses the same file.
    std::ofstream(options.session_script_file, std::ios::binary | std::ios::trunc) << c.script;
    // The frame hook is not given the RunState, so set-up leaves its address here. It is used only
    // while RunGame is running.
    RunState* run = nullptr;
    bool checked = false;
    platform->on_set_up = [&](RunState& s) {
      run = &s;
      c.prepare(s);
    };
    // Set anew in each round because it captures that round's locals by reference; a hook kept
    // from an earlier case would point at variables that are gone.
    options.frame_hook = [&](GameSession&, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                             std::uint32_t, std::uint64_t, bool) {
      c.check(*run);
      checked = true;
    };
    if (c.error != nullptr) {
      try {
        RunGame(options, *platform);
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), c.error);
      }
      continue;
    }
    ASSERT_EQ(RunGame(options, *platform), 0);
    // The expectations live in the hook, so a run that never reached it would otherwise pass
    // without checking a thing.
    EXPECT_TRUE(checked);
  }
}

// Near the team pad flag of the play scenario on the entry page (its pad at (896, 912) on
// the sample map is drawn at 440, 194), inside the map area.
constexpr int kRoutesFlagX = 442;
// Two pixels right of and two above the drawn pad. If the scenario's pad, the sample map or the
// page layout moves, both numbers must follow.
constexpr int kRoutesFlagY = 192;

// The whole way in by script rows alone, as a player would: the address, the
// handle and the masked password typed, a click on the left team, the entry
// page's button, the vehicle choice and the team's flag.
TEST_F(RunGameServerTest, RoutesScriptedPlayerTypesClicksAndReachesTheGame) {
  ServePlay([](tools::fake_server::ScenarioOptions& scenario) {
    // Two statuses for two logins, which is the number counted after the run.
    scenario.login_statuses = {1, 8};
    scenario.lobby = true;
  });
  options.connect_given = false;
  // Typed text is added to what a prompt already holds, so a value left over from the fixture
  // could skip a prompt or run together with the scripted one.
  options.connection_settings.handle.clear();
  options.connection_settings.password.clear();
  options.connection_settings.host.clear();
  // Neither team nor spawn is preset, so both have to come from the clicks in the script.
  options.team = 0;
  options.spawn_given = false;
  options.camera_mode = 2;
  options.frame_limit = 1000;  // the script quits long before
  options.session_script_file = folder / "player.txt";
  options.trace_file = folder / "trace.jsonl";
  options.report_file = folder / "report.json";
  // Each row starts with the time it is due, and rows with the same time run in the order written,
  // so a press comes before its release. The gaps between groups leave frames for the server's
  // answers and page changes; closing them up could send a click to the wrong page.
  std::ofstream(options.session_script_file, std::ios::binary) << "100 text 127.0.0.1\n"
                                                                  "100 key enter 1\n"
                                                                  "100 key enter 0\n"
                                                                  "600 text Pilot\n"
                                                                  "600 key enter 1\n"
                                                                  "600 key enter 0\n"
                                                                  "1100 text hunter2\n"
                                                                  "1100 key enter 1\n"
                                                                  "1100 key enter 0\n"
                                                                  "2000 pointer 150 200\n"
                                                                  "2000 key mouse1 1\n"
                                                                  "2000 key mouse1 0\n"
                                                                  "2500 pointer 50 470\n"
                                                                  "2500 key mouse1 1\n"
                                                                  "2500 key mouse1 0\n"
                                                                  "2600 pointer 250 185\n"
                                                                  "2600 key mouse1 1\n"
                                                                  "2600 key mouse1 0\n"
                                                                  "2700 pointer "
                                                               << kRoutesFlagX << " " << kRoutesFlagY
                                                               << "\n"
                                                                  "2700 key mouse1 1\n"
                                                                  "2700 key mouse1 0\n"
                                                                  "3500 quit\n";
  RunState* run = nullptr;
  platform->on_set_up = [&](RunState& s) { run = &s; };
  std::vector<std::int32_t> pages;
  // This start value and the 9 below are results the test does not expect, so it fails if the
  // sampling window is never hit.
  std::int32_t flag_hit = -2;
  std::uint32_t vehicle = 9;
  options.frame_hook = [&](GameSession&, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t clock, bool) {
    const std::int32_t page = run->front_end->Page();
    // Records a page only when it differs from the last one, giving the sequence of visits instead
    // of one entry for each frame.
    if (pages.empty() || pages.back() != page) pages.push_back(page);
    // Samples after the vehicle click at 2600 and before the flag click at 2700, while the entry
    // page is still up and the choice has been made.
    if (clock >= 2640 && clock < 2660) {
      flag_hit = run->front_end->HitEntryPoint(kRoutesFlagX, kRoutesFlagY);
      vehicle = run->front_end->Vehicle();
    }
  };
  ASSERT_EQ(RunGame(options, *platform), 0);

  // Stops the test before back() could be called on an empty list.
  ASSERT_EQ(server->Logins().size(), 2u);
  EXPECT_EQ(server->Logins().back().handle, "Pilot");
  EXPECT_EQ(server->Logins().back().password, "hunter2");
  // Prompts, then the teams page; the server's answer to the team click
  // opens the entry button; the flag takes the player into the game.
  for (const std::int32_t page : {frontend::kPageServer, frontend::kPageHandle, frontend::kPagePassword,
                                  frontend::kPageTeams, frontend::kPageEntry}) {
    // Checks that each page was visited, not in which order.
    EXPECT_NE(std::find(pages.begin(), pages.end(), page), pages.end()) << page;
  }
  EXPECT_EQ(flag_hit, static_cast<std::int32_t>(tools::fake_server::kPlaySpawnPadId));
  EXPECT_EQ(vehicle, 1u) << "the select button chose the Scout";
  const std::vector<std::vector<std::uint8_t>>& requests = server->OrderedRequests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0], (std::vector<std::uint8_t>{37, 1, 0, 0, 0, 1, 0, 0, 0, 0})) << "the left team";
  // Only the first ten bytes are compared, so whatever follows them in the request is left
  // unchecked.
  EXPECT_EQ(std::vector<std::uint8_t>(requests[1].begin(), requests[1].begin() + 10),
            (std::vector<std::uint8_t>{37, 0, 0, 0, 0, 33, 0, 0, 0, 1}))
      << "pad 33 as a Scout";

  // The password reached the server only: not the trace, the log or the output.
  const std::string trace = ReadBytes(options.trace_file);
  EXPECT_EQ(trace.find("hunter2"), std::string::npos);
  for (const std::string& line : platform->log) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  EXPECT_EQ(platform->out.find("hunter2"), std::string::npos);
  std::vector<std::string> commands;
  std::istringstream lines(trace);
  // The trace holds one JSON object on each line. Lines without a command member are skipped,
  // which leaves the script rows in the order they ran.
  for (std::string line; std::getline(lines, line);) {
    const JsonValue parsed = ParsedJson(line);
    if (const JsonValue* command = parsed.Find("command")) commands.push_back(command->text);
  }
  ASSERT_GE(commands.size(), 9u);
  // Three rows for each of the three prompts. Typed text is masked everywhere, even the address
  // and the handle. On the password prompt the enter press is masked too, while its release is
  // written plainly again.
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 9),
            (std::vector<std::string>{"text [redacted]", "key enter 1", "key enter 0", "text [redacted]", "key enter 1",
                                      "key enter 0", "text [redacted]", "key [redacted]", "key enter 0"}));

  const JsonValue report = ParsedJson(ReadBytes(options.report_file));
  ASSERT_EQ(report.kind, JsonValue::Kind::kObject);
  // Values are compared as text, numbers included, so the single spawn reads "1".
  EXPECT_EQ(report.Find("ui_state")->text, "game");
  EXPECT_EQ(report.Find("spawns")->text, "1");
  // Matches the mode put into the options before the run, which shows that the setting survived
  // the prompts and the spawn.
  EXPECT_EQ(report.Find("camera_mode")->text, "2") << "the view rig's mode";
}

}  // namespace
}  // namespace quorvel::client
