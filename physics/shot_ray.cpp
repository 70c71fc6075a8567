/*
 * Turns a body's pose, a gun mount and three random values into the start and end of one shot. The
 * muzzle is placed first because the direction to the target is measured from it; then the length
 * is drawn, an aim frame chosen and the end scattered sideways in that frame. Nothing is kept
 * between calls.
 */
#include "physics/shot_ray.h"

#include <algorithm>
#include <cmath>

#include "maths/matrix3.h"

namespace quorvel::client::physics {
namespace {

constexpr float kMuzzleRaise = 0.2f;
constexpr float kUnaimedSpread = 0.6f;
constexpr float kSmallTargetSpread = 0.4f;
constexpr std::uint32_t kRandomRange = 9000;

// Gives 0 to 8999, slightly unevenly: of the 32768 masked inputs, four land on each step up to
// 5767 but three on each later one.
std::uint32_t RandomSteps(std::uint16_t r) { return (r & 0x7fffu) % kRandomRange; }

// Projectiles and small units: Flak shell, Pulse shell, Hunter, Mine,
// Piercer, Thumper, Caltrop, Orbital bomb.
bool IsSmallTarget(std::int32_t entity_type) {
  switch (entity_type) {
    case 5:
    case 6:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The side axis s is level, so the frame has no roll; a vertical direction leaves s zero, and the
// y axis stands in.
Vector3 BasisFromDirection(const Vector3& direction) {
  const Vector3 f = NormalizedOr(direction, {1.0f, 0.0f, 0.0f});
  const Vector3 s = NormalizedOr({-f.y, f.x, 0.0f}, {0.0f, 1.0f, 0.0f});
  const Vector3 u = NormalizedOr(Cross(f, s), {0.0f, 0.0f, 1.0f});
  Matrix3 m;
  m.m = {f.x, s.x, u.x, f.y, s.y, u.y, f.z, s.z, u.z};
  return ToEuler(m);
}

Vector3 DefaultGunOffset(std::int32_t entity_type, std::int32_t team) {
  if (entity_type == 1) {
    if (team == 2) return {1.815948486328125f, -0.96295166015625f, 1.06536865234375f};
    return {1.4916839599609375f, -0.0533447265625f, 0.96966552734375f};
  }
  if (team == 2) return {3.622589111328125f, -1.142181396484375f, 1.49163818359375f};
  return {5.4704132080078125f, -0.1152801513671875f, 1.19354248046875f};
}

ShotRay ComputeShotRay(const BodyState& state, std::uint32_t shot_kind, const Vector3& mount, const ShotTarget& target,
                       const ShotParameters& parameters, const std::array<std::uint16_t, 3>& random) {
  Vector3 raised = mount;
  raised.z += kMuzzleRaise;
  ShotRay ray;
  ray.muzzle = Plus(Transform(state.orientation, raised), state.position);

  const float jitter =
      static_cast<float>(parameters.reach_jitter * static_cast<double>(RandomSteps(random[0])) / kRandomRange);
  const double reach = parameters.reach + jitter;
  double lateral = reach * parameters.spread;
  Vector3 aim = state.euler;
  // Without a usable target the shot follows the body's own heading with this fixed share of the
  // spread.
  double factor = kUnaimedSpread;

  const Vector3 to_target = Minus(target.position, ray.muzzle);
  if (target.present && LengthSquared(to_target) > 1e-12f) {
    aim = BasisFromDirection(to_target);
    factor = 0.0;
    const Vector3 nose = Transform(state.orientation, {1.0f, 0.0f, 0.0f});
    const double cone_cos = std::clamp(parameters.aim_cone_cos, -1.0, 1.0);
    const double cone = std::acos(cone_cos);
    double d = Dot(nose, RotateByEuler({1.0f, 0.0f, 0.0f}, aim));
    if (cone_cos > d) {
      // Outside the cone: pull the aim from the target toward the nose.
      const float distance = Length(to_target);
      const Vector3 along = Scaled(nose, distance);
      const Vector3 across = Minus(to_target, along);
      const float across_length = Length(across);
      double k = 0.0;
      // Rescales across to length tan(cone) * distance; a zero cone leaves k at 0, which aims
      // straight along the nose.
      if (cone > 0.0 && across_length > 1e-6f) k = std::tan(cone) * distance / across_length;
      aim = BasisFromDirection(Plus(along, Scaled(across, static_cast<float>(k))));
      d = cone_cos;
    }
    // The spread grows with the angle off the nose: in a cone of 0.5 rad, a target 0.25 rad off
    // gets half. A zero cone keeps factor 0, so no scatter.
    if (cone > 1e-12) factor = std::acos(std::clamp(std::fabs(d), 0.0, 1.0)) / cone;
    if (shot_kind <= 4 && IsSmallTarget(target.entity_type)) lateral *= kSmallTargetSpread;
  }

  const float a = static_cast<float>(lateral * factor);
  // Steps map onto -a up to just under a. Reach 100 with spread 0.02 and no target gives a = 1.2,
  // so step 0 is -1.2 and step 4500 is 0.
  const float o1 = -a + static_cast<float>(RandomSteps(random[1])) * (2.0f * a) / static_cast<float>(kRandomRange);
  const float o2 = -a + static_cast<float>(RandomSteps(random[2])) * (2.0f * a) / static_cast<float>(kRandomRange);
  ray.end = Plus(ray.muzzle, RotateByEuler({static_cast<float>(reach), o1, o2}, aim));
  return ray;
}

}  // namespace quorvel::client::physics
