// A world with a focus body: every other body is a copy its owner
// overwrites before each step. Copies meet the focus body and the terrain,
// never one another; a copy that can meet neither within the step is not
// stepped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "physics/movement_tuning.h"
#include "physics/physics_world.h"
#include "tests/physics/world_fixtures.h"

namespace quorvel::client::physics {
namespace {

using testing::EventsOfType;
using testing::PassiveBox;
using testing::TankBody;

constexpr std::uint64_t kFocus = 1;

BodyDescription WithVelocity(BodyDescription d, Vector3 velocity) {
  d.state.velocity = velocity;
  return d;
}

PhysicsWorld GroundWorld() { return PhysicsWorld(BuildReferenceVehicleDefaults(), testing::FlatGround()); }

bool Met(const std::vector<PhysicsEvent>& events, std::uint64_t a, std::uint64_t b) {
  for (const PhysicsEvent& e : EventsOfType(events, PhysicsEventType::Impact)) {
    if ((e.body == a && e.other == b) || (e.body == b && e.other == a)) return true;
  }
  return false;
}

bool Stepped(const std::vector<PhysicsEvent>& events, std::uint64_t id) {
  const std::vector<PhysicsEvent> applied = EventsOfType(events, PhysicsEventType::InputApplied);
  return std::any_of(applied.begin(), applied.end(), [id](const PhysicsEvent& e) { return e.body == id; });
}

// The own Tank hovering high over the ground, boxes around it: 2 and 3 meet
// head-on beside it, 4 runs into it, 5 stands on 6 and 7 on the Tank.
PhysicsWorld Crowd(std::uint64_t focus) {
  PhysicsWorld world = GroundWorld();
  world.focus_body = focus;
  ControlState hover;
  hover.jet = 0.3f;
  world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 20.0f}, world.defaults.tank, hover));
  world.AddBody(WithVelocity(PassiveBox(2, {108.0f, 100.0f, 20.0f}), {30.0f, 0.0f, 0.0f}));
  world.AddBody(WithVelocity(PassiveBox(3, {111.0f, 100.0f, 20.0f}), {-30.0f, 0.0f, 0.0f}));
  world.AddBody(WithVelocity(PassiveBox(4, {100.0f, 106.0f, 20.0f}), {0.0f, -60.0f, 0.0f}));
  world.AddBody(PassiveBox(5, {100.0f, 90.0f, 3.0f}));
  world.AddBody(PassiveBox(6, {100.0f, 90.0f, 1.0f}));
  world.AddBody(PassiveBox(7, {100.0f, 100.0f, 22.2f}));
  return world;
}

TEST(FocusStepTest, CopiesMeetTheFocusBodyButNeverEachOther) {
  PhysicsWorld all = Crowd(0);
  PhysicsWorld focused = Crowd(kFocus);
  ASSERT_TRUE(all.Step(1, 40, {}));
  ASSERT_TRUE(focused.Step(1, 40, {}));
  const std::vector<PhysicsEvent> all_events = all.TakeEvents();
  const std::vector<PhysicsEvent> focused_events = focused.TakeEvents();

  EXPECT_TRUE(Met(all_events, 2, 3));
  EXPECT_FALSE(Met(focused_events, 2, 3)) << "two copies pass through each other";
  EXPECT_GT(focused.bodies.at(2)->state.velocity.x, 29.0f);
  EXPECT_LT(focused.bodies.at(3)->state.velocity.x, -29.0f);
  EXPECT_TRUE(EventsOfType(focused_events, PhysicsEventType::PairFrozen).empty());

  EXPECT_TRUE(Met(all_events, 4, kFocus));
  EXPECT_TRUE(Met(focused_events, 4, kFocus)) << "the focus body meets each copy";

  EXPECT_EQ(all.bodies.at(5)->state.support_id, 6u);
  EXPECT_FALSE(focused.bodies.at(5)->state.supported) << "a copy never rests on a copy";
  EXPECT_EQ(all.bodies.at(7)->state.support_id, kFocus);
  EXPECT_EQ(focused.bodies.at(7)->state.support_id, kFocus) << "it rests on the focus body";
}

// The own Tank hovering among copies that cannot reach it: one moving in
// the air, one asleep, one standing on the ground (the terrain could push
// it anywhere, so it is stepped), one static, one asleep on another body
// (woken with it, it would move); and one close by.
PhysicsWorld Reach(bool skip) {
  PhysicsWorld world = GroundWorld();
  world.focus_body = kFocus;
  world.skip_unreachable_copies = skip;
  ControlState hover;
  hover.jet = 0.3f;
  world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 6.0f}, world.defaults.tank, hover));
  world.AddBody(WithVelocity(PassiveBox(2, {160.0f, 100.0f, 12.0f}), {-20.0f, 5.0f, 0.0f}));
  BodyDescription asleep = PassiveBox(3, {100.0f, 40.0f, 1.0f});
  asleep.state.sleeping = true;
  world.AddBody(asleep);
  world.AddBody(PassiveBox(4, {40.0f, 100.0f, 0.9f}));
  world.AddBody(testing::Building(5, {100.0f, 170.0f, 5.0f}, 4.0f, 4.0f, 5.0f));
  world.AddBody(PassiveBox(6, {104.0f, 96.0f, 9.0f}));
  BodyDescription resting = PassiveBox(7, {100.0f, 40.0f, 3.0f});
  resting.state.sleeping = true;
  resting.state.supported = true;
  resting.state.support_id = 3;
  resting.state.support_position = asleep.state.position;
  resting.state.support_euler = asleep.state.euler;
  world.AddBody(resting);
  return world;
}

TEST(FocusStepTest, ACopyThatCannotReachTheFocusBodyIsNotStepped) {
  PhysicsWorld skipping = Reach(true);
  PhysicsWorld stepping = Reach(false);
  const BodyState flying = skipping.bodies.at(2)->state;
  ASSERT_TRUE(skipping.Step(1, 40, {}));
  ASSERT_TRUE(stepping.Step(1, 40, {}));
  const std::vector<PhysicsEvent> skipped = skipping.TakeEvents();
  const std::vector<PhysicsEvent> stepped = stepping.TakeEvents();

  EXPECT_EQ(skipping.focus_counts.copies_not_stepped, 3u);
  for (const std::uint64_t id : {2u, 3u, 5u}) {
    EXPECT_FALSE(Stepped(skipped, id)) << id;
    EXPECT_TRUE(Stepped(stepped, id) || id == 5u) << id;
  }
  EXPECT_EQ(skipping.bodies.at(2)->state.position.x, flying.position.x) << "left where it was";
  EXPECT_LT(stepping.bodies.at(2)->state.position.x, flying.position.x);
  EXPECT_TRUE(Stepped(skipped, 4)) << "on the ground: the terrain could carry it anywhere";
  EXPECT_TRUE(Stepped(skipped, 6)) << "near the focus body";
  EXPECT_TRUE(Stepped(skipped, 7)) << "resting on a body";
  EXPECT_EQ(stepping.focus_counts.copies_not_stepped, 0u);

  // What the focus body does is the same either way.
  const BodyState& a = skipping.bodies.at(kFocus)->state;
  const BodyState& b = stepping.bodies.at(kFocus)->state;
  EXPECT_EQ(a.position.x, b.position.x);
  EXPECT_EQ(a.position.z, b.position.z);
  EXPECT_EQ(a.velocity.z, b.velocity.z);
  EXPECT_EQ(skipping.solver_counter, stepping.solver_counter);
}

// Boxes of every size tumbling over hills, some skimming the ground, far
// from the focus body: each one the step leaves out would have met nothing,
// not the terrain either, had it been stepped.
TEST(FocusStepTest, ACopyLeftOutWouldHaveMetNothing) {
  std::mt19937 random(11);
  const auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
  std::vector<float> heights(33 * 33);
  for (float& h : heights) h = uniform(0.0f, 0.5f);
  const Heightfield hills = HeightfieldFromRows(33, 33, 256.0f, 256.0f, heights, "hills");
  // Moving every way; standing still just over the ground, where gravity
  // alone takes some down to it; spinning just over it, where a corner
  // turning down reaches it.
  std::vector<BodyDescription> boxes;
  for (std::uint64_t id = 2; id < 500; ++id) {
    const int kind = static_cast<int>(id % 3);
    const float x = uniform(60.0f, 250.0f), y = uniform(60.0f, 250.0f);
    const float half = uniform(0.3f, 3.0f);
    BodyDescription d = PassiveBox(id, {x, y, 0.0f}, half);
    d.state.euler = {uniform(-3.0f, 3.0f), uniform(-1.5f, 1.5f), uniform(-3.0f, 3.0f)};
    d.state.orientation = Matrix3::FromEuler(d.state.euler);
    double depth = 0.0;
    for (int j = 0; j < 3; ++j) depth += std::fabs(d.state.orientation(2, j)) * half;
    const float ground = hills.Sample(x, y).height + static_cast<float>(depth);
    if (kind == 0) {
      d.state.position.z = ground + uniform(-0.5f, 8.0f);
      d.state.velocity = {uniform(-40.0f, 40.0f), uniform(-40.0f, 40.0f), uniform(-40.0f, 40.0f)};
      d.state.spin = {uniform(-8.0f, 8.0f), uniform(-8.0f, 8.0f), uniform(-8.0f, 8.0f)};
    } else if (kind == 1) {
      d.state.position.z = ground + uniform(0.0f, 0.4f);
    } else {
      d.state.position.z = ground + uniform(0.1f, 2.0f);
      d.state.spin = {uniform(-8.0f, 8.0f), uniform(-8.0f, 8.0f), uniform(-8.0f, 8.0f)};
    }
    boxes.push_back(d);
  }
  const auto world_of = [&](bool skip) {
    PhysicsWorld world(BuildReferenceVehicleDefaults(), hills);
    world.focus_body = kFocus;
    world.skip_unreachable_copies = skip;
    world.AddBody(TankBody(kFocus, {10.0f, 10.0f, 40.0f}, world.defaults.tank));
    for (const BodyDescription& d : boxes) world.AddBody(d);
    return world;
  };
  PhysicsWorld skipping = world_of(true);
  PhysicsWorld stepping = world_of(false);
  ASSERT_TRUE(skipping.Step(1, 40, {}));
  ASSERT_TRUE(stepping.Step(1, 40, {}));
  const std::vector<PhysicsEvent> skipped = skipping.TakeEvents();
  const std::vector<PhysicsEvent> stepped = stepping.TakeEvents();
  std::size_t left_out = 0;
  for (const BodyDescription& d : boxes) {
    if (Stepped(skipped, d.id)) continue;
    ++left_out;
    EXPECT_FALSE(Met(stepped, d.id, 0)) << "box " << d.id << " would have met the ground";
  }
  EXPECT_EQ(left_out, skipping.focus_counts.copies_not_stepped);
  EXPECT_GT(left_out, 50u);
  EXPECT_LT(left_out, boxes.size() - 50) << "many meet the ground";
}

}  // namespace
}  // namespace quorvel::client::physics
