/*
 * Computes the sky colour, sun direction, cube face directions and value noise for the environment
 * lighting, and checks the settings, camera and lights given to it. SkyColor normalises a
 * direction, blends horizon to zenith and lays clouds over it from four octaves of ValueNoise. The
 * validators share InRange, which turns away NaN and infinity. Nothing here keeps state, so the
 * functions can be called in any order.
 */
#include "renderer/environment.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace osk::renderer::environment {
namespace {

float Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool IsFinite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float Smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

float Clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// floor() as a 32-bit lattice index; values beyond the int32 range (and NaN)
// are pinned so the conversion stays defined.
int32_t LatticeIndex(float value) {
  const float f = std::floor(value);
  // The negated test is also true for NaN, which a plain f < limit would let through to the cast.
  if (!(f >= -2147483648.0f)) return INT32_MIN;
  // 2147483648 is exact as a float, while INT32_MAX is not, so the bound is tested with >=.
  if (f >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(f);
}

// Mixes the three per-axis products into one hash and scales its low 16 bits to 0..1, both ends
// included.
float CornerValue(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a ^ b ^ c;
  h ^= h >> 13;
  h *= 0x85EBCA6Bu;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

}  // namespace

Vector Matrix3::Apply(const Vector& v) const { return {Dot(rows[0], v), Dot(rows[1], v), Dot(rows[2], v)}; }

// A yaw of 90 degrees alone gives rows (0, -1, 0), (1, 0, 0) and (0, 0, 1), which turn +x into +y.
Matrix3 RotationFromAngles(const Vector& angles) {
  const float c0 = std::cos(angles.x), s0 = std::sin(angles.x);
  const float c1 = std::cos(angles.y), s1 = std::sin(angles.y);
  const float c2 = std::cos(angles.z), s2 = std::sin(angles.z);
  Matrix3 m;
  m.rows[0] = {c2 * c1, c2 * s1 * s0 - s2 * c0, s2 * s0 + s1 * c2 * c0};
  m.rows[1] = {s2 * c1, s1 * s0 * s2 + c2 * c0, s1 * c0 * s2 - c2 * s0};
  m.rows[2] = {-s1, c1 * s0, c1 * c0};
  return m;
}

// One component is always 1 or -1, so for finite u and v the direction never has zero length. Any
// face outside 0..4 is treated as the -z face.
Vector CubeFaceDirection(int face, float u, float v) {
  switch (face) {
    case 0:
      return {1.0f, -v, -u};
    case 1:
      return {-1.0f, -v, u};
    case 2:
      return {u, 1.0f, v};
    case 3:
      return {u, -1.0f, -v};
    case 4:
      return {u, -v, 1.0f};
    default:
      return {-u, -v, -1.0f};
  }
}

float ValueNoise(const Vector& p) {
  const int32_t ix = LatticeIndex(p.x), iy = LatticeIndex(p.y), iz = LatticeIndex(p.z);
  // Where LatticeIndex pinned the index, the difference can be huge; the clamp keeps the blend
  // weights within 0..1.
  const float fx = Clamp01(p.x - static_cast<float>(ix));
  const float fy = Clamp01(p.y - static_cast<float>(iy));
  const float fz = Clamp01(p.z - static_cast<float>(iz));
  const float sx = Smoothstep(fx), sy = Smoothstep(fy), sz = Smoothstep(fz);

  // Wrapping 32-bit products: the hashes are defined on the two's complement bits.
  const uint32_t ux = static_cast<uint32_t>(ix), uy = static_cast<uint32_t>(iy);
  const uint32_t uz = static_cast<uint32_t>(iz);
  // The unsigned + 1 wraps, so index -1 has corner 0 as its upper neighbour and cells on both
  // sides of zero share their corner values.
  const uint32_t hx0 = ux * 0x8DA6B343u, hx1 = (ux + 1u) * 0x8DA6B343u;
  const uint32_t hy0 = uy * 0xD8163841u, hy1 = (uy + 1u) * 0xD8163841u;

  float sum = 0.0f;
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t hz = (uz + k) * 0xCB1AB31Fu;
    // The eight corner weights add up to 1, which keeps the sum within the range of the corner
    // values.
    const float wz = k == 0 ? 1.0f - sz : sz;
    sum += CornerValue(hx0, hy0, hz) * (1.0f - sx) * (1.0f - sy) * wz;
    sum += CornerValue(hx1, hy0, hz) * sx * (1.0f - sy) * wz;
    sum += CornerValue(hx0, hy1, hz) * (1.0f - sx) * sy * wz;
    sum += CornerValue(hx1, hy1, hz) * sx * sy * wz;
  }
  return sum;
}

Vector SkyColor(const Vector& direction, const SkySettings& sky, const Vector& horizon) {
  const float length = std::sqrt(Dot(direction, direction));
  // A direction without a usable length gets the configured horizon colour, even when
  // dynamic_horizon is set.
  if (!std::isfinite(length) || !(length > 0.0f)) return sky.horizon_color;
  const Vector d{direction.x / length, direction.y / length, direction.z / length};
  const Vector h = sky.dynamic_horizon ? horizon : sky.horizon_color;

  // The blend is 0 at and below the horizon and 1 straight up. The exponent below 1 makes it rise
  // early: d.z = 0.5 already gives about 0.68.
  const float t = std::pow(d.z > 0.0f ? d.z : 0.0f, 0.55f);
  Vector colour{h.x + (sky.zenith_color.x - h.x) * t, h.y + (sky.zenith_color.y - h.y) * t,
                h.z + (sky.zenith_color.z - h.z) * t};

  if (sky.clouds > 0.0f && d.z > 0.0f) {
    float sum = 0.0f;
    float frequency = 4.0f, amplitude = 0.57f;
    for (int octave = 0; octave < 4; ++octave) {
      sum += amplitude * ValueNoise({d.x * frequency + 17.0f, d.y * frequency - 9.0f, d.z * frequency});
      frequency *= 2.0f;
      amplitude *= 0.5f;
    }
    // A noise sum up to 0.43 leaves the sky clear, 0.575 gives half cover and 0.72 or more full
    // cover, before scaling by the clouds setting. The last factor fades clouds in between the
    // horizon and d.z = 0.15, so they have no hard edge there.
    const float cover = Smoothstep(Clamp01((sum - 0.43f) / 0.29f)) * sky.clouds * Smoothstep(Clamp01(d.z / 0.15f));
    const Vector cloud{h.x + (1.0f - h.x) * 0.6f, h.y + (1.0f - h.y) * 0.6f, h.z + (1.0f - h.z) * 0.6f};
    colour = {colour.x + (cloud.x - colour.x) * cover, colour.y + (cloud.y - colour.y) * cover,
              colour.z + (cloud.z - colour.z) * cover};
  }
  return colour;
}

// Azimuth 0 points along +x and 90 along +y, while elevation 90 points along +z. The result has
// unit length; 315 and 35 degrees give about (0.58, -0.58, 0.57).
Vector SunDirection(const Settings& settings) {
  const float az = settings.sun_azimuth * 0.017453292f;
  const float el = settings.sun_elevation * 0.017453292f;
  return {std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)};
}

bool InRange(float value, float low, float high) { return std::isfinite(value) && low <= value && value <= high; }

bool IsUnitColor(const Vector& color) {
  return InRange(color.x, 0.0f, 1.0f) && InRange(color.y, 0.0f, 1.0f) && InRange(color.z, 0.0f, 1.0f);
}

bool IsValidSettings(const Settings& s) {
  return InRange(s.sun_diameter, 0.05f, 3.0f) && InRange(s.shadow_normal_offset, 0.0f, 10.0f) &&
         InRange(s.sun_azimuth, -360.0f, 360.0f) && InRange(s.sun_elevation, 0.0f, 90.0f) &&
         InRange(s.ambient, 0.0f, 2.0f) && InRange(s.sun_strength, 0.0f, 2.0f) && IsUnitColor(s.sun_color) &&
         IsUnitColor(s.sky.zenith_color) && IsUnitColor(s.sky.horizon_color) && InRange(s.sky.clouds, 0.0f, 1.0f) &&
         InRange(s.light_strength, 0.0f, 4.0f);
}

bool IsValidCamera(const EnvironmentCamera& c) {
  if (!IsFinite(c.position) || !IsFinite(c.right) || !IsFinite(c.forward) || !IsFinite(c.up)) {
    return false;
  }
  for (const Vector* axis : {&c.right, &c.forward, &c.up}) {
    // Compares the squared length, so an axis may be about 1 percent too long or short. The
    // negated form also rejects NaN.
    if (!(std::fabs(Dot(*axis, *axis) - 1.0f) < 0.02f)) return false;
  }
  // For unit axes the dot product is the cosine of their angle, so 0.02 allows roughly 1.1 degrees
  // away from a right angle.
  if (!(std::fabs(Dot(c.right, c.forward)) < 0.02f) || !(std::fabs(Dot(c.right, c.up)) < 0.02f) ||
      !(std::fabs(Dot(c.forward, c.up)) < 0.02f)) {
    return false;
  }
  return InRange(c.focal, 0.01f, 1000000.0f) && InRange(c.centre_x, -8192.0f, 8192.0f) &&
         InRange(c.centre_y, -8192.0f, 8192.0f) && InRange(c.protected_top, 0.0f, 8192.0f);
}

// Negative strengths down to -16 are accepted. Equal radii pass too, so code that divides by outer
// minus inner must expect zero.
bool IsValidPointLight(const EnvironmentPointLight& light) {
  return IsFinite(light.position) && IsUnitColor(light.color) && InRange(light.strength, -16.0f, 16.0f) &&
         InRange(light.inner_radius, 0.0f, 100000.0f) && InRange(light.outer_radius, 0.001f, 100000.0f) &&
         light.inner_radius <= light.outer_radius;
}

}  // namespace osk::renderer::environment
