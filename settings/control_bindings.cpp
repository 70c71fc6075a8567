/*
 * Turns timed key, pointer and joystick events into clamped control levels, and those levels into
 * numbered input records. An event first runs AdvanceTo, which applies the elapsed time to the
 * ramps with the old state; then the event changes the state, ApplyAbsoluteBindings recomputes the
 * directly set controls and EmitInput queues a sample. Relative bindings move a level, absolute
 * ones set it outright. Event times must not go backwards. Inputs, triggered actions and camera
 * cycles pile up until the matching Take call empties them.
 */
#include "settings/control_bindings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "data/ascii_text.h"
#include "world/zoom_optics.h"

namespace quorvel::client {
namespace {

struct ControlRange {
  const char* name;
  float initial;
  float lower;
};

// Creation order and lower bounds; the upper bound is 1 for all.
constexpr ControlRange kControls[] = {
    {"moving_forward", 0.0f, -1.0f}, {"moving_sideways", 0.0f, -1.0f}, {"turning", 0.0f, -1.0f},
    {"tilting", 0.0f, -1.0f},        {"forward_thrust", 0.5f, 0.0f},   {"upward_thrust", 0.3f, 0.0f},
    {"camera_distance", 0.5f, 0.0f}, {"zoom_level", 0.0f, 0.0f},
};

// The order in which the ramps advance.
constexpr const char* kRampOrder[] = {"zoom_level",     "camera_distance", "forward_thrust", "upward_thrust",
                                      "moving_forward", "moving_sideways", "turning",        "tilting"};

// The controls that keys, pointer and joystick set directly.
constexpr const char* kAbsoluteOrder[] = {"moving_forward", "moving_sideways", "turning", "tilting"};

// Compares the whole key, so a joystick binding with a modifier prefix does not count as an axis.
bool IsJoystickAxis(const std::string& key) { return key == "joyx" || key == "joyy"; }

}  // namespace

// Repeats the pass until nothing is stripped, so prefixes may come in any order: "ctrl-shift-a"
// loses "ctrl-" in the first pass and "shift-" in the second, giving "a" and 3. A bare "shift" has
// no dash and stays a key of its own.
std::pair<std::string, int> SplitKeyModifiers(const std::string& key) {
  static constexpr std::pair<const char*, int> kPrefixes[] = {{"shift-", 1}, {"ctrl-", 2}, {"alt-", 4}};
  std::string_view rest = key;
  int bits = 0;
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const auto& [prefix, bit] : kPrefixes) {
      if (rest.starts_with(prefix)) {
        rest.remove_prefix(std::char_traits<char>::length(prefix));
        bits |= bit;
        stripped = true;
      }
    }
  }
  return {std::string(rest), bits};
}

ControlBindings::ControlBindings() {
  for (const ControlRange& c : kControls) controls_[c.name] = c.initial;
}

void ControlBindings::SetControl(const std::string& name, float value) {
  for (const ControlRange& c : kControls) {
    if (name == c.name) {
      controls_[name] = std::min(std::max(value, c.lower), 1.0f);
      return;
    }
  }
}

float ControlBindings::ControlValue(const std::string& name) const {
  const auto found = controls_.find(name);
  if (found == controls_.end()) throw std::out_of_range("invalid map<K, T> key");
  return found->second;
}

// Tilting takes the tilt scale, and the zoomed factor once zoom_level is above 0, before the
// shared look scaling: a scale of 2 with a factor of 0.5 cancels out while zoomed. moving_forward
// and camera_distance come back unchanged.
float ControlBindings::ScaleRate(const std::string& control, float x) const {
  const bool fast = IsHeld("shift");
  const bool slow = IsHeld("ctrl");
  const float zoom = controls_.at("zoom_level");
  if (control == "tilting") x = x * tilt_scale_ * (zoom > 0.0f ? zoomed_tilt_factor_ : 1.0f);
  if (control == "moving_sideways" || control == "turning" || control == "tilting") {
    return world::ZoomedLookScale(x, zoom, fast, slow);
  }
  if (control == "zoom_level" || control == "forward_thrust" || control == "upward_thrust") {
    return world::LookScale(x, fast, slow);
  }
  return x;
}

void ControlBindings::AdvanceTo(std::uint64_t time_ms) {
  // Equal times are accepted; dt is then 0 and the ramps add nothing.
  if (time_ms < last_time_ms_) throw std::runtime_error("Input timestamps must be monotonic");
  const double dt = static_cast<double>(time_ms - last_time_ms_) * 0.001;

  const float tilting = controls_.at("tilting");
  if (tilt_smoothing_ > 0.0f) {
    // The share of the gap to the target that remains after dt. At a smoothing of 50, one sixtieth
    // of a second keeps 0.5 and two keep 0.25, so for a steady target the result does not depend
    // on how many events split the time.
    const double keep = std::pow(0.01 * static_cast<double>(tilt_smoothing_), 60.0 * dt);
    smoothed_tilt_ += static_cast<float>(1.0 - keep) * (tilting - smoothed_tilt_);
  } else {
    smoothed_tilt_ = tilting;
  }

  // zoom_level comes first, so the scaling of the later ramps already sees the new zoom.
  for (const char* name : kRampOrder) {
    const std::string control = name;
    // Opposite keys cancel; keys in one direction do not add up.
    float lo = 0.0f;
    float hi = 0.0f;
    for (const ControlBinding& b : bindings_) {
      if (b.control != control || !b.relative || !b.held) continue;
      // Held values 1, 0.5 and -1 give hi 1 and lo -1, so the control rests; without the -1 the
      // rate is 1, not 1.5.
      lo = std::min(lo, b.value);
      hi = std::max(hi, b.value);
    }
    SetControl(control, controls_.at(control) + ScaleRate(control, static_cast<float>((lo + hi) * dt)));
    for (const ControlBinding& b : bindings_) {
      // A joystick binding ramps without being held; the axis position scales its rate, so a
      // centred stick adds nothing.
      if (b.control != control || !b.relative || !IsJoystickAxis(b.key)) continue;
      const float axis = b.key == "joyx" ? joystick_axes_[0] : joystick_axes_[1];
      SetControl(control, controls_.at(control) + ScaleRate(control, static_cast<float>(b.value * axis * dt)));
    }
  }
  // Must be set before EmitInput, which stamps the queued input with it.
  last_time_ms_ = time_ms;
  ApplyAbsoluteBindings();
  EmitInput();
}

// Held keys win over pointer and joystick, and between those two the larger magnitude wins. With
// no source, turning and the two moving controls fall back to 0, which recentres them when a key
// is released.
void ControlBindings::ApplyAbsoluteBindings() {
  const float zoom = controls_.at("zoom_level");
  for (const char* name : kAbsoluteOrder) {
    const std::string control = name;
    bool any_key = false;
    float lo = 0.0f;
    float hi = 0.0f;
    // Kept beside the scaled extremes for the overflow case below, where the scaled ones can no
    // longer be added.
    float unscaled_lo = 0.0f;
    float unscaled_hi = 0.0f;
    for (const ControlBinding& b : bindings_) {
      if (b.control != control || b.relative || !b.held) continue;
      const float scaled = ScaleRate(control, b.value);
      lo = std::min(lo, scaled);
      hi = std::max(hi, scaled);
      unscaled_lo = std::min(unscaled_lo, b.value);
      unscaled_hi = std::max(unscaled_hi, b.value);
      any_key = true;
    }
    if (any_key) {
      float sum = lo + hi;
      // Huge opposite values scale to -inf and +inf; the scale is linear, so
      // their sum scaled once is the same level, and finite.
      if (std::isnan(sum)) sum = ScaleRate(control, unscaled_lo + unscaled_hi);
      SetControl(control, sum);
      continue;
    }
    float a = mouse_control ? ScaleRate(control, pointer_values_[control]) : 0.0f;
    bool any_joystick = false;
    for (const ControlBinding& b : bindings_) {
      if (b.control != control || b.relative || !IsJoystickAxis(b.key)) continue;
      const float axis = b.key == "joyx" ? joystick_axes_[0] : joystick_axes_[1];
      float g = axis * b.value;
      // The stick gets the tilt tuning but not the shift, ctrl and zoom scaling that ScaleRate
      // gives the pointer.
      if (control == "tilting") g = g * tilt_scale_ * (zoom > 0.0f ? zoomed_tilt_factor_ : 1.0f);
      if (std::fabs(g) > std::fabs(a)) a = g;
      any_joystick = true;
    }
    // Tilting without a joystick binding is driven by its relative bindings.
    if (any_joystick || control != "tilting") SetControl(control, a);
  }
}

// AdvanceTo must run before held_keys_ changes, so that the time up to this event counts for the
// old keys. A call queues two inputs with the same time, one before and one after the change.
void ControlBindings::HandleKey(const std::string& name, bool down, std::uint64_t time_ms) {
  AdvanceTo(time_ms);
  const std::string key = data::AsciiLower(name);
  if (down) {
    // A second down without an up is the keyboard's auto-repeat.
    if (held_keys_.insert(key).second) {
      // Read after the insert, so a press of shift itself already counts as shift held.
      const int mods = (IsHeld("shift") ? 1 : 0) + (IsHeld("ctrl") ? 2 : 0) + (IsHeld("alt") ? 4 : 0);
      // The most specific matching modifier combination wins.
      int most_specific = -1;
      // With ctrl held, pressing a matches both "a" with 0 modifiers and "ctrl-a" with 1, so only
      // the latter becomes held. Extra modifiers do not block a match: shift and a still pick "a"
      // when nothing more specific is bound.
      for (const ControlBinding& b : bindings_) {
        const auto [base, bits] = SplitKeyModifiers(b.key);
        if (base == key && (bits & ~mods) == 0)
          most_specific = std::max(most_specific, std::popcount(static_cast<unsigned>(bits)));
      }
      for (ControlBinding& b : bindings_) {
        const auto [base, bits] = SplitKeyModifiers(b.key);
        if (base != key) continue;
        b.held = (bits & ~mods) == 0 && std::popcount(static_cast<unsigned>(bits)) == most_specific;
      }
      // Reached on the first press only, so auto-repeat does not trigger again. Touchkeys are left
      // out; their action counts through IsActionHeld while the key is down.
      for (const ControlBinding& b : bindings_) {
        if (b.held && !b.touchkey && !b.action.empty() && SplitKeyModifiers(b.key).first == key) {
          TriggerAction(b.action);
        }
      }
    }
  } else {
    held_keys_.erase(key);
    for (ControlBinding& b : bindings_) {
      // Compares the base key alone, so a "ctrl-a" binding is let go even when ctrl was released
      // first.
      if (SplitKeyModifiers(b.key).first == key) b.held = false;
    }
  }
  ApplyAbsoluteBindings();
  EmitInput();
}

// Handles the built-in actions here and queues the rest for TakeActions. The text set_axis
// "zoom_level" 1 sets that level at once; a set_axis text that does not parse is queued like other
// actions.
void ControlBindings::TriggerAction(const std::string& action) {
  if (action == "cycle_camera_type") {
    camera_cycles_ += 1;
    return;
  }
  if (action == "mouse_control") {
    mouse_control = !mouse_control;
    return;
  }
  if (action == "jumpjet") return;  // acts while held
  std::istringstream in(action);
  std::string word;
  std::string control;
  float value = 0.0f;
  if (in >> word && word == "set_axis" && in >> std::quoted(control) && in >> value && std::isfinite(value)) {
    SetControl(control, value);
    return;
  }
  triggered_actions_.push_back(action);
}

// Relative bindings move their control once by the motion, with no time factor. Absolute levels
// stay in pointer_values_ until the next pointer event or ReleaseAll, so key events in between do
// not lose them.
void ControlBindings::HandlePointer(float x, float y, float z, std::uint64_t time_ms) {
  AdvanceTo(time_ms);
  pointer_values_.clear();
  if (mouse_control) {
    for (const ControlBinding& b : bindings_) {
      float axis = 0.0f;
      if (b.key == "mousex") {
        axis = x;
      } else if (b.key == "mousey") {
        axis = -y;
      } else if (b.key == "mousez") {
        axis = z;
      } else {
        continue;
      }
      if (controls_.count(b.control) == 0) continue;
      const float g = axis * b.value;
      if (b.relative) {
        SetControl(b.control, controls_.at(b.control) + ScaleRate(b.control, g));
      } else {
        float& stored = pointer_values_[b.control];
        // The strongest binding wins with its sign: 0.3 and then -0.5 leave -0.5.
        if (std::fabs(g) > std::fabs(stored)) stored = g;
      }
    }
  }
  ApplyAbsoluteBindings();
  EmitInput();
}

// The check comes first so that a rejected call changes nothing. The new axes are stored after
// AdvanceTo, because the elapsed time belongs to the old stick position.
void ControlBindings::SetJoystickAxes(float x, float y, std::uint64_t time_ms) {
  if (!std::isfinite(x) || !std::isfinite(y)) throw std::invalid_argument("Joystick axes must be finite");
  AdvanceTo(time_ms);
  joystick_axes_ = {x, y};
  ApplyAbsoluteBindings();
  EmitInput();
}

// Charges the time up to now to the old state, then drops keys, pointer and stick. Levels built up
// by ramps, such as upward_thrust, stay.
void ControlBindings::ReleaseAll(std::uint64_t time_ms) {
  AdvanceTo(time_ms);
  held_keys_.clear();
  pointer_values_.clear();
  joystick_axes_ = {0.0f, 0.0f};
  for (ControlBinding& b : bindings_) b.held = false;
  smoothed_tilt_ = controls_.at("tilting");
  ApplyAbsoluteBindings();
  EmitInput();
}

void ControlBindings::EmitInput() {
  physics::ControlState state = SampleControls();
  // With auto_level on, tilt returns to 0 while there is no upward thrust, or when forward motion
  // jumps from exactly 0 to above 0.2. The state is sampled again because the first sample still
  // holds the old tilt.
  if (auto_level && (state.jet == 0.0f || (last_state_.move == 0.0f && state.move > 0.2f))) {
    SetControl("tilting", 0.0f);
    smoothed_tilt_ = 0.0f;
    state = SampleControls();
  }
  last_state_ = state;
  input_sequence_ += 1;
  physics::ControlInput input;
  input.sequence = input_sequence_;
  input.tick = 0;
  input.time_ms = last_time_ms_;
  input.controls = state;
  queued_inputs_.push_back(input);
}

// Throws before assigning, so bad values leave the earlier tuning in force. The cap of 95 keeps
// the smoothing factor below 1, so the smoothed tilt can still move.
void ControlBindings::SetInputTuning(float tilt_scale, float zoomed_tilt_factor, float tilt_smoothing) {
  const bool valid = std::isfinite(tilt_scale) && std::isfinite(zoomed_tilt_factor) && std::isfinite(tilt_smoothing) &&
                     tilt_scale >= 0.1f && tilt_scale <= 5.0f && zoomed_tilt_factor >= 0.1f &&
                     zoomed_tilt_factor <= 5.0f && tilt_smoothing >= 0.0f && tilt_smoothing <= 95.0f;
  if (!valid) throw std::invalid_argument("Invalid server input tuning");
  // Restarts smoothing on a real change only; repeated calls with the same values must not cut it
  // short.
  if (tilt_scale != tilt_scale_ || zoomed_tilt_factor != zoomed_tilt_factor_ || tilt_smoothing != tilt_smoothing_) {
    smoothed_tilt_ = controls_.at("tilting");
  }
  tilt_scale_ = tilt_scale;
  zoomed_tilt_factor_ = zoomed_tilt_factor;
  tilt_smoothing_ = tilt_smoothing;
}

// Raises upward_thrust to 0.1 when the vehicle is moving or strafing with less, and queues the
// change at the last event time.
void ControlBindings::EnsureMinimumThrust(bool required) {
  const physics::ControlState state = SampleControls();
  if (required && (state.move != 0.0f || state.strafe != 0.0f) && controls_.at("upward_thrust") < 0.1f) {
    SetControl("upward_thrust", 0.1f);
    EmitInput();
  }
}

// Shift wins when both modifiers are held, and either one replaces forward_thrust instead of
// multiplying it.
float ControlBindings::MovementScale() const {
  if (IsHeld("shift")) return 1.0f;
  if (IsHeld("ctrl")) return 0.1f;
  return controls_.at("forward_thrust");
}

bool ControlBindings::IsActionHeld(const std::string& action) const {
  return std::any_of(bindings_.begin(), bindings_.end(),
                     [&](const ControlBinding& b) { return b.held && b.action == action; });
}

physics::ControlState ControlBindings::SampleControls() const {
  const float scale = MovementScale();
  physics::ControlState state;
  state.turn = -controls_.at("turning");
  state.move = scale * controls_.at("moving_forward");
  state.strafe = -(scale * controls_.at("moving_sideways"));
  state.jet = controls_.at("upward_thrust");
  state.tilt = tilt_smoothing_ > 0.0f ? smoothed_tilt_ : controls_.at("tilting");
  state.roll = 0.0f;
  state.jump = IsActionHeld("jumpjet") ? 1.0f : 0.0f;
  return state;
}

// Negates turn and strafe again to undo the signs of SampleControls, so slots 1 and 3 follow the
// controls' own direction. Slot 0 stays 0.
ControlBindings::Actions ControlBindings::ActionArray() const {
  const physics::ControlState state = SampleControls();
  Actions actions{};
  actions[1] = -state.turn;
  actions[2] = state.move;
  actions[3] = -state.strafe;
  actions[4] = state.jump;
  actions[5] = state.jet;
  actions[6] = state.tilt;
  actions[7] = state.roll;
  for (const ControlBinding& b : bindings_) {
    // Slots below 8 belong to movement, and the default index 0 of bindings without a weapon falls
    // out here too.
    if (b.held && b.action_index >= 8 && b.action_index < static_cast<int>(kActionSlots)) {
      actions[static_cast<std::size_t>(b.action_index)] = 1.0f;
    }
  }
  return actions;
}

// Leaves an empty queue, while input_sequence_ runs on, so numbers stay unique across calls.
std::vector<physics::ControlInput> ControlBindings::TakeQueuedInputs() { return std::exchange(queued_inputs_, {}); }

std::vector<std::string> ControlBindings::TakeActions() { return std::exchange(triggered_actions_, {}); }

int ControlBindings::TakeCameraCycles() { return std::exchange(camera_cycles_, 0); }

void ApplyInputTuning(ControlBindings& bindings, const InputTuning& tuning, bool scout) {
  bindings.SetInputTuning(scout ? tuning.scout_tilt_scale : tuning.tank_tilt_scale, tuning.zoomed_tilt_factor,
                          tuning.tilt_smoothing);
}

}  // namespace quorvel::client
