#pragma once

// Layout of the terrain material atlas: up to 16 indexed materials per array
// slice in a 4 x 4 grid of slots, each slot the size of the largest material.

#include <array>
#include <cstdint>
#include <vector>

namespace osk::renderer {

struct MaterialSize {
  std::uint32_t width = 0;  // level 0
  std::uint32_t height = 0;
  std::uint32_t levels = 0;
};

struct MaterialAtlas {
  std::uint32_t slot_width = 0;  // largest material width and height
  std::uint32_t slot_height = 0;
  std::uint32_t width = 0;  // level 0 of the array texture
  std::uint32_t height = 0;
  std::uint32_t levels = 0;  // most levels of any material
  std::uint32_t slices = 0;
};

/// One copy into the atlas: `source_level` of the material to (x, y) of
/// level `level` of `slice`, `width` x `height` texels from the source's
/// origin.
struct AtlasCopy {
  std::uint32_t source_level = 0;
  std::uint32_t level = 0;
  std::uint32_t slice = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

MaterialAtlas PlanMaterialAtlas(const std::vector<MaterialSize>& materials);

/// Level `level` of material `index`: a material with fewer levels repeats its
/// smallest one. Only what fits in the slot at that level is copied, so a
/// level larger than the slot never spills into a neighbour.
AtlasCopy AtlasCopyFor(const MaterialAtlas& atlas, const MaterialSize& material, std::uint32_t index,
                       std::uint32_t level);

/// The 16-byte sizes record: width, height, levels, place (x | y << 16).
std::array<std::uint32_t, 4> MaterialRecord(const MaterialAtlas& atlas, const MaterialSize& material,
                                            std::uint32_t index);

}  // namespace osk::renderer
