#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "data/asset_names.h"
#include "world/world_mesh.h"

// A composite terrain texture starts from its base layer; every other layer
// is copied in through a template bitmap whose palette indices act as bit
// masks: new index = (template & layer) | (~template & composite).

namespace quorvel::client::world {
namespace {

using data::Bitmap;

// Template number for each 4-bit corner mask.
constexpr std::array<std::uint32_t, 16> kTemplateForMask = {0, 1, 3, 2, 6, 4, 14, 12, 8, 13, 5, 11, 7, 10, 9, 15};
constexpr std::size_t kMinCompositeLevels = 4;

[[noreturn]] void ThrowDimensions() { throw std::runtime_error("Composite texture/mask dimensions disagree"); }

const Bitmap& TextureNamed(const data::WorldAssets& assets, const std::string& name) {
  const Bitmap* bitmap = assets.textures.Find(name);
  if (bitmap == nullptr) throw std::out_of_range("invalid map<K, T> key");
  return *bitmap;
}

// Level `level` of a bitmap with its palette-index plane, checked against
// the size the composite expects before any pixel is read.
const std::vector<std::uint8_t>& CheckedPlane(const Bitmap& bitmap, std::size_t level, std::uint32_t width,
                                              std::uint32_t height) {
  const data::BitmapLevel& l = bitmap.levels[level];
  const std::size_t pixels = std::size_t{width} * height;
  if (l.width != width || l.height != height || level >= bitmap.index_planes.size() ||
      bitmap.index_planes[level].size() != pixels) {
    ThrowDimensions();
  }
  return bitmap.index_planes[level];
}

}  // namespace

Bitmap BuildCompositeTerrainTexture(const data::TerrainTag& tag, const data::WorldAssets& assets) {
  if (tag.layers.size() == 1) return TextureNamed(assets, tag.layers[0].texture_name);

  std::vector<const Bitmap*> layers;
  layers.reserve(tag.layers.size());
  for (const data::TerrainTagLayer& layer : tag.layers) layers.push_back(&TextureNamed(assets, layer.texture_name));
  const Bitmap& base = *layers.at(tag.base_layer);

  std::size_t count = SIZE_MAX;
  for (const Bitmap* b : layers) count = std::min(count, b->levels.size());
  if (layers.empty() || count < kMinCompositeLevels) {
    throw std::runtime_error("Composite layer has no original level-3 image");
  }

  // Levels match from the smallest end: drop the base's extra large ones.
  Bitmap composite = base;
  const std::size_t drop = base.levels.size() - count;
  composite.levels.erase(composite.levels.begin(), composite.levels.begin() + static_cast<std::ptrdiff_t>(drop));
  if (composite.index_planes.size() != base.levels.size()) ThrowDimensions();
  composite.index_planes.erase(composite.index_planes.begin(),
                               composite.index_planes.begin() + static_cast<std::ptrdiff_t>(drop));

  for (std::size_t n = 0; n < count; ++n) {
    data::BitmapLevel& level = composite.levels[n];
    const std::size_t pixels = std::size_t{level.width} * level.height;
    if (level.pixels.size() != pixels || composite.index_planes[n].size() != pixels) ThrowDimensions();
    std::vector<std::uint8_t>& plane = composite.index_planes[n];
    for (std::size_t k = 0; k < layers.size(); ++k) {
      if (k == tag.base_layer) continue;
      const std::int32_t mask = tag.layers[k].stored_corner_mask;
      // Masks outside 1..14 have no template (0 and 15 would copy nothing or everything).
      if (mask <= 0 || mask >= 15) {
        throw std::runtime_error("Degenerate composite mask is outside the qualified subset");
      }
      const std::string template_name = data::NumberedAssetName(std::to_string(tag.template_set) + "template",
                                                                kTemplateForMask[static_cast<std::size_t>(mask)]);
      const Bitmap& mask_bitmap = TextureNamed(assets, template_name);
      if (mask_bitmap.levels.size() < count) ThrowDimensions();
      const Bitmap& layer = *layers[k];
      const auto& t = CheckedPlane(mask_bitmap, mask_bitmap.levels.size() - count + n, level.width, level.height);
      const auto& a = CheckedPlane(layer, layer.levels.size() - count + n, level.width, level.height);
      for (std::size_t j = 0; j < pixels; ++j) {
        const std::uint8_t index = static_cast<std::uint8_t>((t[j] & a[j]) | (~t[j] & plane[j]));
        plane[j] = index;
        level.pixels[j] = assets.palette[index];
      }
    }
  }
  return composite;
}

}  // namespace quorvel::client::world
