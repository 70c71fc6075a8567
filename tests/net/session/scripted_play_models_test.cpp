// The scripted session on the sample data: every solid entity the scripted
// server places, and the cargo and uplinks of play, has its model there, so
// the prediction refuses none and gives each its collision body.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/session/network_world.h"
#include "tests/net/session/scripted_play.h"

namespace quorvel::client::testing {
namespace {

namespace fake_server = tools::fake_server;

// Cargo and both uplinks stood beside the own vehicle, as a server of play sends them.
net::Update CargoAndUplinks(std::uint32_t sequence, const physics::Vector3& beside) {
  std::vector<net::EntityUpdate> updates;
  const int units_teams[3][2] = {{19, 0}, {20, 1}, {20, 2}};
  for (int i = 0; i < 3; ++i) {
    updates.push_back(Thing(static_cast<std::uint32_t>(900 + i), units_teams[i][0], units_teams[i][1],
                            {beside.x + 30.0f + 10.0f * static_cast<float>(i), beside.y + 30.0f, beside.z + 5.0f}));
  }
  return Batch(sequence, updates);
}

TEST(ScriptedPlayModelsTest, EveryEntityOfTheSessionHasItsModelInTheSampleData) {
  struct Case {
    const char* name;
    int team;
    bool refuel_pad;
    std::uint32_t refuel_pad_team;  // 0: the player's
  };
  const Case cases[] = {
      {"team 1", 1, false, 0},
      {"team 2", 2, false, 0},
      {"team 1 with its refuel pad", 1, true, 0},
      {"team 2 beside team 1's refuel pad", 2, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_server::ScenarioOptions options = PlayOptions();
    options.refuel_pad = c.refuel_pad;
    options.refuel_pad_team = c.refuel_pad_team;
    ScriptedPlay play(options);
    GameSession& session = play.session;
    std::vector<std::string> logged;
    session.log_sink = [&](const std::string& line) { logged.push_back(line); };
    ASSERT_TRUE(play.LogIn()) << session.Connection().FailureText();
    session.RequestTeam(c.team);
    ASSERT_TRUE(play.RunUntil([&] { return session.entities.Find(fake_server::kPlaySpawnPadId) != nullptr; }));
    session.RequestSpawn(static_cast<int>(fake_server::kPlaySpawnPadId), 0);
    ASSERT_TRUE(play.RunUntil([&] { return session.network_world && session.network_world->LocalVehicle(); }));
    const Entity& own = *session.entities.Find(session.own_vehicle_id);
    session.HandlePacket(MakePacket(14, CargoAndUplinks(60000, own.position)), play.now);
    for (int frame = 0; frame < 100; ++frame) play.Frame();

    EXPECT_EQ(session.counters.refused_world_data, 0u);
    for (const std::string& line : logged) EXPECT_EQ(line.find("Server data refused"), std::string::npos) << line;
    std::vector<std::int32_t> solid = {static_cast<std::int32_t>(fake_server::kPlaySpawnPadId), 900, 901, 902};
    if (c.refuel_pad) solid.push_back(static_cast<std::int32_t>(fake_server::kRefuelPadId));
    for (const std::int32_t id : solid) {
      ASSERT_NE(session.entities.Find(id), nullptr) << id;
      EXPECT_EQ(session.network_world->bodies.count(BodyId(id)), 1u) << id;
    }
    // The Tank stood on the spawn pad rests on the pad's top, a quarter
    // above the land at the pad's middle, not on the land below it. Docked
    // on the refuel pad it is not stepped.
    if (!c.refuel_pad) {
      const float pad_top = session.entities.Find(fake_server::kPlaySpawnPadId)->position.z + 0.25f;
      const physics::BodyState& tank = session.network_world->LocalVehicle()->state;
      EXPECT_GT(tank.position.z - 1.5f, pad_top - 0.05f) << "the Tank's box reaches 1.5 below its centre";
    }
  }
}

}  // namespace
}  // namespace quorvel::client::testing
