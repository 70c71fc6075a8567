#include "ui/ui_assets.h"

#include <bit>
#include <exception>
#include <stdexcept>
#include <utility>

#include "data/asset_file.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

// Indexed by font number, so the order matters and the range test in UiFontName has to match the
// length.
constexpr const char* kFontAtlases[] = {"tiny_font", "font_small_hires", "font_options_hires",
                                        "font_options_hires_big"};

constexpr const char* kInvalidAtlas = "Invalid original font atlas";

UiPalette ReadUiPalette(const std::filesystem::path& root) {
  return MakeUiPalette(data::DecodePalette(data::ReadAssetFile(root / "palette0")));
}

// A side of 0 passes, which is how the empty picture yields 0 x 0 cells; a bitmap without levels
// does not.
bool CutsIntoCells(const data::Bitmap& atlas) {
  return !atlas.levels.empty() && atlas.levels[0].width % 16 == 0 && atlas.levels[0].height % 16 == 0;
}

// Every level a picture of the data can have (sides up to 4096), each 0 x 0 without
// pixels, so that a draw of any level is left out and any size read of it is 0.
const data::Bitmap& EmptyPicture() {
  static const data::Bitmap empty = [] {
    data::Bitmap bitmap;
    // One level per halving down to 1: a side of 4096 gives 13. The index planes get the same
    // count so that a level number is valid in both.
    bitmap.levels.resize(static_cast<std::size_t>(std::bit_width(data::kMaxBitmapSide)));
    bitmap.index_planes.resize(bitmap.levels.size());
    return bitmap;
  }();
  return empty;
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
  // Decoded before anything is stored, so a failure leaves no cache entry and the next call tries
  // again.
  data::Bitmap bitmap = data::DecodeBitmap(pack.ReadEntry(name), palette_.colours);
  return images_.emplace(name, std::move(bitmap)).first->second;
}

const ui::StripMap& UiAssets::StripMap(const std::string& name) {
  if (const auto found = strip_map_cache_.find(name); found != strip_map_cache_.end()) return found->second;
  // The ui:: qualifier is needed because the member function of the same name hides the type here.
  ui::StripMap map = DecodeStripMap(strip_maps_.ReadEntry(name));
  return strip_map_cache_.emplace(name, std::move(map)).first->second;
}

UiGlyphSize UiAssets::GlyphSize(std::int32_t font) { return AtlasGlyphSize(Image(UiFontName(font))); }

const data::Bitmap& UiAssets::ImageOrEmpty(const std::string& name) {
  if (const auto found = images_.find(name); found != images_.end()) return found->second;
  // Tried once: a picture the data folder cannot give must not cost a read every frame.
  if (skipped_images_.count(name) != 0) return EmptyPicture();
  try {
    return Image(name);
  } catch (const std::exception& error) {
    NoteSkipped(skipped_images_, "Interface picture ", name, error.what());
    return EmptyPicture();
  }
}

const ui::StripMap& UiAssets::StripMapOrEmpty(const std::string& name) {
  static const ui::StripMap kEmpty;
  if (const auto found = strip_map_cache_.find(name); found != strip_map_cache_.end()) return found->second;
  if (skipped_strip_maps_.count(name) != 0) return kEmpty;
  try {
    return StripMap(name);
  } catch (const std::exception& error) {
    NoteSkipped(skipped_strip_maps_, "Interface strip map ", name, error.what());
    return kEmpty;
  }
}

// An unknown font number still throws, from UiFontName; only trouble with the atlas itself turns
// into a size of 0 x 0.
UiGlyphSize UiAssets::GlyphSizeOrZero(std::int32_t font) {
  const char* name = UiFontName(font);
  const data::Bitmap& atlas = ImageOrEmpty(name);
  // The empty picture cuts into cells of 0 x 0.
  if (CutsIntoCells(atlas)) return AtlasGlyphSize(atlas);
  // Reached when the atlas was read but does not divide into cells. Its name then stands in
  // skipped_images_ while the picture stays in images_, and ImageOrEmpty still returns the picture
  // because it looks there first.
  if (skipped_images_.count(name) == 0) NoteSkipped(skipped_images_, "Interface picture ", name, kInvalidAtlas);
  return {};
}

void UiAssets::NoteSkipped(std::set<std::string>& skipped, const char* kind, const std::string& name, const char* why) {
  // Remembered before it is reported, so the name is already skipped whatever the report does.
  skipped.insert(name);
  NoteUnreadablePicture(kind + name, why);
}

UiGlyphSize AtlasGlyphSize(const data::Bitmap& atlas) {
  if (!CutsIntoCells(atlas)) throw std::runtime_error(kInvalidAtlas);
  // An atlas of 256 x 128 gives cells of 16 x 8.
  return {static_cast<std::int32_t>(atlas.levels[0].width / 16),
          static_cast<std::int32_t>(atlas.levels[0].height / 16)};
}

}  // namespace quorvel::client::ui
