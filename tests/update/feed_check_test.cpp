// The road of one check with a downloader and a signature of the test's own:
// the temporary feed file, the update folder, and the decision to offer.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/update/update_test_support.h"
#include "update/feed_check.h"

namespace osk::update {
namespace {

using namespace testing;

// Builds a Feed directly instead of parsing one, so a case can hold values ParseFeed might refuse.
// No files are listed, which the parser would report as incomplete, but the decision functions are
// called here without it.
Feed MakeFeed(const std::string& product, const std::string& channel, std::uint64_t serial,
              const std::string& version = "2.1.0") {
  Feed feed;
  feed.product = product;
  feed.channel = channel;
  feed.serial = serial;
  feed.version = version;
  return feed;
}

// Writes a state file without version or file lines. The state reader accepts such gaps, and
// product, channel and serial are what the decision cases vary.
void WriteState(const TempRoot& root, const std::string& product, const std::string& channel, int serial) {
  root.Write(".quorvel-update/state", "quorvel-update-state 1\nproduct " + product + "\nchannel " + channel +
                                          "\nserial " + std::to_string(serial) + "\n");
}

// Serials are compared within one channel. With p, k and 10 installed, serial 9 on k is refused
// and 10 passes, while 9 on another channel passes because its numbering is separate. A different
// product is refused even with the newer serial 11.
TEST(FeedDecision, AgainstTheInstalledState) {
  const std::wstring older = L"The update server offered an older release than the one installed. Try again later.";
  struct Case {
    const char* name;
    Feed feed;
    std::wstring error;
  } const cases[] = {
      {"older serial, same channel", MakeFeed("p", "k", 9), older},
      {"same serial", MakeFeed("p", "k", 10), L"(no error)"},
      {"newer serial", MakeFeed("p", "k", 11), L"(no error)"},
      {"older serial, other channel", MakeFeed("p", "other", 9), L"(no error)"},
      {"other product", MakeFeed("q", "k", 11), L"This installation is p, but update.ini points to a feed for q."},
  };
  InstalledState installed;
  installed.product = "p";
  installed.channel = "k";
  installed.serial = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // UpdateError turns the thrown message into a value, and "(no error)" stands for a call that
    // threw nothing. Accepted and refused feeds can therefore share one table.
    EXPECT_EQ(UpdateError([&] { CheckFeedAgainstInstalled(installed, c.feed); }), c.error);
  }
  // A default InstalledState has an empty product, so neither the foreign product q nor serial 0
  // is held against the feed.
  EXPECT_EQ(UpdateError([&] { CheckFeedAgainstInstalled(InstalledState{}, MakeFeed("q", "k", 0)); }), L"(no error)")
      << "an installation without a state file accepts any feed";
}

// Without a state file the version text decides: anything other than the running 2.0.0 is offered,
// even 1.0, while serial 99 with version 2.0.0 is not. Versions that Windows could not use as a
// plain file name, such as con, LPT1.5 or 2.1. with its final dot, are turned down. With a state
// file the serial and product rules apply as well, and a mismatch gives false instead of an error.
TEST(FeedDecision, IsUpdateAvailable) {
  struct Case {
    const char* name;
    bool with_state;
    Feed feed;
    bool offered;
  } const cases[] = {
      {"no state, other version", false, MakeFeed("p", "k", 1, "2.1.0"), true},
      {"no state, running version", false, MakeFeed("p", "k", 99, "2.0.0"), false},
      {"no state, reserved name", false, MakeFeed("p", "k", 1, "con"), false},
      {"no state, reserved stem", false, MakeFeed("p", "k", 1, "LPT1.5"), false},
      {"no state, trailing dot", false, MakeFeed("p", "k", 1, "2.1."), false},
      {"no state, older-looking version", false, MakeFeed("p", "k", 1, "1.0"), true},
      {"older serial", true, MakeFeed("p", "k", 9), false},
      {"older serial, other channel", true, MakeFeed("p", "beta", 9), true},
      {"other product", true, MakeFeed("q", "k", 11), false},
      {"newer serial", true, MakeFeed("p", "k", 11), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so a state file written for one case cannot influence the
    // next.
    TempRoot root;
    if (c.with_state) WriteState(root, "p", "k", 10);
    EXPECT_EQ(IsUpdateAvailable(root.path(), c.feed, "2.0.0"), c.offered);
  }
}

TEST(FeedDecision, PlainHttpHosts) {
  for (const wchar_t* host : {L"127.0.0.1", L"localhost", L"LocalHost", L"[::1]", L"::1"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const wchar_t* host : {L"127.0.0.2", L"localhost.", L"example.com", L"0.0.0.0", L""}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

// Runs FetchFeed against a temporary root with a scripted downloader. The downloader notes what it
// was given in the seen_ members, so a test can tell afterwards which address, file and limit were
// used, or that no download began.
class FetchFeedTest : public ::testing::Test {
 protected:
  /// A downloader that writes body to the file it is given and remembers it.
  DownloadFunction Serving(std::string body) {
    // The closure keeps its own copy of the body but reaches the seen_ members through this, so it
    // must not be called after the fixture is gone.
    return [this, body = std::move(body)](const std::wstring& url, const std::filesystem::path& file,
                                          std::uint64_t limit, const DownloadProgress& progress) {
      seen_url = url;
      seen_file = file;
      // The limit is noted but not enforced here. An oversized body therefore reaches the disk,
      // and the later read has to refuse it.
      seen_limit = limit;
      EXPECT_TRUE(std::filesystem::is_directory(file.parent_path())) << "the update folder exists first";
      // Binary mode keeps line ends as they are, which matters because the signature covers every
      // byte. The stream is a temporary, so the file is closed and complete before progress is
      // reported.
      std::ofstream(file, std::ios::binary) << body;
      // Called without a check for an empty function, so FetchFeed has to hand over a progress
      // callback that can be called.
      progress(body.size());
    };
  }
  Feed Fetch(const DownloadFunction& download, const std::string& key = kFakeKeyHex) {
    return FetchFeed(root.path(), settings, download, key, FakeVerify);
  }

  TempRoot root;
  Settings settings{L"https://localhost/feed.txt", true};
  // Stays empty until the downloader runs, which is how later tests show that FetchFeed gave up
  // before downloading.
  std::wstring seen_url;
  std::filesystem::path seen_file;
  std::uint64_t seen_limit = 0;
};

TEST_F(FetchFeedTest, DownloadsIntoTheUpdateFolderAndRemovesTheFile) {
  const Feed feed = Fetch(Serving(FakeSigned(FeedBody())));
  EXPECT_EQ(feed.version, "2.1.0");
  EXPECT_EQ(seen_url, settings.feed);
  // 4194304 is 4 * 1024 * 1024 bytes, or 4 MiB.
  EXPECT_EQ(seen_limit, 4194304u);
  // The process id is part of the name, so two processes checking the same installation at once
  // write to different files.
  EXPECT_EQ(seen_file, root.path() / ".quorvel-update" / ("feed-" + std::to_string(CurrentProcessId()) + ".download"));
  EXPECT_FALSE(std::filesystem::exists(seen_file));
  EXPECT_TRUE(std::filesystem::is_directory(root.path() / ".quorvel-update"));
}

// Fails at three different points: at the signature, while reading the file back, and inside the
// downloader. Each has to leave the update folder empty.
TEST_F(FetchFeedTest, FailuresLeaveNoFile) {
  // The text added after signing becomes part of the signed body, so the signature no longer
  // matches.
  EXPECT_EQ(UpdateError([&] { Fetch(Serving(FakeSigned(FeedBody()) + "tampered")); }),
            L"The update feed signature is not valid. The download may be damaged or did not come from the publisher.");
  EXPECT_FALSE(std::filesystem::exists(seen_file)) << "deleted before parsing";
  // 4194305 bytes is one more than the limit. The scripted downloader does not stop it, so this
  // message comes from reading the file.
  EXPECT_EQ(UpdateError([&] { Fetch(Serving(std::string(4194305, '#'))); }),
            L"This file is larger than expected: " + seen_file.wstring());
  EXPECT_FALSE(std::filesystem::exists(seen_file)) << "deleted after a failed read";
  // Throws before creating any file, so the clean-up also has to cope with having nothing to
  // delete, and must not replace the downloader's own error.
  const auto failing = [](const std::wstring&, const std::filesystem::path&, std::uint64_t, const DownloadProgress&) {
    throw std::wstring(L"scripted failure");
  };
  EXPECT_EQ(UpdateError([&] { Fetch(failing); }), L"scripted failure") << "the downloader's error passes through";
  // Counts the entries left in the folder. The folder itself has to exist, or the iterator would
  // throw.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path() / ".quorvel-update"),
                          std::filesystem::directory_iterator()),
            0)
      << "nothing but the folder is left";
}

// The key is checked ahead of everything with a side effect: neither the folder nor a request to
// the server may come about in a build that could not verify the answer.
TEST_F(FetchFeedTest, WithoutAKeyNothingHappens) {
  EXPECT_EQ(UpdateError([&] { Fetch(Serving(FakeSigned(FeedBody())), ""); }), L"This build has no update signing key.");
  EXPECT_FALSE(std::filesystem::exists(root.path() / ".quorvel-update"));
  EXPECT_TRUE(seen_url.empty());
}

// A plain file holds the name the folder needs, so creating the folder fails. The error has to
// come before the download, as the empty seen_url shows.
TEST_F(FetchFeedTest, AFileWhereTheFolderShouldBe) {
  root.Write(".quorvel-update", "not a folder");
  const std::filesystem::path dir = root.path() / ".quorvel-update";
  EXPECT_EQ(UpdateError([&] { Fetch(Serving(FakeSigned(FeedBody()))); }),
            L"Could not create " + dir.wstring() + L". The installation folder must be writable.");
  EXPECT_TRUE(seen_url.empty());
}

}  // namespace
}  // namespace osk::update
