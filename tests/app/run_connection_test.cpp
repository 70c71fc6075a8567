// The run's connection against the scripted server: a reconnect logs in with
// the run's credentials again, a failed connection returns to the front end,
// automatic spawn requests keep their spacing, and the failures the run shows
// and goes on past are counted in the session report.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/run_game.h"
#include "app/run_unattended.h"
#include "tests/app/run_game_fixture.h"
#include "tools/sample_data/asset_encoders.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
using osk::testing::JsonValue;
using RunConnectionTest = RunStepsTest;

// A scripted "reconnect" logs in again with the handle and password the run
// was given, after a refused login as well as from a running session; the
// server accepts only that password.
TEST_F(RunConnectionTest, AScriptedReconnectLogsInWithTheSameCredentials) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> login_statuses;
  };
  const Case cases[] = {
      {"after a refused login", {6, 8}},
      {"while connected", {8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServeOnNewPlatform([&c](tools::fake_server::ScenarioOptions& scenario) {
      scenario.login_statuses = c.login_statuses;
      scenario.password = "hunter2";  // a login with any other password is refused
    });
    options.connection_settings.password = "hunter2";
    options.session_script_file = folder / "reconnect.txt";
    std::ofstream(options.session_script_file, std::ios::binary | std::ios::trunc) << "600 reconnect\n"
                                                                                      "1400 quit\n";
    EXPECT_EQ(RunGame(options, *platform), 0) << "not failed at the end";
    ASSERT_EQ(server->Logins().size(), 2u);
    for (const tools::fake_server::ClientLogin& login : server->Logins()) {
      EXPECT_EQ(login.handle, "Pilot");
      EXPECT_EQ(login.password, "hunter2");
    }
    EXPECT_TRUE(options.connection_settings.password.empty()) << "the options' copy went at the start";
  }
}

// The script's "disconnect" in the game view ends the connection as the
// front end's and the game menu's do: the session, the effects, the target
// and the world go, and the front end is shown.
TEST_F(RunConnectionTest, AScriptedDisconnectEndsTheConnectionLikeTheOthers) {
  int state = -1;
  bool world_ready = true;
  std::int32_t target = -1;
  std::size_t quads = 1;
  int screen_mode = 0;
  Drive({
      {"the game view", [](RunState& s) { return s.screen_mode == 0 && s.world_ready; },
       [&](RunState& s, FakeWindow&) {
         s.target_selector.SetTarget(*s.session, tools::fake_server::kPlayHunterId);
         ASSERT_EQ(s.target_selector.target_id, static_cast<std::int32_t>(tools::fake_server::kPlayHunterId));
         s.game_view->GetEffects().SpawnQuad({0.0f, 0.0f, 0.0f}, "explode1", 1.0f, 1, 100000, 0xFFFFFFFFu, false, {});
         s.unattended->execute("disconnect", s.frame_clock_ms);
         state = s.session->Connection().State();
         world_ready = s.world_ready;
         target = s.target_selector.target_id;
         quads = s.game_view->GetEffects().Quads().size();
         screen_mode = s.screen_mode;
       }},
  });
  EXPECT_EQ(state, net::kStateDisconnected);
  EXPECT_FALSE(world_ready);
  EXPECT_EQ(target, 0);
  EXPECT_EQ(quads, 0u);
  EXPECT_EQ(screen_mode, 1);
}

// When the connection fails the run returns to the front end's server page:
// from the game view, closing the console and clearing the effects, and from a
// game view without a vehicle, which no vehicle change would leave.
TEST_F(RunConnectionTest, AFailedConnectionReturnsToTheFrontEnd) {
  struct Case {
    const char* name;
    bool with_vehicle;
  };
  for (const Case c : {Case{"with the own vehicle and the console open", true}, Case{"without a vehicle", false}}) {
    SCOPED_TRACE(c.name);
    platform = std::make_unique<FakePlatform>(folder);
    platform->link = std::make_shared<net::testing::InMemoryLink>();
    port = std::make_unique<net::testing::InMemoryServerPort>(platform->link);
    UseLobby();
    options.team = c.with_vehicle ? 1 : 0;
    options.spawn_given = c.with_vehicle;
    int screen_mode = 0;
    bool console_open = true;
    std::size_t quads = 1;
    std::string status;
    Drive({
        {"the game view",
         [&c](RunState& s) {
           return c.with_vehicle ? s.screen_mode == 0 && s.session->own_vehicle_id != 0
                                 : OnPage(s, frontend::kPageTeams);
         },
         [](RunState& s, FakeWindow&) {
           s.screen_mode = 0;
           s.command_dialogue->Open();
           s.game_view->GetEffects().SpawnQuad({0.0f, 0.0f, 0.0f}, "explode1", 1.0f, 1, 100000, 0xFFFFFFFFu, false, {});
         }},
        {"the link dropped", [](RunState&) { return true; },
         [this](RunState&, FakeWindow&) { platform->link->server_closed = true; }},
        {"the failure seen", [](RunState& s) { return s.session->Connection().State() == net::kStateFailed; },
         [&](RunState& s, FakeWindow&) {
           screen_mode = s.screen_mode;
           console_open = s.command_dialogue->IsOpen();
           quads = s.game_view->GetEffects().Quads().size();
         }},
        {"the front end's next frame", [](RunState&) { return true; },
         [&](RunState& s, FakeWindow&) { status = s.front_end->StatusLine(); }},
    });
    EXPECT_EQ(screen_mode, 1);
    EXPECT_FALSE(console_open);
    EXPECT_EQ(quads, 0u);
    EXPECT_EQ(status, "Server closed the connection");
  }
}

// A world the client cannot build from its data ends only its session, with
// the reason on the front end, as a map it cannot load does; the run goes on
// to its end, prints the summary and writes the report.
TEST_F(RunConnectionTest, AWorldThatCannotBeBuiltEndsOnlyItsSession) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    const char* reason;
  };
  const Case cases[] = {
      {"a land that cannot be read",
       [](const fs::path& root) {
         const std::string land = "2 x 2\n0x0\n";
         tools::WriteBinaryFile(root / "maps" / tools::kSampleMapName / "land",
                                std::vector<std::uint8_t>(land.begin(), land.end()));
       },
       "Invalid land extents"},
      // Three levels (sides 1, 2 and 4) for each grass of the silt-over-grass tag.
      {"a composite layer without its level-3 image",
       [](const fs::path& root) {
         for (const char* grass : {"3grass001", "3grass002", "3grass003", "3grass004"}) {
           ReplaceArchiveEntry(root / "bitmaps" / "landscape.zip", grass, tools::EncodeSolidMipBitmap(2, 111));
         }
       },
       "Composite layer has no original level-3 image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform = std::make_unique<FakePlatform>(folder);
    platform->link = std::make_shared<net::testing::InMemoryLink>();
    port = std::make_unique<net::testing::InMemoryServerPort>(platform->link);
    ServePlay([](tools::fake_server::ScenarioOptions&) {});
    options.data_folder = ChangedSampleData(folder / "data", c.spoil);
    options.report_file = folder / (std::string(c.name) + ".json");
    std::string status;
    bool world = true;
    int screen_mode = 0;
    Drive({
        {"the failure", [](RunState& s) { return s.session->Connection().State() == net::kStateFailed; },
         [](RunState&, FakeWindow&) {}},
        {"the front end's next frame", [](RunState&) { return true; },
         [&](RunState& s, FakeWindow&) {
           status = s.front_end->StatusLine();
           world = s.world_ready || s.session->world_assets != nullptr;
           screen_mode = s.screen_mode;
         }},
    });
    EXPECT_EQ(status, c.reason);
    EXPECT_FALSE(world);
    EXPECT_EQ(screen_mode, 1);
    EXPECT_TRUE(platform->out.starts_with("Session: ")) << platform->out;
    const JsonValue report = ParsedJson(ReadBytes(options.report_file));
    ASSERT_NE(report.Find("state"), nullptr);
    EXPECT_EQ(report.Find("state")->text, "Connection failed");
    EXPECT_EQ(report.Find("error")->text, c.reason);
  }
}

// Refused spawn requests are asked again no sooner than 750 ms after the
// last, and the third is granted.
TEST_F(RunConnectionTest, AutomaticSpawnRequestsAre750MsApart) {
  UseLobby(2);
  options.team = 1;
  options.spawn_given = true;
  std::vector<std::uint64_t> requests;
  options.frame_hook = [&](GameSession&, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t, std::uint64_t, bool) {
    if (run->last_spawn_request != 0 && (requests.empty() || requests.back() != run->last_spawn_request)) {
      requests.push_back(run->last_spawn_request);
    }
  };
  Drive({
      {"the own vehicle", [](RunState& s) { return s.session->own_vehicle_id != 0; }, [](RunState&, FakeWindow&) {}},
  });
  ASSERT_EQ(requests.size(), 3u);
  for (std::size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(requests[i] - requests[i - 1], 750u);
    EXPECT_LE(requests[i] - requests[i - 1], 750u + 3 * 20) << "asked again as soon as it may";
  }
  const auto spawns = std::count_if(
      server->OrderedRequests().begin(), server->OrderedRequests().end(),
      [](const std::vector<std::uint8_t>& body) { return body.size() > 1 && body[0] == 37 && body[1] == 0; });
  EXPECT_EQ(spawns, 3);
}

// A run that went on past a failure says so in its report and on the HUD: the
// menu's preferences could not be saved (a folder stands where the file goes),
// or a display mode could not be set and windowed mode came back, at the start
// or when the window changed it itself.
TEST_F(RunGameTest, TheReportCountsTheFailuresTheRunWentOnPast) {
  enum class Failure { kNone, kSave, kFullscreenAtStart, kFullscreenInTheWindow };
  struct Case {
    const char* name;
    Failure failure;
    const char* failures;
  };
  for (const Case c : {Case{"a clean run", Failure::kNone, "0"}, Case{"a save that failed", Failure::kSave, "1"},
                       Case{"fullscreen refused at the start", Failure::kFullscreenAtStart, "1"},
                       Case{"fullscreen refused in the window", Failure::kFullscreenInTheWindow, "1"}}) {
    SCOPED_TRACE(c.name);
    platform = std::make_unique<FakePlatform>(folder);
    options.player_folder = folder / c.name;
    fs::create_directories(options.player_folder);
    if (c.failure == Failure::kSave) fs::create_directories(options.player_folder / "client-preferences.txt");
    options.display_mode_override = c.failure == Failure::kFullscreenAtStart ? 1 : -1;
    options.report_file = folder / (std::string(c.name) + ".json");
    platform->on_window = [&c](FakeWindow& window) {
      window.refuse_fullscreen = true;
      window.on_pump = [&c, &window](int pump) {
        if (pump == 2 || pump == 3) window.events = {KeyEvent("escape", true), KeyEvent("escape", false)};
        if (pump == 2 && c.failure == Failure::kFullscreenInTheWindow) window.notice = kRefusedFullscreenNotice;
      };
    };
    options.frame_limit = 4;
    ASSERT_EQ(RunGame(options, *platform), 0);
    const JsonValue report = ParsedJson(ReadBytes(options.report_file));
    ASSERT_NE(report.Find("failed_requests"), nullptr);
    EXPECT_EQ(report.Find("failed_requests")->text, c.failures);
    const bool display_failed =
        c.failure == Failure::kFullscreenAtStart || c.failure == Failure::kFullscreenInTheWindow;
    // Shown on the HUD, which the client log follows.
    EXPECT_EQ(std::count(platform->log.begin(), platform->log.end(), kRefusedFullscreenNotice), display_failed ? 1 : 0);
  }
}

// The key maps of the new vehicle cannot be read (the file went during the
// run): each reload that failed is shown and counted, and the run goes on.
TEST_F(RunConnectionTest, KeyMapsThatCannotBeReloadedAreShownCountedAndTheRunGoesOn) {
  const fs::path keys = folder / "keys";
  fs::create_directories(keys);
  for (const char* name : {"keymap", "keymap_tank", "keymap_scout"}) fs::copy_file(SampleData() / name, keys / name);
  options.keymaps_folder = keys;
  std::uint64_t failures = 0;
  std::vector<std::string> notices;
  Drive({
      {"the run started", [](RunState&) { return true; },
       [&keys](RunState&, FakeWindow&) { fs::remove(keys / "keymap_tank"); }},
      {"the own vehicle", [](RunState& s) { return s.session->own_vehicle_id != 0; },
       [&](RunState& s, FakeWindow&) {
         failures = s.failed_requests;
         notices.assign(s.session->text_log.begin(), s.session->text_log.end());
       }},
      {"a frame more", [](RunState& s) { return s.screen_mode == 0; }, [](RunState&, FakeWindow&) {}},
  });
  EXPECT_EQ(failures, 3u) << "the game controls, the list bindings and the console";
  EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                          [](const std::string& n) { return n.starts_with("Missing original key bindings: "); }),
            3);
}

// What a binding drives, without its held state.
std::vector<std::string> DescribeBindings(const ControlBindings& bindings) {
  std::vector<std::string> result;
  for (const ControlBinding& b : bindings.Bindings()) {
    result.push_back(b.key + ":" + b.control + ":" + std::to_string(b.value) + ":" + b.action + ":" +
                     (b.touchkey ? "touch" : "") + ":" + std::to_string(b.action_index));
  }
  return result;
}

// The run starts with the Tank's key maps and the own vehicle turns out a
// Scout whose key map is missing: the game controls and the list bindings
// keep the Tank's, and the player is told.
TEST_F(RunConnectionTest, AVehicleWithoutItsKeyMapKeepsTheLastOnes) {
  ServePlay([](tools::fake_server::ScenarioOptions& scenario) { scenario.own_vehicle_unit = 1; });
  const fs::path keys = folder / "keys";
  fs::create_directories(keys);
  for (const char* name : {"keymap", "keymap_tank"}) fs::copy_file(SampleData() / name, keys / name);
  options.keymaps_folder = keys;
  std::vector<std::string> game_before;
  std::vector<std::string> list_before;
  std::vector<std::string> game_after;
  std::vector<std::string> list_after;
  int kind = -1;
  std::uint64_t failures = 0;
  std::vector<std::string> notices;
  Drive({
      {"the run started", [](RunState&) { return true; },
       [&](RunState& s, FakeWindow&) {
         game_before = DescribeBindings(s.bindings);
         list_before = DescribeBindings(s.list_bindings);
       }},
      {"the own vehicle", [](RunState& s) { return s.session->own_vehicle_id != 0; },
       [&](RunState& s, FakeWindow&) {
         game_after = DescribeBindings(s.bindings);
         list_after = DescribeBindings(s.list_bindings);
         kind = s.keymap_vehicle;
         failures = s.failed_requests;
         notices.assign(s.session->text_log.begin(), s.session->text_log.end());
       }},
  });
  EXPECT_EQ(kind, 1);
  // The Tank's own "w" line is among them.
  EXPECT_NE(std::find(game_before.begin(), game_before.end(), "w:moving_forward:1.000000:::0"), game_before.end());
  EXPECT_EQ(game_after, game_before);
  EXPECT_NE(std::find(list_before.begin(), list_before.end(), "tab::0.000000:looking_at_player_list:touch:0"),
            list_before.end());
  EXPECT_EQ(list_after, list_before);
  EXPECT_EQ(failures, 3u) << "the game controls, the list bindings and the console";
  EXPECT_EQ(
      std::count_if(notices.begin(), notices.end(), [](const std::string& n) { return n.ends_with("keymap_scout"); }),
      3);
}

// Shift with two held keys of huge opposite turning values: the control stays
// finite and every frame's input reaches the server through the real encoder.
TEST_F(RunConnectionTest, HugeOppositeAxisKeysWithShiftStillSendTheInput) {
  const fs::path keys = folder / "keys";
  fs::create_directories(keys);
  fs::copy_file(SampleData() / "keymap", keys / "keymap");
  std::ofstream(keys / "keymap_tank", std::ios::binary) << "axis_key 0 a turning absolute 2e38\n"
                                                           "axis_key 0 e turning absolute -2e38\n";
  options.keymaps_folder = keys;
  int inputs_held = 0;
  int inputs_later = 0;
  std::uint64_t failures_held = 0;
  std::uint64_t failures_later = 0;
  float turning = -2.0f;
  std::vector<std::string> notices;
  int frames_held = 0;
  Drive({
      {"the game view", [](RunState& s) { return s.session->own_vehicle_id != 0 && s.screen_mode == 0; },
       [](RunState&, FakeWindow& window) {
         window.events = {KeyEvent("shift", true), KeyEvent("a", true), KeyEvent("e", true)};
       }},
      {"the keys held", [](RunState& s) { return s.bindings.HeldKeys().size() == 3; },
       [&](RunState& s, FakeWindow&) {
         inputs_held = server->InputCount();
         failures_held = s.failed_requests;
         turning = s.bindings.ControlValue("turning");
       }},
      {"ten frames more", [&](RunState&) { return ++frames_held == 10; },
       [&](RunState& s, FakeWindow&) {
         inputs_later = server->InputCount();
         failures_later = s.failed_requests;
         notices.assign(s.session->text_log.begin(), s.session->text_log.end());
       }},
  });
  EXPECT_EQ(turning, 0.0f);
  EXPECT_GT(inputs_later, inputs_held);
  EXPECT_EQ(failures_later, failures_held);
  EXPECT_EQ(std::count(notices.begin(), notices.end(), "Non-finite action"), 0);
}

}  // namespace
}  // namespace quorvel::client
