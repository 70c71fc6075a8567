#include "physics/body_state.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "maths/matrix3.h"
#include "maths/vector3.h"

namespace quorvel::client::physics {
namespace {

using Bits3 = std::array<std::uint32_t, 3>;

struct IntegratorCase {
  const char* name;
  Bits3 position, velocity, acceleration, spin, angular_acceleration;
  std::uint32_t drag;
  bool drag_enabled;
  bool unaccelerated;
  double dt_s;
  int steps;
  Bits3 end_position, end_velocity, end_spin, end_euler;
  std::array<std::uint64_t, 9> end_orientation;
};

struct EulerCase {
  const char* name;
  Bits3 euler;
  std::array<std::uint64_t, 9> matrix;
  Bits3 back;
};

#include "tests/physics/golden_body.inc"

Vector3 FromBits(const Bits3& b) {
  return {std::bit_cast<float>(b[0]), std::bit_cast<float>(b[1]), std::bit_cast<float>(b[2])};
}

Bits3 ToBits(const Vector3& v) {
  return {std::bit_cast<std::uint32_t>(v.x), std::bit_cast<std::uint32_t>(v.y), std::bit_cast<std::uint32_t>(v.z)};
}

std::array<std::uint64_t, 9> ToBits(const Matrix3& m) {
  std::array<std::uint64_t, 9> out{};
  for (int k = 0; k < 9; ++k) out[k] = std::bit_cast<std::uint64_t>(m.m[k]);
  return out;
}

// Both builds must reproduce an independent model of the integrators bit for
// bit: the client replays server states through them.
TEST(BodyStateTest, IntegratorsMatchGoldenStates) {
  for (const IntegratorCase& c : kIntegratorCases) {
    SCOPED_TRACE(c.name);
    BodyState s;
    s.position = FromBits(c.position);
    s.velocity = FromBits(c.velocity);
    s.acceleration = FromBits(c.acceleration);
    s.spin = FromBits(c.spin);
    s.angular_acceleration = FromBits(c.angular_acceleration);
    s.drag = std::bit_cast<float>(c.drag);
    s.drag_enabled = c.drag_enabled;
    s.unaccelerated = c.unaccelerated;
    for (int i = 0; i < c.steps; ++i) {
      s.IntegratePosition(c.dt_s);
      s.IntegrateOrientation(c.dt_s);
    }
    EXPECT_EQ(ToBits(s.position), c.end_position);
    EXPECT_EQ(ToBits(s.velocity), c.end_velocity);
    EXPECT_EQ(ToBits(s.spin), c.end_spin);
    EXPECT_EQ(ToBits(s.euler), c.end_euler);
    EXPECT_EQ(ToBits(s.orientation), c.end_orientation);
    EXPECT_EQ(ToBits(s.acceleration), c.acceleration) << "the stored acceleration is never changed";
  }
}

TEST(BodyStateTest, EulerConversionsMatchGolden) {
  for (const EulerCase& c : kEulerCases) {
    SCOPED_TRACE(c.name);
    const Matrix3 m = Matrix3::FromEuler(FromBits(c.euler));
    EXPECT_EQ(ToBits(m), c.matrix);
    EXPECT_EQ(ToBits(ToEuler(m)), c.back);
  }
}

// At pitch +-pi/2 the yaw is folded into the roll and comes back as 0.
TEST(BodyStateTest, ToEulerLookingStraightUpOrDown) {
  struct Case {
    const char* name;
    float pitch;
    float expected_pitch;
  };
  const float half_pi = static_cast<float>(std::numbers::pi / 2);
  const Case cases[] = {{"up", half_pi, half_pi}, {"down", -half_pi, 6.2831855f - half_pi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Roll 0.25 and yaw 0.5 about the same vertical axis: looking up the
    // turn is roll - yaw, looking down roll + yaw.
    const Matrix3 m = Matrix3::FromEuler({0.25f, c.pitch, 0.5f});
    const Vector3 e = ToEuler(m);
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_NEAR(e.y, c.expected_pitch, 1e-6f);
    const float turn = c.pitch > 0 ? 0.25f - 0.5f + 6.2831855f : 0.25f + 0.5f;
    EXPECT_NEAR(e.x, turn, 1e-6f);
    // The angles still describe the same rotation.
    const Matrix3 again = Matrix3::FromEuler(e);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(again.m[k], m.m[k], 1e-6) << k;
  }
}

TEST(BodyStateTest, FromAxisAngleBelowThresholdIsIdentity) {
  EXPECT_EQ(Matrix3::FromAxisAngle({1e-5f, 0.0f, 0.0f}), Matrix3{});
  EXPECT_EQ(Matrix3::FromAxisAngle({0.0f, 0.0f, 0.0f}), Matrix3{});
  EXPECT_NE(Matrix3::FromAxisAngle({0.0f, 0.0f, 2e-5f}), Matrix3{});
  // The stored matrix turns by -|v|: a quarter turn about z sends x to -y.
  const Matrix3 r = Matrix3::FromAxisAngle({0.0f, 0.0f, static_cast<float>(std::numbers::pi / 2)});
  const Vector3 v = Transform(r, {1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(v.x, 0.0f, 1e-7f);
  EXPECT_NEAR(v.y, -1.0f, 1e-7f);
}

TEST(BodyStateTest, ZeroSpinStillRoundsOrientationToFloat) {
  BodyState s;
  const std::array<double, 9> start{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
  s.orientation.m = start;
  s.IntegrateOrientation(0.04);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(s.orientation.m[k], static_cast<double>(static_cast<float>(start[k]))) << k;
}

// The spin changes between sub-steps, so the number of pieces shows in it:
// with drag 1 and no acceleration each piece h multiplies the spin by 1 - h.
TEST(BodyStateTest, OrientationSubSteps) {
  struct Case {
    double dt_s;
    double expected;  // product of (1 - h) over the pieces
  };
  const Case cases[] = {{0.2, 0.9 * 0.9}, {0.1, 0.95 * 0.95}, {0.08, 0.96 * 0.96}, {0.07, 0.96 * 0.97}, {0.03, 0.97}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt_s);
    BodyState s;
    s.angular_drag = 1.0f;
    s.spin = {0.0f, 0.0f, 1.0f};
    s.IntegrateOrientation(c.dt_s);
    EXPECT_NEAR(s.spin.z, c.expected, 1e-6);
  }
}

TEST(BodyStateTest, FixedRotationLosesSpinEvenWithoutTime) {
  BodyState s;
  s.fixed_rotation = true;
  s.spin = {1.0f, 2.0f, 3.0f};
  s.angular_acceleration = {4.0f, 5.0f, 6.0f};
  s.IntegrateOrientation(0.0);
  EXPECT_EQ(ToBits(s.spin), ToBits(Vector3{}));
  EXPECT_EQ(ToBits(s.angular_acceleration), ToBits(Vector3{}));
  EXPECT_EQ(s.orientation, Matrix3{});
}

TEST(BodyStateTest, VelocityAtPoint) {
  BodyState s;
  s.velocity = {1.0f, 0.0f, 0.0f};
  s.position = {10.0f, 0.0f, 0.0f};
  s.orientation = Matrix3::FromEuler({0.0f, 0.0f, static_cast<float>(std::numbers::pi / 2)});
  // Body-frame spin about x is world spin about y after the quarter yaw.
  s.spin = {2.0f, 0.0f, 0.0f};
  const Vector3 v = s.VelocityAtPoint({10.0f, 0.0f, 1.0f});
  // w = (0, 2, 0), r = (0, 0, 1): w x r = (2, 0, 0).
  EXPECT_NEAR(v.x, 3.0f, 1e-6f);
  EXPECT_NEAR(v.y, 0.0f, 1e-6f);
  EXPECT_NEAR(v.z, 0.0f, 1e-6f);
  // |spin|^2 at or below 1e-5 counts as not turning.
  s.spin = {0.0f, 0.0f, 0.003f};  // 9e-6
  EXPECT_EQ(ToBits(s.VelocityAtPoint({0.0f, 100.0f, 0.0f})), ToBits(s.velocity));
  s.spin = {0.0f, 0.0f, 0.004f};  // 1.6e-5
  EXPECT_NE(ToBits(s.VelocityAtPoint({0.0f, 100.0f, 0.0f})), ToBits(s.velocity));
}

TEST(VectorTest, SmallAndSignedZeroCases) {
  const Vector3 fallback{7.0f, 8.0f, 9.0f};
  EXPECT_EQ(ToBits(NormalizedOr({1e-9f, 0.0f, 0.0f}, fallback)), ToBits(fallback));
  EXPECT_EQ(ToBits(NormalizedOr({0.0f, 3.0f, 4.0f}, fallback)), ToBits(Vector3{0.0f, 0.6f, 0.8f}));
  EXPECT_EQ(ToBits(Negated({})), (Bits3{0x80000000u, 0x80000000u, 0x80000000u}));
  EXPECT_EQ(ToBits(Cross({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f})), ToBits(Vector3{0.0f, 0.0f, 1.0f}));
}

TEST(VectorTest, RotateAndUnrotateAreInverse) {
  const Vector3 e{0.3f, -0.7f, 2.0f};
  const Vector3 v{1.5f, -2.0f, 0.25f};
  const Vector3 there = RotateByEuler(v, e);
  const Vector3 via_matrix = Transform(Matrix3::FromEuler(e), v);
  EXPECT_NEAR(there.x, via_matrix.x, 1e-5f);
  EXPECT_NEAR(there.y, via_matrix.y, 1e-5f);
  EXPECT_NEAR(there.z, via_matrix.z, 1e-5f);
  const Vector3 back = UnrotateByEuler(there, e);
  EXPECT_NEAR(back.x, v.x, 1e-5f);
  EXPECT_NEAR(back.y, v.y, 1e-5f);
  EXPECT_NEAR(back.z, v.z, 1e-5f);
}

TEST(QuaternionTest, FromEulerAgreesWithMatrix) {
  // A yaw of pi/2: w = cos(pi/4), z = sin(pi/4).
  const Quaternion q = Quaternion::FromEuler({0.0f, 0.0f, static_cast<float>(std::numbers::pi / 2)});
  EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-7f);
  EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-7f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
}

TEST(QuaternionTest, SlerpHalfwayAndInvalidInput) {
  const Quaternion a{1.0f, 0.0f, 0.0f, 0.0f};
  // A quarter turn about z, not normalised and on the far hemisphere: the
  // shorter arc is taken, so halfway is an eighth turn.
  const Quaternion b{-2.0f, 0.0f, 0.0f, -2.0f};
  const Quaternion mid = Quaternion::Slerp(a, b, 0.5f);
  EXPECT_NEAR(mid.w, std::cos(std::numbers::pi / 8), 1e-6);
  EXPECT_NEAR(mid.z, std::sin(std::numbers::pi / 8), 1e-6);
  EXPECT_THROW(Quaternion::Slerp(a, Quaternion{0.0f, 0.0f, 0.0f, 0.0f}, 0.5f), std::runtime_error);
  EXPECT_THROW(Quaternion::Slerp(Quaternion{NAN, 0.0f, 0.0f, 0.0f}, a, 0.5f), std::runtime_error);
}

TEST(BodyStateTest, SameBitsTellEachComparedFieldApart) {
  struct Case {
    const char* field;
    void (*change)(BodyState&);
    bool pose;  // SamePoseBits reads it too
  };
  const Case cases[] = {
      {"position", [](BodyState& s) { s.position.y = 1.0f; }, true},
      {"velocity", [](BodyState& s) { s.velocity.z = -0.0f; }, true},
      {"acceleration", [](BodyState& s) { s.acceleration.x = 2.0f; }, true},
      {"euler", [](BodyState& s) { s.euler.z = 0.5f; }, true},
      {"spin", [](BodyState& s) { s.spin.y = 3.0f; }, true},
      {"angular_acceleration", [](BodyState& s) { s.angular_acceleration.z = 4.0f; }, true},
      {"orientation", [](BodyState& s) { s.orientation.m[8] = std::nextafter(1.0, 2.0); }, true},
      {"mass", [](BodyState& s) { s.mass = 2.0f; }, false},
      {"inertia", [](BodyState& s) { s.inertia[2] = 3.0f; }, false},
      {"friction", [](BodyState& s) { s.friction = 0.5f; }, false},
      {"drag", [](BodyState& s) { s.drag = 0.3f; }, false},
      {"angular_drag", [](BodyState& s) { s.angular_drag = 1.0f; }, false},
      {"entity_type", [](BodyState& s) { s.entity_type = 6; }, false},
      {"forces_active", [](BodyState& s) { s.forces_active = true; }, false},
      {"drag_enabled", [](BodyState& s) { s.drag_enabled = false; }, false},
      {"unaccelerated", [](BodyState& s) { s.unaccelerated = true; }, false},
      {"fixed_rotation", [](BodyState& s) { s.fixed_rotation = true; }, false},
  };
  const BodyState base;
  for (const Case& c : cases) {
    BodyState other = base;
    c.change(other);
    EXPECT_EQ(SamePoseBits(base, other), !c.pose) << c.field;
    EXPECT_FALSE(SameBodyBits(base, other)) << c.field;
  }
  // Fields past the flags are no part of either.
  BodyState resting = base;
  resting.sleeping = true;
  resting.rest_time = 1.0;
  resting.support_id = 7;
  EXPECT_TRUE(SamePoseBits(base, resting));
  EXPECT_TRUE(SameBodyBits(base, resting));
  // Bits, not values: one NaN is the same as itself.
  BodyState a = base;
  a.spin.x = std::numeric_limits<float>::quiet_NaN();
  BodyState b = a;
  EXPECT_TRUE(SameBodyBits(a, b));
}

}  // namespace
}  // namespace quorvel::client::physics
