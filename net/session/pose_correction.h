#pragma once

// What is drawn of the own vehicle: the predicted state blended between the
// last two steps, plus the visible difference left by the last correction,
// which fades out with exp(-t / 100 ms). Also the dead band that keeps a
// prediction the wire's quantisation cannot tell from the server's value.

#include <cstdint>

#include "maths/vector3.h"
#include "physics/body_state.h"

namespace quorvel::client {

inline constexpr double kCorrectionFadeMs = 100.0;
/// Slack of the dead band, beyond the quantisation step.
inline constexpr double kDeadBandSlack = 1e-5;

/// The difference between the pose drawn before a correction and the pose
/// predicted after it.
struct PoseCorrection {
  physics::Vector3 offset;
  physics::Quaternion rotation;  // identity: none
  std::uint64_t time_ms = 0;
};

/// The predicted value when the server's value, quantised with `step`
/// (0 = exact), may stand for it: authoritative - step - slack <= predicted
/// <= authoritative + slack. Otherwise the authoritative value.
float DeadBandAxis(float authoritative, float predicted, float step);
physics::Vector3 DeadBand(const physics::Vector3& authoritative, const physics::Vector3& predicted,
                          const physics::Vector3& step);

/// Position, velocity, angles, spin and orientation are all finite: a state
/// that can be drawn and stepped on.
bool HasFiniteMotion(const physics::BodyState& state);

/// exp(-elapsed / 100 ms); 1 when `now_ms` is not after the correction.
double CorrectionWeight(std::uint64_t now_ms, std::uint64_t correction_ms);

/// `previous` moved toward `current` by alpha in position (linear) and
/// orientation (slerp); the rest of the state is `current`'s.
physics::BodyState BlendPose(const physics::BodyState& previous, const physics::BodyState& current, float alpha);

/// `pose` with the correction's remaining share added to its position and
/// orientation.
physics::BodyState FadeCorrection(const physics::BodyState& pose, const PoseCorrection& correction,
                                  std::uint64_t now_ms);

}  // namespace quorvel::client
