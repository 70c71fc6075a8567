// Mods on a network share: the host finds, checks and loads a package there
// by every name of the share, and takes a long name as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/asset_file.h"
#include "tests/mods/host/mod_host_fixture.h"
#include "tests/support/network_share_win32.h"

namespace quorvel::client {
namespace {

using ModHostShare = ModHostFixture;

TEST_F(ModHostShare, PackagesOnAShareLoadByEveryName) {
  const test_support::TestShare share;
  ASSERT_TRUE(share.IsReady()) << "no network share could be made";
  struct Case {
    const char* name;
    std::filesystem::path mods_root;
  } const cases[] = {
      {"the share", share.Unc() / "player" / "mods"},
      {"the share's long name", share.LongUnc() / "player" / "mods"},
      {"a long drive name", LR"(\\?\)" + (share.Local() / "player" / "mods").wstring()},
      {"the share, dots on the way", share.Unc() / "player" / "other" / ".." / "mods"},
  };
  const std::filesystem::path player = share.Local() / "player";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The selection beside the mods root, by the same name: its size is
    // checked before it is read.
    options_.mods_root = c.mods_root;
    options_.selection_file = c.mods_root.parent_path() / "client-mods.ini";
    std::filesystem::remove_all(player);
    std::filesystem::create_directories(player / "mods");
    AddModIn(player / "mods", testing::kGoodA);
    AddModIn(player / "mods", testing::kSessionMod);
    Select("[session]\nprovider=s\n[mods]\na=true\ns=true\n");
    EXPECT_EQ(Record("a").status, "loaded");
    EXPECT_EQ(Record("s").status, "loaded as session provider");
    EXPECT_TRUE(Logged("[0][a][info] initialize"));
  }
  // A ".." in a long name is taken as written, as the system takes it: no
  // package is there, though the folded name holds one.
  TearDown();
  SetUp();
  std::filesystem::create_directories(player / "other");
  options_.mods_root = share.LongUnc() / "player" / "other" / ".." / "mods";
  Select("[mods]\na=true\n");
  EXPECT_EQ(Record("a").status, "Cannot read " + data::PathToUtf8(options_.mods_root / "a" / "mod.ini"));
}

}  // namespace
}  // namespace quorvel::client
