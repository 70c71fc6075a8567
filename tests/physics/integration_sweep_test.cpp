#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "physics/collision_detection.h"
#include "physics/integration_sweep.h"
#include "physics/time_buckets.h"
#include "tests/physics/world_fixtures.h"

namespace quorvel::client::physics {
namespace {

using testing::BoxShape;
using testing::EventsOfType;
using testing::FlatGround;
using testing::PassiveBox;
using testing::StateAt;

TEST(IntegrationSweepTest, TimeBucketsCoverTheStepInThirtieths) {
  struct Case {
    std::string name;
    double time;
    double end;
    std::int32_t bucket;
  };
  const std::vector<Case> cases = {
      {"start", 0.0, 0.04, 0},
      {"just inside the second", 0.04 / 30.0 * 1.0000001, 0.04, 1},
      {"middle", 0.02, 0.04, 15},
      {"end itself stays in the last", 0.04, 0.04, 29},
      {"past the end", 1.0, 0.04, 29},
      {"zero-length step", 0.0, 0.0, 0},
      {"not a number", std::nan(""), 0.04, 0},
      {"infinite time", INFINITY, 0.04, 29},
      {"negative time", -0.01, 0.04, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TimeBucket(c.time, c.end), c.bucket);
  }
}

TEST(IntegrationSweepTest, OverlapAtTheStartIsPushedOutOnce) {
  const Heightfield ground = FlatGround();
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  BodyState state = StateAt({128.0f, 128.0f, 0.6f});  // 0.4 below the ground
  std::vector<PhysicsEvent> events;
  std::uint64_t counter = 0;
  PerBodySweep(state, box, ground, {}, 0.04, 7, 3, 40, events, false, counter);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, PhysicsEventType::Impact);
  EXPECT_EQ(events[0].bucket, 0);
  EXPECT_EQ(events[0].scalar0, 0.0);
  EXPECT_EQ(events[0].body, 7u);
  EXPECT_EQ(events[0].other, 0u);
  EXPECT_EQ(events[0].tick, 3u);
  EXPECT_EQ(counter, 0u);  // no solver ran
  Contact contact;
  EXPECT_FALSE(FirstTerrainContact(state, box, ground, contact));
  EXPECT_GT(state.position.z, 1.0f);
}

// Deep inside a wide building, or sunk into the ground, a body is pushed
// out by growing moves: it takes a few, or a few tens of, tries.
TEST(IntegrationSweepTest, PushOutFindsItsWayOutFromDeepInside) {
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  const CollisionShape wide = BoxShape(12.0f, 12.0f, 12.0f);
  const ObstacleEntry building{9, StateAt({100.0f, 100.0f, 50.0f}), &wide, 0.4f};
  BodyState inside = StateAt({101.0f, 100.2f, 50.0f});
  Contact contact;
  contact.normal = {1.0f, 0.0f, 0.0f};
  ASSERT_TRUE(BodiesOverlap(inside, box, building.state, wide, contact));
  PushOutOfBody(inside, box, building, contact, true, nullptr);
  EXPECT_FALSE(BodiesOverlap(inside, box, building.state, wide, contact));
  EXPECT_GT(inside.position.x, 113.0f);

  const Heightfield ground = FlatGround();
  BodyState sunk = StateAt({100.0f, 100.0f, -0.6f});
  ASSERT_TRUE(FirstTerrainContact(sunk, box, ground, contact));
  contact.point = {100.0f, 100.0f, -1.6f};
  PushOutOfTerrain(sunk, box, ground, contact);
  EXPECT_FALSE(FirstTerrainContact(sunk, box, ground, contact));
}

TEST(IntegrationSweepTest, BodyWithoutCollisionGeometryJustMoves) {
  const Heightfield ground = FlatGround();
  const CollisionShape nothing;
  BodyState state = StateAt({128.0f, 128.0f, 0.5f});
  state.velocity = {0.0f, 0.0f, -10.0f};
  BodyState expected = state;
  expected.IntegratePosition(0.04);
  expected.IntegrateOrientation(0.04);
  std::vector<PhysicsEvent> events;
  std::uint64_t counter = 0;
  PerBodySweep(state, nothing, ground, {}, 0.04, 1, 1, 40, events, true, counter);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(state.position.z, expected.position.z);
}

// The sweep searches the earliest impact with the body's own matrix, then
// again with the matrix rebuilt from its angles. When the two disagree (the
// matrix drifts from the angles as it turns) the repeat may miss; the body
// must still keep its mass block and flags and stay where it was.
TEST(IntegrationSweepTest, ImpactMissedWithTheRebuiltMatrixKeepsTheBody) {
  const Heightfield ground = FlatGround();
  const CollisionShape tall = BoxShape(1.0f, 1.0f, 3.0f);
  struct Case {
    std::string name;
    Vector3 euler;  // the matrix always stands
  };
  const std::vector<Case> cases = {
      {"angles agree with the matrix", {0.0f, 0.0f, 0.0f}},
      // Lying on its side the box reaches 1 below its origin, not 3: the
      // ground is out of reach within the step.
      {"angles lie on the side", {1.5707964f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyState state = StateAt({128.0f, 128.0f, 3.2f});  // 0.2 above the ground standing
    state.euler = c.euler;
    state.velocity = {0.0f, 0.0f, -10.0f};
    state.mass = 1000.0f;
    state.inertia = {2000.0f, 3000.0f, 4000.0f};
    state.friction = 0.7f;
    state.drag = 0.3f;
    state.angular_drag = 1.5f;
    state.entity_type = 1;
    state.forces_active = true;
    state.drag_enabled = false;
    std::vector<PhysicsEvent> events;
    std::uint64_t counter = 0;
    PerBodySweep(state, tall, ground, {}, 0.04, 1, 1, 40, events, false, counter);

    EXPECT_EQ(state.mass, 1000.0f);
    EXPECT_EQ(state.inertia[0], 2000.0f);
    EXPECT_EQ(state.inertia[1], 3000.0f);
    EXPECT_EQ(state.inertia[2], 4000.0f);
    EXPECT_EQ(state.friction, 0.7f);
    EXPECT_EQ(state.drag, 0.3f);
    EXPECT_EQ(state.angular_drag, 1.5f);
    EXPECT_EQ(state.entity_type, 1);
    EXPECT_TRUE(state.forces_active);
    EXPECT_FALSE(state.drag_enabled);
    EXPECT_NEAR(state.position.x, 128.0f, 0.01f);
    EXPECT_NEAR(state.position.y, 128.0f, 0.01f);
    // Standing, the bottom meets the ground after 0.02 s; the impact stops
    // the fall there.
    EXPECT_GE(state.position.z, 2.99f);
    EXPECT_LE(state.position.z, 3.2f);
    EXPECT_GT(state.velocity.z, -10.0f);
    const std::vector<PhysicsEvent> impacts = EventsOfType(events, PhysicsEventType::Impact);
    ASSERT_FALSE(impacts.empty());
    EXPECT_GT(impacts[0].scalar0, 0.015);
    EXPECT_LT(impacts[0].scalar0, 0.02 + 1e-6);
    EXPECT_GT(counter, 0u);
  }
}

// Contact points come right before the impact they belong to, with its
// time, bucket and other body. The per-body sweep collects contacts at the
// last free time, where there are usually none (it then solves with the
// impact's own contact); the event sweep collects them at the hit states.
void ExpectContactPointsBeforeImpacts(const std::vector<PhysicsEvent>& events, bool some_expected) {
  std::size_t points = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].type != PhysicsEventType::ContactPoint) continue;
    ++points;
    std::size_t j = i;
    while (j < events.size() && events[j].type == PhysicsEventType::ContactPoint) ++j;
    ASSERT_LT(j, events.size());
    const PhysicsEvent& impact = events[j];
    EXPECT_EQ(impact.type, PhysicsEventType::Impact) << i;
    EXPECT_EQ(events[i].body, impact.body);
    EXPECT_EQ(events[i].scalar0, impact.scalar0);
    EXPECT_EQ(events[i].bucket, impact.bucket);
    EXPECT_EQ(events[i].other, impact.other);
  }
  if (some_expected) {
    EXPECT_GT(points, 0u);
  }
}

SweepBody Record(std::uint64_t id, BodyState& state, const CollisionShape& shape, bool dynamic) {
  SweepBody record;
  record.id = id;
  record.state = &state;
  record.shape = &shape;
  record.dynamic = dynamic;
  record.radius = ShapeRadius(shape);
  return record;
}

TEST(IntegrationSweepTest, FallingBoxesStopWithContactPointsFirst) {
  const Heightfield ground = FlatGround();
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  struct Case {
    std::string name;
    bool event_sweep;
  };
  for (const Case& c : {Case{"per-body sweep", false}, Case{"event sweep", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<BodyState> states = {StateAt({60.0f, 128.0f, 1.2f}), StateAt({140.0f, 128.0f, 1.2f})};
    for (BodyState& s : states) {
      s.velocity = {0.0f, 0.0f, -10.0f};
      s.acceleration = {0.0f, 0.0f, -160.0f};
    }
    std::vector<PhysicsEvent> events;
    std::uint64_t counter = 0;
    if (c.event_sweep) {
      std::vector<SweepBody> records = {Record(1, states[0], box, true), Record(2, states[1], box, true)};
      EventSweep(records, ground, 0.04, 1, 40, events, true, counter, {});
    } else {
      PerBodySweep(states[0], box, ground, {}, 0.04, 1, 1, 40, events, true, counter);
      states.pop_back();
    }
    ExpectContactPointsBeforeImpacts(events, c.event_sweep);
    const std::vector<PhysicsEvent> impacts = EventsOfType(events, PhysicsEventType::Impact);
    for (std::uint64_t b = 1; b <= states.size(); ++b) {
      const auto first =
          std::find_if(impacts.begin(), impacts.end(), [&](const PhysicsEvent& e) { return e.body == b; });
      ASSERT_NE(first, impacts.end());
      // The total normal impulse of the impact, reported in scalar1.
      EXPECT_GT(first->scalar1, 0.0);
      const BodyState& s = states[b - 1];
      EXPECT_GT(s.velocity.z, -10.0f);
      EXPECT_GT(s.position.z, 0.9f);  // not through the ground
    }
    EXPECT_GT(counter, 0u);
  }
}

TEST(IntegrationSweepTest, FilterPinsTheFirstBodyAtItsFreeState) {
  const Heightfield ground = FlatGround();
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  // Without drag or acceleration both move at constant velocity.
  BodyState moving = StateAt({100.0f, 128.0f, 50.0f});
  moving.velocity = {50.0f, 0.0f, 0.0f};
  moving.drag_enabled = false;
  BodyState resting = StateAt({103.0f, 128.0f, 50.0f});
  resting.velocity = {0.0f, 0.0f, -1.0f};
  resting.drag_enabled = false;
  std::vector<SweepBody> records = {Record(1, moving, box, true), Record(2, resting, box, true)};
  const ContactFilter filter = [](const std::uint64_t& a, const std::uint64_t& b) { return a == 1 && b == 2 ? 2 : 0; };
  std::vector<PhysicsEvent> events;
  std::uint64_t counter = 0;
  EventSweep(records, ground, 0.04, 1, 40, events, false, counter, filter);
  const std::vector<PhysicsEvent> overridden = EventsOfType(events, PhysicsEventType::ContactOverridden);
  ASSERT_EQ(overridden.size(), 1u);
  EXPECT_EQ(overridden[0].body, 1u);
  EXPECT_EQ(overridden[0].other, 2u);
  EXPECT_GT(overridden[0].scalar0, 0.0);
  EXPECT_LT(overridden[0].scalar0, 0.04);
  EXPECT_TRUE(EventsOfType(events, PhysicsEventType::Impact).empty());
  EXPECT_TRUE(records[0].pinned);
  EXPECT_EQ(records[0].time, overridden[0].scalar0);
  EXPECT_LT(moving.position.x, 101.01f);        // stopped before passing into the other box
  EXPECT_FLOAT_EQ(moving.velocity.x, 50.0f);    // no solver ran on it
  EXPECT_FLOAT_EQ(resting.position.z, 49.96f);  // the other moved on to the end
  EXPECT_EQ(counter, 0u);
}

TEST(IntegrationSweepTest, FifthImpactWithoutProgressFreezesTheBody) {
  // Four impacts in a row have already left the body's time where it was;
  // one more at the same time (an overlap at time 0) freezes it.
  const Heightfield ground = FlatGround();
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  BodyState sunk = StateAt({128.0f, 128.0f, 0.6f});
  sunk.velocity = {3.0f, 0.0f, -2.0f};
  sunk.spin = {0.0f, 0.5f, 0.0f};
  const Vector3 where = sunk.position;
  std::vector<SweepBody> records = {Record(4, sunk, box, true)};
  records[0].zero_time_repeats = 4;
  std::vector<PhysicsEvent> events;
  std::uint64_t counter = 0;
  EventSweep(records, ground, 0.04, 9, 40, events, false, counter, {});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, PhysicsEventType::PairFrozen);
  EXPECT_EQ(events[0].body, 4u);
  EXPECT_EQ(events[0].other, 0u);
  EXPECT_EQ(events[0].scalar0, 0.0);
  EXPECT_EQ(events[0].scalar1, 0.0);
  EXPECT_EQ(events[0].bucket, -1);
  EXPECT_FALSE(records[0].dynamic);
  // Stopped where it was, motion zeroed, not advanced to the end.
  EXPECT_EQ(sunk.position.x, where.x);
  EXPECT_EQ(sunk.position.z, where.z);
  EXPECT_EQ(sunk.velocity.x, 0.0f);
  EXPECT_EQ(sunk.spin.y, 0.0f);

  // With three earlier repeats the same overlap is handled instead.
  BodyState again = StateAt({128.0f, 128.0f, 0.6f});
  std::vector<SweepBody> fresh = {Record(4, again, box, true)};
  fresh[0].zero_time_repeats = 3;
  events.clear();
  EventSweep(fresh, ground, 0.04, 9, 40, events, false, counter, {});
  EXPECT_TRUE(EventsOfType(events, PhysicsEventType::PairFrozen).empty());
  EXPECT_FALSE(EventsOfType(events, PhysicsEventType::Impact).empty());
  EXPECT_GT(again.position.z, 1.0f);  // pushed out of the ground
}

TEST(IntegrationSweepTest, PerBodySweepStopsCheckingAfterSixtyFourImpacts) {
  // A massless box takes no impulse, so it meets the ground again and again,
  // each time 5 ms further on, until the sweep gives up on collisions.
  const Heightfield ground = FlatGround();
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  struct Case {
    std::string name;
    double dt;
    std::size_t impacts;
    bool through_the_ground;
  };
  const std::vector<Case> cases = {
      {"below the cap every impact is handled", 0.2, 31, false},
      {"the rest after the 64th moves without checks", 1.0, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyState state = StateAt({128.0f, 128.0f, 1.5f});
    state.velocity = {0.0f, 0.0f, -10.0f};
    state.mass = 0.0f;
    std::vector<PhysicsEvent> events;
    std::uint64_t counter = 0;
    PerBodySweep(state, box, ground, {}, c.dt, 1, 1, 40, events, false, counter);
    EXPECT_EQ(EventsOfType(events, PhysicsEventType::Impact).size(), c.impacts);
    EXPECT_EQ(state.position.z < 0.0f, c.through_the_ground) << state.position.z;
  }
}

TEST(IntegrationSweepTest, EventSweepFreezesABodyPastItsSixtyThirdImpact) {
  const Heightfield ground = FlatGround();
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  struct Case {
    std::string name;
    std::int32_t earlier_impacts;
    std::size_t impacts_seen;
    bool frozen;
  };
  const std::vector<Case> cases = {
      // The 64th impact is handled, then the body stops where it is.
      {"sixty-three earlier", 63, 1, true},
      // Past the cap it is not scheduled any more, nor advanced to the end.
      {"sixty-four earlier", 64, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodyState falling = StateAt({128.0f, 128.0f, 1.2f});
    falling.velocity = {0.0f, 0.0f, -10.0f};
    const Vector3 start = falling.position;
    std::vector<SweepBody> records = {Record(5, falling, box, true)};
    records[0].impacts = c.earlier_impacts;
    std::vector<PhysicsEvent> events;
    std::uint64_t counter = 0;
    EventSweep(records, ground, 0.04, 1, 40, events, false, counter, {});
    EXPECT_EQ(EventsOfType(events, PhysicsEventType::Impact).size(), c.impacts_seen);
    const std::vector<PhysicsEvent> frozen = EventsOfType(events, PhysicsEventType::PairFrozen);
    ASSERT_EQ(frozen.size(), c.frozen ? 1u : 0u);
    if (c.frozen) {
      EXPECT_EQ(events.back().type, PhysicsEventType::PairFrozen);
      EXPECT_EQ(frozen[0].scalar1, 64.0);
      EXPECT_EQ(frozen[0].scalar0, records[0].time);
      EXPECT_GT(frozen[0].scalar0, 0.0);
      EXPECT_LT(frozen[0].scalar0, 0.04);
      EXPECT_FALSE(records[0].dynamic);
      EXPECT_EQ(falling.velocity.z, 0.0f);
      EXPECT_GT(falling.position.z, 0.99f);
    } else {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(falling.position.z, start.z);
      EXPECT_EQ(falling.velocity.z, -10.0f);
    }
  }
}

TEST(IntegrationSweepTest, TimeBucketsHandleAnEarlierEventNext) {
  TimeBuckets<int> buckets;
  buckets.Add(1, 3);
  buckets.Add(2, 5);
  buckets.Add(3, 3);
  int event = 0;
  ASSERT_TRUE(buckets.Take(event));
  EXPECT_EQ(event, 1);
  EXPECT_EQ(buckets.Current(), 3);
  // While bucket 3 is handled: an event of bucket 1 comes before the rest of
  // bucket 3, one of bucket 3 after it, one of bucket 4 in its own bucket.
  buckets.Add(4, 3);
  buckets.Add(5, 1);
  buckets.Add(6, 4);
  std::vector<int> order;
  while (buckets.Take(event)) order.push_back(event);
  EXPECT_EQ(order, (std::vector<int>{5, 3, 4, 6, 2}));
  EXPECT_EQ(buckets.Current(), TimeBuckets<int>::kCount);
}

TEST(IntegrationSweepTest, TimeBucketsClearedAreAsNew) {
  TimeBuckets<int> buckets;
  buckets.Add(1, 3);
  buckets.Add(2, 7);
  int event = 0;
  ASSERT_TRUE(buckets.Take(event));
  EXPECT_EQ(buckets.Current(), 3);
  // Left part-way, as a sweep cut short leaves them.
  buckets.Clear();
  EXPECT_EQ(buckets.Current(), 0);
  EXPECT_FALSE(buckets.Take(event));
  buckets.Clear();
  buckets.Add(3, 1);
  buckets.Add(4, 0);
  std::vector<int> order;
  while (buckets.Take(event)) order.push_back(event);
  EXPECT_EQ(order, (std::vector<int>{4, 3}));
}

}  // namespace
}  // namespace quorvel::client::physics
