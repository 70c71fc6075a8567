#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/terrain_tag.h"

namespace quorvel::client::data {

class AssetArchive;

/// A numbered family of look-alike terrain bitmaps (base001, base002, ...).
struct TerrainTextureFamily {
  std::vector<std::string> members;  // in number order
  std::uint32_t template_set = 1;    // 1 to 4
  bool first_member_only = false;    // every layer of the family takes its first member
};

struct TerrainFamilySet {
  std::vector<TerrainTextureFamily> families;       // table order, non-empty families only
  std::map<std::string, std::size_t> member_index;  // member name -> family position
};

/// The members of one family: base name + 001, 002, ... up to 999, ending at the first gap.
std::vector<std::string> ProbeTerrainFamily(const std::string& base_name, const std::vector<AssetArchive>& packs);

TerrainFamilySet LoadTerrainTextureFamilies(const std::vector<AssetArchive>& packs);

/// Sets the tag's base layer, template set, written names and family choices; `state` is
/// the load's generator state, carried from tag to tag.
void ResolveCompositeTag(const TerrainFamilySet& families, TerrainTag& tag, std::uint32_t& state);

/// The template bitmap names of a tag of two or more layers, in layer order.
std::vector<std::string> TemplateTextureNames(const TerrainTag& tag);

}  // namespace quorvel::client::data
