// The command console and the diagnostic widgets inside the multiplayer run:
// the hotkey and the typed line through the window-event routes, the run's own
// console commands bound to keys, the widgets' feeds and layers, and zoom
// turning of the own Tank.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/run_game.h"
#include "net/session/network_world.h"
#include "tests/app/run_game_fixture.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
using RunConsoleTest = RunGameTest;
using RunConsoleServerTest = RunGameServerTest;

// The diagnostic layers' textures drawn in the recorded calls, as offsets from their first id.
std::vector<std::uint64_t> ConsoleWidgetLayers(const RecordingBackend& backend) {
  std::vector<std::uint64_t> layers;
  for (const RecordingBackend::Call& call : backend.Calls()) {
    if (call.operation != "Draw" || call.texture < ui::DiagnosticLayers::kFirstTexture) continue;
    layers.push_back(call.texture - ui::DiagnosticLayers::kFirstTexture);
  }
  return layers;
}

RecordingBackend& ConsolePresentation(FakePlatform& platform) {
  return static_cast<RecordingBackend&>(*platform.presentation->inner);
}

// The hotkey opens the entry box over the game view and takes the keys from
// the game; a typed line runs when accepted, its reply becomes a HUD notice,
// and "peek net" brings up the two network graphs as layers of their own.
TEST_F(RunConsoleTest, TheHotkeyOpensTheConsoleAndATypedLineRunsWithItsReplyShown) {
  RunState* run = nullptr;
  platform->on_set_up = [&](RunState& state) { run = &state; };
  std::string state_while_open;
  bool open_after_hotkey = false;
  bool w_held_while_open = true;
  bool open_after_line = true;
  std::vector<std::string> layers_while_open;
  std::vector<std::uint64_t> widget_layers;
  std::string notice;
  std::string reply;
  std::uint32_t widgets = 0;
  platform->on_window = [&](FakeWindow& window) {
    window.on_pump = [&](int pump) {
      RecordingBackend& presentation = ConsolePresentation(*platform);
      if (pump == 2) {
        run->screen_mode = 0;
        window.events = {KeyEvent("enter", true), KeyEvent("enter", false), KeyEvent("w", true)};
        presentation.ClearCalls();
      }
      if (pump == 3) {
        open_after_hotkey = run->command_dialogue->IsOpen();
        state_while_open = RunUiStateName(*run);
        w_held_while_open = run->bindings.HeldKeys().count("w") != 0;
        layers_while_open = LayerCalls(presentation);
        window.events = Typed("peek net");
        window.events.push_back(KeyEvent("enter", true));
        window.events.push_back(KeyEvent("enter", false));
        presentation.ClearCalls();
      }
      if (pump == 4) {
        open_after_line = run->command_dialogue->IsOpen();
        reply = run->command_dialogue->LastReply();
        if (!run->session->chat_log.empty()) notice = run->session->chat_log.back().text;
        widgets = static_cast<std::uint32_t>(run->diagnostics->VisibleWidgetCount());
        widget_layers = ConsoleWidgetLayers(presentation);
      }
    };
  };
  options.frame_limit = 4;
  ASSERT_EQ(RunGame(options, *platform), 0);
  EXPECT_TRUE(open_after_hotkey);
  EXPECT_EQ(state_while_open, "command_dialogue");
  EXPECT_FALSE(w_held_while_open);
  // Without a world: the cleared world image, then the console's box on top.
  EXPECT_EQ(layers_while_open, (std::vector<std::string>{"clear", "world", "overlay"}));
  EXPECT_FALSE(open_after_line);
  EXPECT_EQ(reply, "peek: net graph toggled ");
  EXPECT_EQ(notice, "peek: net graph toggled ");
  EXPECT_EQ(widgets, 2u);
  EXPECT_EQ(widget_layers, (std::vector<std::uint64_t>{0, 1}));
}

// The run's five commands, each bound to a key of its own: a key press in
// the game view names the command, which runs without arguments.
TEST_F(RunConsoleTest, TheRunsFiveCommandsDoTheirWorkFromBoundKeys) {
  const fs::path keys = folder / "keys";
  fs::create_directories(keys);
  for (const char* name : {"keymap", "keymap_tank", "keymap_scout"}) {
    fs::copy_file(SampleData() / name, keys / name);
  }
  {
    std::ofstream keymap(keys / "keymap", std::ios::app);
    keymap << "bind 0 f5 toggle_radar_ranges\n"
              "bind 0 f6 cycle_map_type\n"
              "bind 0 f7 clear_target\n"
              "bind 0 f8 scroll_text_upward\n"
              "bind 0 f9 scroll_text_downward\n";
  }
  options.keymaps_folder = keys;

  struct Case {
    const char* name;
    const char* key;
    std::function<void(RunState&)> prepare;
    std::function<void(RunState&)> check;
    const char* posted = nullptr;  // the one message the run posts, if any
  };
  bool radar_before = false;
  const auto panel = [](RunState& s) -> ui::MessagePanel& { return s.game_view->GetHud().message_panel; };
  const std::vector<Case> cases = {
      {"toggle_radar_ranges flips the preference", "f5",
       [&](RunState& s) { radar_before = s.preferences->radar_ranges; },
       [&](RunState& s) { EXPECT_NE(s.preferences->radar_ranges, radar_before); }},
      {"cycle_map_type turns from slope back to visual", "f6", [](RunState& s) { s.map_type = 2; },
       [](RunState& s) { EXPECT_EQ(s.map_type, 0); }},
      {"clear_target drops the target", "f7",
       [](RunState& s) {
         s.target_selector.target_id = 7;
         s.target_id = 7;
       },
       [](RunState& s) {
         EXPECT_EQ(s.target_selector.target_id, 0);
         EXPECT_EQ(s.target_id, 0);
       },
       // No server to tell: the failed request is shown and the run goes on.
       "Wait for the connection to finish synchronizing"},
      // Ten lines of which four fit, shown from the sixth: one line up, and no longer following.
      {"scroll_text_upward", "f8",
       [&](RunState& s) {
         panel(s).scroll_bar.SetRange(10, 4);
         panel(s).scroll_bar.ScrollBy(1000000);
         panel(s).follow = true;
       },
       [&](RunState& s) {
         EXPECT_EQ(panel(s).scroll_bar.FirstVisible(), 5u);
         EXPECT_FALSE(panel(s).follow);
       }},
      {"scroll_text_downward", "f9",
       [&](RunState& s) {
         panel(s).scroll_bar.SetRange(10, 4);
         panel(s).scroll_bar.ScrollBy(-1000000);
         panel(s).follow = false;
       },
       [&](RunState& s) {
         EXPECT_EQ(panel(s).scroll_bar.FirstVisible(), 1u);
         EXPECT_TRUE(panel(s).follow);
       }},
  };
  RunState* run = nullptr;
  platform->on_set_up = [&](RunState& state) { run = &state; };
  std::size_t checked = 0;
  std::size_t notices_before = 0;
  platform->on_window = [&](FakeWindow& window) {
    window.on_pump = [&](int pump) {
      // Frame 2 + i presses the key of case i; the next pump checks it.
      const std::size_t i = static_cast<std::size_t>(pump) - 2;
      if (pump >= 3 && i - 1 < cases.size()) {
        SCOPED_TRACE(cases[i - 1].name);
        cases[i - 1].check(*run);
        // Their replies are empty: nothing is posted.
        const auto& log = run->session->chat_log;
        const char* posted = cases[i - 1].posted;
        EXPECT_EQ(log.size(), notices_before + (posted != nullptr ? 1 : 0));
        if (posted != nullptr && !log.empty()) {
          EXPECT_EQ(log.back().text, posted);
        }
        ++checked;
      }
      if (pump >= 2 && i < cases.size()) {
        run->screen_mode = 0;
        cases[i].prepare(*run);
        notices_before = run->session->chat_log.size();
        window.events = {KeyEvent(cases[i].key, true), KeyEvent(cases[i].key, false)};
      }
    };
  };
  options.frame_limit = static_cast<std::uint32_t>(cases.size()) + 2;
  ASSERT_EQ(RunGame(options, *platform), 0);
  EXPECT_EQ(checked, cases.size());
}

// The console's own bindings see the hotkey even where it may not open (the
// front end); a key still held there would swallow the next press, so a focus
// loss lets go of it.
TEST_F(RunConsoleTest, AFocusLossLetsGoOfTheConsolesHeldHotkey) {
  struct Case {
    const char* name;
    bool focus_lost;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"the hotkey held from the front end swallows the next press", false, false},
      {"after a focus loss the next press opens the console", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto case_platform = std::make_unique<FakePlatform>(folder);
    RunState* run = nullptr;
    bool open = !c.opens;
    case_platform->on_set_up = [&](RunState& state) { run = &state; };
    case_platform->on_window = [&](FakeWindow& window) {
      window.on_pump = [&](int pump) {
        if (pump == 2) {
          window.events = {KeyEvent("enter", true)};
          if (c.focus_lost) window.events.push_back(OtherEvent(osk::renderer::WindowEventKind::FocusLost));
        }
        if (pump == 3) {
          run->screen_mode = 0;
          window.events = {KeyEvent("enter", true)};
        }
        if (pump == 4) open = run->command_dialogue->IsOpen();
      };
    };
    options.frame_limit = 4;
    options.connection_settings.host.clear();
    RunGame(options, *case_platform);
    EXPECT_EQ(open, c.opens);
  }
}

// Without mouse control the first button drags the shown graphs; while they
// hold the pointer its motion does not reach the controls, and the release lets go.
TEST_F(RunConsoleTest, ADraggedWidgetMovesAndKeepsThePointerMotionFromTheControls) {
  using Kind = osk::renderer::WindowEventKind;
  RunState* run = nullptr;
  platform->on_set_up = [&](RunState& state) {
    run = &state;
    state.command_dialogue->ExecuteCommandLine("peek net");
  };
  bool dragging = false;
  bool dragging_after_release = true;
  float summed_dx = -1.0f;
  std::int32_t moved_x = 0;
  std::int32_t moved_y = 0;
  platform->on_window = [&](FakeWindow& window) {
    window.on_pump = [&](int pump) {
      // Window pixels of a logical point.
      const auto at = [&](float x, float y) {
        const ui::UiViewport v = run->ui_presenter->InterfaceViewport();
        return OtherEvent(Kind::PointerMove,
                          static_cast<float>(v.x) + (x + 0.5f) * static_cast<float>(v.width) / 640.0f,
                          static_cast<float>(v.y) + (y + 0.5f) * static_cast<float>(v.height) / 480.0f);
      };
      if (pump == 2) {
        run->screen_mode = 0;
        run->bindings.mouse_control = false;
        window.events = {at(10, 10), KeyEvent("mouse1", true), OtherEvent(Kind::MouseDelta, 5.0f, 3.0f), at(60, 40)};
      }
      if (pump == 3) {
        dragging = run->diagnostics->IsDragging();
        summed_dx = run->route.dx;
        moved_x = run->diagnostics->NetGraphs().x;
        moved_y = run->diagnostics->NetGraphs().y;
        window.events = {KeyEvent("mouse1", false)};
      }
      if (pump == 4) dragging_after_release = run->diagnostics->IsDragging();
    };
  };
  options.frame_limit = 4;
  ASSERT_EQ(RunGame(options, *platform), 0);
  EXPECT_TRUE(dragging);
  EXPECT_EQ(summed_dx, 0.0f);
  EXPECT_EQ(moved_x, 50);
  EXPECT_EQ(moved_y, 30);
  EXPECT_FALSE(dragging_after_release);
}

TEST_F(RunConsoleTest, TheRunsCommandsAreRegisteredOnceWithTheirOwnNamesAsUsage) {
  RunState* run = nullptr;
  std::vector<std::string> names;
  std::vector<std::string> replies;
  platform->on_set_up = [&](RunState& state) {
    run = &state;
    for (const ui::ClientCommand& c : state.command_dialogue->Commands()) names.push_back(c.name);
    replies.push_back(state.command_dialogue->ExecuteCommandLine("cycle_map_type now"));
    replies.push_back(state.command_dialogue->ExecuteCommandLine("help clear_target"));
  };
  options.frame_limit = 1;
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(names,
            (std::vector<std::string>{"debug", "hello", "help", "peek", "keygraph", "toggle_radar_ranges",
                                      "cycle_map_type", "clear_target", "scroll_text_upward", "scroll_text_downward"}));
  EXPECT_EQ(replies, (std::vector<std::string>{"Too many arguments. Usage: cycle_map_type", "Usage: clear_target"}));
}

// Against the scripted server: the connection's byte counts, the packet
// observer's updates and the frame feed the shown widgets, which are drawn as
// four layers; a zoomed own Tank turns by rate, and stops when the zoom goes.
TEST_F(RunConsoleServerTest, WidgetsAreFedAndDrawnAndZoomTurningFollowsTheZoom) {
  RunState* run = nullptr;
  platform->on_set_up = [&](RunState& state) {
    run = &state;
    state.command_dialogue->ExecuteCommandLine("peek net");
    state.command_dialogue->ExecuteCommandLine("peek histo");
  };
  std::uint32_t game_frame = 0;
  std::vector<bool> zoom_turning;
  double bytes_received = 0.0;
  double update_messages = 0.0;
  double counted_messages = 0.0;
  std::size_t graph_samples = 0;
  std::vector<std::uint64_t> widget_layers;
  const auto own_body = [&]() -> const physics::PhysicsBody* {
    const GameSession& session = *run->session;
    return session.network_world ? session.network_world->LocalVehicle() : nullptr;
  };
  options.frame_hook = [&](GameSession&, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t frames, std::uint64_t clock, bool) {
    RecordingBackend& presentation = ConsolePresentation(*platform);
    if (game_frame == 0) {
      if (own_body() == nullptr || !run->world_ready) return;
      game_frame = frames;
      run->bindings.SetControl("zoom_level", 0.5f);
      presentation.ClearCalls();
      return;
    }
    const physics::PhysicsBody* body = own_body();
    zoom_turning.push_back(body != nullptr && body->zoom_turning);
    if (frames == game_frame + 1) {
      const ui::DiagnosticWidgets& d = *run->diagnostics;
      bytes_received = d.Window(ui::kBytesReceivedWindow).Sum(clock, 5000);
      update_messages = d.Window(ui::kUpdateMessageWindow).Sum(clock, 5000);
      for (const double v : d.CountHistogram().Values()) counted_messages += v;
      graph_samples = d.NetGraphs().graphs[0].Lines()[0].samples.size();
      widget_layers = ConsoleWidgetLayers(presentation);
      run->bindings.SetControl("zoom_level", 0.0f);
    }
    if (frames == game_frame + 2) run->quit_requested = true;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  ASSERT_GT(game_frame, 0u);
  EXPECT_GT(bytes_received, 0.0);
  EXPECT_GT(update_messages, 0.0);
  EXPECT_GT(counted_messages, 0.0);
  EXPECT_GT(graph_samples, 2u);
  // Two network graphs, then the count and the size histogram.
  EXPECT_EQ(widget_layers, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(zoom_turning, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace quorvel::client
