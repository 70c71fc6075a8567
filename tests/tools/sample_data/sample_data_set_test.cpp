/*
 * Writes the whole sample data set into a fresh temporary folder and reads it back through the
 * readers in client::data. The palette is read first because decoding the bitmaps needs it. Each
 * bitmap pack, then each shape, is opened and decoded entry by entry.
 */
#include "tools/sample_data/sample_data_set.h"

#include <gtest/gtest.h>

#include <string>

#include "data/asset_archive.h"
#include "data/asset_file.h"
#include "data/bitmap.h"
#include "data/shape_asset.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::tools {
namespace {

using namespace quorvel::client::data;

TEST(SampleDataSet, EveryWrittenFileReadsBackThroughTheGameReaders) {
  const auto root = quorvel::test_support::UniqueTempPath("quorvel_sample_data_set_test");
  std::filesystem::remove_all(root);
  WriteSampleDataFolder(root);

  const Palette palette = DecodePalette(ReadAssetFile(root / "palette0"));
  EXPECT_EQ(palette[0], 0xFF000000u);
  std::size_t bitmaps = 0;
  for (const char* pack : {"load_screen", "base", "landscape", "skies", "res_640x480"}) {
    SCOPED_TRACE(pack);
    AssetArchive archive(root / "bitmaps" / (std::string(pack) + ".zip"));
    EXPECT_FALSE(archive.Entries().empty());
    for (const auto& [name, offset] : archive.Entries()) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(DecodeBitmap(archive.ReadEntry(name), palette).levels.empty());
      ++bitmaps;
    }
  }
  // One bitmap from each of the five packs is enough to reach 5.
  EXPECT_GE(bitmaps, 5u);
  AssetArchive shapes(root / "shapes.zip");
  // Looping over an empty archive would check nothing, so a known entry must be there before the
  // loop starts.
  ASSERT_TRUE(shapes.Contains("crate"));
  for (const auto& [name, offset] : shapes.Entries()) {
    SCOPED_TRACE(name);
    const ShapeAsset shape = ParseShape(shapes.ReadEntry(name));
    EXPECT_EQ(shape.name, name);
    EXPECT_EQ(shape.second_mesh.polygons.size(), 6u);
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quorvel::tools
