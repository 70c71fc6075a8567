#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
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

/// The run's one way to a model while it plays: a model that cannot be loaded is
/// logged once, remembered and given as null from then on, so that whoever
/// wanted it skips it instead of failing every frame.
class ModelLookup {
 public:
  using LogSink = std::function<void(const std::string&)>;

  explicit ModelLookup(LogSink log = {}) : log_(std::move(log)) {}

  /// The catalog's model; null without a catalog or world, for an empty name and
  /// for a model that cannot be loaded.
  ShapeAsset* Find(AssetCatalog* catalog, WorldAssets* world, const std::string& name);
  /// Models skipped because they could not be loaded, by name.
  const std::set<std::string>& Missing() const { return missing_; }

 private:
  LogSink log_;
  std::set<std::string> missing_;
};

/// Every texture of the shape with its three team variants, ascending and unique.
std::vector<std::string> ModelTextureNames(const ShapeAsset& shape);

}  // namespace quorvel::client::data
