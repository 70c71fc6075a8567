#pragma once

// What unattended runs add to the multiplayer run: the session script's
// commands on the run state, the packet observer with its trace lines and
// counts, the frame's trace lines and the session report of the run.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/session_report.h"
#include "app/session_script.h"
#include "app/session_trace.h"

namespace quorvel::client {

struct RunState;

/// The script's way into the run: its synthetic events take the same routes
/// as the window's, at the frame's session clock.
class RunScriptRoutes final : public ScriptRoutes {
 public:
  explicit RunScriptRoutes(RunState& state) : state_(state) {}

  void SyncPresenterAspect() override;
  void ConnectToServer(bool interactive) override;
  void ResetInputState(std::uint64_t now) override;
  void Disconnect() override;
  ui::UiViewport InterfaceViewport() const override;
  void PreloadSamples() override;
  void WriteReport(const std::filesystem::path& path) override;

  bool HasMapScreen() const override { return true; }
  bool CommandEntryOpen() const override;
  bool MenuOrHelpOpen() const override;
  bool MapTextEntryActive() const override;
  bool ChatEntryActive() const override;
  bool PasswordEntryActive() const override;

  bool HandleUiInput(const ui::UiEvent& event) override;
  bool RouteToFrontEnd(const ui::UiEvent& event) override;
  bool RouteToMapScreen(const ui::UiEvent& event) override;
  bool RouteToChatEntry(const ui::UiEvent& event) override;
  bool RouteToCommandDialogue(const osk::renderer::WindowEvent& event) override;
  void RouteToControls(const osk::renderer::WindowEvent& event) override;
  void RouteKeyEvent(const osk::renderer::WindowEvent& event) override;
  bool TrackShiftKey(const osk::renderer::WindowEvent& event) override;

 private:
  RunState& state_;
};

/// The packet observer's calls into the run's interface.
class RunPacketRoutes final : public PacketObserverRoutes {
 public:
  explicit RunPacketRoutes(RunState& state) : state_(state) {}

  void CountPacket(const net::Packet& packet, std::int32_t own_entity, std::uint64_t now) override;
  void OnStatsReply(const net::Packet& packet, std::uint64_t now) override;
  void OnTeamChosen(std::int32_t team, std::uint64_t now) override;
  void ShowTeamSwitchResult(std::uint32_t code) override;
  void ResetInterfaceForNewWorld(std::uint64_t now) override;
  void RequestLoadingScreen(std::uint64_t now) override;
  void SetEffectsActive(bool active) override;
  void EffectsOnPacket(const net::Packet& packet, std::uint64_t now) override;

 private:
  RunState& state_;
};

/// The script's executor, the packet observer and their routes, built once
/// the run state they refer to is complete.
struct UnattendedRun {
  explicit UnattendedRun(RunState& state);
  RunScriptRoutes script_routes;
  RunPacketRoutes packet_routes;
  ScriptCommandExecutor execute;
};

/// Reads the session script and installs the packet observer; after the
/// trace is open and before the first connect.
void SetUpUnattendedRun(RunState& state);

/// The loading page a world announcement asked for, drawn once after the
/// frame's messages, before the new world is prepared; true when drawn, for
/// the frame to present it.
bool DrawLoadingScreen(RunState& state, std::uint64_t clock);

/// The session script's due rows (after the session was ticked).
void RunSessionScript(RunState& state, std::uint64_t clock);

/// The frame's trace lines after the present, in order: "slow_frame", the
/// owner line, "refuel_rows", "projectile_samples". `requested_jet` is the
/// jet of the action array before the session processed it.
void WriteFrameTraceLines(RunState& state, std::uint64_t clock, float requested_jet);

/// The session report of the run's current state to `path` (nothing for an
/// empty path).
void WriteRunReport(RunState& state, const std::filesystem::path& path);

}  // namespace quorvel::client
