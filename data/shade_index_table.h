#pragma once

#include <array>
#include <cstdint>

#include "data/bitmap.h"

namespace quorvel::client::data {

inline constexpr int kShadeLevels = 128;
/// Light level of full brightness; level L scales a colour by L/32.
inline constexpr int kFullBrightLevel = 32;

/// Entry [level][index]: the palette index of the same ramp nearest to the colour scaled by level/32.
using ShadeIndexTable = std::array<std::array<std::uint8_t, 256>, kShadeLevels>;

struct PaletteRamp {
  int first;
  int count;
};

/// The 20 colour ramps of the game palette, covering indices 0 to 255 exactly.
inline constexpr std::array<PaletteRamp, 20> kPaletteRamps{{
    {0, 1},    {1, 18},   {19, 13},  {32, 13},  {45, 13},  {58, 14},  {72, 14},  {86, 13},  {99, 14},  {113, 13},
    {126, 13}, {139, 13}, {152, 13}, {165, 13}, {178, 13}, {191, 13}, {204, 13}, {217, 13}, {230, 13}, {243, 13},
}};

ShadeIndexTable BuildShadeIndexTable(const Palette& palette);

}  // namespace quorvel::client::data
