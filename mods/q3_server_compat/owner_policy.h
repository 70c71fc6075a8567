#pragma once

// The input state of jumps, waking and settling, and the pure parts of the
// owner and targeting policies.

#include <array>
#include <cstdint>
#include <vector>

#include "mods/host/mod_api.h"

namespace quorvel::q3compat {

inline constexpr std::int32_t kEntityTank = 0;
inline constexpr std::int32_t kEntityScout = 1;
inline constexpr std::int32_t kEntityPowerCell = 25;
inline constexpr std::int32_t kEntityRefuelingPad = 26;
inline constexpr std::int32_t kEntityRepairPad = 27;
inline constexpr std::int32_t kEntityDarklight = 35;

/// Milliseconds of the session clock from `at` to `tick`; none when the
/// clock stepped back.
inline std::uint64_t Since(std::uint64_t tick, std::uint64_t at) { return tick >= at ? tick - at : 0; }

struct JumpState {
  bool prev_action8 = false;
  bool prev_action4 = false;
  bool prev_action12 = false;
  bool wake = false;
  bool settled = false;
  std::uint64_t action8_until = 0;
  std::uint64_t jump_active_until = 0;
  std::uint64_t action12_until = 0;
  std::uint64_t settle_started_at = 0;  ///< 0 = none
  std::uint64_t last_jump_at = 0;
  bool jumped = false;
  bool was_held = false;
  float captured_jet = 0.0f;

  /// One input step; true when a jump was triggered.
  bool Update(const float actions[QUORVEL_MOD_ACTION_COUNT], std::uint64_t tick, bool held, bool may_jump, float fuel,
              float threshold_percent);
  /// Focus change: clears edges, deadlines and settling; keeps wake and the jump cooldown.
  void Reset();
  std::uint32_t SampleFlags(std::uint64_t tick, std::int32_t target_id) const;
};

std::array<float, 3> JumpImpulseDirection(const float euler[3], const float forward[3], float scale);
ModOwnerPolicy OwnerPolicyFromVehicle(const ModVehicleState& vehicle);
ModOwnerPolicy OwnerPolicyFromUpdate(const ModOwnerUpdate& update);
bool CanTargetEntity(const ModVehicleState& vehicle, const ModEntity& entity, const std::vector<ModEntity>& snapshot);
bool PowerCellVisible(double squared_distance, bool clear);
double SquaredDistance(const float a[3], const float b[3]);

}  // namespace quorvel::q3compat
