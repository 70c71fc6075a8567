#pragma once

// The palette lighting of terrain texels computed on the processor, as a
// palette renderer lights them: the reference the palette programs of the
// Direct3D backends are compared with.

#include <array>
#include <cstdint>
#include <vector>

#include "renderer/backend.h"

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

/// What one palette-lit draw reads: the filtering, addressing, mip and
/// variant fields of `state`, the lightmap (with its material cells) and the
/// indexed chains.
struct PaletteDraw {
  const ShadeTable* table = nullptr;
  const TerrainLightmap* lightmap = nullptr;
  const std::vector<IndexedImage>* texture = nullptr;       // read without a material
  std::vector<const std::vector<IndexedImage>*> materials;  // by index of the lightmap's list
  BackendDrawState state;
};

/// Where one pixel samples, with the screen derivatives of its uv.
struct PalettePixel {
  double u = 0.0, v = 0.0;
  double du_dx = 0.0, dv_dx = 0.0;  // per pixel to the right
  double du_dy = 0.0, dv_dy = 0.0;  // per pixel down
  double light_u = 0.0, light_v = 0.0;
};

/// The colour a palette renderer gives the pixel, channels in memory order
/// (red, green, blue, alpha), 0..1: level of detail from the footprint,
/// anisotropic samples along the longer axis, point or bilinear filtering of
/// the looked-up colours at one or two levels, clamp or wrap addressing,
/// light stepped per texel, materials and their neighbours by cell.
std::array<double, 4> PaletteFilteredColour(const PaletteDraw& draw, const PalettePixel& pixel);

}  // namespace osk::renderer::testing
