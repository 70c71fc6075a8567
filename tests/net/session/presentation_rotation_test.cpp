/*
 * Checks quaternion arithmetic used for presentation against hand-worked values, and against the
 * Euler-angle matrix as a second route to the same rotation. Most tests walk a table of named
 * cases, with SCOPED_TRACE putting the case's name into a failure, and hand the result to a shared
 * comparison helper. Quaternions are written w, x, y, z. A quaternion and its negation are the
 * same rotation, so the tests differ in whether they compare components, matrices or a dot product
 * up to sign. The last test pins the defaults of a new body state.
 */
#include "net/session/presentation_rotation.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::client {
namespace {

using physics::Vector3;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The square root of a half, about 0.7071, is both the cosine and the sine of 45 degrees. A
// quaternion holds half its turn, so this value in w and in one axis is a 90 degree rotation.
const double kHalf = std::sqrt(0.5);

// Sign matters here: the negated quaternion fails although it turns things the same way.
void ExpectQuaternionNear(const Quaternion& got, const Quaternion& want, double tolerance = 1e-6) {
  EXPECT_NEAR(got.w, want.w, tolerance);
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

// Element k is row k / 3, column k % 3, as the expected matrices below are laid out.
void ExpectMatrixNear(const Matrix3& got, const Matrix3& want, double tolerance) {
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE("element " + std::to_string(k));
    EXPECT_NEAR(got.m[k], want.m[k], tolerance);
  }
}

// The exact message is part of the check. An exception not derived from std::runtime_error passes
// through the handler and is left to the test framework.
void ExpectRefused(const auto& call) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid presentation quaternion");
  }
}

// In 3-4-5 the length is 5, giving 0.6 and 0.8. The tiny case squares to 1e-40, below the smallest
// normal float of about 1.2e-38, so a squared length kept in float would lose digits or vanish.
TEST(PresentationRotationTest, NormalizedDividesByTheLength) {
  struct Case {
    const char* name;
    Quaternion in;
    Quaternion want;
  };
  const std::vector<Case> cases = {
      {"already unit", {1, 0, 0, 0}, {1, 0, 0, 0}},
      {"scaled identity", {2, 0, 0, 0}, {1, 0, 0, 0}},
      {"3-4-5", {0, 3, 4, 0}, {0, 0.6f, 0.8f, 0}},
      {"all equal", {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"negative and tiny", {0, 0, 0, -1e-20f}, {0, 0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectQuaternionNear(Normalized(c.in), c.want);
  }
}

// Each operand position is tried separately, with a good quaternion in the other, so a check on
// one argument alone does not pass.
TEST(PresentationRotationTest, ZeroAndNonFiniteQuaternionsAreRefusedEverywhere) {
  struct Case {
    const char* name;
    Quaternion bad;
  };
  const std::vector<Case> cases = {
      {"zero", {0, 0, 0, 0}},        {"negative zero", {-0.0f, 0, -0.0f, 0}},
      {"NaN w", {kNaN, 0, 0, 0}},    {"NaN beside a unit part", {1, kNaN, 0, 0}},
      {"infinite", {kInf, 0, 0, 0}},
  };
  const Quaternion good{1, 0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused([&] { Normalized(c.bad); });
    ExpectRefused([&] { Multiply(c.bad, good); });
    ExpectRefused([&] { Multiply(good, c.bad); });
    ExpectRefused([&] { ToMatrix(c.bad); });
    ExpectRefused([&] { Quaternion::Slerp(c.bad, good, 0.5f); });
    ExpectRefused([&] { Quaternion::Slerp(good, c.bad, 0.5f); });
  }
}

TEST(PresentationRotationTest, MultiplyIsTheHamiltonProduct) {
  // A 60 degree turn has a half angle of 30 degrees. Multiplied by itself, w is 0.75 - 0.25 = 0.5
  // and z is 2 * 0.866 * 0.5 = 0.866, which is 120 degrees.
  const double c30 = std::cos(std::numbers::pi / 6), s30 = std::sin(std::numbers::pi / 6);
  struct Case {
    const char* name;
    Quaternion a;
    Quaternion b;
    Quaternion want;
  };
  // i j = k, j i = -k, i i = -1; half-turns about z add up.
  const std::vector<Case> cases = {
      {"i j", {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
      {"j i", {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, -1}},
      {"i i", {0, 1, 0, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}},
      {"identity left", {1, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"inputs of any length", {0, 2, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}},
      {"60 then 60 degrees about z",
       {float(c30), 0, 0, float(s30)},
       {float(c30), 0, 0, float(s30)},
       {0.5f, 0, 0, float(std::sqrt(0.75))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectQuaternionNear(Multiply(c.a, c.b), c.want);
  }
}

// The scaled case has length 3 * sqrt(2), so it matches a plain 90 degree turn only if the length
// is divided out.
TEST(PresentationRotationTest, ToMatrixOfKnownRotations) {
  struct Case {
    const char* name;
    Quaternion q;
    Matrix3 want;
  };
  // Column-vector rotations, worked by hand.
  const std::vector<Case> cases = {
      {"identity", {1, 0, 0, 0}, Matrix3{}},
      {"90 degrees about z", {float(kHalf), 0, 0, float(kHalf)}, Matrix3{{0, -1, 0, 1, 0, 0, 0, 0, 1}}},
      {"90 degrees about x", {float(kHalf), float(kHalf), 0, 0}, Matrix3{{1, 0, 0, 0, 0, -1, 0, 1, 0}}},
      {"180 degrees about y", {0, 0, 1, 0}, Matrix3{{-1, 0, 0, 0, 1, 0, 0, 0, -1}}},
      {"scaled 90 degrees about y", {3, 0, 3, 0}, Matrix3{{0, 0, 1, 0, 1, 0, -1, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectMatrixNear(ToMatrix(c.q), c.want, 1e-7);
  }
}

TEST(PresentationRotationTest, QuaternionPathAgreesWithTheEulerMatrix) {
  const std::vector<Vector3> angles = {
      {0, 0, 0}, {0.3f, 0, 0}, {0, -0.7f, 0}, {0, 0, 2.5f}, {0.4f, -1.1f, 2.9f}, {-3.0f, 1.5f, -0.2f},
  };
  for (const Vector3& e : angles) {
    SCOPED_TRACE(std::to_string(e.x) + " " + std::to_string(e.y) + " " + std::to_string(e.z));
    // Comparing matrices sidesteps the quaternion's free sign.
    ExpectMatrixNear(ToMatrix(Quaternion::FromEuler(e)), Matrix3::FromEuler(e), 1e-6);
    // Yaw alone composes as Rz(yaw) then the roll and pitch part.
    const Quaternion composed = Multiply(Quaternion::FromEuler({0, 0, e.z}), Quaternion::FromEuler({e.x, e.y, 0}));
    // The left factor is applied last. The first four angle sets turn about one axis at most and
    // would agree in either order; the last two tell the orders apart.
    ExpectMatrixNear(ToMatrix(composed), Matrix3::FromEuler(e), 1e-6);
  }
}

// Equal ends have no angle between them, where a formula dividing by its sine would give 0 / 0.
// Opposite signs at 0.5 would cancel to zero in a plain blend.
TEST(PresentationRotationTest, SlerpEnds) {
  const Quaternion a = Normalized({0.9f, 0.1f, -0.3f, 0.2f});
  const Quaternion b = Normalized({0.2f, 0.7f, 0.1f, -0.5f});
  const Quaternion minus_a{-a.w, -a.x, -a.y, -a.z};
  struct Case {
    const char* name;
    Quaternion from;
    Quaternion to;
    float t;
    Quaternion want;
  };
  const std::vector<Case> cases = {
      {"same input at 0.3", a, a, 0.3f, a},
      {"same input at 1", a, a, 1.0f, a},
      {"opposite sign is the same rotation", a, minus_a, 0.5f, a},
      {"t = 0", a, b, 0.0f, a},
      {"t = 1", a, b, 1.0f, b},
      {"unnormalised ends", {2, 0, 0, 0}, {0, 0, 0, 5}, 1.0f, {0, 0, 0, 1}},
      // 0 to 90 degrees about z, halfway: 45 degrees.
      {"halfway",
       {1, 0, 0, 0},
       {float(kHalf), 0, 0, float(kHalf)},
       0.5f,
       {float(std::cos(std::numbers::pi / 8)), 0, 0, float(std::sin(std::numbers::pi / 8))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Quaternion got = Quaternion::Slerp(c.from, c.to, c.t);
    // b and -b are one rotation: compare up to sign.
    const double dot =
        double(got.w) * c.want.w + double(got.x) * c.want.x + double(got.y) * c.want.y + double(got.z) * c.want.z;
    // The dot product is flat near 1, so this tolerance admits a rotation difference of about
    // 0.003 radians.
    EXPECT_NEAR(std::abs(dot), 1.0, 1e-6);
  }
}

TEST(PresentationRotationTest, DefaultBodyState) {
  const BodyState body = DefaultBodyState();
  for (const Vector3* v :
       {&body.position, &body.velocity, &body.acceleration, &body.euler, &body.spin, &body.angular_acceleration}) {
    EXPECT_EQ(v->x, 0.0f);
    EXPECT_EQ(v->y, 0.0f);
    EXPECT_EQ(v->z, 0.0f);
  }
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(body.orientation, (Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}));
  EXPECT_EQ(body.mass, 1.0f);
  EXPECT_THAT(body.inertia, testing::ElementsAre(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(body.friction, 0.4f);
  EXPECT_EQ(body.drag, 0.2f);
  EXPECT_EQ(body.angular_drag, 2.0f);
  EXPECT_EQ(body.entity_type, 5);
  EXPECT_FALSE(body.sleeping);
  EXPECT_EQ(body.rest_time, 0.0);
}

}  // namespace
}  // namespace quorvel::client
