#pragma once

// PHYSICS_SESSION (opcode 86); every f32/f64 is a raw IEEE value, f64 as two
// uint32 with the high word first:
//   uint8 86; uint32 "WPC1" or "WPC2"; uint32 step_ms (1..550);
//   string physics_version; string configuration;
//   Tank tuning; Scout tuning;
//   4 support jet sets x 4 jets: 6 f32 (position, direction), bool byte;
//   f32 factor A; f32 factor B; "WPC2" only: f32 maximum visibility
// Tuning: 17 f64; 6 f32; fast and slow feedback tables; 5 curves; 10 f32;
//   bool byte degen_on_slope.
// Feedback table: 5 f32; bool byte use_damper; 4 curves.
// Curve: uint16 count (2..128); count f32.
// Scalars are finite with magnitude at most 1e12; bool bytes are 0 or 1.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "physics/movement_tuning.h"

namespace quorvel::server::protocol {

inline constexpr std::uint32_t kPhysicsSessionV1 = 0x57504331;  // "WPC1"
inline constexpr std::uint32_t kPhysicsSessionV2 = 0x57504332;  // "WPC2"

/// Jets at the origin pointing down, flag clear: the settings' defaults.
client::physics::SupportJetSet DefaultSessionJets();

/// Physics configuration of a session.
struct PhysicsSessionSettings {
  std::uint32_t step_ms = 40;
  client::physics::VehicleDefaults vehicle_defaults;
  /// 0 Tank, 1 Tank of team 2, 2 Scout, 3 Scout of team 2.
  std::array<client::physics::SupportJetSet, 4> support_jets{DefaultSessionJets(), DefaultSessionJets(),
                                                             DefaultSessionJets(), DefaultSessionJets()};
  float factor_a = 0.8f;
  float factor_b = 0.8f;
  float maximum_visibility = 0.0f;  ///< 0: not given
};

/// Every field of the settings as its bits, in the record's order (curves by
/// their length, then their samples): two sessions are the same physics when
/// these are equal byte for byte, so 0.0 and -0.0 differ.
std::vector<std::uint8_t> PhysicsSessionBits(const PhysicsSessionSettings& settings);
bool SamePhysicsSession(const PhysicsSessionSettings& a, const PhysicsSessionSettings& b);

/// Decodes a whole message, opcode byte first; DecodeError on any fault.
PhysicsSessionSettings ReadPhysicsSession(std::span<const std::uint8_t> message);

}  // namespace quorvel::server::protocol
