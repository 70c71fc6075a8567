/*
 * Holds the checks that the POSIX and Windows path tests share, so each platform supplies only its
 * own spellings. NamesBelow is checked from a table of texts; the file queries run against a small
 * tree that is built through the standard library and then addressed by a second name. Building by
 * one name and asking by another shows that both lead to the same place.
 */
#pragma once

// Checks shared by each platform's table of paths.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "data/file_paths.h"
#include "tests/support/folder_link.h"

namespace quorvel::client::data::testing {

using PathText = std::filesystem::path::string_type;

// Turns paths into their native text, so that comparisons are exact and skip the path type's own
// rules of equality.
inline std::vector<PathText> Texts(const std::vector<std::filesystem::path>& names) {
  std::vector<PathText> texts;
  for (const std::filesystem::path& name : names) texts.push_back(name.native());
  return texts;
}

struct NamesBelowCase {
  const char* name;
  PathText folder;
  PathText inside;
  std::optional<std::vector<PathText>> names;  // nothing: not below the folder
};

inline void ExpectNamesBelow(const std::vector<NamesBelowCase>& cases) {
  for (const NamesBelowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto names = NamesBelow(c.folder, c.inside);
    // Returns from the function on a mismatch, so below this point both lists exist or neither
    // does.
    ASSERT_EQ(names.has_value(), c.names.has_value());
    if (names) {
      EXPECT_EQ(Texts(*names), *c.names);
    }
  }
}

// The queries on what lies at a path, through `named`: a name of the folder
// `local`, which the test lays out through the standard library.
inline void ExpectPathQueries(const std::filesystem::path& local, const std::filesystem::path& named) {
  std::filesystem::create_directories(local / "sub");
  // The unnamed stream closes at the end of the statement, so all five bytes are written before
  // FileSize asks.
  std::ofstream(local / "file.bin", std::ios::binary) << "12345";
  struct Case {
    const char* name;
    std::filesystem::path below;
    PathKind kind;
    std::optional<std::uint64_t> size;  // nothing: FileSize fails
  } const cases[] = {
      {"a file", "file.bin", PathKind::kFile, 5},
      {"a folder", "sub", PathKind::kFolder, std::nullopt},
      {"missing", "missing", PathKind::kMissing, std::nullopt},
      {"below a missing folder", std::filesystem::path("missing") / "x", PathKind::kMissing, std::nullopt},
      {"below a file", std::filesystem::path("file.bin") / "x", PathKind::kMissing, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code error;
    EXPECT_EQ(KindOfPath(named / c.below, error), c.kind);
    // A missing path is an answer, not an error: KindOfPath must leave the error clear, while
    // FileSize must set it.
    EXPECT_FALSE(error) << error.message();
    const std::uint64_t size = FileSize(named / c.below, error);
    EXPECT_EQ(!error, c.size.has_value()) << error.message();
    if (c.size) {
      EXPECT_EQ(size, *c.size);
    }
  }

  std::error_code error;
  EXPECT_TRUE(CreateFolders(named / "made" / "deeper", error)) << error.message();
  EXPECT_TRUE(std::filesystem::is_directory(local / "made" / "deeper"));
  // A folder that already exists counts as success. Only a file in its place, or on the way to it,
  // is a failure, so file.bin must still be there for the next checks.
  EXPECT_TRUE(CreateFolders(named / "made", error)) << "already there";
  EXPECT_FALSE(CreateFolders(named / "file.bin" / "x", error)) << "a file in the way";
  EXPECT_TRUE(error);
  EXPECT_FALSE(CreateFolders(named / "file.bin", error)) << "a file of that name";
  EXPECT_TRUE(error);

  EXPECT_TRUE(RemoveFile(named / "file.bin", error)) << error.message();
  EXPECT_FALSE(std::filesystem::exists(local / "file.bin"));
  // False with a clear error means there was nothing to remove, which callers can tell from a
  // failed removal.
  EXPECT_FALSE(RemoveFile(named / "file.bin", error)) << "nothing there";
  EXPECT_FALSE(error) << error.message();

  // A link to a folder (a reparse point on Windows): the queries see what it
  // leads to, the link checks see the link itself.
  const test_support::FolderLink link(local / "link", local / "sub");
  ASSERT_TRUE(link.Made()) << link.Why();
  std::ofstream(local / "sub" / "inner.bin", std::ios::binary) << "123";
  EXPECT_EQ(KindOfPath(named / "link", error), PathKind::kFolder);
  EXPECT_EQ(FileSize(named / "link" / "inner.bin", error), 3u) << error.message();
  EXPECT_TRUE(IsLink(named / "link"));
  EXPECT_FALSE(IsLink(named / "sub"));
  EXPECT_TRUE(HasLinkOnTheWay(named, {"link", "inner.bin"}));
  // The starting folder is checked too, even with no names below it.
  EXPECT_TRUE(HasLinkOnTheWay(named / "link", {}));
  EXPECT_FALSE(HasLinkOnTheWay(named, {"sub", "inner.bin"}));
}

}  // namespace quorvel::client::data::testing
