#pragma once

#include <cstdint>
#include <vector>

namespace quorvel::client::physics {

/// Cuts the time since the previous frame into at most five simulation
/// chunks, capping a long stall at 550 ms.
class FrameTimeSplitter {
 public:
  explicit FrameTimeSplitter(std::uint32_t now_ms) : last_ms(now_ms) {}

  /// Chunk lengths in ms; the first call counts as 40 ms. Clock wrap-around
  /// is handled by unsigned subtraction.
  std::vector<std::int32_t> Split(std::uint32_t now_ms);

  std::uint32_t last_ms = 0;
  bool first = true;
};

}  // namespace quorvel::client::physics
