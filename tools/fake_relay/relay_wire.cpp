/*
 * Encodes the relay's datagrams and decodes the client's. Both directions share an 8-byte header
 * with the type at byte 6, and numbers are little-endian whatever the host's byte order. Outgoing
 * messages are built by chaining calls on a writer, then closed either plain or with a tag.
 * Incoming ones must match an exact size for their type before a field is read, and a failed tag
 * is reported in the result instead of dropping the datagram.
 */
#include "tools/fake_relay/relay_wire.h"

#include <cstring>

#include "mods/q3_server_compat/relay_crypto.h"

namespace quorvel::fake_relay {
namespace {

// Fields land in the order of the calls, with no padding or length marks, so the call order is the
// wire layout.
class Writer {
 public:
  explicit Writer(std::uint8_t type) {
    const std::uint8_t header[8] = {'Q', '2', 'M', 'R', 2, 0, type, 0};
    bytes_.assign(header, header + 8);
  }
  // Lowest byte first: 0x01020304 is written as 04 03 02 01.
  Writer& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Writer& U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    return U32(static_cast<std::uint32_t>(v >> 32));
  }
  // Copies the float's bits unchanged: 1.0f is 0x3f800000 and goes out as 00 00 80 3f.
  Writer& F32(float f) {
    std::uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    return U32(v);
  }
  Writer& Raw(std::span<const std::uint8_t> raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  // Call it last: the tag is the first 16 of the digest's 32 bytes and covers everything written
  // so far, header included.
  std::vector<std::uint8_t> Tagged(const Key& key) {
    const auto digest = q3compat::ComputeHmacSha256(key, bytes_);
    bytes_.insert(bytes_.end(), digest.begin(), digest.begin() + 16);
    return bytes_;
  }
  std::vector<std::uint8_t> Done() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The caller must make sure that `at + 4` bytes exist. The top byte is widened to unsigned before
// the shift, as a value of 0x80 or more would otherwise reach the sign bit of an int.
std::uint32_t U32At(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

// 68 bytes without a tag: header 8, relay id 8, key 32, zeros 16, tick rate 4.
std::vector<std::uint8_t> RelayBytes::Bound(std::uint64_t relay_id, const Key& session_key, std::int32_t tick_rate) {
  const std::uint8_t unexamined[16] = {};
  return Writer(2).U64(relay_id).Raw(session_key).Raw(unexamined).U32(static_cast<std::uint32_t>(tick_rate)).Done();
}

std::vector<std::uint8_t> RelayBytes::Ack(std::uint64_t relay_id, std::uint32_t sequence) {
  return Writer(4).U64(relay_id).U32(sequence).Done();
}

// Shares type 4 with Ack and adds 12 bytes after the sequence, 32 in all against 20.
std::vector<std::uint8_t> RelayBytes::LongAck(std::uint64_t relay_id, std::uint32_t sequence, float x, float y,
                                              std::uint32_t flag) {
  return Writer(4).U64(relay_id).U32(sequence).F32(x).F32(y).U32(flag).Done();
}

std::vector<std::uint8_t> RelayBytes::Rebind(std::uint64_t relay_id, std::uint32_t sequence) {
  return Writer(5).U64(relay_id).U32(sequence).Done();
}

std::vector<std::uint8_t> RelayBytes::Sleep(std::uint64_t relay_id, std::uint32_t sequence, std::uint32_t entity_id,
                                            std::uint32_t generation, bool sleeping) {
  return Writer(6)
      .U64(relay_id)
      .U32(sequence)
      .U32(entity_id)
      .U32(generation)
      .F32(0.5f)
      .F32(1.0f)
      .U32(sleeping ? 1 : 0)
      .Done();
}

std::vector<std::uint8_t> RelayBytes::Tuning(std::uint64_t relay_id, const std::array<float, 9>& values,
                                             const Key& key) {
  Writer writer(12);
  writer.U64(relay_id);
  // Stops at eight, so the ninth value is ignored; the tagged datagram is 8 + 8 + 32 + 16 = 64
  // bytes.
  for (int i = 0; i < 8; ++i) writer.F32(values[i]);
  return writer.Tagged(key);
}

std::vector<std::uint8_t> RelayBytes::JumpTuning(std::uint64_t relay_id, const std::array<float, 9>& values,
                                                 const Key& key) {
  Writer writer(13);
  writer.U64(relay_id);
  for (float value : values) writer.F32(value);
  return writer.Tagged(key);
}

std::optional<ClientDatagram> ReadClientDatagram(std::span<const std::uint8_t> bytes, const Key* session_key) {
  // The size test must stay first: it guards the header reads that follow it.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "Q2MR", 4) != 0 || bytes[4] != 2 || bytes[5] != 0 ||
      bytes[7] != 0) {
    return std::nullopt;
  }
  ClientDatagram d;
  d.type = bytes[6];
  // Without a key nothing verifies. The tag's 16 bytes start at `tag_at`, and the size checks
  // below guarantee they exist: 80 + 16 = 96 and 16 + 16 = 32.
  const auto verify = [&](std::size_t tag_at) {
    if (session_key == nullptr) return false;
    const auto digest = q3compat::ComputeHmacSha256(*session_key, bytes.first(tag_at));
    return std::memcmp(digest.data(), bytes.data() + tag_at, 16) == 0;
  };
  // A Hello has no tag checked here, so `tag_ok` stays false. The nonce fills bytes 8 to 23 and
  // the link key 24 to 55.
  if (d.type == 1 && bytes.size() == 92 && bytes[88] == 101) {
    std::memcpy(d.nonce.data(), bytes.data() + 8, d.nonce.size());
    std::memcpy(d.link_key.data(), bytes.data() + 24, 32);
    return d;
  }
  if (d.type == 3 && bytes.size() == 96) {
    d.relay_id = U32At(bytes, 8) | (static_cast<std::uint64_t>(U32At(bytes, 12)) << 32);
    d.sequence = U32At(bytes, 16);
    d.elapsed_ms = U32At(bytes, 20);
    // Twelve floats from byte 24; the last starts at 24 + 4 * 11 = 68 and ends right before the
    // flags at 72.
    for (int i = 0; i < 12; ++i) {
      const std::uint32_t v = U32At(bytes, 24 + 4 * i);
      std::memcpy(&d.vectors[i], &v, 4);
    }
    d.flags = U32At(bytes, 72);
    // Bytes 76 to 79 are not read into a field, but the tag covers them, so changing them makes it
    // fail.
    d.tag_ok = verify(80);
    return d;
  }
  if (d.type == 9 && bytes.size() == 32) {
    d.relay_id = U32At(bytes, 8) | (static_cast<std::uint64_t>(U32At(bytes, 12)) << 32);
    d.tag_ok = verify(16);
    return d;
  }
  // A known type with the wrong size ends here too, just like an unknown type.
  return std::nullopt;
}

}  // namespace quorvel::fake_relay
