/*
 * Splits the capped gap between calls into near-equal chunks that add up to it.
 */
#include "physics/frame_time_splitter.h"

#include <algorithm>

namespace quorvel::client::physics {

std::vector<std::int32_t> FrameTimeSplitter::Split(std::uint32_t now_ms) {
  const std::uint32_t elapsed = first ? 40u : now_ms - last_ms;
  first = false;
  last_ms = now_ms;
  const std::uint32_t capped = std::min<std::uint32_t>(elapsed, 550u);
  const std::uint32_t count = std::min<std::uint32_t>(5u, capped / 110u + 1u);
  const std::uint32_t chunk = capped / count;
  std::vector<std::int32_t> chunks(count, static_cast<std::int32_t>(chunk));
  // The last chunk takes the division remainder: a gap of 250 ms gives 83, 83 and 84.
  chunks.back() = static_cast<std::int32_t>(capped - (count - 1u) * chunk);
  return chunks;
}

}  // namespace quorvel::client::physics
