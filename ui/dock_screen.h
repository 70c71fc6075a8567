#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui_event.h"

namespace quorvel::client::ui {

class UiAssets;
class UiCanvas;

inline constexpr std::int32_t kDockSlots = 13;

/// One weapon slot of the own vehicle as the pad screen shows it; masses in Mu.
struct WeaponSlot {
  bool enabled = false;
  std::int32_t pad_stock = 0;
  std::int32_t loaded = 0;
  std::int32_t fixed_mass = 0;
  std::int32_t unit_mass = 0;
  bool operator==(const WeaponSlot&) const = default;
};

/// What the refuel pad screen reads of the session, copied once a frame.
struct DockSnapshot {
  bool docked = false;
  bool on_refuel_pad = false;  // the docked-at entity is a refuelling pad
  std::int32_t own_id = 0;
  std::int32_t pad_id = 0;
  std::int32_t own_team = 0;
  std::int32_t pad_team = 0;
  std::int32_t capacity = 0;
  std::array<WeaponSlot, kDockSlots> slots{};
  std::int64_t total_mass = 0;
  bool operator==(const DockSnapshot&) const = default;
};

/// A load change for the server: delta -1, +1, -9999 or +9999 units of a slot.
struct LoadRequest {
  std::int32_t slot = 0;
  std::int32_t delta = 0;
  bool operator==(const LoadRequest&) const = default;
};

/// The refuel pad screen: while the own Tank or Scout is docked on a refuelling pad
/// it lists the slots it can load and queues load requests from the arrow keys
/// (shift moves 9999 units). It never sends anything itself.
class DockScreen {
 public:
  /// From this long after its press on, a held key acts again on every RepeatKeys call (once a frame).
  static constexpr std::uint64_t kRepeatDelayMs = 450;

  void Update(const DockSnapshot& snapshot, bool map_open);
  /// True when the event was used.
  bool HandleKey(const UiEvent& event, bool shift, std::uint64_t now);
  void RepeatKeys(bool shift, std::uint64_t now);
  /// Drops held keys and queued requests.
  void ReleaseKeys();
  std::vector<LoadRequest> TakeRequests();
  /// Slot numbers of the five rows shown, -1 for an empty row; the selection is the middle one.
  std::array<std::int32_t, 5> VisibleRows() const;
  void Draw(UiCanvas& canvas, UiAssets& assets) const;

  bool Active() const { return active_; }
  /// The pad belongs to the own team: the loadout is shown and keys act.
  bool OnOwnPad() const;
  std::int32_t Selection() const { return selection_; }
  const DockSnapshot& Snapshot() const { return snapshot_; }

 private:
  struct HeldKey {
    std::uint64_t press_time = 0;
    bool held = false;
  };

  void ApplyKey(std::int32_t code, bool shift);
  bool SlotEnabled(std::int32_t slot) const;
  std::int32_t NextEnabled(std::int32_t from, std::int32_t step) const;
  std::int32_t DrawRow(UiCanvas& canvas, UiAssets& assets, std::int32_t slot, std::int32_t y) const;
  void DrawLoadout(UiCanvas& canvas, UiAssets& assets) const;

  DockSnapshot snapshot_;
  bool active_ = false;
  std::int32_t selection_ = -1;
  std::array<HeldKey, 4> keys_{};
  std::vector<LoadRequest> requests_;
};

/// A row's fixed-mass column, "%4d Mu"; while nothing is loaded a mass of 0..999
/// shows a '+' before its first digit (" +12 Mu"): the first unit brings it along.
std::string DockMassText(std::int32_t fixed_mass, std::int32_t loaded);

/// Text in font 2 centred on the 640-pixel screen at row y.
void DrawCentredTitle(UiCanvas& canvas, UiAssets& assets, std::int32_t y, const std::string& text);

}  // namespace quorvel::client::ui
