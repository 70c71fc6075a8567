// The native build's paths: one root, names compared byte by byte, and links
// resolved where a check asks for them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/file_paths.h"
#include "tests/data/file_paths_test_support.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::client::data {
namespace {

namespace fs = std::filesystem;
using testing::ExpectNamesBelow;
using testing::ExpectPathQueries;
using testing::Texts;

TEST(NativePaths, FullPathsAndTheirNames) {
  const fs::path here = fs::current_path();
  struct Case {
    const char* name;
    fs::path path;
    fs::path full;
  } const cases[] = {
      {"dots folded", "/a/./b/../c", "/a/c"},
      {"above the root", "/../../x", "/x"},
      {"repeated separators, a trailing one", "/a//b/", "/a/b/"},
      {"relative", "x/../y", here / "y"},
  };
  // Folding works on the text alone, so none of these paths has to exist. A trailing separator
  // survives in the full path, yet PathNames gives no empty last name for it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FullPath(c.path), c.full);
  }
  EXPECT_EQ(PathRoot("/a/b"), "/");
  EXPECT_EQ(Texts(PathNames("/a/b/")), (std::vector<std::string>{"a", "b"}));
}

// Whole names are compared, not characters, so "/data/docs2" is not below "/data/docs". The folder
// itself gives an empty list, which differs from nullopt, the answer for a path outside.
TEST(NativePaths, NamesBelowAFolder) {
  ExpectNamesBelow({
      {"below", "/data/docs", "/data/docs/a/b", {{"a", "b"}}},
      {"the folder itself", "/data/docs/", "/data/docs", {{}}},
      {"a folder of the same start", "/data/docs", "/data/docs2/x", std::nullopt},
      {"the folder's parent", "/data/docs", "/data", std::nullopt},
      {"another case is another name", "/data/Docs", "/data/docs/x", std::nullopt},
      {"'..' below", "/data/docs", "/data/docs/../x", std::nullopt},
  });
}

TEST(NativePaths, WhatLiesAtAPath) {
  const fs::path root = test_support::UniqueTempPath("quorvel_path_queries");
  // Creates root and root/plain. The next call's path passes through "plain", and the pipe is made
  // in root, so this comes first.
  ExpectPathQueries(root / "plain", root / "plain");
  ExpectPathQueries(root / "dotted", root / "plain" / ".." / "dotted");
  // Neither a file nor a folder: a pipe, which a reader would wait on.
  ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
  std::error_code error;
  EXPECT_EQ(KindOfPath(root / "pipe", error), PathKind::kOther);
  // The returned size is ignored; what counts is that a pipe reports an error.
  FileSize(root / "pipe", error);
  EXPECT_TRUE(error);
  fs::remove_all(root);
}

TEST(NativePaths, ResolvedPathFollowsLinks) {
  const fs::path root = test_support::UniqueTempPath("quorvel_resolved_path");
  fs::create_directories(root / "real");
  std::error_code error;
  fs::create_directory_symlink(root / "real", root / "link", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  // The temporary folder may itself lie behind a link, so the expected path is resolved too.
  const fs::path real = fs::canonical(root / "real");
  // "missing" does not exist: the part that does is resolved and the rest is appended. FullPath,
  // next, leaves the link in place.
  EXPECT_EQ(ResolvedPath(root / "link" / "missing"), real / "missing");
  EXPECT_EQ(FullPath(root / "link" / "missing"), FullPath(root) / "link" / "missing");
  fs::remove_all(root);
}

}  // namespace
}  // namespace quorvel::client::data
