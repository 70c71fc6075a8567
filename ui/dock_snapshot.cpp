#include "ui/dock_snapshot.h"

#include "net/protocol/behavior_message.h"
#include "net/protocol/codec.h"
#include "net/session/game_session.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

// Where the BEHAVIOR copy keeps the load rules: a weapon entry's second and third
// counts are its fixed mass and its mass per unit, a vehicle entry's next-to-last
// count the load it can carry.
std::int32_t FixedMass(const server::protocol::WeaponSlot& w) { return static_cast<std::int32_t>(w.counts[1]); }
std::int32_t UnitMass(const server::protocol::WeaponSlot& w) { return static_cast<std::int32_t>(w.counts[2]); }
std::int32_t LoadCapacity(const server::protocol::BehaviorMessage& b, std::int32_t vehicle) {
  return static_cast<std::int32_t>(b.entries[static_cast<std::size_t>(vehicle)].e);
}

}  // namespace

DockSnapshot BuildDockSnapshot(const GameSession& session) {
  const auto& behavior = session.Connection().Codec().Behavior();
  return BuildDockSnapshot(session, behavior ? &*behavior : nullptr);
}

DockSnapshot BuildDockSnapshot(const GameSession& session, const server::protocol::BehaviorMessage* behavior) {
  DockSnapshot s;
  s.docked = session.docking.docked;
  s.pad_id = session.docking.pad;
  s.own_id = session.own_vehicle_id;
  s.own_team = session.LocalTeam();
  const Entity* own = session.entities.Find(s.own_id);
  const Entity* pad = session.entities.Find(s.pad_id);
  if (behavior == nullptr || own == nullptr || (own->unit != 0 && own->unit != 1)) return s;
  const std::int32_t t = own->unit;
  s.capacity = LoadCapacity(*behavior, t);
  if (pad != nullptr && pad->unit == kRefuelPadType) {
    s.on_refuel_pad = true;
    s.pad_team = pad->team;
  }
  const auto& table = behavior->weapon_tables[static_cast<std::size_t>(t)];
  // Thirteen products of two 32-bit server values can pass 64 bits: the sum is
  // taken exactly, then held in the snapshot's range.
  __int128 total = 0;
  for (std::size_t k = 0; k < s.slots.size(); ++k) {
    WeaponSlot& slot = s.slots[k];
    slot.enabled = table[k].IsEnabled();
    slot.loaded = ServerCount(own->quantities[k], "refuel pad load count");
    slot.fixed_mass = FixedMass(table[k]);
    slot.unit_mass = UnitMass(table[k]);
    if (s.on_refuel_pad) slot.pad_stock = ServerCount(pad->quantities[k], "refuel pad stock");
    if (slot.enabled && slot.loaded > 0) total += __int128{slot.loaded} * slot.unit_mass + slot.fixed_mass;
  }
  s.total_mass = ServerSum(total, "refuel pad load");
  // Table 2 narrows what is listed; the load above still counts every carried weapon.
  for (std::size_t k = 0; k < s.slots.size(); ++k) {
    if (!behavior->weapon_tables[2][k].IsEnabled()) s.slots[k].enabled = false;
  }
  return s;
}

}  // namespace quorvel::client::ui
