/*
 * Checks the rotation, cube face, noise, sky and sun functions against hand-worked numbers and
 * general properties, and the range checks against values on both sides of their limits.
 * Everything runs on plain values, without a graphics device. Several sky tests take their
 * expected colours from a default-constructed settings object, and one repeats two of those
 * defaults as literals. The range tests start from an object that passes, apply a small change
 * through a function pointer and compare the verdict, so a rejection is due to that change.
 */
#include "renderer/environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace osk::renderer::environment {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A tolerance of 0 asks for equal values, with 0 and -0 counting as equal. A NaN component fails
// at any tolerance, because its difference compares false.
void ExpectNear(const Vector& actual, const Vector& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Angles are in radians, with roll about x, pitch about y and yaw about z in the three components.
// Positive quarter turns run x to y, y to z and z to x.
TEST(RotationFromAnglesTest, TurnsAxesByHandWorkedRotations) {
  struct Case {
    const char* name;
    Vector angles;
    Vector input;
    Vector expected;
  };
  // The combined rows fix the order. With yaw first, y would end at -x instead of z, and x would
  // end at z instead of y.
  const Case cases[] = {
      {"zero angles are the identity", {0, 0, 0}, {0.3f, -0.7f, 2.0f}, {0.3f, -0.7f, 2.0f}},
      {"yaw a quarter turn maps x to y", {0, 0, kPi / 2}, {1, 0, 0}, {0, 1, 0}},
      {"roll a quarter turn maps y to z", {kPi / 2, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"pitch a quarter turn maps z to x", {0, kPi / 2, 0}, {0, 0, 1}, {1, 0, 0}},
      // Roll first, then yaw: y -> z (roll) and z stays under yaw.
      {"roll then yaw keeps the rolled axis", {kPi / 2, 0, kPi / 2}, {0, 1, 0}, {0, 0, 1}},
      // x is untouched by roll, then yaw turns it to y.
      {"roll then yaw turns x to y", {kPi / 2, 0, kPi / 2}, {1, 0, 0}, {0, 1, 0}},
      {"half yaw flips x", {0, 0, kPi}, {2, 0, 0}, {-2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The float nearest to a quarter turn has a cosine of about -4e-8 rather than 0, so an exact
    // comparison would fail here.
    ExpectNear(RotationFromAngles(c.angles).Apply(c.input), c.expected, 1e-6f);
  }
}

TEST(CubeFaceDirectionTest, NeighbouringFacesMeetAtTheirSharedEdge) {
  // Each face's centre is its axis, and points on an edge shared by two faces
  // are the same direction seen from both faces.
  ExpectNear(CubeFaceDirection(0, 0, 0), {1, 0, 0}, 0);
  // Faces 0 to 5 run +x, -x, +y, -y, +z, -z, and the two face coordinates are 0 at the centre and
  // reach -1 and 1 at the edges.
  ExpectNear(CubeFaceDirection(1, 0, 0), {-1, 0, 0}, 0);
  ExpectNear(CubeFaceDirection(2, 0, 0), {0, 1, 0}, 0);
  ExpectNear(CubeFaceDirection(3, 0, 0), {0, -1, 0}, 0);
  ExpectNear(CubeFaceDirection(4, 0, 0), {0, 0, 1}, 0);
  ExpectNear(CubeFaceDirection(5, 0, 0), {0, 0, -1}, 0);
  // Index 9 gives the same direction as face 5, so this index past the last face still yields a
  // usable vector.
  ExpectNear(CubeFaceDirection(9, 0, 0), {0, 0, -1}, 0);
  // +x right edge is -z left edge; +z right edge is +x left edge.
  ExpectNear(CubeFaceDirection(0, 1, 0.25f), CubeFaceDirection(5, -1, 0.25f), 0);
  // Tolerance 0 means that a face formula which merely comes close to its neighbour fails, as that
  // would leave the two faces disagreeing along their edge.
  ExpectNear(CubeFaceDirection(4, 1, 0.25f), CubeFaceDirection(0, -1, 0.25f), 0);
}

TEST(ValueNoiseTest, LatticePointsGiveTheirHashedValue) {
  // Values worked with a separate script from the hash constants.
  struct Case {
    Vector p;
    float expected;
  };
  // At whole coordinates nothing is blended, so the result is the lattice point's 16-bit hash over
  // 65535: (1, 2, 3) gives 41231 / 65535, about 0.6291. Changing the hash breaks these rows.
  const Case cases[] = {
      {{0, 0, 0}, 0.0f},
      {{1, 2, 3}, 41231.0f / 65535.0f},
      {{-1, 0, 0}, 26748.0f / 65535.0f},
      {{5, -7, 11}, 35048.0f / 65535.0f},
      {{-3, -4, -5}, 26713.0f / 65535.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y) + "," + std::to_string(c.p.z));
    EXPECT_FLOAT_EQ(ValueNoise(c.p), c.expected);
  }
}

// The origin hashes to 0, so the expected value is half of the hash at -1, about 0.2041.
// Truncating -0.5 towards zero would pick the cell from 0 to 1 instead and blend the wrong lattice
// points.
TEST(ValueNoiseTest, NegativeCoordinatesUseTheLowerCell) {
  // (-0.5, 0, 0) lies halfway between lattice points -1 and 0: smoothstep(0.5) = 0.5.
  EXPECT_NEAR(ValueNoise({-0.5f, 0, 0}), 0.5f * 26748.0f / 65535.0f, 1e-6f);
}

TEST(ValueNoiseTest, StaysInUnitRangeAndIsContinuousAcrossCellBorders) {
  for (int i = -200; i <= 200; ++i) {
    const auto f = static_cast<float>(i);
    // The uneven factors spread the samples over different positions inside the cells, on both
    // sides of zero.
    const Vector p{f * 0.173f, f * -0.291f + 0.5f, f * 0.057f - 3.0f};
    const float value = ValueNoise(p);
    EXPECT_GE(value, 0.0f);
    EXPECT_LE(value, 1.0f);
  }
  const float eps = 1e-4f;
  // Each point has one whole coordinate, which puts it on the border between two cells.
  const Vector borders[] = {{3, 0.4f, 0.7f}, {-2, -1.3f, 5.5f}, {0.25f, 7, -0.6f}, {0.8f, 0.1f, -4}};
  for (const Vector& b : borders) {
    // Just the whole coordinate is moved down by eps, into the neighbouring cell: x = 3 becomes
    // 2.9999 while 0.4 and 0.7 stay.
    const float below = ValueNoise({b.x - (b.x == std::floor(b.x) ? eps : 0), b.y - (b.y == std::floor(b.y) ? eps : 0),
                                    b.z - (b.z == std::floor(b.z) ? eps : 0)});
    // Smoothstep blending of values in 0..1 changes by at most about 1.5e-4 over this step, so
    // 1e-3 leaves room for rounding but not for a jump.
    EXPECT_NEAR(below, ValueNoise(b), 1e-3f);
  }
}

TEST(SkyColorTest, DegenerateDirectionsGiveTheSettingsHorizon) {
  SkySettings sky;
  // With the dynamic horizon on, a usable level direction would take the given colour. The result
  // below shows that a direction which cannot be normalised takes the stored horizon even so.
  sky.dynamic_horizon = true;
  const Vector given{0.1f, 0.2f, 0.3f};
  for (const Vector& d : {Vector{0, 0, 0}, Vector{kNaN, 0, 1}, Vector{kInf, 0, 0}}) {
    ExpectNear(SkyColor(d, sky, given), sky.horizon_color, 0);
  }
}

TEST(SkyColorTest, GradientRunsFromHorizonToZenith) {
  struct Case {
    const char* name;
    bool dynamic_horizon;
    Vector direction;
    Vector expected_from_given;  // expected colour when the caller passes `given`
  };
  const Vector given{0.1f, 0.2f, 0.3f};
  SkySettings defaults;
  // The first row has length 5, so the direction must be normalised before its height is used.
  // Level and downward directions both stay at the horizon end of the gradient.
  const Case cases[] = {
      {"straight up is the zenith", true, {0, 0, 5}, defaults.zenith_color},
      {"level direction takes the given horizon", true, {1, 1, 0}, given},
      {"downwards takes the given horizon", true, {0.3f, 0, -1}, given},
      {"fixed horizon ignores the given colour", false, {-1, 0, -0.2f}, defaults.horizon_color},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SkySettings sky;
    // Clouds would blend a further colour into the upward row, so they are switched off to leave
    // the bare gradient.
    sky.clouds = 0;
    sky.dynamic_horizon = c.dynamic_horizon;
    ExpectNear(SkyColor(c.direction, sky, given), c.expected_from_given, 1e-6f);
  }
  // Halfway up, t = 0.5^0.55 (worked by hand: 0.68302).
  SkySettings sky;
  sky.clouds = 0;
  sky.dynamic_horizon = false;
  // 0.75 + 0.25 = 1, so the direction below already has unit length and its height is 0.5 after
  // normalising.
  const float s = std::sqrt(0.75f);
  const Vector mid = SkyColor({s, 0, 0.5f}, sky, given);
  // The literals 0.74 and 0.12 are the default red of horizon and zenith, so this line must follow
  // a change of those defaults. The expected red is about 0.3165.
  EXPECT_NEAR(mid.x, 0.74f + (0.12f - 0.74f) * 0.68302f, 1e-4f);
}

TEST(SkyColorTest, CloudsOnlyBlendTowardsTheCloudColourAboveTheHorizon) {
  SkySettings clear;
  clear.clouds = 0;
  clear.dynamic_horizon = false;
  SkySettings cloudy = clear;
  cloudy.clouds = 1;
  const Vector h = clear.horizon_color;
  // The cloud colour lies 60 percent of the way from the horizon colour to white, which makes its
  // red 0.896 for a horizon red of 0.74.
  const Vector cloud{h.x + (1 - h.x) * 0.6f, h.y + (1 - h.y) * 0.6f, h.z + (1 - h.z) * 0.6f};
  int covered = 0;
  for (int i = 0; i < 400; ++i) {
    const float a = static_cast<float>(i) * 0.37f;
    // The height before normalising runs from 0.05 to 0.83, so each sample lies above the horizon.
    const Vector d{std::cos(a), std::sin(a), 0.05f + static_cast<float>(i % 40) * 0.02f};
    const Vector base = SkyColor(d, clear, {});
    const Vector with = SkyColor(d, cloudy, {});
    // with = base + (cloud - base) * c for one cover c in 0..1 shared by all channels.
    const float c = (with.x - base.x) / (cloud.x - base.x);
    // The cover is worked out from red and then has to explain green and blue. The division holds
    // because the clear sky's red stays at or below 0.74, well short of the cloud's 0.896.
    EXPECT_GE(c, -1e-5f);
    EXPECT_LE(c, 1 + 1e-5f);
    EXPECT_NEAR(with.y, base.y + (cloud.y - base.y) * c, 1e-5f);
    EXPECT_NEAR(with.z, base.z + (cloud.z - base.z) * c, 1e-5f);
    if (c > 0.01f) ++covered;
  }
  // Without this the loop would also pass if no cloud were drawn at all.
  EXPECT_GT(covered, 0);
  ExpectNear(SkyColor({1, 0, -0.5f}, cloudy, {}), h, 0);
}

TEST(SunDirectionTest, AzimuthAndElevationPlaceTheSun) {
  struct Case {
    const char* name;
    float azimuth, elevation;
    Vector expected;
  };
  const float r = std::sqrt(0.5f);
  // At elevation 90 the horizontal part vanishes, so azimuth 123 has no effect. For 315 / 35 the
  // horizontal length cos 35 = 0.819152 is split evenly between +x and -y, and sin 35 gives z.
  const Case cases[] = {
      {"zenith", 123, 90, {0, 0, 1}},
      {"azimuth 0 on the horizon is +x", 0, 0, {1, 0, 0}},
      {"azimuth 90 is +y", 90, 0, {0, 1, 0}},
      {"default 315 / 35", 315, 35, {r * 0.819152f, -r * 0.819152f, 0.573576f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.sun_azimuth = c.azimuth;
    s.sun_elevation = c.elevation;
    ExpectNear(SunDirection(s), c.expected, 1e-5f);
  }
}

TEST(RangeCheckTest, SettingsRanges) {
  struct Case {
    const char* name;
    void (*change)(Settings&);
    bool valid;
  };
  // The limits themselves are valid, as with elevation 90 or light strength 4. NaN needs care in
  // the check: it compares false with both bounds, so a test for "below or above" alone would let
  // it pass.
  const Case cases[] = {
      {"defaults", [](Settings&) {}, true},
      {"elevation below the horizon", [](Settings& s) { s.sun_elevation = -0.01f; }, false},
      {"elevation 90", [](Settings& s) { s.sun_elevation = 90; }, true},
      {"sun diameter 0", [](Settings& s) { s.sun_diameter = 0; }, false},
      {"sun diameter 3", [](Settings& s) { s.sun_diameter = 3; }, true},
      {"azimuth -360", [](Settings& s) { s.sun_azimuth = -360; }, true},
      {"azimuth 361", [](Settings& s) { s.sun_azimuth = 361; }, false},
      {"NaN ambient", [](Settings& s) { s.ambient = kNaN; }, false},
      {"sun strength 2.5", [](Settings& s) { s.sun_strength = 2.5f; }, false},
      {"shadow offset 10", [](Settings& s) { s.shadow_normal_offset = 10; }, true},
      {"sun colour above 1", [](Settings& s) { s.sun_color.y = 1.01f; }, false},
      {"zenith colour negative", [](Settings& s) { s.sky.zenith_color.z = -0.1f; }, false},
      {"horizon colour infinite", [](Settings& s) { s.sky.horizon_color.x = kInf; }, false},
      {"clouds above 1", [](Settings& s) { s.sky.clouds = 1.5f; }, false},
      {"light strength 4", [](Settings& s) { s.light_strength = 4; }, true},
      {"light strength above 4", [](Settings& s) { s.light_strength = 4.01f; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    c.change(s);
    EXPECT_EQ(IsValidSettings(s), c.valid);
  }
}

// The axes are perpendicular unit vectors, with right x forward = up. Cases change a fresh copy,
// so no row affects the next.
EnvironmentCamera LevelCamera() {
  EnvironmentCamera c;
  c.right = {1, 0, 0};
  c.forward = {0, 1, 0};
  c.up = {0, 0, 1};
  c.position = {10, 20, 30};
  c.focal = 320;
  c.centre_x = 320;
  c.centre_y = 240;
  c.protected_top = 480;
  return c;
}

TEST(RangeCheckTest, CameraRanges) {
  struct Case {
    const char* name;
    void (*change)(EnvironmentCamera&);
    bool valid;
  };
  // The limit on axis length lies between 1.009 and 1.011. The skew rows have a dot product with
  // the right axis of 0.015 and 0.025, and their own length stays within 0.0004 of 1, so it is the
  // angle that decides them.
  const Case cases[] = {
      {"level camera", [](EnvironmentCamera&) {}, true},
      {"slightly long axis",
       [](EnvironmentCamera& c) {
         c.right = {1.009f, 0, 0};
       },
       true},
      {"axis too long",
       [](EnvironmentCamera& c) {
         c.right = {1.011f, 0, 0};
       },
       false},
      {"slightly skewed axes",
       [](EnvironmentCamera& c) {
         c.forward = {0.015f, 1, 0};
       },
       true},
      {"skewed axes",
       [](EnvironmentCamera& c) {
         c.forward = {0.025f, 1, 0};
       },
       false},
      {"NaN position", [](EnvironmentCamera& c) { c.position.y = kNaN; }, false},
      {"focal too small", [](EnvironmentCamera& c) { c.focal = 0.009f; }, false},
      {"centre at the limit", [](EnvironmentCamera& c) { c.centre_x = -8192; }, true},
      {"centre beyond", [](EnvironmentCamera& c) { c.centre_y = 8193; }, false},
      {"negative protected top", [](EnvironmentCamera& c) { c.protected_top = -1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvironmentCamera camera = LevelCamera();
    c.change(camera);
    EXPECT_EQ(IsValidCamera(camera), c.valid);
  }
}

TEST(RangeCheckTest, PointLightRanges) {
  struct Case {
    const char* name;
    void (*change)(EnvironmentPointLight&);
    bool valid;
  };
  const Case cases[] = {
      {"plain light", [](EnvironmentPointLight&) {}, true},
      {"inner equals outer", [](EnvironmentPointLight& l) { l.inner_radius = 50; }, true},
      {"inner beyond outer", [](EnvironmentPointLight& l) { l.inner_radius = 51; }, false},
      {"outer too small",
       [](EnvironmentPointLight& l) {
         // The inner radius has to go to 0 as well. Left at 10, it would exceed the outer radius
         // and the row would fail for that reason instead.
         l.outer_radius = 0.0005f;
         l.inner_radius = 0;
       },
       false},
      {"negative strength allowed", [](EnvironmentPointLight& l) { l.strength = -16; }, true},
      {"strength too big", [](EnvironmentPointLight& l) { l.strength = 16.5f; }, false},
      {"colour above 1", [](EnvironmentPointLight& l) { l.color.x = 2; }, false},
      {"infinite position", [](EnvironmentPointLight& l) { l.position.z = -kInf; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This light must be valid by itself, or the rows expecting false would prove nothing. The
    // inner radius may reach the outer 50 but not pass it.
    EnvironmentPointLight light;
    light.position = {1, 2, 3};
    light.outer_radius = 50;
    light.color = {1, 0.5f, 0};
    light.strength = 2;
    light.inner_radius = 10;
    c.change(light);
    EXPECT_EQ(IsValidPointLight(light), c.valid);
  }
}

}  // namespace
}  // namespace osk::renderer::environment
