/*
 * Exercises how player input, server updates and scripted host answers turn into the owner
 * policies, filter answers and failures the mod produces. The first tests call the jump state and
 * the free conversion functions directly with explicit ticks. The OwnerPolicyFixture tests go
 * through the descriptor's callbacks instead: input and owner updates enter there, PostTick runs
 * the periodic work, and the fake host records what comes out. State carries over from call to
 * call within a test, so ticks must rise and recorded policies are cleared or counted between
 * steps.
 */
#include "mods/q3_server_compat/owner_policy.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/mods/q3_server_compat/compat_fixture.h"

namespace quorvel::q3compat::testing {
namespace {

using Actions = std::array<float, QUORVEL_MOD_ACTION_COUNT>;

// The other controls stay at zero through value-initialisation. The index is not checked, so it
// must lie below QUORVEL_MOD_ACTION_COUNT.
Actions Press(int index, float value = 1.0f) {
  Actions actions{};
  actions[index] = value;
  return actions;
}

// Runs each case on its own JumpState, with the steps in order, because a later answer depends on
// when the last jump fired and whether the button was already down.
TEST(JumpStateTest, JumpCases) {
  struct Step {
    std::uint64_t tick;
    Actions actions;
    // The value Update must return for this very step, not a running state.
    bool jumped;
  };
  struct Case {
    const char* name;
    bool may_jump;
    float fuel;
    std::vector<Step> steps;
  };
  const Actions idle{};
  // The hold case uses tick 5000, 4900 ms after the jump, so the waiting time has passed and only
  // the unreleased button can refuse it. The two repeat cases put an idle step at 200 to make a
  // new press: 4099 - 100 = 3999 ms is refused, 4100 - 100 = 4000 ms jumps.
  const Case cases[] = {
      {"a Scout never jumps", false, 1.0f, {{100, Press(4), false}}},
      {"fuel 0.030 is below the threshold", true, 0.030f, {{100, Press(4), false}}},
      {"fuel 0.032 is enough", true, 0.032f, {{100, Press(4), true}}},
      {"holding the button does not repeat", true, 1.0f, {{100, Press(4), true}, {5000, Press(4), false}}},
      {"a press 3999 ms later is ignored",
       true,
       1.0f,
       {{100, Press(4), true}, {200, idle, false}, {4099, Press(4), false}}},
      {"a press 4000 ms later jumps", true, 1.0f, {{100, Press(4), true}, {200, idle, false}, {4100, Press(4), true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JumpState state;
    for (const Step& step : c.steps) {
      // The third argument says whether the vehicle is being held; false keeps the waking logic
      // out of these cases.
      EXPECT_EQ(state.Update(step.actions.data(), step.tick, false, c.may_jump, c.fuel, 3.0f), step.jumped)
          << "at " << step.tick;
    }
  }
}

// Here the vehicle is held throughout, and only the wake flag left after the last step is
// compared, so a case shows the final outcome rather than the step that caused it.
TEST(JumpStateTest, WakingWhileHeld) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, Actions>> steps;
    bool wake;
  };
  // The two jet values lie on either side of the movement threshold when measured from the zero
  // sample below: a change of 0.05 is ignored, 0.06 counts.
  const Actions jet_05 = Press(5, 0.05f);
  const Actions jet_06 = Press(5, 0.06f);
  const Actions jet{};
  // Strafe and action 3 need no history, but turning and jet need an earlier sample at rest and
  // then 250 ms of movement. From the change at 200, tick 449 is 249 ms and still asleep, 450 is
  // 250 ms and awake. Turning from the very first sample has no resting sample to differ from, so
  // even 900 ms does not wake.
  const Case cases[] = {
      {"strafe wakes at once", {{100, Press(2)}}, true},
      {"action 3 wakes at once", {{100, Press(3)}}, true},
      {"turning without having settled does not wake", {{100, Press(1)}, {1000, Press(1)}}, false},
      {"turning after idling wakes after 250 ms", {{100, Actions{}}, {200, Press(1)}, {449, Press(1)}}, false},
      {"turning after idling, 250 ms", {{100, Actions{}}, {200, Press(1)}, {450, Press(1)}}, true},
      {"jet moved by 0.05 is not movement", {{100, jet}, {200, jet_05}, {1000, jet_05}}, false},
      {"jet moved by 0.06 is movement", {{100, jet}, {200, jet_06}, {450, jet_06}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JumpState state;
    for (const auto& [tick, actions] : c.steps) state.Update(actions.data(), tick, true, true, 1.0f, 3.0f);
    EXPECT_EQ(state.wake, c.wake);
  }
}

// The wake flag has to outlive Reset, or a focus change would put a vehicle the player has just
// woken back on hold. It drops when two things coincide: the vehicle is no longer held and the
// controls are idle.
TEST(JumpStateTest, WakeEndsWhenReleasedAndIdleAndSurvivesFocusReset) {
  JumpState state;
  // The temporary array lives until the end of the full call, so the pointer stays valid while
  // Update reads it.
  state.Update(Press(2).data(), 100, true, true, 1.0f, 3.0f);
  ASSERT_TRUE(state.wake);
  state.Reset();
  EXPECT_TRUE(state.wake);
  state.Update(Press(2).data(), 200, false, true, 1.0f, 3.0f);
  EXPECT_TRUE(state.wake);  // not held but still moving
  const Actions idle{};
  state.Update(idle.data(), 300, false, true, 1.0f, 3.0f);
  EXPECT_FALSE(state.wake);
}

// The low 27 bits carry the second argument and the bits above them carry flags. The largest value
// that fits is 2^27 - 1 = 134217727; a larger or negative one is sent as 0, so it cannot spill
// into the flags.
TEST(JumpStateTest, SampleFlags) {
  JumpState state;
  EXPECT_EQ(state.SampleFlags(10, 0), 0x80000000u);
  EXPECT_EQ(state.SampleFlags(10, 134217727), 0x80000000u | 134217727u);
  EXPECT_EQ(state.SampleFlags(10, 134217728), 0x80000000u);
  EXPECT_EQ(state.SampleFlags(10, -5), 0x80000000u);
  Actions all{};
  // All three are pressed in one sample, so their windows start together at 1000 and the expiry
  // order below depends on the window lengths alone.
  all[4] = all[8] = all[12] = 1.0f;
  state.Update(all.data(), 1000, false, true, 1.0f, 3.0f);
  // 0xE8000007 is the top bit, bit 30 for action 8, bit 29 for the jump, bit 27 for action 12, and
  // the value 7.
  EXPECT_EQ(state.SampleFlags(1000, 7), 0xE8000007u);
  const Actions idle{};
  // Releasing the buttons does not cut the windows short: they run from the press, so the flags
  // last until 1120, 1250 and 1500.
  state.Update(idle.data(), 1100, false, true, 1.0f, 3.0f);
  EXPECT_EQ(state.SampleFlags(1119, 0), 0xE8000000u);  // action 8 window 120 ms, jump 500, action 12 250
  EXPECT_EQ(state.SampleFlags(1120, 0), 0xA8000000u);
  EXPECT_EQ(state.SampleFlags(1250, 0), 0xA0000000u);
  EXPECT_EQ(state.SampleFlags(1500, 0), 0x80000000u);
}

// The result is scaled to the length given as the third argument, whatever the tilt. With a level
// body there is no tilt, and the whole length points straight up.
TEST(OwnerPolicyTest, JumpDirectionIsTheBodyUpTiltedForward) {
  const float level[3] = {0.0f, 0.0f, 0.0f};
  const float forward[3] = {1.0f, 0.0f, 0.0f};
  auto v = JumpImpulseDirection(level, forward, 100.0f);
  EXPECT_NEAR(v[0], 0.0f, 1e-4);
  EXPECT_NEAR(v[2], 100.0f, 1e-4);
  // Nose down by 0.5: tilt 0.375 forward; up axis rotated by the pitch.
  const float pitched[3] = {0.0f, 0.5f, 0.0f};
  const float down_forward[3] = {0.8f, 0.0f, -0.5f};
  v = JumpImpulseDirection(pitched, down_forward, 10.0f);
  // The up axis pitched by 0.5 is (0.479, 0, 0.878). Adding the tilt gives x = 0.854 and a length
  // of about 1.225, so the expected impulse is roughly (6.98, 0, 7.17).
  const double ux = std::sin(0.5) + 0.375;
  const double uz = std::cos(0.5);
  const double len = std::hypot(ux, uz);
  EXPECT_NEAR(v[0], 10.0 * ux / len, 1e-4);
  EXPECT_NEAR(v[1], 0.0, 1e-4);
  EXPECT_NEAR(v[2], 10.0 * uz / len, 1e-4);
}

// Checks the translation from the update's component bits to the policy's own mask, whose bits are
// numbered differently: velocity is 0x4 on the way in and 0x2 on the way out. Position and
// orientation add 0x200 to their own bit. A health or fuel value that is not fresh stays 0.
TEST(OwnerPolicyTest, PolicyFromUpdate) {
  struct Case {
    const char* name;
    std::uint32_t fresh;
    std::uint32_t statistics;
    std::uint32_t mask;
    float health;
    float fuel;
  };
  const Case cases[] = {
      {"position", 0x2, 0, 0x201, 0, 0},      {"velocity", 0x4, 0, 0x2, 0, 0},
      {"orientation", 0x8, 0, 0x204, 0, 0},   {"spin", 0x10, 0, 0x8, 0, 0},
      {"health", 0x20, 0, 0x20, 0.5f, 0},     {"fuel only", 0x80, 0, 0x10, 0, 0.25f},
      {"statistics", 0, 1, 0x30, 0.9f, 0.8f}, {"health and statistics", 0x20, 1, 0x30, 0.5f, 0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModOwnerUpdate update{};
    update.size = sizeof(ModOwnerUpdate);
    update.fresh_components = c.fresh;
    update.fresh_statistics = c.statistics;
    // Session and vehicle figures differ so that an expected number reveals its source. Statistics
    // alone give 0.9 and 0.8 from the session; with the health component fresh as well, the
    // vehicle's 0.5 wins while fuel still comes from the session.
    update.session_health = 0.9f;
    update.session_fuel = 0.8f;
    update.vehicle = MakeVehicle(42);
    update.vehicle.health = 0.5f;
    update.vehicle.fuel = 0.25f;
    const ModOwnerPolicy policy = OwnerPolicyFromUpdate(update);
    EXPECT_EQ(policy.mask, c.mask);
    EXPECT_EQ(policy.health, c.health);
    EXPECT_EQ(policy.fuel, c.fuel);
    EXPECT_EQ(policy.entity_id, 42);
    EXPECT_EQ(policy.size, 96u);
  }
}

// The player sits at x = 0 and the darklight at x = 350, so an entity at x is 350 - x away from
// it. At 150 the distance is 200 and the entity is hidden; at 139 it is 211 and the entity can be
// targeted.
TEST(OwnerPolicyTest, TargetingUnderADarklight) {
  ModVehicleState vehicle = MakeVehicle();
  const ModEntity darklight = MakeEntity(5, kEntityDarklight, 2, 350.0f, 0.0f, 0.0f);
  const std::vector<ModEntity> snapshot = {darklight};
  struct Case {
    const char* name;
    ModEntity entity;
    std::vector<ModEntity> snapshot;
    bool targetable;
  };
  ModEntity dead_darklight = darklight;
  dead_darklight.health = 0.0f;
  ModEntity unplaced_darklight = darklight;
  // With this component mask the darklight counts as having no known position, although its
  // coordinates are still filled in, so it hides nothing.
  unplaced_darklight.components = 0x1;
  const Case cases[] = {
      {"gun turret 150 away, 200 from its darklight", MakeEntity(9, 30, 2, 150.0f, 0.0f, 0.0f), snapshot, false},
      {"gun turret 90 away", MakeEntity(9, 30, 2, 90.0f, 0.0f, 0.0f), snapshot, true},
      {"gun turret 150 away, darklight 211 away", MakeEntity(9, 30, 2, 139.0f, 0.0f, 0.0f), snapshot, true},
      {"darklight dead", MakeEntity(9, 30, 2, 150.0f, 0.0f, 0.0f), {dead_darklight}, true},
      {"darklight position unknown", MakeEntity(9, 30, 2, 150.0f, 0.0f, 0.0f), {unplaced_darklight}, true},
      {"friendly turret", MakeEntity(9, 30, 1, 150.0f, 0.0f, 0.0f), snapshot, true},
      {"neutral", MakeEntity(9, 30, 0, 150.0f, 0.0f, 0.0f), snapshot, true},
      {"other type", MakeEntity(9, 20, 2, 150.0f, 0.0f, 0.0f), snapshot, true},
      {"enemy tank under the darklight", MakeEntity(9, 0, 2, 150.0f, 0.0f, 0.0f), snapshot, false},
      {"power cell close by still hidden", MakeEntity(9, 25, 2, 300.0f, 0.0f, 0.0f), snapshot, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CanTargetEntity(vehicle, c.entity, c.snapshot), c.targetable);
  }
}

// Brings the mod to a running session with a vehicle, so that a test can call the callbacks
// straight away. The base SetUp and Initialize must come first, since the descriptor and State()
// are used from then on.
class OwnerPolicyFixture : public CompatFixture {
 protected:
  void SetUp() override {
    CompatFixture::SetUp();
    ASSERT_EQ(Initialize(), 0);
    Event(kModSessionBegins, 1);
    host_.vehicle = MakeVehicle(42);
    // Both flags are set directly, because no test here goes through a link or settings exchange.
    State().link_started = true;
    State().jump_settings_received = true;
  }
  // The callback may rewrite the actions in place, so the local copy is returned to let a test see
  // what would go on to the server.
  Actions Input(std::uint64_t tick, Actions actions) {
    const ModSessionSnapshot snapshot = MakeSnapshot(tick, 8);
    descriptor_.on_input_actions(nullptr, &snapshot, actions.data());
    return actions;
  }
  // Index 0 asks the targeting filter and any other index the visibility filter. The raw answer is
  // returned, 1 meaning the entity is kept.
  int Filter(int index, const ModEntity& entity) {
    return index == 0 ? descriptor_.filter_targetable(nullptr, &entity) : descriptor_.filter_visible(nullptr, &entity);
  }
};

// The press sends an impulse with mask 0x140, where 0x40 carries the cleared sleep state; later
// ticks within the window send 0x100 alone.
TEST_F(OwnerPolicyFixture, JumpSendsImpulseAndContinuesForTenServerTicks) {
  const Actions out = Input(1000, Press(4));
  EXPECT_EQ(out[4], 0.0f);  // the jump button never reaches the server
  ASSERT_EQ(host_.policies.size(), 1u);
  EXPECT_EQ(host_.policies[0].mask, 0x140u);
  EXPECT_EQ(host_.policies[0].sleeping, 0u);
  EXPECT_NEAR(host_.policies[0].velocity[2], 100.0f, 1e-3);
  EXPECT_EQ(State().jump_until, 1500u);  // 10000 / 20
  host_.policies.clear();
  PostTick(1100);
  ASSERT_EQ(host_.policies.size(), 1u);
  EXPECT_EQ(host_.policies[0].mask, 0x100u);
  EXPECT_EQ(host_.policies[0].velocity[2], 0.0f);  // default acceleration 0
  // Set after the first continued push, so that only the last one has an acceleration to apply.
  State().jump_tuning[3] = 50.0f;
  PostTick(1600);
  ASSERT_EQ(host_.policies.size(), 2u);
  // The tick is at 1600 but the window closes at 1500, so the push covers 1100 to 1500: 400 ms at
  // 50 gives 20.
  EXPECT_NEAR(host_.policies[1].velocity[2], 400.0f * 50.0f / 1000.0f, 1e-4);  // up to the window's end
  EXPECT_EQ(State().jump_until, 0u);
}

// A fresh server velocity replaces whatever the jump had built up, so the rest of the window is
// dropped and the update is counted as owner motion.
TEST_F(OwnerPolicyFixture, ServerVelocityEndsTheContinuedJump) {
  Input(1000, Press(4));
  ModOwnerUpdate update{};
  update.size = sizeof(ModOwnerUpdate);
  update.fresh_components = 0x4;
  update.vehicle = *host_.vehicle;
  EXPECT_EQ(descriptor_.on_owner_update(nullptr, &update), 1);
  EXPECT_EQ(State().jump_until, 0u);
  EXPECT_EQ(State().owner_motion, 1u);
}

// Follows one hold from sleep to release. Bit 0x40 carries the sleep state and 0x80 the dock; the
// hold's 0x4a adds velocity 0x2 and spin 0x8 so that the vehicle stops as well.
TEST_F(OwnerPolicyFixture, HoldAndReleaseMasks) {
  State().relay_sleeping = true;
  PostTick(2000);
  ASSERT_EQ(host_.policies.size(), 1u);
  EXPECT_EQ(host_.policies[0].mask, 0x4au);
  EXPECT_EQ(host_.policies[0].sleeping, 1u);
  EXPECT_TRUE(State().hold_active);
  // The player strafes: woken, released; the host still records the dock.
  host_.vehicle->docked = 1;
  Input(2010, Press(2));
  EXPECT_TRUE(State().jump_state.wake);
  // The relay still says sleeping, but the wake flag overrides it. As the host still records a
  // dock, the release also clears that, with -1 for no dock.
  PostTick(2020);
  ASSERT_EQ(host_.policies.size(), 2u);
  EXPECT_EQ(host_.policies[1].mask, 0xc0u);
  EXPECT_EQ(host_.policies[1].sleeping, 0u);
  EXPECT_EQ(host_.policies[1].docked, 0u);
  EXPECT_EQ(host_.policies[1].dock_id, -1);
  // Sleep over and controls idle: one plain release, then nothing.
  State().relay_sleeping = false;
  host_.vehicle->docked = 0;
  Input(2030, Actions{});
  EXPECT_FALSE(State().jump_state.wake);
  PostTick(2040);
  EXPECT_EQ(host_.policies.size(), 2u);
  // Set by hand to reach the plain release: nothing is docked now, so the mask is 0x40 without the
  // dock bit. The next tick adds no policy, so one hold gives one release.
  State().hold_active = true;
  PostTick(2050);
  ASSERT_EQ(host_.policies.size(), 3u);
  EXPECT_EQ(host_.policies[2].mask, 0x40u);
  PostTick(2060);
  EXPECT_EQ(host_.policies.size(), 3u);
}

// The position mask 0x201 gains dock bit 0x80, and the dock id comes from the tracked support, not
// from the update. Without it a server position would arrive with no dock state.
TEST_F(OwnerPolicyFixture, ServerUpdateWhileDockedAddsTheDock) {
  State().docked = true;
  State().support_id = 77;
  ModOwnerUpdate update{};
  update.size = sizeof(ModOwnerUpdate);
  update.fresh_components = 0x2;
  update.vehicle = *host_.vehicle;
  EXPECT_EQ(descriptor_.on_owner_update(nullptr, &update), 1);
  ASSERT_EQ(host_.policies.size(), 1u);
  EXPECT_EQ(host_.policies[0].mask, 0x281u);
  EXPECT_EQ(host_.policies[0].docked, 1u);
  EXPECT_EQ(host_.policies[0].dock_id, 77);
  EXPECT_EQ(State().forced_poses, 1u);
}

// Fuel is neither motion nor a pose, so it is passed on while both counters stay at 0.
TEST_F(OwnerPolicyFixture, FuelOnlyUpdateChangesNoCounter) {
  ModOwnerUpdate update{};
  update.size = sizeof(ModOwnerUpdate);
  update.fresh_components = 0x80;
  update.vehicle = *host_.vehicle;
  update.vehicle.fuel = 0.4f;
  EXPECT_EQ(descriptor_.on_owner_update(nullptr, &update), 1);
  ASSERT_EQ(host_.policies.size(), 1u);
  EXPECT_EQ(host_.policies[0].mask, 0x10u);
  EXPECT_EQ(host_.policies[0].fuel, 0.4f);
  EXPECT_EQ(State().owner_motion, 0u);
  EXPECT_EQ(State().forced_poses, 0u);
}

// An update with nothing fresh is still answered with 1, without calling on the host. The second
// half makes the same update fresh and has the host refuse it, which returns 2 and puts the host's
// code in the failure text.
TEST_F(OwnerPolicyFixture, EmptyUpdateSendsNothing) {
  ModOwnerUpdate update{};
  update.size = sizeof(ModOwnerUpdate);
  update.vehicle = *host_.vehicle;
  EXPECT_EQ(descriptor_.on_owner_update(nullptr, &update), 1);
  EXPECT_TRUE(host_.policies.empty());
  host_.owner_policy_result = 2;
  update.fresh_components = 0x2;
  EXPECT_EQ(descriptor_.on_owner_update(nullptr, &update), 2);
  EXPECT_EQ(host_.failures.back(), "Apply Daze owner policy failed (SDK 2)");
}

// The pad is adopted once the entity list is known and enough time has passed since the spawn: 400
// ms is too soon, 1000 ms is enough.
TEST_F(OwnerPolicyFixture, PadSettleAdoptsTheServicePad) {
  host_.vehicle->position[0] = 100.0f;
  host_.vehicle->position[2] = 10.0f;
  host_.entities = {MakeEntity(300, kEntityRefuelingPad, 1, 103.0f, 0.0f, 5.0f)};
  Event(kModVehicleSpawned, 100);
  host_.policies.clear();
  PostTick(500);  // lists the entities; too soon after the spawn to settle
  EXPECT_TRUE(host_.policies.empty());
  host_.ray = [](const float* from, const float*, std::int32_t ignore) {
    ModRayHit hit{};
    hit.size = sizeof(ModRayHit);
    // Entity 42 is the player's own vehicle, which the rays have to skip.
    EXPECT_EQ(ignore, 42);
    if (from[0] == 103.0f) {  // only the ray offset +3 in x meets the pad
      hit.hit = 1;
      hit.hit_id = 300;
      hit.point[2] = 6.6f;
    }
    return hit;
  };
  PostTick(1100);
  ASSERT_EQ(host_.policies.size(), 1u);
  // 0x203 is the position mask 0x201 with velocity 0x2. Only the height moves, from 10 to 6.3; x
  // stays at 100 even though the hit came from the ray at 103.
  EXPECT_EQ(host_.policies[0].mask, 0x203u);
  EXPECT_EQ(host_.policies[0].position[0], 100.0f);
  EXPECT_FLOAT_EQ(host_.policies[0].position[2], 6.3f);
  EXPECT_EQ(host_.policies[0].velocity[2], 0.0f);
  // One miss and then the hit: the search stops at the first ray that meets the pad.
  EXPECT_EQ(host_.ray_queries, 2);
  EXPECT_TRUE(host_.HasLog("Adopted Daze service-pad origin: 300"));
  PostTick(1200);
  EXPECT_EQ(host_.CountLogs("Adopted Daze service-pad origin"), 1u);
  // A pad of the other team is never used.
  host_.entities[0].team = 2;
  PostTick(1300);  // refreshes the list
  // Cleared after the refresh, so that only the tick working with the new team is judged.
  host_.policies.clear();
  PostTick(1400);
  EXPECT_TRUE(host_.policies.empty());
}

// The limit is inclusive: 32768 entries pass and one more fails the session. The entries share one
// id and are still counted singly.
TEST_F(OwnerPolicyFixture, EntityListLimit) {
  host_.entities.assign(32768, MakeEntity(1, 20, 2, 0, 0, 0));
  PostTick(100);
  EXPECT_TRUE(host_.failures.empty());
  EXPECT_EQ(State().entity_snapshot.size(), 32768u);
  host_.entities.push_back(MakeEntity(2, 20, 2, 0, 0, 0));
  PostTick(200);
  ASSERT_EQ(host_.failures.size(), 1u);
  EXPECT_EQ(host_.failures[0], "Daze entity snapshot exceeds compatibility limit");
}

// Distance is decided first: a near cell is visible even with something in the way, and a far one
// is hidden without a ray. Only in between does line of sight count, and a ray that meets the cell
// itself, id 9, is clear.
TEST_F(OwnerPolicyFixture, PowerCellVisibility) {
  struct Case {
    const char* name;
    float distance;
    std::uint32_t hit_id;  // 0 no hit, else what the ray meets
    bool visible;
  };
  const Case cases[] = {
      {"199 units", 199.0f, 5, true},
      {"601 units", 601.0f, 0, false},
      {"300 units, clear", 300.0f, 0, true},
      {"300 units, blocked", 300.0f, 5, false},
      {"300 units, ray meets the cell", 300.0f, 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.ray_queries = 0;
    host_.ray = [&c](const float*, const float*, std::int32_t) {
      ModRayHit hit{};
      hit.size = sizeof(ModRayHit);
      hit.hit = c.hit_id != 0 ? 1u : 0u;
      hit.hit_id = c.hit_id;
      return hit;
    };
    EXPECT_EQ(Filter(1, MakeEntity(9, kEntityPowerCell, 2, c.distance, 0.0f, 0.0f)), c.visible ? 1 : 0);
    EXPECT_EQ(host_.ray_queries, c.distance == 300.0f ? 1 : 0);
  }
  // The distance rule covers enemy cells alone: at 601 units a cell of the own team and an entity
  // of another type both stay visible.
  EXPECT_EQ(Filter(1, MakeEntity(9, kEntityPowerCell, 1, 601.0f, 0.0f, 0.0f)), 1);  // own team
  EXPECT_EQ(Filter(1, MakeEntity(9, 30, 2, 601.0f, 0.0f, 0.0f)), 1);
  // Without a vehicle there is no point to measure from, so the entity is kept.
  host_.vehicle.reset();
  EXPECT_EQ(Filter(1, MakeEntity(9, kEntityPowerCell, 2, 601.0f, 0.0f, 0.0f)), 1);
}

// The table entry itself is replaced, because the scripted ray has no way to return an error code.
// A failed query keeps the entity visible and reports the failure separately.
TEST_F(OwnerPolicyFixture, FilterFailureAnswersTrueAndFailsTheSession) {
  host_.ray = nullptr;
  host_.Table().query_ray = [](void*, const float*, const float*, std::int32_t, ModRayHit*) -> std::int32_t {
    return 4;
  };
  EXPECT_EQ(Filter(1, MakeEntity(9, kEntityPowerCell, 2, 300.0f, 0.0f, 0.0f)), 1);
  ASSERT_EQ(host_.failures.size(), 1u);
  EXPECT_EQ(host_.failures[0], "Power Cell line of sight failed (SDK 4)");
}

// prev_action8 remembers that the button was down in the last sample. Clearing it on a focus
// change lets the next press count as a new one. A focus gain with down at 1 leaves it alone.
TEST_F(OwnerPolicyFixture, FocusChangeClearsInputEdges) {
  Input(100, Press(8));
  EXPECT_TRUE(State().jump_state.prev_action8);
  ModInputEvent event{};
  event.size = sizeof(ModInputEvent);
  event.key = "";
  event.kind = kModInputFocusGained;
  event.down = 1;
  EXPECT_EQ(descriptor_.on_input_event(nullptr, &event), 0);
  EXPECT_TRUE(State().jump_state.prev_action8);
  event.down = 0;
  descriptor_.on_input_event(nullptr, &event);
  EXPECT_FALSE(State().jump_state.prev_action8);
  Input(200, Press(8));
  // The event still has down at 0 from the step above; the button was pressed again so that there
  // is something to clear.
  event.kind = kModInputFocusLost;
  descriptor_.on_input_event(nullptr, &event);
  EXPECT_FALSE(State().jump_state.prev_action8);
}

}  // namespace
}  // namespace quorvel::q3compat::testing
