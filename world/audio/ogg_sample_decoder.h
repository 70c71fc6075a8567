#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel::client::world {

/// One sample file decoded to interleaved 16-bit PCM (left, right, left ... for stereo).
struct DecodedSample {
  std::vector<std::int16_t> pcm;
  std::int32_t sample_rate = 0;  // 8000 to 192000
  std::int32_t channels = 0;     // 1 or 2
};

/// Largest sample file (exactly this size is accepted).
inline constexpr std::size_t kMaxSampleFileBytes = std::size_t{16} * 1024 * 1024;
/// Most 16-bit values one decoded sample may hold (64 MiB of PCM).
inline constexpr std::size_t kMaxDecodedValues = std::size_t{1} << 25;

/// One decoded sample as 16-bit PCM: rounded to nearest (ties to even), saturated past -1..1,
/// NaN as silence. Crafted streams decode far outside -1..1.
std::int16_t PcmFromFloat(float value);

/// Decodes a whole Ogg Vorbis file held in memory. The channel count, rate and length are read
/// from the stream first, so the decoder never holds more than the limits allow.
/// Throws std::runtime_error "Sound sample is too large" or "Cannot decode original sound: NAME".
DecodedSample DecodeOggSample(std::span<const std::uint8_t> bytes, const std::string& sample_name);

}  // namespace quorvel::client::world
