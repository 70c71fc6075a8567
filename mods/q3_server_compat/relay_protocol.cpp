/*
 * Builds the datagrams a client sends to a relay and parses the ones it gets back. The builders
 * start from BuildRelayHeader, which returns a zeroed buffer of the full length, then write at
 * fixed offsets and, except for the hello, finish with a tag that RelayTag computes over the bytes
 * before it. In the other direction, ParseRelayMessage checks header, exact length and field
 * ranges before it sets valid. The session key that a Bound message delivers is the one the tagged
 * messages need. Nothing is kept between calls, so the caller holds key, relay id and sequence.
 */
#include "mods/q3_server_compat/relay_protocol.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quorvel::q3compat {
namespace {

constexpr std::uint16_t kRelayVersion = 2;
constexpr std::uint8_t kHelloMarker = 101;

// The Put helpers overwrite bytes in place and never grow the vector, so it must already reach
// past the last byte written.
void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutU64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutFloats(std::vector<std::uint8_t>& out, std::size_t at, const float values[3]) {
  for (std::size_t i = 0; i < 3; ++i) {
    std::uint32_t bits = 0;
    // Copies the bit pattern, since reading a float through an integer pointer would be undefined
    // behavior.
    std::memcpy(&bits, &values[i], 4);
    PutU32(out, at + 4 * i, bits);
  }
}

// Assembles the value by shifts, so neither host byte order nor alignment matters: bytes 78 56 34
// 12 give 0x12345678. The caller must have checked that four bytes exist at the offset.
std::uint32_t GetU32(const std::uint8_t* data, std::size_t at) {
  return std::uint32_t{data[at]} | (std::uint32_t{data[at + 1]} << 8) | (std::uint32_t{data[at + 2]} << 16) |
         (std::uint32_t{data[at + 3]} << 24);
}

std::uint64_t GetU64(const std::uint8_t* data, std::size_t at) {
  return std::uint64_t{GetU32(data, at)} | (std::uint64_t{GetU32(data, at + 4)} << 32);
}

float GetFloat(const std::uint8_t* data, std::size_t at) {
  const std::uint32_t bits = GetU32(data, at);
  float value = 0.0f;
  std::memcpy(&value, &bits, 4);
  return value;
}

bool InRange(float value, float minimum, float maximum) {
  return std::isfinite(value) && value >= minimum && value <= maximum;
}

// All 16 bytes are compared before deciding, so the time taken says nothing
// about where a forged tag first differs.
bool TagMatches(const RelayKey& key, const std::uint8_t* data, std::size_t tag_at) {
  // The tag covers the tag_at bytes ahead of it, and the caller must have checked that 16 more
  // follow.
  RelayTagBytes expected = RelayTag(&key, data, tag_at);
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<std::uint8_t>(expected[i] ^ data[tag_at + i]);
  WipeSecret(expected);
  return difference == 0;
}

// An exact length per type is what lets ParseRelayMessage read fixed offsets without further
// bounds checks. Types that only the client sends (1, 3 and 9) fall to the default and are refused
// as input.
bool ExpectedLength(std::uint8_t type, std::size_t length) {
  switch (type) {
    case kRelayBound:
      return length == kRelayBoundSize;
    case kRelayAck:
      return length == 20 || length == 32;
    case kRelayRebind:
      return length == 20;
    case kRelaySleepState:
      return length == 40;
    case kRelayTuning:
      return length == kRelayTuningSize;
    case kRelayJumpTuning:
      return length == kRelayJumpTuningSize;
    default:
      return false;
  }
}

// The tuning floats of types 12 and 13 with their ranges, in wire order.
struct TuningRange {
  float minimum;
  float maximum;
};
// Entries 0 to 3 belong to input_tuning and 4 to 8 to jump_tuning; type 12 stops after entry 7.
// Both limits are inclusive.
constexpr std::array<TuningRange, 9> kTuningRanges = {{{0.1f, 5.0f},
                                                       {0.1f, 5.0f},
                                                       {0.1f, 5.0f},
                                                       {0.0f, 95.0f},
                                                       {1.0f, 500.0f},
                                                       {1.0f, 500.0f},
                                                       {1.0f, 1000.0f},
                                                       {0.0f, 1000.0f},
                                                       {0.0f, 100.0f}}};

// Collects the values in a local array first, so one value out of range leaves the message with
// its default tunings and valid still false.
void ParseTuning(const std::uint8_t* data, std::size_t count, RelayMessage& message) {
  std::array<float, 9> values{};
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = GetFloat(data, 16 + 4 * i);
    if (!InRange(values[i], kTuningRanges[i].minimum, kTuningRanges[i].maximum)) return;
  }
  for (std::size_t i = 0; i < 4; ++i) message.input_tuning[i] = values[i];
  for (std::size_t i = 0; i < 4; ++i) message.jump_tuning[i] = values[4 + i];
  // Type 12 carries eight floats, so the fifth jump value then takes its default of 3.0.
  message.jump_tuning[4] = count == 9 ? values[8] : kDefaultJumpTuning[4];
  message.valid = true;
}

}  // namespace

void WipeSecret(void* data, std::size_t size) noexcept {
  // Writes through volatile, because a compiler may drop plain stores to memory that is not read
  // again.
  volatile std::uint8_t* bytes = static_cast<volatile std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

std::vector<std::uint8_t> BuildRelayHeader(std::uint8_t type, std::size_t length) {
  if (length < kRelayHeaderSize) throw std::invalid_argument("Relay datagram shorter than its header");
  // The zero fill matters: byte 7 must be 0 for a header to parse, and the gaps that builders
  // leave, such as 76 to 79 of a sample, go out as zeros.
  std::vector<std::uint8_t> out(length, 0);
  std::memcpy(out.data(), "Q2MR", 4);
  PutU16(out, 4, kRelayVersion);
  out[6] = type;
  return out;
}

// Carries no tag, as the session key arrives only with the Bound message.
std::vector<std::uint8_t> BuildRelayHello(const RelayNonce& nonce, const RelayKey& link_key,
                                          const Sha256Digest& client_fingerprint) {
  std::vector<std::uint8_t> out = BuildRelayHeader(kRelayHello, kRelayHelloSize);
  std::memcpy(out.data() + 8, nonce.data(), nonce.size());
  std::memcpy(out.data() + 24, link_key.data(), link_key.size());
  std::memcpy(out.data() + 56, client_fingerprint.data(), client_fingerprint.size());
  out[88] = kHelloMarker;
  return out;
}

std::vector<std::uint8_t> BuildRelayKeepalive(std::uint64_t relay_id, const RelayKey& session_key) {
  std::vector<std::uint8_t> out = BuildRelayHeader(kRelayKeepalive, kRelayKeepaliveSize);
  PutU64(out, 8, relay_id);
  // The tag must come last: it covers bytes 0 to 15, so a later change to header or relay id would
  // make it wrong.
  const RelayTagBytes tag = RelayTag(&session_key, out.data(), 16);
  std::memcpy(out.data() + 16, tag.data(), tag.size());
  return out;
}

std::vector<std::uint8_t> BuildRelayVehicleSample(const ModVehicleState& vehicle, std::uint64_t relay_id,
                                                  std::uint32_t sequence, std::uint32_t elapsed_ms, std::uint32_t flags,
                                                  const RelayKey& session_key) {
  // The limits apply to each component, not to the vector's length, and NaN or infinity fails too.
  // The test runs before anything is built.
  if (!CheckVectorBound(vehicle.position, 1000000.0f) || !CheckVectorBound(vehicle.velocity, 100000.0f) ||
      !CheckVectorBound(vehicle.euler, 1000000.0f) || !CheckVectorBound(vehicle.forward, 1.01f)) {
    throw std::runtime_error("Invalid local vehicle relay sample");
  }
  std::vector<std::uint8_t> out = BuildRelayHeader(kRelayVehicleSample, kRelaySampleSize);
  PutU64(out, 8, relay_id);
  PutU32(out, 16, sequence);
  PutU32(out, 20, elapsed_ms);
  PutFloats(out, 24, vehicle.position);
  PutFloats(out, 36, vehicle.velocity);
  PutFloats(out, 48, vehicle.euler);
  PutFloats(out, 60, vehicle.forward);
  PutU32(out, 72, flags);
  const RelayTagBytes tag = RelayTag(&session_key, out.data(), 80);
  std::memcpy(out.data() + 80, tag.data(), tag.size());
  return out;
}

// Each failed check returns early with valid false, but type and other fields may already be
// filled in by then. Callers must test valid before they use anything else.
RelayMessage ParseRelayMessage(const std::uint8_t* data, std::size_t length, const RelayKey* session_key) {
  RelayMessage message;
  if (data == nullptr || length < kRelayHeaderSize) return message;
  if (std::memcmp(data, "Q2MR", 4) != 0 || (data[4] | (data[5] << 8)) != kRelayVersion || data[7] != 0) {
    return message;
  }
  const std::uint8_t type = data[6];
  message.type = type;
  if (!ExpectedLength(type, length)) return message;
  if (type == kRelayTuning || type == kRelayJumpTuning) {
    // Without a session key the tag cannot be checked, so tuning messages that come before the
    // link is bound are dropped. The tag is tested before the fields are read.
    if (session_key == nullptr || !TagMatches(*session_key, data, length - 16)) return message;
    message.relay_id = GetU64(data, 8);
    if (message.relay_id == 0) return message;
    ParseTuning(data, type == kRelayJumpTuning ? 9 : 8, message);
    return message;
  }
  message.relay_id = GetU64(data, 8);
  if (message.relay_id == 0) return message;
  switch (type) {
    case kRelayBound:
      message.tick_rate = static_cast<std::int32_t>(GetU32(data, 64));
      // The cast to signed makes 0xFFFFFFFF a rate of -1, which fails here. The key is copied only
      // after this test, so a Bound message with a bad rate yields no key.
      if (message.tick_rate < 1 || message.tick_rate > 120) return message;
      std::memcpy(message.session_key.data(), data + 16, message.session_key.size());
      break;
    case kRelayAck:
      message.a = GetU32(data, 16);
      // The 20-byte form leaves x and y at 0 and flag false, and those zeros pass the range test
      // at the end.
      if (length == 32) {
        message.x = GetFloat(data, 20);
        message.y = GetFloat(data, 24);
        message.flag = GetU32(data, 28) != 0;
      }
      break;
    case kRelayRebind:
      message.a = GetU32(data, 16);
      break;
    case kRelaySleepState:
      message.a = GetU32(data, 16);
      message.b = GetU32(data, 20);
      message.c = GetU32(data, 24);
      message.x = GetFloat(data, 28);
      message.y = GetFloat(data, 32);
      message.flag = (data[36] & 1) != 0;
      break;
    default:
      return message;
  }
  // Shared by the types that reach this point; those without floats pass with their default zeros.
  // y has no upper limit but must be finite.
  if (!InRange(message.x, 0.0f, 1.0f) || !std::isfinite(message.y) || message.y < 0.0f) return message;
  message.valid = true;
  return message;
}

RelayTagBytes RelayTag(const RelayKey* key, const std::uint8_t* data, std::size_t length) {
  const std::span<const std::uint8_t> bytes(data, length);
  Sha256Digest digest = key != nullptr ? ComputeHmacSha256(*key, bytes) : ComputeSha256(bytes);
  RelayTagBytes tag{};
  std::memcpy(tag.data(), digest.data(), tag.size());
  // The full digest holds 16 bytes more than the tag reveals, so it is cleared once the first half
  // is copied.
  WipeSecret(digest);
  return tag;
}

bool CheckVectorBound(const float vector[3], float bound) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(vector[i]) || std::fabs(vector[i]) > bound) return false;
  }
  return true;
}

// Each pair of digits gives one byte, high digit first, in either letter case: "a3" becomes 10 *
// 16 + 3 = 163.
RelayKey DecodeLinkToken(std::string_view text) {
  if (text.size() != 64) throw std::runtime_error("Daze relay requires a 64-digit HELLO key");
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  RelayKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      // Clears the bytes decoded so far before the exception leaves the function.
      WipeSecret(key);
      throw std::runtime_error("Invalid HELLO key encoding");
    }
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return key;
}

// The unsigned difference wraps, so a = 2 is newer than b = 0xFFFFFFFE by 4. At a distance of
// exactly 2^31 neither counts as newer.
bool IsSequenceNewer(std::uint32_t a, std::uint32_t b) { return a != b && static_cast<std::int32_t>(a - b) >= 0; }

}  // namespace quorvel::q3compat
