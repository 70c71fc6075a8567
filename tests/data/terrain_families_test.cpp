/*
 * Follows terrain textures from names in asset packs to the choices made for a tag. Probing
 * collects numbered names into families, loading gathers the families found into a set, and
 * resolving replaces a layer's texture by a member of its family, then settles the base layer and
 * template set. Template names are derived last, from the resolved tag. The random state is passed
 * by reference from one call to the next, so the order of layers and of calls decides which
 * members come out.
 */
#include "data/terrain_families.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/asset_archive.h"
#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::client::data {
namespace {

// Packs whose entries carry only names: probing looks at names alone.
std::vector<AssetArchive> Packs(const std::vector<std::vector<std::string>>& listings) {
  std::vector<AssetArchive> packs;
  for (const auto& names : listings) {
    tools::StoredZipWriter zip;
    // The three bytes are filler to give each entry some content.
    for (const std::string& name : names) zip.Add(name, {1, 2, 3});
    packs.emplace_back(zip.Finish());
  }
  return packs;
}

std::vector<std::string> Members(const std::string& base, int count) {
  std::vector<std::string> names;
  // Pads to three digits for counts up to 99: 7 gives 007 and 10 gives 010. From 100 on the suffix
  // would have four digits.
  for (int n = 1; n <= count; ++n) names.push_back(base + (n < 10 ? "00" : "0") + std::to_string(n));
  return names;
}

TerrainTag Composite(const std::vector<std::pair<std::string, std::int32_t>>& layers) {
  TerrainTag tag;
  // The masks go in as stored, which is the tagmap's value XOR 15, so a 3 here stands for a
  // written 12.
  for (const auto& [name, stored_mask] : layers) tag.layers.push_back({name, stored_mask, {}});
  return tag;
}

TEST(TerrainFamilies, AGapEndsAFamilyAndMembersSpanPacks) {
  const auto packs = Packs({{"1silt001", "1silt003", "Gdt002", "4rough.001"}, {"1silt002", "grass"}, {"4rough.002"}});
  // Numbers 001 and 003 are in the first pack and 002 in the second, so the search for each number
  // has to cover all packs before the family ends.
  EXPECT_EQ(ProbeTerrainFamily("1silt", packs), (std::vector<std::string>{"1silt001", "1silt002", "1silt003"}));
  EXPECT_TRUE(ProbeTerrainFamily("Gdt", packs).empty());  // no 001: no family, despite 002
  EXPECT_EQ(ProbeTerrainFamily("4rough.", packs), (std::vector<std::string>{"4rough.001", "4rough.002"}));

  const TerrainFamilySet set = LoadTerrainTextureFamilies(packs);
  ASSERT_EQ(set.families.size(), 2u);  // table order: 1silt before 4rough.
  EXPECT_EQ(set.families[0].members.front(), "1silt001");
  EXPECT_EQ(set.families[1].members.front(), "4rough.001");
  // The index leads from a member's name to its family's position in the set, here the second one.
  EXPECT_EQ(set.member_index.at("4rough.002"), 1u);
  EXPECT_FALSE(set.member_index.contains("Gdt002"));
}

TEST(TerrainFamilies, RowsCarryTheirTemplateSetsAndFlags) {
  const auto packs = Packs({Members("canyon", 2), Members("5ice", 3), Members("brownmud", 2)});
  const TerrainFamilySet set = LoadTerrainTextureFamilies(packs);
  ASSERT_EQ(set.families.size(), 3u);
  EXPECT_EQ(set.families[0].template_set, 3u);  // canyon
  EXPECT_FALSE(set.families[0].first_member_only);
  EXPECT_EQ(set.families[1].template_set, 4u);  // 5ice
  EXPECT_EQ(set.families[2].template_set, 1u);  // brownmud
  EXPECT_TRUE(set.families[2].first_member_only);
}

TEST(ResolveCompositeTag, SeededDrawsPickMembersAndTemplateNames) {
  const auto packs = Packs({Members("1silt", 10), Members("darkrock", 4), Members("brownmud", 3)});
  const TerrainFamilySet set = LoadTerrainTextureFamilies(packs);

  // Seed 1: the first draw gives state 2745024 and value 41; 41 mod 10 = 1.
  std::uint32_t state = 1;
  TerrainTag first = Composite({{"1silt007", 0}, {"rock", 3}});
  ResolveCompositeTag(set, first, state);
  EXPECT_EQ(state, 2745024u);
  EXPECT_EQ(first.layers[0].texture_name, "1silt002");
  EXPECT_EQ(first.layers[0].written_name, "1silt007");
  // No family has a member called rock, so the layer keeps its texture and uses no draw.
  EXPECT_EQ(first.layers[1].texture_name, "rock");
  EXPECT_EQ(first.layers[1].written_name, "rock");
  EXPECT_EQ(first.base_layer, 0u);
  EXPECT_EQ(first.template_set, 1u);
  // Stored mask 3 maps to template 002, and the leading 1 is the tag's template set. The base
  // layer adds no name.
  EXPECT_EQ(TemplateTextureNames(first), (std::vector<std::string>{"1template002"}));

  // A flagged family takes its first member and draws nothing: the next draw is the second
  // of the sequence (state 3357800067, value 18467; 18467 mod 4 = 3).
  TerrainTag second = Composite({{"grass", 6}, {"brownmud003", 15}, {"darkrock001", 9}, {"sand", 0}});
  // Continues with the state left by the first tag. Starting again from 1 would draw 41, and 41
  // mod 4 = 1 would pick darkrock002.
  ResolveCompositeTag(set, second, state);
  EXPECT_EQ(second.layers[1].texture_name, "brownmud001");
  EXPECT_EQ(second.layers[2].texture_name, "darkrock004");
  EXPECT_EQ(state, 3357800067u);
  // The first layer with a family (brownmud, set 1) is the base layer.
  EXPECT_EQ(second.base_layer, 1u);
  EXPECT_EQ(second.template_set, 1u);
  // Stored masks 6 and 9 give permutation values 14 and 13; the base layer and mask 0 give none.
  EXPECT_EQ(TemplateTextureNames(second), (std::vector<std::string>{"1template014", "1template013"}));
}

TEST(ResolveCompositeTag, BaseLayerTakesTheTemplateSetOfItsFamily) {
  const auto packs = Packs({Members("darkrock", 2)});
  const TerrainFamilySet set = LoadTerrainTextureFamilies(packs);
  std::uint32_t state = 1;
  TerrainTag tag = Composite({{"rock", 3}, {"darkrock002", 12}, {"mud", 15}});
  ResolveCompositeTag(set, tag, state);
  EXPECT_EQ(tag.base_layer, 1u);
  // The set comes from darkrock in the second layer and so also decides the template name for
  // rock, which stands before it.
  EXPECT_EQ(tag.template_set, 3u);
  EXPECT_EQ(tag.layers[1].texture_name, "darkrock002");  // 41 mod 2 = 1
  // Mask 3 -> 2; the base layer has none; mask 15 never has one.
  EXPECT_EQ(TemplateTextureNames(tag), (std::vector<std::string>{"3template002"}));

  TerrainTag none = Composite({{"rock", 5}, {"mud", 10}});
  ResolveCompositeTag(set, none, state);
  // Without any family the tag keeps layer 0 as its base and set 1. That leaves rock without a
  // template, and mud's mask 10 maps to 005.
  EXPECT_EQ(none.base_layer, 0u);
  EXPECT_EQ(none.template_set, 1u);
  EXPECT_EQ(state, 2745024u);  // no family, no draw
  EXPECT_EQ(TemplateTextureNames(none), (std::vector<std::string>{"1template005"}));
}

TEST(ResolveCompositeTag, TheSameSeedGivesTheSameChoices) {
  const auto packs = Packs({Members("1silt", 7), Members("2rough", 5)});
  const TerrainFamilySet set = LoadTerrainTextureFamilies(packs);
  auto resolve_all = [&](std::uint32_t seed) {
    std::uint32_t state = seed;
    std::vector<std::string> names;
    // The twenty tags share one running state, so the list reflects a whole sequence of draws.
    for (int i = 0; i < 20; ++i) {
      TerrainTag tag = Composite({{"1silt001", 0}, {"2rough003", 5}});
      ResolveCompositeTag(set, tag, state);
      names.push_back(tag.layers[0].texture_name + "/" + tag.layers[1].texture_name);
    }
    return names;
  };
  EXPECT_EQ(resolve_all(99), resolve_all(99));
  // Both seeds are fixed, so this comparison gives the same result on every run.
  EXPECT_NE(resolve_all(99), resolve_all(100));
}

}  // namespace
}  // namespace quorvel::client::data
