#pragma once

// The bit patterns of a vector, for tests that want results identical to the
// bit: -0.0 differs from 0.0, NaN payloads count, and a failure prints them.

#include <array>
#include <bit>
#include <cstdint>

#include "maths/vector3.h"

namespace quorvel::test_support {

inline std::array<std::uint32_t, 3> BitsOf(const client::physics::Vector3& v) {
  return {std::bit_cast<std::uint32_t>(v.x), std::bit_cast<std::uint32_t>(v.y), std::bit_cast<std::uint32_t>(v.z)};
}

}  // namespace quorvel::test_support
