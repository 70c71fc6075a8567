// Briefings of a data folder on a network share, or named by a long name:
// they open, neither a relative link nor a folder link inside "docs" can
// leave it, and a long name is taken as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "frontend/briefing_document.h"
#include "tests/support/folder_link.h"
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
  // A folder link (a junction on Windows) inside "docs" to the folder above the data.
  const test_support::FolderLink out(local / "docs" / "out", share.Local());
  ASSERT_TRUE(out.Made()) << out.Why();
  struct Case {
    const char* name;
    std::filesystem::path data;
  } const cases[] = {
      {"the drive name", local},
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
    EXPECT_FALSE(IsInsideDocsFolder(docs, "out/secret.html"));
    EXPECT_FALSE(IsInsideDocsFolder(docs, "out/data/docs/vehicles/tank.html")) << "back into docs through the link";
    try {
      LoadBriefingDocument(c.data, "out/secret.html", 89);
      ADD_FAILURE() << "the document behind the link loaded";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Invalid briefing document path");
    }
  }
  // A ".." in a long name is taken as written, as the system takes it: there
  // is no briefing there, whatever the folded name would hold.
  std::string error;
  try {
    LoadBriefingDocument(share.LongUnc() / "other" / ".." / "data", "vehicles/tank.html", 89);
  } catch (const std::runtime_error& thrown) {
    error = thrown.what();
  }
  EXPECT_EQ(error, "Cannot read briefing: vehicles/tank.html");
}

}  // namespace
}  // namespace quorvel::client::frontend
