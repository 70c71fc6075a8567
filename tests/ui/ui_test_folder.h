#pragma once

// A data folder for the interface tests: the sample palette, the sample interface
// packs and strip maps, and any extra pictures placed in the resolution pack.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/bitmap.h"
#include "ui/ui_palette.h"

namespace quorvel::client::ui::testing {

class UiTestFolder {
 public:
  /// `extra_resolution` entries join "bitmaps/res_640x480.zip" (replacing sample ones).
  explicit UiTestFolder(const std::map<std::string, std::vector<std::uint8_t>>& extra_resolution = {},
                        const std::map<std::string, std::vector<std::uint8_t>>& strip_maps = {});
  ~UiTestFolder();
  UiTestFolder(const UiTestFolder&) = delete;
  UiTestFolder& operator=(const UiTestFolder&) = delete;

  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

/// The sample palette with its shade rows.
const UiPalette& SampleUiPalette();

/// A one-level bitmap of the given indices (row by row).
data::Bitmap MakeBitmap(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> indices);

/// A font atlas file whose every cell is `width` x `height`: background `key`, and the glyph
/// of byte c a single pixel at its cell's top-left corner offset (1, 1) in index `ink`,
/// except byte 0, whose cell is background only.
std::vector<std::uint8_t> DotFontAtlas(int width, int height, std::uint8_t key, std::uint8_t ink);

}  // namespace quorvel::client::ui::testing
