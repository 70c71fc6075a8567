// The front end inside the multiplayer run, against the scripted server's
// lobby: the message lines its pages draw, the keyboard that a squads field
// or the lobby chat holds, the window's focus on every page, and chat lines
// that name a console command.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/run_consumers.h"
#include "app/run_game.h"
#include "tests/app/run_game_fixture.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
using osk::renderer::WindowEvent;
using osk::renderer::WindowEventKind;
using RunFrontEndTest = RunStepsTest;

// The navigation buttons (y 463..476) and the information pages' buttons.
constexpr float kNavY = 470.0f;
constexpr float kNavSquadsX = 200.0f;
constexpr float kNavYourStatsX = 290.0f;
constexpr float kFormASquadX = 60.0f;
constexpr float kFormASquadY = 60.0f;
constexpr float kSquadNameFieldX = 300.0f;
constexpr float kSquadNameFieldY = 95.0f;
constexpr float kOverallX = 500.0f;
constexpr float kOverallY = 436.0f;

WindowEvent FocusChange(bool gained) {
  WindowEvent e = OtherEvent(gained ? WindowEventKind::FocusGained : WindowEventKind::FocusLost);
  e.down = gained;
  return e;
}

std::vector<std::string> LineTexts(const std::vector<ui::HudMessageLine>& lines) {
  std::vector<std::string> texts;
  for (const ui::HudMessageLine& line : lines) texts.push_back(line.text);
  return texts;
}

bool EndsWithOneOf(const std::vector<std::string>& texts, const std::string& tail) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.ends_with(tail); });
}

// A player's chat and a server notice arriving on the teams page are in the
// snapshot the front end draws, which its message panel shows.
TEST_F(RunFrontEndTest, TheLobbyPagesShowTheSessionsMessageLines) {
  UseLobby();
  std::vector<std::string> drawn;
  Drive({
      {"the teams page", [](RunState& s) { return OnPage(s, frontend::kPageTeams); },
       [](RunState& s, FakeWindow&) {
         net::Packet chat;
         chat.opcode = 31;
         chat.message = server::protocol::CommMessage{5, 7, 0, 0, "hello pilots"};
         s.session->HandlePacket(chat, s.frame_clock_ms);
         net::Packet notice;
         notice.opcode = 31;
         notice.message = server::protocol::CommMessage{1, 0, 0, 0, "The server restarts at the next map"};
         s.session->HandlePacket(notice, s.frame_clock_ms);
       }},
      {"the next frame drawn", [](RunState&) { return true; },
       [&](RunState& s, FakeWindow&) { drawn = LineTexts(s.front_end->Snapshot().message_lines); }},
  });
  EXPECT_TRUE(EndsWithOneOf(drawn, "hello pilots")) << ::testing::PrintToString(drawn);
  EXPECT_TRUE(EndsWithOneOf(drawn, "The server restarts at the next map")) << ::testing::PrintToString(drawn);
}

// While a squads form field holds the keyboard, escape deselects the field
// and enter (the console's key) answers in the form: neither opens the game
// menu or the console. With no field selected, escape opens the menu.
TEST_F(RunFrontEndTest, ASquadsFieldKeepsEscapeAndTheConsoleKey) {
  UseLobby(0, false);  // a guest has no form
  bool menu_after_escape = true;
  std::int32_t field_after_escape = 0;
  bool console_after_enter = true;
  std::string message_after_enter;
  std::string typed;
  bool menu_at_end = false;
  const auto select_field = [](RunState&, FakeWindow& window) {
    window.events = ClickAt(kFormASquadX, kFormASquadY);
    for (const WindowEvent& e : ClickAt(kSquadNameFieldX, kSquadNameFieldY)) window.events.push_back(e);
  };
  const auto field_selected = [](RunState& s) { return s.front_end->Info().SquadField() == 0; };
  Drive({
      {"the teams page", [](RunState& s) { return OnPage(s, frontend::kPageTeams); },
       [](RunState&, FakeWindow& window) { window.events = ClickAt(kNavSquadsX, kNavY); }},
      {"the squads page", [](RunState& s) { return OnPage(s, frontend::kPageSquads); }, select_field},
      {"the name field selected", field_selected,
       [](RunState&, FakeWindow& window) {
         window.events = {TextEvent("Q")};
         for (const WindowEvent& e : KeyPressed("escape")) window.events.push_back(e);
       }},
      {"escape pressed", [](RunState&) { return true; },
       [&](RunState& s, FakeWindow& window) {
         menu_after_escape = s.game_menu.IsOpen();
         field_after_escape = s.front_end->Info().SquadField();
         typed = s.front_end->Info().SquadFields()[0];
         select_field(s, window);
       }},
      {"the name field selected again", field_selected,
       [](RunState&, FakeWindow& window) { window.events = KeyPressed("enter"); }},
      {"enter pressed", [](RunState&) { return true; },
       [&](RunState& s, FakeWindow& window) {
         console_after_enter = s.command_dialogue->IsOpen();
         message_after_enter = s.front_end->Info().SquadMessage();
         window.events = KeyPressed("escape");
       }},
      {"escape with no field selected", [](RunState&) { return true; },
       [&](RunState& s, FakeWindow&) { menu_at_end = s.game_menu.IsOpen(); }},
  });
  EXPECT_EQ(typed, "Q");
  EXPECT_FALSE(menu_after_escape);
  EXPECT_EQ(field_after_escape, -1) << "escape deselects the field";
  EXPECT_FALSE(console_after_enter);
  EXPECT_EQ(message_after_enter, frontend::kNoSquadServices);
  EXPECT_TRUE(menu_at_end);
}

// The window loses the focus on the statistics page; the connection fails
// (the server page); the focus comes back; the player reconnects and opens the
// statistics page again: its buttons answer.
TEST_F(RunFrontEndTest, TheStatisticsPageAnswersAfterFocusAndConnectionCameAndWent) {
  UseLobby();
  bool shows_current = true;
  Drive({
      {"the teams page", [](RunState& s) { return OnPage(s, frontend::kPageTeams); },
       [](RunState&, FakeWindow& window) { window.events = ClickAt(kNavYourStatsX, kNavY); }},
      {"the statistics page", [](RunState& s) { return OnPage(s, frontend::kPageYourStats); },
       [](RunState&, FakeWindow& window) { window.events = {FocusChange(false)}; }},
      {"the focus lost there", [](RunState& s) { return OnPage(s, frontend::kPageYourStats); },
       [this](RunState&, FakeWindow&) { platform->link->server_closed = true; }},
      {"the server page after the failure",
       [](RunState& s) {
         return OnPage(s, frontend::kPageServer) && s.session->Connection().State() == net::kStateFailed;
       },
       [](RunState&, FakeWindow& window) { window.events = {FocusChange(true)}; }},
      {"the focus back", [](RunState&) { return true; }, [](RunState& s, FakeWindow&) { s.connect_pending = true; }},
      {"the teams page again", [](RunState& s) { return OnPage(s, frontend::kPageTeams); },
       [](RunState&, FakeWindow& window) { window.events = ClickAt(kNavYourStatsX, kNavY); }},
      {"the statistics page again", [](RunState& s) { return OnPage(s, frontend::kPageYourStats); },
       [](RunState&, FakeWindow& window) { window.events = ClickAt(kOverallX, kOverallY); }},
      {"the click on Overall", [](RunState&) { return true; },
       [&](RunState& s, FakeWindow&) { shows_current = s.front_end->Info().ShowsCurrent(); }},
  });
  EXPECT_FALSE(shows_current) << "the click reached the statistics page";
}

// A front-end request that the connection refuses (its send queue is full
// when the statistics page asks for its figures) is shown on the page, counted
// for the report, and the run goes on.
TEST_F(RunFrontEndTest, ARefusedFrontEndRequestIsShownAndCounted) {
  UseLobby();
  std::uint64_t failures_before = 1;
  std::uint64_t failures_after = 0;
  std::string status;
  Drive({
      {"the teams page", [](RunState& s) { return OnPage(s, frontend::kPageTeams); },
       [](RunState&, FakeWindow& window) { window.events = ClickAt(kNavYourStatsX, kNavY); }},
      {"the statistics page", [](RunState& s) { return OnPage(s, frontend::kPageYourStats); },
       [&, this](RunState& s, FakeWindow& window) {
         failures_before = s.failed_requests;
         // The server's socket takes nothing more, and the client's queue fills
         // to the brim (opcode 255 means nothing to the server).
         platform->link->stream_send_limit = 0;
         int refusals = 0;
         for (const std::size_t size : {10000u, 1000u, 100u, 10u, 1u}) {
           const std::vector<std::uint8_t> filler(size, 255);
           for (int i = 0; i < 2000; ++i) {
             try {
               s.session->Connection().SendTcp(filler);
             } catch (const std::runtime_error&) {
               ++refusals;
               break;
             }
           }
         }
         ASSERT_EQ(refusals, 5);
         window.events = ClickAt(kOverallX, kOverallY);
       }},
      {"the click on Overall", [](RunState&) { return true; },
       [&](RunState& s, FakeWindow&) {
         failures_after = s.failed_requests;
         status = s.front_end->StatusLine();
       }},
  });
  EXPECT_EQ(failures_before, 0u);
  EXPECT_EQ(failures_after, 1u);
  EXPECT_EQ(status, "TCP send queue is full");
}

// The focus comes back while the game view takes the window's events: the
// front end still follows it, so its pages answer when it is shown again.
TEST_F(RunFrontEndTest, TheFrontEndFollowsTheFocusWhileTheGameViewIsShown) {
  UseLobby();
  options.team = 1;
  options.spawn_given = true;
  bool on_squads = false;
  Drive({
      {"the teams page", [](RunState& s) { return OnPage(s, frontend::kPageTeams); },
       [](RunState&, FakeWindow& window) { window.events = {FocusChange(false)}; }},
      {"the game view", [](RunState& s) { return s.screen_mode == 0; },
       [](RunState&, FakeWindow& window) { window.events = {FocusChange(true)}; }},
      {"the focus back", [](RunState&) { return true; },
       [this](RunState&, FakeWindow&) { platform->link->server_closed = true; }},
      {"the server page after the failure",
       [](RunState& s) {
         return OnPage(s, frontend::kPageServer) && s.session->Connection().State() == net::kStateFailed;
       },
       [](RunState& s, FakeWindow&) {
         s.auto_spawn = false;
         s.connect_pending = true;
       }},
      {"the teams page after the reconnect", [](RunState& s) { return OnPage(s, frontend::kPageTeams); },
       [](RunState&, FakeWindow& window) { window.events = ClickAt(kNavSquadsX, kNavY); }},
      {"the click on Squads", [](RunState&) { return true; },
       [&](RunState& s, FakeWindow&) { on_squads = OnPage(s, frontend::kPageSquads); }},
  });
  EXPECT_TRUE(on_squads);
}

// Key maps with the console on f12, so that enter opens the chat entries, and
// "t" opening the HUD's chat entry in the game view.
fs::path ChatKeymaps(const fs::path& folder) {
  const fs::path keys = folder / "chat_keys";
  fs::create_directories(keys);
  for (const char* name : {"keymap_tank", "keymap_scout"}) fs::copy_file(SampleData() / name, keys / name);
  std::ifstream in(SampleData() / "keymap", std::ios::binary);
  std::string keymap((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string console = "bind 0 enter command_dialogue";
  keymap.replace(keymap.find(console), console.size(), "bind 0 f12 command_dialogue\nbind 0 t message_mode");
  std::ofstream(keys / "keymap", std::ios::binary) << keymap;
  return keys;
}

// The chat texts the server received.
std::vector<std::string> ChatsSent(const tools::fake_server::ScriptedServer& server) {
  std::vector<std::string> chats;
  for (const std::vector<std::uint8_t>& body : server.OrderedRequests()) {
    if (body.empty() || body[0] != 32) continue;
    chats.emplace_back(body.begin(), body.end());
  }
  return chats;
}

bool AnyHolds(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// A line typed into the lobby's or the HUD's chat entry whose first word names
// a console command runs as that command, its reply a HUD notice, and is not
// sent; an ordinary line is. The open entry keeps escape and the console key.
class RunChatLineTest : public RunStepsTest {
 protected:
  void ExpectConsoleLineRunsAndOrdinaryLineIsSent(bool game_view) {
    UseLobby();
    options.keymaps_folder = ChatKeymaps(folder);
    if (game_view) {
      options.team = 1;
      options.spawn_given = true;
    }
    // In the lobby enter opens the chat entry; in the game view the action of "t" does, after the frame's events.
    const auto open_entry = [game_view](RunState&, FakeWindow& window) {
      if (game_view) window.events = KeyPressed("t");
    };
    const auto entry_open = [game_view](RunState& s) { return !game_view || consumers::ChatEntryOpen(s); };
    const auto type_line = [game_view](const std::string& text) {
      return [game_view, text](RunState&, FakeWindow& window) {
        window.events = game_view ? std::vector<WindowEvent>{} : KeyPressed("enter");
        for (const WindowEvent& e : Typed(text)) window.events.push_back(e);
        for (const WindowEvent& e : KeyPressed("enter")) window.events.push_back(e);
      };
    };
    // While the entry holds the keyboard, the console key types nothing and opens
    // nothing, and escape cancels the line instead of opening the game menu.
    const auto entry_line = [game_view](RunState& s) {
      if (game_view) return consumers::ChatEntryOpen(s) ? consumers::ChatEntryText(s) : std::string("(closed)");
      const ui::MessagePanel& panel = s.front_end->Messages();
      return panel.entry_active ? panel.entry : std::string("(closed)");
    };
    std::string line_after_console_key;
    bool console_after_key = true;
    std::string line_after_escape;
    bool menu_after_escape = true;
    bool debug_after = false;
    std::string notice;
    Drive({
        {"the chat's screen",
         [game_view](RunState& s) { return game_view ? s.screen_mode == 0 : OnPage(s, frontend::kPageTeams); },
         open_entry},
        {"the entry open", entry_open,
         [game_view](RunState&, FakeWindow& window) {
           window.events = game_view ? std::vector<WindowEvent>{} : KeyPressed("enter");
           for (const WindowEvent& e : Typed("half a line")) window.events.push_back(e);
           for (const WindowEvent& e : KeyPressed("f12")) window.events.push_back(e);
         }},
        {"the console key pressed", [](RunState&) { return true; },
         [&](RunState& s, FakeWindow& window) {
           line_after_console_key = entry_line(s);
           console_after_key = s.command_dialogue->IsOpen();
           window.events = KeyPressed("escape");
         }},
        {"escape pressed", [](RunState&) { return true; },
         [&](RunState& s, FakeWindow& window) {
           line_after_escape = entry_line(s);
           menu_after_escape = s.game_menu.IsOpen();
           open_entry(s, window);
         }},
        {"the entry open for the command", entry_open, type_line("debug physics")},
        {"the command's line", [](RunState&) { return true; },
         [&](RunState& s, FakeWindow& window) {
           debug_after = s.command_dialogue->PhysicsDebug();
           if (!s.session->chat_log.empty()) notice = s.session->chat_log.back().text;
           open_entry(s, window);
         }},
        {"the entry open again", entry_open, type_line("good luck all")},
        {"the ordinary line", [](RunState&) { return true; }, [](RunState&, FakeWindow&) {}},
        {"its request at the server", [](RunState&) { return true; }, [](RunState&, FakeWindow&) {}},
    });
    EXPECT_EQ(line_after_console_key, "half a line");
    EXPECT_FALSE(console_after_key);
    EXPECT_EQ(line_after_escape, "(closed)");
    EXPECT_FALSE(menu_after_escape);
    EXPECT_TRUE(debug_after);
    EXPECT_EQ(notice, "Physics debug: ON");
    const std::vector<std::string> sent = ChatsSent(*server);
    EXPECT_FALSE(AnyHolds(sent, "half a line")) << "escape cancelled it";
    EXPECT_FALSE(AnyHolds(sent, "debug physics")) << "never broadcast";
    EXPECT_TRUE(AnyHolds(sent, "good luck all"));
  }
};

TEST_F(RunChatLineTest, InTheLobby) { ExpectConsoleLineRunsAndOrdinaryLineIsSent(false); }

TEST_F(RunChatLineTest, InTheGameView) { ExpectConsoleLineRunsAndOrdinaryLineIsSent(true); }

}  // namespace
}  // namespace quorvel::client
