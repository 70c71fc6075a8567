// Key-map files: lines of "word A KEY NAME [MODE VALUE]", read into the
// bindings of a ControlBindings.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "data/ascii_text.h"
#include "data/asset_file.h"
#include "settings/control_bindings.h"

namespace quorvel::client {
namespace {

// Each slot lies in the range from 8 to 21 that ActionArray accepts. Autocannon and machine gun
// share slot 8, so a key for either raises the same entry.
const std::map<std::string, int>& WeaponSlots() {
  static const std::map<std::string, int> slots = {
      {"autocannon", 8}, {"machine gun", 8}, {"repair beam", 9}, {"pulse shell", 12}, {"piercer", 13}, {"thumper", 14},
      {"caltrop", 15},   {"hunter", 16},     {"mine", 17},       {"flare", 18},       {"maser", 19},
  };
  return slots;
}

// Repeats the names of kControls in control_bindings.cpp. A control added there must be added here
// too, or axis lines naming it are skipped without an error.
bool IsControlName(const std::string& name) {
  static constexpr const char* kNames[] = {"moving_forward", "moving_sideways", "turning",         "tilting",
                                           "forward_thrust", "upward_thrust",   "camera_distance", "zoom_level"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
}

// One line into a binding; false when the line makes none.
bool ParseLine(const std::string& line, ControlBinding& binding) {
  std::istringstream in(line);
  std::string word;
  std::string unused;
  std::string key;
  std::string name;
  // The first quoted field is read only to step over it. Lines that are empty or too short stop
  // here and make no binding.
  if (!(in >> word >> std::quoted(unused) >> std::quoted(key) >> std::quoted(name))) return false;
  // HandleKey lowers its key names as well, so the two compare equal.
  binding.key = data::AsciiLower(key);
  if (word == "axis_key" || word == "axis") {
    if (!IsControlName(name)) return false;
    std::string mode;
    float value = 0.0f;
    // An unknown control is skipped, but a known one with a bad value or mode throws and so stops
    // the whole load.
    if (!(in >> mode >> value) || !std::isfinite(value)) {
      throw std::runtime_error("Invalid original axis binding: " + line);
    }
    if (mode != "absolute" && mode != "relative") throw std::runtime_error("Unknown axis binding mode");
    binding.control = name;
    binding.value = value;
    binding.relative = mode == "relative";
    return true;
  }
  if (word == "weapon_key") {
    const auto slot = WeaponSlots().find(name);
    if (slot == WeaponSlots().end()) return false;
    binding.action_index = slot->second;
    return true;
  }
  if (word == "bind" || word == "action_key" || word == "touchkey") {
    binding.action = name;
    binding.touchkey = word == "touchkey";
    return true;
  }
  return false;
}

}  // namespace

// Reads the shared map first and the vehicle's map after it into one list. The new bindings start
// with held false, so a key that is down during the load takes effect again only after a release
// and a new press.
void ControlBindings::LoadKeymaps(const std::filesystem::path& folder, int vehicle_kind) {
  // Read aside: a file that is missing or fails half way keeps the last maps.
  std::vector<ControlBinding> loaded;
  for (const char* file : {"keymap", vehicle_kind == 1 ? "keymap_scout" : "keymap_tank"}) {
    const std::filesystem::path path = folder / file;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("Missing original key bindings: " + data::PathToUtf8(path));
    for (std::string line; std::getline(in, line);) {
      // Read as text on every build: CR LF ends a line like LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ControlBinding binding;
      if (!ParseLine(line, binding)) continue;
      if (!binding.action.empty()) {
        // Without this check an action line present in both files would trigger twice per press.
        // Axis and weapon bindings have no action and are kept even when repeated.
        const bool duplicate = std::any_of(loaded.begin(), loaded.end(), [&](const ControlBinding& b) {
          return b.key == binding.key && b.action == binding.action && b.touchkey == binding.touchkey;
        });
        if (duplicate) continue;
      }
      loaded.push_back(std::move(binding));
    }
  }
  bindings_ = std::move(loaded);
}

// Blanks the other bindings in place, so the list keeps its length and order. Axis and weapon
// bindings have an empty action and are blanked as well, unless names holds an empty string.
void ControlBindings::RetainActions(const std::vector<std::string>& names, bool touchkeys_only) {
  for (ControlBinding& b : bindings_) {
    const bool kept = (!touchkeys_only || b.touchkey) && std::find(names.begin(), names.end(), b.action) != names.end();
    if (!kept) b = ControlBinding{};
  }
}

void ControlBindings::RetainTouchkeyActions(const std::vector<std::string>& names) { RetainActions(names, true); }

}  // namespace quorvel::client
