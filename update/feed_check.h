#pragma once

// One update check: download the feed named by update.ini into the hidden
// update folder, prove the publisher signed it, and decide whether the release
// it offers should be offered to the player. Blocking; runs on the update
// worker only. Failures are thrown as std::wstring messages.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_files.h"

namespace osk::update {

inline constexpr std::uint64_t kMaxFeedBytes = 4194304;
inline constexpr std::size_t kDownloadBlockBytes = 65536;

using DownloadProgress = std::function<void(std::uint64_t received)>;
/// (URL, destination file, byte limit, progress); throws on failure and leaves
/// no partial file behind.
using DownloadFunction =
    std::function<void(const std::wstring&, const std::filesystem::path&, std::uint64_t, const DownloadProgress&)>;

/// Prepares the update folder, downloads, reads back and deletes the feed
/// file, and parses it (signature first).
Feed FetchFeed(const std::filesystem::path& root, const Settings& settings, const DownloadFunction& download,
               const std::string& key_hex);
/// The same with another signature verifier (tests).
Feed FetchFeed(const std::filesystem::path& root, const Settings& settings, const DownloadFunction& download,
               const std::string& key_hex, const SignatureVerifier& verify);

/// update folder / ("feed-" + process id + ".download")
std::filesystem::path FeedDownloadPath(const std::filesystem::path& root);

/// Throws when the feed must not be used for this installation (another
/// product, or an older serial on the installed channel).
void CheckFeedAgainstInstalled(const InstalledState& installed, const Feed& feed);

/// True when the feed offers a release other than the running version that
/// can name a version folder and that this installation accepts.
bool IsUpdateAvailable(const std::filesystem::path& root, const Feed& feed, const std::string& running_version);

/// Plain HTTP is allowed only to this machine: the host, lower-cased, is
/// "127.0.0.1", "localhost", "[::1]" or "::1".
bool IsLoopbackHost(std::wstring_view host);

/// The publisher's ECDSA P-256 public key (X then Y, 128 lowercase hex
/// digits), fixed when the client is built; empty when the build has none.
std::string GetUpdateSigningKey();

// Platform services (CNG, WinHTTP and the file system under Windows).

/// Creates root / ".quorvel-update" and hides it; refuses a link.
void PrepareUpdateFolder(const std::filesystem::path& root);

/// The HTTPS (or loopback HTTP) download into file, at most limit bytes.
void DownloadToFile(const std::wstring& url, const std::filesystem::path& file, std::uint64_t limit,
                    const DownloadProgress& progress);

/// The system's text for a network error code, else "network error N".
std::wstring WinHttpErrorText(std::uint32_t code);

/// ECDSA P-256 over SHA-256 of text; false when it does not verify.
bool VerifyFeedSignature(std::string_view text, const std::vector<std::uint8_t>& signature,
                         const std::vector<std::uint8_t>& key);

/// SHA-256 of the bytes.
std::vector<std::uint8_t> ComputeSha256(std::string_view bytes);

/// Deletes a file, ignoring failure.
void DeleteFileQuietly(const std::filesystem::path& file);

std::uint32_t CurrentProcessId();

}  // namespace osk::update
