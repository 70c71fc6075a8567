#pragma once

// The sample map loaded for world-scene tests and benchmarks. The sample data
// leaves some corner templates out of its packs (the loader puts 1 x 1
// placeholders in their place, which it is tested for), and a composite
// cannot be merged through a placeholder; here each such template becomes a
// solid mask of the size the sample composites need.

#include <filesystem>
#include <string>
#include <utility>

#include "data/map_loader.h"
#include "data/world_assets.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::testing {

// Levels of side 16 down to 1, every palette index `index`.
inline client::data::Bitmap SolidTemplateBitmap(const client::data::Palette& palette, std::uint8_t index) {
  client::data::Bitmap bitmap;
  for (std::uint32_t side = 16; side >= 1; side /= 2) {
    const std::size_t pixels = std::size_t{side} * side;
    bitmap.levels.push_back({side, side, std::vector<std::uint32_t>(pixels, palette[index])});
    bitmap.index_planes.emplace_back(pixels, index);
  }
  bitmap.checksum = 1;
  return bitmap;
}

inline void LoadSampleWorld(client::data::WorldAssets& assets, const std::filesystem::path& root,
                            const std::string& scene_model = "tank_1") {
  std::filesystem::remove_all(root);
  tools::WriteSampleDataFolder(root);
  client::data::LoadWorldAssets(assets, root, tools::kSampleMapName, scene_model, 1);
  std::filesystem::remove_all(root);
  client::data::TextureSet textures;
  for (const auto& entry : assets.textures.Order()) {
    const auto& [name, bitmap] = entry.get();
    const bool placeholder_template = bitmap.checksum == 0 && name.find("template") != std::string::npos;
    textures.Insert(name,
                    placeholder_template ? SolidTemplateBitmap(assets.palette, 0xF0) : client::data::Bitmap(bitmap));
  }
  assets.textures = std::move(textures);
}

}  // namespace quorvel::testing
