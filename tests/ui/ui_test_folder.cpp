/*
 * Builds a throwaway data folder on disk, so that interface tests load palette, pictures and strip
 * maps through the same file paths as real data. The constructor writes everything and the
 * destructor deletes it, so assets that read from the folder must not outlive it. The free helpers
 * make matching test data in memory.
 */
#include "tests/ui/ui_test_folder.h"

#include <atomic>
#include <random>
#include <string>
#include <utility>

#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/sample_data/sample_interface.h"
#include "tools/sample_data/sample_palette.h"
#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::client::ui::testing {
namespace {

// Tells apart folders made within one process; the random number in the name separates processes
// running at once.
std::atomic<int> g_folder_count{0};

}  // namespace

UiTestFolder::UiTestFolder(const std::map<std::string, std::vector<std::uint8_t>>& extra_resolution,
                           const std::map<std::string, std::vector<std::uint8_t>>& strip_maps) {
  root_ = std::filesystem::temp_directory_path() /
          ("quorvel_ui_test_" + std::to_string(std::random_device{}()) + "_" + std::to_string(g_folder_count++));
  std::filesystem::remove_all(root_);
  tools::WriteSamplePalette(root_);
  tools::StoredZipWriter base;
  tools::AddSampleInterfaceImages("base", base);
  tools::WriteBinaryFile(root_ / "bitmaps" / "base.zip", base.Finish());
  std::map<std::string, std::vector<std::uint8_t>> entries = tools::SampleInterfaceImages("res_640x480");
  // Merging in a map first makes an extra picture replace the sample of the same name, so the pack
  // never holds one name twice.
  for (const auto& [name, bytes] : extra_resolution) entries[name] = bytes;
  tools::StoredZipWriter resolution;
  for (const auto& [name, bytes] : entries) resolution.Add(name, bytes);
  tools::WriteBinaryFile(root_ / "bitmaps" / "res_640x480.zip", resolution.Finish());
  // Unlike the pictures, given strip maps are not merged: they replace the whole sample set.
  if (strip_maps.empty()) {
    tools::WriteSampleStripMaps(root_);
  } else {
    tools::StoredZipWriter zip;
    for (const auto& [name, bytes] : strip_maps) zip.Add(name, bytes);
    tools::WriteBinaryFile(root_ / "stripmaps2.zip", zip.Finish());
  }
}

UiTestFolder::~UiTestFolder() {
  // The overload with an error code does not throw on a failed delete; an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

const UiPalette& SampleUiPalette() {
  // Built on first use and kept until exit, so canvases can share the reference.
  static const UiPalette palette = MakeUiPalette(data::DecodePalette(tools::SamplePaletteBytes()));
  return palette;
}

data::Bitmap MakeBitmap(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> indices) {
  data::Bitmap bitmap;
  // The size is read here, before the next statement moves the indices away. The colours stay
  // zero; the caller must pass width * height indices, as nothing checks it.
  bitmap.levels.push_back({width, height, std::vector<std::uint32_t>(indices.size())});
  bitmap.index_planes.push_back(std::move(indices));
  return bitmap;
}

std::vector<std::uint8_t> DotFontAtlas(int width, int height, std::uint8_t key, std::uint8_t ink) {
  const int pitch = 16 * width;
  std::vector<std::uint8_t> atlas(static_cast<std::size_t>(pitch) * 16 * height, key);
  // Cells form a 16 x 16 grid. With 6 x 10 cells, byte 65 is in row 4, column 1, so its dot is at
  // x = 7, y = 41. Cells need to be at least 2 x 2, or the dot lands in a neighbour.
  for (int c = 1; c < 256; ++c) atlas[((c / 16) * height + 1) * pitch + (c % 16) * width + 1] = ink;
  return tools::EncodeFlatBitmap(static_cast<std::uint16_t>(16 * width), static_cast<std::uint16_t>(16 * height),
                                 atlas);
}

}  // namespace quorvel::client::ui::testing
