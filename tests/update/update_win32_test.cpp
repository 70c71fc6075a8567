// The self-update library on the system's own services, against the scripted
// update server (tools/update_server), which signs feeds with the test key
// pair this build's key belongs to, and on the system's file names.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/support/network_share_win32.h"
#include "tests/update/update_test_support.h"
#include "update/feed_check.h"
#include "update/update_monitor.h"

namespace osk::update {
namespace {

using namespace testing;

// An unset variable gives an empty string, which callers can test; a null pointer must not reach
// std::string.
std::string Port(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

// Feed bodies travel in the query as hex, so their blanks and line feeds need no URL escaping.
std::string HexOf(std::string_view bytes) { return Hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end())); }

std::wstring HttpUrl(const std::string& path) {
  return Wide("http://127.0.0.1:" + Port("QUORVEL_UPDATE_HTTP_PORT") + path);
}

// Each test gets its own fixture and so its own empty root. The fatal check in SetUp keeps the
// test body from running without the server, which also goes for tests that send no request.
class UpdateServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Port("QUORVEL_UPDATE_HTTP_PORT").empty()) << "run through update_server.py"; }

  /// The body as the server signs it with the publisher's (test) key.
  std::string Signed(const std::string& body, const char* route = "/feed") {
    // The signed text comes back through the library's own download. A test that signs several
    // bodies downloads each onto the same file, so the text is returned as a string and not as a
    // path. The route picks the signing key.
    const std::filesystem::path file = root.path() / "signed.txt";
    DownloadToFile(HttpUrl(std::string(route) + "?" + HexOf(body)), file, kMaxFeedBytes, [](std::uint64_t) {});
    return ReadSmallFile(file, kMaxFeedBytes);
  }
  // Gives "(no error)" when the feed parses, so a comparison with an expected message fails if the
  // feed was accepted.
  std::wstring ParseError(const std::string& text) {
    return UpdateError([&] { ParseFeed(text, GetUpdateSigningKey()); });
  }

  TempRoot root;
};

// A free drive letter mapped to a folder, removed again at the end. Windows
// maps it as subst does; Wine 8 accepts that mapping but never resolves file
// names through it, so under Wine its mount manager maps the letter to the
// folder's unix path, as Wine's own drive configuration does.
class MappedDrive {
 public:
  // Each failure leaves mapped_ false instead of throwing, so callers must check IsMapped() before
  // they use Root().
  explicit MappedDrive(const std::filesystem::path& folder) {
    // Bit 0 stands for A, so Q is bit 16 and Y is bit 24. The loop ends at the first letter whose
    // bit is clear.
    const DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'Q'; letter <= L'Y' && letter_ == 0; ++letter) {
      if (!(used & (1u << (letter - L'A')))) letter_ = letter;
    }
    if (letter_ == 0) return;
    using UnixName = char*(__cdecl*)(const wchar_t*);
    // Only Wine's kernel32 exports this name, so a null result selects the Windows way below.
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) {
      mapped_ = DefineDosDeviceW(0, Device().c_str(), folder.c_str()) != 0;
      wine_ = false;
      return;
    }
    // The returned string is allocated on the process heap and belongs to the caller, hence the
    // HeapFree once the request has been made.
    char* name = unix_name(folder.c_str());
    if (name == nullptr) return;
    mapped_ = DefineWineDrive(name);
    HeapFree(GetProcessHeap(), 0, name);
  }
  ~MappedDrive() {
    // Without a mapping of our own there is nothing to undo, and letter_ may still be 0.
    if (!mapped_) return;
    // Wine's mount manager removes its link to the unix folder but leaves the
    // letter's name defined: it is removed as the system's own mapping.
    if (wine_) DefineWineDrive(nullptr);
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, Device().c_str(), nullptr);
  }
  // A copy would remove the same letter a second time when destroyed.
  MappedDrive(const MappedDrive&) = delete;
  MappedDrive& operator=(const MappedDrive&) = delete;

  bool IsMapped() const { return mapped_; }
  // The backslash matters: "Q:" alone means the current folder on that drive, "Q:\" its root.
  std::filesystem::path Root() const { return Device() + L"\\"; }

 private:
  std::wstring Device() const { return std::wstring(1, letter_) + L":"; }

  // Wine's request to its mount manager: the letter and a unix folder, or no
  // folder to remove the letter.
  struct WineUnixDrive {
    // The size of the whole request, including the path that follows the struct.
    ULONG size;
    ULONG type;
    ULONG fs_type;
    DWORD serial;
    ULONGLONG unix_dev;
    WCHAR letter;
    // Offsets count from the start of the request; those left at 0 name no string.
    USHORT mount_point_offset;
    USHORT device_offset;
    USHORT label_offset;
  };
  bool DefineWineDrive(const char* unix_folder) {
    // The extra byte is the terminating NUL. With a 32-byte struct, "/tmp/x" gives length 7 and a
    // request of 39 bytes, with the path starting at byte 32. A null folder gives the struct
    // alone.
    const std::size_t length = unix_folder == nullptr ? 0 : std::strlen(unix_folder) + 1;
    std::vector<char> request(sizeof(WineUnixDrive) + length);
    WineUnixDrive drive{};
    drive.size = static_cast<ULONG>(request.size());
    drive.type = DRIVE_FIXED;
    drive.letter = static_cast<WCHAR>(letter_ - L'A' + L'a');
    if (length > 0) {
      drive.mount_point_offset = sizeof drive;
      std::memcpy(request.data() + sizeof drive, unix_folder, length);
    }
    // Copied last, because the request holds its own copy of the struct and would miss fields set
    // afterwards.
    std::memcpy(request.data(), &drive, sizeof drive);
    const HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    // The handle was opened without overlapped mode, so the call returns only when the request is
    // finished and the local buffer may go.
    const bool done =
        DeviceIoControl(manager, CTL_CODE(0x6d, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS),
                        request.data(), static_cast<DWORD>(request.size()), nullptr, 0, &returned, nullptr) != 0;
    CloseHandle(manager);
    return done;
  }

  // 0 until a free letter is found.
  wchar_t letter_ = 0;
  bool mapped_ = false;
  // Cleared only on the Windows way. The destructor reads it only after a successful mapping, so
  // the early returns need not set it.
  bool wine_ = true;
};

std::filesystem::path ShortName(const std::filesystem::path& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), MAX_PATH);
  // On success the length excludes the NUL, and the resize cuts off the padding. Failure gives 0
  // and a buffer that is too small gives the larger size needed; both become an empty path.
  buffer.resize(length < MAX_PATH ? length : 0);
  return buffer;
}

// update.ini, the installed state and a folder named like an INI file.
void WriteInstall(const std::filesystem::path& root) {
  const auto write = [&](const std::filesystem::path& relative, std::string_view bytes) {
    std::filesystem::create_directories((root / relative).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are written before
    // anything reads the file.
    std::ofstream(root / relative, std::ios::binary) << bytes;
  };
  write("update.ini", "[update]\r\nfeed=https://h/f\r\n");
  write(".quorvel-update/state", "quorvel-update-state 1\nproduct quorvel\nserial 10\n");
  std::filesystem::create_directories(root / "folder.ini");
}

void ExpectInstallRead(const std::filesystem::path& root) {
  Settings settings;
  EXPECT_TRUE(ReadUpdateSettings(root, settings));
  EXPECT_EQ(settings.feed, L"https://h/f");
  const InstalledState state = ReadInstalledState(root);
  EXPECT_EQ(state.product, "quorvel");
  EXPECT_EQ(state.serial, 10u);
  // A folder and a missing file are both refused below, so a true answer here also shows that the
  // file was found under this name.
  EXPECT_TRUE(HasNoReparsePoints(root / "update.ini"));
  EXPECT_FALSE(HasNoReparsePoints(root / "folder.ini")) << "a folder stays refused";
  EXPECT_FALSE(HasNoReparsePoints(root / "missing.ini"));
}

TEST(UpdateFilesByAnotherName, SameFolderThroughEveryName) {
  TempRoot root;
  WriteInstall(root.path());
  // Declared after root, so the letter is unmapped before the folder behind it is deleted.
  const MappedDrive drive(root.path());
  ASSERT_TRUE(drive.IsMapped()) << "no drive letter could be mapped to " << root.path().string();
  const std::filesystem::path short_name = ShortName(root.path());
  ASSERT_FALSE(short_name.empty());
  // Without a distinct short name the last case would only repeat the first, so the test fails
  // instead of passing without checking anything.
  ASSERT_NE(short_name, root.path()) << "the temporary folder's name has no 8.3 form";

  struct Case {
    const char* name;
    std::filesystem::path root;
  } const cases[] = {
      // Under Wine the handle's final path names the mapped letter here.
      {"the folder's own name", root.path()},
      {"a drive letter mapped to the folder", drive.Root()},
      {"the folder's 8.3 short name", short_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectInstallRead(c.root);
  }
}

TEST(UpdateFilesByAnotherName, InstallOnAShareByEveryName) {
  const quorvel::test_support::TestShare share;
  ASSERT_TRUE(share.IsReady()) << "no network share could be made";
  // The blank in the folder name takes part in every form of the path below.
  const std::filesystem::path install = share.Local() / "Launcher Root";
  WriteInstall(install);
  // No "versions" folder is created here, so the dotted case works only if ".." is resolved in the
  // path's text and not by walking the folders.
  struct Case {
    const char* name;
    std::filesystem::path root;
  } const cases[] = {
      {"the folder's drive name", install},
      {"its long drive name", L"\\\\?\\" + install.wstring()},
      {"the share", share.Unc() / "Launcher Root"},
      {"the share's long name", share.LongUnc() / "Launcher Root"},
      {"the share with dots on the way", share.Unc() / "Launcher Root" / "versions" / ".."},
      // The share's root is the top: ".." above it stays on the share.
      {"the share with dots above its root", share.Unc() / ".." / ".." / "Launcher Root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectInstallRead(c.root);
    // Updates are on for a client installed there.
    quorvel::client::UpdateMonitor monitor(c.root, "1.0.0", {});
    EXPECT_TRUE(monitor.IsEnabled());
  }
}

TEST_F(UpdateServerTest, Sha256OfKnownText) {
  // The standard SHA-256 test vector for "abc".
  EXPECT_EQ(Hex(ComputeSha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Empty input is valid and has a digest of its own.
  EXPECT_EQ(Hex(ComputeSha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(UpdateServerTest, SignedFeeds) {
  const std::string body = FeedBody("# published by the test server\n");
  const std::string good = Signed(body);
  const Feed feed = ParseFeed(good, GetUpdateSigningKey());
  EXPECT_EQ(feed.version, "2.1.0");
  EXPECT_EQ(feed.serial, 12u);

  std::string crlf = good;
  // The first line feed ends the signature line. The signed text starts after it, so the added CR
  // leaves the signed bytes unchanged.
  crlf.insert(crlf.find('\n'), "\r");
  EXPECT_EQ(ParseFeed(crlf, GetUpdateSigningKey()).version, "2.1.0") << "CR LF after the signature";

  const std::wstring not_valid =
      L"The update feed signature is not valid. The download may be damaged or did not come from the publisher.";
  std::string tampered = good;
  // Two characters past the '#' is the 'p' of "published". The line stays a comment, so nothing
  // but the signature can reveal the change.
  tampered[tampered.find("# published") + 2] = 'P';
  EXPECT_EQ(ParseError(tampered), not_valid) << "one comment byte changed";
  EXPECT_EQ(ParseError(Signed(body, "/feed-other-key")), not_valid) << "signed with another key";

  std::string upper = good;
  // "signature " takes 10 characters and the 64 signature bytes take 128 digits, so the digits
  // fill positions 10 to 137. Upper-case digits do not decode, which gives "malformed" and not
  // "not valid".
  for (std::size_t i = 10; i < 138; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  EXPECT_EQ(ParseError(upper), L"The update feed signature is malformed.");

  // The body already lists bin/Client.exe, so paths are compared without regard to case, and the
  // message shows the second spelling. The signature is good here, so the error comes from the
  // feed's contents.
  EXPECT_EQ(ParseError(Signed(FeedBody("file config " + kHashB + " 5 BIN/client.EXE\n"))),
            L"The update feed lists a file twice: BIN/client.EXE");
}

TEST_F(UpdateServerTest, DownloadAnswers) {
  const std::filesystem::path file = root.path() / "body";
  std::uint64_t last_progress = 0;
  // Only the last report is kept: however many calls there are, the final one must give the full
  // size.
  DownloadToFile(HttpUrl("/bytes/100000"), file, kMaxFeedBytes, [&](std::uint64_t n) { last_progress = n; });
  EXPECT_EQ(std::filesystem::file_size(file), 100000u);
  EXPECT_EQ(last_progress, 100000u);
  // Removed so that the check after the 404 cannot find this earlier file.
  std::filesystem::remove(file);

  EXPECT_EQ(UpdateError([&] { DownloadToFile(HttpUrl("/status/404"), file, kMaxFeedBytes, {}); }),
            L"The update server returned HTTP 404 for " + HttpUrl("/status/404"));
  EXPECT_FALSE(std::filesystem::exists(file)) << "no file for a refused answer";

  DownloadToFile(HttpUrl("/bytes/4194304"), file, kMaxFeedBytes, [](std::uint64_t) {});
  EXPECT_EQ(std::filesystem::file_size(file), 4194304u) << "exactly the limit is accepted";
  std::filesystem::remove(file);

  // One byte over the limit of 4194304.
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
  // Searching backwards from position 0 can match only at the start, so this tests the prefix. The
  // reason after it comes from the system and may vary.
  EXPECT_EQ(error.rfind(L"Could not download " + url + L": ", 0), 0u) << std::string(error.begin(), error.end());
  EXPECT_FALSE(WinHttpErrorText(12029).empty());
  // A code without a known text falls back to its decimal value: 0x7654321 is 124076833.
  EXPECT_EQ(WinHttpErrorText(0x7654321), L"network error 124076833");
}

TEST_F(UpdateServerTest, HttpsWithTheTrustedTestCertificate) {
  const std::string https_port = Port("QUORVEL_UPDATE_HTTPS_PORT");
  // Trusting the certificate depends on the machine, so its absence skips the test; a missing HTTP
  // port fails it in SetUp.
  if (https_port.empty()) GTEST_SKIP() << "the test certificate could not be trusted on this machine";
  const std::string body = FeedBody();
  Settings settings;
  settings.feed = Wide("https://localhost:" + https_port + "/feed?" + HexOf(body));
  // The downloader and the key are passed in; here they are the real download and this build's
  // key.
  const Feed feed = FetchFeed(root.path(), settings, DownloadToFile, GetUpdateSigningKey());
  EXPECT_EQ(feed.version, "2.1.0");
  EXPECT_TRUE(IsUpdateAvailable(root.path(), feed, "2.0.0"));
  EXPECT_FALSE(std::filesystem::exists(FeedDownloadPath(root.path())));
  const DWORD attributes = GetFileAttributesW(UpdateFolderPath(root.path()).c_str());
  // Must be fatal: INVALID_FILE_ATTRIBUTES has all bits set, so the hidden-bit test below would
  // pass for a missing folder.
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << "the update folder is hidden";

  // The same server under its IP address: the certificate names "localhost" only.
  settings.feed = Wide("https://127.0.0.1:" + https_port + "/feed?" + HexOf(body));
  // Checks only that some error is thrown, without tying the test to its wording.
  EXPECT_NE(UpdateError([&] { FetchFeed(root.path(), settings, DownloadToFile, GetUpdateSigningKey()); }),
            L"(no error)");
}

TEST_F(UpdateServerTest, FetchOverPlainHttpAndDecide) {
  // The feed carries serial 12 on the same channel, so its newer version number alone must not
  // make it an update.
  root.Write(".quorvel-update/state", "quorvel-update-state 1\nproduct quorvel\nchannel stable\nserial 13\n");
  Settings settings;
  settings.feed = HttpUrl("/feed?" + HexOf(FeedBody()));
  const Feed feed = FetchFeed(root.path(), settings, DownloadToFile, GetUpdateSigningKey());
  EXPECT_FALSE(IsUpdateAvailable(root.path(), feed, "2.0.0")) << "serial 12 is older than the installed 13";
  // The extra line follows the body's own "channel stable", and the later one counts. On a
  // different channel the lower serial no longer holds the update back.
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
  // Covers the successful checks as well as the two failed ones above.
  EXPECT_FALSE(std::filesystem::exists(FeedDownloadPath(root.path()))) << "no feed file outlives a check";
}

// The update folder made, and the feed fetched into it and removed, through
// the install's long name, which Windows' C runtime refuses.
TEST_F(UpdateServerTest, FetchThroughTheInstallsLongName) {
  Settings settings;
  settings.feed = HttpUrl("/feed?" + HexOf(FeedBody()));
  // The prefix switches off Windows' path clean-up, so the rest must already be absolute and use
  // backslashes. The checks below use the ordinary name, which shows that both reach the same
  // folder.
  const std::filesystem::path named = L"\\\\?\\" + root.path().wstring();
  EXPECT_EQ(FetchFeed(named, settings, DownloadToFile, GetUpdateSigningKey()).version, "2.1.0");
  const DWORD attributes = GetFileAttributesW(UpdateFolderPath(root.path()).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << "the update folder is hidden";
  EXPECT_FALSE(std::filesystem::exists(FeedDownloadPath(root.path()))) << "no feed file outlives a check";
}

TEST_F(UpdateServerTest, MonitorFindsANewerVersionOnItsWorker) {
  const std::wstring url = HttpUrl("/feed?" + HexOf(FeedBody()));
  // The URL is plain ASCII, so narrowing it character by character loses nothing.
  root.Write("update.ini", "[update]\r\nfeed = " + std::string(url.begin(), url.end()) + "\r\n");
  // A local object, so it is destroyed before the fixture removes the folder it works in.
  quorvel::client::UpdateMonitor monitor(root.path(), "2.0.0");
  ASSERT_TRUE(monitor.IsEnabled());
  monitor.Schedule(1, true);
  monitor.RequestCheck();
  monitor.Schedule(60000, true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // From here the test thread only polls. The deadline keeps a check that never finishes from
  // hanging the run; the TakeNotice assertion then reports the failure.
  while (!monitor.IsUpdateReady() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string version;
  ASSERT_TRUE(monitor.TakeNotice(version));
  EXPECT_EQ(version, "2.1.0");
  // A notice is handed out once, so the same version is not announced again.
  EXPECT_FALSE(monitor.TakeNotice(version));
}

}  // namespace
}  // namespace osk::update
