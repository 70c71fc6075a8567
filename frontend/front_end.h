#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/front_end_snapshot.h"
#include "frontend/info_pages.h"
#include "frontend/team_box.h"
#include "net/connection_state.h"
#include "ui/map/map_screen.h"
#include "ui/message_panel.h"
#include "ui/scroll_bar.h"
#include "ui/text_dialog.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_event.h"

namespace quorvel::client {
class GameSession;
}

namespace quorvel::client::frontend {

/// The full-screen pages shown while the player is not driving: server address,
/// login prompts, waiting pages, teams and entry pages, information pages.
/// It follows the connection state, turns input into FrontEndActions for the frame
/// to carry out and draws from the frame's snapshot; it never touches the network.
class FrontEnd {
 public:
  /// Starts on the server page with the address prompt open. `version_label` is
  /// printed at the bottom of the title page.
  FrontEnd(ui::UiAssets& assets, std::string server_label, std::string account_label, std::string version_label = {});

  /// A new connection to the server `label` names: the connecting page.
  void Connect(std::string label);
  /// Acts on a connection state once, when it first shows up.
  void OnConnectionPhase(net::ConnectionState state, std::string_view failure_text, std::uint32_t login_status);
  /// The server confirmed the player's team.
  void OnTeamChosen(std::int32_t team, std::uint64_t now);
  /// A REINCARNATE reply's code.
  void ShowTeamSwitchResult(std::int32_t code);
  void EnterTeamPages(bool entry);
  /// The message line of the current page (the frame's error texts land here).
  void SetMessage(std::string text);

  void AdvanceSpinner(std::uint64_t now);
  /// Takes the frame's snapshot; returns the entry point under the pointer (-1 none).
  std::int32_t Update(const FrontEndSnapshot& snapshot, std::uint64_t now);
  /// The entry page with a team and the next vehicle ready: the vehicle choice shows.
  bool IsEntryReady(std::uint64_t now) const;

  FrontEndAction HandleInput(const ui::UiEvent& event, std::uint64_t now);
  /// The window gained (true) or lost the input focus: the pointer, the prompt
  /// and the information pages follow it on every page.
  void OnWindowFocus(bool focused);
  /// The id of the entry point whose flag is nearest the pointer within 30 pixels, else -1.
  std::int32_t HitEntryPoint(std::int32_t x, std::int32_t y) const;

  /// The whole front end of one frame into a 640 x 480 canvas; the team resources page
  /// counts the session's units (none without a session). `draw_map_popup`: the entry
  /// page's map screen draws its popup here rather than in DrawEntryMap.
  void Draw(ui::UiCanvas& canvas, const FrontEndSnapshot& snapshot, std::uint64_t now, bool draw_pointer,
            const GameSession* session = nullptr, bool draw_map_popup = false);
  /// Over the entry page's map screen: its popup (`translucent`), then the pointer when asked.
  void DrawEntryMap(ui::UiCanvas& canvas, const GameSession* session, std::uint64_t now, bool draw_pointer,
                    bool translucent);
  /// The units briefing's frame and the navigation, over the frame's own unit previews.
  void DrawUnitsInfo(ui::UiCanvas& canvas, bool draw_pointer);
  /// The vehicle name and figures over the model preview, and the select button.
  void DrawVehicleChoice(ui::UiCanvas& canvas, std::uint64_t now, bool draw_pointer);

  std::int32_t Page() const { return page_; }
  const ui::TextDialog& Dialog() const { return dialog_; }
  const std::string& StatusLine() const { return status_line_; }
  const std::array<std::string, 3>& PromptLines() const { return prompt_lines_; }
  const std::string& ServerLabel() const { return server_label_; }
  const std::string& AccountLabel() const { return account_label_; }
  const std::string& HandleInUse() const { return handle_in_use_; }
  const std::string& TeamsMessage() const { return teams_message_; }
  const std::string& EntryMessage() const { return entry_message_; }
  const FrontEndSnapshot& Snapshot() const { return snapshot_; }
  std::uint32_t Vehicle() const { return vehicle_; }
  std::int32_t HoveredEntryPoint() const { return hovered_entry_point_; }
  bool IsTeamRequestPending() const { return team_request_pending_; }
  bool IsMapShown() const { return map_shown_; }
  /// The map screen the entry page shows instead of its map ("m").
  const ui::MapScreen& EntryMapScreen() const { return map_screen_; }
  std::uint32_t AnimationStep() const { return animation_step_; }
  std::uint64_t EntrySwitchTime() const { return entry_switch_time_; }
  const TeamBox& Box(int side) const { return team_boxes_[side == 0 ? 0 : 1]; }
  const ui::MessagePanel& Messages() const { return message_panel_; }
  const ui::ScrollBar& RosterBar() const { return roster_bar_; }
  /// The information pages (squads .. credits); the packet observer feeds their statistics.
  InfoPages& Info() { return info_pages_; }
  const InfoPages& Info() const { return info_pages_; }

 private:
  void PromptServerAddress();
  void PromptHandle();
  void PromptPassword(bool new_handle);
  void OpenPrompt(std::int32_t page, std::array<std::string, 3> lines, ui::TextDialogSetup setup,
                  std::string_view initial_text);
  void ResetEntryState();
  void TrackPointer(std::int32_t x, std::int32_t y);
  void TakeSnapshot(const FrontEndSnapshot& snapshot, std::uint64_t now);

  FrontEndAction HandlePromptInput(const ui::UiEvent& event);
  bool HandleNavigation(const ui::UiEvent& event, std::uint64_t now, FrontEndAction& action);
  bool HandleScrollBars(const ui::UiEvent& event, std::uint64_t now);
  FrontEndAction HandleTeamClick(const ui::UiEvent& event);
  FrontEndAction HandleEntryClick(std::uint64_t now);
  /// A statistics request the information pages hold, as an action; else `otherwise`.
  FrontEndAction TakeStatisticsRequest(FrontEndAction otherwise);

  void DrawTitlePage(ui::UiCanvas& canvas, std::uint64_t now);
  void DrawTeamsPage(ui::UiCanvas& canvas, std::uint64_t now);
  void DrawEntryPage(ui::UiCanvas& canvas, std::uint64_t now);
  void DrawInformationPage(ui::UiCanvas& canvas, std::uint64_t now, const GameSession* session);
  void DrawEntryFlags(ui::UiCanvas& canvas);
  void DrawEntryContacts(ui::UiCanvas& canvas);
  void DrawRoster(ui::UiCanvas& canvas);
  void DrawEntryText(ui::UiCanvas& canvas, std::uint64_t now);
  void DrawNavButtons(ui::UiCanvas& canvas);
  void DrawPointer(ui::UiCanvas& canvas);
  /// 1 when the own team is the first column's, 2 for the second's, else 0.
  std::int32_t OwnSide() const;
  /// The ramp of a team's colour: 15 for the first column, `second` for the second, else `other`.
  std::int32_t TeamRamp(std::int32_t team, std::int32_t second, std::int32_t other) const;

  ui::UiAssets* assets_;
  std::int32_t page_ = kPageServer;
  net::ConnectionState last_state_ = 0;
  ui::TextDialog dialog_;
  std::string server_label_;
  std::string account_label_;
  std::string version_label_;
  std::string handle_in_use_;
  std::string status_line_;
  std::array<std::string, 3> prompt_lines_;
  std::array<TeamBox, 2> team_boxes_;
  ui::MessagePanel message_panel_;
  ui::ScrollBar roster_bar_;
  InfoPages info_pages_;
  FrontEndSnapshot snapshot_;
  std::uint32_t vehicle_ = 0;  // 0 Tank, 1 Scout; kept across connections
  std::int32_t hovered_entry_point_ = -1;
  bool team_request_pending_ = false;
  bool pointer_over_select_ = false;
  bool entry_message_temporary_ = false;
  std::uint64_t entry_switch_time_ = 0;  // 0: no switch pending
  bool map_shown_ = false;
  ui::MapScreen map_screen_;
  std::uint64_t animation_last_ = 0;
  bool animation_last_valid_ = false;
  std::uint32_t animation_step_ = 0;  // 0..9
  std::uint32_t animation_ms_left_ = 80;
  std::string teams_message_;
  std::string entry_message_;
  std::int32_t pointer_x_ = -1;
  std::int32_t pointer_y_ = -1;
  bool pointer_visible_ = true;
};

}  // namespace quorvel::client::frontend
