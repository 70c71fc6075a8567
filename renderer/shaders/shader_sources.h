#pragma once

// The HLSL sources of the Direct3D 11 backend, part of the program as text.

#include <string_view>

namespace osk::renderer::shaders {

/// VSMain, PSMain, GSPoint, GSLine, VSWorld, GSWorld.
std::string_view MainSource();
/// PSPalette0..3 (the palette terrain programs by variant), with the main
/// source's declarations and shading ahead of them.
std::string_view PaletteSource();
/// VS, PS, PSAdd.
std::string_view TintSource();
/// VS, PS.
std::string_view AspectSource();
/// ShadowVS.
std::string_view ShadowSource();
/// SkyVS, SkyPS.
std::string_view SkySource();

}  // namespace osk::renderer::shaders
