// Briefings of a data folder on a network share, or named by a long name:
// they open, and a link still cannot leave the "docs" folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/briefing_document.h"
#include "tests/support/network_share_win32.h"

namespace quorvel::client::frontend {
namespace {

TEST(BriefingOnAShare, OpensByEveryNameAndStaysInsideDocs) {
  const test_support::TestShare share;
  ASSERT_TRUE(share.IsReady()) << "no network share could be made";
  const std::filesystem::path local = share.Local() / "data";
  std::filesystem::create_directories(local / "docs" / "vehicles");
  std::ofstream(local / "docs" / "vehicles" / "tank.html", std::ios::binary) << "<HEAD><TITLE>Tank</TITLE></HEAD>Big.";
  std::ofstream(share.Local() / "secret.html", std::ios::binary) << "<HEAD><TITLE>Secret</TITLE></HEAD>outside";
  struct Case {
    const char* name;
    std::filesystem::path data;
  } const cases[] = {
      {"the share", share.Unc() / "data"},
      {"the share's long name", share.LongUnc() / "data"},
      {"a long drive name", LR"(\\?\)" + local.wstring()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadBriefingDocument(c.data, "vehicles/tank.html", 89).title, "Tank");
    const std::filesystem::path docs = c.data / "docs";
    EXPECT_TRUE(IsInsideDocsFolder(docs, "vehicles/tank.html"));
    EXPECT_FALSE(IsInsideDocsFolder(docs, "../secret.html"));
    EXPECT_FALSE(IsInsideDocsFolder(docs, "vehicles/../../../secret.html"));
    EXPECT_FALSE(IsInsideDocsFolder(docs, "../../../../../secret.html")) << "above the share's root";
  }
}

}  // namespace
}  // namespace quorvel::client::frontend
