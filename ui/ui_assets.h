#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "data/asset_archive.h"
#include "data/bitmap.h"
#include "ui/strip_map.h"
#include "ui/ui_palette.h"

namespace quorvel::client::ui {

/// Cell size of a font atlas (a 16 x 16 grid of glyphs).
struct UiGlyphSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

/// Atlas image name of font 0..3; throws std::invalid_argument "Unknown UI font" otherwise.
const char* UiFontName(std::int32_t font);

/// The interface's palette and picture archives, with caches filled on first use.
/// References handed out stay valid for the object's lifetime (map nodes never move).
class UiAssets {
 public:
  /// Reads root/"palette0" and opens "bitmaps/base.zip", "bitmaps/res_640x480.zip"
  /// and "stripmaps2.zip" under root.
  explicit UiAssets(const std::filesystem::path& root);

  const UiPalette& Palette() const { return palette_; }
  const std::filesystem::path& Root() const { return root_; }

  /// From the resolution pack when it holds the name, else from the base pack.
  const data::Bitmap& Image(const std::string& name);
  const ui::StripMap& StripMap(const std::string& name);
  UiGlyphSize GlyphSize(std::int32_t font);

 private:
  std::filesystem::path root_;
  UiPalette palette_;
  data::AssetArchive base_;
  data::AssetArchive resolution_;
  data::AssetArchive strip_maps_;
  std::map<std::string, data::Bitmap> images_;
  std::map<std::string, ui::StripMap> strip_map_cache_;
};

/// Level 0 of a font atlas split into 16 x 16 cells; throws "Invalid original font atlas"
/// when either side is not a multiple of 16.
UiGlyphSize AtlasGlyphSize(const data::Bitmap& atlas);

}  // namespace quorvel::client::ui
