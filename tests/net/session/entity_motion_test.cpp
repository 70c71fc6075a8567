/*
 * Drives one entity's motion by hand: snapshots go in through InsertSnapshot, which keeps them
 * ordered by time, and InterpolateEntity then consumes those that are due and advances the pose by
 * the frame's length. Its arguments after the motion are the render time, the frame length and the
 * average snapshot interval, all in milliseconds, while velocities are per second. State carries
 * over between calls, so most tests begin with a frame of length 0 that places the entity without
 * moving it, and the order of inserts and frames matters.
 */
#include "net/session/entity_motion.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::client {
namespace {

// Sets the time and nothing else. The helpers below add a has_ flag with each value they fill in,
// because a snapshot may carry only part of the motion and the rest must keep what it had.
MotionSnapshot At(double time_ms) {
  MotionSnapshot s;
  s.time_ms = time_ms;
  return s;
}

MotionSnapshot Position(double time_ms, Vector3 position) {
  MotionSnapshot s = At(time_ms);
  s.position = position;
  s.has_position = true;
  return s;
}

MotionSnapshot Moving(double time_ms, Vector3 position, Vector3 velocity) {
  MotionSnapshot s = Position(time_ms, position);
  s.velocity = velocity;
  s.has_velocity = true;
  return s;
}

MotionSnapshot Velocity(double time_ms, Vector3 velocity) {
  MotionSnapshot s = At(time_ms);
  s.velocity = velocity;
  s.has_velocity = true;
  return s;
}

MotionSnapshot Reset(double time_ms, Vector3 position) {
  // The empty velocity is still flagged as present, so a reset carries an explicit zero velocity
  // rather than leaving the old one in force.
  MotionSnapshot s = Moving(time_ms, position, {});
  s.has_angles = s.has_spin = true;
  s.reset = true;
  return s;
}

TEST(EntityMotionTest, SnapshotsQueueByTimeAndEqualTimesKeepArrivalOrder) {
  EntityMotion motion;
  // Velocity x marks the arrival order.
  for (const auto& [time, mark] : std::vector<std::pair<double, float>>{{30, 1}, {10, 2}, {20, 3}, {20, 4}, {10, 5}}) {
    // The return value is the number of snapshots dropped, which is zero this far below the cap.
    // An equal time goes behind those already queued: mark 5 lands after mark 2 at time 10.
    EXPECT_EQ(InsertSnapshot(motion, Velocity(time, {mark, 0, 0})), 0u);
  }
  std::vector<std::pair<double, float>> order;
  for (const MotionSnapshot& s : motion.snapshots) order.emplace_back(s.time_ms, s.velocity.x);
  EXPECT_THAT(order, testing::ElementsAre(std::pair{10.0, 2.0f}, std::pair{10.0, 5.0f}, std::pair{20.0, 3.0f},
                                          std::pair{20.0, 4.0f}, std::pair{30.0, 1.0f}));
}

TEST(EntityMotionTest, SnapshotQueueDropsTheOldestPastItsCap) {
  EntityMotion motion;
  std::size_t dropped = 0;
  // Times run downwards, so once the queue is full each new snapshot is itself the oldest and is
  // the one dropped.
  for (int k = 0; k < 1000; ++k) dropped += InsertSnapshot(motion, At(1000 - k));
  EXPECT_EQ(motion.snapshots.size(), kMaxSnapshotsPerEntity);
  EXPECT_EQ(dropped, 1000 - kMaxSnapshotsPerEntity);
  // Inserted 1000 down to 1; only the newest 64 times remain.
  EXPECT_EQ(motion.snapshots.front().time_ms, 937.0);
  EXPECT_EQ(motion.snapshots.back().time_ms, 1000.0);
}

TEST(EntityMotionTest, ReckoningSplitsAFrameIntoAtMostFiveSteps) {
  struct Case {
    double ms;
    std::vector<double> want;
  };
  // Steps are whole milliseconds except the last, which takes the remainder: 230 splits in three
  // as 76, 76 and 230 - 152 = 78. 109 still fits one step and 110 needs two. 0.5 has no whole
  // part, so its only step is all remainder.
  const std::vector<Case> cases = {
      {550, {110, 110, 110, 110, 110}}, {50, {50}},   {230, {76, 76, 78}}, {109, {109}}, {110, {55, 55}},
      {549, {109, 109, 109, 109, 113}}, {0.5, {0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    const ReckoningSteps steps = SplitReckoning(c.ms);
    EXPECT_EQ(std::vector<double>(steps.ms.begin(), steps.ms.begin() + steps.count), c.want);
  }
}

TEST(EntityMotionTest, AFrameOfSixHundredMillisecondsMovesFiveHundredFifty) {
  EntityMotion motion;
  InsertSnapshot(motion, Moving(1000, {0, 0, 0}, {1, 0, 0}));
  InterpolateEntity(motion, 1000, 0, 30);
  ASSERT_TRUE(motion.initialised);
  // Five steps of at most 110 ms cover 550 ms, so the last 50 ms of this frame are lost: at 1
  // unit/s the entity reaches 0.55, not 0.6.
  InterpolateEntity(motion, 1600, 600, 30);
  EXPECT_NEAR(motion.Pose().position.x, 0.55, 1e-6);
}

// The server may send positions, velocities and spins anywhere a float
// reaches. A frame that would carry the motion past a float's range is not
// taken: the entity is drawn where it was. Every other frame is as before.
TEST(EntityMotionTest, AFramePastAFloatsRangeIsHeld) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    MotionSnapshot snapshot;
    bool taken;      // the second frame, 100 ms on
    float second_x;  // the position it leaves
  };
  MotionSnapshot spinning = Position(1000, {5, 0, 0});
  spinning.has_spin = true;
  spinning.spin = {kLargest, kLargest, kLargest};
  const std::vector<Case> cases = {
      {"the largest position, standing", Moving(1000, {kLargest, 0, 0}, {0, 0, 0}), true, kLargest},
      {"fast, within the range", Moving(1000, {0, 0, 0}, {1e30f, 0, 0}), true, 1e29f},
      {"spinning at the largest rate", spinning, true, 5.0f},
      {"the largest position, moving on", Moving(1000, {kLargest, 0, 0}, {kLargest, 0, 0}), false, kLargest},
      {"the lowest position, moving back", Moving(1000, {-kLargest, 0, 0}, {-kLargest, 0, 0}), false, -kLargest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntityMotion motion;
    InsertSnapshot(motion, c.snapshot);
    EXPECT_TRUE(InterpolateEntity(motion, 1000, 0, 30));
    ASSERT_TRUE(motion.initialised);
    bool taken = false;
    // The 100 ms frame adds a tenth of the velocity. 1e30 gives 1e29 and is taken, but the largest
    // float plus a tenth of itself overflows, so the call returns false and the pose stays where
    // the first frame left it.
    ASSERT_NO_THROW(taken = InterpolateEntity(motion, 1100, 100, 30));
    EXPECT_EQ(taken, c.taken);
    EXPECT_FLOAT_EQ(motion.Pose().position.x, c.second_x);
    EXPECT_TRUE(std::isfinite(motion.Pose().angles.z));
  }
}

TEST(EntityMotionTest, ASnapshotIsDueAtRenderTimePlusHalfTheAverageInterval) {
  struct Case {
    const char* name;
    double time_ms;
    bool consumed;
  };
  const std::vector<Case> cases = {
      {"exactly at the horizon", 1010.0, true},
      {"a microsecond later", 1010.001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntityMotion motion;
    InsertSnapshot(motion, Position(c.time_ms, {1, 2, 3}));
    // The horizon is 1010 and is inclusive. A snapshot beyond it stays queued, and without it the
    // entity is not initialised.
    InterpolateEntity(motion, 1000, 16, 20);  // horizon 1000 + 20 / 2
    EXPECT_EQ(motion.snapshots.empty(), c.consumed);
    EXPECT_EQ(motion.initialised, c.consumed);
  }
}

TEST(EntityMotionTest, VelocityAloneDoesNotPlaceAnEntity) {
  EntityMotion motion;
  InsertSnapshot(motion, Velocity(1000, {5, 0, 0}));
  InterpolateEntity(motion, 1000, 0, 30);
  InterpolateEntity(motion, 1100, 100, 30);
  EXPECT_FALSE(motion.initialised);
  EXPECT_EQ(motion.Pose().position.x, 0.0f) << "not moved while uninitialised";
  EXPECT_EQ(motion.Velocity().x, 5.0f);

  // The first position places it, propagated by the velocity it now has.
  InsertSnapshot(motion, Position(1150, {10, 0, 0}));
  InterpolateEntity(motion, 1250, 150, 30);  // p = 100 ms
  EXPECT_TRUE(motion.initialised);
  EXPECT_NEAR(motion.Pose().position.x, 10.5, 1e-6);
}

TEST(EntityMotionTest, EqualTimeSnapshotOnlyAddsWhatTheFirstDidNotCarry) {
  struct Case {
    const char* name;
    MotionSnapshot second;
    float want_x;
    float want_velocity;
  };
  MotionSnapshot faster = Moving(1000, {2, 0, 0}, {3, 0, 0});
  const std::vector<Case> cases = {
      {"plain: only the velocity is new", faster, 1.0f, 3.0f},
      {"a reset takes everything", Reset(1000, {7, 0, 0}), 7.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntityMotion motion;
    InsertSnapshot(motion, Position(1000, {1, 0, 0}));
    InsertSnapshot(motion, c.second);
    // Snapshot age and frame length are both zero, so nothing is propagated and the values show
    // directly which snapshot supplied them.
    InterpolateEntity(motion, 1000, 0, 0);
    EXPECT_EQ(motion.Pose().position.x, c.want_x);
    EXPECT_EQ(motion.Velocity().x, c.want_velocity);
  }
}

TEST(EntityMotionTest, PositionErrorsAreWorkedOffGradually) {
  EntityMotion motion;
  InsertSnapshot(motion, Moving(1000, {10, 0, 0}, {2, 0, 0}));
  InterpolateEntity(motion, 1100, 0, 50);  // placed at 10 + 2 * 0.1
  EXPECT_NEAR(motion.Pose().position.x, 10.2, 1e-5);

  // Produced 20 + 2 * 0.05 = 20.1; error 9.9, an eighth of it (50 ms *
  // 0.0025) is applied, then 50 ms at 2 units/s.
  InsertSnapshot(motion, Moving(1100, {20, 0, 0}, {2, 0, 0}));
  InterpolateEntity(motion, 1150, 50, 50);
  EXPECT_NEAR(motion.Pose().position.x, 10.2 + 9.9 * 0.125 + 0.1, 1e-4);
  // What has not been applied yet is kept in the correction, here 9.9 - 1.2375 = 8.6625, and later
  // frames draw on it even when no snapshot arrives.
  EXPECT_NEAR(motion.correction.x, 9.9 * 0.875, 1e-4);

  // No news: another eighth of the rest, and the motion.
  InterpolateEntity(motion, 1200, 50, 50);
  EXPECT_NEAR(motion.Pose().position.x, 10.2 + 9.9 * 0.125 + 0.1 + 9.9 * 0.875 * 0.125 + 0.1, 1e-4);
}

TEST(EntityMotionTest, AResetStopsTheEntityWhereItSaysUntilTheNextSnapshot) {
  EntityMotion motion;
  InsertSnapshot(motion, Moving(1000, {0, 0, 0}, {1, 0, 0}));
  InterpolateEntity(motion, 1000, 0, 100);

  // A jump and then a reset in one frame: the reset wins whole.
  InsertSnapshot(motion, Moving(1050, {50, 0, 0}, {1, 0, 0}));
  InsertSnapshot(motion, Reset(1060, {5, 0, 0}));
  // The horizon is 1100 + 100 / 2 = 1150, so both snapshots are consumed in this frame. The reset
  // is applied at once, with neither smoothing nor propagation, hence the exact comparison with 5.
  InterpolateEntity(motion, 1100, 100, 100);
  EXPECT_EQ(motion.Pose().position.x, 5.0f);
  EXPECT_TRUE(motion.frozen);

  InterpolateEntity(motion, 1200, 100, 100);
  EXPECT_EQ(motion.Pose().position.x, 5.0f) << "stands still";

  // A reset older than the data already applied changes nothing.
  InsertSnapshot(motion, Reset(1055, {-40, 0, 0}));
  InterpolateEntity(motion, 1250, 50, 100);
  EXPECT_EQ(motion.Pose().position.x, 5.0f);

  InsertSnapshot(motion, Velocity(1150, {1, 0, 0}));
  // A velocity alone ends the freeze. Only this frame's 50 ms count, giving 5 + 1 * 0.05, and the
  // snapshot's age of 150 ms adds nothing. The result also shows that the reset left no correction
  // from the jump to 50.
  InterpolateEntity(motion, 1300, 50, 100);
  EXPECT_FALSE(motion.frozen);
  EXPECT_NEAR(motion.Pose().position.x, 5.05, 1e-6) << "moves again, not pulled toward 50";
}

TEST(EntityMotionTest, NewAnglesAreApproachedOverSeveralFrames) {
  EntityMotion motion;
  MotionSnapshot first = Position(1000, {0, 0, 0});
  first.has_angles = true;
  InsertSnapshot(motion, first);
  InterpolateEntity(motion, 1000, 0, 30);

  MotionSnapshot turned = At(1010);
  turned.angles = {0, 0, 1.0f};
  turned.has_angles = true;
  InsertSnapshot(motion, turned);
  std::vector<float> yaws;
  for (int frame = 1; frame <= 60; ++frame) {
    InterpolateEntity(motion, 1000 + 30 * frame, 30, 30);
    yaws.push_back(motion.Pose().angles.z);
  }
  // Each frame takes a fifth of the remaining turn: 0.2, 0.36, ...
  EXPECT_NEAR(yaws[0], 0.2, 1e-4);
  EXPECT_NEAR(yaws[1], 0.36, 1e-4);
  // Fifths alone would never finish: after 60 frames 0.8^60, about 1.5e-6, would remain, which is
  // more than the tolerance below. Smoothing therefore has to end by landing on the target and
  // clearing this flag.
  EXPECT_FALSE(motion.smoothing_angles);
  EXPECT_NEAR(yaws.back(), 1.0, 1e-6);
}

}  // namespace
}  // namespace quorvel::client
