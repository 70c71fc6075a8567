#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "net/protocol/behavior_message.h"
#include "net/session/game_session.h"
#include "ui/dock_snapshot.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

// A hand-filled session: the own Tank 10 of team 1 docked at entity 20.
class DockSnapshotSession : public ::testing::Test {
 protected:
  DockSnapshotSession() : session_("no_data_folder") {
    session_.local_player_id = 7;
    session_.players[7].player_id = 7;
    session_.players[7].team = 1;
    session_.own_vehicle_id = 10;
    session_.docking.docked = true;
    session_.docking.pad = 20;
    behavior_.entries[0].e = 1200;  // the Tank's load capacity
    behavior_.entries[1].e = 600;
    for (const std::size_t slot : {5u, 6u, 8u}) {
      auto& w = behavior_.weapon_tables[0][slot];
      w.available = 1;
      w.counts[1] = static_cast<std::uint32_t>(slot * 10);  // fixed mass
      w.counts[2] = 7;                                      // mass per unit
    }
    // Table 2 lists 5 and 8 only; the Scout's table lists slot 9.
    behavior_.weapon_tables[2][5].available = 1;
    behavior_.weapon_tables[2][8].available = 1;
    behavior_.weapon_tables[2][9].available = 1;
    behavior_.weapon_tables[1][9].available = 1;
    Add(10, 0, 1);
    Add(20, kRefuelPadType, 1);
    Entity& own = *session_.entities.Find(10);
    own.quantities[5] = 3;
    own.quantities[6] = 2;   // carried but not listed: still counts
    own.quantities[12] = 9;  // not enabled: does not count
    session_.entities.Find(20)->quantities[5] = 40;
  }

  void Add(std::int32_t id, std::int32_t type, std::int32_t team) {
    net::Update batch;
    batch.sequence = ++sequence_;
    net::EntityUpdate& u = batch.updates.emplace_back();
    u.entity_id = static_cast<std::uint32_t>(id);
    u.component_mask = 1u;
    u.unit = type;
    u.team = team;
    u.definition_team = team;
    u.identity_flag = true;
    session_.entities.ApplyBatch(batch, 100);
  }

  GameSession session_;
  server::protocol::BehaviorMessage behavior_;
  std::uint32_t sequence_ = 0;
};

TEST_F(DockSnapshotSession, OwnTankOnOwnPad) {
  const DockSnapshot s = BuildDockSnapshot(session_, &behavior_);
  EXPECT_TRUE(s.docked);
  EXPECT_TRUE(s.on_refuel_pad);
  EXPECT_EQ(s.own_id, 10);
  EXPECT_EQ(s.pad_id, 20);
  EXPECT_EQ(s.own_team, 1);
  EXPECT_EQ(s.pad_team, 1);
  EXPECT_EQ(s.capacity, 1200);
  EXPECT_EQ(s.slots[5], (WeaponSlot{true, 40, 3, 50, 7}));
  EXPECT_EQ(s.slots[6], (WeaponSlot{false, 0, 2, 60, 7}));
  EXPECT_EQ(s.slots[8], (WeaponSlot{true, 0, 0, 80, 7}));
  EXPECT_FALSE(s.slots[9].enabled);
  EXPECT_EQ(s.slots[12].loaded, 9);
  // 3 x 7 + 50 for the Piercer, 2 x 7 + 60 for the unlisted Thumper.
  EXPECT_EQ(s.total_mass, 21 + 50 + 14 + 60);
}

// The wire carries unit counts as 32 bits and masses as signed 32 bits: a load of
// 2^32 - 1 units reads as 2^31 - 1, and a sum of such loads can pass 64 bits.
TEST_F(DockSnapshotSession, LargestWireValuesGiveABoundedLoad) {
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kBottom = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    std::vector<std::size_t> slots;
    std::uint32_t mass;  // fixed mass and mass per unit of each slot, as on the wire
    std::int64_t total;
    std::uint64_t bounded;  // the three load counts, and the sum when it is held
  };
  // (2^31 - 1) x (2^31 - 1) + (2^31 - 1) = (2^31 - 1) x 2^31 = 4611686016279904256 a slot;
  // with the lowest mass, (2^31 - 1) x -2^31 - 2^31 = -2^62.
  const Case cases[] = {
      {"two slots fit in 64 bits", {5, 8}, 0x7FFFFFFFu, 9223372032559808512, 2},
      {"three slots are held at the top", {5, 6, 8}, 0x7FFFFFFFu, kTop, 4},
      {"two slots of the lowest mass reach the bottom exactly", {5, 8}, 0x80000000u, kBottom, 2},
      {"three of them are held there", {5, 6, 8}, 0x80000000u, kBottom, 4},
  };
  std::string logged;
  SetUiFaultLog([&](const std::string& text) { logged += text + "\n"; });
  const std::uint64_t first = BoundedServerValues();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entity& own = *session_.entities.Find(10);
    own.quantities.fill(0);
    for (const std::size_t slot : c.slots) {
      own.quantities[slot] = 0xFFFFFFFFu;
      behavior_.weapon_tables[0][slot].counts[1] = c.mass;
      behavior_.weapon_tables[0][slot].counts[2] = c.mass;
    }
    const std::uint64_t before = BoundedServerValues();
    const DockSnapshot s = BuildDockSnapshot(session_, &behavior_);
    EXPECT_EQ(s.total_mass, c.total);
    EXPECT_EQ(s.slots[5].loaded, 2147483647);
    EXPECT_EQ(BoundedServerValues() - before, c.bounded);
  }
  if (first == 0) {
    EXPECT_EQ(logged, "Interface held a server value in range: refuel pad load count\n");
  }
  SetUiFaultLog(nullptr);
}

TEST_F(DockSnapshotSession, ScoutUsesItsOwnTableAndCapacity) {
  Add(10, 1, 1);
  const DockSnapshot s = BuildDockSnapshot(session_, &behavior_);
  EXPECT_EQ(s.capacity, 600);
  EXPECT_TRUE(s.slots[9].enabled);
  EXPECT_FALSE(s.slots[5].enabled);
  EXPECT_EQ(s.total_mass, 0);
}

TEST_F(DockSnapshotSession, OnlyDockingFactsWithoutRulesVehicleOrPad) {
  struct Case {
    const char* what;
    bool rules;
    std::int32_t own_type;
    std::int32_t pad_type;
    bool loadout;
    bool on_pad;
  };
  for (const Case& c : {Case{"no rules", false, 0, kRefuelPadType, false, false},
                        Case{"not a Tank or Scout", true, 3, kRefuelPadType, false, false},
                        Case{"a repair pad", true, 0, 27, true, false}}) {
    Add(10, c.own_type, 1);
    Add(20, c.pad_type, 2);
    const DockSnapshot s = BuildDockSnapshot(session_, c.rules ? &behavior_ : nullptr);
    EXPECT_TRUE(s.docked) << c.what;
    EXPECT_EQ(s.pad_id, 20) << c.what;
    EXPECT_EQ(s.own_team, 1) << c.what;
    EXPECT_EQ(s.on_refuel_pad, c.on_pad) << c.what;
    EXPECT_EQ(s.pad_team, 0) << c.what;
    EXPECT_EQ(s.capacity != 0, c.loadout) << c.what;
    EXPECT_EQ(s.slots[5].pad_stock, 0) << c.what;
  }
  // Before any BEHAVIOR the session's codec gives none.
  EXPECT_EQ(BuildDockSnapshot(session_).capacity, 0);
}

}  // namespace
}  // namespace quorvel::client::ui
