/*
 * Passes each window event down a fixed chain of receivers until one uses it up: the command
 * dialogue, the overlays, then the front end, map or chat, and last the mods and the game's key
 * bindings. Route drives the chain, and a helper that returns true ends it. RouteState carries the
 * pointer, screen mode, held keys and mouse movement from one event to the next. Input is reset
 * when a screen opens or closes, so that a key held across the change does not stay down.
 */
#include "app/event_routing.h"

#include <exception>

#include "app/session_script.h"
#include "settings/control_bindings.h"

namespace quorvel::client {
namespace {

using osk::renderer::WindowEvent;
using osk::renderer::WindowEventKind;

constexpr int kConnectionDisconnected = 0;
constexpr int kConnectionReadyState = 8;
constexpr int kConnectionFailed = 9;
constexpr int kFrontEndTeamsPage = 7;

// Losing focus can arrive in two forms: as its own kind, or as FocusGained with down false.
bool IsFocusLoss(const WindowEvent& e) {
  return e.kind == WindowEventKind::FocusLost || (e.kind == WindowEventKind::FocusGained && !e.down);
}

}  // namespace

// The widths belong to a height of 480: 854 is about 16:9, 768 is 16:10 and 640 is 4:3. An open
// map keeps 640 in every aspect mode.
std::int32_t ChatInterfaceWidth(bool map_open, int aspect_mode) {
  if (map_open) return 640;
  return aspect_mode == 1 ? 854 : aspect_mode == 2 ? 768 : 640;
}

ui::GameMenuContext BuildGameMenuContext(const GameMenuFacts& facts) {
  ui::GameMenuContext context;
  context.renderer_not_d3d9 = facts.renderer != "d3d9";
  context.renderer_is_d3d11 = facts.renderer == "d3d11";
  context.ready = facts.connection_state == kConnectionReadyState;
  context.team_chosen = facts.local_team > 0 && !facts.team_switch_pending;
  context.restart_offered = facts.restart_offered;
  // The states in between count too, so state 3 gives connected without ready.
  context.connected = facts.connection_state != kConnectionDisconnected && facts.connection_state != kConnectionFailed;
  context.audio_driver = "XAudio2";
  context.displays = facts.displays;
  context.version_label = facts.version_label;
  return context;
}

EventRouter::EventRouter(RouteState& state, RouteServices& services, ui::GameMenu& menu, ClientSettings& menu_settings,
                         ControlBindings& bindings, ControlBindings& list_bindings)
    : state_(state),
      services_(services),
      menu_(menu),
      menu_settings_(menu_settings),
      bindings_(bindings),
      list_bindings_(list_bindings) {}

// Tells mods whether the game itself has the input. Unlike IsGameInputAllowed, it is false for an
// open map and for every front-end page.
bool EventRouter::GameInputFree() {
  return state_.screen_mode == 0 && !menu_.IsOpen() && !services_.HelpVisible() && !services_.ConsoleOpen() &&
         !services_.ChatEntryOpen() && !state_.map_open;
}

// Decides whether held actions and the console hotkey may work. An open map does not block them,
// but its marker dialog and the chat entry do. Outside screen mode 0 the page number must be at
// least 7, and the page must not be claiming escape.
bool EventRouter::IsGameInputAllowed() {
  if (menu_.IsOpen() || services_.HelpVisible() || services_.ConsoleOpen()) return false;
  if (state_.screen_mode != 0) {
    return services_.FrontEndPage() >= kFrontEndTeamsPage && !services_.FrontEndTakesEscape();
  }
  return !services_.ChatEntryOpen() && !services_.MarkerDialogOpen();
}

// The position comes from the stored pointer and not from the event, so Route stores a move before
// it calls this.
ui::UiEvent EventRouter::ToUi(const WindowEvent& e) {
  std::int32_t x = 0;
  std::int32_t y = 0;
  services_.ToLogical(state_.pointer_x, state_.pointer_y, x, y);
  return ScriptKeyEvent(e, {x, y});
}

void EventRouter::Route(const WindowEvent& e, std::uint64_t clock) {
  services_.SetPresenterAspect(state_.screen_mode == 0 ? state_.aspect_mode : 0);
  // Taken before any receiver acts, so mods are told the state in which the event arrived.
  const bool free = GameInputFree();
  const bool focus_event = e.kind == WindowEventKind::FocusLost || e.kind == WindowEventKind::FocusGained;
  if (focus_event) {
    // The front end follows the window's focus even while another screen takes the event.
    services_.FrontEndFocus(e.kind == WindowEventKind::FocusGained && e.down);
    // The answer is ignored, so a mod cannot keep a focus change from the others. The later call
    // leaves focus events out, which avoids delivering them twice.
    RouteEventToMods(e, free, clock);
  }
  if (RouteEventToCommandDialogue(e, clock)) {
    state_.dx = 0.0f;
    state_.dy = 0.0f;
    state_.wheel = 0.0f;
    return;
  }
  // Comes before the overlays can use up the event, so the held actions are let go even when a
  // menu or the console takes it.
  RouteEventToControls(e, clock);
  if (e.kind == WindowEventKind::PointerMove) {
    state_.pointer_x = e.x;
    state_.pointer_y = e.y;
  }
  if (HandleUiInput(ToUi(e), clock)) return;
  if (state_.screen_mode == 1) {
    if (e.kind == WindowEventKind::FocusLost) services_.ResetInputState(clock);
    RouteEventToFrontEnd(ToUi(e), clock);
    return;
  }
  if (state_.screen_mode == 0) {
    // An open map ends the chain here, so neither mods nor game bindings get an event that is not
    // a focus change.
    if (state_.map_open) {
      RouteKeyEvent(e, clock);
      return;
    }
    if (RouteEventToChatEntry(ToUi(e), clock)) return;
    if (TrackShiftKey(e, clock)) return;
  }
  if (!focus_event && RouteEventToMods(e, free, clock)) return;
  switch (e.kind) {
    case WindowEventKind::FocusLost:
      services_.ResetInputState(clock);
      break;
    case WindowEventKind::MouseDelta:
      if (state_.screen_mode == 0 && !services_.ChatEntryOpen() && !state_.map_open &&
          !services_.DiagnosticsDragging()) {
        // Movements add up until they are cleared: 3 followed by -1 leaves 2.
        state_.dx += e.x;
        state_.dy += e.y;
        state_.wheel += e.wheel;
      }
      break;
    case WindowEventKind::Key:
      if (state_.screen_mode == 0) bindings_.HandleKey(e.key, e.down, clock);
      break;
    default:
      break;
  }
}

// Mods get pointer positions in logical coordinates. The conversion is made on a copy, so the
// caller's event keeps its window coordinates.
bool EventRouter::RouteEventToMods(const WindowEvent& e, bool free, std::uint64_t clock) {
  WindowEvent copy = e;
  if (copy.kind == WindowEventKind::PointerMove) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    services_.ToLogical(e.x, e.y, x, y);
    copy.x = static_cast<float>(x);
    copy.y = static_cast<float>(y);
  }
  return services_.ModsTakeEvent(copy, free, clock);
}

bool EventRouter::RouteEventToCommandDialogue(const WindowEvent& e, std::uint64_t clock) {
  // A focus loss releases the console's input but is not used up, since only key events can return
  // true here.
  if (IsFocusLoss(e)) services_.ReleaseConsoleInput(clock);
  if (e.kind != WindowEventKind::Key) return false;
  if (!services_.ConsoleHotkey(e.key, e.down, e.repeat, clock, IsGameInputAllowed())) return false;
  services_.ResetInputState(clock);
  state_.voice_key_held = false;
  return true;
}

void EventRouter::RouteEventToControls(const WindowEvent& e, std::uint64_t clock) {
  const bool blocked = !IsGameInputAllowed() || services_.DiagnosticsDragging() || e.kind == WindowEventKind::FocusLost;
  if (blocked || (e.kind == WindowEventKind::FocusGained && !e.down)) {
    // While blocked, any event releases everything, so a key held before the block has to be
    // pressed again afterwards.
    list_bindings_.ReleaseAll(clock);
  } else if (e.kind == WindowEventKind::Key) {
    list_bindings_.HandleKey(e.key, e.down, clock);
  }
  // The list bindings serve only their held actions.
  list_bindings_.TakeQueuedInputs();
  list_bindings_.TakeActions();
}

void EventRouter::RouteEventToFrontEnd(const ui::UiEvent& u, std::uint64_t clock) {
  // An exception from the front end becomes a message and an error sound, and routing goes on with
  // the next event.
  try {
    services_.FrontEndInput(u, clock);
  } catch (const std::exception& error) {
    services_.CountFailure();
    services_.FrontEndMessage(error.what());
    services_.PlaySound("CLICK_ERR", 1.0f);
  }
}

bool EventRouter::RouteEventToChatEntry(ui::UiEvent u, std::uint64_t clock) {
  const std::int32_t w = ChatInterfaceWidth(state_.map_open, state_.aspect_mode);
  // The right side follows the width: at 640 the first area ends at 510 and the second spans 501
  // to 509; at 854 they become 724 and 715 to 723.
  services_.LayOutChatPanel({142, 358, w - 130, 458}, {w - 139, 361, w - 131, 455});
  if (w != 640) {
    std::int32_t vx = 0;
    std::int32_t vy = 0;
    std::int32_t vw = 0;
    std::int32_t vh = 0;
    services_.InterfaceViewport(vx, vy, vw, vh);
    // A window without an interface area keeps the 4:3 pointer.
    if (vw > 0 && vh > 0) {
      // Maps the window pointer into the wide interface: with a viewport at 0 that is 1708 wide
      // and w at 854, a pointer at 1000 gives 500.
      u.x =
          WholeEventValue((state_.pointer_x - static_cast<float>(vx)) * static_cast<float>(w) / static_cast<float>(vw));
      u.y = WholeEventValue((state_.pointer_y - static_cast<float>(vy)) * 480.0f / static_cast<float>(vh));
    }
  }
  const bool was_open = services_.ChatEntryOpen();
  const int c = services_.HudMessageKey(u, clock);
  if (c == kLineAccepted) {
    const std::string text = services_.ChatEntryText();
    if (!text.empty()) services_.SendChatLine(text);
  } else if (c == kKeyTyped) {
    services_.PlaySound("KEY_PRESS", 1.0f);
  }
  if (services_.ChatEntryOpen() != was_open) services_.ResetInputState(clock);
  // An entry that was open uses up every event, including the key that closes it; a nonzero code
  // covers the key that opens it.
  return was_open || c != 0;
}

// Receives every kind of event while the map is open. The marker dialog comes first, then the chat
// entry, then the map.
void EventRouter::RouteKeyEvent(const WindowEvent& e, std::uint64_t clock) {
  if (e.kind == WindowEventKind::FocusLost) services_.ResetInputState(clock);
  const ui::UiEvent u = ToUi(e);
  if (services_.MarkerDialogOpen()) {
    services_.MapScreenInput(u, clock);
    return;
  }
  if (RouteEventToChatEntry(u, clock)) return;
  const bool fresh_press = e.kind == WindowEventKind::Key && e.down && !e.repeat;
  if (!fresh_press) {
    services_.MapScreenInput(u, clock);
    return;
  }
  // The marker dialog and the chat entry have already had their turn, so an m typed into either
  // does not close the map.
  if (e.key == "m" || (e.key == "escape" && !services_.CancelMapAction())) {
    state_.map_open = false;
    services_.ResetInputState(clock);
    return;
  }
  if (e.key != "escape") services_.MapScreenInput(u, clock);
}

// The shift state is updated before the dock is asked, so a shift event arrives with its own
// effect included. A focus loss clears it, because the release may never reach this window.
bool EventRouter::TrackShiftKey(const WindowEvent& e, std::uint64_t clock) {
  if (e.kind == WindowEventKind::Key && e.key == "shift") state_.shift_held = e.down;
  if (IsFocusLoss(e)) state_.shift_held = false;
  return services_.DockKey(ScriptKeyEvent(e, {0, 0}), state_.shift_held, clock);
}

// Offers the event to the diagnostics, console, menu and help in that order, so the first one open
// hides those behind it. A fresh escape that none of them used opens the menu.
bool EventRouter::HandleUiInput(const ui::UiEvent& u, std::uint64_t clock) {
  const bool allowed = IsGameInputAllowed();
  bool take_pointer = false;
  if (allowed) {
    // The diagnostics may take the pointer only where the mouse is not steering the game, during a
    // drag of their own, or for mouse3.
    take_pointer = state_.screen_mode == 1 || state_.map_open || !bindings_.mouse_control ||
                   services_.DiagnosticsDragging() || u.key_name == "mouse3";
  }
  if (services_.DiagnosticsTakeEvent(u, take_pointer)) {
    // No game key stays held behind the widgets.
    if (u.kind == ui::UiEventKind::kKey && !u.down) bindings_.HandleKey(u.key_name, false, clock);
    return true;
  }
  if (services_.ConsoleOpen()) {
    const int c = services_.ConsoleKey(u);
    if (c == kKeyTyped) {
      services_.PlaySound("KEY_PRESS", 1.0f);
    } else if (c == kLineAccepted) {
      services_.PlaySound("CLICK_MINOR", 0.7f);
      services_.PostHudNotice(services_.ConsoleReply());
    }
    // Releases may have gone to the console or to another window, so held input is cleared when it
    // closes or focus is lost.
    if (!services_.ConsoleOpen() || (u.kind == ui::UiEventKind::kFocus && !u.focus)) services_.ResetInputState(clock);
    return true;
  }
  if (menu_.IsOpen()) {
    const ui::GameMenuResult r = menu_.HandleInput(u, menu_settings_, services_.MenuContext(), clock);
    // Applied after each menu event, so edits take effect while the menu is open; ApplyPreferences
    // waits until it closes.
    services_.ApplyMenuSettings(menu_settings_);
    switch (r.cue) {
      case ui::kMenuCueNone:
        break;
      case ui::kMenuCueClosed:
        services_.PlaySound("SELECT_MENU", 1.0f);
        break;
      case ui::kMenuCueActivated:
        services_.PlaySound("SELECT_SUBMENU", 1.0f);
        break;
      case ui::kMenuCueRefused:
        services_.PlaySound("CLICK_MINOR", 1.0f);
        break;
      default:
        services_.PlaySound(u.key == ui::kUiKeyUp ? "SELECT_ITEM_UP" : "SELECT_ITEM_DOWN", 1.0f);
        break;
    }
    if (!menu_.IsOpen()) {
      try {
        services_.ApplyPreferences();
      } catch (const std::exception& error) {
        services_.CountFailure();
        services_.PostHudMessage(error.what());
      }
      services_.ResetInputState(clock);
      // Runs after the preferences and the reset, so a quit or disconnect cannot skip them.
      CarryOutMenuResult(r.result, clock);
    }
    return true;
  }
  if (services_.HelpVisible()) {
    services_.HelpInput(u);
    return true;
  }
  // Escape is left to a front-end page that claims it or to an open chat entry.
  const bool typing = state_.screen_mode == 1 ? services_.FrontEndTakesEscape() : services_.ChatEntryOpen();
  const bool fresh_escape = u.kind == ui::UiEventKind::kKey && u.key == ui::kUiKeyEscape && u.down && !u.repeat;
  if (!fresh_escape || typing) return false;
  if (state_.map_open && services_.CancelMapAction()) return true;
  OpenGameMenu(clock);
  return true;
}

void EventRouter::CarryOutMenuResult(std::int32_t result, std::uint64_t clock) {
  (void)clock;
  // A failing request is reported and the run goes on.
  try {
    switch (result) {
      case ui::kMenuHelp:
        services_.OpenHelp();
        break;
      case ui::kMenuMessageOfTheDay:
        services_.OpenMessageOfTheDay();
        break;
      case ui::kMenuQuit:
        state_.quit_requested = true;
        break;
      case ui::kMenuSwitchTeam:
        state_.team_switch_pending = true;
        // Team 1 asks for 2, and any other value asks for 1.
        services_.RequestTeam(services_.LocalTeam() == 1 ? 2 : 1);
        break;
      case ui::kMenuRestartToUpdate:
        state_.quit_requested = true;
        state_.restart_to_update = true;
        break;
      case ui::kMenuConnect:
        services_.Disconnect();
        state_.world_ready = false;
        // From the next event on, Route sends what the overlays leave to the front end.
        state_.screen_mode = 1;
        break;
      default:
        break;
    }
  } catch (const std::exception& error) {
    services_.CountFailure();
    services_.PostHudMessage(error.what());
    services_.PlaySound("CLICK_ERR", 1.0f);
  }
}

void EventRouter::OpenGameMenu(std::uint64_t clock) {
  // The menu edits a fresh copy of the preferences, with mouse control taken from the live
  // bindings.
  menu_settings_ = services_.SnapshotPreferences();
  menu_settings_.mouse_control = bindings_.mouse_control;
  if (services_.ConnectionState() == kConnectionReadyState) {
    // Once ready, the accepted tier replaces the stored preference in the menu; without one the
    // preference stays.
    if (const std::optional<int> tier = services_.AcceptedBandwidthTier()) menu_settings_.bandwidth = *tier;
  }
  menu_.OpenRoot();
  services_.ResetInputState(clock);
  state_.voice_key_held = false;
  services_.PlaySound("SELECT_MENU", 1.0f);
}

}  // namespace quorvel::client
