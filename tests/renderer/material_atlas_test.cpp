// Layout of the terrain material atlas.

#include <gtest/gtest.h>

#include <vector>

#include "renderer/material_atlas.h"

namespace osk::renderer {
namespace {

TEST(MaterialAtlasTest, SeventeenMaterialsTakeTwoSlices) {
  std::vector<MaterialSize> materials(17, MaterialSize{8, 4, 4});
  materials[3] = {16, 2, 5};
  const MaterialAtlas atlas = PlanMaterialAtlas(materials);
  EXPECT_EQ(atlas.slot_width, 16u);
  EXPECT_EQ(atlas.slot_height, 4u);
  EXPECT_EQ(atlas.width, 64u);
  EXPECT_EQ(atlas.height, 16u);
  EXPECT_EQ(atlas.levels, 5u);
  EXPECT_EQ(atlas.slices, 2u);
  struct Case {
    std::uint32_t index;
    std::uint32_t slice, x, y;
  };
  const Case cases[] = {{0, 0, 0, 0}, {3, 0, 48, 0}, {5, 0, 16, 4}, {15, 0, 48, 12}, {16, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const AtlasCopy copy = AtlasCopyFor(atlas, materials[c.index], c.index, 0);
    EXPECT_EQ(copy.slice, c.slice);
    EXPECT_EQ(copy.x, c.x);
    EXPECT_EQ(copy.y, c.y);
    const auto record = MaterialRecord(atlas, materials[c.index], c.index);
    EXPECT_EQ(record[3], c.x | (c.y << 16));
  }
  EXPECT_EQ(MaterialRecord(atlas, materials[3], 3)[0], 16u);
  EXPECT_EQ(MaterialRecord(atlas, materials[3], 3)[2], 5u);
}

TEST(MaterialAtlasTest, RepeatedSmallestLevelStaysInsideItsSlot) {
  // A material with one 8 x 8 level in an atlas of four levels repeats it
  // into slots of 4, 2 and 1 texels; a flat 32 x 1 one repeats its only level
  // into a 4 x 1 slot at level 3.
  const std::vector<MaterialSize> materials = {{8, 8, 4}, {1, 1, 1}, {32, 1, 1}};
  const MaterialAtlas atlas = PlanMaterialAtlas(materials);
  ASSERT_EQ(atlas.slot_width, 32u);
  ASSERT_EQ(atlas.slot_height, 8u);
  const MaterialAtlas narrow = PlanMaterialAtlas({{8, 8, 4}, {8, 8, 1}});
  for (std::uint32_t level = 0; level < narrow.levels; ++level) {
    SCOPED_TRACE(level);
    const AtlasCopy copy = AtlasCopyFor(narrow, {8, 8, 1}, 1, level);
    EXPECT_EQ(copy.source_level, 0u);  // its only level, repeated
    EXPECT_EQ(copy.x, 8u >> level);
    EXPECT_EQ(copy.width, 8u >> level);  // never wider than the slot
    EXPECT_EQ(copy.height, 8u >> level);
  }
  const AtlasCopy wide = AtlasCopyFor(atlas, materials[2], 2, 3);
  EXPECT_EQ(wide.source_level, 0u);
  EXPECT_EQ(wide.x, 64u >> 3);
  EXPECT_EQ(wide.width, 4u);  // slot 32 >> 3, source 32
  EXPECT_EQ(wide.height, 1u);
}

}  // namespace
}  // namespace osk::renderer
