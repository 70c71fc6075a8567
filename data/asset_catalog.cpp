/*
 * Builds model shapes and fills a world's texture set on demand. AssetCatalog parses a shape on
 * first request and keeps it, then adds the textures the world still lacks, looking again when the
 * set's generation differs from the one noted. ModelLookup wraps that call, turning exceptions
 * into null and remembering the names that failed.
 */
#include "data/asset_catalog.h"

#include <exception>
#include <set>

#include "data/asset_names.h"
#include "data/world_assets.h"

namespace quorvel::client::data {

std::vector<std::string> ModelTextureNames(const ShapeAsset& shape) {
  std::set<std::string> names;
  for (const std::string& texture : shape.texture_names) {
    // Team 0 picks the third column, so "ms2" yields ms2, ms2G and ms2R; a name outside the table
    // yields itself three times, which the set folds into one.
    for (const int team : {0, 1, 2}) names.insert(TeamTextureName(texture, team));
  }
  return {names.begin(), names.end()};
}

AssetCatalog::AssetCatalog(const std::filesystem::path& data_root)
    : shapes_(data_root / "shapes.zip"), packs_(OpenBitmapPacks(data_root)) {}

ShapeAsset& AssetCatalog::LoadModel(const std::string& name, WorldAssets& world) {
  auto entry = models_.find(name);
  if (entry == models_.end()) {
    CheckAssetName(name);
    ModelCacheEntry fresh;
    fresh.shape = shapes_.Contains(name) ? ParseShape(shapes_.ReadEntry(name)) : MakeTileZeroShape(name);
    fresh.texture_names = ModelTextureNames(fresh.shape);
    // Stored only once parsing has succeeded, so a throw leaves no half-built entry; map nodes
    // stay put, which keeps references returned earlier valid.
    entry = models_.emplace(name, std::move(fresh)).first;
  }
  ModelCacheEntry& model = entry->second;
  if (model.texture_generation == world.textures.Generation()) return model.shape;
  for (const std::string& texture : model.texture_names) {
    if (world.textures.Find(texture) != nullptr) continue;
    const AssetArchive* pack = FindPackWithEntry(packs_, texture);
    world.textures.Insert(texture, pack != nullptr ? ToTextureBitmap(pack->ReadEntry(texture), world.palette)
                                                   : MakePlaceholderBitmap(world.palette));
  }
  // Noted last, so a throw in the loop does not mark the textures as complete.
  model.texture_generation = world.textures.Generation();
  return model.shape;
}

ShapeAsset* ModelLookup::Find(AssetCatalog* catalog, WorldAssets* world, const std::string& name) {
  // These cases return before missing_ is touched, so a name asked for too early can still load
  // later.
  if (name.empty() || catalog == nullptr || world == nullptr) return nullptr;
  if (missing_.count(name) != 0) return nullptr;
  try {
    return &catalog->LoadModel(name, *world);
  } catch (const std::exception& error) {
    // Tried once: a model the data folder lacks must not cost a read every frame.
    missing_.insert(name);
    if (log_) log_("Model " + name + " cannot be drawn: " + error.what());
    return nullptr;
  }
}

}  // namespace quorvel::client::data
