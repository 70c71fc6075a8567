// Arbitrary bytes as a relay datagram. The first byte picks whether a session
// key is known (bit 0); the rest is the datagram. A valid message must carry
// only values in the ranges the relay format allows.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mods/q3_server_compat/relay_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::q3compat;
  if (size == 0) return 0;
  RelayKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  const RelayMessage m = ParseRelayMessage(data + 1, size - 1, (data[0] & 1) != 0 ? &key : nullptr);
  if (!m.valid) return 0;
  if (m.relay_id == 0) std::abort();
  if (m.type == kRelayBound && (m.tick_rate < 1 || m.tick_rate > 120)) std::abort();
  if (!std::isfinite(m.x) || m.x < 0.0f || m.x > 1.0f || !std::isfinite(m.y) || m.y < 0.0f) std::abort();
  for (const float v : m.input_tuning) {
    if (!std::isfinite(v) || v < 0.0f || v > 95.0f) std::abort();
  }
  for (const float v : m.jump_tuning) {
    if (!std::isfinite(v) || v < 0.0f || v > 1000.0f) std::abort();
  }
  return 0;
}
