/*
 * Works out where each material goes in a shared array texture, without touching any pixels. The
 * plan takes the largest size and level count of the materials, and the copy and record functions
 * then derive a material's place from that plan and its index alone, so both must get the same
 * plan and numbering.
 */
#include "renderer/material_atlas.h"

#include <algorithm>

namespace osk::renderer {
namespace {

std::uint32_t LevelSize(std::uint32_t size, std::uint32_t level) {
  // Shifting a 32-bit value by 32 or more is undefined, hence the early 1.
  return level >= 32 ? 1u : std::max(1u, size >> level);
}

std::uint32_t PlaceX(const MaterialAtlas& atlas, std::uint32_t index) { return (index % 4) * atlas.slot_width; }

std::uint32_t PlaceY(const MaterialAtlas& atlas, std::uint32_t index) { return ((index / 4) % 4) * atlas.slot_height; }

}  // namespace

MaterialAtlas PlanMaterialAtlas(const std::vector<MaterialSize>& materials) {
  MaterialAtlas atlas;
  for (const MaterialSize& m : materials) {
    atlas.slot_width = std::max(atlas.slot_width, m.width);
    atlas.slot_height = std::max(atlas.slot_height, m.height);
    atlas.levels = std::max(atlas.levels, m.levels);
  }
  atlas.width = 4 * atlas.slot_width;
  atlas.height = 4 * atlas.slot_height;
  // Rounds up, so 17 materials take 2 slices and an empty list takes none.
  atlas.slices = static_cast<std::uint32_t>((materials.size() + 15) / 16);
  return atlas;
}

AtlasCopy AtlasCopyFor(const MaterialAtlas& atlas, const MaterialSize& material, std::uint32_t index,
                       std::uint32_t level) {
  AtlasCopy copy;
  copy.source_level = std::min(level, material.levels - 1);
  copy.level = level;
  copy.slice = index / 16;
  copy.x = level >= 32 ? 0 : PlaceX(atlas, index) >> level;
  copy.y = level >= 32 ? 0 : PlaceY(atlas, index) >> level;
  const std::uint32_t atlas_width = LevelSize(atlas.width, level);
  const std::uint32_t atlas_height = LevelSize(atlas.height, level);
  const std::uint32_t slot_width = LevelSize(atlas.slot_width, level);
  const std::uint32_t slot_height = LevelSize(atlas.slot_height, level);
  // The last term can reach 0 at small levels: with slot width 3, index 3 at level 3 starts at 9
  // >> 3 = 1 while the atlas is only 1 texel wide, so nothing is copied.
  copy.width = std::min(
      {LevelSize(material.width, copy.source_level), slot_width, copy.x < atlas_width ? atlas_width - copy.x : 0u});
  copy.height = std::min(
      {LevelSize(material.height, copy.source_level), slot_height, copy.y < atlas_height ? atlas_height - copy.y : 0u});
  return copy;
}

std::array<std::uint32_t, 4> MaterialRecord(const MaterialAtlas& atlas, const MaterialSize& material,
                                            std::uint32_t index) {
  // Index 6 with 256 x 256 slots sits at (512, 256) and packs to 0x01000200. The slice is not part
  // of the record.
  return {material.width, material.height, material.levels,
          (PlaceX(atlas, index) & 0xFFFFu) | ((PlaceY(atlas, index) & 0xFFFFu) << 16)};
}

}  // namespace osk::renderer
