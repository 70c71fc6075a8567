// Decodes any bytes as an Ogg Vorbis sample; only the decoder's own failures may escape, and an
// accepted sample keeps its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "world/audio/ogg_sample_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client::world;
  try {
    const DecodedSample s = DecodeOggSample(std::span<const std::uint8_t>(data, size), "fuzz");
    if (s.channels < 1 || s.channels > 2 || s.sample_rate < 8000 || s.sample_rate > 192000 || s.pcm.empty() ||
        s.pcm.size() > kMaxDecodedValues || s.pcm.size() % static_cast<std::size_t>(s.channels) != 0) {
      std::abort();
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
