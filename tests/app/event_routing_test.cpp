/*
 * Feeds made-up window events to an EventRouter and checks which consumer receives them and in
 * what order. FakeRouteServices plays the consumers: a test sets its flags to choose who is open
 * or takes input, and its overrides append to one log. The router also changes the shared
 * RouteState, the menu, the settings and two sets of key bindings, which the tests read
 * afterwards. Screen mode and flags have to be set before the events are routed, because the
 * router decides as each event arrives.
 */
#include "app/event_routing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/control_bindings.h"
#include "tests/app/test_helpers.h"

namespace quorvel::client {
namespace {

using osk::renderer::WindowEvent;
using osk::renderer::WindowEventKind;

// The run's consumers as flags and a log: "<consumer> <event key or kind>".
class FakeRouteServices : public RouteServices {
 public:
  // Entries stand in call order and the tests compare the whole list, so a new entry in an
  // override changes many expectations. Mods, widgets and dock log the events offered to them just
  // while their flag is set, apart from pointer moves for the mods.
  std::vector<std::string> log;
  // Consumer state.
  bool help_visible = false;
  bool console_open = false;
  bool console_hotkey_takes = false;  // the hotkey takes every key press of "`"
  bool chat_open = false;
  bool marker_dialog = false;
  bool pending_map_action = false;
  bool dragging = false;
  bool diagnostics_take = false;
  bool mods_take = false;
  bool dock_takes = false;
  int front_end_page = 0;
  bool front_end_typing = false;
  // Empty means the call succeeds. Otherwise the text is thrown as the exception's message, which
  // lets a test find the same text again in the log.
  std::string front_end_throws;
  std::string apply_throws;
  std::string request_throws;
  int local_team = 1;
  int connection_state = 8;
  bool restart_offered = false;
  // Set by the fixture. Tests that build their own services leave it null, and MenuContext then
  // reports no pending team switch.
  const RouteState* state = nullptr;  // the router's, for the menu's team flag
  std::string chat_text = "hello";
  ui::UiRect chat_log;
  ui::UiRect chat_scroll;
  // Starts at -1, so a pointer event that did not reach HudMessageKey is not mistaken for one at
  // the left edge.
  std::int32_t last_chat_x = -1;
  std::vector<bool> front_end_focus;  // every focus change the front end was told of
  int failures = 0;

  // Motion and focus events carry no key name, so they are logged by the number of their kind, as
  // in "front end kind4".
  static std::string Name(const ui::UiEvent& u) {
    return u.key_name.empty() ? "kind" + std::to_string(int(u.kind)) : u.key_name;
  }
  static std::string Name(const WindowEvent& e) { return e.key.empty() ? "kind" + std::to_string(int(e.kind)) : e.key; }

  void ToLogical(float x, float y, std::int32_t& lx, std::int32_t& ly) override {
    // The cast cuts off fractions. A window pointer at 300 becomes 150, the number the pointer
    // test looks for.
    lx = static_cast<std::int32_t>(x / 2.0f);  // a window twice the interface's size
    ly = static_cast<std::int32_t>(y / 2.0f);
  }
  void PlaySound(const std::string& name, float volume) override {
    // Full volume is logged bare and any other volume gets " soft", so an expected "sound X" also
    // asserts a volume of 1.
    log.push_back("sound " + name + (volume == 1.0f ? "" : " soft"));
  }
  void SetPresenterAspect(int) override {}
  void ResetInputState(std::uint64_t) override { log.push_back("reset"); }
  bool ModsTakeEvent(const WindowEvent& e, bool free, std::uint64_t) override {
    // Pointer moves are logged even while the mods take nothing. A test can thus check the
    // converted coordinate and still let the event travel on.
    if (e.kind == WindowEventKind::PointerMove) log.push_back("mods pointer " + std::to_string(int(e.x)));
    if (mods_take) log.push_back("mods " + Name(e) + (free ? " free" : ""));
    return mods_take;
  }
  bool DiagnosticsDragging() override { return dragging; }
  bool DiagnosticsTakeEvent(const ui::UiEvent& u, bool take_pointer) override {
    if (diagnostics_take) log.push_back("widgets " + Name(u) + (take_pointer ? " pointer" : ""));
    return diagnostics_take;
  }
  bool ConsoleOpen() override { return console_open; }
  void ReleaseConsoleInput(std::uint64_t) override { log.push_back("console release"); }
  // Returns true for both press and release of the key, so neither goes further. The console opens
  // just on a press, and then just if the router says opening is allowed.
  bool ConsoleHotkey(const std::string& key, bool down, bool, std::uint64_t, bool open_allowed) override {
    if (!console_hotkey_takes || key != "`") return false;
    if (down && open_allowed) console_open = true;
    log.push_back("console hotkey");
    return true;
  }
  // The return value tells the router what happened: enter gives kLineAccepted, text gives
  // kKeyTyped, other input gives 0. Escape closes the console but still returns 0.
  int ConsoleKey(const ui::UiEvent& u) override {
    log.push_back("console " + Name(u));
    if (u.key == ui::kUiKeyEscape) console_open = false;
    return u.key == ui::kUiKeyEnter ? kLineAccepted : u.kind == ui::UiEventKind::kText ? kKeyTyped : 0;
  }
  std::string ConsoleReply() override { return "done"; }
  void PostHudNotice(const std::string& text) override { log.push_back("notice " + text); }
  void PostHudMessage(const std::string& text) override { log.push_back("message " + text); }
  void CountFailure() override { ++failures; }
  bool HelpVisible() override { return help_visible; }
  void HelpInput(const ui::UiEvent& u) override { log.push_back("help " + Name(u)); }
  void OpenHelp() override { log.push_back("open help"); }
  void OpenMessageOfTheDay() override { log.push_back("open motd"); }
  int FrontEndPage() override { return front_end_page; }
  bool FrontEndTakesEscape() override { return front_end_typing; }
  void FrontEndFocus(bool focused) override { front_end_focus.push_back(focused); }
  void FrontEndInput(const ui::UiEvent& u, std::uint64_t) override {
    // Logged before the throw, so a failing request still shows that the event arrived.
    log.push_back("front end " + Name(u));
    if (!front_end_throws.empty()) throw std::invalid_argument(front_end_throws);
  }
  void FrontEndMessage(const std::string& text) override { log.push_back("front end message " + text); }
  bool ChatEntryOpen() override { return chat_open; }
  bool MarkerDialogOpen() override { return marker_dialog; }
  void LayOutChatPanel(const ui::UiRect& log_rect, const ui::UiRect& scroll) override {
    chat_log = log_rect;
    chat_scroll = scroll;
  }
  // Gives the interface's place in the window. The 100 pixels on the left must be subtracted
  // before a pointer is scaled by the width of 1080.
  void InterfaceViewport(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height) override {
    x = 100;
    y = 0;
    width = 1080;  // a 1280 x 480 window, 16:9 interface centred... of 1080 pixels
    height = 960;
  }
  int HudMessageKey(const ui::UiEvent& u, std::uint64_t) override {
    // Stored before the check for an open entry, so pointer positions are recorded while the chat
    // is closed as well.
    last_chat_x = u.x;
    // While closed, just an enter press is taken, and it opens the entry. The 0 for other input
    // lets the event go on to the map or the controls.
    if (!chat_open) {
      if (u.kind == ui::UiEventKind::kKey && u.key == ui::kUiKeyEnter && u.down) {
        chat_open = true;
        log.push_back("chat open");
        return 1;
      }
      return 0;
    }
    log.push_back("chat " + Name(u));
    if (u.key == ui::kUiKeyEnter && u.down) {
      chat_open = false;
      return kLineAccepted;
    }
    if (u.key == ui::kUiKeyEscape && u.down) {
      chat_open = false;
      return 1;
    }
    // A plain key such as w returns 0 even with the entry open, yet the routing table expects it
    // to be kept from the controls. The router therefore cannot go by this value alone.
    return u.kind == ui::UiEventKind::kText ? kKeyTyped : 0;
  }
  std::string ChatEntryText() override { return chat_text; }
  void SendChatLine(const std::string& text) override { log.push_back("send " + text); }
  void MapScreenInput(const ui::UiEvent& u, std::uint64_t) override { log.push_back("map " + Name(u)); }
  bool CancelMapAction() override {
    // Closing the marker dialog counts as a cancelled action.
    const bool had = pending_map_action || marker_dialog;
    pending_map_action = false;
    marker_dialog = false;
    log.push_back(had ? "map cancel" : "map nothing to cancel");
    return had;
  }
  bool DockKey(const ui::UiEvent& u, bool shift, std::uint64_t) override {
    if (dock_takes) log.push_back("dock " + Name(u) + (shift ? " shift" : ""));
    return dock_takes;
  }
  ui::GameMenuContext MenuContext() override {
    // Built through the real BuildGameMenuContext, so the menu's rules about teams and connection
    // apply in these tests too.
    GameMenuFacts facts;
    facts.connection_state = connection_state;
    facts.local_team = local_team;
    facts.restart_offered = restart_offered;
    facts.team_switch_pending = state != nullptr && state->team_switch_pending;
    return BuildGameMenuContext(facts);
  }
  ClientSettings SnapshotPreferences() override {
    ClientSettings s;
    s.brightness = 1.0f;
    // Differs from the accepted tier of 3 on purpose: the escape test can then tell that opening
    // the menu replaced the stored value with the session's.
    s.bandwidth = 1;
    return s;
  }
  void ApplyMenuSettings(const ClientSettings& s) override { applied_brightness = s.brightness; }
  void ApplyPreferences() override {
    // Logs before it may throw, so a failed save still shows "apply". RequestTeam below throws
    // first, so a failed request leaves no "team" entry.
    log.push_back("apply");
    if (!apply_throws.empty()) throw std::runtime_error(apply_throws);
  }
  int ConnectionState() override { return connection_state; }
  std::optional<int> AcceptedBandwidthTier() override { return 3; }
  int LocalTeam() override { return local_team; }
  void RequestTeam(int team) override {
    if (!request_throws.empty()) throw std::runtime_error(request_throws);
    log.push_back("team " + std::to_string(team));
  }
  void Disconnect() override { log.push_back("disconnect"); }

  float applied_brightness = 0.0f;
};

// Keys and mouse buttons share this form: the name says which one, down tells press from release,
// and repeat marks a press produced by holding the key.
WindowEvent Key(const char* name, bool down, bool repeat = false) {
  WindowEvent e;
  e.kind = WindowEventKind::Key;
  e.key = name;
  e.down = down;
  e.repeat = repeat;
  return e;
}
WindowEvent Press(const char* name) { return Key(name, true); }
// Here x and y are distances moved. In Pointer below the same two fields hold an absolute position
// in window pixels, and the kind tells them apart.
WindowEvent Motion(float dx, float dy, float wheel = 0.0f) {
  WindowEvent e;
  e.kind = WindowEventKind::MouseDelta;
  e.x = dx;
  e.y = dy;
  e.wheel = wheel;
  return e;
}
WindowEvent Pointer(float x, float y) {
  WindowEvent e;
  e.kind = WindowEventKind::PointerMove;
  e.x = x;
  e.y = y;
  return e;
}
WindowEvent FocusLost() {
  WindowEvent e;
  e.kind = WindowEventKind::FocusLost;
  return e;
}
WindowEvent Text(const char* text) {
  WindowEvent e;
  e.kind = WindowEventKind::Character;
  // Typed text travels in the key field. The kind sets Text("a") apart from a press of the a key.
  e.key = text;
  return e;
}

class EventRoutingTest : public ::testing::Test {
 protected:
  EventRoutingTest() {
    folder_
        .Write("keymap",
               "axis x w moving_forward absolute 1\n"
               "touchkey 0 tab looking_at_player_list\n")
        .Write("keymap_tank", "");
    // The keymap files must be written before this. Both sets load the same ones, and the second
    // is then given just the player list action, so w is checked on bindings_ and tab on
    // list_bindings_.
    bindings_.LoadKeymaps(folder_.path(), 0);
    list_bindings_.LoadKeymaps(folder_.path(), 0);
    list_bindings_.RetainActions({"looking_at_player_list"}, true);
    menu_.Reset();
    // Lets the fake's menu context see the team switch that the router marks as pending.
    services_.state = &state_;
  }

  // Every event a little later than the last: the bindings refuse time going back.
  void Send(const std::vector<WindowEvent>& events) {
    for (const WindowEvent& e : events) router_.Route(e, clock_ += 10);
  }
  // For calls that take a time directly. It moves the same clock as Send, so the two can be mixed
  // without time running backwards.
  std::uint64_t Later() { return clock_ += 10; }

  std::uint64_t clock_ = 1000;

  testing::TempFolder folder_;
  RouteState state_;
  FakeRouteServices services_;
  ui::GameMenu menu_;
  ClientSettings settings_;
  ControlBindings bindings_;
  ControlBindings list_bindings_;
  // Declared last because it keeps references to the members above: they are built before it and
  // destroyed after it.
  EventRouter router_{state_, services_, menu_, settings_, bindings_, list_bindings_};
};

TEST_F(EventRoutingTest, EachScreenStateSendsEventsToItsConsumer) {
  struct Case {
    const char* name;
    std::function<void(RouteState&, FakeRouteServices&, ui::GameMenu&)> setup;
    std::vector<WindowEvent> events;
    std::vector<std::string> expected_log;
    // Tells whether w got as far as the controls. The log cannot show this, as the bindings are
    // real objects and write no entries.
    bool game_key_w_held;
  };
  const auto game_view = [](RouteState& s, FakeRouteServices&, ui::GameMenu&) { s.screen_mode = 0; };
  const Case cases[] = {
      {"game view: keys reach the controls", game_view, {Press("w")}, {}, true},
      {"front end: keys go to the front end only",
       [](RouteState& s, FakeRouteServices& f, ui::GameMenu&) {
         s.screen_mode = 1;
         f.front_end_page = 8;
       },
       {Press("w"), Text("a")},
       {"front end w", "front end a"},
       false},
      {"console hotkey first",
       [](RouteState& s, FakeRouteServices& f, ui::GameMenu&) {
         s.screen_mode = 0;
         // The fake opens the console on this press, which brings the "reset". After that both the
         // press and the release of w go to the console.
         f.console_hotkey_takes = true;
       },
       {Press("`"), Press("w"), Key("w", false)},
       {"console hotkey", "reset", "console w", "console w"},
       false},
      {"open chat entry takes keys before the controls",
       [](RouteState& s, FakeRouteServices& f, ui::GameMenu&) {
         s.screen_mode = 0;
         // The typed x makes the KEY_PRESS sound because the entry returns kKeyTyped for text. The
         // key w returns 0 and stays silent.
         f.chat_open = true;
       },
       {Press("w"), Text("x")},
       {"chat w", "chat x", "sound KEY_PRESS"},
       false},
      {"enter opens the chat, which then takes the keys",
       game_view,
       {Press("enter"), Press("w"), Press("enter")},
       {"chat open", "reset", "chat w", "chat enter", "send hello", "reset"},
       false},
      {"map open: keys go to the map, m closes it",
       [](RouteState& s, FakeRouteServices&, ui::GameMenu&) {
         s.screen_mode = 0;
         // The m closes the map by itself: it logs no "map m", just the reset. The second w then
         // reaches the controls, which is why w ends up held.
         s.map_open = true;
       },
       {Press("w"), Key("w", false), Press("m"), Press("w")},
       {"map w", "map w", "reset"},
       true},
      {"map marker dialog takes everything",
       [](RouteState& s, FakeRouteServices& f, ui::GameMenu&) {
         s.screen_mode = 0;
         s.map_open = true;
         // With the dialog open, m is input for the map and does not close it. Escape closes the
         // dialog through CancelMapAction, so no menu sound follows.
         f.marker_dialog = true;
       },
       {Press("m"), Press("escape")},
       {"map m", "map cancel"},
       false},
      {"help screen takes every event",
       [](RouteState& s, FakeRouteServices& f, ui::GameMenu&) {
         s.screen_mode = 0;
         // Escape is passed on as well, so the help screen gets it and the game menu stays shut.
         f.help_visible = true;
       },
       {Press("w"), Press("escape")},
       {"help w", "help escape"},
       false},
      {"refuel pad keys after the chat",
       [](RouteState& s, FakeRouteServices& f, ui::GameMenu&) {
         s.screen_mode = 0;
         // The shift press is itself logged with " shift", so the router has to record the shift
         // state before it offers the key to the dock.
         f.dock_takes = true;
       },
       {Press("shift"), Press("w")},
       {"dock shift shift", "dock w shift"},
       false},
      {"mods before the controls",
       [](RouteState& s, FakeRouteServices& f, ui::GameMenu&) {
         s.screen_mode = 0;
         f.mods_take = true;
       },
       {Press("w")},
       {"mods w free"},
       false},
  };
  // Each case gets new state, services, menu and main bindings, so a held key or an open screen
  // cannot leak into the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouteState state;
    FakeRouteServices services;
    ui::GameMenu menu;
    ClientSettings settings;
    ControlBindings bindings;
    bindings.LoadKeymaps(folder_.path(), 0);
    c.setup(state, services, menu);
    EventRouter router(state, services, menu, settings, bindings, list_bindings_);
    // One time for all events is enough here: the bindings are new for each case and refuse just a
    // time that goes back.
    for (const WindowEvent& e : c.events) router.Route(e, 1000);
    EXPECT_EQ(services.log, c.expected_log);
    EXPECT_EQ(bindings.HeldKeys().count("w") == 1, c.game_key_w_held);
  }
}

TEST_F(EventRoutingTest, WidgetsTakeAReleaseButTheGameKeyIsReleased) {
  state_.screen_mode = 0;
  Send({Press("w")});
  EXPECT_EQ(bindings_.HeldKeys().count("w"), 1u);
  // Switched on after the press, so the controls hold w when the widgets take its release. If the
  // release stopped at the widgets, w would stay held. The mouse button that follows is offered
  // with the pointer flag, the key without it.
  services_.diagnostics_take = true;
  Send({Key("w", false), Key("mouse3", true)});
  EXPECT_EQ(bindings_.HeldKeys().count("w"), 0u);
  EXPECT_EQ(services_.log, (std::vector<std::string>{"widgets w", "widgets mouse3 pointer"}));
}

TEST_F(EventRoutingTest, PointerMotionIsSummedOnlyInTheFreeGameView) {
  state_.screen_mode = 0;
  Send({Motion(3, 4, 1), Motion(1, 1)});
  EXPECT_FLOAT_EQ(state_.dx, 4.0f);
  EXPECT_FLOAT_EQ(state_.dy, 5.0f);
  EXPECT_FLOAT_EQ(state_.wheel, 1.0f);
  // A console hotkey throws the frame's motion away.
  services_.console_hotkey_takes = true;
  Send({Press("`"), Motion(2, 2)});
  // The hotkey wipes the 4 and 5 gathered so far, and the motion after it is not added because the
  // console is now open.
  EXPECT_FLOAT_EQ(state_.dx, 0.0f);
  EXPECT_FLOAT_EQ(state_.dy, 0.0f);
  // The open console takes the wheel event through the interface input.
  services_.console_open = false;
  state_.map_open = true;
  Send({Motion(2, 2)});
  EXPECT_FLOAT_EQ(state_.dx, 0.0f);
  state_.map_open = false;
  // A widget being dragged uses the mouse motion itself, so the same motion must not also turn the
  // game view.
  services_.dragging = true;
  Send({Motion(2, 2)});
  EXPECT_FLOAT_EQ(state_.dx, 0.0f);
  services_.dragging = false;
  // The absolute pointer is kept and handed to the mods in interface pixels.
  Send({Pointer(300, 200)});
  EXPECT_FLOAT_EQ(state_.pointer_x, 300.0f);
  EXPECT_EQ(services_.log.back(), "mods pointer 150");
  state_.screen_mode = 1;
  Send({Motion(2, 2)});
  EXPECT_FLOAT_EQ(state_.dx, 0.0f);
  // In the front end the motion is passed on as an input event and is not summed for the game.
  EXPECT_EQ(services_.log.back(), "front end kind4");
}

TEST_F(EventRoutingTest, FocusLossReleasesEverything) {
  state_.screen_mode = 0;
  Send({Press("w"), Press("tab"), Key("shift", true)});
  EXPECT_TRUE(list_bindings_.IsActionHeld("looking_at_player_list"));
  EXPECT_TRUE(state_.shift_held);
  services_.log.clear();
  // No key releases are sent: after the focus is gone they go to another window. The focus event
  // alone must let go of the held action and the shift state.
  Send({FocusLost()});
  EXPECT_FALSE(list_bindings_.IsActionHeld("looking_at_player_list"));
  EXPECT_FALSE(state_.shift_held);
  EXPECT_EQ(services_.log, (std::vector<std::string>{"console release", "reset"}));
}

TEST_F(EventRoutingTest, EscapeOpensTheMenuUnlessTextOrTheMapTakesIt) {
  // The chat entry open: escape closes the chat, not the menu.
  state_.screen_mode = 0;
  services_.chat_open = true;
  Send({Press("escape")});
  EXPECT_FALSE(menu_.IsOpen());
  EXPECT_FALSE(services_.chat_open);
  // The map with a pending action: escape only cancels it; the next one opens the menu.
  state_.map_open = true;
  services_.pending_map_action = true;
  services_.log.clear();
  // Here the fake returns true for the pending action, so this escape ends at the map. On the
  // second one it finds nothing to cancel and the menu opens, with the map still open beneath it.
  Send({Press("escape")});
  EXPECT_TRUE(state_.map_open);
  EXPECT_FALSE(menu_.IsOpen());
  Send({Press("escape")});
  EXPECT_TRUE(menu_.IsOpen());
  EXPECT_TRUE(state_.map_open);
  EXPECT_EQ(services_.log,
            (std::vector<std::string>{"map cancel", "map nothing to cancel", "reset", "sound SELECT_MENU"}));
  // The menu opened on a fresh copy of the preferences, with the session's tier.
  EXPECT_FLOAT_EQ(settings_.brightness, 1.0f);
  EXPECT_EQ(settings_.bandwidth, 3);
  // A key repeat of escape does not close it; a press does, and the settings are applied.
  Send({Key("escape", true, true)});
  EXPECT_TRUE(menu_.IsOpen());
  services_.log.clear();
  Send({Press("escape")});
  EXPECT_FALSE(menu_.IsOpen());
  // Closing has a fixed order: the sound, then saving the settings, then resetting the input.
  EXPECT_EQ(services_.log, (std::vector<std::string>{"sound SELECT_MENU", "apply", "reset"}));

  // Login pages of the front end: escape opens the menu; a typing page keeps it.
  for (int page : {0, 3, 6}) {
    ui::GameMenu menu;
    // A new RouteState starts in the front end, so no screen mode is set.
    RouteState state;
    FakeRouteServices services;
    services.front_end_page = page;
    EventRouter router(state, services, menu, settings_, bindings_, list_bindings_);
    // The bindings belong to the fixture and have already seen later times, so the clock must go
    // on from there.
    router.Route(Press("escape"), Later());
    EXPECT_TRUE(menu.IsOpen()) << page;
    EXPECT_FALSE(router.IsGameInputAllowed());
  }
  ui::GameMenu menu;
  RouteState state;
  FakeRouteServices services;
  services.front_end_page = 9;
  // A page that takes escape itself gets the key in place of the menu.
  services.front_end_typing = true;
  EventRouter router(state, services, menu, settings_, bindings_, list_bindings_);
  router.Route(Press("escape"), Later());
  EXPECT_FALSE(menu.IsOpen());
  EXPECT_EQ(services.log, std::vector<std::string>{"front end escape"});
}

TEST_F(EventRoutingTest, MenuResultsAreCarriedOutAfterApplying) {
  state_.screen_mode = 0;
  services_.local_team = 1;
  router_.OpenGameMenu(Later());
  // Root -> Options -> "Try to switch team".
  Send({Press("down"), Press("enter")});
  // Eight steps down lead to the team row of the options page. The count depends on the order of
  // the rows there and changes when a row is added above it.
  for (int i = 0; i < 8; ++i) Send({Press("down")});
  services_.log.clear();
  Send({Press("enter")});
  // The request comes last: the menu closes, the settings are applied and the input is reset
  // before team 2 is asked for, the other team from local team 1.
  EXPECT_EQ(services_.log, (std::vector<std::string>{"sound SELECT_SUBMENU", "apply", "reset", "team 2"}));
  EXPECT_TRUE(state_.team_switch_pending);
  // The menu now refuses a second change.
  router_.OpenGameMenu(Later());
  Send({Press("enter")});
  services_.log.clear();
  // The menu kept its rows, so the first enter opened the options and this one hits the team row
  // again. The pending flag makes it a minor click with no request. One escape then closes the
  // whole menu from the options page.
  Send({Press("enter")});
  Send({Press("escape")});
  EXPECT_EQ(services_.log, (std::vector<std::string>{"sound CLICK_MINOR", "sound SELECT_MENU", "apply", "reset"}));

  // A failing save is posted; the result still happens. A failing request is posted with the error click.
  services_.apply_throws = "Cannot save client-preferences.txt";
  services_.request_throws = "Not connected";
  // Must be cleared first. With a switch still pending the row would refuse, and the failing
  // request would not be reached.
  state_.team_switch_pending = false;
  services_.local_team = 2;
  router_.OpenGameMenu(Later());
  services_.log.clear();
  Send({Press("enter"), Press("enter")});  // both pages kept their rows
  EXPECT_EQ(services_.log, (std::vector<std::string>{"sound SELECT_SUBMENU", "sound SELECT_SUBMENU", "apply",
                                                     "message Cannot save client-preferences.txt", "reset",
                                                     "message Not connected", "sound CLICK_ERR"}));
  EXPECT_EQ(services_.failures, 2) << "both counted for the report";

  // Rows chosen by label.
  struct Case {
    // The last three fields are the state expected after enter. Restarting also sets the quit
    // flag, because the running game has to end first.
    const char* label;
    bool quit;
    bool restart;
    int screen_mode;
  };
  for (const Case& c : {Case{"Restart to Update", true, true, 0}, Case{"Quit Game", true, false, 0},
                        Case{"Connect to Server", false, false, 1}}) {
    RouteState state;
    state.screen_mode = 0;
    state.world_ready = true;
    FakeRouteServices services;
    // Offered in all three cases, though just the first one chooses the restart row.
    services.restart_offered = true;
    ui::GameMenu menu;
    ClientSettings settings;
    EventRouter router(state, services, menu, settings, bindings_, list_bindings_);
    router.OpenGameMenu(Later());
    // Walking by label keeps the test free of row positions. Labels have to match a root row
    // exactly, since the match is what ends the loop.
    const std::vector<ui::MenuItem> items = menu.BuildItems(settings, services.MenuContext());
    while (items[static_cast<size_t>(menu.Selected(0))].label != c.label) router.Route(Press("down"), Later());
    router.Route(Press("enter"), Later());
    EXPECT_EQ(state.quit_requested, c.quit) << c.label;
    EXPECT_EQ(state.restart_to_update, c.restart) << c.label;
    EXPECT_EQ(state.screen_mode, c.screen_mode) << c.label;
    // Going to connect leaves the game view, so the world no longer counts as ready. The two
    // quitting rows leave it as it was.
    EXPECT_EQ(state.world_ready, c.screen_mode == 0) << c.label;
  }
}

TEST_F(EventRoutingTest, FrontEndRequestFailureShowsItsTextAndClicks) {
  services_.front_end_page = 1;
  services_.front_end_throws = "Invalid server address";
  // Both events fail on their own: the exception from the first is caught in the router, so the
  // second is still delivered and reported the same way.
  Send({Press("enter"), Press("x")});
  EXPECT_EQ(services_.log,
            (std::vector<std::string>{"front end enter", "front end message Invalid server address", "sound CLICK_ERR",
                                      "front end x", "front end message Invalid server address", "sound CLICK_ERR"}));
  EXPECT_EQ(services_.failures, 2);
}

// The front end hears of every focus change, whichever screen takes the event.
TEST_F(EventRoutingTest, EveryFocusChangeReachesTheFrontEnd) {
  WindowEvent gained;
  gained.kind = WindowEventKind::FocusGained;
  gained.down = true;
  WindowEvent gained_up = gained;
  gained_up.down = false;  // a focus event that reports the focus gone
  state_.screen_mode = 0;
  Send({FocusLost()});
  router_.OpenGameMenu(Later());
  Send({gained});
  services_.console_open = true;
  Send({gained_up});
  // One event each in the game view, under the open menu and with the console open. The second and
  // third are of the same kind, so the value passed on must come from the event's down field.
  EXPECT_EQ(services_.front_end_focus, (std::vector<bool>{false, true, false}));
}

TEST_F(EventRoutingTest, WideChatPanelAndPointer) {
  state_.screen_mode = 0;
  struct Case {
    int aspect;
    bool map_open;
    ui::UiRect log;
    ui::UiRect scroll;
  };
  // The left edge stays at 142 and the right edges move by the extra width: 854 - 640 = 214 takes
  // 510 to 724, and 768 - 640 = 128 takes it to 638. An open map uses the 640-wide layout, so the
  // last row equals the first.
  const Case cases[] = {
      {0, false, {142, 358, 510, 458}, {501, 361, 509, 455}},
      {1, false, {142, 358, 724, 458}, {715, 361, 723, 455}},
      {2, false, {142, 358, 638, 458}, {629, 361, 637, 455}},
      {1, true, {142, 358, 510, 458}, {501, 361, 509, 455}},
  };
  for (const Case& c : cases) {
    state_.aspect_mode = c.aspect;
    state_.map_open = c.map_open;
    services_.marker_dialog = false;
    // Releasing a key that is not held changes nothing else. It is sent because the panel is laid
    // out while an event is routed.
    Send({Key("w", false, false)});
    EXPECT_EQ(services_.chat_log.x0, c.log.x0);
    EXPECT_EQ(services_.chat_log.x1, c.log.x1) << c.aspect;
    EXPECT_EQ(services_.chat_scroll.x0, c.scroll.x0);
    EXPECT_EQ(services_.chat_scroll.x1, c.scroll.x1);
    EXPECT_EQ(services_.chat_scroll.y1, c.scroll.y1);
  }
  // 16:9: the window pointer is mapped into the 854-wide interface.
  state_.aspect_mode = 1;
  state_.map_open = false;
  Send({Pointer(640, 480)});
  // Worked out: 640 - 100 = 540, and 540 * 854 / 1080 = 427, the middle of the 854-wide interface.
  EXPECT_EQ(services_.last_chat_x, static_cast<int>((640.0f - 100.0f) * 854.0f / 1080.0f));
}

TEST(EventRoutingParts, GameMenuContextOfTheRunsFacts) {
  GameMenuFacts facts;
  facts.renderer = "d3d9";
  facts.connection_state = 9;
  facts.local_team = 1;
  facts.team_switch_pending = true;
  ui::GameMenuContext context = BuildGameMenuContext(facts);
  EXPECT_FALSE(context.renderer_not_d3d9);
  EXPECT_FALSE(context.renderer_is_d3d11);
  EXPECT_FALSE(context.connected);
  // A local team is set, yet it does not count as chosen here. Below, with the same team, no
  // pending switch and a connection, it does.
  EXPECT_FALSE(context.team_chosen);
  facts.renderer = "d3d11";
  facts.connection_state = 3;
  facts.team_switch_pending = false;
  context = BuildGameMenuContext(facts);
  EXPECT_TRUE(context.renderer_is_d3d11);
  EXPECT_TRUE(context.connected);
  // State 3 counts as connected but not yet as ready, so the menu has to treat the two separately.
  EXPECT_FALSE(context.ready);
  EXPECT_TRUE(context.team_chosen);
  // No fact above sets the audio driver, so this text comes from a default.
  EXPECT_EQ(context.audio_driver, "XAudio2");
}

}  // namespace
}  // namespace quorvel::client
