/*
 * Checks the arithmetic that reconciles a predicted vehicle pose with the server's: a band within
 * which the prediction stands, a fading correction added to a pose, and a blend between two
 * physics steps. The tests call these functions directly on hand-built values, with times passed
 * as plain milliseconds, so no session or clock takes part.
 */
#include "net/session/pose_correction.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "maths/matrix3.h"

namespace quorvel::client {
namespace {

using physics::BodyState;
using physics::Quaternion;
using physics::Vector3;

constexpr double kOneOverE = 0.36787944117144233;

// The band lies on one side only, reaching a step below the authoritative value on the number
// line, not toward zero: -3.04 is kept for -3.0.
TEST(PoseCorrectionTest, DeadBandKeepsPredictionsTheWireCannotTellApart) {
  struct Case {
    const char* name;
    float authoritative;
    float predicted;
    float step;
    float result;
  };
  const Case cases[] = {
      {"below within one step is kept", 10.0f, 9.96f, 0.05f, 9.96f},
      {"above the value is replaced", 10.0f, 10.02f, 0.05f, 10.0f},
      {"a whole step below is kept", 10.0f, 9.95f, 0.05f, 9.95f},
      {"more than a step below is replaced", 10.0f, 9.94f, 0.05f, 10.0f},
      {"within the slack above is kept", 10.0f, 10.000005f, 0.05f, 10.000005f},
      {"an exact value is never banded", 10.0f, 9.96f, 0.0f, 10.0f},
      {"negative values band the same way", -3.0f, -3.04f, 0.05f, -3.04f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared exactly because the result must be one of the two inputs unchanged.
    EXPECT_EQ(DeadBandAxis(c.authoritative, c.predicted, c.step), c.result);
  }
  // Each axis is banded alone with its own step: x is kept, y lies above, and z has a zero step.
  const Vector3 banded = DeadBand({10.0f, 10.0f, 10.0f}, {9.96f, 10.02f, 9.96f}, {0.05f, 0.05f, 0.0f});
  EXPECT_EQ(banded.x, 9.96f);
  EXPECT_EQ(banded.y, 10.0f);
  EXPECT_EQ(banded.z, 10.0f);
}

TEST(PoseCorrectionTest, CorrectionFadesWithAHundredMsTimeConstant) {
  EXPECT_DOUBLE_EQ(CorrectionWeight(1000, 1000), 1.0);
  // A time before the correction holds the weight at 1 instead of letting it grow past the whole
  // offset.
  EXPECT_DOUBLE_EQ(CorrectionWeight(900, 1000), 1.0);
  EXPECT_NEAR(CorrectionWeight(1100, 1000), kOneOverE, 1e-12);
  EXPECT_NEAR(CorrectionWeight(1300, 1000), kOneOverE * kOneOverE * kOneOverE, 1e-12);
}

TEST(PoseCorrectionTest, HundredMsAfterACorrectionShowsOneOverEOfIt) {
  BodyState pose;
  pose.position = {1.0f, 2.0f, 3.0f};
  PoseCorrection correction;
  correction.offset = {10.0f, 0.0f, -5.0f};
  // A quarter turn about z.
  correction.rotation = {static_cast<float>(std::sqrt(0.5)), 0.0f, 0.0f, static_cast<float>(std::sqrt(0.5))};
  correction.time_ms = 2000;

  const BodyState faded = FadeCorrection(pose, correction, 2100);
  // The offset shrinks by the weight: 1 + 10 * 0.368 is about 4.68.
  EXPECT_NEAR(faded.position.x, 1.0 + 10.0 * kOneOverE, 1e-5);
  EXPECT_FLOAT_EQ(faded.position.y, 2.0f);
  EXPECT_NEAR(faded.position.z, 3.0 - 5.0 * kOneOverE, 1e-5);
  // The turn fades by its angle, leaving about 33 of the 90 degrees, and the matrix must agree
  // with the Euler angles.
  EXPECT_NEAR(faded.euler.z, std::numbers::pi / 2 * kOneOverE, 1e-5);
  EXPECT_NEAR(faded.orientation(0, 0), std::cos(std::numbers::pi / 2 * kOneOverE), 1e-6);

  // At the correction itself the old picture is shown whole.
  const BodyState at_once = FadeCorrection(pose, correction, 2000);
  EXPECT_NEAR(at_once.position.x, 11.0, 1e-5);
  EXPECT_NEAR(at_once.euler.z, std::numbers::pi / 2, 1e-5);
}

TEST(PoseCorrectionTest, BlendMovesFromThePreviousStepToTheCurrent) {
  BodyState previous;
  BodyState current;
  current.position = {4.0f, -8.0f, 2.0f};
  current.euler = {0.0f, 0.0f, 1.0f};
  current.orientation = physics::Matrix3::FromEuler(current.euler);
  current.velocity = {3.0f, 0.0f, 0.0f};

  const BodyState quarter = BlendPose(previous, current, 0.25f);
  EXPECT_FLOAT_EQ(quarter.position.x, 1.0f);
  EXPECT_FLOAT_EQ(quarter.position.y, -2.0f);
  EXPECT_FLOAT_EQ(quarter.position.z, 0.5f);
  EXPECT_NEAR(quarter.euler.z, 0.25, 1e-6);
  // Velocity is taken whole from the current step; blended, it would be 0.75.
  EXPECT_EQ(quarter.velocity.x, 3.0f);

  const BodyState whole = BlendPose(previous, current, 1.0f);
  EXPECT_EQ(whole.position.x, 4.0f);
  EXPECT_NEAR(whole.euler.z, 1.0, 1e-6);
}

}  // namespace
}  // namespace quorvel::client
