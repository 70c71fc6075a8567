// Links on the way to the update files (symbolic links natively; Wine cannot
// make junctions or links).
#include <gtest/gtest.h>

#include "tests/update/update_test_support.h"
#include "update/feed_check.h"
#include "update/update_files.h"

namespace osk::update {
namespace {

using namespace testing;

// A valid state, so wherever it is really read the product is quorvel. An empty product in these
// tests therefore means the link was refused, not that the text was bad.
const std::string kState = "quorvel-update-state 1\nproduct quorvel\nserial 10\n";

TEST(UpdateLinks, LinkedStateFileIsNotRead) {
  TempRoot root;
  root.Write("elsewhere/state", kState);
  std::filesystem::create_directories(root.path() / ".quorvel-update");
  std::filesystem::create_symlink(root.path() / "elsewhere" / "state", root.path() / ".quorvel-update" / "state");
  EXPECT_EQ(ReadInstalledState(root.path()).product, "");
  EXPECT_FALSE(HasNoReparsePoints(root.path() / ".quorvel-update" / "state"));
}

// The state file itself is a plain file here; the link is the folder above it. The check has to
// cover the folders on the way, not just the last name.
TEST(UpdateLinks, LinkedFolderOnTheWay) {
  TempRoot root;
  TempRoot real;
  real.Write("state", kState);
  std::filesystem::create_directory_symlink(real.path(), root.path() / ".quorvel-update");
  // The parent joined with the name is real.path() again. Its state file lies directly in it,
  // where the reader does not look.
  EXPECT_EQ(ReadInstalledState(real.path().parent_path() / real.path().filename()).product, "")
      << "the real folder has no .quorvel-update";
  EXPECT_EQ(ReadInstalledState(root.path()).product, "") << "reached through a linked folder";
  EXPECT_FALSE(HasNoReparsePoints(root.path() / ".quorvel-update" / "state"));
  std::string text;
  // The same file is accepted when reached without a link, so its content is not the reason for
  // the refusals above. At 49 bytes it is well within the limit of 100.
  EXPECT_TRUE(ReadCheckedSmallFile(real.path() / "state", 100, text));
  EXPECT_EQ(text, kState);
}

// The link leads to settings that would be usable in a plain update.ini, so false can come from
// nothing but the link.
TEST(UpdateLinks, LinkedUpdateIni) {
  TempRoot root;
  root.Write("real.ini", "[update]\nfeed=https://h/f\n");
  std::filesystem::create_symlink(root.path() / "real.ini", root.path() / "update.ini");
  Settings settings;
  EXPECT_FALSE(ReadUpdateSettings(root.path(), settings));
}

// A linked folder would send the downloaded file to a place outside the installation. The folder
// therefore has to be examined before the downloader is called, and the flag proves that it was
// not.
TEST(UpdateLinks, LinkedUpdateFolderStopsTheCheckBeforeAnyDownload) {
  TempRoot root;
  TempRoot real;
  std::filesystem::create_directory_symlink(real.path(), root.path() / ".quorvel-update");
  bool downloaded = false;
  const auto download = [&](const std::wstring&, const std::filesystem::path&, std::uint64_t, const DownloadProgress&) {
    downloaded = true;
  };
  const std::wstring error = UpdateError([&] {
    FetchFeed(root.path(), Settings{L"https://h/f", true}, download, kFakeKeyHex, FakeVerify);
  });
  EXPECT_EQ(error, L"Linked update folders are not supported: " + (root.path() / ".quorvel-update").wstring());
  EXPECT_FALSE(downloaded);
}

}  // namespace
}  // namespace osk::update
