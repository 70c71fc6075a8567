#pragma once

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

}  // namespace quorvel::client
