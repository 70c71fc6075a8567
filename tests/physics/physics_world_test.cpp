/*
 * These tests drive a physics world through its public calls and then read its bodies and queued
 * events directly. Each test builds a fresh world from the same small defaults, so nothing carries
 * over between tests. Resting piles are set up by hand, by writing each body's sleep state and the
 * id of what it rests on; waking or removing a body follows those ids and queues one event for
 * each sleeper woken. TakeEvents hands the queue over and leaves it empty. The last tests cover a
 * separate splitter, which remembers the previous clock reading and cuts the time since then into
 * chunks.
 */
#include "physics/physics_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "physics/frame_time_splitter.h"
#include "tests/physics/shape_fixtures.h"

namespace quorvel::client::physics {
namespace {

// The two classes differ in both fields, so a test can tell whose tuning was used: a move_adjust
// of 22 comes from the scout, 11 from the tank.
VehicleDefaults SmallDefaults() {
  VehicleDefaults defaults;
  defaults.tank.maximum_fuel = 1000.0;
  defaults.tank.move_adjust = 11.0;
  defaults.scout.maximum_fuel = 500.0;
  defaults.scout.move_adjust = 22.0;
  return defaults;
}

PhysicsWorld EmptyWorld() { return PhysicsWorld(SmallDefaults(), Heightfield{}); }

BodyDescription Description(std::uint64_t id) {
  BodyDescription description;
  description.id = id;
  return description;
}

// Writes the rest state straight into the body, because no simulation step runs here to settle it.
// The body must have been added first, as at() throws for an unknown id. The rest time of 3 is
// simply nonzero, so that a reset to 0 shows.
void Rest(PhysicsWorld& world, std::uint64_t id, bool sleeping, std::uint64_t support_id) {
  BodyState& state = world.bodies.at(id)->state;
  state.sleeping = sleeping;
  state.supported = true;
  state.support_id = support_id;
  state.rest_time = 3.0;
}

// Keeps the events' order, so callers check the order of waking as well as the ids. An event of
// another type fails the test, but its id is still listed.
std::vector<std::uint64_t> WokenIds(const std::vector<PhysicsEvent>& events) {
  std::vector<std::uint64_t> ids;
  for (const PhysicsEvent& event : events) {
    EXPECT_EQ(event.type, PhysicsEventType::Woke);
    ids.push_back(event.body);
  }
  return ids;
}

TEST(PhysicsWorldTest, AddBodyBuildsTheBodyFromItsDescription) {
  PhysicsWorld world = EmptyWorld();
  BodyDescription description = Description(7);
  description.state.position = {1.0f, 2.0f, 3.0f};
  description.state.euler = {0.0f, 0.0f, 0.5f};
  description.state.sleeping = true;
  // The values are mass, three inertia terms, friction, drag and angular drag. No value is the
  // same in both sets, so a field loaded from the wrong set shows up below.
  description.mass_properties = {4.0f, {5.0f, 6.0f, 7.0f}, 0.3f, 0.1f, 1.5f};
  description.mass_override = MassProperties{9.0f, {10.0f, 11.0f, 12.0f}, 0.7f, 0.6f, 0.5f};
  description.shape = testing::BoxShape(1.0f, 2.0f, 2.0f);
  description.support_jets = ScoutSupportJets();
  description.fuel = 123.0f;
  description.vehicle_class = 2;
  description.last_input_sequence = 44;
  ASSERT_TRUE(world.AddBody(description));

  const PhysicsBody& body = *world.bodies.at(7);
  // The override is what the state simulates with; the base values are kept.
  EXPECT_EQ(body.state.mass, 9.0f);
  EXPECT_EQ(body.state.inertia[2], 12.0f);
  EXPECT_EQ(body.state.friction, 0.7f);
  EXPECT_EQ(body.state.drag, 0.6f);
  EXPECT_EQ(body.state.angular_drag, 0.5f);
  EXPECT_EQ(body.mass_properties.mass, 4.0f);
  EXPECT_EQ(body.mass_properties.inertia[1], 6.0f);
  EXPECT_TRUE(body.state.sleeping);
  // The rest pose starts as a copy of the pose in the description.
  EXPECT_EQ(body.state.rest_position.z, 3.0f);
  EXPECT_EQ(body.state.rest_euler.z, 0.5f);
  EXPECT_EQ(body.fuel, 123.0f);
  EXPECT_EQ(body.vehicle_class, 2);
  EXPECT_EQ(body.last_input_sequence, 44u);
  EXPECT_TRUE(body.solid);
  // Corner (1, 2, 2) is 3 from the origin.
  EXPECT_FLOAT_EQ(body.mesh.radius, 3.0f);
  EXPECT_TRUE(body.mesh.valid);
  const SupportJetSet jets = ScoutSupportJets();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(body.jets.positions[i].x, jets[i].position.x);
    EXPECT_EQ(body.jets.directions[i].z, jets[i].direction.z);
  }
  EXPECT_EQ(body.jets.height_reference, 1.0);
  EXPECT_FALSE(body.own_tuning.has_value());
  // Adding a body that is already asleep is not a wake, so no event is queued.
  EXPECT_TRUE(world.events.empty());
}

TEST(PhysicsWorldTest, AddBodyWithoutOverrideLoadsTheBaseMass) {
  PhysicsWorld world = EmptyWorld();
  BodyDescription description = Description(1);
  description.mass_properties = {4.0f, {5.0f, 6.0f, 7.0f}, 0.3f, 0.1f, 1.5f};
  ASSERT_TRUE(world.AddBody(description));
  const BodyState& state = world.bodies.at(1)->state;
  EXPECT_EQ(state.mass, 4.0f);
  EXPECT_EQ(state.inertia[0], 5.0f);
  EXPECT_EQ(state.drag, 0.1f);
  // A shapeless body measures nothing.
  EXPECT_FALSE(world.bodies.at(1)->mesh.valid);
  EXPECT_EQ(world.bodies.at(1)->mesh.radius, 0.0f);
}

TEST(PhysicsWorldTest, AddBodyRefusesIdZeroAndDuplicates) {
  PhysicsWorld world = EmptyWorld();
  BodyDescription first = Description(3);
  first.fuel = 10.0f;
  ASSERT_TRUE(world.AddBody(first));
  EXPECT_FALSE(world.AddBody(Description(0)));
  // The duplicate carries different fuel, so the last check proves that the first body was kept
  // rather than overwritten.
  BodyDescription again = Description(3);
  again.fuel = 20.0f;
  EXPECT_FALSE(world.AddBody(again));
  ASSERT_EQ(world.bodies.size(), 1u);
  EXPECT_EQ(world.bodies.at(3)->fuel, 10.0f);
}

// The result tells whether any fuel went in, not whether all of it fitted: 900 + 250 is cut to
// 1000 and still returns true, while a full tank returns false.
TEST(PhysicsWorldTest, FuelIsAddedUpToTheClassCapacity) {
  struct Case {
    const char* name;
    std::uint8_t vehicle_class;
    float start;
    float amount;
    bool result;
    float fuel;
  };
  // NaN compares false with every number, so a test for amount <= 0 would not catch it; it needs a
  // case of its own.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The capacity is 500 for class 2 and 1000 for classes 0 and 1. In the last case a plain minimum
  // of 810 and 500 would take 300 away from the body, so fuel above capacity has to stay as it is.
  const Case cases[] = {
      {"zero amount", 1, 100.0f, 0.0f, false, 100.0f},
      {"negative amount", 1, 100.0f, -5.0f, false, 100.0f},
      {"not a number", 1, 100.0f, nan, false, 100.0f},
      {"partial", 1, 100.0f, 250.0f, true, 350.0f},
      {"capped at the tank's", 1, 900.0f, 250.0f, true, 1000.0f},
      {"full tank", 1, 1000.0f, 1.0f, false, 1000.0f},
      {"scout capacity", 2, 400.0f, 250.0f, true, 500.0f},
      {"passive body uses the tank's", 0, 900.0f, 250.0f, true, 1000.0f},
      {"above capacity is left alone", 2, 800.0f, 10.0f, false, 800.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsWorld world = EmptyWorld();
    BodyDescription description = Description(5);
    description.vehicle_class = c.vehicle_class;
    description.fuel = c.start;
    ASSERT_TRUE(world.AddBody(description));
    EXPECT_EQ(world.AddFuel(5, c.amount), c.result);
    EXPECT_EQ(world.bodies.at(5)->fuel, c.fuel);
  }
}

TEST(PhysicsWorldTest, AddFuelIgnoresTheReleasedBodysOwnTuning) {
  PhysicsWorld world = EmptyWorld();
  BodyDescription description = Description(5);
  description.vehicle_class = 2;
  description.fuel = 0.0f;
  ASSERT_TRUE(world.AddBody(description));
  // The release gives the body the scout's tuning as its own, but the fuel capacity still goes by
  // class. That is why 800 fits below: the scout's limit of 500 would have cut it.
  ASSERT_TRUE(world.ReleaseController(5));
  // The wreck is class 0 now: the Tank's capacity applies.
  EXPECT_TRUE(world.AddFuel(5, 800.0f));
  EXPECT_EQ(world.bodies.at(5)->fuel, 800.0f);
}

// Consuming is all or nothing, where adding takes what fits: asking for 250.5 out of 250 fails and
// leaves the 250 in place. A zero amount succeeds here, though AddFuel refuses it.
TEST(PhysicsWorldTest, FuelIsConsumedOnlyWhenThereIsEnough) {
  struct Case {
    const char* name;
    float amount;
    bool result;
    float fuel;
  };
  const Case cases[] = {
      {"exactly the rest", 250.0f, true, 0.0f},
      {"part", 100.0f, true, 150.0f},
      {"nothing", 0.0f, true, 250.0f},
      {"more than the rest", 250.5f, false, 250.0f},
      {"negative", -1.0f, false, 250.0f},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), false, 250.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsWorld world = EmptyWorld();
    BodyDescription description = Description(2);
    description.fuel = 250.0f;
    ASSERT_TRUE(world.AddBody(description));
    EXPECT_EQ(world.ConsumeFuel(2, c.amount), c.result);
    EXPECT_EQ(world.bodies.at(2)->fuel, c.fuel);
  }
}

TEST(PhysicsWorldTest, UnknownIdsAreRefused) {
  PhysicsWorld world = EmptyWorld();
  // With one real body present, a refusal means that the id was not found, not that the world was
  // empty.
  ASSERT_TRUE(world.AddBody(Description(1)));
  EXPECT_FALSE(world.RemoveBody(2));
  EXPECT_FALSE(world.RemoveBody(0));
  EXPECT_FALSE(world.AddFuel(2, 1.0f));
  EXPECT_FALSE(world.ConsumeFuel(2, 1.0f));
  EXPECT_FALSE(world.ReleaseController(2));
  EXPECT_FALSE(world.WakeBody(2));
  EXPECT_EQ(world.bodies.size(), 1u);
  EXPECT_TRUE(world.events.empty());
}

TEST(PhysicsWorldTest, ReleaseControllerMakesAPassiveWreckOnce) {
  PhysicsWorld world = EmptyWorld();
  BodyDescription description = Description(9);
  description.vehicle_class = 2;
  description.jet_level = 0.8f;
  description.controls.move = 1.0f;
  description.controls.jet = 0.8f;
  description.state.sleeping = true;
  ASSERT_TRUE(world.AddBody(description));
  PhysicsBody& body = *world.bodies.at(9);
  // The fields that the release must clear are first given values other than their cleared ones;
  // otherwise the checks would pass even if it did nothing.
  body.queued_inputs.push_back(ControlInput{});
  body.jump_latched = true;
  body.zoom_turning = true;
  body.pitch_hold = {true, true, 0.25f, 0.5f};
  // A tick other than the starting 0 shows that the event is stamped with the world's current
  // tick.
  world.tick = 17;

  ASSERT_TRUE(world.ReleaseController(9));
  ASSERT_TRUE(body.own_tuning.has_value());
  EXPECT_EQ(body.own_tuning->move_adjust, 22.0);  // the Scout's
  // The body is class 0 by now, so the scout's 22 can only be reached through the body's own
  // tuning.
  EXPECT_EQ(world.BodyTuning(body).move_adjust, 22.0);
  EXPECT_EQ(body.vehicle_class, 0);
  EXPECT_EQ(body.controls.move, 0.0f);
  EXPECT_EQ(body.controls.jet, 0.0f);
  EXPECT_TRUE(body.queued_inputs.empty());
  EXPECT_EQ(body.jet_level, 0.0f);
  EXPECT_FALSE(body.jump_latched);
  EXPECT_FALSE(body.pitch_hold.armed);
  EXPECT_EQ(body.pitch_hold.offset, 0.0f);
  // zoom_turning survives the release, unlike jump_latched and pitch_hold.
  EXPECT_TRUE(body.zoom_turning);
  EXPECT_FALSE(body.state.sleeping);
  std::vector<PhysicsEvent> events = world.TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].tick, 17u);

  // A second release finds class 0 and changes nothing, not even the rest state.
  body.controls.turn = 0.5f;
  body.state.sleeping = true;
  // 33 matches neither class's default, so copying the tuning a second time would show.
  body.own_tuning->move_adjust = 33.0;
  // The result is true although nothing changes: it is false for an unknown id, not for a body
  // already released.
  EXPECT_TRUE(world.ReleaseController(9));
  EXPECT_EQ(body.controls.turn, 0.5f);
  EXPECT_TRUE(body.state.sleeping);
  EXPECT_EQ(body.own_tuning->move_adjust, 33.0);
  EXPECT_TRUE(world.events.empty());
}

TEST(PhysicsWorldTest, ReleaseControllerKeepsAnExistingOwnTuning) {
  PhysicsWorld world = EmptyWorld();
  ASSERT_TRUE(world.AddBody(Description(4)));
  PhysicsBody& body = *world.bodies.at(4);
  body.own_tuning = MovementTuning{};
  // 7 is neither the tank's 11 nor the scout's 22, so the check fails if the release replaces a
  // tuning that is already there.
  body.own_tuning->move_adjust = 7.0;
  ASSERT_TRUE(world.ReleaseController(4));
  EXPECT_EQ(body.own_tuning->move_adjust, 7.0);
}

TEST(PhysicsWorldTest, WakeBodyOnAStaticBodyChangesNothing) {
  PhysicsWorld world = EmptyWorld();
  BodyDescription description = Description(1);
  // This motion kind makes the body static. WakeBody then returns false even though the id exists,
  // and the rest state must stay exactly as Rest wrote it.
  description.motion_kind = 1;
  ASSERT_TRUE(world.AddBody(description));
  Rest(world, 1, true, 0);
  EXPECT_FALSE(world.WakeBody(1));
  const BodyState& state = world.bodies.at(1)->state;
  EXPECT_TRUE(state.sleeping);
  EXPECT_TRUE(state.supported);
  EXPECT_EQ(state.rest_time, 3.0);
  EXPECT_TRUE(world.events.empty());
}

TEST(PhysicsWorldTest, WakeBodyWakesACycleOfSupportsOnce) {
  PhysicsWorld world = EmptyWorld();
  ASSERT_TRUE(world.AddBody(Description(1)));
  ASSERT_TRUE(world.AddBody(Description(2)));
  // Each body names the other as its support, so the walk from 2 reaches 1 and then comes back to
  // 2, where it must stop without a second event.
  Rest(world, 1, true, 2);
  Rest(world, 2, true, 1);
  world.tick = 5;
  EXPECT_TRUE(world.WakeBody(2));
  std::vector<PhysicsEvent> events = world.TakeEvents();
  EXPECT_EQ(WokenIds(events), (std::vector<std::uint64_t>{2, 1}));
  // A wake asked for outside a step has no contact to describe: the indices are -1, and the other
  // body, the step time and the scalar are 0.
  for (const PhysicsEvent& event : events) {
    EXPECT_EQ(event.tick, 5u);
    EXPECT_EQ(event.step_ms, 0u);
    EXPECT_EQ(event.feature, -1);
    EXPECT_EQ(event.secondary, -1);
    EXPECT_EQ(event.bucket, -1);
    EXPECT_EQ(event.other, 0u);
    EXPECT_EQ(event.scalar0, 0.0);
  }
  for (std::uint64_t id : {1u, 2u}) {
    const BodyState& state = world.bodies.at(id)->state;
    EXPECT_FALSE(state.sleeping);
    EXPECT_FALSE(state.supported);
    EXPECT_EQ(state.rest_time, 0.0);
  }
  EXPECT_TRUE(world.events.empty());
}

TEST(PhysicsWorldTest, WakeBodyWalksThePileDepthFirstInIdOrder) {
  // 1 carries 2 and 4; 2 carries 3; 4 carries 5 (awake); 5 carries 6.
  // 7 rests on the terrain and stays asleep.
  PhysicsWorld world = EmptyWorld();
  for (std::uint64_t id = 1; id <= 7; ++id) ASSERT_TRUE(world.AddBody(Description(id)));
  Rest(world, 1, true, 0);
  Rest(world, 2, true, 1);
  Rest(world, 3, true, 2);
  Rest(world, 4, true, 1);
  Rest(world, 5, false, 4);
  Rest(world, 6, true, 5);
  Rest(world, 7, true, 0);
  // Moves body 5 without touching its rest pose, so the later check shows that the reset copies
  // the current position into it.
  world.bodies.at(5)->state.position = {0.0f, 0.0f, 9.0f};
  EXPECT_TRUE(world.WakeBody(1));
  // The walk goes from 1 to 2 and down to 3, then back to 4 and through 5 to 6. A breadth-first
  // walk would give 1, 2, 4, 3, 6.
  EXPECT_EQ(WokenIds(world.TakeEvents()), (std::vector<std::uint64_t>{1, 2, 3, 4, 6}));
  // The awake body was reset without an event and passed the wake on.
  const BodyState& five = world.bodies.at(5)->state;
  EXPECT_FALSE(five.supported);
  EXPECT_EQ(five.rest_time, 0.0);
  EXPECT_EQ(five.rest_position.z, 9.0f);
  EXPECT_TRUE(world.bodies.at(7)->state.sleeping);
}

TEST(PhysicsWorldTest, WakeBodyWakesAWholeChain) {
  PhysicsWorld world = EmptyWorld();
  const std::uint64_t count = 1000;
  for (std::uint64_t id = 1; id <= count; ++id) {
    ASSERT_TRUE(world.AddBody(Description(id)));
    // Each body rests on the one before it, and body 1 on support 0, the terrain. The wake has to
    // pass through 1000 links, so a limit on depth would leave the far end asleep.
    Rest(world, id, true, id - 1);
  }
  EXPECT_TRUE(world.WakeBody(1));
  const std::vector<PhysicsEvent> events = world.TakeEvents();
  ASSERT_EQ(events.size(), count);
  for (std::uint64_t i = 0; i < count; ++i) EXPECT_EQ(events[i].body, i + 1);
}

TEST(PhysicsWorldTest, RemoveBodyWakesWhatRestsOnItAndErasesIt) {
  PhysicsWorld world = EmptyWorld();
  for (std::uint64_t id = 1; id <= 4; ++id) ASSERT_TRUE(world.AddBody(Description(id)));
  Rest(world, 1, true, 0);
  Rest(world, 2, true, 3);
  Rest(world, 3, true, 0);
  Rest(world, 4, true, 3);
  // Body 3 was asleep too but gets no event; only its riders 2 and 4 do. Body 1 rests on the
  // terrain and is not disturbed.
  EXPECT_TRUE(world.RemoveBody(3));
  EXPECT_EQ(world.bodies.count(3), 0u);
  EXPECT_EQ(WokenIds(world.TakeEvents()), (std::vector<std::uint64_t>{2, 4}));
  EXPECT_TRUE(world.bodies.at(1)->state.sleeping);
  EXPECT_FALSE(world.RemoveBody(3));
}

TEST(PhysicsWorldTest, TakeEventsEmptiesTheList) {
  PhysicsWorld world = EmptyWorld();
  ASSERT_TRUE(world.AddBody(Description(1)));
  Rest(world, 1, true, 0);
  ASSERT_TRUE(world.WakeBody(1));
  EXPECT_EQ(world.TakeEvents().size(), 1u);
  EXPECT_TRUE(world.TakeEvents().empty());
  // Waking an awake body queues nothing.
  ASSERT_TRUE(world.WakeBody(1));
  EXPECT_TRUE(world.TakeEvents().empty());
}

TEST(PhysicsWorldTest, NewWorldStartsAtRest) {
  PhysicsWorld world = EmptyWorld();
  EXPECT_EQ(world.tick, 0u);
  EXPECT_EQ(world.time_ms, 0u);
  EXPECT_EQ(world.solver_counter, 0u);
  EXPECT_FALSE(world.contact_point_events);
  EXPECT_FALSE(static_cast<bool>(world.contact_filter));
  EXPECT_EQ(world.defaults.scout.maximum_fuel, 500.0);
}

// The expected chunks follow from the elapsed time: it is capped at 550, divided by 110 and
// rounded down, plus one, gives the count, with five at most, and the last chunk takes the
// remainder. For 549 that is five chunks of 109, the last raised to 113; for 110 it is two of 55.
TEST(FrameTimeSplitterTest, SplitsElapsedTimeIntoChunks) {
  struct Case {
    const char* name;
    std::uint32_t now;
    std::vector<std::int32_t> chunks;
  };
  // One splitter, called in turn; times are absolute clock readings.
  const Case cases[] = {
      {"first call", 1000, {40}},
      {"no time passed", 1000, {0}},
      {"just under the cap", 1549, {109, 109, 109, 109, 113}},
      {"one chunk length", 1659, {55, 55}},
      {"long stall is capped", 3659, {110, 110, 110, 110, 110}},
      {"short frame", 3699, {40}},
      {"exactly the cap", 4249, {110, 110, 110, 110, 110}},
  };
  // Construction is only 10 before the first reading, yet the first call is expected to give 40,
  // so its result is not the time since construction.
  FrameTimeSplitter splitter(990);
  // The long stall lasts 2000 but hands out only 550. The other 1450 is dropped, not owed: the
  // next reading, 40 later, gives just 40.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitter.Split(c.now), c.chunks);
  }
}

TEST(FrameTimeSplitterTest, ClockWrapAroundCountsForward) {
  FrameTimeSplitter splitter(0);
  // This call only sets the previous reading, close to the top of the 32-bit range, so its result
  // is not checked.
  splitter.Split(0xFFFFFFF0u);
  // Unsigned subtraction wraps: 0x10 - 0xFFFFFFF0 is 0x20, which is 32.
  EXPECT_EQ(splitter.Split(0x10u), (std::vector<std::int32_t>{32}));
}

}  // namespace
}  // namespace quorvel::client::physics
