#pragma once

// The multiplayer run's fixtures, shared by the run's test files: the sample
// data folder, the fixtures with and without the scripted server, and readers
// of the files the run writes. The platform fakes are in tests/support.

#include <gtest/gtest.h>

#include <chrono>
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

#include "app/frame_timing.h"
#include "app/run_game.h"
#include "tests/app/test_helpers.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/json_checker.h"
#include "tests/support/recording_backend.h"
#include "tests/support/run_platform_fakes.h"
#include "tests/support/sample_world.h"
#include "tests/support/unique_temp_path.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client::run_testing {

// One sample data folder for the whole program; every run gets its own player folder.
inline const fs::path& SampleData() { return quorvel::testing::SampleDataFolder(); }

/// The sample data written afresh at `root` and changed by `change` before the run reads it.
inline const fs::path& ChangedSampleData(const fs::path& root, const std::function<void(const fs::path&)>& change) {
  tools::WriteSampleDataFolder(root);
  change(root);
  return root;
}

using quorvel::testing::ReplaceArchiveEntry;

class RunGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test_support::UniqueTempPath("run_game");
    fs::create_directories(folder);
    platform = std::make_unique<FakePlatform>(folder);
    options.data_folder = SampleData();
    options.player_folder = folder / "player";
    options.width = 640;
    options.height = 480;
    options.connection_settings.password = "hunter2";
  }
  void TearDown() override {
    platform.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  fs::path folder;
  GameOptions options;
  std::unique_ptr<FakePlatform> platform;
};

// The presentation backend's layer calls of one frame: "clear", "tint" and the
// presenter's quads by layer; uploads and state calls are left out.
inline std::vector<std::string> LayerCalls(const RecordingBackend& backend) {
  static const char* const kSlots[] = {"screen", "overlay", "world", "backdrop", "wide overlay", "wide hud"};
  std::vector<std::string> layers;
  for (const RecordingBackend::Call& call : backend.Calls()) {
    if (call.operation == "Clear") layers.emplace_back("clear");
    if (call.operation == "TintFrame") layers.emplace_back("tint");
    if (call.operation != "Draw") continue;
    const std::uint64_t slot = call.texture - ui::UiPresenter::kDefaultFirstTexture;
    layers.emplace_back(slot < std::size(kSlots) ? kSlots[slot] : "other");
  }
  return layers;
}

// The scripted server over an in-memory link, polled once per frame from the window.
class RunGameServerTest : public RunGameTest {
 protected:
  void SetUp() override {
    RunGameTest::SetUp();
    ServeOnNewPlatform([](tools::fake_server::ScenarioOptions&) {});
    options.connect_given = true;
    options.connection_settings.handle = "Pilot";
    options.team = 1;
    options.spawn_given = true;
    options.frame_limit = 400;
  }

  // The "play" scenario on the sample map, with a test's own changes.
  void ServePlay(const std::function<void(tools::fake_server::ScenarioOptions&)>& change) {
    tools::fake_server::ScenarioOptions scenario;
    ASSERT_TRUE(tools::fake_server::ParseScenario("play", scenario));
    scenario.map_name = tools::kSampleMapName;
    scenario.data_folder = SampleData();
    change(scenario);
    server = std::make_unique<tools::fake_server::ScriptedServer>(*port, scenario);
  }

  // A fresh platform whose window polls a new "play" server (changed by `change`) once per frame.
  void ServeOnNewPlatform(const std::function<void(tools::fake_server::ScenarioOptions&)>& change) {
    platform = std::make_unique<FakePlatform>(folder);
    platform->link = std::make_shared<net::testing::InMemoryLink>();
    port = std::make_unique<net::testing::InMemoryServerPort>(platform->link);
    ServePlay(change);
    platform->on_window = [this](FakeWindow& window) {
      window.present_cost = std::chrono::milliseconds(20);
      window.on_pump = [this](int pump) { server->Poll(static_cast<std::uint64_t>(pump) * 20); };
    };
  }

  std::unique_ptr<net::testing::InMemoryServerPort> port;
  std::unique_ptr<tools::fake_server::ScriptedServer> server;
};

// A run against the scripted server driven step by step, as a player would
// meet it: each step waits for its condition, then acts (the window events of
// that frame, a change on the link); once the last step has acted the run quits.
class RunStepsTest : public RunGameServerTest {
 protected:
  struct Step {
    const char* name;
    std::function<bool(RunState&)> ready;
    std::function<void(RunState&, FakeWindow&)> act;
  };

  /// The play scenario's lobby: the player chooses on the front end.
  void UseLobby(std::uint32_t refused_spawns = 0, bool guest = true) {
    ServePlay([&](tools::fake_server::ScenarioOptions& scenario) {
      scenario.lobby = true;
      scenario.refused_spawns = refused_spawns;
      scenario.guest = guest;
    });
    options.team = 0;
    options.spawn_given = false;
  }

  /// Runs the steps; the frame limit ends a run whose steps never came true.
  void Drive(std::vector<Step> steps) {
    steps_ = std::move(steps);
    reached_ = 0;
    platform->on_set_up = [this](RunState& s) { run = &s; };
    platform->on_window = [this](FakeWindow& window) {
      window.present_cost = std::chrono::milliseconds(20);
      window.on_pump = [this, &window](int pump) {
        server->Poll(static_cast<std::uint64_t>(pump) * 20);
        if (reached_ == steps_.size()) {
          run->quit_requested = true;
          return;
        }
        const Step& step = steps_[reached_];
        if (!step.ready(*run)) return;
        step.act(*run, window);
        ++reached_;
      };
    };
    EXPECT_NO_THROW(RunGame(options, *platform));
    EXPECT_EQ(reached_, steps_.size()) << "waited for: " << (reached_ < steps_.size() ? steps_[reached_].name : "");
  }

  static bool OnPage(const RunState& s, std::int32_t page) { return s.screen_mode == 1 && s.front_end->Page() == page; }

  RunState* run = nullptr;

 private:
  std::vector<Step> steps_;
  std::size_t reached_ = 0;
};

/// A click of the first mouse button at a logical position (the fake window is 640 x 480).
inline std::vector<osk::renderer::WindowEvent> ClickAt(float x, float y) {
  return {OtherEvent(osk::renderer::WindowEventKind::PointerMove, x, y), KeyEvent("mouse1", true),
          KeyEvent("mouse1", false)};
}

inline std::vector<osk::renderer::WindowEvent> KeyPressed(const char* key) {
  return {KeyEvent(key, true), KeyEvent(key, false)};
}

using testing::ReadBytes;

inline osk::testing::JsonValue ParsedJson(const std::string& text) {
  std::string error;
  std::optional<osk::testing::JsonValue> value = osk::testing::ParseJson(text, &error);
  EXPECT_TRUE(value.has_value()) << error << "\n" << text;
  return value.value_or(osk::testing::JsonValue{});
}

/// One parsed value per line (a session trace).
inline std::vector<osk::testing::JsonValue> ParsedLines(const std::string& text) {
  std::vector<osk::testing::JsonValue> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(ParsedJson(line));
  return lines;
}

}  // namespace quorvel::client::run_testing
