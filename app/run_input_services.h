#pragma once

// The run's side of the frame's input step: action commands reach the
// console, the menus, the map, the target selector and the session.

#include <cstdint>
#include <optional>
#include <string>

#include "app/frame_input.h"

namespace quorvel::client {

struct RunState;

class RunInputServices final : public FrameInputServices {
 public:
  explicit RunInputServices(RunState& state) : s_(state) {}

  bool HasCommand(const std::string& name) override;
  std::string ExecuteCommandLine(const std::string& line) override;
  void PostHudNotice(const std::string& text) override;
  void PostHudMessage(const std::string& text) override;
  void OpenChatEntry(std::uint64_t clock_ms) override;
  void OpenGameMenu(std::uint64_t clock_ms) override;
  void ToggleMap(std::uint64_t clock_ms) override;
  void OpenHelp(std::uint64_t clock_ms) override;
  void OpenCommandDialogue(std::uint64_t clock_ms) override;
  void SendDropRequest(bool deploy) override;
  bool ExecuteTargeting(const std::string& action, std::uint64_t clock_ms) override;
  std::optional<OwnVehicleReport> OwnVehicle() override;
  void SendChat(const std::string& text, int destination, int player) override;
  void UpdateTargetSelector() override;
  void RepeatMenuKey(std::uint64_t clock_ms) override;
  void UpdateDockScreen() override;
  void DriveDockKeys(bool game_input_free, std::uint64_t clock_ms) override;
  std::optional<bool> MinimumThrustRequired() override;
  void UpdateMods(bool game_input_free, std::uint64_t clock_ms) override;

 private:
  RunState& s_;
};

/// The four tuning values of the mod host as the bindings take them.
InputTuning ModInputTuning(RunState& s);

}  // namespace quorvel::client
