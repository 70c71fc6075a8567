#pragma once

// The three text formats the client shares with the launcher and the
// publisher of releases: update.ini (names the feed), the signed update feed,
// and the installed-state file the launcher keeps in the hidden update folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace osk::update {

/// update.ini's section "update".
struct Settings {
  std::wstring feed;
  bool checkOnStart = true;  // read and kept; the schedule does not consult it
};

struct FeedFile {
  std::string path;    // relative, '/'-separated, as written
  std::string sha256;  // 64 lowercase hex digits
  std::uint64_t size = 0;
  bool config = false;  // mode "config"; false for "replace"
};

/// One parsed feed; strings hold the feed's bytes unchanged.
struct Feed {
  std::string product;
  std::string channel;
  std::string version;
  std::string published;
  std::string notes;
  std::uint64_t serial = 0;
  std::vector<FeedFile> files;
  std::map<std::string, std::vector<std::string>> history;  // lower-cased path -> "old" hashes in order
  std::map<std::string, std::string> historyPaths;          // lower-cased path -> first spelling
};

struct InstalledFile {
  std::string path;
  std::string sha256;
  std::string second_sha256;  // empty where the file wrote "-"
  std::uint64_t first_number = 0;
  std::uint64_t second_number = 0;
};

struct InstalledState {
  std::string product;
  std::string channel;
  std::string version;
  std::uint64_t serial = 0;
  std::map<std::string, InstalledFile> files;  // by lower-cased path
};

/// (signed text, 64-byte signature r||s, 64-byte public key X||Y) -> valid.
using SignatureVerifier =
    std::function<bool(std::string_view, const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&)>;

inline constexpr std::uint64_t kMaxStateFileBytes = 16777216;

/// root / ".quorvel-update"
std::filesystem::path UpdateFolderPath(const std::filesystem::path& root);

/// Reads root / "update.ini"; true when it names a usable feed. A missing or
/// linked file leaves settings unchanged.
bool ReadUpdateSettings(const std::filesystem::path& root, Settings& out);

/// The check_on_start rule: false only for "0" or "false" in any case.
bool CheckOnStartValue(std::wstring_view trimmed);

/// Verifies the signature with `VerifyFeedSignature`, then parses; throws on
/// every defect. Nothing is interpreted before the signature holds.
Feed ParseFeed(std::string_view text, std::string_view key_hex);
/// The same with another verifier (tests and fuzzing).
Feed ParseFeed(std::string_view text, std::string_view key_hex, const SignatureVerifier& verify);

/// The state file of root's update folder; an empty state when it is missing,
/// linked or malformed. Throws only when it cannot be read or is too large.
InstalledState ReadInstalledState(const std::filesystem::path& root);

/// The state text's meaning; an empty state for any defect.
InstalledState ParseInstalledState(std::string_view text);

/// The whole file, at most limit bytes (reads limit + 1 to tell).
std::string ReadSmallFile(const std::filesystem::path& path, std::uint64_t limit);

/// True when path exists, is not a folder, and neither it nor any folder on
/// the way is a symbolic link, junction or mount point.
bool HasNoReparsePoints(const std::filesystem::path& path);

/// A plain file read through one open handle that is itself checked: false
/// when the file is missing, a folder, a link or reached through one; else
/// the content, bounded like `ReadSmallFile`.
bool ReadCheckedSmallFile(const std::filesystem::path& path, std::uint64_t limit, std::string& out);

// Shared by the platform readers of update.ini.

/// A value as read into a 1024-character buffer: "!TRUNCATED!" when it may
/// have been cut (1023 characters or more), else trimmed.
std::wstring SettingValue(std::wstring_view value);

/// Stores the two values; true when the feed is usable.
bool StoreUpdateSettings(const std::wstring& feed, const std::wstring& check_on_start, Settings& out);

/// Reads blocks through read (which returns 0 at the end) into out, never
/// more than limit + 1 bytes; throws when the content passes the limit.
void ReadBounded(const std::function<std::size_t(char*, std::size_t)>& read, std::uint64_t limit,
                 const std::filesystem::path& path, std::string& out);

}  // namespace osk::update
