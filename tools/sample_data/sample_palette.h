#pragma once

#include <cstdint>
#include <vector>

namespace quorvel::tools {

/// The project's own 768-byte palette file: index 0 black, a grey ramp, then eighteen hue
/// ramps from dark to light laid out on the game's 20 ramps; colours within a ramp differ.
std::vector<std::uint8_t> SamplePaletteBytes();

}  // namespace quorvel::tools
