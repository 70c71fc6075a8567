/*
 * Checks reading an asset file whole: its exact bytes, the messages for a missing or oversized
 * file, and the list of opened files kept in WorldAssets. The tests write their own files into a
 * fresh folder named after the test, which is removed afterwards.
 */
#include "data/asset_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "data/world_assets.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::client::data {
namespace {

class AssetFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = quorvel::test_support::UniqueTempPath(std::string("quorvel_asset_file_") + info->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path Write(const std::string& name, const std::string& content) {
    auto path = root_ / name;
    // Binary mode keeps \r\n and zero bytes as given. The temporary stream closes at the end of
    // this statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static std::string ErrorOf(const std::filesystem::path& path) {
    try {
      ReadAssetFile(path);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no error";
  }

  std::filesystem::path root_;
};

TEST_F(AssetFileTest, ReadsWholeFilesIncludingEmptyOnes) {
  EXPECT_EQ(ReadAssetFile(Write("bytes", std::string("a\0\r\nb", 5))),
            (std::vector<std::uint8_t>{'a', 0, '\r', '\n', 'b'}));
  EXPECT_TRUE(ReadAssetFile(Write("empty", "")).empty());
  EXPECT_EQ(BytesToString({'x', '\r', '\n'}), "x\r\n");
}

TEST_F(AssetFileTest, MissingFileNamesItsPath) {
  const auto path = root_ / "missing";
  EXPECT_EQ(ErrorOf(path), "Cannot open asset: " + PathToUtf8(path));
}

TEST_F(AssetFileTest, SizeLimitIsExactly512MiB) {
  const auto limit = Write("limit", "");
  // Growing the file sets its length without writing the content by hand. 512 * 1024 * 1024 =
  // 536870912 is still accepted; one byte more is refused.
  std::filesystem::resize_file(limit, 536'870'912);
  EXPECT_EQ(ReadAssetFile(limit).size(), 536'870'912u);
  const auto over = Write("over", "");
  std::filesystem::resize_file(over, 536'870'913);
  EXPECT_EQ(ErrorOf(over), "Invalid asset length: " + PathToUtf8(over));
}

TEST_F(AssetFileTest, TrackedReadRecordsTheNormalPathEvenWhenTheReadFails) {
  Write("palette0", "pal");
  WorldAssets assets;
  // The folder sub is never created, so on systems that resolve each part of a path, the path has
  // to be normalised as text before it is opened.
  EXPECT_EQ(BytesToString(ReadTrackedAssetFile(root_, assets, "sub/../palette0")), "pal");
  // The file does not exist, yet its path is expected in the list below, so the path must be
  // recorded even though the read throws.
  EXPECT_THROW(ReadTrackedAssetFile(root_, assets, "./land"), std::runtime_error);
  ASSERT_EQ(assets.opened_files.size(), 2u);
  EXPECT_EQ(assets.opened_files[0], std::filesystem::absolute(root_ / "palette0").lexically_normal());
  EXPECT_EQ(assets.opened_files[1], std::filesystem::absolute(root_ / "land").lexically_normal());
  EXPECT_TRUE(assets.opened_files[0].is_absolute());
  EXPECT_EQ(assets.opened_files[0].string().find(".."), std::string::npos);
}

}  // namespace
}  // namespace quorvel::client::data
