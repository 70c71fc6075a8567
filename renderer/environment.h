#pragma once

namespace osk::renderer {

namespace environment {

/// A direction, an RGB colour (0..1 per channel) or a position.
struct Vector {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

/// Row-major: rows[r] is row r.
struct Matrix3 {
  Vector rows[3];
};

}  // namespace environment

/// Camera of the environment sky and lighting: unit axes, mutually orthogonal.
struct EnvironmentCamera {
  environment::Vector right;
  environment::Vector forward;
  environment::Vector up;
  environment::Vector position;
  float focal = 1.0f;
  float centre_x = 0.0f;
  float centre_y = 0.0f;
  float protected_top = 0.0f;  // a logical y coordinate
};

struct EnvironmentLightingInput;

}  // namespace osk::renderer
