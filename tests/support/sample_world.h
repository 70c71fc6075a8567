#pragma once

// The sample map loaded for world-scene tests and benchmarks, from a sample
// data folder written for the purpose and removed again.

#include <filesystem>
#include <string>

#include "data/map_loader.h"
#include "data/world_assets.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::testing {

inline void LoadSampleWorld(client::data::WorldAssets& assets, const std::filesystem::path& root,
                            const std::string& scene_model = "tank_1") {
  std::filesystem::remove_all(root);
  tools::WriteSampleDataFolder(root);
  client::data::LoadWorldAssets(assets, root, tools::kSampleMapName, scene_model, 1);
  std::filesystem::remove_all(root);
}

}  // namespace quorvel::testing
