#include "net/session/target_selector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "tests/net/session/session_test_support.h"

namespace quorvel::client {
namespace {

using testing::Batch;
using testing::ScriptedSession;
using testing::Thing;

constexpr float kFieldOfView = 1.5707964f;  // 90 degrees

// The own Tank (id 1, team 1) sits at the origin facing +x.
std::vector<net::EntityUpdate> SmallWorld() {
  return {
      Thing(1, 0, 1, {0, 0, 0}),          // own Tank
      Thing(2, 0, 2, {10, 0, 0}),         // hostile Tank ahead
      Thing(3, 0, 2, {30, 0, 0}, 0.25f),  // hostile Tank, damaged
      Thing(4, 1, 2, {-20, 0, 0}),        // hostile Scout behind
      Thing(5, 0, 1, {5, 0, 0}),          // friendly Tank
      Thing(6, 10, 2, {3, 0, 0}),         // hostile Mine ahead
      Thing(7, 25, 0, {0, 8, 0}),         // neutral Power cell to the side
      Thing(8, 8, 2, {50, 0, 0}),         // hostile Hunter
      Thing(9, 0, 2, {1, 0, 0}, 0.0f),    // destroyed Tank
  };
}

TEST(TargetSelectorTest, CandidatesTable) {
  EntityTable table;
  table.ApplyBatch(Batch(10, SmallWorld()), 1);
  const Entity own = *table.Find(1);
  struct Case {
    const char* phrase;
    float range;
    std::vector<std::int32_t> ids;
  };
  // Scores worked by hand: "nearest" maps distances min..max to 1..0.01.
  const Case cases[] = {
      {"hostile player nearest", 1e30f, {2, 4, 3}},
      {"nearest", 1e30f, {5, 7, 2, 4, 3, 8}},  // every unit type; the hidden Mine and the wreck are out
      {"friendly", 1e30f, {5}},
      {"non-hostile", 1e30f, {5, 7}},
      {"neutral energy", 1e30f, {7}},
      {"hostile any_object", 1e30f, {2, 3, 4, 8}},
      {"hostile any_object under_reticle", 1e30f, {2, 3, 6, 8}},  // the Mine only under the reticle
      {"hostile frontward", 1e30f, {2, 3, 8}},
      {"any_missile", 1e30f, {8}},
      {"hostile most_damaged", 1e30f, {3}},
      {"player", 15.0f, {2, 5}},  // hostile beyond the range are dropped, friendly are not
      {"hostile player nearest furthest behind", 1e30f, {2, 4, 3}},  // accepted, no effect
      {"cargo", 1e30f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    EXPECT_EQ(TargetSelector::Candidates(table, own, c.phrase, kFieldOfView, c.range), c.ids);
  }
  EXPECT_THROW(TargetSelector::Candidates(table, own, "hostile bogus", kFieldOfView, 1e30f), std::invalid_argument);
}

TEST(TargetSelectorTest, SpecHelpers) {
  EXPECT_EQ(NormalizeSpec("  Hostile\tPLAYER   nearest "), "hostile player nearest");
  EXPECT_EQ(ClassifySpec("hunter_missile nearest"), kSpecOnlyHomingMissiles);
  EXPECT_EQ(ClassifySpec("any_missile hunter_missile"), kSpecOnlyHomingMissiles);
  EXPECT_EQ(ClassifySpec("missile"), 0u);
  EXPECT_EQ(ClassifySpec("nearest"), 0u);
  EXPECT_EQ(ClassifySpec("uplink hostile"), kSpecOnlyUplink);
  EXPECT_EQ(ClassifySpec("uplink cargo"), 0u);
  EXPECT_EQ(CargoTypeName(0), "Power Cell");
  EXPECT_EQ(CargoTypeName(13), "Locked Enemy Cargo");
  EXPECT_EQ(CargoTypeName(12), "Unknown Cargo");
  EXPECT_EQ(CargoTypeName(14), "Unknown Cargo");
}

class TargetCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.entities.ApplyBatch(Batch(10, SmallWorld()), 1);
    session.own_vehicle_id = 1;
  }
  bool Run(const std::string& line) { return selector.Execute(session, line, kFieldOfView, 500); }

  ScriptedSession session;
  TargetSelector selector;
};

TEST_F(TargetCommandTest, CycleStepsThroughTheCandidatesAndWraps) {
  std::vector<std::int32_t> seen;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(Run("target_cycle hostile player nearest"));
    seen.push_back(selector.target_id);
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{2, 4, 3, 2}));
  EXPECT_EQ(selector.current_spec, "hostile player nearest");
  EXPECT_EQ(selector.spec_time, 500u);
  EXPECT_EQ(selector.target_unit, 0);

  Run("target_cycle");  // the current phrase continues
  EXPECT_EQ(selector.target_id, 4);
  Run("target_only");  // the current phrase from its best candidate
  EXPECT_EQ(selector.target_id, 2);
  Run("target_cycle friendly");  // a new phrase starts at its best
  EXPECT_EQ(selector.target_id, 5);
  Run("clear_target");
  EXPECT_EQ(selector.target_id, 0);
  EXPECT_EQ(selector.current_spec, "");
  EXPECT_FALSE(Run("say hello"));
}

TEST_F(TargetCommandTest, HomingMissileAndUplinkPhrasesKeepOrTakeTheirObvious) {
  // A second Hunter: "hunter_missile" starts at the first one (id 8) but a
  // player already on the other Hunter stays on it.
  session.entities.ApplyBatch(Batch(11, {Thing(10, 8, 2, {40, 0, 0})}), 1);
  selector.SetTarget(session, 10);
  Run("target_cycle hunter_missile");
  EXPECT_EQ(selector.target_id, 10);
  // Without a missile before, the best candidate.
  selector.SetTarget(session, 2);
  Run("target_cycle any_missile");
  EXPECT_EQ(selector.target_id, 8);

  // "uplink" takes the own team's uplink carrier, whatever the candidates.
  session.HandlePacket(testing::MakePacket(25, server::protocol::PlayerMessage{7, false}), 1);
  session.HandlePacket(testing::MakePacket(26, testing::Roster(7, "Ace", 1)), 1);
  session.uplinks[1].carrier = 5;
  Run("target_cycle uplink");
  EXPECT_EQ(selector.target_id, 5);
  selector.SetTarget(session, 0);
  Run("target_only uplink");
  EXPECT_EQ(selector.target_id, 5);
  session.uplinks[1].carrier = 1;  // the own vehicle carries it: nothing to target
  Run("target_only uplink");
  EXPECT_EQ(selector.target_id, 0);
}

TEST_F(TargetCommandTest, UnknownWordIsShownAndChangesNothing) {
  Run("target_cycle hostile player nearest");
  session.text_log.clear();
  EXPECT_TRUE(Run("target_only hostile plyer"));
  EXPECT_EQ(selector.target_id, 2);
  EXPECT_EQ(selector.current_spec, "hostile player nearest");
  ASSERT_EQ(session.text_log.size(), 1u);
  EXPECT_EQ(session.text_log.back(), "Unknown targeting spec: plyer");
}

TEST_F(TargetCommandTest, SlotsStoreAndRecallTargets) {
  struct Case {
    const char* line;
    const char* hud;
  };
  for (const Case& c :
       {Case{"store_target 16", "Index is out of range."}, Case{"store_target x", "Index is out of range."},
        Case{"retrieve_target", "Index is out of range."}}) {
    SCOPED_TRACE(c.line);
    session.text_log.clear();
    EXPECT_TRUE(Run(c.line));
    ASSERT_FALSE(session.text_log.empty());
    EXPECT_EQ(session.text_log.back(), c.hud);
  }
  Run("store_target 3");  // no target: nothing, no cue
  EXPECT_EQ(selector.sound_cue, kCueNone);
  EXPECT_EQ(selector.slots[3].entity_id, 0);

  session.players[7] = testing::Roster(7, "Ace", 2);
  session.player_vehicles[7] = 2;
  Run("target_cycle hostile player nearest");
  Run("store_target 3");
  EXPECT_EQ(selector.sound_cue, kCueClickMajor);
  EXPECT_EQ(selector.slots[3].entity_id, 2);
  EXPECT_EQ(selector.slots[3].player_name, "Ace");

  // Ace's Tank is destroyed and Ace comes back in vehicle 12.
  server::protocol::DeleteObjectMessage removal;
  removal.sequence = 11;
  removal.objects = {{2, 0}};
  session.entities.ApplyDeletes(removal, 2);
  session.entities.ApplyBatch(Batch(12, {Thing(12, 0, 2, {40, 0, 0})}), 3);
  session.player_vehicles[7] = 12;
  Run("retrieve_target 3");
  EXPECT_EQ(selector.target_id, 12);
  EXPECT_EQ(selector.slots[3].entity_id, 12);
  EXPECT_EQ(selector.sound_cue, kCueClickMinor);
  Run("retrieve_target 4");
  EXPECT_EQ(selector.sound_cue, kCueClickError);
}

TEST_F(TargetCommandTest, LostHunterMovesToTheNextOneAndALostTankIsCleared) {
  session.entities.ApplyBatch(Batch(11, {Thing(10, 8, 2, {60, 0, 0})}), 2);
  Run("target_cycle hunter_missile nearest");
  EXPECT_EQ(selector.target_id, 8);
  server::protocol::DeleteObjectMessage removal;
  removal.sequence = 12;
  removal.objects = {{8, 0}};
  session.entities.ApplyDeletes(removal, 3);
  selector.Update(session, kFieldOfView);
  EXPECT_EQ(selector.target_id, 10);

  Run("target_cycle hostile player nearest");
  EXPECT_EQ(selector.target_id, 2);
  removal.sequence = 13;
  removal.objects = {{2, 0}};
  session.entities.ApplyDeletes(removal, 4);
  selector.Update(session, kFieldOfView);
  EXPECT_EQ(selector.target_id, 0);
  EXPECT_EQ(selector.target_unit, -1);
}

TEST_F(TargetCommandTest, TargetableFilterIsAsked) {
  session.targetable_filter = [](const Entity& e) { return e.id != 2; };
  Run("target_cycle hostile player nearest");
  EXPECT_EQ(selector.target_id, 4);
}

}  // namespace
}  // namespace quorvel::client
