// Owner and docking policies: holding the body while the server says it
// sleeps or is docked, the Tank's jump, settling onto service pads, server
// updates of the own vehicle, and the targeting and visibility filters.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "mods/q3_server_compat/compat_state.h"

namespace quorvel::q3compat {
namespace {

// Compared with dx * dx + dy * dy, so the horizontal reach is 12 units.
constexpr float kPadSearchRadiusSquared = 144.0f;
constexpr float kPadMinimumHover = 4.05f;
constexpr float kPadHoverAboveRadius = 4.0f;
constexpr float kPadRayDepth = 2.0f;
constexpr float kPadSettleDrop = 3.5f;
constexpr float kPadRestHeight = 1.3f;
constexpr float kPadSettleJet = 0.01f;
constexpr std::uint64_t kPadSettleAfterSpawnMs = 1000;
constexpr std::uint64_t kOwnerDiagnosticMs = 100;
// Tried in this order, the centre first and then 3 units to each side, so a vehicle partly off the
// pad can still find it; the first ray that qualifies ends the search.
constexpr std::array<std::array<float, 2>, 5> kPadRayOffsets = {{{0, 0}, {3, 0}, {-3, 0}, {0, 3}, {0, -3}}};

}  // namespace

void CompatModState::ApplyInputPolicy(const ModSessionSnapshot& from, float* actions) {
  CopySnapshot(from);
  const ModVehicleState vehicle = ReadVehicle();
  if (vehicle.entity_id == 0) return;
  const std::uint64_t tick = snapshot.tick;
  const float requested_jet = actions[5];
  const bool held = relay_sleeping || docked;
  // Has to run before actions[4] is cleared below, since Update looks for its rising edge. The
  // wake flag it may set is what HoldOrRelease and OnOwnerUpdate read later.
  const bool jump = jump_state.Update(actions, tick, held, vehicle.entity_type == kEntityTank && jump_settings_received,
                                      vehicle.fuel, jump_tuning[4]);
  if (jump && vehicle.health > 0.0f) {
    ModOwnerPolicy policy = OwnerPolicyFromVehicle(vehicle);
    policy.mask = kModPolicySleep | kModPolicyVelocityChange;
    policy.sleeping = 0;
    const std::array<float, 3> impulse = JumpImpulseDirection(vehicle.euler, vehicle.forward, jump_tuning[2]);
    std::copy(impulse.begin(), impulse.end(), policy.velocity);
    SendPolicy(policy);
    jump_applied_at = tick;
    // Integer division gives the window in milliseconds: at the default rate of 20, 10000 / 20 =
    // 500. The rate must not be zero. ContinueJump spreads the further thrust over this window,
    // counting from jump_applied_at.
    jump_until = tick + 10000 / server_tick_rate;
  }
  actions[4] = 0.0f;
  // Only the change counter and the diagnostic line depend on this; the hold itself is sent by
  // HoldOrRelease, which tests the same condition after the tick.
  const bool lock = held && !jump_state.wake && vehicle.health > 0.0f;
  if (lock != lock_active) {
    ++lock_changes;
    if (diagnostics) {
      Log(kModLogInfo, std::string("Diagnostic body_lock active=") + Bit(lock) +
                           " requested_jet=" + Fixed6(requested_jet) + " published_jet=" + Fixed6(actions[5]) +
                           " docked=" + Bit(docked) + " relay_sleep=" + Bit(relay_sleeping) +
                           " wake=" + Bit(jump_state.wake) + " entity=" + std::to_string(vehicle.entity_id));
    }
    lock_active = lock;
  }
}

// The order matters: settling moves the vehicle, the hold's result decides whether a jump may go
// on, and the sample follows the policies so that it carries what they changed. Entities are
// refreshed at the end, so SettleOnPad works on the list left by the previous call.
void CompatModState::OnPostTick(const ModSessionSnapshot& from) {
  CopySnapshot(from);
  if (!link_started || failed) return;
  ModVehicleState vehicle = ReadVehicle();
  if (vehicle.entity_id == 0) return;
  if (!docked && !relay_sleeping && !jump_state.wake && vehicle.health > 0.0f && vehicle.actions[5] <= kPadSettleJet &&
      snapshot.tick >= spawned_at + kPadSettleAfterSpawnMs) {
    SettleOnPad(vehicle);
  }
  const bool held = HoldOrRelease(vehicle);
  ContinueJump(vehicle, held);
  if (vehicle.entity_id != 0) SendVehicleSample(vehicle);
  RefreshEntitySnapshot();
}

// Puts a vehicle that floats just above a service pad of its team onto it;
// `vehicle` is read again when it did.
void CompatModState::SettleOnPad(ModVehicleState& vehicle) {
  for (const ModEntity& pad : entity_snapshot) {
    if ((pad.entity_type != kEntityRefuelingPad && pad.entity_type != kEntityRepairPad) || pad.team != vehicle.team ||
        !(pad.health > 0.0f)) {
      continue;
    }
    const float dx = vehicle.position[0] - pad.position[0];
    const float dy = vehicle.position[1] - pad.position[1];
    const float hover = vehicle.position[2] - pad.position[2];
    // The comparisons are negated so that a NaN distance or height skips the pad. With a body
    // radius of 2.5, hover must be above 4.05 and at most 6.5.
    if (!(dx * dx + dy * dy <= kPadSearchRadiusSquared) || !(hover > kPadMinimumHover) ||
        !(hover <= vehicle.body_radius + kPadHoverAboveRadius)) {
      continue;
    }
    for (const auto& offset : kPadRayOffsets) {
      const float from_point[3] = {vehicle.position[0] + offset[0], vehicle.position[1] + offset[1],
                                   vehicle.position[2]};
      const float to_point[3] = {from_point[0], from_point[1], pad.position[2] - kPadRayDepth};
      ModRayHit hit{};
      hit.size = sizeof(ModRayHit);
      ThrowIfSdkFailed(host->query_ray(host->context, from_point, to_point, vehicle.entity_id, &hit),
                       "Docking support trace");
      // The ray must meet this very pad, no more than 3.5 below the vehicle's origin. As hover is
      // above 4.05, the surface hit lies more than 0.55 above the pad's origin.
      if (hit.hit == 0 || hit.hit_id != static_cast<std::uint32_t>(pad.entity_id) ||
          !(vehicle.position[2] - hit.point[2] <= kPadSettleDrop)) {
        continue;
      }
      ModOwnerPolicy policy = OwnerPolicyFromVehicle(vehicle);
      // The masked velocity is still zero from OwnerPolicyFromVehicle, so the body stops as it is
      // placed. Its new hover of 1.3 is below kPadMinimumHover, which keeps the next tick from
      // settling it again.
      policy.mask = kModPolicyPosition | kModPolicyVelocity | kModPolicyForcedPose;
      policy.position[0] = vehicle.position[0];
      policy.position[1] = vehicle.position[1];
      policy.position[2] = pad.position[2] + kPadRestHeight;
      SendPolicy(policy);
      if (adopted_pad_id != pad.entity_id) {
        adopted_pad_id = pad.entity_id;
        Log(kModLogInfo, "Adopted Daze service-pad origin: " + std::to_string(pad.entity_id));
      }
      vehicle = ReadVehicle();
      return;
    }
  }
}

// Holds the body while the server says it sleeps or is docked and the player
// has not woken it, releases it once; true while it is held.
bool CompatModState::HoldOrRelease(ModVehicleState& vehicle) {
  const bool lock = (relay_sleeping || docked) && !jump_state.wake && vehicle.health > 0.0f;
  // Nothing to hold and nothing to release. While wake is set this does not return, so the release
  // is sent again on each tick; without wake it goes out once, while hold_active is still true
  // from the last hold.
  if (!lock && !hold_active && !jump_state.wake) return false;
  ModOwnerPolicy policy = OwnerPolicyFromVehicle(vehicle);
  if (lock) {
    policy.mask = kModPolicyVelocity | kModPolicySpin | kModPolicySleep;
    policy.sleeping = 1;
  } else {
    policy.mask = kModPolicySleep;
    policy.sleeping = 0;
    // Undocking is asked for only when the player woke the body; a release by the server clears
    // sleep alone.
    if (jump_state.wake && vehicle.docked != 0) {
      policy.mask |= kModPolicyDocking;
      policy.docked = 0;
      policy.dock_id = -1;
    }
  }
  SendPolicy(policy);
  hold_active = lock;
  vehicle = ReadVehicle();
  return lock;
}

// The jump's acceleration for the rest of its window; a held body ends it.
void CompatModState::ContinueJump(ModVehicleState& vehicle, bool held) {
  if (jump_until == 0) return;
  const std::uint64_t tick = snapshot.tick;
  const std::uint64_t now = std::min(jump_until, tick);
  if (!(vehicle.health > 0.0f) || vehicle.entity_type != kEntityTank || held) {
    jump_until = 0;
  } else if (jump_applied_at < now) {
    ModOwnerPolicy policy = OwnerPolicyFromVehicle(vehicle);
    policy.mask = kModPolicyVelocityChange;
    // Slice length times acceleration: 50 ms at a jump_tuning[3] of 20 gives 1.0. Moving
    // jump_applied_at up to now afterwards makes the slices add up to the window exactly, however
    // uneven the ticks are.
    const float scale = static_cast<float>(static_cast<double>(Since(now, jump_applied_at)) * jump_tuning[3] / 1000.0);
    const std::array<float, 3> step = JumpImpulseDirection(vehicle.euler, vehicle.forward, scale);
    std::copy(step.begin(), step.end(), policy.velocity);
    SendPolicy(policy);
    jump_applied_at = now;
    vehicle = ReadVehicle();
  }
  if (jump_until <= tick) jump_until = 0;
}

// Asks for the count first, with no buffer, so a too-small answer is expected there. The limit is
// checked before the list is touched, so an oversized count throws and leaves the old entries.
void CompatModState::RefreshEntitySnapshot() {
  std::uint32_t count = 0;
  const std::int32_t counted = host->list_entities(host->context, nullptr, 0, &count);
  if (counted != kModApiDone && counted != kModApiBufferTooSmall) ThrowIfSdkFailed(counted, "Count entities");
  if (count > kEntitySnapshotLimit) throw std::runtime_error("Daze entity snapshot exceeds compatibility limit");
  ModEntity blank{};
  blank.size = sizeof(ModEntity);
  entity_snapshot.assign(count, blank);
  if (count == 0) return;
  std::uint32_t copied = 0;
  ThrowIfSdkFailed(host->list_entities(host->context, entity_snapshot.data(), count, &copied), "Copy entities");
  if (copied < count) entity_snapshot.resize(copied);
}

void CompatModState::OnOwnerUpdate(const ModOwnerUpdate& update) {
  ModOwnerPolicy policy = OwnerPolicyFromUpdate(update);
  // A server velocity replaces the motion the jump was building, so the rest of its thrust is
  // dropped.
  if ((policy.mask & kModPolicyVelocity) != 0) jump_until = 0;
  const bool motion = (policy.mask & 0xf) != 0;
  if (motion) ++owner_motion;
  if ((policy.mask & kModPolicyForcedPose) != 0) ++forced_poses;
  const std::uint64_t tick = snapshot.tick;
  if (diagnostics && motion && Since(tick, last_owner_diag_at) >= kOwnerDiagnosticMs) {
    last_owner_diag_at = tick;
    const ModVehicleState current = ReadVehicle();
    Log(kModLogInfo,
        "Diagnostic owner_update sequence=" + std::to_string(update.sequence) +
            " mask=" + std::to_string(update.fresh_components) + " flags=" + std::to_string(policy.mask) +
            " before_z=" + Fixed6(current.position[2]) + " packet_z=" + Fixed6(update.vehicle.position[2]) +
            " before_vz=" + Fixed6(current.velocity[2]) + " packet_vz=" + Fixed6(update.vehicle.velocity[2]));
  }
  // Repeats the docked state with each update until the player wakes the body, so even an update
  // with nothing fresh sends a policy.
  if (docked && !jump_state.wake) {
    policy.mask |= kModPolicyDocking;
    policy.docked = 1;
    policy.dock_id = support_id;
  }
  if (policy.mask != 0) SendPolicy(policy);
}

// Returns true to let the entity through. Index 0 asks the targeting rule, other values whether an
// enemy Power Cell may be seen.
bool CompatModState::FilterEntity(const ModEntity& entity, int index) {
  const ModVehicleState vehicle = ReadVehicle();
  if (vehicle.entity_id == 0) return true;
  if (index == 0) return CanTargetEntity(vehicle, entity, entity_snapshot);
  if (entity.entity_type != kEntityPowerCell || entity.team == 0 || entity.team == vehicle.team) return true;
  const double d2 = SquaredDistance(entity.position, vehicle.position);
  // Within 200 units (40000 is 200 squared) a cell shows without a ray, and beyond 600 it is
  // hidden without one. At 300, d2 is 90000 and the trace below decides.
  if (d2 <= 40000.0) return true;
  // A position that is not finite cannot be cast; such a cell stays hidden.
  if (!std::isfinite(d2) || d2 > 360000.0) return false;
  ModRayHit hit{};
  hit.size = sizeof(ModRayHit);
  ThrowIfSdkFailed(host->query_ray(host->context, vehicle.position, entity.position, vehicle.entity_id, &hit),
                   "Power Cell line of sight");
  const bool clear = hit.hit == 0 || hit.hit_id == static_cast<std::uint32_t>(entity.entity_id);
  return PowerCellVisible(d2, clear);
}

}  // namespace quorvel::q3compat
