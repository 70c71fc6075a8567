#pragma once

#include <cstdint>
#include <span>

namespace quorvel::server::protocol {

/// Physics configuration of a session (opcode 86).
struct PhysicsSessionSettings {
  std::uint32_t step_ms = 40;
  float factor_a = 0.8f;
  float factor_b = 0.8f;
  float maximum_visibility = 0.0f;  ///< 0: not given
  friend bool operator==(const PhysicsSessionSettings&, const PhysicsSessionSettings&) = default;
};

PhysicsSessionSettings ReadPhysicsSession(std::span<const std::uint8_t> message);

}  // namespace quorvel::server::protocol
