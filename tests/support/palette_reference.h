#pragma once

// The palette lighting of terrain texels computed on the processor, as a
// palette renderer lights them: the reference the palette programs of the
// Direct3D backends are compared with.

#include <cstdint>
#include <vector>

namespace osk::renderer::testing {

/// The shade table: 128 light levels of 256 colours, level-major.
using ShadeTable = std::vector<std::uint32_t>;

/// Light level of texel (tx, ty) of a level of `width` x `height` texels
/// (powers of two) in lightmap cell (cx, cy) of a lightmap `lightmap_width`
/// wide (16.16 fixed-point texels): bilinear in integer steps from the cell's
/// corners, texel (0, 0) at corner (cx, cy + 1).
std::uint32_t PaletteLightLevel(const std::vector<std::int32_t>& lightmap, std::uint32_t lightmap_width,
                                std::uint32_t cx, std::uint32_t cy, std::uint32_t tx, std::uint32_t ty,
                                std::uint32_t width, std::uint32_t height);

/// The colour word of palette index `index` at light level `level`.
std::uint32_t PaletteColour(const ShadeTable& table, std::uint8_t index, std::uint32_t level);

/// Level 32: the unlit row used without a lightmap.
constexpr std::uint32_t kUnlitLevel = 32;

}  // namespace osk::renderer::testing
