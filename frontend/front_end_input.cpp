/*
 * Turns one UI event into at most one request for the caller, updating the front end's own page,
 * messages and pointer state on the way. HandleInput offers the event to its handlers in a fixed
 * order, and the first one that takes it ends the walk: prompts, navigation bar, information
 * pages, chat, entry map, scroll bars, Escape, then page clicks. The handlers share the pointer
 * position cached by TrackPointer and the last snapshot_, so the pointer must be tracked before a
 * click is judged. Nothing here talks to the session; network and game effects leave as a
 * FrontEndAction.
 */
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "frontend/entry_map.h"
#include "frontend/front_end.h"
#include "frontend/server_address.h"

namespace quorvel::client::frontend {
namespace {

using ui::UiEvent;
using ui::UiEventKind;

// Left edges of the buttons, index for index with kNavButtonPage. HandleNavigation adds 86 for the
// inclusive right edge, so the first button covers 8 to 94 and the second starts at 97.
constexpr std::int32_t kNavButtonX[7] = {8, 97, 187, 277, 367, 457, 546};
constexpr std::int32_t kNavButtonPage[7] = {kPageEntry,     kPageTeams,     kPageSquads, kPageYourStats,
                                            kPageTeamStats, kPageUnitsInfo, kPageCredits};
// In screen pixels, inclusive: a pointer exactly 30 away from a marker still hits it.
constexpr double kHitRadius = 30.0;

bool IsClick(const UiEvent& e) { return IsPress(e) && e.key == ui::kUiKeyMouse1; }

// Inclusive bounds of the same rectangle that EntryMapPosition scales into: 342 wide from 291 and
// 343 high from 4. Change both together, or clicks and markers drift apart.
bool InEntryMap(std::int32_t x, std::int32_t y) { return x >= 291 && x <= 633 && y >= 4 && y <= 347; }

// Holds a huge or non-finite map coordinate inside the integer range before truncation.
std::int32_t TruncatePixel(double v) {
  // The negated comparison also catches NaN, which fails every ordered test. Converting NaN or an
  // out-of-range double to an integer is undefined, so this must come before the cast.
  if (!(v > -1.0e6)) return -1000000;
  if (v > 1.0e6) return 1000000;
  return static_cast<std::int32_t>(v);
}

}  // namespace

// Scales land units to screen pixels and flips y, since land y grows upward and screen y downward.
// On a 1000 by 1000 land, (500, 250) gives x = 0.5 * 342 + 291 = 462 and y = 0.75 * 343 + 4 =
// 261.25, cut to 261.
EntryMapPoint EntryMapPosition(float x, float y, float land_width, float land_height) {
  // Without a loaded map, or with a NaN size, the point lands far off screen, beyond kHitRadius of
  // any spot InEntryMap accepts, so it can't be hit.
  if (!(land_width > 0.0f) || !(land_height > 0.0f)) return {-1000, -1000};
  return {TruncatePixel(static_cast<double>(x) / land_width * 342.0 + 291.0),
          TruncatePixel((1.0 - static_cast<double>(y) / land_height) * 343.0 + 4.0)};
}

// Returns the entity id of the nearest marker within kHitRadius, or -1. With markers 12 and 9
// pixels away the second wins; on a tie the earlier one in the snapshot stays.
std::int32_t FrontEnd::HitEntryPoint(std::int32_t x, std::int32_t y) const {
  if (!InEntryMap(x, y)) return -1;
  std::int32_t best = -1;
  double best_distance = 0.0;
  for (const EntryPoint& point : snapshot_.entry_points) {
    const EntryMapPoint at = EntryMapPosition(point.x, point.y, snapshot_.land_width, snapshot_.land_height);
    const double distance = std::hypot(static_cast<double>(at.x) - x, static_cast<double>(at.y) - y);
    // A negative best doubles as "nothing found yet", so this relies on entity ids being zero or
    // more.
    if (distance <= kHitRadius && (best < 0 || distance < best_distance)) {
      best = point.entity_id;
      best_distance = distance;
    }
  }
  return best;
}

// Caches what later steps read instead of the event: HandleEntryClick takes both the position and
// the select-button flag from here.
void FrontEnd::TrackPointer(std::int32_t x, std::int32_t y) {
  pointer_x_ = x;
  pointer_y_ = y;
  hovered_entry_point_ = HitEntryPoint(x, y);
  pointer_over_select_ = x >= 227 && x <= 277 && y >= 177 && y <= 193;
}

// The order of the checks below is the priority of the handlers. Moving one changes who gets a key
// or click that several could use.
FrontEndAction FrontEnd::HandleInput(const UiEvent& event, std::uint64_t now) {
  if (event.kind == UiEventKind::kPointerMove || event.kind == UiEventKind::kWheel ||
      (event.kind == UiEventKind::kKey && event.key == ui::kUiKeyMouse1)) {
    // Runs before any handler so that a click is judged at its own position, even if no move event
    // came first.
    TrackPointer(event.x, event.y);
  }
  if (event.kind == UiEventKind::kFocus) OnWindowFocus(event.focus);
  // Without the window's focus only hover state follows the pointer.
  if (!pointer_visible_ && event.kind != UiEventKind::kFocus && event.kind != UiEventKind::kPointerMove) return {};

  // Relies on the enum order: pages up to kPageLoading are the prompts and waiting pages, and
  // nothing below this line runs for them.
  if (page_ <= kPageLoading) return HandlePromptInput(event);

  FrontEndAction action;
  // Comes before the page handlers so that the bar works on every lobby page. It may change page_,
  // hence the immediate return.
  if (HandleNavigation(event, now, action)) return action;

  // The information pages are the enum values from kPageSquads up. An event they don't use goes on
  // to the checks below.
  if (page_ >= kPageSquads && info_pages_.HandleInput(event, now)) {
    if (info_pages_.Page() == kInfoSquads && info_pages_.SquadAction() == 1 && info_pages_.SquadField() >= 0) {
      message_panel_.Reset();
    }
    std::uint32_t sound = kSoundNone;
    if (event.kind == UiEventKind::kText) sound = kSoundKeyPress;
    if (event.kind == UiEventKind::kKey && event.key == ui::kUiKeyMouse1) sound = kSoundClick;
    // A statistics request raised by this event replaces the plain sound action, since one call
    // can return only one action.
    return TakeStatisticsRequest(FrontEndAction(kActionNone, sound));
  }

  if (page_ == kPageTeams || page_ == kPageEntry || page_ == kPageSquads) {
    const int result = message_panel_.HandleInput(event, now);
    // Sending an empty entry makes no chat action and ends at the result check below.
    if (result == ui::kMessagePanelSend && !message_panel_.entry.empty()) {
      FrontEndAction chat(kActionSendChat, kSoundNone);
      chat.text = std::move(message_panel_.entry);
      // A moved-from string has an unspecified value, so the entry is cleared explicitly before
      // the next message is typed.
      message_panel_.entry.clear();
      return chat;
    }
    if (result != ui::kMessagePanelUnused) return {};
  }

  // Placed after the message panel, so an M that the panel uses as text doesn't also toggle the
  // map.
  if (page_ == kPageEntry && IsPress(event) && event.key == ui::kUiKeyM) {
    map_shown_ = !map_shown_;
    // The old hover belongs to the view being left; the next tracked pointer event finds it again.
    hovered_entry_point_ = -1;
    entry_message_.clear();
    entry_message_temporary_ = false;
    return {};
  }
  if (page_ == kPageEntry && map_shown_ &&
      // The entry map only picks units: its markers open no dialogue.
      ui::HandleMapInput(map_screen_, event, &snapshot_.hud, nullptr, nullptr) == ui::kMapTarget) {
    FrontEndAction target(kActionTargetUnit, kSoundNone);
    target.value = map_screen_.target_request;
    return target;
  }

  if (event.kind == UiEventKind::kPointerMove) TrackPointer(event.x, event.y);
  // Goes before the click handling: a click that a list's scroll bar uses must not also choose
  // that team.
  if (HandleScrollBars(event, now)) return {};

  if (IsPress(event) && event.key == ui::kUiKeyEscape) {
    // With a vehicle, Escape goes back to the game and keeps the session; without one it returns
    // to the address prompt and disconnects.
    if (snapshot_.has_vehicle) return FrontEndAction(kActionReturnToGame, kSoundNone);
    PromptServerAddress();
    return FrontEndAction(kActionDisconnect, kSoundNone);
  }
  if (page_ == kPageEntry && event.kind == UiEventKind::kWheel && event.x >= 12 && event.x <= 278 && event.y >= 203 &&
      event.y <= 345) {
    // A wheel value of 1 scrolls the roster by -3, and -1 by 3.
    roster_bar_.ScrollBy(event.wheel * -3);
    return {};
  }
  if (!IsClick(event)) return {};
  // While a team request is pending, clicks on the teams page fall through and do nothing, so a
  // second choice can't be sent.
  if (page_ == kPageTeams && !team_request_pending_) return HandleTeamClick(event);
  if (page_ == kPageEntry) return HandleEntryClick(now);
  return {};
}

// Losing focus clears pointer_visible_, which makes HandleInput drop keys, clicks and wheel events
// until focus returns. The dialog and the information pages are told as well, whichever page is
// showing.
void FrontEnd::OnWindowFocus(bool focused) {
  pointer_visible_ = focused;
  ui::UiEvent focus;
  focus.kind = UiEventKind::kFocus;
  focus.focus = focused;
  dialog_.HandleKey(focus);
  info_pages_.HandleInput(focus, 0);
}

// Drives the pages before the lobby. With no active dialog, as while waiting, only Escape has an
// effect; otherwise the dialog's result decides, and just an accepted entry gets past the switch.
FrontEndAction FrontEnd::HandlePromptInput(const UiEvent& event) {
  if (!dialog_.IsActive()) {
    if (IsPress(event) && event.key == ui::kUiKeyEscape) {
      PromptServerAddress();
      return FrontEndAction(kActionDisconnect, kSoundNone);
    }
    return {};
  }
  switch (dialog_.HandleKey(event)) {
    case ui::kTextDialogChanged:
      return FrontEndAction(kActionNone, kSoundKeyPress);
    case ui::kTextDialogCancelled:
      // Cancelling steps back one stage: the address prompt quits, and a password prompt returns
      // to the handle and tells the session so.
      if (page_ == kPageServer) return FrontEndAction(kActionQuit, kSoundNone);
      if (page_ == kPagePassword || page_ == kPageNewPassword) {
        PromptHandle();
        return FrontEndAction(kActionBackToHandle, kSoundNone);
      }
      PromptHandle();
      return {};
    case ui::kTextDialogAccepted:
      break;
    default:
      return {};
  }
  if (page_ == kPageServer) {
    std::string typed = dialog_.Entry();
    try {
      // Called only for its exception; the parsed address is discarded and the typed text travels
      // in the action. A bad address leaves the dialog open with the parser's message.
      ParseServerAddress(typed, kDefaultServerPort);
    } catch (const std::invalid_argument& error) {
      SetMessage(error.what());
      return {};
    }
    // Must precede the move below, which may leave typed empty.
    Connect(typed);
    FrontEndAction action(kActionConnect, kSoundClick);
    action.text = std::move(typed);
    return action;
  }
  if (page_ == kPageHandle) {
    if (dialog_.Entry().empty()) {
      SetMessage("Enter a handle of 1 to 24 characters");
      return {};
    }
    // Copied before the dialog closes, because closing wipes the entry.
    handle_in_use_ = dialog_.Entry();
    account_label_ = handle_in_use_;
    dialog_.Close();
    page_ = kPagePending;
    FrontEndAction action(kActionSubmitHandle, kSoundClick);
    action.text = handle_in_use_;
    return action;
  }
  // The password goes straight into the action; closing the dialog wipes the entry.
  FrontEndAction action(kActionSubmitPassword, kSoundClick);
  action.text = dialog_.Entry();
  dialog_.Close();
  page_ = kPagePending;
  return action;
}

// Hands out a waiting statistics request in place of `otherwise`. Taking it discards the other
// action, including its sound.
FrontEndAction FrontEnd::TakeStatisticsRequest(FrontEndAction otherwise) {
  std::optional<StatsRequest> request = info_pages_.TakeStatsRequest();
  if (!request) return otherwise;
  FrontEndAction action(kActionRequestStatistics, kSoundClick);
  action.text = std::move(request->handle);
  action.value = request->current ? 1 : 0;
  return action;
}

// Writes `action` only when it returns true. The bar spans y 463 to 476; x = 200 falls in 187 to
// 273 and opens the squads page, while x = 95 lies in a gap and leaves the event to later
// handlers.
bool FrontEnd::HandleNavigation(const UiEvent& event, std::uint64_t now, FrontEndAction& action) {
  if (!IsClick(event) || event.y < 463 || event.y > 476) return false;
  for (int button = 0; button < 7; ++button) {
    if (event.x < kNavButtonX[button] || event.x > kNavButtonX[button] + 86) continue;
    // The entry page needs a team. The button ranges don't overlap, so skipping this one makes the
    // click count as unused.
    if (button == 0 && snapshot_.own_team == 0) continue;
    entry_switch_time_ = 0;
    message_panel_.Reset();
    page_ = kNavButtonPage[button];
    if (button <= 1) {
      EnterTeamPages(button == 0);
    } else {
      // A briefing document that cannot be read throws to the frame, which shows its text.
      info_pages_.SelectPage(button - 2, account_label_, now);
    }
    action = TakeStatisticsRequest(FrontEndAction(kActionNone, kSoundClick));
    return true;
  }
  return false;
}

bool FrontEnd::HandleScrollBars(const UiEvent& event, std::uint64_t now) {
  bool used = false;
  if (page_ == kPageTeams) {
    for (TeamBox& box : team_boxes_) {
      // The bar is called before `|| used`, so short-circuiting can't keep the second box from
      // seeing the event.
      used = box.list_bar.HandleInput(event) || used;
      bool over = box.pointer_over;
      if (event.kind == UiEventKind::kPointerMove) over = box.Contains(event.x, event.y);
      if (event.kind == UiEventKind::kFocus && !event.focus) over = false;
      if (over != box.pointer_over) {
        if (!box.selected) box.NoteChange(now);
        box.pointer_over = over;
      }
      // Over the list but off its bar, the box scrolls here; over the bar itself the wheel is left
      // to the bar's HandleInput.
      if (event.kind == UiEventKind::kWheel && box.pointer_over && !box.list_bar.Contains(event.x, event.y)) {
        box.list_bar.ScrollBy(event.wheel * -3);
      }
    }
  } else if (page_ == kPageEntry) {
    used = roster_bar_.HandleInput(event);
  }
  return used;
}

FrontEndAction FrontEnd::HandleTeamClick(const UiEvent& event) {
  for (int side = 0; side < 2; ++side) {
    if (!team_boxes_[side].Contains(event.x, event.y)) continue;
    const FrontEndTeamColumn& column = snapshot_.columns[side];
    // A capacity below 1 means no limit. Testing that first also keeps a negative capacity from
    // turning into a huge size_t. With capacity 8, the eighth player fills the team.
    if (snapshot_.team_capacity >= 1 && column.players.size() >= static_cast<std::size_t>(snapshot_.team_capacity)) {
      team_request_pending_ = false;
      teams_message_ = "The team you chose is full!  Select the other team.";
      return {};
    }
    team_request_pending_ = true;
    FrontEndAction action(kActionChooseTeam, kSoundClick);
    action.value = column.team_id;
    return action;
  }
  return {};
}

// Takes no event: it relies on TrackPointer having stored this click's position.
FrontEndAction FrontEnd::HandleEntryClick(std::uint64_t now) {
  if (pointer_over_select_) {
    vehicle_ = vehicle_ == 0 ? 1 : 0;
    return FrontEndAction(kActionNone, kSoundClick);
  }
  if (map_shown_ || !InEntryMap(pointer_x_, pointer_y_)) return {};
  // Inclusive, so a click at exactly spawn_wait_until is still told to wait.
  if (now <= snapshot_.spawn_wait_until) {
    entry_message_temporary_ = true;
    entry_message_ = "Your government is still processing your request for a new vehicle, please be patient...";
    return {};
  }
  if (snapshot_.spawn_pending) return {};
  // Searched again rather than taken from hovered_entry_point_, because the snapshot may have
  // changed since the pointer last moved.
  const std::int32_t hit = HitEntryPoint(pointer_x_, pointer_y_);
  for (const EntryPoint& point : snapshot_.entry_points) {
    if (hit < 0 || point.entity_id != hit) continue;
    // Team 0 is excluded so that a player without a team doesn't match a point that has none.
    if (point.team != 0 && point.team == snapshot_.own_team) {
      entry_message_.clear();
      FrontEndAction action(kActionRequestEntry, kSoundClick);
      action.value = point.entity_id;
      action.second_value = static_cast<std::int32_t>(vehicle_);
      return action;
    }
    entry_message_ = "That's not your base!  Choose an entry point by selecting a flag of your team color on the map.";
    return {};
  }
  return {};
}

}  // namespace quorvel::client::frontend
