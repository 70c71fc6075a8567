// What Effects::Draw makes of each live entity by itself: the engine, flight
// and unit loop sounds, the flare glow and the support-jet markers.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/world/effects/effects_test_support.h"

namespace quorvel::client::testing {
namespace {

struct Loop {
  std::string name;
  std::optional<SoundVector> position;
};

// The loops started by the calls from `first` on, by key.
std::map<std::uint64_t, Loop> LoopsOn(const std::vector<SoundCall>& calls, std::size_t first = 0) {
  std::map<std::uint64_t, Loop> loops;
  for (std::size_t i = first; i < calls.size(); ++i) {
    const SoundCall& call = calls[i];
    if (call.operation == "SetLoop" && call.active) loops[call.key] = {call.name, call.position};
  }
  return loops;
}

// The keys ended (empty name, not active) by the calls from `first` on.
std::set<std::uint64_t> LoopsEnded(const std::vector<SoundCall>& calls, std::size_t first) {
  std::set<std::uint64_t> ended;
  for (std::size_t i = first; i < calls.size(); ++i) {
    const SoundCall& call = calls[i];
    if (call.operation == "SetLoop" && !call.active && call.name.empty()) ended.insert(call.key);
  }
  return ended;
}

TEST_F(EffectsTest, LoopsOutOfHearingCostNoSoundWork) {
  // 4096 Tanks 125 units apart over a map 8000 units square, the own one among
  // them; the listener hears loops 300 units off: 21 Tanks stand that near.
  effects->SetActive(true);
  recording_sounds->hearing = 300.0f;
  net::Update batch;
  batch.sequence = ++sequence;
  for (std::uint32_t i = 0; i < 4096; ++i) {
    batch.updates.push_back(
        LiveThing(100 + i, 0, 1 + static_cast<int>(i % 2),
                  {62.5f + static_cast<float>(i % 64) * 125.0f, 62.5f + static_cast<float>(i / 64) * 125.0f, 0.0f}));
  }
  session.entities.ApplyBatch(batch, 0);
  const std::uint32_t own = 100 + 32 * 64 + 32;  // at (4062.5, 4062.5)
  session.own_vehicle_id = static_cast<std::int32_t>(own);
  const Camera eye = MakeLookAtCamera({4062.5f, 4062.5f, 0.0f}, {4162.5f, 4062.5f, 0.0f}, 640, 480);
  effects->Draw(session, eye, 1000, false, false);
  const std::map<std::uint64_t, Loop> loops = LoopsOn(sounds);
  std::size_t set_loops = 0;
  for (const SoundCall& call : sounds) set_loops += call.operation == "SetLoop";
  EXPECT_EQ(set_loops, 21u);
  EXPECT_EQ(loops.size(), 21u);
  // Within hearing all are kept as before: the own engine without a position,
  // the others at their Tanks.
  ASSERT_EQ(loops.count(std::uint64_t{own} * 256u), 1u);
  EXPECT_FALSE(loops.at(std::uint64_t{own} * 256u).position.has_value());
  const std::uint64_t east = std::uint64_t{own + 2} * 256u;  // 250 units off
  ASSERT_EQ(loops.count(east), 1u);
  EXPECT_EQ(loops.at(east).name, "TANK");
  EXPECT_EQ(loops.at(east).position->x, 4312.5f);
  EXPECT_EQ(loops.count(std::uint64_t{own + 3} * 256u), 0u);  // 375 units off

  // The listener moves off: the loops it no longer hears end, the ones it now hears start.
  const std::size_t mark = sounds.size();
  const Camera moved = MakeLookAtCamera({4312.5f, 4062.5f, 0.0f}, {4412.5f, 4062.5f, 0.0f}, 640, 480);
  effects->Draw(session, moved, 1040, false, false);
  EXPECT_EQ(LoopsOn(sounds, mark).count(std::uint64_t{own + 4} * 256u), 1u);
  EXPECT_EQ(LoopsEnded(sounds, mark).count(std::uint64_t{own - 2} * 256u), 1u);
}

TEST_F(EffectsTest, EngineFlightAndUnitLoopsFollowTheirEntities) {
  effects->SetActive(true);
  struct Case {
    std::uint32_t id;
    int unit;
    int team;
    float energy;
    bool docked;
    // Expected: the loop's key offset and name, and whether it has a position;
    // an empty name expects no loop of this entity at all.
    std::uint64_t offset;
    const char* name;
    bool positioned;
  };
  const Case cases[] = {
      {10, 0, 1, 1.0f, false, 0, "TANK_INTERNAL", false},  // own vehicle, cockpit view
      {11, 0, 2, 0.5f, false, 0, "TANK", true},
      {12, 1, 1, 1.0f, false, 0, "SCOUT", true},
      {13, 0, 1, 0.0f, false, 0, "", false},  // no energy: no engine
      {14, 1, 2, 1.0f, true, 0, "", false},   // docked: no engine
      {20, 5, 1, 1.0f, false, 1, "FLAK_FLIGHT", true},
      {21, 6, 2, 1.0f, false, 1, "PULSE_FLIGHT", true},
      {22, 8, 1, 1.0f, false, 1, "MISSILE_FLIGHT", true},
      {23, 13, 1, 1.0f, false, 1, "CALTROP_FLIGHT", true},
      {24, 17, 2, 1.0f, false, 1, "FLARE", true},
      {30, 25, 1, 1.0f, false, 2, "ENERGY_UNIT", true},
      {31, 33, 2, 1.0f, false, 2, "SKYPUMP_UNIT", true},
      {32, 35, 1, 1.0f, false, 2, "DARKLIGHT", true},
      {33, 25, 0, 1.0f, false, 2, "", false},  // team 0: no unit hum
      {34, 26, 1, 1.0f, false, 2, "", false},  // a refueling pad hums nothing
  };
  for (const Case& c : cases) {
    Entity& entity = AddEntity(c.id, c.unit, c.team, {50.0f, static_cast<float>(c.id), 0.0f});
    entity.energy = c.energy;
    entity.docked = c.docked;
  }
  session.own_vehicle_id = 10;
  effects->Draw(session, AlongX(), 1000, true, false);
  std::map<std::uint64_t, Loop> loops = LoopsOn(sounds);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::uint64_t key = std::uint64_t{c.id} * 256u + c.offset;
    if (c.name[0] == '\0') {
      for (std::uint64_t n = 0; n < 4; ++n) EXPECT_EQ(loops.count(std::uint64_t{c.id} * 256u + n), 0u);
      continue;
    }
    ASSERT_EQ(loops.count(key), 1u);
    EXPECT_EQ(loops[key].name, c.name);
    ASSERT_EQ(loops[key].position.has_value(), c.positioned);
    if (c.positioned) {
      EXPECT_EQ(loops[key].position->x, 50.0f);
      EXPECT_EQ(loops[key].position->y, static_cast<float>(c.id));
    }
  }
  EXPECT_EQ(loops.size(), 11u);

  // Outside the cockpit the own engine sounds as any other, still without a
  // position; a Scout of one's own inside it has its own sound.
  std::size_t mark = sounds.size();
  effects->Draw(session, AlongX(), 1040, false, false);
  loops = LoopsOn(sounds, mark);
  EXPECT_EQ(loops[10u * 256u].name, "TANK");
  EXPECT_FALSE(loops[10u * 256u].position.has_value());
  EXPECT_TRUE(LoopsEnded(sounds, mark).empty());
  session.own_vehicle_id = 12;
  mark = sounds.size();
  effects->Draw(session, AlongX(), 1080, true, false);
  loops = LoopsOn(sounds, mark);
  EXPECT_EQ(loops[12u * 256u].name, "SCOUT_INTERNAL");
  EXPECT_FALSE(loops[12u * 256u].position.has_value());
  EXPECT_TRUE(loops[10u * 256u].position.has_value());

  // Loops of entities that are gone, dead or out of fuel end at the next draw.
  session.entities.Clear(false);
  AddEntity(11, 0, 2, {50.0f, 11.0f, 0.0f});
  AddEntity(20, 5, 1, {50.0f, 20.0f, 0.0f}).health = 0.0f;
  AddEntity(30, 25, 1, {50.0f, 30.0f, 0.0f});
  AddEntity(12, 1, 1, {50.0f, 12.0f, 0.0f}).energy = 0.0f;
  mark = sounds.size();
  effects->Draw(session, AlongX(), 1120, true, false);
  EXPECT_EQ(LoopsEnded(sounds, mark),
            (std::set<std::uint64_t>{10u * 256u, 12u * 256u, 20u * 256u + 1u, 21u * 256u + 1u, 22u * 256u + 1u,
                                     23u * 256u + 1u, 24u * 256u + 1u, 31u * 256u + 2u, 32u * 256u + 2u}));
  loops = LoopsOn(sounds, mark);
  EXPECT_EQ(loops.size(), 2u);
  EXPECT_EQ(loops[11u * 256u].name, "TANK");
  EXPECT_EQ(loops[30u * 256u + 2u].name, "ENERGY_UNIT");
}

TEST_F(EffectsTest, FlareGlowBlinksWhenFallingAndShinesSteadyWhenRising) {
  effects->SetActive(true);
  struct Case {
    const char* name;
    int team;
    float climb;
    std::uint64_t now;
    const char* texture;
    float half_side;  // pixels: focal 480 x size / depth 48
  };
  // Entity 41: frame 6 - ((now / 120 + 41) mod 5).
  const Case cases[] = {
      {"rising, team 1", 1, 3.0f, 1000, "lightred006", 24.2f},
      {"falling at 1000 ms", 1, -1.0f, 1000, "lightred002", 44.0f},  // (8 + 41) mod 5 = 4
      {"falling at 1120 ms", 1, 0.0f, 1120, "lightred006", 44.0f},   // (9 + 41) mod 5 = 0
      {"falling at 1480 ms", 1, -1.0f, 1480, "lightred003", 44.0f},  // (12 + 41) mod 5 = 3
      {"rising, team 2", 2, 3.0f, 1000, "lightblue006", 24.2f},
      {"falling, team 0", 0, -1.0f, 1000, "lightblue002", 44.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.entities.Clear(false);
    Entity& flare = AddEntity(41, 17, c.team, {48.0f, 0.0f, 0.0f});
    flare.velocity = {0.0f, 0.0f, c.climb};
    backend.ClearCalls();
    effects->Draw(session, AlongX(), c.now, false, false);
    const std::optional<TextureId> id = effects->EffectTexture(c.texture);
    ASSERT_TRUE(id.has_value());
    std::size_t glows = 0;
    for (const auto& call : backend.Calls()) {
      if (call.operation != "Draw") continue;
      ASSERT_EQ(call.texture, *id);
      ASSERT_EQ(call.vertices.size(), 6u);
      ++glows;
      EXPECT_NEAR(call.vertices[0].x, 320.0f - c.half_side, 1e-3f);
      EXPECT_NEAR(call.vertices[0].y, 240.0f - c.half_side, 1e-3f);
      EXPECT_NEAR(call.vertices[2].x, 320.0f + c.half_side, 1e-3f);
      EXPECT_EQ(call.vertices[0].color, 0xFFFFFFFFu);
      EXPECT_EQ(call.state.dst_blend, 6u);  // drawn over the world
      EXPECT_EQ(call.state.depth_func, 8u);
    }
    EXPECT_EQ(glows, 1u);
  }
}

TEST_F(EffectsTest, SupportJetMarkersTurnWithTheVehicle) {
  effects->SetActive(true);
  // Tank jet lists: team 1 two jets, team 2 one.
  behavior.item_lists[0].items.resize(2);
  behavior.item_lists[0].items[0].values = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f};
  behavior.item_lists[0].items[1].values = {0.0f, 2.0f, 0.0f, 0.0f, 0.0f, -1.0f};
  behavior.item_lists[1].items.resize(1);
  behavior.item_lists[1].items[0].values = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f};
  struct Marker {
    float x, y, half_side;  // screen centre and half side in pixels
  };
  struct Case {
    const char* name;
    int team;
    bool show;
    bool own;
    bool first_person;
    bool behaviour;
    const char* texture;
    std::vector<Marker> markers;
  };
  // The tank at (50, 0, 0) turned a quarter to the left: jet (1, 0, 0) sits at
  // (50, 1, 0), 9.6 pixels left of the centre; jet (0, 2, 0) at (48, 0, 0).
  // Half sides are 480 x 0.8 / depth.
  const std::vector<Marker> team_one = {{310.4f, 240.0f, 7.68f}, {320.0f, 240.0f, 8.0f}};
  const Case cases[] = {
      {"shown", 1, true, false, false, true, "lightred006", team_one},
      {"not asked for", 1, false, false, false, true, "lightred006", {}},
      {"no behaviour data", 1, true, false, false, false, "lightred006", {}},
      {"own vehicle from the cockpit", 1, true, true, true, true, "lightred006", {}},
      {"own vehicle from outside", 1, true, true, false, true, "lightred006", team_one},
      {"team 2 list", 2, true, false, false, true, "lightblue006", {{320.0f, 240.0f - 480.0f / 50.0f, 7.68f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.entities.Clear(false);
    Entity& tank = AddEntity(7, 0, c.team, {50.0f, 0.0f, 0.0f});
    tank.angles = {0.0f, 0.0f, 1.5707964f};
    session.own_vehicle_id = c.own ? 7 : 0;
    behavior_present = c.behaviour;
    backend.ClearCalls();
    effects->Draw(session, AlongX(), 1000, c.first_person, c.show);
    const std::optional<TextureId> id = effects->EffectTexture(c.texture);
    ASSERT_TRUE(id.has_value());
    std::vector<Marker> drawn;
    for (const auto& call : backend.Calls()) {
      if (call.operation != "Draw") continue;
      ASSERT_EQ(call.texture, *id);
      ASSERT_EQ(call.vertices.size(), 6u);
      EXPECT_EQ(call.vertices[0].color, 0x98FFFFFFu);
      EXPECT_EQ(call.state.dst_blend, 2u);  // additive, hidden by the world
      const float half = (call.vertices[2].x - call.vertices[0].x) / 2.0f;
      drawn.push_back({call.vertices[0].x + half, call.vertices[0].y + half, half});
    }
    ASSERT_EQ(drawn.size(), c.markers.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_NEAR(drawn[i].x, c.markers[i].x, 1e-3f) << i;
      EXPECT_NEAR(drawn[i].y, c.markers[i].y, 1e-3f) << i;
      EXPECT_NEAR(drawn[i].half_side, c.markers[i].half_side, 1e-3f) << i;
    }
  }
}

}  // namespace
}  // namespace quorvel::client::testing
