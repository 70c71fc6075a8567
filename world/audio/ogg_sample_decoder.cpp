#include "world/audio/ogg_sample_decoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "world/audio/vorbis_header_check.h"

#define STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb_vorbis.h>

namespace quorvel::client::world {
namespace {

// Every allocation of the decoder (setup tables and per-frame scratch) comes from this arena, so a
// crafted setup header fails with "out of memory" here instead of asking the heap for gigabytes.
// Encoder output needs a few hundred KiB.
constexpr int kDecoderArenaBytes = 1 * 1024 * 1024;

struct DecoderCloser {
  void operator()(stb_vorbis* v) const { stb_vorbis_close(v); }
};

}  // namespace

std::int16_t PcmFromFloat(float value) {
  // Scaling by a power of two is exact, so rounding to nearest (ties to even) gives what the
  // decoder's own 16-bit conversion gives for every value it converts without overflowing.
  const float scaled = value * 32768.0f;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(std::nearbyint(scaled));
}

DecodedSample DecodeOggSample(std::span<const std::uint8_t> bytes, const std::string& sample_name) {
  if (bytes.size() > kMaxSampleFileBytes) throw std::runtime_error("Sound sample is too large");
  const auto fail = [&sample_name]() -> DecodedSample {
    throw std::runtime_error("Cannot decode original sound: " + sample_name);
  };
  // The decoder trusts the comment lengths and codebook shapes of the headers; check them first.
  if (!HasSaneVorbisHeaders(bytes)) return fail();

  // Left uninitialised: the pages a decode never uses are never touched.
  const auto arena = std::make_unique_for_overwrite<char[]>(kDecoderArenaBytes);
  const stb_vorbis_alloc alloc{arena.get(), kDecoderArenaBytes};
  int error = 0;
  std::unique_ptr<stb_vorbis, DecoderCloser> decoder(
      stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &error, &alloc));
  if (!decoder) return fail();

  const stb_vorbis_info info = stb_vorbis_get_info(decoder.get());
  if (info.channels < 1 || info.channels > 2 || info.sample_rate < 8000 || info.sample_rate > 192000) {
    return fail();
  }
  // The final granule position gives the length before any audio is decoded; unknown or
  // saturated lengths read as huge and are refused with the rest.
  const std::size_t channels = static_cast<std::size_t>(info.channels);
  const std::size_t frames = stb_vorbis_stream_length_in_samples(decoder.get());
  if (frames == 0 || frames > kMaxDecodedValues / channels) return fail();
  const std::size_t declared_values = frames * channels;

  DecodedSample sample;
  sample.sample_rate = static_cast<std::int32_t>(info.sample_rate);
  sample.channels = info.channels;
  sample.pcm.reserve(std::min(declared_values, bytes.size() * 16));
  for (;;) {
    // One array per channel of the stream, n values each.
    float** block = nullptr;
    const int n = stb_vorbis_get_frame_float(decoder.get(), nullptr, &block);
    if (n <= 0) break;
    const std::size_t values = static_cast<std::size_t>(n) * channels;
    // More audio than the stream declared: the header lied, and nothing bounds the rest.
    if (sample.pcm.size() + values > declared_values) return fail();
    if (sample.pcm.size() + values > sample.pcm.capacity()) {
      sample.pcm.reserve(std::min(std::max(sample.pcm.capacity() * 2, sample.pcm.size() + values), declared_values));
    }
    for (int i = 0; i < n; ++i) {
      for (std::size_t c = 0; c < channels; ++c) sample.pcm.push_back(PcmFromFloat(block[c][i]));
    }
  }
  if (sample.pcm.empty()) return fail();
  return sample;
}

}  // namespace quorvel::client::world
