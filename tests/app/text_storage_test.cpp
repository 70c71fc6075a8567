/*
 * Checks the text storage in two forms: against real files in a fresh temporary folder, and
 * against an in-memory storage that can be told to fail. An update runs through a chain: take the
 * lock, read the current text, hand it to the transform, write the result to a .tmp neighbour,
 * then put that in place of the target. Several tests break this chain at one link, then check
 * that the old bytes survive and that a following update goes through, which shows that the lock
 * was released.
 */
#include "app/text_storage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/app/test_helpers.h"
#include "tests/support/memory_text_storage.h"

namespace quorvel::client {
namespace {

namespace fs = std::filesystem;

using testing::ErrorText;
using testing::ReadBytes;
using testing::WriteBytes;

// The real storage of this build, in a fresh folder per test.
class FilesTest : public ::testing::Test {
 protected:
  TextStorage& storage_ = DefaultTextStorage();
  testing::TempFolder folder_;
  // Members are initialised in the order they are declared, so folder_ has to stay above path_,
  // which is built from it.
  fs::path path_ = folder_.path() / "client-preferences.txt";
};

TEST_F(FilesTest, ReadTellsMissingFromEmptyAndReadsCrLfAsLf) {
  EXPECT_FALSE(storage_.Read(path_).has_value());
  WriteBytes(path_, "");
  EXPECT_EQ(storage_.Read(path_), std::optional<std::string>(""));
  // Only the pair \r\n is turned into \n; the lone \r between c and 3 has to come through
  // untouched.
  WriteBytes(path_, "a 1\r\nb 2\r\nc\r3\n");
  EXPECT_EQ(storage_.Read(path_), std::optional<std::string>("a 1\nb 2\nc\r3\n"));
}

TEST_F(FilesTest, UpdateOfMissingFileStartsFromEmptyAndLeavesOnlyTheLock) {
  // The start value differs from an empty string, so the later check can tell a transform that got
  // empty text from one that never ran.
  std::string seen = "(not called)";
  storage_.Update(path_, [&](const std::string& current) {
    seen = current;
    return std::string("x 1\r\n");
  });
  EXPECT_EQ(seen, "");
  EXPECT_EQ(ReadBytes(path_), "x 1\r\n") << "written byte for byte";
  // The lock file stays behind, empty, after the update has finished. Its presence therefore does
  // not mean that the lock is held.
  EXPECT_TRUE(fs::exists(WithSuffix(path_, ".lock")));
  EXPECT_EQ(fs::file_size(WithSuffix(path_, ".lock")), 0u);
  EXPECT_FALSE(fs::exists(WithSuffix(path_, ".tmp")));
  // The suffix goes after the whole name, giving client-preferences.txt.lock; it does not replace
  // .txt.
  EXPECT_EQ(path_.filename().string() + ".lock", WithSuffix(path_, ".lock").filename().string());

  storage_.Update(path_, [&](const std::string& current) {
    seen = current;
    return current + "y 2\n";
  });
  // Reading turned the \r\n on disk into \n before the transform saw it, so writing the result
  // back also changes the ending of the first line.
  EXPECT_EQ(seen, "x 1\n");
  EXPECT_EQ(ReadBytes(path_), "x 1\ny 2\n");
}

TEST_F(FilesTest, LockHeldElsewhereRefusesAtOnceAndChangesNothing) {
  WriteBytes(path_, "old 1\n");
  bool inner_called = false;
  std::string inner_error;
  storage_.Update(path_, [&](const std::string& current) {
    // A second open of the lock file while this one holds it: another client.
    inner_error = ErrorText([&] {
      // The same path is updated from inside the running transform, when the outer call already
      // has the lock. A storage that waited for the lock here would never return, since its holder
      // is this very thread.
      storage_.Update(path_, [&](const std::string&) {
        inner_called = true;
        return std::string("inner 1\n");
      });
    });
    EXPECT_EQ(ReadBytes(path_), "old 1\n");
    return current + "outer 1\n";
  });
  EXPECT_EQ(inner_error, kLockHeldElsewhereText);
  EXPECT_FALSE(inner_called);
  EXPECT_EQ(ReadBytes(path_), "old 1\nouter 1\n");
}

TEST_F(FilesTest, FailuresKeepTheOldFileAndReleaseTheLock) {
  struct Case {
    const char* name;
    const char* obstacle_suffix;  // made a folder so that this step fails
    const char* error;
  };
  const Case cases[] = {
      {"temporary file cannot be written", ".tmp", kCannotSaveText},
      {"transform throws", nullptr, "transform failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path_, "old 1\n");
    // The inner folder makes the obstacle non-empty, so it can neither be opened as a file nor be
    // removed by a plain delete.
    if (c.obstacle_suffix) fs::create_directories(WithSuffix(path_, c.obstacle_suffix) / "inside");
    const std::string error = ErrorText([&] {
      storage_.Update(path_, [&](const std::string& current) -> std::string {
        if (!c.obstacle_suffix) throw std::runtime_error("transform failed");
        return current + "new 1\n";
      });
    });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ReadBytes(path_), "old 1\n");
    if (c.obstacle_suffix) fs::remove_all(WithSuffix(path_, c.obstacle_suffix));
    // The lock was released: the next update goes through.
    storage_.Update(path_, [](const std::string& current) { return current + "next 1\n"; });
    EXPECT_EQ(ReadBytes(path_), "old 1\nnext 1\n");
  }
}

TEST_F(FilesTest, UnreadableTargetIsNeverReplacedAndTheLockIsReleased) {
  // A folder with content in the file's place exists but cannot be read as
  // the file: the update stops before anything is written.
  fs::create_directories(path_ / "inside");
  bool called = false;
  const std::string error = ErrorText([&] {
    storage_.Update(path_, [&](const std::string&) {
      called = true;
      return std::string("new 1\n");
    });
  });
  EXPECT_EQ(error, kCannotReadText);
  EXPECT_FALSE(called);
  EXPECT_TRUE(fs::is_directory(path_ / "inside"));
  EXPECT_FALSE(fs::exists(WithSuffix(path_, ".tmp")));
  fs::remove_all(path_);
  storage_.Update(path_, [](const std::string& current) { return current + "next 1\n"; });
  EXPECT_EQ(ReadBytes(path_), "next 1\n");
  EXPECT_FALSE(fs::exists(WithSuffix(path_, ".tmp")));
}

TEST_F(FilesTest, EmptyTransformThrowsAndReleasesTheLock) {
  // An empty std::function throws std::bad_function_call when it is called; the exception passes
  // through Update, and no target is created.
  EXPECT_THROW(storage_.Update(path_, TextStorage::Transform()), std::bad_function_call);
  EXPECT_FALSE(fs::exists(path_));
  storage_.Update(path_, [](const std::string&) { return std::string("a 1\n"); });
  EXPECT_EQ(ReadBytes(path_), "a 1\n");
}

TEST(MemoryTextStorageTest, InjectedFailuresNeverReachTheFile) {
  struct Case {
    const char* name;
    MemoryTextStorage::Fault fault;
    const char* error;
    const char* temporary;  // what the failed write left behind
  };
  // The new text is 12 bytes: a failed write leaves the first 6 in .tmp, while a failed rename
  // comes after all 12 were written.
  const Case cases[] = {
      {"write fails half way", MemoryTextStorage::Fault::kWrite, kCannotSaveText, "new 1\n"},
      {"rename fails", MemoryTextStorage::Fault::kRename, kCannotReplaceText, "new 1\nnew 2\n"},
  };
  const fs::path path = "player/client-preferences.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTextStorage storage;
    storage.SetBytes(path, "old 1\r\n");
    // The fault is used up by one update: the second update below, on the same storage, succeeds.
    storage.FailNextWrite(c.fault);
    const std::string error =
        ErrorText([&] { storage.Update(path, [](const std::string&) { return std::string("new 1\nnew 2\n"); }); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(storage.Bytes(path), std::optional<std::string>("old 1\r\n"));
    EXPECT_EQ(storage.Bytes(WithSuffix(path, ".tmp")), std::optional<std::string>(c.temporary));
    EXPECT_FALSE(storage.IsLocked(path));
    storage.Update(path, [](const std::string& current) { return current + "next 1\n"; });
    EXPECT_EQ(storage.Bytes(path), std::optional<std::string>("old 1\nnext 1\n"));
    // The .tmp left by the failed try does not block this update and is gone after it.
    EXPECT_FALSE(storage.Exists(WithSuffix(path, ".tmp")));
    EXPECT_EQ(storage.Bytes(WithSuffix(path, ".lock")), std::optional<std::string>(""));
  }
}

TEST(MemoryTextStorageTest, FileThatCannotBeReadIsNeverRewrittenAsMissing) {
  const fs::path path = "client-preferences.txt";
  MemoryTextStorage storage;
  storage.SetBytes(path, "old 1\n");
  storage.FailNextRead();
  bool called = false;
  const std::string error = ErrorText([&] {
    storage.Update(path, [&](const std::string&) {
      called = true;
      return std::string("new 1\n");
    });
  });
  EXPECT_EQ(error, kCannotReadText);
  EXPECT_FALSE(called);
  EXPECT_EQ(storage.Bytes(path), std::optional<std::string>("old 1\n"));
  EXPECT_FALSE(storage.IsLocked(path));
  // A missing file is no failure: the update starts from nothing.
  const fs::path missing = "other.txt";
  // A read fault is armed, yet the update succeeds because there is no file to read.
  storage.FailNextRead();
  storage.Update(missing, [](const std::string& current) { return current + "a 1\n"; });
  EXPECT_EQ(storage.Bytes(missing), std::optional<std::string>("a 1\n"));
}

TEST(MemoryTextStorageTest, LockHeldElsewhereRefusesWithoutCallingTheTransform) {
  const fs::path path = "client-preferences.txt";
  MemoryTextStorage storage;
  storage.SetBytes(path, "old 1\n");
  storage.HoldLock(path);
  bool called = false;
  const std::string error = ErrorText([&] {
    storage.Update(path, [&](const std::string&) {
      called = true;
      return std::string();
    });
  });
  EXPECT_EQ(error, kLockHeldElsewhereText);
  EXPECT_FALSE(called);
  EXPECT_EQ(storage.Bytes(path), std::optional<std::string>("old 1\n"));
  EXPECT_TRUE(storage.IsLocked(path)) << "the other holder keeps its lock";
}

}  // namespace
}  // namespace quorvel::client
