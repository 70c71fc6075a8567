// The self-update library on the system's own services, against the scripted
// update server (tools/update_server), which signs feeds with the test key
// pair this build's key belongs to.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/update/update_test_support.h"
#include "update/feed_check.h"
#include "update/update_monitor.h"

namespace osk::update {
namespace {

using namespace testing;

std::string Port(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

std::string HexOf(std::string_view bytes) { return Hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end())); }

std::wstring HttpUrl(const std::string& path) {
  return Wide("http://127.0.0.1:" + Port("QUORVEL_UPDATE_HTTP_PORT") + path);
}

class UpdateServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Port("QUORVEL_UPDATE_HTTP_PORT").empty()) << "run through update_server.py"; }

  /// The body as the server signs it with the publisher's (test) key.
  std::string Signed(const std::string& body, const char* route = "/feed") {
    const std::filesystem::path file = root.path() / "signed.txt";
    DownloadToFile(HttpUrl(std::string(route) + "?" + HexOf(body)), file, kMaxFeedBytes, [](std::uint64_t) {});
    return ReadSmallFile(file, kMaxFeedBytes);
  }
  std::wstring ParseError(const std::string& text) {
    return UpdateError([&] { ParseFeed(text, GetUpdateSigningKey()); });
  }

  TempRoot root;
};

TEST_F(UpdateServerTest, Sha256OfKnownText) {
  // The standard SHA-256 test vector for "abc".
  EXPECT_EQ(Hex(ComputeSha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(ComputeSha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(UpdateServerTest, SignedFeeds) {
  const std::string body = FeedBody("# published by the test server\n");
  const std::string good = Signed(body);
  const Feed feed = ParseFeed(good, GetUpdateSigningKey());
  EXPECT_EQ(feed.version, "2.1.0");
  EXPECT_EQ(feed.serial, 12u);

  std::string crlf = good;
  crlf.insert(crlf.find('\n'), "\r");
  EXPECT_EQ(ParseFeed(crlf, GetUpdateSigningKey()).version, "2.1.0") << "CR LF after the signature";

  const std::wstring not_valid =
      L"The update feed signature is not valid. The download may be damaged or did not come from the publisher.";
  std::string tampered = good;
  tampered[tampered.find("# published") + 2] = 'P';
  EXPECT_EQ(ParseError(tampered), not_valid) << "one comment byte changed";
  EXPECT_EQ(ParseError(Signed(body, "/feed-other-key")), not_valid) << "signed with another key";

  std::string upper = good;
  for (std::size_t i = 10; i < 138; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  EXPECT_EQ(ParseError(upper), L"The update feed signature is malformed.");

  EXPECT_EQ(ParseError(Signed(FeedBody("file config " + kHashB + " 5 BIN/client.EXE\n"))),
            L"The update feed lists a file twice: BIN/client.EXE");
}

TEST_F(UpdateServerTest, DownloadAnswers) {
  const std::filesystem::path file = root.path() / "body";
  std::uint64_t last_progress = 0;
  DownloadToFile(HttpUrl("/bytes/100000"), file, kMaxFeedBytes, [&](std::uint64_t n) { last_progress = n; });
  EXPECT_EQ(std::filesystem::file_size(file), 100000u);
  EXPECT_EQ(last_progress, 100000u);
  std::filesystem::remove(file);

  EXPECT_EQ(UpdateError([&] { DownloadToFile(HttpUrl("/status/404"), file, kMaxFeedBytes, {}); }),
            L"The update server returned HTTP 404 for " + HttpUrl("/status/404"));
  EXPECT_FALSE(std::filesystem::exists(file)) << "no file for a refused answer";

  DownloadToFile(HttpUrl("/bytes/4194304"), file, kMaxFeedBytes, [](std::uint64_t) {});
  EXPECT_EQ(std::filesystem::file_size(file), 4194304u) << "exactly the limit is accepted";
  std::filesystem::remove(file);

  const std::wstring too_big = HttpUrl("/bytes/4194305");
  EXPECT_EQ(UpdateError([&] { DownloadToFile(too_big, file, kMaxFeedBytes, [](std::uint64_t) {}); }),
            L"The download of " + too_big + L" is larger than the feed allows.");
  EXPECT_FALSE(std::filesystem::exists(file)) << "the partial file is removed";

  const std::wstring localhost = Wide("http://LocalHost:" + Port("QUORVEL_UPDATE_HTTP_PORT") + "/bytes/3");
  DownloadToFile(localhost, file, kMaxFeedBytes, [](std::uint64_t) {});
  EXPECT_EQ(std::filesystem::file_size(file), 3u) << "plain HTTP to localhost in any case";
}

TEST_F(UpdateServerTest, AddressesRefusedBeforeAnyTraffic) {
  const std::filesystem::path file = root.path() / "body";
  // 192.0.2.1 is a documentation address: a connection attempt would give
  // "Could not download", not the refusal.
  for (const wchar_t* url :
       {L"http://192.0.2.1/feed.txt", L"http://example.invalid:8080/feed.txt", L"http://127.0.0.2/feed.txt"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(UpdateError([&] { DownloadToFile(url, file, kMaxFeedBytes, {}); }),
              std::wstring(L"Update addresses must use HTTPS: ") + url);
  }
  EXPECT_EQ(UpdateError([&] { DownloadToFile(L"not a url", file, kMaxFeedBytes, {}); }),
            L"The update address is not a valid URL: not a url");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(UpdateServerTest, ServerThatIsNotThere) {
  const std::wstring url = L"http://127.0.0.1:1/feed.txt";
  const std::wstring error = UpdateError([&] { DownloadToFile(url, root.path() / "f", kMaxFeedBytes, {}); });
  EXPECT_EQ(error.rfind(L"Could not download " + url + L": ", 0), 0u) << std::string(error.begin(), error.end());
  EXPECT_FALSE(WinHttpErrorText(12029).empty());
  EXPECT_EQ(WinHttpErrorText(0x7654321), L"network error 124076833");
}

TEST_F(UpdateServerTest, HttpsWithTheTrustedTestCertificate) {
  const std::string https_port = Port("QUORVEL_UPDATE_HTTPS_PORT");
  if (https_port.empty()) GTEST_SKIP() << "the test certificate could not be trusted on this machine";
  const std::string body = FeedBody();
  Settings settings;
  settings.feed = Wide("https://localhost:" + https_port + "/feed?" + HexOf(body));
  const Feed feed = FetchFeed(root.path(), settings, DownloadToFile, GetUpdateSigningKey());
  EXPECT_EQ(feed.version, "2.1.0");
  EXPECT_TRUE(IsUpdateAvailable(root.path(), feed, "2.0.0"));
  EXPECT_FALSE(std::filesystem::exists(FeedDownloadPath(root.path())));
  const DWORD attributes = GetFileAttributesW(UpdateFolderPath(root.path()).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << "the update folder is hidden";

  // The same server under its IP address: the certificate names "localhost" only.
  settings.feed = Wide("https://127.0.0.1:" + https_port + "/feed?" + HexOf(body));
  EXPECT_NE(UpdateError([&] { FetchFeed(root.path(), settings, DownloadToFile, GetUpdateSigningKey()); }),
            L"(no error)");
}

TEST_F(UpdateServerTest, FetchOverPlainHttpAndDecide) {
  root.Write(".quorvel-update/state", "quorvel-update-state 1\nproduct quorvel\nchannel stable\nserial 13\n");
  Settings settings;
  settings.feed = HttpUrl("/feed?" + HexOf(FeedBody()));
  const Feed feed = FetchFeed(root.path(), settings, DownloadToFile, GetUpdateSigningKey());
  EXPECT_FALSE(IsUpdateAvailable(root.path(), feed, "2.0.0")) << "serial 12 is older than the installed 13";
  settings.feed = HttpUrl("/feed?" + HexOf(FeedBody("channel beta\n")));
  EXPECT_TRUE(
      IsUpdateAvailable(root.path(), FetchFeed(root.path(), settings, DownloadToFile, GetUpdateSigningKey()), "2.0.0"))
      << "another channel";

  settings.feed = HttpUrl("/feed-other-key?" + HexOf(FeedBody()));
  EXPECT_EQ(UpdateError([&] { FetchFeed(root.path(), settings, DownloadToFile, GetUpdateSigningKey()); }),
            L"The update feed signature is not valid. The download may be damaged or did not come from the publisher.");
  settings.feed = HttpUrl("/status/404");
  EXPECT_NE(UpdateError([&] { FetchFeed(root.path(), settings, DownloadToFile, GetUpdateSigningKey()); }),
            L"(no error)");
  EXPECT_FALSE(std::filesystem::exists(FeedDownloadPath(root.path()))) << "no feed file outlives a check";
}

TEST_F(UpdateServerTest, MonitorFindsANewerVersionOnItsWorker) {
  const std::wstring url = HttpUrl("/feed?" + HexOf(FeedBody()));
  root.Write("update.ini", "[update]\r\nfeed = " + std::string(url.begin(), url.end()) + "\r\n");
  quorvel::client::UpdateMonitor monitor(root.path(), "2.0.0");
  ASSERT_TRUE(monitor.IsEnabled());
  monitor.Schedule(1, true);
  monitor.RequestCheck();
  monitor.Schedule(60000, true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!monitor.IsUpdateReady() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string version;
  ASSERT_TRUE(monitor.TakeNotice(version));
  EXPECT_EQ(version, "2.1.0");
  EXPECT_FALSE(monitor.TakeNotice(version));
}

}  // namespace
}  // namespace osk::update
