#include "world/local_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quorvel::client::physics {
namespace {

BodyState TankAt(Vector3 position, Vector3 euler = {}) {
  BodyState s;
  s.position = position;
  s.euler = euler;
  s.orientation = Matrix3::FromEuler(euler);
  return s;
}

// A flat ground 10 units high, 100 x 100 units from the origin.
Heightfield FlatGround() {
  Heightfield h(11, 11, 10.0f, 10.0f, std::vector<float>(121, 10.0f), "flat");
  BuildBorderTiles(h);
  return h;
}

// The eye of a camera: the point whose view rows give zero.
Vector3 EyeOf(const Camera& c) {
  // Rows are orthonormal, so eye = -sum(row_i * d_i).
  double e[3] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) e[j] -= c.view[i][j] * c.view[i][3];
  }
  return {static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2])};
}

TEST(LocalCameraTest, SetModeCyclesAndPlacesTheChaseViewAtOnce) {
  const BodyState tank = TankAt({100.0f, 50.0f, 20.0f});
  LocalCamera rig;
  rig.SetMode(2, tank, 0.5f);
  EXPECT_EQ(rig.mode, 2);
  EXPECT_FALSE(rig.initialised);
  rig.SetMode(4, tank, 0.0f);
  EXPECT_EQ(rig.mode, 1);
  EXPECT_TRUE(rig.initialised);
  // camera_distance 0: the floor of 9.813613 behind, 4.9068065 above.
  EXPECT_FLOAT_EQ(rig.position.x, 100.0f - 9.813613f);
  EXPECT_FLOAT_EQ(rig.position.z, 20.0f + 4.9068065f);
  rig.SetMode(1, tank, 1.0f);  // 44 + 6 = 50
  EXPECT_FLOAT_EQ(rig.position.x, 50.0f);
}

TEST(LocalCameraTest, ChaseGlidesByElapsedTimeAndJumpsAfter200Ms) {
  const Heightfield ground = FlatGround();
  LocalCamera rig;
  rig.SetMode(1, TankAt({50.0f, 50.0f, 30.0f}), 0.0f);
  const float start_x = rig.position.x;
  // The Tank moved 20 units along x; 20 ms covers a tenth of the way.
  const BodyState moved = TankAt({70.0f, 50.0f, 30.0f});
  Camera camera;
  rig.Update(camera, moved, ground, {}, 0.0f, 0.0f, 20, 640, 480);
  EXPECT_NEAR(rig.position.x, start_x + 2.0f, 1e-4f);
  rig.Update(camera, moved, ground, {}, 0.0f, 0.0f, 200, 640, 480);
  EXPECT_FLOAT_EQ(rig.position.x, 70.0f - 9.813613f);
  const Vector3 eye = EyeOf(camera);
  EXPECT_NEAR(eye.x, rig.position.x, 1e-3f);
  EXPECT_NEAR(eye.z, rig.position.z, 1e-3f);
  EXPECT_DOUBLE_EQ(camera.centre_x, 320.0);
  EXPECT_EQ(camera.near_plane, 0.25f);
}

// The vehicle at the float's largest, then its lowest: the single-precision
// step takes the rig to -inf, and the next frame's to NaN. A rig no longer
// finite is placed afresh at its target, once, and glides on from there.
TEST(LocalCameraTest, ARigCarriedPastAFloatsRangeIsPlacedAfreshAtItsTarget) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  const Heightfield ground = FlatGround();
  LocalCamera rig;
  rig.SetMode(1, TankAt({50.0f, 50.0f, 30.0f}), 0.0f);
  Camera camera;
  EXPECT_FALSE(rig.Update(camera, TankAt({kLargest, kLargest, kLargest}), ground, {}, 0.0f, 0.0f, 200, 640, 480));
  EXPECT_FALSE(rig.Update(camera, TankAt({-kLargest, -kLargest, -kLargest}), ground, {}, 0.0f, 0.0f, 200, 640, 480));
  EXPECT_FALSE(std::isfinite(rig.position.x));
  EXPECT_TRUE(rig.Update(camera, TankAt({70.0f, 50.0f, 30.0f}), ground, {}, 0.0f, 0.0f, 20, 640, 480));
  EXPECT_FLOAT_EQ(rig.position.x, 70.0f - 9.813613f);
  EXPECT_FLOAT_EQ(rig.position.z, 30.0f + 4.9068065f);
  EXPECT_NEAR(EyeOf(camera).x, rig.position.x, 1e-3f);
  EXPECT_FALSE(rig.Update(camera, TankAt({90.0f, 50.0f, 30.0f}), ground, {}, 0.0f, 0.0f, 20, 640, 480));
  EXPECT_NEAR(rig.position.x, 70.0f - 9.813613f + 2.0f, 1e-4f);
}

TEST(LocalCameraTest, FollowViewStaysAboveTheGround) {
  const Heightfield ground = FlatGround();
  LocalCamera rig;
  rig.SetMode(2, TankAt({50.0f, 50.0f, 0.0f}), 0.0f);
  Camera camera;
  rig.Update(camera, TankAt({50.0f, 50.0f, 0.0f}), ground, {}, 0.0f, 0.0f, 500, 960, 720);
  EXPECT_GE(rig.position.z, 14.5f);
  // Level and looking along +x: the forward row is the x axis.
  EXPECT_NEAR(camera.view[1][0], 1.0, 1e-6);
  EXPECT_NEAR(camera.view[2][2], 1.0, 1e-6);
}

TEST(LocalCameraTest, CockpitViewSitsAtTheEyePointAndLeavesTheRigAlone) {
  LocalCamera rig;
  const float yaw = 1.57079637f;  // a quarter turn
  Camera camera;
  rig.Update(camera, TankAt({10.0f, 20.0f, 30.0f}, {0.0f, 0.0f, yaw}), FlatGround(), {1.0f, 0.0f, 2.0f}, 0.0f, 0.0f, 0,
             800, 600);
  const Vector3 eye = EyeOf(camera);
  // Turned a quarter left, the eye one unit ahead lies along +y.
  EXPECT_NEAR(eye.x, 10.0f, 1e-4f);
  EXPECT_NEAR(eye.y, 21.0f, 1e-4f);
  EXPECT_NEAR(eye.z, 32.0f, 1e-4f);
  EXPECT_NEAR(camera.view[1][1], 1.0, 1e-6);  // looking along +y
  EXPECT_FALSE(rig.initialised);
  EXPECT_DOUBLE_EQ(camera.centre_y, 300.0);
  EXPECT_GT(camera.focal, 0.0);
}

}  // namespace
}  // namespace quorvel::client::physics
