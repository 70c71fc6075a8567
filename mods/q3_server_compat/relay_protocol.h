#pragma once

// The relay's datagrams, little-endian, each after an 8-byte header:
//   0 "Q2MR"; 4 uint16 version 2; 6 uint8 type; 7 uint8 0.
//   1 Hello         c  92: 8 nonce[16]; 24 link key[32]; 56 fingerprint[32]; 88 101; 89 zero[3]
//   2 Bound         r  68: 8 relay id u64 (nonzero); 16 session key[32]; 48 unexamined[16];
//                          64 tick rate i32 (1..120)
//   3 VehicleSample c  96: 8 relay id; 16 sequence; 20 ms since bound; 24 position, 36 velocity,
//                          48 euler, 60 forward (float[3] each); 72 flags; 76 zero; 80 tag
//   4 Ack           r  20 or 32: 8 relay id; 16 sequence; (32 only) 20 f32 0..1; 24 f32 >= 0; 28 u32 flag
//   5 Rebind        r  20: 8 relay id; 16 sequence
//   6 SleepState    r  40: 8 relay id; 16 sequence; 20 entity id; 24 generation; 28 f32 0..1;
//                          32 f32 >= 0; 36 bit 0 sleeping
//   9 Keepalive     c  32: 8 relay id; 16 tag
//  12 Tuning        r  64: 8 relay id; 16 eight f32; 48 tag
//  13 JumpTuning    r  68: 8 relay id; 16 nine f32; 52 tag
// A tag is the first 16 bytes of HMAC-SHA256 under the session key over
// every byte before it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mods/host/mod_api.h"
#include "mods/q3_server_compat/relay_crypto.h"

namespace quorvel::q3compat {

enum RelayMessageType : std::uint8_t {
  kRelayHello = 1,
  kRelayBound = 2,
  kRelayVehicleSample = 3,
  kRelayAck = 4,
  kRelayRebind = 5,
  kRelaySleepState = 6,
  kRelayKeepalive = 9,
  kRelayTuning = 12,
  kRelayJumpTuning = 13,
};

inline constexpr std::size_t kRelayHeaderSize = 8;
inline constexpr std::size_t kRelayHelloSize = 92;
inline constexpr std::size_t kRelayBoundSize = 68;
inline constexpr std::size_t kRelaySampleSize = 96;
inline constexpr std::size_t kRelayKeepaliveSize = 32;
inline constexpr std::size_t kRelayTuningSize = 64;
inline constexpr std::size_t kRelayJumpTuningSize = 68;

using RelayKey = std::array<std::uint8_t, 32>;
using RelayTagBytes = std::array<std::uint8_t, 16>;

inline constexpr std::array<float, 4> kDefaultInputTuning = {1.0f, 1.0f, 1.0f, 0.0f};
inline constexpr std::array<float, 5> kDefaultJumpTuning = {80.0f, 85.0f, 100.0f, 0.0f, 3.0f};

/// One parsed relay datagram; valid is false for anything the client must drop.
struct RelayMessage {
  std::uint16_t type = 0;
  std::uint64_t relay_id = 0;
  std::uint32_t a = 0;  ///< the uint32 at offset 16 (sequence)
  std::uint32_t b = 0;  ///< offset 20 (entity id of a SleepState)
  std::uint32_t c = 0;  ///< offset 24 (generation of a SleepState)
  std::int32_t tick_rate = 0;
  float x = 0.0f;
  float y = 0.0f;
  bool flag = false;
  RelayKey session_key{};
  std::array<float, 4> input_tuning = kDefaultInputTuning;
  std::array<float, 5> jump_tuning = kDefaultJumpTuning;
  bool valid = false;
};

std::vector<std::uint8_t> BuildRelayHeader(std::uint8_t type, std::size_t length);
std::vector<std::uint8_t> BuildRelayHello(const RelayNonce& nonce, const RelayKey& link_key,
                                          const Sha256Digest& client_fingerprint);
std::vector<std::uint8_t> BuildRelayKeepalive(std::uint64_t relay_id, const RelayKey& session_key);
/// std::runtime_error "Invalid local vehicle relay sample" when a vector is out of bounds.
std::vector<std::uint8_t> BuildRelayVehicleSample(const ModVehicleState& vehicle, std::uint64_t relay_id,
                                                  std::uint32_t sequence, std::uint32_t elapsed_ms, std::uint32_t flags,
                                                  const RelayKey& session_key);
/// session_key is null while unbound; throws only when the platform's hash fails.
RelayMessage ParseRelayMessage(const std::uint8_t* data, std::size_t length, const RelayKey* session_key);
/// HMAC-SHA256 under key, or a plain SHA-256 without one, cut to 16 bytes.
RelayTagBytes RelayTag(const RelayKey* key, const std::uint8_t* data, std::size_t length);
bool CheckVectorBound(const float vector[3], float bound);
/// The 64 hexadecimal digits of the server's link token as 32 bytes.
RelayKey DecodeLinkToken(std::string_view text);
/// Shared sequence order: a is newer than b across the 32-bit wrap.
bool IsSequenceNewer(std::uint32_t a, std::uint32_t b);

}  // namespace quorvel::q3compat
