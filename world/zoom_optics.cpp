#include "world/zoom_optics.h"

#include <cmath>

#include "world/audio/sound_id.h"

namespace quorvel::client::world {
namespace {

// The unzoomed field of view is rounded to float from a double computation on
// this exact argument (not 1.25), and full zoom is 5 degrees.
const float kFieldOfView0 = static_cast<float>(2.0 * std::atan(1.2499999813735487));
constexpr double kFieldOfViewZoomed = 0.0872664600610733;

}  // namespace

float ZoomFieldOfView(float z) {
  float zc = z;
  if (zc > 1.0f) zc = 1.0f;
  if (zc < 0.0f) zc = 0.0f;
  const double fov0 = kFieldOfView0;
  return static_cast<float>(static_cast<double>(zc) * (kFieldOfViewZoomed - fov0) + fov0);
}

float ZoomMagnification(float z) {
  const double fov = ZoomFieldOfView(z);
  const double fov0 = kFieldOfView0;
  return static_cast<float>(std::tan(fov0 * 0.5) / std::tan(fov * 0.5));
}

float ZoomedLookScale(float value, float z, bool fast, bool slow) {
  const float m = ZoomMagnification(z);
  float s = static_cast<float>(1.0f / m);
  if (fast) s = static_cast<float>(s * 3.0f);
  if (slow) s = static_cast<float>(s / 3.0f);
  return s * value;
}

float LookScale(float value, bool fast, bool slow) {
  float c = fast ? 3.0f : 1.0f;
  if (slow) c = static_cast<float>(c / 3.0f);
  return c * value;
}

int ZoomSoundTracker::Step(float z) {
  // A NaN compares unequal, so it counts as a change.
  const bool changed = !(z == last_value);
  if (changed) rising = z > last_value;
  int sound = -1;
  if (changed != moving) {
    if (changed) {
      sound = rising ? kSoundZoominHead : kSoundZoomoutHead;
    } else {
      sound = rising ? kSoundZoominTail : kSoundZoomoutTail;
    }
  }
  last_value = z;
  moving = changed;
  return sound;
}

}  // namespace quorvel::client::world
