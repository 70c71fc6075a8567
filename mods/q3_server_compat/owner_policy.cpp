/*
 * Holds the arithmetic behind the owner policies and calls no host itself. JumpState::Update turns
 * a tick's actions into a jump decision, latched button windows and the wake flag, which
 * SampleFlags later packs into one word. JumpImpulseDirection gives a jump its push, the two
 * policy builders prepare what is to be sent, and the remaining functions decide what may be
 * targeted or seen. Update has to be called once a tick, as it compares the buttons with those of
 * the previous call.
 */
#include "mods/q3_server_compat/owner_policy.h"

#include <algorithm>
#include <cmath>

namespace quorvel::q3compat {
namespace {

constexpr std::uint64_t kAction8Window = 120;
constexpr std::uint64_t kAction12Window = 250;
constexpr std::uint64_t kJumpCooldownMs = 4000;
constexpr std::uint64_t kJumpActiveMs = 500;
constexpr std::uint64_t kWakeAfterMs = 250;
constexpr float kJetDeadband = 0.05f;

}  // namespace

bool JumpState::Update(const float actions[QUORVEL_MOD_ACTION_COUNT], std::uint64_t tick, bool held, bool may_jump,
                       float fuel, float threshold_percent) {
  const bool a4 = actions[4] != 0.0f;
  const bool a8 = actions[8] != 0.0f;
  const bool a12 = actions[12] != 0.0f;
  // The window outlasts the press, so a short tap still shows in a later SampleFlags.
  if (a8 && !prev_action8) action8_until = tick + kAction8Window;
  if (a12 && !prev_action12) action12_until = tick + kAction12Window;
  bool jump = false;
  // The fuel is a fraction while the threshold is a percentage: 25 needs at least 0.251. The
  // jumped flag lets the first jump through whatever last_jump_at holds.
  if (may_jump && fuel >= threshold_percent / 100.0f + 0.001f && a4 && !prev_action4 &&
      (!jumped || Since(tick, last_jump_at) >= kJumpCooldownMs)) {
    last_jump_at = tick;
    jumped = true;
    jump_active_until = tick + kJumpActiveMs;
    jump = true;
  }
  prev_action4 = a4;
  prev_action8 = a8;
  prev_action12 = a12;
  // The jet value when the hold begins is the baseline; while held, only a change of more than
  // 0.05 from it counts as movement.
  if (held && !was_held) captured_jet = actions[5];
  was_held = held;
  const bool moving = actions[1] != 0.0f || actions[2] != 0.0f || actions[3] != 0.0f || a4 ||
                      (held && std::fabs(actions[5] - captured_jet) > kJetDeadband);
  // Actions 2 and 3 wake a held body at once. Other movement needs an idle tick first and must
  // then last 250 ms: begun at tick 1000, it wakes at 1250, and an idle tick in between starts the
  // count afresh. So another input already active when the hold begins cannot wake the body until
  // it is let go.
  if (held) {
    if (actions[2] != 0.0f || actions[3] != 0.0f) wake = true;
    if (!wake) {
      if (!moving) {
        settled = true;
        settle_started_at = 0;
      } else if (settled) {
        if (settle_started_at == 0) settle_started_at = tick;
        if (Since(tick, settle_started_at) >= kWakeAfterMs) wake = true;
      }
    }
  } else if (!moving) {
    wake = false;
    settled = false;
    settle_started_at = 0;
  }
  return jump;
}

// Leaves wake, jumped and last_jump_at alone, so the jump cooldown goes on, unlike after assigning
// a new JumpState.
void JumpState::Reset() {
  prev_action8 = prev_action4 = prev_action12 = false;
  settled = false;
  action8_until = jump_active_until = action12_until = 0;
  settle_started_at = 0;
  was_held = false;
}

std::uint32_t JumpState::SampleFlags(std::uint64_t tick, std::int32_t target_id) const {
  std::uint32_t flags = 1u << 31;
  if (prev_action8 || tick < action8_until) flags |= 1u << 30;
  if (tick < jump_active_until) flags |= 1u << 29;
  if (wake) flags |= 1u << 28;
  if (tick < action12_until) flags |= 1u << 27;
  // 134217727 is 2^27 - 1, so an id cannot reach the flag bits; target 5 with wake and no other
  // window open gives 0x90000005.
  if (target_id >= 1 && target_id <= 134217727) flags |= static_cast<std::uint32_t>(target_id);
  return flags;
}

std::array<float, 3> JumpImpulseDirection(const float euler[3], const float forward[3], float scale) {
  const double r = euler[0];
  const double p = euler[1];
  const double y = euler[2];
  const double up[3] = {std::cos(y) * std::sin(p) * std::cos(r) + std::sin(y) * std::sin(r),
                        std::sin(y) * std::sin(p) * std::cos(r) - std::cos(y) * std::sin(r), std::cos(p) * std::cos(r)};
  // Only a lowered nose leans the push forward: a forward[2] of -0.4 gives 0.3, while level or
  // raised gives 0.
  const double tilt = 0.75 * std::clamp(-static_cast<double>(forward[2]), 0.0, 1.0);
  const double h = std::hypot(static_cast<double>(forward[0]), static_cast<double>(forward[1]));
  double dx = std::cos(y);
  double dy = std::sin(y);
  // With the nose almost straight up or down there is no usable heading in forward, so the one
  // from yaw stays.
  if (h > 0.0001) {
    dx = forward[0] / h;
    dy = forward[1] / h;
  }
  const double v[3] = {up[0] + tilt * dx, up[1] + tilt * dy, up[2]};
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 0.0) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f};
  const double k = scale / length;
  return {static_cast<float>(v[0] * k), static_cast<float>(v[1] * k), static_cast<float>(v[2] * k)};
}

ModOwnerPolicy OwnerPolicyFromVehicle(const ModVehicleState& vehicle) {
  ModOwnerPolicy policy{};
  policy.size = sizeof(ModOwnerPolicy);
  policy.generation = vehicle.generation;
  policy.world_counter = vehicle.world_counter;
  policy.vehicle_counter = vehicle.vehicle_counter;
  policy.entity_id = vehicle.entity_id;
  return policy;
}

ModOwnerPolicy OwnerPolicyFromUpdate(const ModOwnerUpdate& update) {
  const ModVehicleState& vehicle = update.vehicle;
  ModOwnerPolicy policy = OwnerPolicyFromVehicle(vehicle);
  const std::uint32_t fresh = update.fresh_components;
  const auto copy3 = [](float to[3], const float from[3]) { std::copy(from, from + 3, to); };
  if ((fresh & 0x2) != 0) {
    policy.mask |= kModPolicyPosition;
    copy3(policy.position, vehicle.position);
  }
  if ((fresh & 0x4) != 0) {
    policy.mask |= kModPolicyVelocity;
    copy3(policy.velocity, vehicle.velocity);
  }
  if ((fresh & 0x8) != 0) {
    policy.mask |= kModPolicyOrientation;
    copy3(policy.euler, vehicle.euler);
  }
  if ((fresh & 0x10) != 0) {
    policy.mask |= kModPolicySpin;
    copy3(policy.spin, vehicle.spin);
  }
  if ((fresh & 0xa) != 0) policy.mask |= kModPolicyForcedPose;
  // Precedence differs between the two: fresh vehicle health beats the session's, but session fuel
  // beats the vehicle's whenever fresh_statistics is set.
  if ((fresh & 0x20) != 0 || update.fresh_statistics != 0) {
    policy.mask |= kModPolicyHealth;
    policy.health = (fresh & 0x20) != 0 ? vehicle.health : update.session_health;
  }
  if ((fresh & 0x80) != 0 || update.fresh_statistics != 0) {
    policy.mask |= kModPolicyFuel;
    policy.fuel = update.fresh_statistics != 0 ? update.session_fuel : vehicle.fuel;
  }
  return policy;
}

double SquaredDistance(const float a[3], const float b[3]) {
  const double dx = static_cast<double>(a[0]) - b[0];
  const double dy = static_cast<double>(a[1]) - b[1];
  const double dz = static_cast<double>(a[2]) - b[2];
  return dx * dx + dy * dy + dz * dz;
}

// An enemy of the listed types is refused only when a living Darklight of its team stands within
// 210 units of it (44100 is 210 squared). Within 100 units of the vehicle that cover no longer
// counts, except for a Power Cell.
bool CanTargetEntity(const ModVehicleState& vehicle, const ModEntity& entity, const std::vector<ModEntity>& snapshot) {
  if (entity.team == 0 || entity.team == vehicle.team) return true;
  const std::int32_t type = entity.entity_type;
  if (type != kEntityTank && type != kEntityScout && (type < 25 || type > 36)) return true;
  if (type != kEntityPowerCell && SquaredDistance(entity.position, vehicle.position) <= 10000.0) return true;
  for (const ModEntity& other : snapshot) {
    if (other.entity_type == kEntityDarklight && other.team == entity.team && other.health > 0.0f &&
        (other.components & 0x2) != 0 && SquaredDistance(other.position, entity.position) <= 44100.0) {
      return false;
    }
  }
  return true;
}

bool PowerCellVisible(double squared_distance, bool clear) {
  return std::isfinite(squared_distance) && (squared_distance <= 40000.0 || (squared_distance <= 360000.0 && clear));
}

}  // namespace quorvel::q3compat
