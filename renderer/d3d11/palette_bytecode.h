#pragma once

// The palette terrain programs as byte code made at build time, by variant
// (0 lightmap and materials, 1 lightmap only, 2 materials only, 3 neither).
// Empty when this build compiles them at run time instead.

#include <cstdint>
#include <span>

namespace osk::renderer {

std::span<const std::uint8_t> PrecompiledPaletteProgram(int variant);

}  // namespace osk::renderer
