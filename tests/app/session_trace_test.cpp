/*
 * Checks the JSON lines written to a session trace and the observer that handles incoming packets.
 * Packet, batch, frame and owner lines are compared as text or parsed back with ParseJson, with an
 * EntityTable supplying what an update leaves out about a known entity. ObservePacket is bound to
 * variables of the test and to RecordingObserverRoutes, so a packet can be followed through the
 * counters, the reset state, the route calls and the trace line.
 */
#include "app/session_trace.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/json_checker.h"

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;

template <typename Message>
net::Packet Packet(std::uint8_t opcode, Message message) {
  net::Packet packet;
  packet.opcode = opcode;
  packet.message = std::move(message);
  return packet;
}

// Tests pass mask 1 with a real unit for an update that carries identity, and mask 2 with unit -1
// for one that does not.
net::EntityUpdate Update(std::uint32_t id, std::uint32_t mask, std::int32_t unit) {
  net::EntityUpdate u;
  u.entity_id = id;
  u.component_mask = mask;
  u.unit = unit;
  u.team = 1;
  u.definition_team = 1;
  return u;
}

TEST(SessionTraceTest, PacketLinesByKind) {
  EntityTable table;
  protocol::DeleteObjectMessage removed;
  removed.objects = {{4101, 0}, {4102, 0}};
  protocol::DockingMessage docking;
  docking.sequence = 9;
  docking.pad = -1;
  docking.docked = true;
  protocol::CommMessage comm;
  comm.text = "hi\t\"you\"";
  protocol::WarpStatusMessage warp;
  warp.cells = {0, 1, 4294967295u};
  protocol::BehaviorMessage behavior;
  // The first slot of table 0 and slot 12 of table 2 are opposite corners of the 3 by 13 grid that
  // is written, so a wrong bound on either index shows.
  behavior.weapon_tables[0][0].available = 1;
  behavior.weapon_tables[2][12].available = 1;
  behavior.weapon_tables[3][0].available = 1;  // the fourth table is not written
  protocol::WorldStatsMessage world;
  world.map_name = "Dune";
  protocol::TankMessage tank;
  tank.entity_id = 77;
  protocol::ReincarnateMessage reply;
  reply.code = 5;
  struct Case {
    net::Packet packet;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {Packet(21, removed), R"({"time":8123,"opcode":21,"removed":[4101,4102]})"},
      {Packet(56, docking), R"({"time":8123,"opcode":56,"sequence":9,"docked":true,"support":-1})"},
      {Packet(31, comm), R"({"time":8123,"opcode":31,"message":"hi\u0009\"you\""})"},
      {Packet(48, warp), R"({"time":8123,"opcode":48,"warp_flags":[0,1,4294967295]})"},
      {Packet(36, protocol::Boxed<protocol::BehaviorMessage>(behavior)),
       R"({"time":8123,"opcode":36,"weapon_availability":[[1,0,0,0,0,0,0,0,0,0,0,0,0],)"
       R"([0,0,0,0,0,0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0,0,0,0,0,1]]})"},
      {Packet(22, world), R"({"time":8123,"opcode":22,"map":"Dune"})"},
      {Packet(24, tank), R"({"time":8123,"opcode":24,"spawn":77})"},
      {Packet(37, reply), R"({"time":8123,"opcode":37,"reply":5})"},
      {Packet(12, protocol::PingMessage{}), R"({"time":8123,"opcode":12})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string line = PacketTraceLine(8123, c.packet, table);
    EXPECT_EQ(line, c.expected);
    std::string error;
    EXPECT_TRUE(osk::testing::ParseJson(line, &error).has_value()) << error;
  }
}

TEST(SessionTraceTest, BatchLinesBoundTheProjectiles) {
  EntityTable table;
  net::Update known;
  known.sequence = 5;
  known.updates = {Update(900, 1u, 7)};
  // The table learns that 900 is unit 7, which is what lets the later update without identity be
  // recognised as a projectile.
  table.ApplyBatch(known, 1);

  net::Update batch;
  batch.sequence = 6;
  batch.updates.push_back(Update(1, 1u, 0));     // a Tank: a definition, no projectile
  batch.updates.push_back(Update(900, 2u, -1));  // known rocket without identity: traced
  batch.updates.back().position = Vector3{1, 2, 3};
  batch.updates.push_back(Update(901, 2u, -1));  // unknown, no identity: skipped entirely
  for (std::uint32_t i = 0; i < 65; ++i) batch.updates.push_back(Update(1000 + i, 1u, 22));
  // The batch is not applied to the table first, so the new ids 1000 to 1064 have to be judged by
  // the unit in their own update.
  const std::string line = PacketTraceLine(3, Packet(14, batch), table);
  std::string error;
  const auto parsed = osk::testing::ParseJson(line, &error);
  ASSERT_TRUE(parsed.has_value()) << error;
  EXPECT_EQ(parsed->Find("definitions")->items.size(), 66u);
  EXPECT_EQ(parsed->Find("definitions")->items[0].items[1].text, "0");
  EXPECT_EQ(parsed->Find("sequence")->text, "6");
  const auto& updates = parsed->Find("projectile_updates")->items;
  ASSERT_EQ(updates.size(), 64u);
  EXPECT_EQ(updates[0].Find("id")->text, "900");
  // The 7 comes from the table, since the update itself holds -1.
  EXPECT_EQ(updates[0].Find("unit")->text, "7");
  EXPECT_EQ(updates[0].Find("mask")->text, "2");
  EXPECT_NE(updates[0].Find("position"), nullptr);
  EXPECT_EQ(updates[0].Find("velocity"), nullptr);
  EXPECT_EQ(parsed->Find("projectile_updates_omitted")->text, "2") << "65 + 1 traced, 64 listed";
}

TEST(SessionTraceTest, FrameLines) {
  EXPECT_EQ(SlowFrameTraceLine(200, 51, "game"),
            R"({"time":200,"event":"slow_frame","frame_ms":51,"ui_state":"game"})");
  EXPECT_EQ(RefuelRowsTraceLine(9, 4, -1, {3, -1, -1, -1, -1}),
            R"({"time":9,"event":"refuel_rows","pad":4,"selection":-1,"rows":[3,-1,-1,-1,-1]})");
  OwnerTraceValues owner;
  owner.time = 7;
  owner.owner = 12;
  owner.health = 0.5f;
  owner.correction = std::nan("");
  owner.ui_state = "game";
  owner.actions[5] = 0.8f;
  const std::string line = OwnerTraceLine(owner);
  std::string error;
  const auto parsed = osk::testing::ParseJson(line, &error);
  ASSERT_TRUE(parsed.has_value()) << error << line;
  EXPECT_TRUE(parsed->Find("correction")->IsNull()) << "not finite: null";
  EXPECT_EQ(parsed->Find("actions")->items.size(), 22u);
  // Widened to double, 0.8f would print as 0.8000000119 or so; the value has to be formatted with
  // float precision.
  EXPECT_EQ(parsed->Find("actions")->items[5].text, "0.8");

  EntityTable table;
  net::Update batch;
  batch.sequence = 40;
  for (std::uint32_t i = 0; i < 34; ++i) batch.updates.push_back(Update(10 + i, 1u, 5));
  // Its id, 5, is below the others, so in id order it would lead the list if it were not filtered
  // out. It is not counted as omitted either: 34 - 32 = 2.
  batch.updates.push_back(Update(5, 1u, 1));  // a Scout: not a projectile
  table.ApplyBatch(batch, 1);
  const auto samples = osk::testing::ParseJson(ProjectileSamplesTraceLine(50, -3.5, table));
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(samples->Find("presentation_time")->text, "0") << "a negative server time";
  EXPECT_EQ(samples->Find("entities")->items.size(), 32u);
  EXPECT_EQ(samples->Find("entities")->items[0].Find("id")->text, "10");
  EXPECT_EQ(samples->Find("omitted")->text, "2");
  // The fraction is cut off, not rounded: 1234.9 gives 1234.
  EXPECT_EQ(osk::testing::ParseJson(ProjectileSamplesTraceLine(50, 1234.9, table))->Find("presentation_time")->text,
            "1234");
}

// Keeps the calls of all routes in one list, so that their order can be checked. A time is
// recorded for the reset alone.
class RecordingObserverRoutes final : public PacketObserverRoutes {
 public:
  void OnTeamChosen(std::int32_t team, std::uint64_t) override { calls.push_back("team " + std::to_string(team)); }
  void ShowTeamSwitchResult(std::uint32_t code) override { calls.push_back("switch " + std::to_string(code)); }
  void ResetInterfaceForNewWorld(std::uint64_t now) override { calls.push_back("reset " + std::to_string(now)); }
  void RequestLoadingScreen(std::uint64_t) override { calls.push_back("loading"); }
  void EffectsOnPacket(const net::Packet& p, std::uint64_t) override {
    calls.push_back("fx " + std::to_string(p.opcode));
  }
  std::vector<std::string> calls;
};

TEST(PacketObserverTest, CountsResetsAndTraces) {
  GameSession session("no-data-folder");
  session.local_player_id = 3;
  std::uint64_t frame_clock = 40;
  bool switch_pending = true;
  TargetSelector selector;
  std::int32_t target_id = 8;
  bool map_open = true;
  bool world_ready = true;
  int screen_mode = 0;
  PacketCounts counts;
  std::ostringstream trace;
  RecordingObserverRoutes routes;
  ObservePacket observe{session,     frame_clock, switch_pending, selector, target_id,          map_open,
                        world_ready, screen_mode, counts,         &trace,   [] { return 41u; }, routes};

  protocol::UpdateStatsMessage other;
  other.player_id = 4;
  observe(Packet(26, other));
  EXPECT_TRUE(switch_pending) << "another player's statistics";
  protocol::UpdateStatsMessage mine;
  mine.player_id = 3;
  mine.team = 2;
  observe(Packet(26, mine));
  EXPECT_FALSE(switch_pending);
  observe(Packet(22, protocol::WorldStatsMessage{}));
  EXPECT_EQ(target_id, 0);
  EXPECT_FALSE(map_open);
  EXPECT_FALSE(world_ready);
  EXPECT_EQ(screen_mode, 1);
  observe(Packet(26, other));
  // The effects call comes last for a packet, after the team call or the reset and loading calls,
  // and it is also made for packets that cause no other call.
  EXPECT_EQ(routes.calls,
            (std::vector<std::string>{"fx 26", "team 2", "fx 26", "reset 40", "loading", "fx 22", "fx 26"}));
  EXPECT_EQ(counts, (PacketCounts{{22, 1}, {26, 3}}));
  // The 34 characters cover the first line of 23, its line end and the 10 of {"time":41 from the
  // second.
  EXPECT_EQ(trace.str().substr(0, 34), "{\"time\":41,\"opcode\":26}\n{\"time\":41");

  trace.setstate(std::ios::failbit);
  const std::string before = trace.str();
  observe(Packet(26, other));
  EXPECT_EQ(trace.str(), before);
  EXPECT_EQ(counts[26], 4u) << "counted without a trace";
}

}  // namespace
}  // namespace quorvel::client
