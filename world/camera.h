#pragma once

#include <array>
#include <cstdint>

#include "maths/vector3.h"

namespace quorvel::client {

/// The view record of the world scene: world-to-camera rows (right, depth,
/// up; fourth element -(eye . axis)) and a pinhole projection in pixels.
struct Camera {
  double view[3][4] = {};
  double focal = 480.0;
  double centre_x = 320.0;
  double centre_y = 240.0;
  float near_plane = 0.25f;
  float far_plane = 10000.0f;
};

/// Six world-space planes (a, b, c, d), inside where a*x + b*y + c*z + d >= 0,
/// each normalised to a unit normal.
struct FrustumPlanes {
  static constexpr int kNear = 0;
  static constexpr int kFar = 1;
  static constexpr int kLeft = 2;
  static constexpr int kRight = 3;
  static constexpr int kTop = 4;
  static constexpr int kBottom = 5;
  double planes[6][4] = {};
};

/// A point in camera space (right, depth, up) and on the screen.
struct ProjectedPoint {
  float right = 0.0f;
  float depth = 0.0f;
  float up = 0.0f;
  float screen_x = 0.0f;
  float screen_y = 0.0f;
  float z = 0.0f;
  float inverse_depth = 0.0f;
};

/// Unit vector of v; throws std::runtime_error "Degenerate camera direction"
/// when v is shorter than 1e-10.
physics::Vector3 NormalizeCameraDirection(const physics::Vector3& v);

/// A camera at eye looking at target with z up, focal length 0.75 * width.
/// Throws "Degenerate camera direction" for a zero or vertical view.
Camera MakeLookAtCamera(const physics::Vector3& eye, const physics::Vector3& target, std::uint32_t width,
                        std::uint32_t height);

/// The frustum of the screen rectangle shifted by 0.625 pixel up and left;
/// `normalise` false keeps the planes' natural scale (pixels times depth).
FrustumPlanes BuildFrustumPlanes(const Camera& camera, std::uint32_t width, std::uint32_t height,
                                 bool normalise = true);

/// Unnormalised distance of a camera-space point (right, depth, up) to one of
/// the frustum planes (0 near .. 5 bottom; any other value counts as bottom).
float ClipPlaneDistance(const physics::Vector3& point, int plane, const Camera& camera, std::uint32_t width,
                        std::uint32_t height);

/// The eye of the view, -(R^T t) with R the rows of `view` and t their fourth
/// elements, in double.
std::array<double, 3> CameraEye(const Camera& camera);

/// Camera-space and screen position of a world point. Depth is not tested:
/// callers reject points at or behind the near plane first.
ProjectedPoint ProjectPoint(const physics::Vector3& point, const Camera& camera);

}  // namespace quorvel::client
