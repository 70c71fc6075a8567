#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/asset_archive.h"
#include "data/shape_asset.h"

namespace quorvel::client::data {

struct WorldAssets;

struct ModelCacheEntry {
  ShapeAsset shape;
  std::vector<std::string> texture_names;  // ascending, unique, team variants included
  std::uint64_t texture_generation = 0;    // of the texture set that last received them; 0 for none
};

/// Keeps "shapes.zip" and the bitmap packs open for one world and serves models by name,
/// each parsed once; their textures are added to the given world's texture set.
class AssetCatalog {
 public:
  explicit AssetCatalog(const std::filesystem::path& data_root);

  /// The cached shape (valid while the catalog lives); a model missing from the shapes is
  /// the "Tile Zero" cube named after it. Mutable only for the drawable geometry the world
  /// scene builds and caches in it (`ShapeAsset::geometry`).
  ShapeAsset& LoadModel(const std::string& name, WorldAssets& world);
  bool HasShape(const std::string& name) const { return shapes_.Contains(name); }

 private:
  AssetArchive shapes_;
  std::vector<AssetArchive> packs_;
  std::map<std::string, ModelCacheEntry> models_;
};

/// Every texture of the shape with its three team variants, ascending and unique.
std::vector<std::string> ModelTextureNames(const ShapeAsset& shape);

}  // namespace quorvel::client::data
