#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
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

  /// The run's way to its pictures while it plays: one that cannot be read is noted
  /// once (NoteUnreadablePicture), remembered, and given from then on as the empty
  /// picture, which every draw leaves out and whose every level measures 0 x 0.
  const data::Bitmap& ImageOrEmpty(const std::string& name);
  /// Likewise for a strip map; the empty one has no size and no spans.
  const ui::StripMap& StripMapOrEmpty(const std::string& name);
  /// The font's cell size for drawing and layout; 0 x 0 when its atlas cannot be
  /// read or cut into cells (noted once as above).
  UiGlyphSize GlyphSizeOrZero(std::int32_t font);

 private:
  void NoteSkipped(std::set<std::string>& skipped, const char* kind, const std::string& name, const char* why);

  std::filesystem::path root_;
  UiPalette palette_;
  data::AssetArchive base_;
  data::AssetArchive resolution_;
  data::AssetArchive strip_maps_;
  std::map<std::string, data::Bitmap> images_;
  std::map<std::string, ui::StripMap> strip_map_cache_;
  std::set<std::string> skipped_images_;  // font atlases that cannot be cut into cells too
  std::set<std::string> skipped_strip_maps_;
};

/// Level 0 of a font atlas split into 16 x 16 cells; throws "Invalid original font atlas"
/// when either side is not a multiple of 16.
UiGlyphSize AtlasGlyphSize(const data::Bitmap& atlas);

}  // namespace quorvel::client::ui
