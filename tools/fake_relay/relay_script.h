#pragma once

// A scripted relay: answers a HELLO with Bound and the server's jump tuning,
// checks the tag of every sample and keepalive, acknowledges samples, and
// can be told to ask for a rebind or report the vehicle asleep.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fake_relay/relay_wire.h"

namespace quorvel::fake_relay {

struct RelayScriptOptions {
  std::uint64_t relay_id = 0x5152;
  Key session_key = {};  ///< all zero: a fixed pattern is used
  std::int32_t tick_rate = 20;
  bool answer_hello = true;
  bool send_jump_tuning = true;
  std::array<float, 9> jump_tuning = {1.0f, 1.0f, 1.0f, 0.0f, 80.0f, 85.0f, 120.0f, 30.0f, 3.0f};
  bool ack_samples = true;
  std::uint32_t rebind_after_samples = 0;  ///< 0: never
  /// When set, a HELLO carrying another link key gets no answer.
  std::optional<Key> expected_link_key;
};

/// The link key a link token names: 64 hexadecimal digits, two to a byte,
/// high digit first; none for any other text.
std::optional<Key> LinkKeyFromToken(std::string_view token);

class ScriptedRelay {
 public:
  explicit ScriptedRelay(RelayScriptOptions options = {});

  /// One client datagram in; the relay's answers out.
  std::vector<std::vector<std::uint8_t>> Receive(std::span<const std::uint8_t> datagram);
  /// A SleepState about the next sample sequence, for the given entity.
  std::vector<std::uint8_t> SleepState(std::uint32_t entity_id, std::uint32_t generation, bool sleeping);

  const Key& SessionKey() const { return options_.session_key; }
  std::uint64_t RelayId() const { return options_.relay_id; }

  int hellos = 0;
  int refused_hellos = 0;  ///< with a link key other than the expected one
  int samples = 0;
  int keepalives = 0;
  int bad_tags = 0;
  int unknown = 0;
  std::uint32_t last_sequence = 0;
  std::optional<Key> link_key;
  /// The nonce of every HELLO in arrival order: a repeated HELLO keeps its
  /// nonce, a new bind brings a new one.
  std::vector<std::array<std::uint8_t, 16>> hello_nonces;
  std::vector<ClientDatagram> sample_log;

 private:
  RelayScriptOptions options_;
  bool bound_ = false;
};

}  // namespace quorvel::fake_relay
