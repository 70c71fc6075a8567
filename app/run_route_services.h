#pragma once

// The run's side of the window-event routes and of the front end's requests:
// each answer comes from the run state, each request goes to the session,
// the front end, the sound or one of the interface consumers.

#include <cstdint>
#include <optional>
#include <string>

#include "app/event_routing.h"
#include "frontend/front_end_route.h"

namespace quorvel::client {

struct RunState;

/// Carries out the front end's requests on the run state.
class RunFrontEndSink final : public frontend::FrontEndRequestSink {
 public:
  explicit RunFrontEndSink(RunState& state) : s_(state) {}

  void PlaySound(const char* name, float volume) override;
  void Connect(const frontend::ServerAddress& address) override;
  void SubmitHandle(const std::string& handle) override;
  void SubmitPassword(std::string& password) override;
  void BackToHandle() override;
  void Disconnect() override;
  void Quit() override;
  void ChooseTeam(std::int32_t team) override;
  void RequestEntry(std::int32_t entry_point, std::int32_t vehicle) override;
  void SendChat(const std::string& text) override;
  void ReturnToGame() override;
  void TargetUnit(std::int32_t unit) override;
  void RequestStatistics(const std::string& player, bool current_game) override;

 private:
  RunState& s_;
};

/// The front end's snapshot of the session for this frame.
frontend::FrontEndSnapshot FrontEndSnapshotOf(const RunState& s, std::uint64_t clock);

/// Hands the front end the session of this frame.
void UpdateFrontEnd(RunState& s, std::uint64_t clock);

/// What the game menu reads of the run.
ui::GameMenuContext RunGameMenuContext(RunState& s);

/// Lets go of every held key, button and pad key of the run.
void ResetRunInput(RunState& s, std::uint64_t clock);

class RunRouteServices final : public RouteServices {
 public:
  explicit RunRouteServices(RunState& state) : s_(state), sink_(state) {}

  void ToLogical(float x, float y, std::int32_t& lx, std::int32_t& ly) override;
  void PlaySound(const std::string& name, float volume) override;
  void SetPresenterAspect(int aspect_mode) override;
  void ResetInputState(std::uint64_t clock) override;

  bool ModsTakeEvent(const osk::renderer::WindowEvent& e, bool game_input_free, std::uint64_t clock) override;

  bool DiagnosticsDragging() override;
  bool DiagnosticsTakeEvent(const ui::UiEvent& u, bool take_pointer) override;

  bool ConsoleOpen() override;
  void ReleaseConsoleInput(std::uint64_t clock) override;
  bool ConsoleHotkey(const std::string& key, bool down, bool repeat, std::uint64_t clock, bool open_allowed) override;
  int ConsoleKey(const ui::UiEvent& u) override;
  std::string ConsoleReply() override;
  void PostHudNotice(const std::string& text) override;
  void PostHudMessage(const std::string& text) override;
  void CountFailure() override;

  bool HelpVisible() override;
  void HelpInput(const ui::UiEvent& u) override;
  void OpenHelp() override;
  void OpenMessageOfTheDay() override;

  int FrontEndPage() override;
  bool FrontEndTakesEscape() override;
  void FrontEndFocus(bool focused) override;
  void FrontEndInput(const ui::UiEvent& u, std::uint64_t clock) override;
  void FrontEndMessage(const std::string& text) override;

  bool ChatEntryOpen() override;
  bool MarkerDialogOpen() override;
  void LayOutChatPanel(const ui::UiRect& log, const ui::UiRect& scroll_bar) override;
  void InterfaceViewport(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height) override;
  int HudMessageKey(const ui::UiEvent& u, std::uint64_t clock) override;
  std::string ChatEntryText() override;
  void SendChatLine(const std::string& text) override;

  void MapScreenInput(const ui::UiEvent& u, std::uint64_t clock) override;
  bool CancelMapAction() override;

  bool DockKey(const ui::UiEvent& u, bool shift_held, std::uint64_t clock) override;

  ui::GameMenuContext MenuContext() override;
  ClientSettings SnapshotPreferences() override;
  void ApplyMenuSettings(const ClientSettings& settings) override;
  void ApplyPreferences() override;
  int ConnectionState() override;
  std::optional<int> AcceptedBandwidthTier() override;
  int LocalTeam() override;
  void RequestTeam(int team) override;
  void Disconnect() override;

 private:
  RunState& s_;
  RunFrontEndSink sink_;
};

}  // namespace quorvel::client
