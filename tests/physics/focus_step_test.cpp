// A world with a focus body: every other body is a copy its owner
// overwrites before each step. Copies meet the focus body alone, run no
// controller and never settle, and one it does not meet is left as it is;
// a copy that cannot reach it is not stepped at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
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

bool Frozen(const std::vector<PhysicsEvent>& events, std::uint64_t body) {
  for (const PhysicsEvent& e : EventsOfType(events, PhysicsEventType::PairFrozen)) {
    if (e.body == body) return true;
  }
  return false;
}

bool SameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

ControlState Hover() {
  ControlState c;
  c.jet = 0.3f;
  return c;
}

// The own Tank hovering high over the ground, boxes around it: 2 and 3 meet
// head-on beside it, 4 runs into it, 5 stands on 6 on the ground, 7 lies
// on the Tank.
PhysicsWorld Crowd(std::uint64_t focus) {
  PhysicsWorld world = GroundWorld();
  world.focus_body = focus;
  world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 20.0f}, world.defaults.tank, Hover()));
  world.AddBody(WithVelocity(PassiveBox(2, {108.0f, 100.0f, 20.0f}), {30.0f, 0.0f, 0.0f}));
  world.AddBody(WithVelocity(PassiveBox(3, {111.0f, 100.0f, 20.0f}), {-30.0f, 0.0f, 0.0f}));
  world.AddBody(WithVelocity(PassiveBox(4, {100.0f, 106.0f, 20.0f}), {0.0f, -60.0f, 0.0f}));
  world.AddBody(PassiveBox(5, {100.0f, 90.0f, 3.0f}));
  world.AddBody(PassiveBox(6, {100.0f, 90.0f, 0.9f}));
  world.AddBody(PassiveBox(7, {100.0f, 100.0f, 22.2f}));
  return world;
}

TEST(FocusStepTest, CopiesMeetTheFocusBodyAlone) {
  PhysicsWorld all = Crowd(0);
  PhysicsWorld focused = Crowd(kFocus);
  const BodyState standing = focused.bodies.at(5)->state;
  ASSERT_TRUE(all.Step(1, 40, {}));
  ASSERT_TRUE(focused.Step(1, 40, {}));
  const std::vector<PhysicsEvent> all_events = all.TakeEvents();
  const std::vector<PhysicsEvent> focused_events = focused.TakeEvents();

  EXPECT_TRUE(Met(all_events, 2, 3));
  EXPECT_FALSE(Met(focused_events, 2, 3)) << "two copies pass through each other";
  EXPECT_EQ(focused.bodies.at(2)->state.velocity.x, 30.0f);
  EXPECT_EQ(focused.bodies.at(3)->state.velocity.x, -30.0f);
  EXPECT_TRUE(EventsOfType(focused_events, PhysicsEventType::PairFrozen).empty());

  EXPECT_TRUE(Met(all_events, 4, kFocus));
  EXPECT_TRUE(Met(focused_events, 4, kFocus)) << "the focus body meets each copy";
  EXPECT_GT(focused.bodies.at(4)->state.velocity.y, -59.0f) << "and pushes it";

  // No controller, no terrain, no settling: a copy feels no gravity, meets
  // neither the ground nor the copy it stands on, and never comes to rest;
  // one the focus body does not meet stays as it was.
  EXPECT_TRUE(Met(all_events, 6, 0));
  EXPECT_FALSE(Met(focused_events, 6, 0));
  EXPECT_FALSE(Met(focused_events, 5, 6));
  EXPECT_TRUE(SameBits(focused.bodies.at(5)->state.position, standing.position));
  EXPECT_TRUE(SameBits(focused.bodies.at(5)->state.velocity, standing.velocity));
  EXPECT_FALSE(focused.bodies.at(5)->state.supported);
  EXPECT_EQ(all.bodies.at(7)->state.support_id, kFocus);
  EXPECT_FALSE(focused.bodies.at(7)->state.supported);
  for (const PhysicsEvent& e : EventsOfType(focused_events, PhysicsEventType::InputApplied)) EXPECT_EQ(e.body, kFocus);
}

// The own Tank among copies that cannot reach it: one moving in the air,
// one asleep, one standing on the ground, one static; one asleep on another
// body (woken with it, it would move); and one close by.
PhysicsWorld Reach(bool skip) {
  PhysicsWorld world = GroundWorld();
  world.focus_body = kFocus;
  world.skip_unreachable_copies = skip;
  world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 6.0f}, world.defaults.tank, Hover()));
  world.AddBody(WithVelocity(PassiveBox(2, {160.0f, 100.0f, 12.0f}), {-20.0f, 5.0f, 0.0f}));
  BodyDescription asleep = PassiveBox(3, {100.0f, 40.0f, 1.0f});
  asleep.state.sleeping = true;
  world.AddBody(asleep);
  world.AddBody(WithVelocity(PassiveBox(4, {40.0f, 100.0f, 0.9f}), {3.0f, 0.0f, 0.0f}));
  world.AddBody(testing::Building(5, {100.0f, 170.0f, 5.0f}, 4.0f, 4.0f, 5.0f));
  world.AddBody(WithVelocity(PassiveBox(6, {100.0f, 95.0f, 6.0f}), {0.0f, 40.0f, 0.0f}));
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
  std::vector<BodyState> before;
  for (std::uint64_t id = 1; id <= 7; ++id) before.push_back(skipping.bodies.at(id)->state);
  ASSERT_TRUE(skipping.Step(1, 40, {}));
  ASSERT_TRUE(stepping.Step(1, 40, {}));

  EXPECT_EQ(skipping.focus_counts.copies_not_stepped, 4u) << "the flying, sleeping, standing and static copies";
  EXPECT_EQ(stepping.focus_counts.copies_not_stepped, 0u);
  // A copy the focus body does not meet is left as it is, stepped or not;
  // the one it meets is pushed.
  for (PhysicsWorld* world : {&skipping, &stepping}) {
    for (const std::uint64_t id : {2u, 3u, 4u, 5u, 7u}) {
      EXPECT_TRUE(SameBits(world->bodies.at(id)->state.position, before[id - 1].position)) << id;
    }
    EXPECT_LT(world->bodies.at(6)->state.velocity.y, 40.0f);
  }

  // What the focus body does is the same either way.
  const BodyState& a = skipping.bodies.at(kFocus)->state;
  const BodyState& b = stepping.bodies.at(kFocus)->state;
  EXPECT_TRUE(SameBits(a.position, b.position));
  EXPECT_TRUE(SameBits(a.velocity, b.velocity));
  EXPECT_EQ(skipping.solver_counter, stepping.solver_counter);
}

// A pile of copies the sweep cannot tell apart, at one point beside the own
// Tank and driven into it, as the owner reports it before every step: the
// Tank does the same as when every copy is asked (the first of each kind is
// asked for the rest while they stand). A pile below a crowd is pushed,
// however many of a kind it holds (four or two of each of two kinds), as
// the server pushes it; with the crowd rule on, 30 make a crowd and go on
// unpushed.
TEST(FocusStepTest, APileOfLikeCopiesIsMetAsItsFirst) {
  struct Case {
    std::uint64_t copies;
    bool rule;
    bool pushed;
  };
  const Case cases[] = {{30, false, true}, {30, true, false}, {8, true, true}, {4, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.copies << " copies, rule " << c.rule);
    const auto pile = [&c](bool skip) {
      PhysicsWorld world = GroundWorld();
      world.focus_body = kFocus;
      world.skip_unreachable_copies = skip;
      world.unpushed_crowd_copies = c.rule;
      world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 20.0f}, world.defaults.tank, Hover()));
      // Two models, each shared by its bodies as the prediction's shape cache shares them.
      const BodyDescription kinds[] = {PassiveBox(0, {100.0f, 104.5f, 20.0f}, 1.3f),
                                       PassiveBox(0, {100.0f, 104.5f, 20.0f}, 1.0f)};
      for (std::uint64_t id = 2; id < 2 + c.copies; ++id) {
        BodyDescription d = WithVelocity(kinds[id % 2], {0.0f, -20.0f, 0.0f});
        d.id = id;
        world.AddBody(d);
      }
      return world;
    };
    PhysicsWorld skipping = pile(true);
    PhysicsWorld stepping = pile(false);
    const BodyState reported = skipping.bodies.at(2)->state;
    std::vector<PhysicsEvent> events;
    bool pushed = false;
    for (std::uint64_t tick = 1; tick <= 5; ++tick) {
      for (PhysicsWorld* world : {&skipping, &stepping}) {
        for (std::uint64_t id = 2; id < 2 + c.copies; ++id) {
          BodyState& s = world->bodies.at(id)->state;
          s.position = reported.position;
          s.velocity = reported.velocity;
          s.euler = reported.euler;
          s.orientation = reported.orientation;
          s.spin = reported.spin;
        }
      }
      ASSERT_TRUE(skipping.Step(tick, 40, {}));
      ASSERT_TRUE(stepping.Step(tick, 40, {}));
      const BodyState& a = skipping.bodies.at(kFocus)->state;
      const BodyState& b = stepping.bodies.at(kFocus)->state;
      EXPECT_TRUE(SameBits(a.position, b.position)) << tick;
      EXPECT_TRUE(SameBits(a.velocity, b.velocity)) << tick;
      EXPECT_TRUE(SameBits(a.spin, b.spin)) << tick;
      const std::vector<PhysicsEvent> stepped = stepping.TakeEvents();
      events.insert(events.end(), stepped.begin(), stepped.end());
      for (std::uint64_t id = 2; id < 2 + c.copies; ++id) {
        pushed = pushed || skipping.bodies.at(id)->state.velocity.y != -20.0f;
      }
    }
    EXPECT_TRUE(Met(events, kFocus, 2) || Met(events, kFocus, 3)) << "the Tank meets the pile";
    EXPECT_EQ(pushed, c.pushed);
  }
}

// A pile of like copies rammed into the own Tank, as the owner reports it
// before every step: a crowd, met one copy at a time, each for the share
// it would take were it pushed, as the server meets a pile. The Tank ends
// where it does when every copy is pushed, though the crowd's copies go on
// unpushed; taking the whole of each push, or meeting one copy more than
// once, it ends units away.
TEST(FocusStepTest, APileRammedAsACrowdIsMetAsIfEveryCopyWerePushed) {
  for (const int copies : {12, 30}) {
    SCOPED_TRACE(copies);
    const auto pile = [copies](bool rule) {
      PhysicsWorld world = GroundWorld();
      world.focus_body = kFocus;
      world.unpushed_crowd_copies = rule;
      world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 20.0f}, world.defaults.tank, Hover()));
      // Tanks as heavy as the own one.
      for (int i = 0; i < copies; ++i) {
        world.AddBody(
            WithVelocity(TankBody(2 + static_cast<std::uint64_t>(i), {100.0f, 106.0f, 20.0f}, world.defaults.tank),
                         {0.0f, -20.0f, 0.0f}));
      }
      return world;
    };
    PhysicsWorld ruled = pile(true);
    PhysicsWorld pushed = pile(false);
    const BodyState reported = ruled.bodies.at(2)->state;
    std::uint64_t impacts = 0;
    bool copies_moved = false;
    for (std::uint64_t tick = 1; tick <= 5; ++tick) {
      for (PhysicsWorld* world : {&ruled, &pushed}) {
        for (int i = 0; i < copies; ++i) {
          BodyState& s = world->bodies.at(2 + static_cast<std::uint64_t>(i))->state;
          s.position = reported.position;
          s.velocity = reported.velocity;
          s.euler = reported.euler;
          s.orientation = reported.orientation;
          s.spin = reported.spin;
        }
      }
      ASSERT_TRUE(ruled.Step(tick, 40, {}));
      ASSERT_TRUE(pushed.Step(tick, 40, {}));
      const std::vector<PhysicsEvent> events = ruled.TakeEvents();
      for (const PhysicsEvent& e : EventsOfType(events, PhysicsEventType::Impact)) impacts += e.body == kFocus ? 1 : 0;
      for (int i = 0; i < copies; ++i) {
        const BodyState& s = ruled.bodies.at(2 + static_cast<std::uint64_t>(i))->state;
        copies_moved = copies_moved || !SameBits(s.velocity, reported.velocity);
      }
      const Vector3 off = Minus(ruled.bodies.at(kFocus)->state.position, pushed.bodies.at(kFocus)->state.position);
      EXPECT_LT(Length(off), 0.1f) << "tick " << tick;
    }
    EXPECT_GT(ruled.focus_counts.crowd_rules.crowd, 0u) << "the crowd rule fires";
    EXPECT_GT(impacts, 1u) << "the Tank meets the pile";
    EXPECT_FALSE(copies_moved) << "the pile goes on unpushed";
    const Vector3 moved = Minus(ruled.bodies.at(kFocus)->state.position, Vector3{100.0f, 100.0f, 20.0f});
    EXPECT_GT(Length(moved), 0.5f) << "the Tank is pushed";
  }
}

// The hovering own Tank and `copies` Tanks spawned at its point, the i-th
// turned by i * `turn`; with `rule`, the crowd rule on.
PhysicsWorld SpawnWorld(int copies, float turn, bool rule) {
  PhysicsWorld world = GroundWorld();
  world.focus_body = kFocus;
  world.unpushed_crowd_copies = rule;
  world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 20.0f}, world.defaults.tank, Hover()));
  for (int i = 1; i <= copies; ++i) {
    BodyDescription d = TankBody(1 + static_cast<std::uint64_t>(i), {100.0f, 100.0f, 20.0f}, world.defaults.tank);
    d.state.euler = {0.0f, 0.0f, turn * static_cast<float>(i)};
    d.state.orientation = Matrix3::FromEuler(d.state.euler);
    world.AddBody(d);
  }
  return world;
}

// Sixteen Tanks spawned at one point, each facing its own way: the own one
// begins the step inside a crowd of copies each of its own kind, meets
// each once for its share of the push, as if it were pushed away, and ends
// the step where it does when every copy is pushed. Meeting a copy again,
// as if it had not moved, it is pushed on by each many times over.
TEST(FocusStepTest, ASpawnCrowdIsMetOnceACopy) {
  const auto spawn = [](bool rule) { return SpawnWorld(15, 0.3927f, rule); };
  PhysicsWorld ruled = spawn(true);
  PhysicsWorld pushed = spawn(false);
  ASSERT_TRUE(ruled.Step(1, 40, {}));
  ASSERT_TRUE(pushed.Step(1, 40, {}));
  EXPECT_EQ(ruled.focus_counts.crowd_rules.crowd, 1u) << "the crowd rule fires";
  const Vector3 off = Minus(ruled.bodies.at(kFocus)->state.position, pushed.bodies.at(kFocus)->state.position);
  EXPECT_LT(Length(off), 0.05f);
  const Vector3 moved = Minus(ruled.bodies.at(kFocus)->state.position, Vector3{100.0f, 100.0f, 20.0f});
  EXPECT_GT(Length(moved), 0.5f) << "the Tank is pushed";
}

// The own Tank begins a step inside copies standing around its middle, none
// at its own point: a crowd of twelve or more goes on at its own motion,
// the Tank taking its share of each, and inside one of 24 or more it is
// stopped where it stands, as a body that cannot get out is; eleven, or the
// rule switched off, are pushed as any copy the Tank meets.
TEST(FocusStepTest, ACrowdTheFocusBodyStartsInsideIsNotPushed) {
  struct Case {
    int copies;
    bool rule;
    bool pushed;
    bool met;
  };
  const Case cases[] = {{4, true, true, true},    {11, true, true, true},  {12, true, false, true},
                        {13, false, true, true},  {23, true, false, true}, {24, true, false, false},
                        {30, true, false, false}, {30, false, true, true}};
  for (const Case& c : cases) {
    // Off the Tank's axes, where the inside test's ray would graze an edge,
    // and lopsided.
    std::vector<Vector3> offsets;
    for (int i = 0; i < c.copies; ++i) {
      const double a = 6.283185307179586 * (static_cast<double>(i) + 0.3) / c.copies;
      const double r = 0.3 + 0.1 * static_cast<double>(i * 7 % 4);
      offsets.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(0.8 * r * std::sin(a)),
                         0.05f * static_cast<float>(i % 3) - 0.05f});
    }
    PhysicsWorld world = GroundWorld();
    world.focus_body = kFocus;
    world.unpushed_crowd_copies = c.rule;
    world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 20.0f}, world.defaults.tank, Hover()));
    for (int i = 0; i < c.copies; ++i) {
      const Vector3& d = offsets[i];
      world.AddBody(WithVelocity(PassiveBox(2 + static_cast<std::uint64_t>(i), {100.0f + d.x, 100.0f + d.y, 20.0f}),
                                 {0.0f, 0.0f, -1.0f}));
    }
    std::vector<BodyState> before;
    for (int i = 0; i < c.copies; ++i) before.push_back(world.bodies.at(2 + static_cast<std::uint64_t>(i))->state);
    const Vector3 start = world.bodies.at(kFocus)->state.position;
    ASSERT_TRUE(world.Step(1, 40, {}));
    const std::vector<PhysicsEvent> events = world.TakeEvents();
    bool any_pushed = false;
    for (int i = 0; i < c.copies; ++i) {
      const std::uint64_t id = 2 + static_cast<std::uint64_t>(i);
      const BodyState& s = world.bodies.at(id)->state;
      const bool changed = !SameBits(s.position, before[static_cast<std::size_t>(i)].position) ||
                           !SameBits(s.velocity, before[static_cast<std::size_t>(i)].velocity);
      any_pushed = any_pushed || changed;
      if (!c.pushed) {
        EXPECT_FALSE(changed) << c.copies << " copies, copy " << id;
      }
    }
    EXPECT_EQ(any_pushed, c.pushed) << c.copies << " copies, rule " << c.rule;
    bool met = false;
    for (int i = 0; i < c.copies; ++i) met = met || Met(events, kFocus, 2 + static_cast<std::uint64_t>(i));
    EXPECT_EQ(met, c.met) << c.copies << " copies: the Tank meets them, or is stopped inside a crowd";
    EXPECT_EQ(world.focus_counts.crowd_rules.stopped, c.met ? 0u : 1u) << c.copies << " copies: counted when stopped";
    EXPECT_EQ(world.focus_counts.crowd_rules.met_at_once, 0u) << c.copies << " copies: none at the Tank's point";
    const BodyState& own = world.bodies.at(kFocus)->state;
    EXPECT_EQ(SameBits(start, own.position), !c.met) << c.copies << " copies: the Tank moves on, or stands";
    if (!c.met) {
      EXPECT_EQ(Length(own.velocity), 0.0f) << c.copies << " copies: stopped";
      EXPECT_TRUE(Frozen(events, kFocus)) << c.copies << " copies: stopped as a body that cannot get out";
    }
    EXPECT_TRUE(IsFinite(own.position));
  }
}

// Tanks spawned at the own one's point, each facing its own way, so many
// that it passes through any other crowd it begins inside: those at its
// point are met at once, each it still overlaps from where the ones before
// left it, and it ends the step where it does when every copy is pushed.
// Passed through, it ends units away; met from where it began, each share
// on its own, it is pushed farther by each.
TEST(FocusStepTest, CopiesAtTheFocusBodysPointAreMetAtOnceAsIfEachWerePushed) {
  for (const int copies : {24, 31, 63}) {
    SCOPED_TRACE(copies);
    const auto spawn = [copies](bool rule) { return SpawnWorld(copies, 0.19635f, rule); };
    PhysicsWorld ruled = spawn(true);
    PhysicsWorld pushed = spawn(false);
    std::vector<BodyState> before;
    for (int i = 1; i <= copies; ++i) before.push_back(ruled.bodies.at(1 + static_cast<std::uint64_t>(i))->state);
    ASSERT_TRUE(ruled.Step(1, 40, {}));
    ASSERT_TRUE(pushed.Step(1, 40, {}));
    EXPECT_EQ(ruled.focus_counts.crowd_rules.crowd, 1u) << "the crowd rule fires";
    EXPECT_EQ(ruled.focus_counts.crowd_rules.met_at_once, 1u);
    EXPECT_EQ(ruled.focus_counts.crowd_rules.stopped, 0u) << "not stopped inside other copies";
    bool copies_moved = false;
    for (int i = 1; i <= copies; ++i) {
      const BodyState& s = ruled.bodies.at(1 + static_cast<std::uint64_t>(i))->state;
      copies_moved = copies_moved || !SameBits(s.velocity, before[static_cast<std::size_t>(i - 1)].velocity);
    }
    EXPECT_FALSE(copies_moved) << "the crowd goes on unpushed";
    const Vector3 off = Minus(ruled.bodies.at(kFocus)->state.position, pushed.bodies.at(kFocus)->state.position);
    EXPECT_LT(Length(off), 0.01f);
    const Vector3 moved = Minus(ruled.bodies.at(kFocus)->state.position, Vector3{100.0f, 100.0f, 20.0f});
    EXPECT_GT(Length(moved), 0.5f) << "the Tank is pushed";
  }
}

// A ring of copies around the own Tank, none touching it yet, each driven
// into it within the step: twelve or more go on at their own motion and
// the Tank alone takes the impacts; eleven, or the rule switched off, are
// pushed.
TEST(FocusStepTest, ARingOfTwelveCopiesDrivenIntoTheFocusBodyIsNotPushed) {
  struct Case {
    int copies;
    bool rule;
    bool pushed;
  };
  const Case cases[] = {{11, true, true}, {12, true, false}, {14, true, false}, {14, false, true}};
  for (const Case& c : cases) {
    PhysicsWorld world = GroundWorld();
    world.focus_body = kFocus;
    world.unpushed_crowd_copies = c.rule;
    world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 20.0f}, world.defaults.tank, Hover()));
    for (int i = 0; i < c.copies; ++i) {
      // Off the Tank's axes, where the inside test's ray would graze an edge.
      const double a = 6.283185307179586 * (static_cast<double>(i) + 0.3) / c.copies;
      const auto dx = static_cast<float>(std::cos(a)), dy = static_cast<float>(std::sin(a));
      world.AddBody(
          WithVelocity(PassiveBox(2 + static_cast<std::uint64_t>(i), {100.0f + 6.0f * dx, 100.0f + 6.0f * dy, 20.0f}),
                       {-60.0f * dx, -60.0f * dy, 0.0f}));
    }
    std::vector<BodyState> before;
    for (int i = 0; i < c.copies; ++i) before.push_back(world.bodies.at(2 + static_cast<std::uint64_t>(i))->state);
    ASSERT_TRUE(world.Step(1, 40, {}));
    const std::vector<PhysicsEvent> events = world.TakeEvents();
    bool any_pushed = false;
    int met = 0;
    for (int i = 0; i < c.copies; ++i) {
      const std::uint64_t id = 2 + static_cast<std::uint64_t>(i);
      const BodyState& s = world.bodies.at(id)->state;
      any_pushed = any_pushed || !SameBits(s.position, before[static_cast<std::size_t>(i)].position) ||
                   !SameBits(s.velocity, before[static_cast<std::size_t>(i)].velocity);
      met += Met(events, kFocus, id) ? 1 : 0;
    }
    EXPECT_EQ(any_pushed, c.pushed) << c.copies << " copies, rule " << c.rule;
    EXPECT_GT(met, 0) << c.copies << " copies: the Tank meets them";
    EXPECT_TRUE(IsFinite(world.bodies.at(kFocus)->state.position));
  }
}

// A symmetric ring of ten copies driven at the hovering own Tank, at any
// speed: the pushes cancel, and the Tank ends the step where a world that
// steps every body leaves it, as the server's does.
TEST(FocusStepTest, ASymmetricRingLeavesTheFocusBodyWhereTheWholeWorldDoes) {
  for (const float speed : {15.0f, 30.0f, 60.0f}) {
    SCOPED_TRACE(speed);
    const auto ring = [speed](std::uint64_t focus) {
      PhysicsWorld world = GroundWorld();
      world.focus_body = focus;
      world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 20.0f}, world.defaults.tank, Hover()));
      for (int i = 0; i < 10; ++i) {
        const double a = 6.283185307179586 * static_cast<double>(i) / 10.0;
        const auto dx = static_cast<float>(std::cos(a)), dy = static_cast<float>(std::sin(a));
        world.AddBody(
            WithVelocity(PassiveBox(2 + static_cast<std::uint64_t>(i), {100.0f + 6.0f * dx, 100.0f + 6.0f * dy, 20.0f}),
                         {-speed * dx, -speed * dy, 0.0f}));
      }
      return world;
    };
    PhysicsWorld server = ring(0);
    PhysicsWorld predicted = ring(kFocus);
    ASSERT_TRUE(server.Step(1, 40, {}));
    ASSERT_TRUE(predicted.Step(1, 40, {}));
    EXPECT_TRUE(Met(predicted.TakeEvents(), kFocus, 2));
    const Vector3 off = Minus(predicted.bodies.at(kFocus)->state.position, server.bodies.at(kFocus)->state.position);
    EXPECT_LT(Length(off), 0.05f);
  }
}

// Copies left out of a step still weigh on its budget: a world of thousands
// far from the focus body spends it and is cut, one of a few is not.
TEST(FocusStepTest, CopiesLeftOutStillWeighOnTheBudget) {
  for (const std::uint64_t copies : {std::uint64_t{10}, std::uint64_t{4000}}) {
    SCOPED_TRACE(copies);
    PhysicsWorld world = GroundWorld();
    world.focus_body = kFocus;
    world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 6.0f}, world.defaults.tank, Hover()));
    for (std::uint64_t i = 0; i < copies; ++i) {
      const float x = 150.0f + static_cast<float>(i % 64) * 10.0f, y = 150.0f + static_cast<float>(i / 64) * 10.0f;
      world.AddBody(WithVelocity(PassiveBox(2 + i, {x, y, 9.0f}), {1.0f, 0.0f, 0.0f}));
    }
    WorkBudget budget{100000};
    world.work_budget = &budget;
    const bool stepped = world.Step(1, 40, {});
    EXPECT_EQ(stepped, copies == 10);
    EXPECT_EQ(world.last_step_cut, copies != 10);
  }
}

// The hovering own Tank with a copy parked a little beyond its reach,
// nearer at each try, and others far off: the room keeps a copy that near
// in the step, so no step runs again, while the far ones stay out of it.
TEST(FocusStepTest, ACopyParkedJustBeyondTheFocusBodyRunsNoStepAgain) {
  std::uint64_t reruns = 0, left_out = 0;
  for (int k = 0; k < 60; ++k) {
    PhysicsWorld world = GroundWorld();
    world.focus_body = kFocus;
    world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 20.0f}, world.defaults.tank, Hover()));
    world.AddBody(PassiveBox(2, {100.0f, 93.0f - 0.1f * static_cast<float>(k), 20.0f}));
    for (std::uint64_t i = 0; i < 4; ++i) {
      const float a = 1.5708f * static_cast<float>(i) + 0.4f;
      world.AddBody(PassiveBox(3 + i, {100.0f + 40.0f * std::cos(a), 100.0f + 40.0f * std::sin(a), 20.0f}));
    }
    ASSERT_TRUE(world.Step(1, 40, {}));
    reruns += world.focus_counts.steps_rerun;
    left_out += world.focus_counts.copies_not_stepped;
  }
  EXPECT_EQ(left_out, 60u * 4u);
  EXPECT_EQ(reruns, 0u);
}

// The own Tank driving among random copies: boxes parked or drifting
// around it, and Tanks rammed at it fast enough to throw it past its room.
PhysicsWorld RandomCrowd(std::uint32_t seed, bool skip) {
  std::mt19937 random(seed);
  const auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
  PhysicsWorld world = GroundWorld();
  world.focus_body = kFocus;
  world.skip_unreachable_copies = skip;
  ControlState drive = Hover();
  drive.move = uniform(-1.0f, 1.0f);
  drive.turn = uniform(-1.0f, 1.0f);
  world.AddBody(WithVelocity(TankBody(kFocus, {100.0f, 100.0f, uniform(1.5f, 8.0f)}, world.defaults.tank, drive),
                             {uniform(-30.0f, 30.0f), uniform(-30.0f, 30.0f), 0.0f}));
  const int copies = 3 + static_cast<int>(seed % 20);
  for (int i = 0; i < copies; ++i) {
    const float angle = uniform(0.0f, 6.2832f), distance = uniform(3.0f, 45.0f);
    const Vector3 at{100.0f + distance * std::cos(angle), 100.0f + distance * std::sin(angle), uniform(0.5f, 9.0f)};
    Vector3 velocity{uniform(-10.0f, 10.0f), uniform(-10.0f, 10.0f), uniform(-2.0f, 2.0f)};
    const std::uint64_t id = 2 + static_cast<std::uint64_t>(i);
    if (random() % 3 == 0) {
      // A Tank rammed at it.
      const float speed = uniform(200.0f, 1500.0f) / distance;
      velocity = {(100.0f - at.x) * speed, (100.0f - at.y) * speed, 0.0f};
      world.AddBody(WithVelocity(TankBody(id, at, world.defaults.tank), velocity));
      continue;
    }
    world.AddBody(WithVelocity(PassiveBox(id, at, uniform(0.6f, 2.0f)), velocity));
  }
  return world;
}

struct BudgetedStep {
  bool ran = false;
  std::uint64_t spent = 0;
  std::uint64_t reruns = 0;
  BodyState focus;
};

BudgetedStep StepWithin(std::uint32_t seed, bool skip, std::uint64_t limit) {
  PhysicsWorld world = RandomCrowd(seed, skip);
  WorkBudget budget{limit};
  world.work_budget = &budget;
  BudgetedStep out;
  out.ran = world.Step(1, 40, {});
  out.spent = budget.spent;
  out.reruns = world.focus_counts.steps_rerun;
  out.focus = world.bodies.at(kFocus)->state;
  EXPECT_EQ(out.ran, !world.last_step_cut);
  return out;
}

bool SameState(const BodyState& a, const BodyState& b) {
  return SameBits(a.position, b.position) && SameBits(a.velocity, b.velocity) && SameBits(a.spin, b.spin) &&
         SameBits(a.euler, b.euler);
}

// Whatever the budget, a step that leaves copies out runs wherever the step
// of every copy runs, and ends bit for bit as it does: the undone first
// attempt of a step run again is not charged to the rerun. A step run again
// is counted even when the budget then cuts it.
TEST(FocusStepTest, LeavingCopiesOutIsExactWhereTheBudgetBinds) {
  constexpr std::uint64_t kUnbounded = std::uint64_t{1} << 60;
  int bound = 0, saved = 0, rerun = 0, rerun_cut = 0;
  for (std::uint32_t seed = 1; seed <= 30 && !HasFailure(); ++seed) {
    SCOPED_TRACE(seed);
    const BudgetedStep all = StepWithin(seed, false, kUnbounded);
    const BudgetedStep skipping = StepWithin(seed, true, kUnbounded);
    ASSERT_TRUE(all.ran && skipping.ran);
    ASSERT_TRUE(SameState(all.focus, skipping.focus));
    rerun += skipping.reruns > 0 ? 1 : 0;
    for (const double share : {0.3, 0.8, 0.999, 1.0, 1.001}) {
      for (const std::uint64_t whole : {all.spent, skipping.spent}) {
        const auto limit = static_cast<std::uint64_t>(static_cast<double>(whole) * share);
        const BudgetedStep a = StepWithin(seed, false, limit);
        const BudgetedStep b = StepWithin(seed, true, limit);
        SCOPED_TRACE(limit);
        if (a.ran) {
          EXPECT_TRUE(b.ran) << "the skip cut a step the step of every copy runs";
        }
        if (b.ran) {
          EXPECT_TRUE(SameState(b.focus, all.focus));
        }
        if (!b.ran && !a.ran) ++bound;
        if (b.ran && !a.ran) ++saved;
        if (!b.ran && b.reruns > 0) ++rerun_cut;
        EXPECT_LE(b.reruns, skipping.reruns);
      }
    }
  }
  EXPECT_GT(bound, 0);
  EXPECT_GT(saved, 0) << "the skip runs steps the budget leaves no room for with every copy";
  EXPECT_GT(rerun, 0) << "the room was left at times";
  EXPECT_GT(rerun_cut, 0) << "a rerun cut by the budget is still counted";
}

// A stack of copies too far to meet the own Tank, drifting alike, is
// measured once; one of them unlike the rest in a single value the reach
// reads (one that reaches it, one not rigid, one not finite, one larger) is measured for itself and kept in the step,
// and the Tank ends it as when every copy is stepped.
TEST(FocusStepTest, AStackOfLikeCopiesIsMeasuredOnceAndAnUnlikeOneForItself) {
  struct Case {
    const char* name;
    void (*change)(BodyState&);  // as its owner reports it, after it was added
    float half;
    std::uint64_t left_out;
  };
  const Case cases[] = {
      {"all alike", [](BodyState&) {}, 1.0f, 7},
      {"fast toward it",
       [](BodyState& s) {
         s.velocity = {-1000.0f, 0.0f, 0.0f};
       },
       1.0f, 6},
      {"accelerated toward it",
       [](BodyState& s) {
         s.acceleration = {-1e5f, 0.0f, 0.0f};
       },
       1.0f, 6},
      {"dragged hard", [](BodyState& s) { s.drag = 1e7f; }, 1.0f, 6},
      {"not rigid", [](BodyState& s) { s.orientation.m[0] = 1.5; }, 1.0f, 6},
      {"spin not finite", [](BodyState& s) { s.spin.z = std::numeric_limits<float>::quiet_NaN(); }, 1.0f, 6},
      {"angles not finite", [](BodyState& s) { s.euler.x = std::numeric_limits<float>::infinity(); }, 1.0f, 6},
      {"larger", [](BodyState&) {}, 9.0f, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto make = [&c](bool skip) {
      PhysicsWorld world = GroundWorld();
      world.focus_body = kFocus;
      world.skip_unreachable_copies = skip;
      world.AddBody(TankBody(kFocus, {100.0f, 100.0f, 6.0f}, world.defaults.tank, Hover()));
      for (std::uint64_t id = 2; id <= 8; ++id) {
        world.AddBody(
            WithVelocity(PassiveBox(id, {122.0f, 100.0f, 6.0f}, id == 5 ? c.half : 1.0f), {0.0f, 1.0f, 0.0f}));
      }
      c.change(world.bodies.at(5)->state);
      return world;
    };
    PhysicsWorld skipping = make(true);
    PhysicsWorld stepping = make(false);
    ASSERT_TRUE(skipping.Step(1, 40, {}));
    ASSERT_TRUE(stepping.Step(1, 40, {}));
    EXPECT_EQ(skipping.focus_counts.copies_not_stepped, c.left_out);
    EXPECT_EQ(skipping.focus_counts.steps_rerun, 0u);
    const BodyState& a = skipping.bodies.at(kFocus)->state;
    const BodyState& b = stepping.bodies.at(kFocus)->state;
    EXPECT_TRUE(SameBits(a.position, b.position));
    EXPECT_TRUE(SameBits(a.velocity, b.velocity));
    EXPECT_TRUE(SameBits(a.spin, b.spin));
  }
}

}  // namespace
}  // namespace quorvel::client::physics
