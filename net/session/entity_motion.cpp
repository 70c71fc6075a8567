/*
 * Moves a remote entity's body one frame at a time. InsertSnapshot keeps the queue in time order;
 * InterpolateEntity saves the motion, lets AdvanceMotion take the due snapshots, and restores the
 * saved values if the result is not finite. Applied snapshots change velocity and spin at once,
 * while position and angles are gathered in a Produced and then approached through the correction
 * and the angle smoothing. Dead reckoning runs last, on the body's own velocity and spin. The
 * first position places the body directly, and a reset freezes it.
 */
#include "net/session/entity_motion.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "maths/matrix3.h"
#include "net/session/presentation_rotation.h"

namespace quorvel::client {
namespace {

constexpr double kMaxBlendMs = 500.0;
constexpr double kMaxReckoningMs = 550.0;
constexpr double kMaxPropagationMs = 250.0;
constexpr double kReckoningStepMs = 110.0;
constexpr int kMaxReckoningSteps = 5;
constexpr double kCorrectionPerMs = 0.0025;  // works a correction off in about 400 ms
constexpr float kSmallestCorrection = 0.00001f;
constexpr double kAngleSettled = 0.005;
constexpr float kAngleBlend = 0.2f;

// Where this frame's snapshots put the entity at render time; an empty field leaves the running
// correction or target angles as they are.
struct Produced {
  std::optional<Vector3> position;
  std::optional<Vector3> angles;
};

void SetAngles(physics::BodyState& body, const Vector3& angles) {
  body.euler = angles;
  body.orientation = physics::Matrix3::FromEuler(angles);
}

// Works on a scratch body so the real one stays untouched. A negative time is run as a reversed
// spin over a positive one: -100 ms becomes 0.1 s of negated spin.
Vector3 PropagateAngles(const Vector3& angles, const Vector3& spin, double p_ms) {
  physics::BodyState scratch = DefaultBodyState();
  SetAngles(scratch, angles);
  scratch.spin = p_ms >= 0.0 ? spin : physics::Negated(spin);
  scratch.IntegrateOrientation(std::abs(p_ms) / 1000.0);
  return scratch.euler;
}

Vector3 Along(const Vector3& v, double ms) { return physics::Scaled(v, static_cast<float>(ms / 1000.0)); }

void ResetToSnapshot(EntityMotion& motion, const MotionSnapshot& s) {
  physics::BodyState& body = motion.body;
  if (s.has_position) body.position = s.position;
  if (s.has_angles) SetAngles(body, s.angles);
  body.velocity = {};
  body.acceleration = {};
  body.spin = {};
  body.angular_acceleration = {};
  motion.correction = {};
  motion.smoothing_angles = false;
  motion.frozen = true;
  // Raises the times of components the reset lacks as well, so older data for them that arrives
  // late is dropped by KeepFreshComponents.
  for (double& t : motion.component_times) t = std::max(t, s.time_ms);
}

void ApplySnapshot(EntityMotion& motion, const MotionSnapshot& s, double p_ms, Produced& produced) {
  if (s.reset) {
    ResetToSnapshot(motion, s);
    // Whatever earlier snapshots of this frame produced would pull the
    // entity back to where it stood before the reset.
    produced = {};
    return;
  }
  physics::BodyState& body = motion.body;
  motion.frozen = false;
  const Vector3 old_velocity = body.velocity;
  const Vector3 old_spin = body.spin;
  if (s.has_velocity) body.velocity = s.velocity;
  if (s.has_spin) body.spin = s.spin;
  if (s.has_position) {
    // Uses the velocity set just above, so that has to come first. Position 10 with velocity 20
    // and p_ms 50 gives 11.
    produced.position = physics::Plus(s.position, Along(body.velocity, p_ms));
  } else if (s.has_velocity && produced.position) {
    // The earlier position was already carried by the old velocity, so only the difference is
    // added: from 20 to 30 over 50 ms that is 0.5.
    produced.position = physics::Plus(*produced.position, Along(physics::Minus(body.velocity, old_velocity), p_ms));
  }
  if (s.has_angles) {
    produced.angles = PropagateAngles(s.angles, body.spin, p_ms);
  } else if (s.has_spin && produced.angles) {
    produced.angles = PropagateAngles(*produced.angles, physics::Minus(body.spin, old_spin), p_ms);
  }
}

// Drops the components that newer data already set; false when none is left.
bool KeepFreshComponents(EntityMotion& motion, MotionSnapshot& s) {
  // Same order as EntityMotion::Component; component_times is read with the same index.
  bool* present[4] = {&s.has_position, &s.has_velocity, &s.has_angles, &s.has_spin};
  bool any = false;
  for (int c = 0; c < 4; ++c) {
    if (!*present[c]) continue;
    double& time = motion.component_times[c];
    // An equal time counts as old, which drops a repeated snapshot, but a reset with an equal time
    // still gets through.
    if (time > s.time_ms || (time == s.time_ms && !s.reset)) {
      *present[c] = false;
      continue;
    }
    time = s.time_ms;
    any = true;
  }
  return any;
}

// Takes the smaller of |a + b| and |a - b|, because q and -q stand for the same rotation.
double QuaternionDistance(const Quaternion& a, const Quaternion& b) {
  const double sw = double(a.w) + b.w, sx = double(a.x) + b.x, sy = double(a.y) + b.y, sz = double(a.z) + b.z;
  const double dw = double(a.w) - b.w, dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return std::sqrt(std::min(sw * sw + sx * sx + sy * sy + sz * sz, dw * dw + dx * dx + dy * dy + dz * dz));
}

// What a frame's update may carry past a float's range.
bool IsFinite(const EntityMotion& motion) {
  using physics::IsFinite;
  const physics::BodyState& body = motion.body;
  return IsFinite(body.position) && IsFinite(body.euler) && IsFinite(body.velocity) && IsFinite(body.spin) &&
         IsFinite(motion.correction) && IsFinite(motion.target_angles) &&
         std::all_of(body.orientation.m.begin(), body.orientation.m.end(), [](double v) { return std::isfinite(v); });
}

void SmoothAngles(EntityMotion& motion, double h_ms) {
  if (!motion.smoothing_angles) return;
  physics::BodyState& body = motion.body;
  // The target keeps turning with the spin, as the body does during reckoning; a fixed target
  // would pull a spinning entity back.
  motion.target_angles = PropagateAngles(motion.target_angles, body.spin, h_ms);
  // No rotation turns towards angles past a float's range; the frame is held (see InterpolateEntity).
  if (!physics::IsFinite(motion.target_angles) || !physics::IsFinite(body.euler)) return;
  const Quaternion from = Quaternion::FromEuler(body.euler);
  const Quaternion to = Quaternion::FromEuler(motion.target_angles);
  if (QuaternionDistance(from, to) < kAngleSettled) {
    body.euler = motion.target_angles;
    motion.smoothing_angles = false;
  } else {
    // Covers a fifth of the remaining turn per call, whatever h_ms is.
    body.euler = physics::ToEuler(ToMatrix(Quaternion::Slerp(from, to, kAngleBlend)));
  }
  body.orientation = physics::Matrix3::FromEuler(body.euler);
}

void BlendCorrection(EntityMotion& motion, double h_ms) {
  if (physics::Length(motion.correction) <= kSmallestCorrection) {
    motion.correction = {};
    return;
  }
  // A 16 ms step moves 0.04 of what is left; the cap at 1 keeps a step over 400 ms from
  // overshooting.
  const Vector3 part = physics::Scaled(motion.correction, static_cast<float>(std::min(h_ms * kCorrectionPerMs, 1.0)));
  motion.body.position = physics::Plus(motion.body.position, part);
  motion.correction = physics::Minus(motion.correction, part);
}

}  // namespace

std::size_t InsertSnapshot(EntityMotion& motion, const MotionSnapshot& snapshot) {
  auto& queue = motion.snapshots;
  const auto later = std::upper_bound(queue.begin(), queue.end(), snapshot.time_ms,
                                      [](double t, const MotionSnapshot& s) { return t < s.time_ms; });
  queue.insert(later, snapshot);
  std::size_t dropped = 0;
  // With a full queue, a snapshot older than all the others lands at the front and is itself the
  // one dropped.
  while (queue.size() > kMaxSnapshotsPerEntity) {
    queue.pop_front();
    ++dropped;
  }
  return dropped;
}

ReckoningSteps SplitReckoning(double ms) {
  ReckoningSteps steps;
  const double whole = std::floor(ms);
  // For 250.5 ms, 250 / 110 gives 2, plus 1 makes 3 steps: 83, 83 and 84.5. At 550 ms the sum is
  // 6, and the limit holds it to five steps of 110.
  steps.count = std::min(static_cast<int>(whole / kReckoningStepMs) + 1, kMaxReckoningSteps);
  const double step = std::floor(whole / steps.count);
  for (int k = 0; k + 1 < steps.count; ++k) steps.ms[k] = step;
  steps.ms[steps.count - 1] = ms - step * (steps.count - 1);
  return steps;
}

namespace {

void AdvanceMotion(EntityMotion& motion, double render_ms, double interval_ms, double average_interval_ms,
                   double fixed_step_ms) {
  // A negative average means there is none, and the frame's own interval stands in.
  const double interval = average_interval_ms < 0.0 ? interval_ms : average_interval_ms;
  const double blend_ms = fixed_step_ms >= 0.0 ? fixed_step_ms : std::min(interval_ms, kMaxBlendMs);
  const double reckon_ms = std::clamp(interval_ms, 0.0, kMaxReckoningMs);
  physics::BodyState& body = motion.body;

  // Looks half an interval ahead, so a snapshot is used in the frame nearest its time: at 1000
  // with an interval of 20, one stamped 1008 is due and one stamped 1012 waits.
  const double horizon = render_ms + interval / 2.0;
  bool initialised_now = false;
  Produced produced;
  while (!motion.snapshots.empty() && motion.snapshots.front().time_ms <= horizon) {
    MotionSnapshot s = motion.snapshots.front();
    motion.snapshots.pop_front();
    if (s.reset) {
      const double newest = *std::max_element(motion.component_times.begin(), motion.component_times.end());
      // A reset older than any component already accepted is skipped whole, since it would undo
      // newer motion.
      if (s.time_ms < newest) continue;
    }
    if (!KeepFreshComponents(motion, s)) continue;
    // Negative when the horizon let in a snapshot later than render time, which is then carried
    // backwards.
    const double p_ms = std::clamp(render_ms - s.time_ms, -kMaxPropagationMs, kMaxPropagationMs);
    if (!motion.initialised) {
      if (s.has_position) {
        body.position = s.position;
        body.drag_enabled = false;
        body.unaccelerated = true;
        if (s.has_angles) body.euler = s.angles;
        body.orientation = physics::Matrix3::FromEuler(body.euler);
        motion.initialised = true;
        initialised_now = true;
        ApplySnapshot(motion, s, p_ms, produced);
      } else if (s.reset) {
        ResetToSnapshot(motion, s);
      } else {
        // Without a position the entity cannot start yet; these values wait on the body, and the
        // first position is carried with this velocity unless it brings its own.
        if (s.has_velocity) body.velocity = s.velocity;
        if (s.has_spin) body.spin = s.spin;
        if (s.has_angles) SetAngles(body, s.angles);
      }
      continue;
    }
    ApplySnapshot(motion, s, p_ms, produced);
  }

  if (!motion.initialised) return;
  // The starting frame takes the pose outright, with no blending or reckoning, as p_ms has already
  // carried it towards render time.
  if (initialised_now) {
    if (produced.position) body.position = *produced.position;
    if (produced.angles) SetAngles(body, *produced.angles);
    return;
  }
  // Replaces the old correction instead of adding to it: the error is measured from where the body
  // stands now, so it already contains the part not yet worked off.
  if (produced.position) motion.correction = physics::Minus(*produced.position, body.position);
  if (produced.angles) {
    motion.target_angles = *produced.angles;
    motion.smoothing_angles = true;
  }
  if (motion.frozen || reckon_ms == 0.0) return;

  BlendCorrection(motion, blend_ms);
  SmoothAngles(motion, blend_ms);
  const ReckoningSteps steps = SplitReckoning(reckon_ms);
  for (int k = 0; k < steps.count; ++k) {
    body.IntegrateOrientation(steps.ms[k] / 1000.0);
    body.IntegratePosition(steps.ms[k] / 1000.0);
  }
}

}  // namespace

bool InterpolateEntity(EntityMotion& motion, double render_ms, double interval_ms, double average_interval_ms,
                       double fixed_step_ms) {
  // The server may send positions, speeds and spins near a float's largest
  // value; a frame that carries the motion past it is not taken.
  const physics::BodyState body = motion.body;
  const Vector3 correction = motion.correction;
  const Vector3 target_angles = motion.target_angles;
  const bool initialised = motion.initialised;
  const bool smoothing_angles = motion.smoothing_angles;
  const bool frozen = motion.frozen;
  AdvanceMotion(motion, render_ms, interval_ms, average_interval_ms, fixed_step_ms);
  if (IsFinite(motion)) return true;
  // The queue and component_times are not restored, so snapshots taken by the refused frame stay
  // consumed and are not applied again in the next one.
  motion.body = body;
  motion.correction = correction;
  motion.target_angles = target_angles;
  motion.initialised = initialised;
  motion.smoothing_angles = smoothing_angles;
  motion.frozen = frozen;
  return false;
}

}  // namespace quorvel::client
