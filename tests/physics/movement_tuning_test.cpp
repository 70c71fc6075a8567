/*
 * Pins down the numbers behind vehicle movement: curve lookup, the feedback tables built on it,
 * the default and reference vehicle values, and the support jet layout. Small hand-made tables
 * show the arithmetic first; the reference tables are then checked for symmetry and bounds and
 * against golden bit patterns. Comparisons are exact throughout, so a change in the order of float
 * operations can fail a test even when the result looks the same.
 */
#include "physics/movement_tuning.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

namespace quorvel::client::physics {
namespace {

// Expected values worked with float32 rounding in a short script.
TEST(EvaluateCurveTest, Table) {
  struct Case {
    const char* name;
    Curve curve;
    float t;
    float expected;
  };
  // Four samples make three intervals, so t is scaled by 3. For t = 0.5 that gives 1.5, halfway
  // between 10 and 20, which is 15. For 0.7 it gives about 2.1, a tenth of the way from 20 to 40,
  // and float rounding lands just below 22.
  const Curve ramp{0.0f, 10.0f, 20.0f, 40.0f};
  const Case cases[] = {
      {"empty at 0.5", {}, 0.5f, 0.0f},
      {"empty at 2", {}, 2.0f, 0.0f},
      {"one sample anywhere", {3.5f}, 0.7f, 3.5f},
      {"one sample above 1", {3.5f}, 7.0f, 3.5f},
      {"at 0", ramp, 0.0f, 0.0f},
      {"below 0", ramp, -3.0f, 0.0f},
      {"at 1 exactly the last sample", ramp, 1.0f, 40.0f},
      {"above 1", ramp, 1.5f, 40.0f},
      {"just below 1 interpolates the last pair", ramp, std::bit_cast<float>(0x3f7fffffu),
       std::bit_cast<float>(0x421fffffu)},
      {"middle", ramp, 0.5f, 15.0f},
      {"0.1", ramp, 0.1f, 3.0f},
      {"0.7 rounds below 22", ramp, 0.7f, std::bit_cast<float>(0x41afffffu)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing bits is stricter than comparing floats: it tells 0 from -0, and a failure shows
    // the exact pattern.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(EvaluateCurve(c.curve, c.t)), std::bit_cast<std::uint32_t>(c.expected));
  }
}

TEST(FeedbackTableTest, WithoutDamperFollowsTheRawCurve) {
  FeedbackTable table;
  table.abs_max_error = 4.0f;
  table.mul_error = 2.0f;
  // Scales the final result: a raw value of 0.5 comes out as 0.625.
  table.abs_out = 1.25f;
  table.raw = {0.0f, 0.5f, 1.0f};
  table.cor = {0.0f, 1.0f};
  // error 1: c = 2 * 1 / 4 = 0.5 -> raw(0.5) = 0.5; rate 0 adds nothing.
  EXPECT_EQ(table.Evaluate(1.0f, 0.0f), 0.625f);
  // EvaluateCurve gives the first sample for anything below 0, so the curve has to be read by the
  // size of the error and the sign put back afterwards.
  EXPECT_EQ(table.Evaluate(-1.0f, 0.0f), -0.625f);
  // error 3: c clamps to 1 -> raw(1) = 1.
  EXPECT_EQ(table.Evaluate(3.0f, 0.0f), 1.25f);
  // rate 0.5 of 1: cor(0.5) = 0.5 pushes against the error term.
  EXPECT_EQ(table.Evaluate(1.0f, 0.5f), 0.0f);
  EXPECT_EQ(table.Evaluate(0.0f, 0.5f), -0.625f);
}

// Changing the sign of both inputs must change only the sign of the output, or a tank would
// correct differently to one side. The inputs run up to 100 and 1000 so that the limit abs_out is
// tested far outside the usual range. With both inputs 0 the comparison still holds, since 0
// equals -0.
TEST(FeedbackTableTest, ReferenceTablesAreOddAndBounded) {
  const JetTables tables = ReferenceTankTables();
  for (const FeedbackTable* table : {&tables.fast_react, &tables.slow_react}) {
    for (float e : {0.0f, 0.3f, 2.5f, 9.0f, 100.0f}) {
      for (float r : {0.0f, 1.0f, 15.0f, 80.0f, 1000.0f}) {
        SCOPED_TRACE(testing::Message() << e << " " << r);
        const float v = table->Evaluate(e, r);
        EXPECT_EQ(table->Evaluate(-e, -r), -v);
        EXPECT_LE(std::fabs(v), table->abs_out);
      }
    }
  }
}

// One golden row: the two inputs and the expected output of each reference table as raw float
// bits. It must be declared before the include below, whose rows are used as this type.
struct FeedbackCase {
  float error;
  float rate;
  std::uint32_t fast;
  std::uint32_t slow;
};
#include "tests/physics/golden_feedback.inc"

TEST(FeedbackTableTest, ReferenceTablesMatchTheGoldenValuesBitForBit) {
  // Expected values: tests/physics/generate_golden.py, worked from the
  // evaluators' rounding points with the reference samples.
  const JetTables tables = ReferenceTankTables();
  for (const FeedbackCase& c : kFeedbackCases) {
    SCOPED_TRACE(::testing::Message() << c.error << ", " << c.rate);
    const float fast = tables.fast_react.Evaluate(c.error, c.rate);
    const float slow = tables.slow_react.Evaluate(c.error, c.rate);
    // The bits decide the result; the float is printed only to make a failure readable.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fast), c.fast) << fast;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(slow), c.slow) << slow;
  }
}

// A default-constructed VehicleDefaults is not the reference one: the scout's fuel is 33000 here
// but 13000 in the reference set, and its abate curve is empty.
TEST(VehicleDefaultsTest, PlainDefaults) {
  const VehicleDefaults d;
  EXPECT_EQ(d.physics_version, "0.7.0-dev");
  EXPECT_EQ(d.configuration, "quorvel-recovered-vehicle-defaults-v1");
  EXPECT_EQ(d.tank.strafe_adjust, 69.7);
  EXPECT_EQ(d.scout.maximum_fuel, 33000.0);
  EXPECT_EQ(d.tank.jet_tables.fast_react.abs_out, 1.0f);
  EXPECT_TRUE(d.scout.jet_tables.jet_abate.empty());
  EXPECT_EQ(d.scout.jet_tables.tilt_max, 0.84f);
}

// Length, first and last sample together catch a sample lost or added and a curve assigned to the
// wrong field, without repeating the whole table.
TEST(VehicleDefaultsTest, ReferenceCurvesHaveTheirLengthsAndEnds) {
  struct Case {
    const char* name;
    const Curve* curve;
    std::size_t size;
    float first;
    float last;
  };
  const VehicleDefaults d = BuildReferenceVehicleDefaults();
  const JetTables& t = d.tank.jet_tables;
  const JetTables& s = d.scout.jet_tables;
  const Case cases[] = {
      {"fast raw", &t.fast_react.raw, 27, 0.0f, 1.0f},
      {"fast cor", &t.fast_react.cor, 13, 0.0f, 1.0f},
      {"fast err", &t.fast_react.err, 13, 0.99333334f, 0.0066666668f},
      {"fast prm", &t.fast_react.prm, 22, 0.99333334f, 0.053333335f},
      {"slow raw", &t.slow_react.raw, 9, 0.0f, 1.0f},
      {"slow cor", &t.slow_react.cor, 6, 0.0f, 0.97014928f},
      {"slow err", &t.slow_react.err, 12, 0.99333334f, 0.0066666668f},
      {"slow prm", &t.slow_react.prm, 7, 1.0f, 0.01f},
      {"jet speed", &t.jet_speed, 16, 0.99f, 0.08f},
      {"jet height", &t.jet_height, 13, 1.0f, 0.01f},
      {"tank height consider", &t.jet_height_consider, 15, 0.0f, 0.99f},
      {"tank abate", &t.jet_abate, 38, 1.0f, 0.0f},
      {"tank speed roll", &t.speed_roll, 15, 0.41f, 0.99f},
      {"scout jet speed", &s.jet_speed, 16, 0.99f, 0.08f},
      {"scout slow prm", &s.slow_react.prm, 7, 1.0f, 0.01f},
      {"scout height consider", &s.jet_height_consider, 16, 0.0f, 0.99f},
      {"scout abate", &s.jet_abate, 21, 1.0f, 0.14f},
      {"scout speed roll", &s.speed_roll, 31, 0.39333335f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to stop the test on a mismatch, because front and back are undefined on an empty curve.
    ASSERT_EQ(c.curve->size(), c.size);
    EXPECT_EQ(c.curve->front(), c.first);
    EXPECT_EQ(c.curve->back(), c.last);
  }
  // The Tank's abate curve holds 1 up to its 24th sample.
  EXPECT_EQ(t.jet_abate[22], 1.0f);
  // Index 23 is the 24th sample, already slightly below 1, while index 22 is still exactly 1.
  EXPECT_EQ(t.jet_abate[23], 0.9999726f);
}

// The literal suffixes follow the field types. A float field holding 0.0005f is not equal to the
// double 0.0005, so changing a field's type means changing its literal here too.
TEST(VehicleDefaultsTest, ReferenceScalars) {
  const VehicleDefaults d = BuildReferenceVehicleDefaults();
  EXPECT_EQ(d.physics_version, "0.7.0-dev");
  EXPECT_EQ(d.tank.backward_adjust, 85.0);
  EXPECT_EQ(d.scout.backward_adjust, 38.0);
  EXPECT_EQ(d.scout.maximum_altitude, 4.9);
  EXPECT_EQ(d.scout.acceleration_limit, 1.25f);
  EXPECT_EQ(d.scout.active_jet_friction, 0.0f);
  EXPECT_EQ(d.tank.jet_tables.max_xy_speed, 55.0f);
  EXPECT_EQ(d.scout.jet_tables.max_xy_speed, 95.0f);
  EXPECT_EQ(d.scout.jet_tables.slope_react, 0.0005f);
  EXPECT_TRUE(d.tank.jet_tables.slow_react.use_damper);
  EXPECT_EQ(d.tank.jet_tables.slow_react.abs_max_error, 17.5f);
  EXPECT_EQ(d.scout.jet_tables.fast_react.abs_max_prime, 40.0f);
}

// A move hands over the storage of curves and strings but can only copy plain numbers, so the
// source keeps its fuel value of 13000 while its abate curve and version string end up empty.
TEST(VehicleDefaultsTest, MovedFromKeepsScalarsAndLosesCurves) {
  VehicleDefaults d = BuildReferenceVehicleDefaults();
  const VehicleDefaults taken = std::move(d);
  EXPECT_EQ(taken.tank.jet_tables.jet_abate.size(), 38u);
  EXPECT_EQ(d.scout.maximum_fuel, 13000.0);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(d.tank.jet_tables.jet_abate.empty());
  EXPECT_TRUE(d.physics_version.empty());
}

// The order of the four jets is part of the contract, since code picks them by index. Left and
// right mirror each other in y, as -3.89 and 3.89 do for the front pair. The long decimals are
// exact float values, so plain equality works.
TEST(SupportJetsTest, LayoutOfTheBuiltInSets) {
  const SupportJetSet set = ScoutSupportJetsTeam2();
  // 0: front left (-y), 1: front right, 2: rear left, 3: rear right.
  EXPECT_EQ(set[0].position.x, 1.173797607421875f);
  EXPECT_EQ(set[0].position.y, -3.89483642578125f);
  EXPECT_EQ(set[1].position.y, 3.89483642578125f);
  EXPECT_EQ(set[3].position.x, -5.548828125f);
  EXPECT_EQ(set[2].position.z, -1.227142333984375f);
  // The Tank's jets must all point straight down.
  for (const SupportJet& jet : TankSupportJets()) {
    EXPECT_EQ(jet.direction.z, -1.0f);
    EXPECT_EQ(jet.direction.x, 0.0f);
  }
}

}  // namespace
}  // namespace quorvel::client::physics
