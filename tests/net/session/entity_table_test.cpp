/*
 * Drives an EntityTable directly with hand-built batches, deletes, hides and own-vehicle states,
 * and checks which entities, removal records, counters and receipts are left. Sequence numbers
 * decide nearly everything here: they are compared per component, against the record a removal
 * leaves behind, and against the floor that Clear can set. The millisecond argument serves a
 * different purpose, that of expiring removal records and pacing playout. A fresh table is built
 * for each scenario or table-driven case, since counters and records add up over the life of a
 * table.
 */
#include "net/session/entity_table.h"

#include <cstdint>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;

// The bit number of a component is also its index in Entity::component_sequences, so bit 7 is
// checked as component_sequences[7].
constexpr std::uint32_t kIdentityBit = 1u << 0;
constexpr std::uint32_t kPositionBit = 1u << 1;
constexpr std::uint32_t kVelocityBit = 1u << 2;
constexpr std::uint32_t kHealthBit = 1u << 5;
constexpr std::uint32_t kEnergyBit = 1u << 7;
constexpr std::uint32_t kResetBit = 1u << 9;

// Fills the identity fields only when the identity bit is set. Every other field named by the mask
// keeps its default until the caller assigns it.
net::EntityUpdate Make(std::uint32_t id, std::uint32_t mask) {
  net::EntityUpdate u;
  u.entity_id = id;
  u.component_mask = mask;
  if (mask & kIdentityBit) {
    u.unit = 0;
    u.team = 1;
    u.definition_team = 1;
  }
  return u;
}

// Adds the position bit itself, so callers pass only the further components: At(8, 0, 4.0f) is a
// position-only update, not an empty one.
net::EntityUpdate At(std::uint32_t id, std::uint32_t mask, float x) {
  net::EntityUpdate u = Make(id, mask | kPositionBit);
  u.position = protocol::Vector3{x, 0, 0};
  return u;
}

net::Update Batch(std::uint32_t sequence, std::vector<net::EntityUpdate> updates) {
  net::Update b;
  b.sequence = sequence;
  b.updates = std::move(updates);
  return b;
}

protocol::DeleteObjectMessage Delete(std::uint32_t sequence, const std::vector<std::uint32_t>& ids) {
  protocol::DeleteObjectMessage m;
  m.sequence = sequence;
  for (const std::uint32_t id : ids) m.objects.push_back({id, 0});
  return m;
}

TEST(EntityTableTest, SequencesCompareAcrossTheWrap) {
  struct Case {
    std::uint32_t a, b;
    bool newer;
  };
  // The distance is taken modulo 2^32: 1 - 0xFFFFFFF0 is 17, so 1 is newer although it is the
  // smaller number. 0x7FFFFFFF is the largest distance that still counts as newer.
  const std::vector<Case> cases = {
      {101, 100, true},
      {100, 101, false},
      {100, 100, false},
      {1, 0xFFFFFFF0u, true},
      {0xFFFFFFF0u, 1, false},
      {0x7FFFFFFFu, 0, true},
      {0x80000000u, 0, false},  // exactly half the range apart:
                                // neither is newer
      {0, 0x80000000u, false},
      {0x80000005u, 5, false},
      {5, 0x80000005u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(IsSequenceNewer(c.a, c.b), c.newer);
  }
}

TEST(EntityTableTest, NewEntitiesNeedTheirIdentity) {
  EntityTable table;
  // Of the four updates only id 7 can create an entity. The others each count as one unknown
  // delta, and the receipts stay empty because no update asks for one.
  const auto receipts = table.ApplyBatch(
      Batch(10, {At(7, kIdentityBit, 3.0f), At(8, 0, 4.0f), Make(0, kIdentityBit), Make(0x80000001u, kIdentityBit)}),
      1000);
  EXPECT_TRUE(receipts.empty());
  ASSERT_NE(table.Find(7), nullptr);
  EXPECT_EQ(table.Find(8), nullptr);
  const Entity& e = *table.Find(7);
  EXPECT_EQ(e.id, 7);
  EXPECT_EQ(e.unit, 0);
  EXPECT_EQ(e.team, 1);
  // Health, energy and weapon table were not in the batch, so these are the values a new entity
  // starts with. The received mask below tells such defaults from values the server sent.
  EXPECT_EQ(e.health, 1.0f);
  EXPECT_EQ(e.energy, 1.0f);
  EXPECT_EQ(e.weapon_table, -1);
  EXPECT_EQ(e.position.x, 3.0f);
  EXPECT_EQ(e.newest_sequence, 10u);
  EXPECT_EQ(e.received_mask, kIdentityBit | kPositionBit);
  EXPECT_EQ(e.motion.snapshots.size(), 1u);
  EXPECT_EQ(table.Counters().definitions, 1u);
  EXPECT_EQ(table.Counters().entity_updates, 1u);
  EXPECT_EQ(table.Counters().unknown_deltas, 3u) << "no identity, id 0, id that is negative as i32";
}

TEST(EntityTableTest, OlderBatchFillsOnlyWhatTheNewerOneDidNotSet) {
  EntityTable table;
  // Creates the entity with identity alone, so energy has no sequence of its own yet and a later
  // batch may fill it even when it is not the newest.
  table.ApplyBatch(Batch(10, {Make(7, kIdentityBit)}), 1000);
  net::EntityUpdate newer = At(7, kHealthBit, 20.0f);
  newer.health = 0.5f;
  table.ApplyBatch(Batch(30, {newer}), 1010);
  // Batch 20 carries position and energy. Position is already held from 30 and counts as one stale
  // field, while energy was never received and is taken.
  net::EntityUpdate older = At(7, kEnergyBit, 10.0f);
  older.energy = 0.25f;
  older.ack_requested = true;
  const auto receipts = table.ApplyBatch(Batch(20, {older}), 1020);

  const Entity& e = *table.Find(7);
  EXPECT_EQ(e.position.x, 20.0f) << "the newer position stays";
  EXPECT_EQ(e.health, 0.5f);
  EXPECT_EQ(e.energy, 0.25f) << "the older batch still brings energy";
  EXPECT_EQ(e.component_sequences[1], 30u);
  EXPECT_EQ(e.component_sequences[7], 20u);
  EXPECT_EQ(e.newest_sequence, 30u);
  EXPECT_EQ(table.Counters().stale_fields, 1u);
  EXPECT_THAT(receipts, testing::ElementsAre(7)) << "something changed";
  EXPECT_EQ(table.NewestSequence(), 30u);

  // All stale: nothing changed, no receipt.
  net::EntityUpdate stale = At(7, 0, 1.0f);
  // Batch 25 is newer than the energy held from 20, but this update carries only position, which
  // is held from 30. The requested receipt is therefore withheld.
  stale.ack_requested = true;
  EXPECT_TRUE(table.ApplyBatch(Batch(25, {stale}), 1030).empty());
}

TEST(EntityTableTest, UpdatesAroundADeleteAtSequenceHundred) {
  struct Case {
    const char* name;
    std::uint32_t sequence;
    std::uint32_t mask;
    bool exists;
    // Expected counter totals after both batches. The batch that first creates the entity already
    // accounts for one definition.
    std::uint64_t stale, unknown, definitions;
  };
  const std::vector<Case> cases = {
      {"older than the delete", 99, kIdentityBit, false, 1, 0, 1},
      {"same as the delete", 100, kIdentityBit, false, 1, 0, 1},
      {"newer without identity", 101, 0, false, 0, 1, 1},
      {"newer with identity recreates", 101, kIdentityBit, true, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntityTable table;
    table.ApplyBatch(Batch(90, {At(7, kIdentityBit, 1.0f)}), 1000);
    table.ApplyDeletes(Delete(100, {7}), 1000);
    ASSERT_EQ(table.Find(7), nullptr);
    EXPECT_EQ(table.Counters().deletes, 1u);
    // An event has to be strictly newer than the removal record: 100 is refused and 101 accepted.
    EXPECT_FALSE(table.IsFreshEvent(7, 100));
    EXPECT_TRUE(table.IsFreshEvent(7, 101));
    // One second after the delete its record has not expired, so the outcome depends on the
    // sequence and the identity bit alone.
    table.ApplyBatch(Batch(c.sequence, {At(7, c.mask, 2.0f)}), 2000);
    EXPECT_EQ(table.Find(7) != nullptr, c.exists);
    // Recreating the entity drops its removal record. A refused update leaves the record in place.
    EXPECT_EQ(table.Removals().contains(7), !c.exists);
    // A refused update counts once as a whole, although it carries both identity and position.
    EXPECT_EQ(table.Counters().stale_fields, c.stale);
    EXPECT_EQ(table.Counters().unknown_deltas, c.unknown);
    EXPECT_EQ(table.Counters().definitions, c.definitions);
  }
}

TEST(EntityTableTest, DeletesAndHidesOfOlderSequencesKeepNewerEntities) {
  EntityTable table;
  table.ApplyBatch(Batch(60, {At(7, kIdentityBit, 1.0f), At(8, kIdentityBit, 1.0f)}), 1000);
  table.ApplyDeletes(Delete(50, {7}), 1000);
  protocol::HideObjectMessage hide;
  hide.sequence = 60;
  hide.entity_ids = {8, 9};
  // Entity 8 was last updated at 60, the same sequence as the hide. A tie goes to the removal,
  // just as an update at the sequence of a delete is refused.
  table.ApplyHides(hide, 1000);
  EXPECT_NE(table.Find(7), nullptr) << "delete 50 is older than the entity's 60";
  EXPECT_EQ(table.Find(8), nullptr) << "a hide at the same sequence removes";
  EXPECT_TRUE(table.Removals().contains(9)) << "unknown ids get a record too";
  EXPECT_FALSE(table.Removals().contains(7));
  EXPECT_EQ(table.Counters().stale_fields, 1u);
  // The refused delete of 7 is counted both here and as stale. Hides count per id, so one message
  // naming 8 and 9 gives 2.
  EXPECT_EQ(table.Counters().deletes, 1u);
  EXPECT_EQ(table.Counters().hides, 2u);
  EXPECT_FALSE(table.IsFreshEvent(7, 70)) << "in the table";
  EXPECT_FALSE(table.IsFreshEvent(0, 70));
  // Id 10 is neither in the table nor among the removal records, so even an event at sequence 1 is
  // fresh.
  EXPECT_TRUE(table.IsFreshEvent(10, 1));
}

TEST(EntityTableTest, RemovalRecordsExpireAtTheNextBatchAfterTenSeconds) {
  struct Case {
    const char* name;
    std::uint64_t now_ms;
    bool recreated;
  };
  const std::vector<Case> cases = {
      {"one ms before expiry", 10999, false},
      {"at expiry", 11000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntityTable table;
    table.ApplyDeletes(Delete(100, {7}), 1000);
    // An old batch in flight would bring the entity back once the record is gone.
    table.ApplyBatch(Batch(101, {}), c.now_ms);
    // Batch 99 is older than the delete at 100, so the record made at 1000 is what keeps entity 7
    // out. At 10999 it still does; at 11000 it is ten seconds old and gone, and the batch creates
    // the entity.
    table.ApplyBatch(Batch(99, {At(7, kIdentityBit, 1.0f)}), c.now_ms);
    EXPECT_EQ(table.Find(7) != nullptr, c.recreated);
  }
}

TEST(EntityTableTest, WrapAroundAndHalfRangeSequences) {
  struct Case {
    const char* name;
    std::uint32_t first, second;
    bool second_applies;
  };
  const std::vector<Case> cases = {
      {"1 after 0xFFFFFFF0", 0xFFFFFFF0u, 1, true},
      {"0xFFFFFFF0 after 1", 1, 0xFFFFFFF0u, false},
      {"half the range apart: the component is not newer", 0, 0x80000000u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntityTable table;
    table.ApplyBatch(Batch(c.first, {At(7, kIdentityBit, 1.0f)}), 1000);
    table.ApplyBatch(Batch(c.second, {At(7, 0, 2.0f)}), 1030);
    // At half the range neither sequence is newer, so the held position does not block the
    // incoming one and x becomes 2. The floor below treats the same distance the other way round,
    // because it demands a batch that is newer.
    EXPECT_EQ(table.Find(7)->position.x, c.second_applies ? 2.0f : 1.0f);
  }

  // A floor refuses a batch half the range away: it is not newer.
  EntityTable table;
  table.ApplyBatch(Batch(0, {At(7, kIdentityBit, 1.0f)}), 1000);
  table.Clear(true);
  EXPECT_EQ(table.BatchFloor(), 0u);
  EXPECT_FALSE(table.IsNewerBatch(0x80000000u));
  EXPECT_TRUE(table.IsNewerBatch(0x7FFFFFFFu));
}

TEST(EntityTableTest, ClearWithFloorRefusesTheOldWorldsBatches) {
  EntityTable table;
  table.ApplyBatch(Batch(100, {At(7, kIdentityBit, 1.0f)}), 1000);
  table.ApplyDeletes(Delete(100, {8}), 1000);
  // Clear(true) turns the newest sequence seen, here 100, into the floor. Entities, removal
  // records and the clock are reset along with it.
  table.Clear(true);
  EXPECT_TRUE(table.Entities().empty());
  EXPECT_TRUE(table.Removals().empty());
  EXPECT_EQ(table.ClearCount(), 1u);
  EXPECT_FALSE(table.Clock().IsStarted());

  // The batch has the floor's own sequence, so it is refused whole. Even Make(3, 0), which carries
  // no component, counts as stale and not as an unknown delta.
  EXPECT_TRUE(
      table.ApplyBatch(Batch(100, {At(7, kIdentityBit, 1.0f), At(9, kIdentityBit, 1.0f), Make(3, 0)}), 1000).empty());
  EXPECT_EQ(table.Counters().stale_fields, 3u) << "every update of a batch at the floor";
  EXPECT_TRUE(table.Entities().empty());
  table.ApplyDeletes(Delete(90, {5}), 1000);
  EXPECT_TRUE(table.Removals().empty()) << "deletes under the floor are ignored";

  table.ApplyBatch(Batch(101, {At(7, kIdentityBit, 1.0f)}), 1000);
  EXPECT_NE(table.Find(7), nullptr);

  // Clear(false) forgets both the floor and the newest sequence, so numbering may start again
  // lower: batch 5 is accepted although 101 was seen before.
  table.Clear(false);
  EXPECT_FALSE(table.BatchFloor().has_value());
  EXPECT_FALSE(table.NewestSequence().has_value());
  table.ApplyBatch(Batch(5, {At(7, kIdentityBit, 1.0f)}), 1000);
  EXPECT_NE(table.Find(7), nullptr);
}

TEST(EntityTableTest, MotionResetStopsTheEntity) {
  EntityTable table;
  net::EntityUpdate moving = At(7, kIdentityBit | kVelocityBit, 1.0f);
  moving.velocity = protocol::Vector3{4, 0, 0};
  table.ApplyBatch(Batch(10, {moving}), 1000);
  // The update carries the reset bit and no components, so whatever changes below is the work of
  // the reset itself.
  const auto receipts = table.ApplyBatch(Batch(20, {[] {
                                                 net::EntityUpdate u = Make(7, kResetBit);
                                                 u.ack_requested = true;
                                                 return u;
                                               }()}),
                                         1010);
  const Entity& e = *table.Find(7);
  EXPECT_EQ(e.velocity.x, 0.0f);
  // The reset stamps components 1 to 4 with its own sequence. Identity keeps 10, and the entries
  // still at 0 were never received; the reset bit gets no stamp in entry 9.
  EXPECT_THAT(e.component_sequences, testing::ElementsAre(10, 20, 20, 20, 20, 0, 0, 0, 0, 0));
  // Identity, position and velocity made 0x07 after the first batch. The reset adds bits 3 and 4,
  // which gives 0x1F.
  EXPECT_EQ(e.received_mask, 0x1Fu);
  EXPECT_THAT(receipts, testing::ElementsAre(7));
  ASSERT_EQ(e.motion.snapshots.size(), 2u);
  EXPECT_TRUE(e.motion.snapshots.back().reset);
  // The snapshot has a position although the update sent none.
  EXPECT_TRUE(e.motion.snapshots.back().has_position);

  // A reset older than the entity's newest data is ignored.
  table.ApplyBatch(Batch(15, {Make(7, kResetBit)}), 1020);
  EXPECT_EQ(table.Find(7)->motion.snapshots.size(), 2u);
}

TEST(EntityTableTest, OwnVehicleIsNeverInterpolated) {
  EntityTable table;
  protocol::TankMessage tank;
  tank.sequence = 1000;
  tank.entity_id = 7;
  tank.vehicle_type = 1;
  tank.team = 2;
  tank.position = {5, 6, 7};
  tank.angles = {0, 0, 1};
  table.ApplyOwnState(tank, 5000);
  // Entity 8 is the counterpart to the own vehicle: it arrives in an ordinary batch and must be
  // interpolated.
  table.ApplyBatch(Batch(1000, {At(8, kIdentityBit, 3.0f)}), 5000);

  const Entity& own = *table.Find(7);
  EXPECT_EQ(own.unit, 1);
  EXPECT_EQ(own.team, 2);
  EXPECT_EQ(own.definition_team, 2);
  EXPECT_TRUE(own.identity_flag);
  EXPECT_EQ(own.received_mask, 0x1Fu);

  table.Interpolate(5000, 7);
  // The first call is a frame of 0 ms and this one a frame of 30 ms. The smoothed interval goes
  // from 30 to 28.5 and then to 28.575.
  table.Interpolate(5030, 7);
  EXPECT_FALSE(own.motion.initialised);
  EXPECT_TRUE(own.motion.snapshots.empty());
  EXPECT_EQ(own.Position().position.z, 7.0f) << "the stored pose";
  EXPECT_EQ(own.Position().angles.z, 1.0f);
  EXPECT_TRUE(table.Find(8)->motion.initialised);
  // Playout time is on the scale of the sequences: 1000 arrived at 5000, so at 5030 it stands at
  // 1030.
  EXPECT_EQ(table.LastPlayoutTime(), 1030.0);
  // 0 then 30 ms frames smoothed into the initial 30 ms.
  EXPECT_DOUBLE_EQ(table.FrameInterval(), 30.0 * 0.05 + (0.0 * 0.05 + 30.0 * 0.95) * 0.95);
  EXPECT_EQ(own.PositionAtSequence(1000).x, 5.0f);
  EXPECT_EQ(table.Find(8)->PositionAtSequence(999).x, 3.0f) << "the drawn pose, placed at 3";
}

TEST(EntityTableTest, AFloodOfServerInputStaysWithinTheCaps) {
  EntityTable table;
  std::vector<net::EntityUpdate> updates;
  // Three times the cap is offered. One share is defined and the other two are counted as dropped.
  for (std::uint32_t id = 1; id <= 3 * kMaxEntities; ++id) updates.push_back(At(id, kIdentityBit, 1.0f));
  table.ApplyBatch(Batch(1, updates), 1000);
  EXPECT_EQ(table.Entities().size(), kMaxEntities);
  EXPECT_EQ(table.Counters().dropped_entities, 2 * kMaxEntities);
  EXPECT_EQ(table.Counters().definitions, kMaxEntities);

  // These 1000 batches and the one that created entity 1 offer 1001 snapshots in all, hence the
  // 1001 in the dropped count.
  for (std::uint32_t s = 2; s < 1002; ++s) table.ApplyBatch(Batch(s, {At(1, 0, float(s))}), 1000 + s);
  EXPECT_EQ(table.Find(1)->motion.snapshots.size(), kMaxSnapshotsPerEntity);
  EXPECT_EQ(table.Counters().dropped_snapshots, 1001 - kMaxSnapshotsPerEntity);

  std::vector<std::uint32_t> ids;
  // The ids must cover every entity still held, since the table is expected to be empty
  // afterwards, and must exceed the record cap by exactly the 500 counted as dropped.
  for (std::uint32_t id = 1; id <= kMaxRemovalRecords + 500; ++id) ids.push_back(id);
  table.ApplyDeletes(Delete(2000, ids), 3000);
  EXPECT_TRUE(table.Entities().empty());
  EXPECT_EQ(table.Removals().size(), kMaxRemovalRecords);
  EXPECT_EQ(table.Counters().dropped_removals, 500u);
  // Later records replace the oldest, whose removals are nearest to expiring.
  table.ApplyDeletes(Delete(2001, {100000}), 4000);
  // Only one second has passed since the earlier deletes, so nothing has expired. The size stays
  // at the cap because one old record made room, which is the 501st drop.
  EXPECT_EQ(table.Removals().size(), kMaxRemovalRecords);
  EXPECT_TRUE(table.Removals().contains(100000));
  EXPECT_EQ(table.Counters().dropped_removals, 501u);
}

TEST(EntityTableTest, TypeAndModelNames) {
  struct Case {
    int type;
    int team;
    const char* name;
    const char* model;
  };
  // Team matters to the model of types 0 and 20 only. A Tank of team 0 shares tank_2 with team 1,
  // and type 23 has a name but no model.
  const std::vector<Case> cases = {
      {0, 2, "Tank", "tank_1"},          {0, 1, "Tank", "tank_2"},       {0, 0, "Tank", "tank_2"},
      {20, 2, "Uplink", "uplinkblue"},   {20, 1, "Uplink", "uplinkred"}, {23, 2, "Particle beam", ""},
      {23, 1, "Particle beam", ""},      {19, 2, "Cargo", "cargo"},      {36, 2, "Spy bug", "bug_1"},
      {37, 2, "Decoration", "unit_box"}, {38, 2, "Unknown entity", ""},  {-1, 1, "Unknown entity", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(EntityTypeName(c.type), c.name);
    // Type -1 becomes 4294967295 in this cast, so the shape lookup has to answer any out-of-range
    // number with an empty name.
    EXPECT_EQ(EntityShapeName(static_cast<unsigned>(c.type), c.team), c.model);
  }
}

}  // namespace
}  // namespace quorvel::client
