/*
 * Builds the drawn vehicle pose and picks between server and predicted values. BlendPose
 * interpolates between two steps, and FadeCorrection lays the rest of a correction over a pose,
 * weighted by CorrectionWeight. Both derive matrix and Euler angles from one quaternion, so the
 * two fields describe the same rotation.
 */
#include "net/session/pose_correction.h"

#include <cmath>

#include "maths/matrix3.h"
#include "net/session/presentation_rotation.h"

namespace quorvel::client {

using physics::Vector3;

float DeadBandAxis(float authoritative, float predicted, float step) {
  // Written as a negation so that a NaN step also takes the exact path.
  if (!(step > 0.0f)) return authoritative;
  const double a = authoritative;
  const double p = predicted;
  // Doubles keep the small slack from being rounded away at large coordinates. With authoritative
  // 10 and step 0.5, a prediction of 9.6 stays and 10.2 becomes 10; a NaN prediction fails the
  // test.
  if (a - step - kDeadBandSlack <= p && p <= a + kDeadBandSlack) return predicted;
  return authoritative;
}

Vector3 DeadBand(const Vector3& authoritative, const Vector3& predicted, const Vector3& step) {
  return {DeadBandAxis(authoritative.x, predicted.x, step.x), DeadBandAxis(authoritative.y, predicted.y, step.y),
          DeadBandAxis(authoritative.z, predicted.z, step.z)};
}

bool HasFiniteMotion(const physics::BodyState& state) {
  for (const double v : state.orientation.m) {
    if (!std::isfinite(v)) return false;
  }
  return physics::IsFinite(state.position) && physics::IsFinite(state.velocity) && physics::IsFinite(state.euler) &&
         physics::IsFinite(state.spin);
}

double CorrectionWeight(std::uint64_t now_ms, std::uint64_t correction_ms) {
  // The comparison comes first because the unsigned difference would wrap.
  const double elapsed = now_ms > correction_ms ? static_cast<double>(now_ms - correction_ms) : 0.0;
  return std::exp(-elapsed / kCorrectionFadeMs);
}

physics::BodyState BlendPose(const physics::BodyState& previous, const physics::BodyState& current, float alpha) {
  physics::BodyState pose = current;
  pose.position =
      physics::Plus(previous.position, physics::Scaled(physics::Minus(current.position, previous.position), alpha));
  const Quaternion turned =
      Quaternion::Slerp(Quaternion::FromEuler(previous.euler), Quaternion::FromEuler(current.euler), alpha);
  pose.orientation = ToMatrix(turned);
  pose.euler = physics::ToEuler(pose.orientation);
  return pose;
}

physics::BodyState FadeCorrection(const physics::BodyState& pose, const PoseCorrection& correction,
                                  std::uint64_t now_ms) {
  const float weight = static_cast<float>(CorrectionWeight(now_ms, correction.time_ms));
  physics::BodyState faded = pose;
  faded.position = physics::Plus(pose.position, physics::Scaled(correction.offset, weight));
  const Quaternion share = Quaternion::Slerp(Quaternion{}, correction.rotation, weight);
  // The share stands on the left, so it turns the already rotated pose about the outer axes.
  faded.orientation = ToMatrix(Multiply(share, Quaternion::FromEuler(pose.euler)));
  faded.euler = physics::ToEuler(faded.orientation);
  return faded;
}

}  // namespace quorvel::client
