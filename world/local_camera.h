#pragma once

#include <cstdint>

#include "maths/vector3.h"
#include "physics/body_state.h"
#include "physics/heightfield.h"
#include "world/camera.h"

namespace quorvel::client::physics {

/// The view rig of the local mode. Mode 0 looks from the Tank's eye point
/// along its axes; mode 1 chases behind and above it in its own frame;
/// mode 2 follows behind along world -x, level. Modes 1 and 2 glide towards
/// their target.
struct LocalCamera {
  std::int32_t mode = 0;
  bool initialised = false;
  Vector3 position;
  Quaternion orientation{0.0f, 0.0f, 0.0f, 0.0f};

  /// mode = n mod 3; mode 1 is placed behind the Tank at once.
  void SetMode(std::uint32_t n, const BodyState& tank, float camera_distance);
  /// The camera of this frame. `eye_point` is in the body frame;
  /// `camera_distance` and `zoom` are the controls' values in [0, 1].
  /// True when the rig had left a float's range and was placed afresh at
  /// its target, as for a new vehicle.
  bool Update(Camera& camera, const BodyState& tank, const Heightfield& terrain, const Vector3& eye_point,
              float camera_distance, float zoom, std::uint32_t elapsed_ms, std::uint32_t width, std::uint32_t height);
};

}  // namespace quorvel::client::physics
