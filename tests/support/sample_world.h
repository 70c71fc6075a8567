#pragma once

// The sample map loaded for world-scene tests and benchmarks, from a sample
// data folder written for the purpose and removed again; and the entries of a
// sample archive changed for a test.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "data/asset_archive.h"
#include "data/map_loader.h"
#include "data/world_assets.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::testing {

/// The project's sample data, written once per test program and removed at its end.
inline const std::filesystem::path& SampleDataFolder() {
  struct Folder {
    Folder() {
      path = test_support::UniqueTempPath("sample_data");
      std::filesystem::remove_all(path);
      tools::WriteSampleDataFolder(path);
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
  };
  static const Folder folder;
  return folder.path;
}

inline void LoadSampleWorld(client::data::WorldAssets& assets, const std::filesystem::path& root,
                            const std::string& scene_model = "tank_1") {
  std::filesystem::remove_all(root);
  tools::WriteSampleDataFolder(root);
  client::data::LoadWorldAssets(assets, root, tools::kSampleMapName, scene_model, 1);
  std::filesystem::remove_all(root);
}

/// The archive at `path` rewritten with `name` holding `bytes` in place of what
/// it held, or without `name` when `bytes` is empty.
inline void ReplaceArchiveEntry(const std::filesystem::path& path, const std::string& name,
                                const std::optional<std::vector<std::uint8_t>>& bytes) {
  tools::StoredZipWriter zip;
  {
    const client::data::AssetArchive archive(path);
    for (const auto& entry : archive.Entries()) {
      if (entry.first != name) zip.Add(entry.first, archive.ReadEntry(entry.first));
    }
  }
  if (bytes) zip.Add(name, *bytes);
  tools::WriteBinaryFile(path, zip.Finish());
}

}  // namespace quorvel::testing
