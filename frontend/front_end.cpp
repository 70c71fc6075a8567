/*
 * Keeps the state behind the full-screen pages: which page shows, its texts, the prompt and the
 * timed step from the teams page to the entry page. Connection states arrive through
 * OnConnectionPhase, team replies through OnTeamChosen and ShowTeamSwitchResult, and the frame's
 * data through TakeSnapshot, which replaces snapshot_ whole and then runs the checks that depend
 * on time. page_ decides where a message lands and whether the timed step takes place. Connect has
 * to run before the new connection reports its first state, because it presets last_state_.
 */
#include "frontend/front_end.h"

#include <utility>

#include "net/protocol/secure_wipe.h"

namespace quorvel::client::frontend {
namespace {

// Ten steps of 80 ms make a full round last at least 800 ms.
constexpr std::uint32_t kAnimationStepMs = 80;
constexpr std::uint64_t kEntrySwitchDelayMs = 5000;

ui::MessagePanel MakeMessagePanel() {
  ui::MessagePanel panel;
  panel.rect = {33, 357, 606, 457};
  panel.scroll_bar.rect = {596, 360, 604, 455};
  panel.scroll_bar.colours = {1, {14, 12, 12, 11}};
  return panel;
}

}  // namespace

// The names are indexed by page number, so their order has to follow the page ids. A negative
// number or one past the last name gives "unknown".
const char* FrontEndPageName(std::int32_t page) {
  static constexpr const char* kNames[] = {"server",     "connecting", "handle",     "password", "new_password",
                                           "pending",    "loading",    "teams",      "entry",    "squads",
                                           "your_stats", "team_stats", "units_info", "credits"};
  if (page < 0 || page >= static_cast<std::int32_t>(std::size(kNames))) return "unknown";
  return kNames[page];
}

// Moving a short string may copy its characters and leave them behind, so the source's text is
// wiped too once it has been taken.
FrontEndAction::FrontEndAction(FrontEndAction&& other) noexcept
    : kind(other.kind),
      text(std::move(other.text)),
      sound(other.sound),
      value(other.value),
      second_value(other.second_value) {
  server::protocol::WipeString(other.text);
}

FrontEndAction& FrontEndAction::operator=(const FrontEndAction& other) {
  // Without this test a self-assignment would wipe the very text it is about to copy. The wipe
  // comes first because the assignment may free the old buffer or overwrite only part of it.
  if (this != &other) {
    server::protocol::WipeString(text);
    kind = other.kind;
    text = other.text;
    sound = other.sound;
    value = other.value;
    second_value = other.second_value;
  }
  return *this;
}

FrontEndAction& FrontEndAction::operator=(FrontEndAction&& other) noexcept {
  if (this != &other) {
    server::protocol::WipeString(text);
    kind = other.kind;
    text = std::move(other.text);
    server::protocol::WipeString(other.text);
    sound = other.sound;
    value = other.value;
    second_value = other.second_value;
  }
  return *this;
}

FrontEndAction::~FrontEndAction() { server::protocol::WipeString(text); }

FrontEnd::FrontEnd(ui::UiAssets& assets, std::string server_label, std::string account_label, std::string version_label)
    : assets_(&assets),
      server_label_(std::move(server_label)),
      account_label_(std::move(account_label)),
      version_label_(std::move(version_label)),
      team_boxes_{TeamBox(assets.Palette(), 0), TeamBox(assets.Palette(), 1)},
      message_panel_(MakeMessagePanel()),
      info_pages_(assets) {
  roster_bar_.rect = {264, 227, 273, 328};
  roster_bar_.colours = ui::MakeUiColorSet(assets.Palette(), 1);
  ResetEntryState();
  PromptServerAddress();
}

void FrontEnd::OpenPrompt(std::int32_t page, std::array<std::string, 3> lines, ui::TextDialogSetup setup,
                          std::string_view initial_text) {
  page_ = page;
  prompt_lines_ = std::move(lines);
  dialog_.Open(std::move(setup), initial_text);
  // The dialog's focus follows the window's.
  ui::UiEvent focus;
  focus.kind = ui::UiEventKind::kFocus;
  focus.focus = pointer_visible_;
  dialog_.HandleKey(focus);
}

void FrontEnd::PromptServerAddress() {
  status_line_.clear();
  OpenPrompt(kPageServer, {"Enter the Internet address of a game server", "that you wish to play on.", ""},
             {"Enter Server Internet Address:", 95, 293, 220, 72, 40, 0}, server_label_);
}

void FrontEnd::PromptHandle() {
  OpenPrompt(kPageHandle,
             {account_label_.empty() ? "Welcome to Quorvel!" : "Welcome back to Quorvel!",
              "Choose a handle you want to use.", ""},
             {"Enter Your Handle", 95, 293, 170, 72, 24, 0}, account_label_);
}

void FrontEnd::PromptPassword(bool new_handle) {
  if (new_handle) {
    OpenPrompt(kPageNewPassword, {"This is a new handle. ", "Supply a password, or you hit <esc>.", ""},
               {"New Account: Enter Password", 95, 293, 170, 72, 24, 1}, "");
  } else {
    OpenPrompt(kPagePassword, {"Enter your password for this handle, or hit <esc>.", "", ""},
               {"Enter Password", 95, 293, 170, 72, 24, 1}, "");
  }
}

// A state that repeats is ignored, even with a different failure text or login status, so a prompt
// the player is typing into is not reopened each time. Those two arguments matter only for the
// failed and the handle state.
void FrontEnd::OnConnectionPhase(net::ConnectionState state, std::string_view failure_text,
                                 std::uint32_t login_status) {
  if (state == last_state_) return;
  last_state_ = state;
  switch (state) {
    case net::kStateDisconnected:
      PromptServerAddress();
      break;
    case net::kStateConnecting:
    case net::kStateLinkingUdp:
      dialog_.Close();
      page_ = kPageConnecting;
      status_line_ = "Connecting to server...";
      break;
    case net::kStateEnterHandle:
      // Statuses 5 to 7 put the refusal above the new handle prompt; any other value clears the
      // line.
      if (login_status >= 5 && login_status <= 7) {
        status_line_ = "Login was not accepted. Choose a handle and try again.";
      } else {
        status_line_.clear();
      }
      PromptHandle();
      break;
    case net::kStateEnterPassword:
    case net::kStateChoosePassword:
      status_line_.clear();
      PromptPassword(state == net::kStateChoosePassword);
      break;
    case net::kStateLoggingIn:
      dialog_.Close();
      page_ = kPagePending;
      status_line_ = "Waiting for server...";
      break;
    case net::kStateLoadingWorld:
      dialog_.Close();
      page_ = kPageLoading;
      prompt_lines_ = {};
      status_line_ = "Loading world...";
      break;
    case net::kStateReady:
      dialog_.Close();
      page_ = kPageTeams;
      status_line_.clear();
      break;
    case net::kStateFailed:
      PromptServerAddress();
      // Has to follow PromptServerAddress, which clears the status line.
      status_line_ = std::string(failure_text);
      break;
    default:
      break;
  }
}

void FrontEnd::ResetEntryState() {
  entry_switch_time_ = 0;
  map_shown_ = false;
  ui::ResetMapScreen(map_screen_);
  // Set after the reset, so that these two values hold whatever the reset writes. 480 is the full
  // canvas height.
  map_screen_.entry_map = true;
  map_screen_.view_height = 480;
}

// Clears what the previous connection left on the pages, but keeps account_label_ for the handle
// prompt and the chosen vehicle.
void FrontEnd::Connect(std::string label) {
  server_label_ = std::move(label);
  handle_in_use_.clear();
  dialog_.Close();
  info_pages_.Reset();
  page_ = kPageConnecting;
  ResetEntryState();
  team_request_pending_ = false;
  teams_message_.clear();
  entry_message_.clear();
  snapshot_ = FrontEndSnapshot{};
  message_panel_.Reset();
  prompt_lines_ = {};
  status_line_ = "Connecting to server...";
  // The connection reports Connecting next; it must not redraw this page again.
  last_state_ = net::kStateConnecting;
}

// `entry` is only a wish: without a team the teams page opens instead. The reset also cancels a
// pending timed switch and closes the map screen.
void FrontEnd::EnterTeamPages(bool entry) {
  page_ = entry && snapshot_.own_team != 0 ? kPageEntry : kPageTeams;
  ResetEntryState();
  hovered_entry_point_ = -1;
  entry_message_.clear();
  entry_message_temporary_ = false;
}

// Writes the team into the stored snapshot so that it counts before the next one arrives. On the
// teams page a confirmation at 10000 ms sets the switch for 15000 ms, which leaves time to read
// the result.
void FrontEnd::OnTeamChosen(std::int32_t team, std::uint64_t now) {
  snapshot_.own_team = team;
  team_request_pending_ = false;
  if (page_ == kPageTeams) entry_switch_time_ = now + kEntrySwitchDelayMs;
}

// Every reply ends the pending request, but a code without a text here leaves the previous message
// standing.
void FrontEnd::ShowTeamSwitchResult(std::int32_t code) {
  team_request_pending_ = false;
  switch (code) {
    case 2:
      teams_message_ = "The team you chose is full!  Select the other team.";
      break;
    case 12:
      teams_message_ = "Blue has more players than red, join the red team.";
      break;
    case 13:
      teams_message_ = "Red has more players than blue, join the blue team.";
      break;
    case 14:
      teams_message_ = "Game would be too imbalanced.  Stay with the team you are on.";
      break;
    case 15:
      teams_message_ = "No team switching allowed for this game.";
      break;
    case 17:
      teams_message_ = "You have changed teams successfully...";
      break;
    case 18:
      teams_message_ = "This server is not accessible to you.";
      break;
    default:
      break;
  }
}

void FrontEnd::SetMessage(std::string text) {
  if (page_ == kPageTeams) {
    team_request_pending_ = false;
    teams_message_ = std::move(text);
  } else if (page_ == kPageEntry) {
    entry_message_ = std::move(text);
  } else {
    status_line_ = std::move(text);
  }
}

// The first call, or a clock that went backwards, counts as no time passed. A call moves at most
// one step and drops the excess: with 50 ms left, 60 ms passing advances the step and restores the
// full 80. The time left never reaches 0, so a second call at the same `now` changes nothing.
void FrontEnd::AdvanceSpinner(std::uint64_t now) {
  const std::uint64_t elapsed = animation_last_valid_ && animation_last_ <= now ? now - animation_last_ : 0;
  animation_last_ = now;
  animation_last_valid_ = true;
  if (elapsed < animation_ms_left_) {
    animation_ms_left_ -= static_cast<std::uint32_t>(elapsed);
  } else {
    animation_step_ = (animation_step_ + 1) % 10;
    animation_ms_left_ = kAnimationStepMs;
  }
}

void FrontEnd::TakeSnapshot(const FrontEndSnapshot& snapshot, std::uint64_t now) {
  snapshot_ = snapshot;
  // A temporary entry message goes once the wait for the next vehicle is over.
  if (entry_message_temporary_ && snapshot_.spawn_wait_until < now) {
    entry_message_.clear();
    entry_message_temporary_ = false;
  }
  if (entry_switch_time_ != 0 && now >= entry_switch_time_) {
    // Cleared before the page is checked: if the player has left the teams page or has no team by
    // now, the switch is dropped rather than postponed.
    entry_switch_time_ = 0;
    if (page_ == kPageTeams && snapshot_.own_team != 0) EnterTeamPages(true);
  }
  // Worked out last, since EnterTeamPages resets it to -1 and the new snapshot may bring other
  // entry points under a pointer that has not moved.
  hovered_entry_point_ = HitEntryPoint(pointer_x_, pointer_y_);
}

std::int32_t FrontEnd::Update(const FrontEndSnapshot& snapshot, std::uint64_t now) {
  TakeSnapshot(snapshot, now);
  return hovered_entry_point_;
}

// Judges by the last snapshot taken, so Update or Draw has to run first in the frame.
bool FrontEnd::IsEntryReady(std::uint64_t now) const {
  return page_ == kPageEntry && snapshot_.own_team != 0 && now >= snapshot_.spawn_wait_until;
}

}  // namespace quorvel::client::frontend
