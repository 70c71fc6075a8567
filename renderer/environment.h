#pragma once

#include <cstdint>
#include <vector>

// Value types and pure functions of the renderer's environment lighting and
// sky. Everything is single precision, allocation-free and cannot fail other
// than by a false result.

namespace osk::renderer {

namespace environment {

struct Vector {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

/// Row-major: rows[r] holds row r.
struct Matrix3 {
  Vector rows[3];

  Vector Apply(const Vector& v) const;
};

struct SkySettings {
  bool enabled = false;
  bool dynamic_horizon = true;  // horizon colour comes from the caller of SkyColor
  Vector zenith_color{0.12f, 0.23f, 0.39f};
  Vector horizon_color{0.74f, 0.79f, 0.84f};
  float clouds = 0.3f;
};

struct Settings {
  bool enabled = false;
  bool shadows = true;
  bool sun_disc = true;
  bool terrain_normals = true;
  bool wide_pcf = true;
  float sun_diameter = 0.53f;  // degrees
  float shadow_normal_offset = 0.6f;
  float sun_azimuth = 315.0f;   // degrees
  float sun_elevation = 35.0f;  // degrees
  float ambient = 0.55f;
  float sun_strength = 0.8f;
  Vector sun_color{1.0f, 0.96f, 0.88f};
  SkySettings sky;
  bool dynamic_lights = false;
  float light_strength = 1.0f;
};

}  // namespace environment

/// The camera of the environment sky and lighting: three orthonormal world
/// axes (forward is the depth axis), the eye and the logical projection.
struct EnvironmentCamera {
  environment::Vector right;
  environment::Vector forward;
  environment::Vector up;
  environment::Vector position;
  float focal = 0.0f;
  float centre_x = 0.0f;
  float centre_y = 0.0f;
  float protected_top = 0.0f;  // logical y from which the 4:3 column is protected
};

/// One point light; the layout is the 48-byte record the GPU reads.
struct EnvironmentPointLight {
  environment::Vector position;
  float outer_radius = 0.0f;
  environment::Vector color;
  float strength = 0.0f;
  float inner_radius = 0.0f;
  float reserved[3] = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(EnvironmentPointLight) == 48);

/// The environment lighting of one frame.
struct EnvironmentLightingInput {
  std::vector<environment::Vector> terrain_shadow_vertices;  // three per triangle
  std::vector<environment::Vector> unit_shadow_vertices;     // three per triangle
  const void* generation = nullptr;                          // a change means new terrain
  std::vector<EnvironmentPointLight> point_lights;
  // Terrain normal field: RGBA8 normals in 0..1 encoding, alpha 1 where valid.
  std::uint32_t normal_width = 0;
  std::uint32_t normal_height = 0;
  float normal_origin_x = 0.0f;
  float normal_origin_y = 0.0f;
  float normal_extent_x = 0.0f;
  float normal_extent_y = 0.0f;
  std::vector<std::uint32_t> normal_texels;
};

namespace environment {

/// Angles in radians: x roll, y pitch, z yaw; Rz(yaw) * Ry(pitch) * Rx(roll).
Matrix3 RotationFromAngles(const Vector& angles);
/// u and v in -1..1 across the face; the result is not normalised.
Vector CubeFaceDirection(int face, float u, float v);
/// Lattice value noise in 0..1.
float ValueNoise(const Vector& p);
/// Not clamped; the caller clamps when it stores texels.
Vector SkyColor(const Vector& direction, const SkySettings& sky, const Vector& horizon);
Vector SunDirection(const Settings& settings);

bool InRange(float value, float low, float high);
bool IsUnitColor(const Vector& color);
bool IsValidSettings(const Settings& settings);
bool IsValidCamera(const EnvironmentCamera& camera);
bool IsValidPointLight(const EnvironmentPointLight& light);

}  // namespace environment
}  // namespace osk::renderer
