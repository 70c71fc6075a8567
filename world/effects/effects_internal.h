/*
 * Bundles what the drawing steps of one frame share and gives EffectPoint its component-wise
 * arithmetic. The three conversions copy x, y and z unchanged between the effect, physics and
 * sound types, so no axis is swapped or scaled on the way.
 */
#pragma once

// Shared by the effects' source files: the frame being drawn and small vector helpers.

#include <cmath>
#include <cstdint>

#include "net/session/game_session.h"
#include "world/effects/effects.h"

namespace quorvel::client {

// Holds the session and camera by reference, so it must not outlive either of them.
struct Effects::FrameContext {
  GameSession& session;
  const Camera& camera;
  std::uint64_t now = 0;
  ConnectionView connection;
  bool show_support_jets = false;
  EffectPoint eye;
};

namespace effects_detail {

inline EffectPoint ToPoint(const physics::Vector3& v) { return {v.x, v.y, v.z}; }
inline physics::Vector3 ToVector(const EffectPoint& p) { return {p.x, p.y, p.z}; }
inline SoundVector ToSound(const EffectPoint& p) { return {p.x, p.y, p.z}; }
inline EffectPoint Add(const EffectPoint& a, const EffectPoint& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline EffectPoint Sub(const EffectPoint& a, const EffectPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline EffectPoint Scale(const EffectPoint& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const EffectPoint& a, const EffectPoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(const EffectPoint& a) { return std::sqrt(Dot(a, a)); }
// Operand order matters: x cross y gives +z, and swapping the two flips the sign.
inline EffectPoint Cross(const EffectPoint& a, const EffectPoint& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
/// The camera's eye (CameraEye) in single precision.
EffectPoint EyePoint(const Camera& camera);

}  // namespace effects_detail

}  // namespace quorvel::client
