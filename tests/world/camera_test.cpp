/*
 * Checks the camera maths with numbers that can be followed by hand. Most tests build a camera
 * with MakeLookAtCamera from an eye, a target and a screen size, then pass it to ProjectPoint,
 * BuildFrustumPlanes, ClipPlaneDistance or CameraEye. View rows 0, 1 and 2 give right, depth and
 * up, and column 3 the eye's offset. The projection, the world-space planes and the camera-space
 * distances must agree on what is visible, with the screen edges shifted by 0.625 pixel.
 */
#include "world/camera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace quorvel::client {
namespace {

using physics::Vector3;

// Positive means inside. BuildFrustumPlanes gives the side planes unit normals, so for them the
// value is also the distance in world units.
double PlaneValue(const double plane[4], double x, double y, double z) {
  return plane[0] * x + plane[1] * y + plane[2] * z + plane[3];
}

// Returns void because FAIL() leaves the function with a bare return. The text is compared too, so
// a runtime_error with another cause does not pass.
void ExpectDegenerate(const Vector3& eye, const Vector3& target) {
  try {
    MakeLookAtCamera(eye, target, 640, 480);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Degenerate camera direction");
  }
}

TEST(CameraTest, DefaultIsTheLogicalScreenCamera) {
  const Camera c;
  EXPECT_EQ(c.focal, 480.0);
  EXPECT_EQ(c.centre_x, 320.0);
  EXPECT_EQ(c.centre_y, 240.0);
  EXPECT_EQ(c.near_plane, 0.25f);
  EXPECT_EQ(c.far_plane, 10000.0f);
  // The default view is all zeros, not an identity: until a view is set, right, depth and up come
  // out 0 for every point.
  for (const auto& row : c.view)
    for (double v : row) EXPECT_EQ(v, 0.0);
}

TEST(CameraTest, LookAlongXProjectsTheWorkedExample) {
  const Camera c = MakeLookAtCamera({0, 0, 0}, {10, 0, 0}, 640, 480);
  // Right is -y, depth +x, up +z.
  EXPECT_EQ(c.view[0][1], -1.0);
  EXPECT_EQ(c.view[1][0], 1.0);
  EXPECT_EQ(c.view[2][2], 1.0);
  EXPECT_EQ(c.focal, 480.0);
  EXPECT_EQ(c.centre_x, 320.0);
  EXPECT_EQ(c.centre_y, 240.0);
  // With right 1, up 1 and depth 10, x = 320 + 480 * 1 / 10 = 368 and y = 240 - 480 * 1 / 10 =
  // 192; screen y grows downwards.
  const ProjectedPoint p = ProjectPoint({10, -1, 1}, c);
  EXPECT_EQ(p.right, 1.0f);
  EXPECT_EQ(p.depth, 10.0f);
  EXPECT_EQ(p.up, 1.0f);
  EXPECT_EQ(p.screen_x, 368.0f);
  EXPECT_EQ(p.screen_y, 192.0f);
  EXPECT_EQ(p.z, 10.0f);
  EXPECT_EQ(p.inverse_depth, 0.1f);

  const Camera wide = MakeLookAtCamera({0, 0, 0}, {10, 0, 0}, 640, 360);
  // The focal length stays 480 when the height drops to 360, so a lower screen cuts off the view
  // above and below instead of scaling it.
  EXPECT_EQ(wide.focal, 480.0);
  EXPECT_EQ(wide.centre_y, 180.0);
}

TEST(CameraTest, EyeOffsetEntersTheFourthColumn) {
  // Eye (1, 2, 3) looking along +x: right (0,-1,0) gives -(eye . right) = 2.
  const Camera c = MakeLookAtCamera({1, 2, 3}, {11, 2, 3}, 640, 480);
  EXPECT_EQ(c.view[0][3], 2.0);
  EXPECT_EQ(c.view[1][3], -1.0);
  EXPECT_EQ(c.view[2][3], -3.0);
  // Less the eye (1, 2, 3) this is (10, -1, 1), the point of the test above, hence the same screen
  // position.
  const ProjectedPoint p = ProjectPoint({11, 1, 4}, c);
  EXPECT_EQ(p.screen_x, 368.0f);
  EXPECT_EQ(p.screen_y, 192.0f);
}

TEST(CameraTest, DegenerateDirectionsThrow) {
  ExpectDegenerate({1, 2, 3}, {1, 2, 3});
  // Looking straight up or down is parallel to the up axis, which leaves no direction for right.
  ExpectDegenerate({0, 0, 0}, {0, 0, 5});
  ExpectDegenerate({0, 0, 0}, {0, 0, -5});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ExpectDegenerate({0, 0, 0}, {nan, 0, 0});
  EXPECT_THROW(NormalizeCameraDirection({0, 0, 0}), std::runtime_error);
  EXPECT_THROW(NormalizeCameraDirection({1e-11f, 0, 0}), std::runtime_error);
  const Vector3 n = NormalizeCameraDirection({3, 0, 4});
  EXPECT_EQ(n.x, 0.6f);
  EXPECT_EQ(n.z, 0.8f);
}

TEST(CameraTest, FrustumSidesPassThroughShiftedScreenEdges) {
  const Camera c = MakeLookAtCamera({0, 0, 0}, {10, 0, 0}, 640, 480);
  const FrustumPlanes f = BuildFrustumPlanes(c, 640, 480);
  // Camera (right r, depth d, up u) is world (d, -r, u) for this camera.
  const double d = 50.0;
  struct Case {
    const char* name;
    int plane;
    double screen_x;
    double screen_y;
  };
  const Case cases[] = {
      {"left", FrustumPlanes::kLeft, -0.625, 100.0},
      {"right", FrustumPlanes::kRight, 640 - 0.625, 100.0},
      {"top", FrustumPlanes::kTop, 100.0, -0.625},
      {"bottom", FrustumPlanes::kBottom, 100.0, 480 - 0.625},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The projection solved backwards. For the left edge at depth 50, r = (-0.625 - 320) * 50 /
    // 480, about -33.4.
    const double r = (k.screen_x - 320.0) * d / 480.0;
    const double u = (240.0 - k.screen_y) * d / 480.0;
    EXPECT_NEAR(PlaneValue(f.planes[k.plane], d, -r, u), 0.0, 1e-9);
    const double* p = f.planes[k.plane];
    EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0, 1e-12);
  }
  // The screen centre is inside every plane.
  for (const auto& plane : f.planes) EXPECT_GT(PlaneValue(plane, d, 0, 0), 0.0);
  EXPECT_NEAR(PlaneValue(f.planes[FrustumPlanes::kNear], 0.25, 0, 0), 0.0, 1e-12);
  EXPECT_NEAR(PlaneValue(f.planes[FrustumPlanes::kFar], 10000, 0, 0), 0.0, 1e-9);
  EXPECT_LT(PlaneValue(f.planes[FrustumPlanes::kNear], 0.2, 0, 0), 0.0);
  EXPECT_LT(PlaneValue(f.planes[FrustumPlanes::kFar], 10001, 0, 0), 0.0);
}

TEST(CameraTest, FrustumAgreesWithProjectionForATurnedCamera) {
  const Camera c = MakeLookAtCamera({5, 3, 2}, {-4, 7, 1}, 800, 600);
  const FrustumPlanes f = BuildFrustumPlanes(c, 800, 600);
  const Vector3 points[] = {{-4, 7, 1}, {-40, 30, 3}, {0, 50, 0}, {20, 3, 2}, {-30, -10, 40}, {-4, 7, -30}};
  for (const Vector3& p : points) {
    const ProjectedPoint q = ProjectPoint(p, c);
    // The depth is tested as well because a point behind the eye, such as (20, 3, 2), divides by a
    // negative depth and its screen position alone proves nothing.
    const bool on_screen = q.depth >= c.near_plane && q.depth <= c.far_plane && q.screen_x >= -0.625f &&
                           q.screen_x <= 800 - 0.625f && q.screen_y >= -0.625f && q.screen_y <= 600 - 0.625f;
    bool inside = true;
    for (const auto& plane : f.planes) inside = inside && PlaneValue(plane, p.x, p.y, p.z) >= 0.0;
    EXPECT_EQ(inside, on_screen) << p.x << " " << p.y << " " << p.z;
    // The camera-space distances carry the same signs.
    for (int k = 0; k < 6; ++k) {
      // The side distances are scaled by the focal length instead of being normalised, so only
      // their signs can be compared with the world planes. Both number the six planes in the same
      // order.
      const float dist = ClipPlaneDistance({q.right, q.depth, q.up}, k, c, 800, 600);
      EXPECT_EQ(dist >= 0.0f, PlaneValue(f.planes[k], p.x, p.y, p.z) >= -1e-9) << k;
    }
  }
}

TEST(CameraTest, ClipPlaneDistances) {
  const Camera c = MakeLookAtCamera({0, 0, 0}, {10, 0, 0}, 640, 480);
  EXPECT_EQ(ClipPlaneDistance({0, 0.25f, 0}, 0, c, 640, 480), 0.0f);
  EXPECT_EQ(ClipPlaneDistance({0, 9000, 0}, 1, c, 640, 480), 1000.0f);
  // At depth 1 the left edge is right = -320.625 / 480.
  EXPECT_EQ(ClipPlaneDistance({1, 2, 3}, 2, c, 640, 480), static_cast<float>(480 + 2 * 320.625));
  EXPECT_EQ(ClipPlaneDistance({1, 2, 3}, 3, c, 640, 480), static_cast<float>(2 * 319.375 - 480));
  // Top plane: 240.625 * depth - 480 * up = 481.25 - 1440 = -958.75, so the point lies outside.
  EXPECT_EQ(ClipPlaneDistance({1, 2, 3}, 4, c, 640, 480), static_cast<float>(2 * 240.625 - 1440));
  EXPECT_EQ(ClipPlaneDistance({1, 2, 3}, 5, c, 640, 480), static_cast<float>(1440 + 2 * 239.375));
  // An index past the last plane gives the same result as plane 5, the bottom.
  EXPECT_EQ(ClipPlaneDistance({1, 2, 3}, 9, c, 640, 480), ClipPlaneDistance({1, 2, 3}, 5, c, 640, 480));
}

TEST(CameraTest, TheEyeIsWhereTheCameraWasPut) {
  for (const Vector3 eye : {Vector3{0, 0, 0}, Vector3{3, -4, 5}, Vector3{-1200.5f, 310.25f, 88}}) {
    // The target moves with the eye, so the direction is about (7, 2, -3) in each case and never
    // degenerate.
    const Camera camera = MakeLookAtCamera(eye, {eye.x + 7, eye.y + 2, eye.z - 3}, 640, 480);
    const std::array<double, 3> got = CameraEye(camera);
    EXPECT_NEAR(got[0], eye.x, 1e-6 * (1 + std::fabs(eye.x)));
    EXPECT_NEAR(got[1], eye.y, 1e-6 * (1 + std::fabs(eye.y)));
    EXPECT_NEAR(got[2], eye.z, 1e-6 * (1 + std::fabs(eye.z)));
  }
}

}  // namespace
}  // namespace quorvel::client
