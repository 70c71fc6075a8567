/*
 * Holds the state of the refuel pad screen and turns arrow keys into a slot selection and queued
 * load requests. Update takes a snapshot and decides whether the screen is active; HandleKey acts
 * on a fresh press and RepeatKeys on keys held long enough. Both go through ApplyKey, and
 * TakeRequests empties the queue. Requests have to be taken before an Update that closes the
 * screen or changes pads, as that discards them.
 */
#include "ui/dock_screen.h"

#include <utility>

namespace quorvel::client::ui {
namespace {

// The key table, in the order of the held-key entries.
constexpr std::array<std::int32_t, 4> kDockKeys{kUiKeyLeft, kUiKeyUp, kUiKeyRight, kUiKeyDown};

std::int32_t DockKeyIndex(std::int32_t code) {
  for (std::size_t k = 0; k < kDockKeys.size(); ++k) {
    if (kDockKeys[k] == code) return static_cast<std::int32_t>(k);
  }
  return -1;
}

}  // namespace

// The first test keeps team 0 from matching a pad of team 0.
bool DockScreen::OnOwnPad() const { return snapshot_.own_team > 0 && snapshot_.own_team == snapshot_.pad_team; }

bool DockScreen::SlotEnabled(std::int32_t slot) const {
  return slot >= 0 && slot < kDockSlots && snapshot_.slots[static_cast<std::size_t>(slot)].enabled;
}

// `from` itself is skipped, so -1 with step 1 searches from slot 0. With slots 5, 6 and 9 enabled,
// 6 leads down to 9, and 9 to -1.
std::int32_t DockScreen::NextEnabled(std::int32_t from, std::int32_t step) const {
  for (std::int32_t s = from + step; s >= 0 && s < kDockSlots; s += step) {
    if (SlotEnabled(s)) return s;
  }
  return -1;
}

void DockScreen::Update(const DockSnapshot& snapshot, bool map_open) {
  // These two checks compare with the previous snapshot and must come before it is replaced.
  // Opening the map does not reset the selection.
  if (!snapshot.docked || snapshot.own_id == 0 || snapshot.own_id != snapshot_.own_id) selection_ = -1;
  if (snapshot.pad_id != snapshot_.pad_id || snapshot.own_id != snapshot_.own_id) ReleaseKeys();
  snapshot_ = snapshot;
  if (!snapshot_.docked || !snapshot_.on_refuel_pad || snapshot_.own_id == 0 || map_open) {
    active_ = false;
    ReleaseKeys();
    return;
  }
  // Also active on a foreign pad, where Draw shows a notice instead of the loadout.
  active_ = true;
  if (!OnOwnPad()) {
    ReleaseKeys();
    return;
  }
  if (!SlotEnabled(selection_)) selection_ = NextEnabled(-1, 1);
}

bool DockScreen::HandleKey(const UiEvent& event, bool shift, std::uint64_t now) {
  if (event.kind == UiEventKind::kFocus) {
    // The key's release may go to another window, so it would otherwise stay held.
    if (!event.focus) ReleaseKeys();
    return false;
  }
  if (event.kind != UiEventKind::kKey) return false;
  const std::int32_t k = DockKeyIndex(event.key);
  if (k < 0) return false;
  HeldKey& key = keys_[static_cast<std::size_t>(k)];
  if (!event.down) {
    key.held = false;
    return active_;
  }
  if (!active_) return false;
  // On a foreign pad the press is used up without effect.
  if (!OnOwnPad()) return true;
  // After ReleaseKeys, a key still down sends only repeats, so it needs a new press to act.
  if (!event.repeat && !key.held) {
    key = {now, true};
    ApplyKey(event.key, shift);
  }
  return true;
}

void DockScreen::RepeatKeys(bool shift, std::uint64_t now) {
  if (!active_ || !OnOwnPad()) {
    ReleaseKeys();
    return;
  }
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    // Pressed at 1000, a key acts again from 1450 on. The first time test prevents unsigned
    // wrap-around if `now` is earlier.
    const HeldKey& key = keys_[k];
    // The press time stays: past the delay every call acts again.
    if (key.held && now >= key.press_time && now - key.press_time >= kRepeatDelayMs) ApplyKey(kDockKeys[k], shift);
  }
}

void DockScreen::ReleaseKeys() {
  keys_.fill(HeldKey{});
  requests_.clear();
}

std::vector<LoadRequest> DockScreen::TakeRequests() { return std::exchange(requests_, {}); }

void DockScreen::ApplyKey(std::int32_t code, bool shift) {
  switch (code) {
    case kUiKeyUp:
      if (selection_ >= 0) {
        if (const std::int32_t s = NextEnabled(selection_, -1); s >= 0) selection_ = s;
      }
      break;
    case kUiKeyDown:
      // Needs no selection: from -1 this finds the first enabled slot.
      if (const std::int32_t s = NextEnabled(selection_, 1); s >= 0) selection_ = s;
      break;
    case kUiKeyLeft:
    case kUiKeyRight:
      if (selection_ >= 0) {
        const std::int32_t units = shift ? 9999 : 1;
        requests_.push_back({selection_, code == kUiKeyRight ? units : -units});
      }
      break;
    default:
      break;
  }
}

std::array<std::int32_t, 5> DockScreen::VisibleRows() const {
  std::array<std::int32_t, 5> rows{-1, -1, -1, -1, -1};
  if (!SlotEnabled(selection_)) return rows;
  rows[2] = selection_;
  rows[1] = NextEnabled(selection_, -1);
  if (rows[1] >= 0) rows[0] = NextEnabled(rows[1], -1);
  rows[3] = NextEnabled(selection_, 1);
  // Without the test, a -1 here would restart the search at slot 0 and show a slot from the top
  // below the last one.
  if (rows[3] >= 0) rows[4] = NextEnabled(rows[3], 1);
  return rows;
}

}  // namespace quorvel::client::ui
