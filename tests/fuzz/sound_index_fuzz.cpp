// Reads any text as a sound index; only the index's own failures may escape, and every stored
// definition must keep the rules.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "world/audio/sound_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client::world;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  SoundDefinitions definitions;
  try {
    ReadSoundIndex(in, definitions);
  } catch (const std::runtime_error&) {
  }
  for (const auto& [name, d] : definitions) {
    if (name.empty() || name[0] == '#' || !IsSafeSampleName(d.sample) || !(d.volume >= 0) || d.instance_limit < -1 ||
        d.instance_limit > 256 || !(d.min_distance >= 0) || !(d.min_distance <= d.max_distance) ||
        !std::isfinite(d.max_distance) || !(d.weight >= 0) || !std::isfinite(d.weight) || !(d.pitch_variation >= 0) ||
        !std::isfinite(d.pitch_variation) || !std::isfinite(d.volume)) {
      std::abort();
    }
  }
  return 0;
}
