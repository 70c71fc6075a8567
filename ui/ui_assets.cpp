#include "ui/ui_assets.h"

#include <stdexcept>
#include <utility>

#include "data/asset_file.h"

namespace quorvel::client::ui {
namespace {

constexpr const char* kFontAtlases[] = {"tiny_font", "font_small_hires", "font_options_hires",
                                        "font_options_hires_big"};

UiPalette ReadUiPalette(const std::filesystem::path& root) {
  return MakeUiPalette(data::DecodePalette(data::ReadAssetFile(root / "palette0")));
}

}  // namespace

const char* UiFontName(std::int32_t font) {
  if (font < 0 || font > 3) throw std::invalid_argument("Unknown UI font");
  return kFontAtlases[font];
}

UiAssets::UiAssets(const std::filesystem::path& root)
    : root_(root),
      palette_(ReadUiPalette(root)),
      base_(root / "bitmaps" / "base.zip"),
      resolution_(root / "bitmaps" / "res_640x480.zip"),
      strip_maps_(root / "stripmaps2.zip") {}

const data::Bitmap& UiAssets::Image(const std::string& name) {
  if (const auto found = images_.find(name); found != images_.end()) return found->second;
  const data::AssetArchive& pack = resolution_.Contains(name) ? resolution_ : base_;
  data::Bitmap bitmap = data::DecodeBitmap(pack.ReadEntry(name), palette_.colours);
  return images_.emplace(name, std::move(bitmap)).first->second;
}

const ui::StripMap& UiAssets::StripMap(const std::string& name) {
  if (const auto found = strip_map_cache_.find(name); found != strip_map_cache_.end()) return found->second;
  ui::StripMap map = DecodeStripMap(strip_maps_.ReadEntry(name));
  return strip_map_cache_.emplace(name, std::move(map)).first->second;
}

UiGlyphSize UiAssets::GlyphSize(std::int32_t font) { return AtlasGlyphSize(Image(UiFontName(font))); }

UiGlyphSize AtlasGlyphSize(const data::Bitmap& atlas) {
  if (atlas.levels.empty() || atlas.levels[0].width % 16 != 0 || atlas.levels[0].height % 16 != 0) {
    throw std::runtime_error("Invalid original font atlas");
  }
  return {static_cast<std::int32_t>(atlas.levels[0].width / 16),
          static_cast<std::int32_t>(atlas.levels[0].height / 16)};
}

}  // namespace quorvel::client::ui
