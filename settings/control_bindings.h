#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "physics/control_input.h"

namespace quorvel::client {

/// One line of a key map.
struct ControlBinding {
  std::string key;      // lower case, optional "shift-", "ctrl-", "alt-" prefixes
  std::string control;  // the control an axis binding moves
  std::string action;   // the action of an action binding
  float value = 0.0f;   // rate per second (relative) or level (absolute)
  bool relative = false;
  bool held = false;
  bool touchkey = false;
  int action_index = 0;  // weapon slot of the action array; 0 none
};

/// The four input-tuning values of the mod host, as the frame reads them.
struct InputTuning {
  float tank_tilt_scale = 1.0f;
  float scout_tilt_scale = 1.0f;
  float zoomed_tilt_factor = 1.0f;
  float tilt_smoothing = 0.0f;  // percent 0..95
};

/// Key (lower case) without its modifier prefixes, and the prefixes as bits:
/// "shift-" 1, "ctrl-" 2, "alt-" 4.
std::pair<std::string, int> SplitKeyModifiers(const std::string& key);

/// Turns keys, pointer motion and joystick axes into the vehicle's control
/// values, queued inputs and the 22-float action array.
class ControlBindings {
 public:
  static constexpr std::size_t kActionSlots = 22;
  using Actions = std::array<float, kActionSlots>;

  ControlBindings();

  // Key maps.
  /// Replaces the bindings from folder / "keymap" and the vehicle's own file
  /// ("keymap_scout" for kind 1, else "keymap_tank"); when either cannot be
  /// read the bindings stay as they were.
  void LoadKeymaps(const std::filesystem::path& folder, int vehicle_kind);
  void RetainActions(const std::vector<std::string>& names, bool touchkeys_only);
  void RetainTouchkeyActions(const std::vector<std::string>& names);

  // Events; each advances the ramps to the event's time first and queues inputs.
  void HandleKey(const std::string& name, bool down, std::uint64_t time_ms);
  void HandlePointer(float x, float y, float z, std::uint64_t time_ms);
  void SetJoystickAxes(float x, float y, std::uint64_t time_ms);
  void ReleaseAll(std::uint64_t time_ms);
  void AdvanceTo(std::uint64_t time_ms);

  void SetInputTuning(float tilt_scale, float zoomed_tilt_factor, float tilt_smoothing);
  void EnsureMinimumThrust(bool required);
  /// Clamped to the control's range; unknown names are ignored.
  void SetControl(const std::string& name, float value);
  float ControlValue(const std::string& name) const;
  void ApplyAbsoluteBindings();

  physics::ControlState SampleControls() const;
  Actions ActionArray() const;
  bool IsActionHeld(const std::string& action) const;
  float MovementScale() const;

  std::vector<physics::ControlInput> TakeQueuedInputs();
  std::vector<std::string> TakeActions();
  int TakeCameraCycles();

  const std::vector<ControlBinding>& Bindings() const { return bindings_; }
  const std::set<std::string>& HeldKeys() const { return held_keys_; }
  const std::vector<physics::ControlInput>& QueuedInputs() const { return queued_inputs_; }
  float SmoothedTilt() const { return smoothed_tilt_; }
  std::uint64_t LastTimeMs() const { return last_time_ms_; }

  /// Pointer axes are applied; set from the preference, toggled by its action.
  bool mouse_control = true;
  /// Tilt resets to level; the frame copies the preference in every frame.
  bool auto_level = false;

 private:
  float ScaleRate(const std::string& control, float x) const;
  bool IsHeld(const char* key) const { return held_keys_.count(key) != 0; }
  void EmitInput();
  void TriggerAction(const std::string& action);

  std::vector<ControlBinding> bindings_;
  std::map<std::string, float> controls_;
  std::map<std::string, float> pointer_values_;
  std::array<float, 2> joystick_axes_{0.0f, 0.0f};
  std::set<std::string> held_keys_;
  std::vector<physics::ControlInput> queued_inputs_;
  std::vector<std::string> triggered_actions_;
  std::uint64_t last_time_ms_ = 0;
  std::uint64_t input_sequence_ = 0;
  int camera_cycles_ = 0;
  float tilt_scale_ = 1.0f;
  float zoomed_tilt_factor_ = 1.0f;
  float tilt_smoothing_ = 0.0f;
  float smoothed_tilt_ = 0.0f;
  physics::ControlState last_state_{};
};

/// Passes the mod host's tuning for the vehicle (the Scout's tilt scale for a
/// Scout, else the Tank's) to the bindings.
void ApplyInputTuning(ControlBindings& bindings, const InputTuning& tuning, bool scout);

}  // namespace quorvel::client
