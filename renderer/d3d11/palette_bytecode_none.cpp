#include "renderer/d3d11/palette_bytecode.h"

namespace osk::renderer {

// This build compiles the palette terrain programs at run time.
std::span<const std::uint8_t> PrecompiledPaletteProgram(int) { return {}; }

}  // namespace osk::renderer
