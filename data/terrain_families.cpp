/*
 * Groups numbered terrain bitmaps into families and uses them to vary composite tags. Loading
 * probes the packs for each table row and maps member names to families; resolving a tag looks its
 * layers up there, picks the base layer and template set, then replaces layer names with family
 * members. Template names depend on those results, so ResolveCompositeTag must run before
 * TemplateTextureNames. The generator state carries over between tags, so the order in which they
 * are resolved affects the bitmaps chosen.
 */
#include "data/terrain_families.h"

#include <array>

#include "data/asset_names.h"

namespace quorvel::client::data {
namespace {

struct FamilyRow {
  const char* base_name;
  std::uint32_t template_set;
  bool first_member_only;
};

constexpr FamilyRow kTerrainFamilyTable[] = {
    {"Gdt", 1, false},           {"1silt", 1, false},         {"1snow", 1, false},
    {"2snow", 1, false},         {"2grandcan", 1, false},     {"bluegranite", 1, false},
    {"redgranite", 1, false},    {"1granite", 1, false},      {"2rough", 1, false},
    {"4rough.", 1, false},       {"3grass", 1, false},        {"3litegrass", 1, false},
    {"Grs", 1, false},           {"Bdt", 1, false},           {"bdtdark", 1, false},
    {"gbdirt", 1, false},        {"gbdirt_grassy", 1, false}, {"gbdirt_rocky", 1, false},
    {"2gbdirt", 1, false},       {"8ice", 1, false},          {"1ice", 1, false},
    {"11ice", 1, false},         {"1bush", 1, false},         {"4sand", 1, false},
    {"grandcan", 1, false},      {"roman", 1, false},         {"5granite", 1, false},
    {"5graniteBrown", 1, false}, {"groundmetal", 1, false},   {"groundrunway", 1, false},
    {"groundstruct", 1, false},  {"20bush_4sand", 1, false},  {"9bush_1silt", 1, false},
    {"1martian", 1, false},      {"2martian", 1, false},      {"3martian", 1, false},
    {"4martian", 1, false},      {"6martian", 1, false},      {"7martian", 1, false},
    {"8martian", 1, false},      {"9martian", 1, false},      {"10martian", 1, false},
    {"11martian", 1, false},     {"12martian", 1, false},     {"13martian", 1, false},
    {"14martian", 1, false},     {"greenmartian", 1, false},  {"yellowmartian", 1, false},
    {"marsbark", 1, false},      {"marsdino", 1, false},      {"marsdirt", 1, false},
    {"marsfunk", 1, false},      {"marsland", 1, false},      {"marslava", 1, false},
    {"marsold", 1, false},       {"marsrock", 1, false},      {"marsrough", 1, false},
    {"marssoil", 1, false},      {"marsstucco", 1, false},    {"marsvolc", 1, false},
    {"marswirl", 1, false},      {"2marsbark", 1, false},     {"2marsdino", 1, false},
    {"2marsdirt", 1, false},     {"2marsfunk", 1, false},     {"2marsland", 1, false},
    {"2marslava", 1, false},     {"2marsold", 1, false},      {"2marsrock", 1, false},
    {"2marsrough", 1, false},    {"2marssoil", 1, false},     {"2marsstucco", 1, false},
    {"2marsvolc", 1, false},     {"2marswirl", 1, false},     {"marscanyon", 1, false},
    {"2marscanyon", 1, false},   {"marsand", 1, false},       {"2marsand", 1, false},
    {"darkrock", 3, false},      {"canyon", 3, false},        {"junglecanyon", 3, false},
    {"JJcanyon", 3, false},      {"rockwall", 1, false},      {"greenrock", 1, false},
    {"6redrockwall", 1, false},  {"sandrock", 1, false},      {"4granite", 2, false},
    {"wheat", 1, false},         {"9bush", 1, false},         {"20bush", 3, false},
    {"3bush", 1, false},         {"olivesage", 1, false},     {"6redcanyon", 3, false},
    {"5ice", 4, false},          {"19bush", 1, false},        {"megadirt", 1, false},
    {"reddirt", 1, false},       {"UDgreekwall", 2, false},   {"ULgreekwall", 2, false},
    {"romanfloor", 2, false},    {"machuwall_B", 2, false},   {"machuwall_F", 2, false},
    {"machuwall_L", 2, false},   {"machuwall_R", 2, false},   {"Gmd", 1, true},
    {"brownmud", 1, true},       {"4snow", 1, true},          {"stonepath", 3, false},
};
static_assert(std::size(kTerrainFamilyTable) == 108);

// Indexed by a stored corner mask.
constexpr std::array<std::uint32_t, 16> kTemplatePermutation = {0, 1, 3, 2, 6, 4, 14, 12, 8, 13, 5, 11, 7, 10, 9, 15};

}  // namespace

// Numbering has to be contiguous: with 001, 002 and 004 present, the probe stops at 003 and
// returns two members. An absent 001 gives an empty list, and the loader then skips the family.
std::vector<std::string> ProbeTerrainFamily(const std::string& base_name, const std::vector<AssetArchive>& packs) {
  std::vector<std::string> members;
  for (std::uint32_t n = 1; n <= 999; ++n) {
    std::string name = NumberedAssetName(base_name, n);
    if (FindPackWithEntry(packs, name) == nullptr) break;
    members.push_back(std::move(name));
  }
  return members;
}

TerrainFamilySet LoadTerrainTextureFamilies(const std::vector<AssetArchive>& packs) {
  TerrainFamilySet set;
  for (const FamilyRow& row : kTerrainFamilyTable) {
    std::vector<std::string> members = ProbeTerrainFamily(row.base_name, packs);
    if (members.empty()) continue;
    // Taken after empty families are skipped and before the push, so it is this family's index in
    // the vector, not its table row.
    const std::size_t position = set.families.size();
    for (const std::string& member : members) set.member_index.emplace(member, position);  // earlier rows keep theirs
    set.families.push_back(TerrainTextureFamily{std::move(members), row.template_set, row.first_member_only});
  }
  return set;
}

void ResolveCompositeTag(const TerrainFamilySet& families, TerrainTag& tag, std::uint32_t& state) {
  // Families are looked up for all layers before any name is rewritten; null marks a layer whose
  // name belongs to no loaded family.
  std::vector<const TerrainTextureFamily*> layer_family(tag.layers.size(), nullptr);
  for (std::size_t i = 0; i < tag.layers.size(); ++i) {
    const auto found = families.member_index.find(tag.layers[i].texture_name);
    if (found != families.member_index.end()) layer_family[i] = &families.families[found->second];
  }
  // Defaults for a tag whose layers match no family; otherwise the first layer with a family
  // decides both, even if unmatched layers come before it.
  tag.base_layer = 0;
  tag.template_set = 1;
  for (std::size_t i = 0; i < layer_family.size(); ++i) {
    if (layer_family[i] != nullptr) {
      tag.base_layer = static_cast<std::uint32_t>(i);
      tag.template_set = layer_family[i]->template_set;
      break;
    }
  }
  for (std::size_t i = 0; i < tag.layers.size(); ++i) {
    TerrainTagLayer& layer = tag.layers[i];
    // Saved before the family check, so a layer that keeps its name has its written name recorded
    // too.
    layer.written_name = layer.texture_name;
    const TerrainTextureFamily* family = layer_family[i];
    if (family == nullptr) continue;
    if (family->first_member_only) {
      layer.texture_name = family->members.front();
    } else {
      // A layer that draws advances the generator even when its family has one member; adding or
      // skipping a step would change later choices. From state 1 the new state is 2745024 and the
      // draw 41, so a family of three gives index 41 % 3 = 2, its third member.
      state = state * 214013u + 2531011u;
      const std::uint32_t draw = (state >> 16) & 0x7FFFu;
      layer.texture_name = family->members[draw % family->members.size()];
    }
  }
}

std::vector<std::string> TemplateTextureNames(const TerrainTag& tag) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < tag.layers.size(); ++i) {
    const std::int32_t mask = tag.layers[i].stored_corner_mask;
    // The mask test also keeps the table index in range. The tag map parser stores a composite
    // layer's mask XOR 15, so file masks 15 and 0 arrive as 0 and 15 and get no template.
    if (i == tag.base_layer || mask <= 0 || mask >= 15) continue;
    // With template set 3, stored mask 4 maps to 6 and the name is 3template006.
    names.push_back(NumberedAssetName(std::to_string(tag.template_set) + "template", kTemplatePermutation[mask]));
  }
  return names;
}

}  // namespace quorvel::client::data
