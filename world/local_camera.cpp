/*
 * Turns the vehicle's pose into a view matrix and projection for each frame. The eye view is
 * computed directly from the body, while the other two modes keep a position and orientation
 * between calls and move them part of the way to a target. That state is left alone while mode 0
 * runs, so a later glide in mode 2 starts from where the rig last stood. All modes meet in the
 * same code that builds the axes, the translation and the focal length.
 */
#include "world/local_camera.h"

#include <algorithm>
#include <cmath>

#include "maths/matrix3.h"
#include "world/zoom_optics.h"

namespace quorvel::client::physics {
namespace {

// Floor under 44 * camera_distance + 6: a setting of 0 gives 6 and is raised to this, 0.5 gives 28
// and 1 gives 50.
constexpr float kMinimumChaseDistance = 9.813613f;
constexpr float kChaseHeight = 4.9068065f;
constexpr float kFollowHeight = 2.4534032f;
constexpr float kClearance = 4.5f;

// Expects a unit quaternion, since nothing is normalised here. A quarter turn about z (w = z =
// 0.7071) gives a first column of (0, 1, 0), so the x axis lands on y.
Matrix3 RotationOf(const Quaternion& q) {
  const double w = q.w;
  const double x = q.x;
  const double y = q.y;
  const double z = q.z;
  Matrix3 r;
  r.m = {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - w * z),       2.0 * (x * z + w * y),
         2.0 * (x * y + w * z),       1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - w * x),
         2.0 * (x * z - w * y),       2.0 * (y * z + w * x),       1.0 - 2.0 * (x * x + y * y)};
  return r;
}

bool IsFiniteRotation(const Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Difference in single precision, product and sum in double.
float Approach(float from, float to, float k) {
  const float difference = to - from;
  return static_cast<float>(static_cast<double>(from) + static_cast<double>(difference) * k);
}

}  // namespace

void LocalCamera::SetMode(std::uint32_t n, const BodyState& tank, float camera_distance) {
  mode = static_cast<std::int32_t>(n % 3);
  // Only the chase view jumps into place; mode 2 glides from the rig's current state, or is placed
  // by Update if there is none.
  if (mode != 1) return;
  const Vector3 offset{-std::max(kMinimumChaseDistance, 44.0f * camera_distance + 6.0f), 0.0f, kChaseHeight};
  position = Plus(tank.position, RotateByEuler(offset, tank.euler));
  orientation = Quaternion::FromEuler(tank.euler);
  initialised = true;
}

bool LocalCamera::Update(Camera& camera, const BodyState& tank, const Heightfield& terrain, const Vector3& eye_point,
                         float camera_distance, float zoom, std::uint32_t elapsed_ms, std::uint32_t width,
                         std::uint32_t height) {
  Vector3 eye;
  Matrix3 rotation;
  bool replaced = false;
  if (mode == 0) {
    eye = Plus(tank.position, RotateByEuler(eye_point, tank.euler));
    rotation = RotationOf(Quaternion::FromEuler(tank.euler));
  } else {
    const float d = std::max(kMinimumChaseDistance, static_cast<float>(44.0 * camera_distance + 6.0));
    Vector3 target;
    Quaternion target_orientation;
    if (mode == 1) {
      target = Plus(tank.position, RotateByEuler(Vector3{-d, 0.0f, kChaseHeight}, tank.euler));
      target_orientation = Quaternion::FromEuler(tank.euler);
    } else {
      // The offset is not turned by the vehicle's angles, so this view stays level and keeps its
      // heading while the vehicle turns.
      target = Plus(tank.position, Vector3{-d, 0.0f, kFollowHeight});
      target_orientation = Quaternion::FromEuler(Vector3{0.0f, 0.0f, 0.0f});
    }
    // A rig carried past a float's range (the vehicle jumped to the float's
    // ends) would glide from inf or NaN for good: it starts afresh instead.
    replaced = initialised && !(IsFinite(position) && IsFiniteRotation(orientation));
    if (!initialised || replaced) {
      position = target;
      orientation = target_orientation;
      initialised = true;
    }
    // Share of the remaining gap closed this frame: 50 ms closes a quarter, and 200 ms or more
    // lands on the target without overshooting.
    const float k = std::min(1.0f, static_cast<float>(elapsed_ms) / 200.0f);
    position.x = Approach(position.x, target.x, k);
    position.y = Approach(position.y, target.y, k);
    position.z = Approach(position.z, target.z, k);
    const float w = static_cast<float>(terrain.columns - 1) * terrain.cell_size_x;
    const float h = static_cast<float>(terrain.rows - 1) * terrain.cell_size_y;
    // The ground is sampled only within one map size beyond each edge. A NaN coordinate fails
    // these comparisons too, so it never reaches Sample.
    if (position.x >= terrain.origin_x - w && position.x <= terrain.origin_x + 2.0f * w &&
        position.y >= terrain.origin_y - h && position.y <= terrain.origin_y + 2.0f * h) {
      // Runs after the glide and is stored in the rig, so the next frame starts from the raised
      // height.
      position.z = std::max(position.z, terrain.Sample(position.x, position.y).height + kClearance);
    }
    orientation = Quaternion::Slerp(orientation, target_orientation, k);
    eye = position;
    rotation = RotationOf(orientation);
  }
  // The body's x axis points forward, its y axis to the left.
  const Vector3 right = Transform(rotation, Vector3{0.0f, -1.0f, 0.0f});
  const Vector3 forward = Transform(rotation, Vector3{1.0f, 0.0f, 0.0f});
  const Vector3 up = Transform(rotation, Vector3{0.0f, 0.0f, 1.0f});
  camera = Camera{};
  const Vector3 axes[3] = {right, forward, up};
  for (int row = 0; row < 3; ++row) {
    camera.view[row][0] = axes[row].x;
    camera.view[row][1] = axes[row].y;
    camera.view[row][2] = axes[row].z;
    // Moves the eye to the view's origin: each row gives a point's distance from the eye along
    // that axis.
    camera.view[row][3] = -Dot(axes[row], eye);
  }
  camera.centre_x = width * 0.5;
  camera.centre_y = height * 0.5;
  const double half_field = static_cast<double>(world::ZoomFieldOfView(zoom)) * 0.5;
  // The field of view spans the width: at 90 degrees the tangent is 1, so a 1280 pixel wide view
  // gets a focal length of 640.
  camera.focal = static_cast<float>(1.0 / std::tan(half_field)) * camera.centre_x;
  return replaced;
}

}  // namespace quorvel::client::physics
