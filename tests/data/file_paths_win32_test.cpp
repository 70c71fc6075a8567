// Every form of Windows path through the system's path functions: the root
// of each stays whole, ".." never climbs above it, and a long name is taken
// as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "data/file_paths.h"
#include "tests/data/file_paths_test_support.h"
#include "tests/support/network_share_win32.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::client::data {
namespace {

namespace fs = std::filesystem;
using testing::ExpectNamesBelow;
using testing::ExpectPathQueries;
using testing::Texts;

// Relative names are taken against C:\windows, which every prefix has.
class WindowsPaths : public ::testing::Test {
 protected:
  // The current folder belongs to the whole process, so the old one is saved before the change and
  // TearDown puts it back for later tests.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(LR"(C:\windows)");
  }
  void TearDown() override { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Each row goes through FullPath first, and the root and names are then taken from that result.
// For example "C:x\y" becomes "C:\windows\x\y", whose root is "C:\" and whose names are windows, x
// and y. Ordinary names have their dots folded and stop at the root; names starting with "\\?\"
// keep every dot and separator.
TEST_F(WindowsPaths, EveryFormKeepsItsRoot) {
  // Two names of 200 characters and a separator make 401; with "C:\" in front the path has 404,
  // past the 260 of MAX_PATH, while each single name stays within what a file system takes.
  const std::wstring long_name = std::wstring(200, L'x') + L"\\" + std::wstring(200, L'y');
  struct Case {
    const char* name;
    std::wstring path;
    std::wstring full;
    std::wstring root;
    std::vector<std::wstring> names;
  } const cases[] = {
      {"drive", LR"(C:\a\.\b\..\c)", LR"(C:\a\c)", LR"(C:\)", {L"a", L"c"}},
      {"forward slashes and a trailing one", LR"(C:/a//b/)", LR"(C:\a\b\)", LR"(C:\)", {L"a", L"b"}},
      {"above the drive's root", LR"(C:\..\..\x)", LR"(C:\x)", LR"(C:\)", {L"x"}},
      {"drive-relative", LR"(C:x\y)", LR"(C:\windows\x\y)", LR"(C:\)", {L"windows", L"x", L"y"}},
      {"relative", LR"(x\..\y)", LR"(C:\windows\y)", LR"(C:\)", {L"windows", L"y"}},
      {"rooted on the current drive", LR"(\x)", LR"(C:\x)", LR"(C:\)", {L"x"}},
      {"longer than MAX_PATH",
       LR"(C:\)" + long_name,
       LR"(C:\)" + long_name,
       LR"(C:\)",
       {std::wstring(200, L'x'), std::wstring(200, L'y')}},
      {"share", LR"(\\server\share\a\..\b)", LR"(\\server\share\b)", LR"(\\server\share\)", {L"b"}},
      {"above the share's root", LR"(\\server\share\..\..\x)", LR"(\\server\share\x)", LR"(\\server\share\)", {L"x"}},
      {"share with forward slashes", LR"(//server/share/a)", LR"(\\server\share\a)", LR"(\\server\share\)", {L"a"}},
      {"the share itself", LR"(\\server\share)", LR"(\\server\share)", LR"(\\server\share\)", {}},
      // A long name is taken as written, as the system takes it.
      {"long drive name with dots",
       LR"(\\?\C:\a\.\..\..\b)",
       LR"(\\?\C:\a\.\..\..\b)",
       LR"(\\?\C:\)",
       {L"a", L".", L"..", L"..", L"b"}},
      {"long drive name, trailing separator", LR"(\\?\C:\a\b\)", LR"(\\?\C:\a\b\)", LR"(\\?\C:\)", {L"a", L"b"}},
      {"long drive name, repeated separators", LR"(\\?\C:\a\\b)", LR"(\\?\C:\a\\b)", LR"(\\?\C:\)", {L"a", L"b"}},
      {"long share name with dots",
       LR"(\\?\UNC\server\share\a\..\..\b)",
       LR"(\\?\UNC\server\share\a\..\..\b)",
       LR"(\\?\UNC\server\share\)",
       {L"a", L"..", L"..", L"b"}},
      {"long share name above its root",
       LR"(\\?\UNC\server\share\..)",
       LR"(\\?\UNC\server\share\..)",
       LR"(\\?\UNC\server\share\)",
       {L".."}},
      {"volume name",
       LR"(\\?\Volume{0123}\a\.\b)",
       LR"(\\?\Volume{0123}\a\.\b)",
       LR"(\\?\Volume{0123}\)",
       {L"a", L".", L"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path full = FullPath(c.path);
    // Compared as text, since path equality could treat different separators as the same.
    EXPECT_EQ(full.wstring(), c.full);
    // The root ends in a separator even where the full path has none, as for "\\server\share".
    EXPECT_EQ(PathRoot(full).wstring(), c.root);
    // Repeated separators, which a long name keeps in its text, add no empty names here.
    EXPECT_EQ(Texts(PathNames(full)), c.names);
    std::error_code error;
    // For these rows resolving must give the same text as FullPath without an error, also where
    // nothing exists at the path.
    EXPECT_EQ(ResolvedPath(c.path, error).wstring(), c.full);
    EXPECT_FALSE(error);
  }
}

// Case is ignored here, unlike in the native table, and both paths must have the same form:
// "\\?\C:\docs" and "C:\docs" do not match although they name one folder. A "." or ".." after the
// folder's own names gives nullopt, even if it would lead back inside. Within the folder's part it
// is a name like any other: data, .., docs against data, .., docs, x leaves x.
TEST_F(WindowsPaths, NamesBelowAFolderOfTheSameForm) {
  ExpectNamesBelow({
      {"below, another case", LR"(\\Server\Share\Docs)", LR"(\\server\share\docs\x)", {{L"x"}}},
      {"the folder itself", LR"(C:\docs)", LR"(C:\DOCS)", {{}}},
      {"a trailing separator", LR"(C:\docs\)", LR"(C:\docs\a\b)", {{L"a", L"b"}}},
      {"long share name", LR"(\\?\UNC\server\share\docs)", LR"(\\?\UNC\SERVER\share\docs\a\b)", {{L"a", L"b"}}},
      {"a folder of the same start", LR"(\\server\share\docs)", LR"(\\server\share\docs2\x)", std::nullopt},
      {"the folder's parent", LR"(C:\data\docs)", LR"(C:\data)", std::nullopt},
      {"another share", LR"(\\server\share\docs)", LR"(\\server\other\docs\x)", std::nullopt},
      {"another server", LR"(\\server\share)", LR"(\\other\share\x)", std::nullopt},
      {"another drive", LR"(C:\docs)", LR"(D:\docs\x)", std::nullopt},
      {"another form of the same folder", LR"(\\?\C:\docs)", LR"(C:\docs\x)", std::nullopt},
      // Left as written in a long name; the system does not fold them.
      {"'..' below, in a long name", LR"(\\?\C:\data\docs)", LR"(\\?\C:\data\docs\..\..\x)", std::nullopt},
      {"'..' below, back into the folder", LR"(\\?\UNC\server\share\docs)", LR"(\\?\UNC\server\share\docs\a\..\b)",
       std::nullopt},
      {"'.' below, in a long name", LR"(\\?\C:\docs)", LR"(\\?\C:\docs\.\x)", std::nullopt},
      {"'..' in the folder and on the way alike", LR"(\\?\C:\data\..\docs)", LR"(\\?\C:\data\..\docs\x)", {{L"x"}}},
  });
}

// The test programs' C runtime refuses every "\\?\" name in its stat, as
// Windows' own does; the path queries ask the system and see every form.
TEST(WindowsPathQueries, TheCRuntimeRefusesWhatTheSystemSees) {
  const fs::path file = test_support::UniqueTempPath("crt_stat");
  std::ofstream(file) << "x";
  const fs::path long_name = LR"(\\?\)" + file.wstring();
  EXPECT_TRUE(fs::exists(file));
  // Holds the premise of this test. With a runtime that accepted the long name, the next check
  // would no longer show that KindOfPath goes another way.
  EXPECT_FALSE(fs::exists(long_name)) << "the C runtime's stat is not Windows' own";
  EXPECT_EQ(KindOfPath(long_name), PathKind::kFile);
  fs::remove(file);
}

TEST(WindowsPathQueries, EveryFormSeesWhatIsThere) {
  const test_support::TestShare share;
  ASSERT_TRUE(share.IsReady()) << "no network share could be made";
  const fs::path local = test_support::UniqueTempPath("path_queries");
  // Each row has a folder of its own, because ExpectPathQueries leaves things behind and expects
  // to start without them: a second run in the same place would find "made" and "link" already
  // there.
  struct Case {
    const char* name;
    fs::path local;
    fs::path named;
  } const cases[] = {
      {"drive", local / "drive", local / "drive"},
      {"long drive name", local / "long", LR"(\\?\)" + (local / "long").wstring()},
      {"share", share.Local() / "share", share.Unc() / "share"},
      {"long share name", share.Local() / "long", share.LongUnc() / "long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tree is always built through the plain local path and queried through the form under
    // test.
    ExpectPathQueries(c.local, c.named);
  }
  // A ".." in a long name is taken as written: it leads nowhere, and no
  // folder is made through it.
  const fs::path dotted = LR"(\\?\)" + (local / "drive" / ".." / "drive").wstring();
  std::error_code error;
  // The first row has created drive\sub, so folding the ".." would find a folder here. Missing
  // therefore shows that the name went to the system as written.
  EXPECT_EQ(KindOfPath(dotted / "sub", error), PathKind::kMissing);
  EXPECT_FALSE(error) << error.message();
  EXPECT_FALSE(CreateFolders(dotted / "new", error));
  EXPECT_TRUE(error);
  // Looks at the place where a folded ".." would have put the new folder.
  EXPECT_FALSE(fs::exists(local / "drive" / "new"));
  fs::remove_all(local);
}

TEST(WindowsExecutablePath, NamesThisProgramInFull) {
  const fs::path program = ExecutablePath();
  ASSERT_FALSE(program.empty());
  // The path is already in full form, so FullPath must hand it back unchanged.
  EXPECT_EQ(FullPath(program), program);
  EXPECT_TRUE(fs::is_regular_file(program));
  // Ties the test to the program it is built into; moving it to another test program means
  // changing this name.
  EXPECT_EQ(program.filename(), "data_asset_file_test.exe");
}

}  // namespace
}  // namespace quorvel::client::data
