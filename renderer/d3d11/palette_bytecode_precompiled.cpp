/*
 * Hands out views of byte arrays that the include places in this translation unit; an unknown
 * variant gives an empty span.
 */
#include "renderer/d3d11/palette_bytecode.h"

namespace osk::renderer {
namespace {

#include "palette_bytecode.inc"

}  // namespace

std::span<const std::uint8_t> PrecompiledPaletteProgram(int variant) {
  switch (variant) {
    case 0: return kPSPalette0Bytes;
    case 1: return kPSPalette1Bytes;
    case 2: return kPSPalette2Bytes;
    case 3: return kPSPalette3Bytes;
    default: return {};
  }
}

}  // namespace osk::renderer
