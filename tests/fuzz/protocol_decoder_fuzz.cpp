// Arbitrary bytes into the server message decoder. The first byte picks the
// codec's state (bit 0: BEHAVIOR known, bit 1: a server translation table);
// the rest is one message. A message that decodes must encode again and
// decode to the same alternative in the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/protocol/codec.h"
#include "net/protocol/protocol_errors.h"
#include "tests/support/server_message_encoder.h"

namespace {

using namespace quorvel::server::protocol;

BehaviorMessage FuzzBehavior() {
  BehaviorMessage b;
  for (std::uint32_t t = 0; t < kWeaponTables; ++t) {
    for (std::uint32_t s = 0; s < kWeaponSlots; s += 2) {
      b.weapon_tables[t][s] = WeaponSlot{1, {1, s % 4 == 0 ? 1u : 0u, 1, t == 1 ? 1u : 0u}, 0.0f, {}, {}};
    }
  }
  return b;
}

TranslationTable FuzzTable() {
  TranslationTable table;
  table.rows[0] = Translation{2, 0, 2, 1000.0, 2000.0};
  table.rows[16] = Translation{4, 20, 5, 100.0, 50.0};
  table.rows[5] = Translation{3, 12, 5, 2.0, 4.0};
  table.rows[12] = Translation{7, 0, 7, 0.0, 0.0};
  return table;
}

Codec PreparedCodec(std::uint8_t mode) {
  Codec codec;
  if (mode & 1) codec.Decode(testing::EncodeServerMessage({36, FuzzBehavior()}, codec));
  if (mode & 2) codec.Decode(testing::EncodeServerMessage({50, TranslationMessage{FuzzTable()}}, codec));
  return codec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 10241) return 0;  // a mode byte and one message of at most 10240 bytes
  static const Codec prepared[4] = {PreparedCodec(0), PreparedCodec(1), PreparedCodec(2), PreparedCodec(3)};
  Codec codec = prepared[data[0] & 3];
  const std::span<const std::uint8_t> message(data + 1, size - 1);
  quorvel::client::net::Packet packet;
  try {
    packet = codec.Decode(message);
  } catch (const DecodeError&) {
    return 0;
  }
  std::vector<std::uint8_t> again;
  try {
    again = testing::EncodeServerMessage(packet, codec);
  } catch (const std::invalid_argument&) {
    return 0;  // a record the encoder refuses (e.g. weapon statistics it cannot carry)
  } catch (const std::length_error&) {
    return 0;  // a text the encoder cannot carry: 4096 bytes arrive without their terminator
  }
  Codec second = codec;
  const quorvel::client::net::Packet repeated = second.Decode(again);  // must not throw
  if (repeated.opcode != packet.opcode || repeated.message.index() != packet.message.index()) std::abort();
  return 0;
}
