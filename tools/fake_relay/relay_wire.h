#pragma once

// The relay's side of its datagrams: what a relay of the newer server flavour
// sends, and the checks it makes on what the client sends. Written apart from
// the mod's own codec so each can be tested against the other.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvel::fake_relay {

using Key = std::array<std::uint8_t, 32>;

struct RelayBytes {
  static std::vector<std::uint8_t> Bound(std::uint64_t relay_id, const Key& session_key, std::int32_t tick_rate);
  static std::vector<std::uint8_t> Ack(std::uint64_t relay_id, std::uint32_t sequence);
  static std::vector<std::uint8_t> LongAck(std::uint64_t relay_id, std::uint32_t sequence, float x, float y,
                                           std::uint32_t flag);
  static std::vector<std::uint8_t> Rebind(std::uint64_t relay_id, std::uint32_t sequence);
  static std::vector<std::uint8_t> Sleep(std::uint64_t relay_id, std::uint32_t sequence, std::uint32_t entity_id,
                                         std::uint32_t generation, bool sleeping);
  /// Type 12 carries the first eight values; type 13 all nine.
  static std::vector<std::uint8_t> Tuning(std::uint64_t relay_id, const std::array<float, 9>& values, const Key& key);
  static std::vector<std::uint8_t> JumpTuning(std::uint64_t relay_id, const std::array<float, 9>& values,
                                              const Key& key);
};

/// What the relay reads from a client datagram.
struct ClientDatagram {
  std::uint8_t type = 0;
  std::uint64_t relay_id = 0;
  std::uint32_t sequence = 0;
  std::uint32_t elapsed_ms = 0;
  std::uint32_t flags = 0;
  std::array<float, 12> vectors{};       ///< position, velocity, euler, forward
  Key link_key{};                        ///< Hello only
  std::array<std::uint8_t, 16> nonce{};  ///< Hello only
  bool tag_ok = false;                   ///< tagged types: the tag verified under the key given
};

/// Reads a Hello (92), VehicleSample (96) or Keepalive (32); none for anything else.
std::optional<ClientDatagram> ReadClientDatagram(std::span<const std::uint8_t> bytes, const Key* session_key);

}  // namespace quorvel::fake_relay
