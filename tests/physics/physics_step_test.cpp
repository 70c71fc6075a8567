#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "physics/physics_world.h"
#include "tests/physics/world_fixtures.h"
#include "tests/support/vector_bits.h"

namespace quorvel::client::physics {
namespace {

using testing::BoxShape;
using testing::Building;
using testing::EventsOfType;
using testing::FlatGround;
using testing::PassiveBox;
using testing::TankBody;

std::vector<PhysicsEventType> Types(const std::vector<PhysicsEvent>& events) {
  std::vector<PhysicsEventType> out;
  out.reserve(events.size());
  for (const PhysicsEvent& e : events) out.push_back(e.type);
  return out;
}

PhysicsWorld MakeWorld() { return PhysicsWorld(BuildReferenceVehicleDefaults(), FlatGround()); }

// A body's motion and rest bookkeeping, bit for bit.
std::vector<std::uint64_t> StateBits(const BodyState& s) {
  std::vector<std::uint64_t> bits;
  for (const Vector3& v : {s.position, s.velocity, s.euler, s.spin}) {
    for (const std::uint32_t b : test_support::BitsOf(v)) bits.push_back(b);
  }
  for (const double m : s.orientation.m) bits.push_back(std::bit_cast<std::uint64_t>(m));
  bits.push_back(std::bit_cast<std::uint64_t>(s.rest_time));
  bits.push_back(s.sleeping);
  bits.push_back(s.supported);
  bits.push_back(s.support_id);
  return bits;
}

std::vector<std::uint64_t> EventBits(const PhysicsEvent& e) {
  std::vector<std::uint64_t> bits{static_cast<std::uint64_t>(e.type),
                                  e.tick,
                                  e.body,
                                  e.other,
                                  static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.feature)),
                                  static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.secondary)),
                                  static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.bucket)),
                                  std::bit_cast<std::uint64_t>(e.scalar0),
                                  std::bit_cast<std::uint64_t>(e.scalar1)};
  for (const Vector3& v : {e.point, e.normal, e.value}) {
    for (const std::uint32_t b : test_support::BitsOf(v)) bits.push_back(b);
  }
  return bits;
}

struct CrowdCase {
  const char* name;
  std::vector<BodyDescription> bodies;
};

BodyDescription Moving(BodyDescription d, Vector3 velocity) {
  d.state.velocity = velocity;
  return d;
}

std::vector<CrowdCase> Crowds() {
  std::vector<CrowdCase> cases;
  {
    // Two layers: the upper falls on the lower, which rests on the ground.
    CrowdCase c{"stacked layers", {}};
    for (int i = 0; i < 25; ++i) {
      const float x = 60.0f + 2.5f * static_cast<float>(i % 5);
      const float y = 60.0f + 2.5f * static_cast<float>(i / 5);
      c.bodies.push_back(PassiveBox(10 + i, {x, y, 1.0f}));
      c.bodies.push_back(Moving(PassiveBox(100 + i, {x + 0.7f, y + 0.4f, 3.6f}), {0.0f, 0.0f, -4.0f}));
    }
    cases.push_back(c);
  }
  {
    // Two rows driven into each other, and crossing traffic.
    CrowdCase c{"head-on rows", {}};
    for (int i = 0; i < 12; ++i) {
      const float y = 40.0f + 2.5f * static_cast<float>(i);
      c.bodies.push_back(Moving(PassiveBox(10 + i, {40.0f, y, 1.5f}), {30.0f, 1.0f, 0.0f}));
      c.bodies.push_back(Moving(PassiveBox(100 + i, {44.0f, y + 0.5f, 1.5f}), {-30.0f, 0.0f, 0.0f}));
      c.bodies.push_back(Moving(PassiveBox(200 + i, {42.0f + 0.1f * static_cast<float>(i), 30.0f, 1.5f}),
                                {0.0f, 40.0f + static_cast<float>(i), 0.0f}));
    }
    cases.push_back(c);
  }
  {
    // Spread boxes, a fast one crossing them, a huge static block among
    // them, and large boxes far beyond the ground where coordinates are
    // coarse.
    CrowdCase c{"spread with extremes", {}};
    for (int i = 0; i < 40; ++i) {
      c.bodies.push_back(PassiveBox(
          10 + i, {20.0f + 6.0f * static_cast<float>(i % 8), 20.0f + 6.0f * static_cast<float>(i / 8), 1.2f}));
    }
    c.bodies.push_back(Moving(PassiveBox(90, {10.0f, 32.0f, 1.2f}), {3000.0f, 0.0f, 0.0f}));
    c.bodies.push_back(Building(92, {40.0f, 90.0f, -1e5f + 2.0f}, 1e5f, 1e5f, 1e5f));
    c.bodies.push_back(Moving(PassiveBox(93, {40.0f, 88.0f, 8.0f}), {0.0f, 0.0f, -20.0f}));
    for (int i = 0; i < 4; ++i) {
      const float x = 3e9f + 256.0f * static_cast<float>(i % 2);
      c.bodies.push_back(PassiveBox(300 + i, {x, -3e9f, 1.0f + 1024.0f * static_cast<float>(i / 2)}, 200.0f));
    }
    cases.push_back(c);
  }
  return cases;
}

// Two boxes in the air meeting head-on, a third passing beside their path:
// after each hit the sweep searches the pair again from the states the hit
// left, so they part with no pair frozen (an answer kept from before the
// hit would replay the hit until the repeats freeze both).
TEST(PhysicsStepTest, BoxesMeetingHeadOnPartWithNoPairFrozen) {
  PhysicsWorld world = MakeWorld();
  ASSERT_TRUE(world.AddBody(Moving(PassiveBox(1, {100.0f, 100.0f, 20.0f}), {30.0f, 0.0f, 0.0f})));
  ASSERT_TRUE(world.AddBody(Moving(PassiveBox(2, {103.0f, 100.0f, 20.0f}), {-30.0f, 0.0f, 0.0f})));
  ASSERT_TRUE(world.AddBody(Moving(PassiveBox(3, {101.5f, 103.0f, 20.0f}), {0.0f, 1.0f, 0.0f})));
  ASSERT_TRUE(world.Step(1, 40, {}));
  const std::vector<PhysicsEvent> events = world.TakeEvents();
  std::size_t between = 0;
  for (const PhysicsEvent& e : EventsOfType(events, PhysicsEventType::Impact)) {
    if ((e.body == 1 && e.other == 2) || (e.body == 2 && e.other == 1)) ++between;
  }
  EXPECT_GE(between, 1u);
  EXPECT_TRUE(EventsOfType(events, PhysicsEventType::PairFrozen).empty());
  EXPECT_LT(world.bodies.at(1)->state.velocity.x, 0.0f);
  EXPECT_GT(world.bodies.at(2)->state.velocity.x, 0.0f);
}

// A box flies past a wall; another box rushing at its path is stopped by
// the wall before it gets there, on its way or at once where it starts a
// little inside the wall (moved, at the time it had). The sweep's first
// answer for the two boxes met where the second would have been without
// the wall: once the wall stopped it that answer no longer holds, and the
// flying box flies on as if alone. Neither box turns, so the stopped one
// cannot reach the path.
TEST(PhysicsStepTest, ABodyStoppedShortOfAPathIsNotMetWhereItWouldHaveBeen) {
  struct Case {
    const char* name;
    float rushing_y;
  };
  for (const Case& c : {Case{"on its way", 96.0f}, Case{"where it starts", 97.75f}}) {
    SCOPED_TRACE(c.name);
    PhysicsWorld world = MakeWorld();
    BodyDescription flying = Moving(PassiveBox(1, {100.0f, 100.0f, 20.0f}), {50.0f, 0.0f, 0.0f});
    BodyDescription rushing = Moving(PassiveBox(2, {103.0f, c.rushing_y, 20.0f}), {0.0f, 100.0f, 0.0f});
    flying.state.fixed_rotation = true;
    rushing.state.fixed_rotation = true;
    ASSERT_TRUE(world.AddBody(flying));
    ASSERT_TRUE(world.AddBody(rushing));
    // From y 98.7 to 98.9, just short of the flying box's side at 99.
    ASSERT_TRUE(world.AddBody(Building(3, {103.0f, 98.8f, 20.0f}, 1.5f, 0.1f, 1.5f)));
    ASSERT_TRUE(world.Step(1, 40, {}));
    bool stopped = false;
    for (const PhysicsEvent& e : EventsOfType(world.TakeEvents(), PhysicsEventType::Impact)) {
      EXPECT_NE(e.body, 1u) << "the flying box met body " << e.other << " at " << e.scalar0;
      EXPECT_NE(e.other, 1u) << "the flying box met body " << e.body << " at " << e.scalar0;
      stopped = stopped || (e.body == 2 && e.other == 3);
    }
    EXPECT_TRUE(stopped);
    const BodyState& flown = world.bodies.at(1)->state;
    EXPECT_EQ(flown.velocity.y, 0.0f);
    EXPECT_GT(flown.velocity.x, 49.0f);
    EXPECT_LT(world.bodies.at(2)->state.position.y, 97.71f) << "the rushing box stays behind the wall";
  }
}

TEST(PhysicsStepTest, CrowdsStepAsWhenEveryPairIsVisited) {
  // A pair filter that never acts makes the sweep and the support search
  // visit every pair in order, as they did before the grid: the two worlds
  // must stay bit for bit alike.
  for (const CrowdCase& crowd : Crowds()) {
    SCOPED_TRACE(crowd.name);
    PhysicsWorld grid_world = MakeWorld();
    PhysicsWorld full_world = MakeWorld();
    full_world.contact_filter = [](const std::uint64_t&, const std::uint64_t&) { return 0; };
    for (const BodyDescription& d : crowd.bodies) {
      ASSERT_TRUE(grid_world.AddBody(d));
      ASSERT_TRUE(full_world.AddBody(d));
    }
    std::size_t impacts = 0;
    for (std::uint64_t tick = 1; tick <= 4; ++tick) {
      SCOPED_TRACE(tick);
      ASSERT_TRUE(grid_world.Step(tick, 40, {}));
      ASSERT_TRUE(full_world.Step(tick, 40, {}));
      const std::vector<PhysicsEvent> grid_events = grid_world.TakeEvents();
      const std::vector<PhysicsEvent> full_events = full_world.TakeEvents();
      ASSERT_EQ(grid_events.size(), full_events.size());
      for (std::size_t e = 0; e < grid_events.size(); ++e) {
        ASSERT_EQ(EventBits(grid_events[e]), EventBits(full_events[e])) << "event " << e;
        if (grid_events[e].type == PhysicsEventType::Impact && grid_events[e].other != 0) ++impacts;
      }
      for (const auto& [id, body] : grid_world.bodies) {
        ASSERT_EQ(StateBits(body->state), StateBits(full_world.bodies.at(id)->state)) << "body " << id;
      }
    }
    EXPECT_GT(impacts, 20u);  // the pairs were really searched
  }
}

TEST(PhysicsStepTest, JetsOfEveryVehicleInACrowdFindTheBodiesUnderThem) {
  // Forty Tanks hover in two columns, each with its rear jets over a
  // platform of its own; a stray Tank far away hovers over open ground.
  // A long platform is found by a search over the whole grid; a short one
  // only through the jets' reach held in the grid.
  struct Case {
    float half_length;  // of the platform
    float offset;       // of the Tank's centre from the platform's
  };
  for (const Case& c : {Case{30.0f, 33.0f}, Case{10.0f, 13.0f}}) {
    SCOPED_TRACE(c.half_length);
    PhysicsWorld world = MakeWorld();
    const MovementTuning& tank = world.defaults.tank;
    ControlState hover;
    hover.jet = 0.5f;
    for (int i = 0; i < 40; ++i) {
      const float x = 60.0f + 100.0f * static_cast<float>(i % 2);
      const float y = 20.0f + 8.0f * static_cast<float>(i / 2);
      // The platform's centre lies beyond the Tank's own probe reach.
      ASSERT_TRUE(world.AddBody(Building(500 + i, {x, y, 20.0f}, c.half_length, 3.0f, 0.5f)));
      ASSERT_TRUE(world.AddBody(TankBody(10 + i, {x + c.offset, y, 22.5f}, tank, hover)));
    }
    ASSERT_TRUE(world.AddBody(TankBody(9, {2e6f, 2e6f, 3.0f}, tank, hover)));
    world.TakeEvents();
    ASSERT_TRUE(world.Step(1, 40, {}));
    const std::vector<PhysicsEvent> probes = EventsOfType(world.TakeEvents(), PhysicsEventType::JetProbe);
    ASSERT_EQ(probes.size(), 4u * 41u);
    for (const PhysicsEvent& probe : probes) {
      SCOPED_TRACE("Tank " + std::to_string(probe.body) + " jet " + std::to_string(probe.feature));
      const bool rear = probe.body != 9 && probe.feature >= 2;  // 4.6 units behind the centre, over the platform
      EXPECT_EQ(probe.secondary, rear ? static_cast<std::int32_t>(probe.body) + 490 : -1);
    }
  }
}

// Everything of a body a step may change, bit for bit.
std::vector<std::uint64_t> WholeBodyBits(const PhysicsBody& body) {
  std::vector<std::uint64_t> bits = StateBits(body.state);
  for (const Vector3& v : {body.state.acceleration, body.state.angular_acceleration, body.state.rest_position,
                           body.state.rest_euler, body.jets.ground_normal}) {
    for (const std::uint32_t b : test_support::BitsOf(v)) bits.push_back(b);
  }
  for (int i = 0; i < 4; ++i) {
    bits.push_back(std::bit_cast<std::uint64_t>(body.jets.heights[i]));
    bits.push_back(body.jets.ground_found[i]);
    for (const std::uint32_t b : test_support::BitsOf(body.jets.world_positions[i])) bits.push_back(b);
  }
  bits.push_back(std::bit_cast<std::uint32_t>(body.fuel));
  bits.push_back(std::bit_cast<std::uint32_t>(body.controls.jump));
  bits.push_back(body.jump_latched);
  bits.push_back(body.last_input_sequence);
  bits.push_back(body.queued_inputs.size());
  bits.push_back(body.last_contact_tick);
  return bits;
}

struct WorldBits {
  std::vector<std::vector<std::uint64_t>> bodies;
  std::vector<std::vector<std::uint64_t>> events;
  std::uint64_t tick = 0;
  std::uint64_t time_ms = 0;
  std::uint64_t solver_counter = 0;
  std::uint64_t refused_sweeps = 0;
  bool operator==(const WorldBits&) const = default;
};

// The world's bodies and counters, and the events it holds (taken).
WorldBits TakeWorldBits(PhysicsWorld& world) {
  WorldBits bits;
  for (const auto& [id, body] : world.bodies) bits.bodies.push_back(WholeBodyBits(*body));
  for (const PhysicsEvent& e : world.TakeEvents()) bits.events.push_back(EventBits(e));
  bits.tick = world.tick;
  bits.time_ms = world.time_ms;
  bits.solver_counter = world.solver_counter;
  bits.refused_sweeps = world.refused.sweeps;
  return bits;
}

// Three boxes falling onto one another and the ground.
void ThreeFallingBoxes(PhysicsWorld& world) {
  ASSERT_TRUE(world.AddBody(Moving(PassiveBox(1, {60.0f, 60.0f, 1.3f}), {0.0f, 0.0f, -6.0f})));
  ASSERT_TRUE(world.AddBody(Moving(PassiveBox(2, {60.5f, 60.3f, 3.5f}), {0.0f, 0.0f, -6.0f})));
  ASSERT_TRUE(world.AddBody(Moving(PassiveBox(3, {59.7f, 60.2f, 5.8f}), {0.0f, 0.0f, -6.0f})));
}

// A Tank hovering over the ground that jumps in the second step.
void JumpingTank(PhysicsWorld& world) {
  ControlState hover;
  hover.jet = 0.3f;
  ASSERT_TRUE(world.AddBody(TankBody(1, {60.0f, 60.0f, 1.8f}, world.defaults.tank, hover)));
  ASSERT_TRUE(world.AddBody(PassiveBox(2, {64.0f, 60.0f, 1.5f})));
  hover.jump = 1.0f;
  ASSERT_TRUE(world.QueueInput(1, ControlInput{1, 2, 0, hover}));
}

// Steps the scene three times; the second step is first cut at `limit`
// units when that is not 0.
struct CutRun {
  WorldBits before_second;
  WorldBits after_cut;
  WorldBits after_second;
  WorldBits after_third;
  float fuel_before_second = 0.0f;
  float fuel_after_cut = 0.0f;
  float fuel_after_second = 0.0f;
  bool cut = false;
  std::uint64_t second_step_work = 0;
};

CutRun RunWithCut(void (*scene)(PhysicsWorld&), std::uint64_t limit) {
  CutRun run;
  PhysicsWorld world = MakeWorld();
  scene(world);
  WorkBudget unlimited{~std::uint64_t{0}};
  world.work_budget = &unlimited;
  EXPECT_TRUE(world.Step(1, 40, {}));
  run.before_second = TakeWorldBits(world);
  run.fuel_before_second = world.bodies.begin()->second->fuel;
  WorkBudget budget{limit == 0 ? ~std::uint64_t{0} : limit};
  world.work_budget = &budget;
  run.cut = !world.Step(2, 40, {});
  EXPECT_EQ(run.cut, world.last_step_cut);
  run.second_step_work = budget.spent;
  run.after_cut = TakeWorldBits(world);
  run.fuel_after_cut = world.bodies.begin()->second->fuel;
  world.work_budget = &unlimited;
  if (run.cut) {
    EXPECT_TRUE(world.Step(2, 40, {}));
    run.after_second = TakeWorldBits(world);
  } else {
    run.after_second = run.after_cut;
  }
  run.fuel_after_second = world.bodies.begin()->second->fuel;
  EXPECT_TRUE(world.Step(3, 40, {}));
  run.after_third = TakeWorldBits(world);
  return run;
}

// Cut at points all through the second step's work: the cut leaves the
// world as before the step, with no events, and the world then steps on
// bit for bit as one never cut.
void ExpectCutsUndoneWhole(void (*scene)(PhysicsWorld&)) {
  const CutRun whole = RunWithCut(scene, 0);
  ASSERT_FALSE(whole.cut);
  ASSERT_GT(whole.second_step_work, 20u);
  const std::uint64_t stride = std::max<std::uint64_t>(1, whole.second_step_work / 8);
  for (std::uint64_t limit = 1; limit < whole.second_step_work; limit += stride) {
    SCOPED_TRACE("cut at " + std::to_string(limit) + " of " + std::to_string(whole.second_step_work));
    const CutRun cut = RunWithCut(scene, limit);
    ASSERT_TRUE(cut.cut);
    EXPECT_TRUE(cut.after_cut.events.empty()) << "a cut step leaves no events";
    WorldBits expected = cut.before_second;
    expected.events.clear();
    EXPECT_TRUE(cut.after_cut == expected) << "the cut step is undone whole";
    EXPECT_EQ(cut.fuel_after_cut, cut.fuel_before_second);
    EXPECT_TRUE(cut.after_second == whole.after_second) << "the step runs as if never cut";
    EXPECT_TRUE(cut.after_third == whole.after_third) << "and so does the next";
  }
}

TEST(PhysicsStepTest, ThreeBoxesCutMidFallStepOnAsIfTheCutStepNeverRan) { ExpectCutsUndoneWhole(ThreeFallingBoxes); }

// The own Tank of a prediction world driving into copies it pushes, one far
// off and left out of its steps: a cut puts back the copies the step had
// pushed, which are kept only once the step first changes them.
void TankPushingCopies(PhysicsWorld& world) {
  world.focus_body = 1;
  ControlState drive;
  drive.jet = 0.3f;
  drive.move = 1.0f;
  ASSERT_TRUE(
      world.AddBody(Moving(TankBody(1, {60.0f, 60.0f, 3.0f}, world.defaults.tank, drive), {25.0f, 0.0f, 0.0f})));
  ASSERT_TRUE(world.AddBody(Moving(PassiveBox(2, {67.0f, 60.0f, 3.0f}), {-5.0f, 0.0f, 0.0f})));
  ASSERT_TRUE(world.AddBody(Moving(PassiveBox(3, {68.5f, 61.5f, 3.5f}), {-8.0f, 0.0f, 0.0f})));
  ASSERT_TRUE(world.AddBody(Moving(PassiveBox(4, {200.0f, 200.0f, 5.0f}), {1.0f, 0.0f, 0.0f})));
  ASSERT_TRUE(world.AddBody(Building(5, {60.0f, 70.0f, 2.0f}, 2.0f, 2.0f, 2.0f)));
}

TEST(PhysicsStepTest, ACutStepOfAPredictionPutsBackTheCopiesItPushed) { ExpectCutsUndoneWhole(TankPushingCopies); }

// A pile of boxes of two models falling into one another, each model's
// shape shared by its bodies as the prediction's shape cache shares them,
// stepped with a budget that cuts some steps (a cut step runs again
// unbounded). `padding` blocks allocated before each shape put the shapes
// elsewhere in memory.
struct PileRun {
  std::vector<std::uint64_t> work;  // each step's, and its work again after a cut
  std::vector<bool> cuts;
  WorldBits end;
};

PileRun StepPile(std::size_t padding, std::uint64_t limit) {
  std::vector<std::unique_ptr<char[]>> pads;
  const auto pad = [&] {
    for (std::size_t i = 0; i < padding; ++i) pads.push_back(std::make_unique<char[]>(48 + 80 * i));
  };
  pad();
  const SharedShape long_box(BoxShape(1.5f, 1.0f, 0.8f));
  pad();
  const SharedShape cube(BoxShape(0.7f, 0.7f, 0.7f));
  PhysicsWorld world = MakeWorld();
  for (int i = 0; i < 24; ++i) {
    BodyDescription d = PassiveBox(10 + static_cast<std::uint64_t>(i),
                                   {60.0f + 0.35f * static_cast<float>(i % 3), 60.0f + 0.3f * static_cast<float>(i % 4),
                                    1.0f + 0.9f * static_cast<float>(i)});
    d.shape = i % 2 != 0 ? long_box : cube;
    d.mass_properties = BoxMassProperties(d.shape, 1.0f, 0.4f, 0.2f, 2.0f);
    d.state.velocity = {0.5f * static_cast<float>(i % 3) - 0.5f, 0.0f, -3.0f};
    EXPECT_TRUE(world.AddBody(d));
  }
  PileRun run;
  WorkBudget unlimited{~std::uint64_t{0}};
  for (std::uint64_t tick = 1; tick <= 6; ++tick) {
    WorkBudget budget{limit};
    world.work_budget = &budget;
    const bool cut = !world.Step(tick, 40, {});
    run.cuts.push_back(cut);
    run.work.push_back(budget.spent);
    if (!cut) continue;
    unlimited.spent = 0;
    world.work_budget = &unlimited;
    EXPECT_TRUE(world.Step(tick, 40, {}));
    run.work.push_back(unlimited.spent);
  }
  run.end = TakeWorldBits(world);
  return run;
}

// No address takes part in what a step computes or charges: the same world
// with its shapes elsewhere in memory spends the same work step for step,
// is cut at the same steps and ends bit for bit alike.
TEST(PhysicsStepTest, TheSameWorldWithItsShapesElsewhereStepsAlike) {
  const PileRun measured = StepPile(0, ~std::uint64_t{0});
  const auto [least, most] = std::minmax_element(measured.work.begin(), measured.work.end());
  ASSERT_LT(*least, *most);
  const std::uint64_t limit = *least + (*most - *least) / 2;
  const PileRun first = StepPile(0, limit);
  ASSERT_NE(std::count(first.cuts.begin(), first.cuts.end(), true), 0);
  ASSERT_NE(std::count(first.cuts.begin(), first.cuts.end(), false), 0);
  for (const std::size_t padding : {std::size_t{0}, std::size_t{3}, std::size_t{17}}) {
    SCOPED_TRACE("padding " + std::to_string(padding));
    const PileRun again = StepPile(padding, limit);
    EXPECT_EQ(again.cuts, first.cuts);
    EXPECT_EQ(again.work, first.work);
    EXPECT_TRUE(again.end == first.end);
  }
}

TEST(PhysicsStepTest, AJumpInACutStepKeepsItsFuel) {
  const CutRun whole = RunWithCut(JumpingTank, 0);
  // The whole step jumps and spends fuel on it.
  const auto jumps = std::count_if(
      whole.after_second.events.begin(), whole.after_second.events.end(),
      [](const std::vector<std::uint64_t>& e) { return e[0] == static_cast<std::uint64_t>(PhysicsEventType::Jump); });
  ASSERT_EQ(jumps, 1);
  ASSERT_LT(whole.fuel_after_second, whole.fuel_before_second);
  ExpectCutsUndoneWhole(JumpingTank);
}

TEST(PhysicsStepTest, ACutStepLeavesNoEvents) {
  const CutRun whole = RunWithCut(ThreeFallingBoxes, 0);
  ASSERT_GT(whole.after_second.events.size(), 2u);
  const CutRun cut = RunWithCut(ThreeFallingBoxes, whole.second_step_work - 1);
  ASSERT_TRUE(cut.cut);
  EXPECT_TRUE(cut.after_cut.events.empty());
  EXPECT_EQ(cut.after_cut.tick, 1u);
  EXPECT_EQ(cut.after_cut.time_ms, 40u);
}

TEST(PhysicsStepTest, RefusedStepsChangeNothingAndConsumeTheTransients) {
  const CollisionShape block = testing::BoxShape(1.0f, 1.0f, 1.0f);
  struct Case {
    std::string name;
    std::uint64_t tick;
    std::vector<TransientBody> transients;
  };
  const auto transient = [&](std::uint64_t id, const CollisionShape* shape) {
    return TransientBody{id, testing::StateAt({40.0f, 40.0f, 5.0f}), shape};
  };
  const std::vector<Case> cases = {
      {"tick before the world's", 4, {}},
      {"transient id 0", 5, {transient(0, &block)}},
      {"transient without a shape", 5, {transient(9, nullptr)}},
      {"transient with a world body's id", 5, {transient(1, &block)}},
      {"two transients with one id", 5, {transient(9, &block), transient(9, &block)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicsWorld world = MakeWorld();
    ASSERT_TRUE(world.AddBody(PassiveBox(1, {128.0f, 128.0f, 20.0f})));
    ASSERT_TRUE(world.Step(5, 40, {}));
    world.TakeEvents();
    const BodyState before = world.bodies.at(1)->state;
    std::vector<TransientBody> transients = c.transients;
    EXPECT_FALSE(world.Step(c.tick, 40, std::move(transients)));
    EXPECT_TRUE(transients.empty());  // NOLINT(bugprone-use-after-move): refused steps consume them too
    EXPECT_TRUE(world.TakeEvents().empty());
    EXPECT_EQ(world.tick, 5u);
    EXPECT_EQ(world.time_ms, 40u);
    EXPECT_EQ(test_support::BitsOf(before.position), test_support::BitsOf(world.bodies.at(1)->state.position));
  }
}

TEST(PhysicsStepTest, ClockAdvancesByTheStepLengths) {
  PhysicsWorld world = MakeWorld();
  ASSERT_TRUE(world.AddBody(PassiveBox(1, {128.0f, 128.0f, 20.0f})));
  ASSERT_TRUE(world.Step(1, 40, {}));
  ASSERT_TRUE(world.Step(2, 40, {}));
  const double rest_time = world.bodies.at(1)->state.rest_time;
  // The same tick again is accepted; a zero-length step settles nothing.
  ASSERT_TRUE(world.Step(2, 0, {}));
  EXPECT_EQ(world.time_ms, 80u);
  EXPECT_EQ(world.tick, 2u);
  EXPECT_EQ(world.bodies.at(1)->state.rest_time, rest_time);

  const std::vector<PhysicsEvent> events = world.TakeEvents();
  const std::vector<PhysicsEvent> begins = EventsOfType(events, PhysicsEventType::StepBegin);
  const std::vector<PhysicsEvent> ends = EventsOfType(events, PhysicsEventType::StepEnd);
  ASSERT_EQ(begins.size(), 3u);
  ASSERT_EQ(ends.size(), 3u);
  const std::uint32_t lengths[] = {40, 40, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(begins[i].step_ms, lengths[i]);
    EXPECT_EQ(ends[i].step_ms, lengths[i]);
    EXPECT_EQ(ends[i].body, 0u);
  }
  EXPECT_EQ(ends[2].tick, 2u);
}

TEST(PhysicsStepTest, EventsOfOneStepComeInTheirOrder) {
  // A Tank high in the air with its jets on and a box falling beside it:
  // no impacts, so only the controller's events sit between the step's.
  PhysicsWorld world = MakeWorld();
  ControlState jets_on;
  jets_on.jet = 0.3f;
  ASSERT_TRUE(world.AddBody(TankBody(1, {60.0f, 60.0f, 100.0f}, world.defaults.tank, jets_on)));
  ASSERT_TRUE(world.AddBody(PassiveBox(2, {180.0f, 180.0f, 100.0f})));
  ASSERT_TRUE(world.Step(1, 40, {}));
  const std::vector<PhysicsEvent> events = world.TakeEvents();
  using T = PhysicsEventType;
  const std::vector<T> expected = {T::StepBegin, T::InputApplied,     T::JetProbe,     T::JetProbe, T::JetProbe,
                                   T::JetProbe,  T::ControllerForces, T::InputApplied, T::StepEnd};
  EXPECT_EQ(Types(events), expected);
  for (int jet = 0; jet < 4; ++jet) EXPECT_EQ(events[2 + jet].feature, jet);
  EXPECT_EQ(events[1].body, 1u);
  EXPECT_EQ(events[7].body, 2u);
}

// Sums of 0.04 in double, worked out beforehand: twelve give
// 0.4799999999999999 (not above 0.48), thirteen 0.5199999999999999.
constexpr double kTwelveSteps = 0.4799999999999999;
constexpr double kThirteenSteps = 0.5199999999999999;

TEST(PhysicsStepTest, PassiveBoxSleepsWhenItsRestTimePassesTheLimit) {
  PhysicsWorld world = MakeWorld();
  ASSERT_TRUE(world.AddBody(PassiveBox(1, {128.0f, 128.0f, 1.001f})));
  const PhysicsBody& box = *world.bodies.at(1);
  double previous_rest = 0.0;
  int resting_steps = 0;
  bool slept = false;
  for (std::uint64_t tick = 1; tick <= 250 && !slept; ++tick) {
    ASSERT_TRUE(world.Step(tick, 40, {}));
    const std::vector<PhysicsEvent> sleeps = EventsOfType(world.TakeEvents(), PhysicsEventType::Slept);
    const double rest = box.state.rest_time;
    // The rest time either starts over or grows by exactly one step.
    if (rest != 0.0) {
      EXPECT_EQ(rest, previous_rest + 0.04) << "tick " << tick;
      ++resting_steps;
    } else {
      resting_steps = 0;
    }
    if (!sleeps.empty()) {
      slept = true;
      ASSERT_EQ(sleeps.size(), 1u);
      EXPECT_EQ(sleeps[0].tick, tick);
      EXPECT_EQ(resting_steps, 13);
      EXPECT_EQ(previous_rest, kTwelveSteps);
      EXPECT_EQ(rest, kThirteenSteps);
      EXPECT_TRUE(box.state.sleeping);
      EXPECT_TRUE(box.state.supported);
      EXPECT_EQ(box.state.support_id, 0u);
    } else {
      EXPECT_FALSE(box.state.sleeping);
    }
    previous_rest = rest;
  }
  ASSERT_TRUE(slept);

  // Asleep, it stays put and emits nothing but the step's own events.
  const Vector3 where = box.state.position;
  ASSERT_TRUE(world.Step(300, 40, {}));
  EXPECT_EQ(Types(world.TakeEvents()),
            (std::vector<PhysicsEventType>{PhysicsEventType::StepBegin, PhysicsEventType::InputApplied,
                                           PhysicsEventType::StepEnd}));
  EXPECT_EQ(test_support::BitsOf(where), test_support::BitsOf(box.state.position));
}

TEST(PhysicsStepTest, LongStepsSleepOnTheFirstSupportedStep) {
  // 200 ms weighs the rest thresholds by 0: any supported body is at rest.
  PhysicsWorld world = MakeWorld();
  ASSERT_TRUE(world.AddBody(PassiveBox(1, {128.0f, 128.0f, 1.001f})));
  ASSERT_TRUE(world.Step(1, 200, {}));
  EXPECT_EQ(EventsOfType(world.TakeEvents(), PhysicsEventType::Slept).size(), 1u);
  EXPECT_TRUE(world.bodies.at(1)->state.sleeping);
  EXPECT_EQ(world.bodies.at(1)->state.rest_time, 0.2);
}

TEST(PhysicsStepTest, SleeperWakesWhenItsSupportMoves) {
  PhysicsWorld world = MakeWorld();
  ASSERT_TRUE(world.AddBody(PassiveBox(1, {128.0f, 128.0f, 6.001f})));
  ASSERT_TRUE(world.AddBody(Building(2, {128.0f, 128.0f, 2.5f}, 4.0f, 4.0f, 2.5f)));
  const PhysicsBody& box = *world.bodies.at(1);
  std::uint64_t tick = 0;
  while (!box.state.sleeping && tick < 250) ASSERT_TRUE(world.Step(++tick, 200, {}));
  ASSERT_TRUE(box.state.sleeping);
  EXPECT_EQ(box.state.support_id, 2u);
  world.TakeEvents();

  world.bodies.at(2)->state.position.x += 0.5f;
  ASSERT_TRUE(world.Step(++tick, 40, {}));
  const std::vector<PhysicsEvent> events = world.TakeEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].type, PhysicsEventType::StepBegin);
  EXPECT_EQ(events[1].type, PhysicsEventType::Woke);
  EXPECT_EQ(events[1].body, 1u);
}

TEST(PhysicsStepTest, TankSettlesToASteadyHoverAtJetPointThree) {
  PhysicsWorld world = MakeWorld();
  ControlState controls;
  controls.jet = 0.3f;
  ASSERT_TRUE(world.AddBody(TankBody(1, {128.0f, 128.0f, 4.0f}, world.defaults.tank, controls)));
  const PhysicsBody& tank = *world.bodies.at(1);
  std::vector<float> heights;
  std::size_t late_impacts = 0;
  for (std::uint64_t tick = 1; tick <= 375; ++tick) {  // 15 s
    ASSERT_TRUE(world.Step(tick, 40, {}));
    const std::vector<PhysicsEvent> events = world.TakeEvents();
    if (tick > 325) {
      late_impacts += EventsOfType(events, PhysicsEventType::Impact).size();
      heights.push_back(tank.state.position.z);
      const std::vector<PhysicsEvent> forces = EventsOfType(events, PhysicsEventType::ControllerForces);
      ASSERT_EQ(forces.size(), 1u);
      // Holding still, the jets carry exactly the share of gravity that the
      // relief leaves (all of it with gravity_percent 1).
      EXPECT_NEAR(forces[0].value.z, world.defaults.tank.gravity * world.defaults.tank.gravity_percent,
                  0.01 * world.defaults.tank.gravity);
    }
  }
  EXPECT_EQ(late_impacts, 0u);  // carried by the jets, not resting on the hull
  const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
  EXPECT_LT(*high - *low, 0.01f);
  EXPECT_LT(std::fabs(tank.state.velocity.z), 0.05f);
  EXPECT_LT(std::fabs(tank.state.velocity.x) + std::fabs(tank.state.velocity.y), 0.05f);
  EXPECT_FALSE(tank.state.sleeping);
  // The jets (1.3 below the centre) hover above the ground, below their
  // reference height.
  for (int jet = 0; jet < 4; ++jet) {
    EXPECT_GT(tank.jets.heights[jet], 0.0) << jet;
    EXPECT_LT(tank.jets.heights[jet], tank.jets.height_reference) << jet;
  }
}

bool SameBits(const BodyState& a, const BodyState& b) {
  const auto same = [](const Vector3& x, const Vector3& y) {
    return test_support::BitsOf(x) == test_support::BitsOf(y);
  };
  return same(a.position, b.position) && same(a.velocity, b.velocity) && same(a.euler, b.euler) &&
         same(a.spin, b.spin) && a.orientation.m == b.orientation.m && a.sleeping == b.sleeping &&
         a.rest_time == b.rest_time;
}

TEST(PhysicsStepTest, ReplayAfterAnAuthoritativeStateIsBitForBit) {
  PhysicsWorld world = MakeWorld();
  ControlState start;
  start.jet = 0.3f;
  ASSERT_TRUE(world.AddBody(TankBody(1, {100.0f, 120.0f, 4.0f}, world.defaults.tank, start)));
  ASSERT_TRUE(world.AddBody(PassiveBox(2, {30.0f, 220.0f, 1.001f})));
  // Inputs of the whole run: driving, turning and strafing at changing times.
  std::vector<ControlInput> inputs;
  for (std::uint64_t n = 1; n <= 40; ++n) {
    ControlInput in;
    in.sequence = n;
    in.tick = n;
    in.time_ms = n * 40 + (n % 3) * 7;
    in.controls.jet = 0.3f + 0.01f * static_cast<float>(n % 5);
    in.controls.move = (n % 7 < 4) ? 1.0f : -0.5f;
    in.controls.turn = (n % 4 == 0) ? 0.8f : -0.2f;
    in.controls.strafe = (n % 9 == 0) ? 1.0f : 0.0f;
    inputs.push_back(in);
  }
  const auto queue_from = [&](std::uint64_t first) {
    for (const ControlInput& in : inputs) {
      if (in.sequence >= first) {
        ASSERT_TRUE(world.QueueInput(1, in));
      }
    }
  };
  queue_from(1);
  for (std::uint64_t tick = 1; tick <= 10; ++tick) ASSERT_TRUE(world.Step(tick, 40, {}));

  // The server's view at tick 10, as the session would receive it.
  const PhysicsBody& tank = *world.bodies.at(1);
  const BodyState server = tank.state;
  const ControlState controls = tank.controls;
  const std::uint64_t sequence = tank.last_input_sequence;
  const std::uint64_t tick0 = world.tick;
  const std::uint64_t time0 = world.time_ms;

  const auto run = [&]() {
    EXPECT_TRUE(world.ApplyAuthoritativeState(1, server, controls, sequence, tick0, time0));
    queue_from(sequence + 1);
    std::vector<BodyState> trajectory;
    for (std::uint64_t tick = tick0 + 1; tick <= tick0 + 30; ++tick) {
      EXPECT_TRUE(world.Step(tick, 40, {}));
      trajectory.push_back(tank.state);
    }
    world.TakeEvents();
    return trajectory;
  };
  const std::vector<BodyState> first = run();
  const std::vector<BodyState> second = run();
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(SameBits(first[i], second[i])) << "step " << i;
  // It really moved.
  EXPECT_GT(std::fabs(first.back().position.x - server.position.x), 1.0f);
}

// A body whose angles no longer match its matrix meets the ground in a step
// of its own: it keeps the mass block it was given and stays where it fell.
TEST(PhysicsStepTest, BodyWhoseAnglesLieKeepsItsMassThroughTheStep) {
  PhysicsWorld world = MakeWorld();
  BodyDescription tall = PassiveBox(1, {128.0f, 128.0f, 3.2f});
  tall.shape = testing::BoxShape(1.0f, 1.0f, 3.0f);
  tall.mass_override = MassProperties{1000.0f, {2000.0f, 3000.0f, 4000.0f}, 0.7f, 0.3f, 1.5f};
  ASSERT_TRUE(world.AddBody(tall));
  BodyState& s = world.bodies.at(1)->state;
  s.velocity = {0.0f, 0.0f, -10.0f};
  s.euler = {1.5707964f, 0.0f, 0.0f};  // on its side; the matrix still stands
  ASSERT_TRUE(world.Step(1, 40, {}));
  EXPECT_FALSE(EventsOfType(world.TakeEvents(), PhysicsEventType::Impact).empty());
  EXPECT_EQ(s.mass, 1000.0f);
  EXPECT_EQ(s.inertia[0], 2000.0f);
  EXPECT_EQ(s.inertia[2], 4000.0f);
  EXPECT_EQ(s.friction, 0.7f);
  EXPECT_EQ(s.drag, 0.3f);
  EXPECT_EQ(s.angular_drag, 1.5f);
  // The impact at a corner turns it a little, as it would a body whose
  // angles agree.
  EXPECT_NEAR(s.position.x, 128.0f, 0.1f);
  EXPECT_NEAR(s.position.y, 128.0f, 0.1f);
  EXPECT_GE(s.position.z, 2.99f);  // standing on the ground, not through it
  EXPECT_LE(s.position.z, 3.2f);
}

TEST(PhysicsStepTest, BodyWithNonFiniteMotionIsLeftOutOfTheSweep) {
  PhysicsWorld world = MakeWorld();
  ASSERT_TRUE(world.AddBody(PassiveBox(1, {100.0f, 100.0f, 20.0f})));
  ASSERT_TRUE(world.AddBody(PassiveBox(2, {150.0f, 150.0f, 20.0f})));
  world.bodies.at(1)->state.velocity.x = std::nanf("");
  ASSERT_TRUE(world.Step(1, 40, {}));
  EXPECT_EQ(world.refused.sweeps, 1u);
  EXPECT_EQ(world.bodies.at(1)->state.position.z, 20.0f);
  EXPECT_LT(world.bodies.at(2)->state.position.z, 20.0f);  // the other still falls
}

TEST(PhysicsStepTest, JetsFindABodyStretchedBeyondItsShape) {
  // A platform whose orientation was forced to stretch it three times along
  // x and y: the Tank's rear jets are over its top, 4.6 units from its
  // centre, well beyond the shape's own radius of 1.5.
  PhysicsWorld world = MakeWorld();
  const MovementTuning& tank = world.defaults.tank;
  ASSERT_TRUE(world.AddBody(Building(2, {100.0f, 100.0f, 20.0f}, 1.0f, 1.0f, 0.5f)));
  BodyMutation stretch;
  stretch.position = {100.0f, 100.0f, 20.0f};
  stretch.has_position = true;
  stretch.orientation.m = {3.0, 0.0, 0.0, 0.0, 3.0, 0.0, 0.0, 0.0, 1.0};
  stretch.has_orientation = true;
  stretch.forced_pose = true;
  ASSERT_TRUE(world.MutateBody(2, stretch));
  ControlState hover;
  hover.jet = 0.5f;
  ASSERT_TRUE(world.AddBody(TankBody(1, {106.0f, 100.0f, 22.5f}, tank, hover)));
  world.TakeEvents();
  ASSERT_TRUE(world.Step(1, 40, {}));
  const std::vector<PhysicsEvent> probes = EventsOfType(world.TakeEvents(), PhysicsEventType::JetProbe);
  ASSERT_EQ(probes.size(), 4u);
  for (const PhysicsEvent& probe : probes) {
    SCOPED_TRACE(probe.feature);
    const bool rear = probe.feature >= 2;  // jets 2 and 3 sit 4.6 units behind the centre
    EXPECT_EQ(probe.secondary, rear ? 2 : -1);
    EXPECT_EQ(probe.value.z, rear ? 20.5f : 0.0f);
  }
}

TEST(PhysicsStepTest, JetsFindTheOneOfALineOfBodiesUnderThem) {
  // Like platforms in a line, one after another in id order, sharing x (a
  // column) or y (a row); the Tank's rear jets are over the last one alone.
  struct Case {
    float dx;
    float dy;
  };
  for (const Case& c : {Case{0.0f, 40.0f}, Case{40.0f, 0.0f}}) {
    SCOPED_TRACE(c.dx);
    PhysicsWorld world = MakeWorld();
    const MovementTuning& tank = world.defaults.tank;
    ControlState hover;
    hover.jet = 0.5f;
    Vector3 last;
    for (int i = 0; i < 4; ++i) {
      last = {100.0f + c.dx * static_cast<float>(i), 100.0f + c.dy * static_cast<float>(i), 20.0f};
      ASSERT_TRUE(world.AddBody(Building(500 + i, last, 10.0f, 3.0f, 0.5f)));
    }
    ASSERT_TRUE(world.AddBody(TankBody(1, {last.x + 13.0f, last.y, 22.5f}, tank, hover)));
    world.TakeEvents();
    ASSERT_TRUE(world.Step(1, 40, {}));
    const std::vector<PhysicsEvent> probes = EventsOfType(world.TakeEvents(), PhysicsEventType::JetProbe);
    ASSERT_EQ(probes.size(), 4u);
    for (const PhysicsEvent& probe : probes) {
      SCOPED_TRACE(probe.feature);
      EXPECT_EQ(probe.secondary, probe.feature >= 2 ? 503 : -1);
    }
  }
}

}  // namespace
}  // namespace quorvel::client::physics
