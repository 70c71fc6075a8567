#include <cmath>
#include <deque>

#include "net/protocol/codec.h"
#include "physics/shot_ray.h"
#include "tests/support/behavior_record.h"
#include "tests/world/effects/effects_test_support.h"

namespace quorvel::client::testing {
namespace {

TEST(TracerStreaksTest, PiecesAreCutAtTheMuzzleAndTheEnd) {
  // Expected values worked out separately: a = (r & 0x7fff) * 610 / 32767 - 40 outside the cockpit.
  std::deque<std::uint32_t> draws{2686, 1000 | 0x10000u, 32767, 3000, 0};
  const auto streaks = MakeTracerStreaks({0, 0, 0}, {30, 0, 0}, false, [&] {
    const std::uint32_t r = draws.front();
    draws.pop_front();
    return r;
  });
  EXPECT_TRUE(draws.empty());
  struct Expected {
    float start, end, v_start, v_end;
  } expected[] = {{10.003357f, 30.0f, 0.0f, 0.49991607f},
                  {0.0f, 18.616291f, 0.53459273f, 1.0f},
                  {15.848872f, 30.0f, 0.0f, 0.35377819f},
                  {0.0f, 0.0f, 1.0f, 1.0f}};
  ASSERT_EQ(streaks.size(), 4u);  // a = 570 lies beyond the 30-unit path
  for (std::size_t i = 0; i < streaks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(streaks[i].start.x, expected[i].start, 1e-4f);
    EXPECT_NEAR(streaks[i].end.x, expected[i].end, 1e-4f);
    EXPECT_NEAR(streaks[i].v_start, expected[i].v_start, 1e-5f);
    EXPECT_NEAR(streaks[i].v_end, expected[i].v_end, 1e-5f);
  }
  // In the cockpit the pieces start at least 0.5 units out: r = 600 gives a = 10.928175.
  const auto cockpit = MakeTracerStreaks({0, 0, 0}, {0, 100, 0}, true, [] { return 600u; });
  ASSERT_EQ(cockpit.size(), 5u);
  EXPECT_NEAR(cockpit[0].start.y, 10.928175f, 1e-4f);
  EXPECT_NEAR(cockpit[0].end.y, 50.928175f, 1e-4f);
  EXPECT_TRUE(MakeTracerStreaks({1, 1, 1}, {1, 1, 1}, false, [] { return 0u; }).empty());
}

TEST(BehaviorFieldsTest, EachRuleComesFromItsHeaderField) {
  // Each header byte set alone: only the first of the two bytes after the
  // targeting range switches friendly fire on.
  struct Case {
    const char* name;
    int byte;  // -1 none, 0 the leading byte, 1 and 2 the bytes after the targeting range
    bool friendly_fire;
  } cases[] = {
      {"none", -1, false}, {"leading byte", 0, false}, {"first trailing", 1, true}, {"second trailing", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::BehaviorHeaderBytes header;
    for (std::size_t i = 0; i < 18; ++i) header.fixed[i] = test_support::Fixed16(static_cast<double>(i + 1));
    header.fixed[1] = test_support::Fixed16(250);    // the first value after the respawn delay
    header.fixed[5] = test_support::Fixed16(142.5);  // the ninth 32-bit value
    header.counts = {1, 2, 3, 700, 9};
    if (c.byte == 0) header.leading = 1;
    if (c.byte > 0) header.trailing[static_cast<std::size_t>(c.byte - 1)] = 1;
    server::protocol::Codec codec;
    codec.Decode(test_support::HandBuiltBehavior(header));
    ASSERT_TRUE(codec.Behavior().has_value());
    EXPECT_FLOAT_EQ(BehaviorGravity(*codec.Behavior()), 142.5f);
    EXPECT_FLOAT_EQ(BehaviorBeamRange(*codec.Behavior()), 250.0f);
    EXPECT_EQ(BehaviorWarpAltitude(*codec.Behavior()), 700);
    EXPECT_EQ(BehaviorFriendlyFire(*codec.Behavior()), c.friendly_fire);
  }
}

class GunfireTest : public EffectsTest {
 protected:
  GunfireTest() {
    // Row 0: the gun (slot 0) and the repair beam (slot 1), both offered through mask bits.
    for (int slot : {0, 1, 11}) {
      auto& rule = behavior.weapon_tables[0][static_cast<std::size_t>(slot)];
      rule.available = 1;
      rule.flags[2] = 1;
    }
    auto& gun = behavior.weapon_tables[0][0];
    gun.values = {500.0f, 0.0f, 0.01f, 0.9f};
    behavior.values_a[0] = 100.0f;  // beam range
    effects->SetActive(true);
  }

  Entity& Armed(std::uint32_t id, int unit, int team, Vector3 position, std::uint32_t mask) {
    Entity& e = AddEntity(id, unit, team, position);
    e.weapon_table = 0;
    e.weapon_flag3_mask = mask;
    return e;
  }

  std::size_t GunSounds() const { return Played({"PlayGrouped"}).size(); }

  const Camera camera = MakeLookAtCamera({-60.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, 640, 480);
};

TEST_F(GunfireTest, TheGunFiresAtMostEvery10MsAndSoundsAtMostEvery100) {
  struct Case {
    const char* name;
    std::uint32_t repeat_ms;
    std::vector<std::uint64_t> frames;
    std::uint64_t shots;
    std::size_t sounds;
  } cases[] = {{"5 ms", 5, {1000, 1005, 1009, 1010, 1020, 1099, 1100, 1199, 1200}, 5, 2},
               {"0 ms", 0, {2000, 2009, 2010}, 2, 1},
               {"250 ms", 250, {3000, 3100, 3249, 3250}, 2, 2}};
  std::uint32_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    behavior.weapon_tables[0][0].counts[0] = c.repeat_ms;
    session.entities.Clear(false);
    Armed(++id, 0, 1, {0.0f, 0.0f, 0.0f}, 1);
    const std::uint64_t before = effects->Counters().weapon_fires;
    sounds.clear();
    for (std::uint64_t now : c.frames) effects->Draw(session, camera, now, false, false);
    EXPECT_EQ(effects->Counters().weapon_fires - before, c.shots);
    EXPECT_EQ(GunSounds(), c.sounds);
  }
  EXPECT_GT(DrawsOf("shotred"), 0u);
}

// A gun turret whose model cannot be read still fires, as one without a model
// does (from its body's origin); its model is logged once.
TEST_F(GunfireTest, ATurretWhoseModelCannotBeReadStillFires) {
  LoadMap();
  behavior.weapon_tables[0][0].counts[0] = 10;
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  const Case cases[] = {{"missing", std::nullopt}, {"cannot be read", std::vector<std::uint8_t>{1, 2, 3}}};
  std::string turret;
  std::uint32_t id = 40;
  std::uint64_t now = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.entities.Clear(false);
    const Entity& gun = Armed(++id, 30, 1, {0.0f, 0.0f, 0.0f}, 1);
    turret = EntityShapeName(30, gun.definition_team);
    ASSERT_FALSE(turret.empty());
    UseShapes(turret, c.bytes);
    const std::uint64_t fired = effects->Counters().weapon_fires;
    for (int frame = 0; frame < 3; ++frame) {
      EXPECT_NO_THROW(effects->Draw(session, camera, now += 20, false, false));
    }
    EXPECT_EQ(effects->Counters().weapon_fires - fired, 3u);
  }
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "Model " + turret + " cannot be drawn: Truncated binary asset at byte 3"),
            1);
}

TEST_F(GunfireTest, NoGunNoShotsAndTheLaserDrawsThirtyPieces) {
  Armed(12, 0, 2, {0.0f, 0.0f, 0.0f}, 0b100);  // only the laser (third offered slot)
  effects->Draw(session, camera, 1000, false, false);
  EXPECT_EQ(effects->Counters().weapon_fires, 0u);
  EXPECT_EQ(GunSounds(), 0u);
  const std::size_t laser = DrawsOf("shotblue");
  EXPECT_GT(laser, 0u);
  EXPECT_LE(laser, 30u);
}

TEST_F(GunfireTest, BeamFrameSteps) {
  const std::pair<std::uint64_t, int> steps[] = {{1000, 1}, {1050, 2}, {1100, 3}, {1149, 3},
                                                 {1150, 4}, {1200, 5}, {1250, 1}, {1450, 2}};
  for (const auto& [now, frame] : steps) {
    effects->Draw(session, camera, now, false, false);
    EXPECT_EQ(effects->BeamFrame(), frame) << now;
  }
}

TEST_F(GunfireTest, BeamGrowsDetachesAndRetracts) {
  Entity& scout = Armed(20, 1, 1, {0.0f, 0.0f, 0.0f}, 0b10);
  AddEntity(30, 0, 1, {40.0f, 20.0f, 0.0f});
  effects->Draw(session, camera, 1000, false, false);
  ASSERT_EQ(effects->RepairBeams().size(), 1u);
  const RepairBeam* beam = &effects->RepairBeams().at(20);
  EXPECT_TRUE(beam->active);
  EXPECT_EQ(beam->segment.end_fraction, 0.0);
  EXPECT_EQ(beam->segment.target, -1);
  // The beam runs 100 units along the nose from the Scout's gun mount moved 0.1 forward.
  const physics::Vector3 mount = physics::DefaultGunOffset(1, 1);
  EXPECT_NEAR(beam->segment.start.x, mount.x + 0.1f, 1e-5f);
  EXPECT_NEAR(beam->segment.end.x, mount.x + 100.1f, 1e-4f);
  ASSERT_FALSE(sounds.empty());
  EXPECT_TRUE(std::any_of(sounds.begin(), sounds.end(), [](const SoundCall& c) {
    return c.operation == "SetLoop" && c.key == 20u * 256u + 3u && c.active && c.name == "SCOUT_REPAIRBEAM";
  }));

  effects->Draw(session, camera, 1325, false, false);
  EXPECT_DOUBLE_EQ(beam->segment.end_fraction, 0.5);

  // A new target: the old beam detaches and shrinks while a new one grows towards the target.
  scout.table1_slot1_value = 30;
  effects->Draw(session, camera, 1650, false, false);
  ASSERT_EQ(beam->detached.size(), 1u);
  EXPECT_DOUBLE_EQ(beam->detached[0].start_fraction, 0.5);
  EXPECT_DOUBLE_EQ(beam->detached[0].end_fraction, 1.0);
  EXPECT_TRUE(beam->detached[0].retracting);
  EXPECT_TRUE(beam->active);
  EXPECT_EQ(beam->segment.target, 30);
  EXPECT_DOUBLE_EQ(beam->segment.end_fraction, 0.5);
  EXPECT_EQ(beam->segment.end.x, 40.0f);
  EXPECT_EQ(beam->segment.end.y, 20.0f);

  effects->Draw(session, camera, 1975, false, false);
  EXPECT_TRUE(beam->detached.empty());
  EXPECT_DOUBLE_EQ(beam->segment.end_fraction, 1.0);

  // The Scout stops beaming: its loop ends and the last segment retracts and vanishes.
  scout.weapon_flag3_mask = 0;
  sounds.clear();
  effects->Draw(session, camera, 2300, false, false);
  EXPECT_TRUE(std::any_of(sounds.begin(), sounds.end(), [](const SoundCall& c) {
    return c.operation == "SetLoop" && c.key == 20u * 256u + 3u && !c.active;
  }));
  ASSERT_EQ(effects->RepairBeams().size(), 1u);
  EXPECT_FALSE(beam->active);
  ASSERT_EQ(beam->detached.size(), 1u);
  EXPECT_DOUBLE_EQ(beam->detached[0].start_fraction, 0.5);
  effects->Draw(session, camera, 2625, false, false);
  EXPECT_TRUE(effects->RepairBeams().empty());
}

TEST_F(GunfireTest, ImpactSprites) {
  effects->SpawnImpactSprite({1.0f, 2.0f, 3.0f}, false, 500, session);
  effects->SpawnImpactSprite({1.0f, 2.0f, 3.0f}, true, 500, session);
  ASSERT_EQ(effects->Quads().size(), 2u);
  EXPECT_EQ(effects->Quads()[0].texture, "Ms");
  EXPECT_EQ(effects->Quads()[0].z, 6.0f);
  EXPECT_EQ(effects->Quads()[0].lifetime, 17u * 45u);
  EXPECT_EQ(effects->Quads()[1].texture, "Ht");
  EXPECT_EQ(effects->Quads()[1].size, 4.84f);
  // The sample data lacks "Ht011": the last frame is drawn without, and the frame goes on.
  const Camera near_view = MakeLookAtCamera({-30.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, 640, 480);
  effects->DrawQuads(near_view, 500 + 10 * 45, 160.0f);
  EXPECT_EQ(effects->Quads().size(), 2u);
  EXPECT_FALSE(logged.empty());
}

}  // namespace
}  // namespace quorvel::client::testing
