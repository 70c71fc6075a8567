/*
 * Fetches the update feed through a temporary file, has it parsed with a signature verifier, and
 * decides whether its release should be offered. FetchFeed does not compare the feed with the
 * installation: CheckFeedAgainstInstalled does, by throwing, and IsUpdateAvailable turns that
 * refusal into false.
 */
#include "update/feed_check.h"

#include "update/update_text.h"

namespace osk::update {

std::filesystem::path FeedDownloadPath(const std::filesystem::path& root) {
  // The process id keeps clients running at the same time from sharing one file.
  return UpdateFolderPath(root) / ("feed-" + std::to_string(CurrentProcessId()) + ".download");
}

Feed FetchFeed(const std::filesystem::path& root, const Settings& settings, const DownloadFunction& download,
               const std::string& key_hex) {
  return FetchFeed(root, settings, download, key_hex, VerifyFeedSignature);
}

Feed FetchFeed(const std::filesystem::path& root, const Settings& settings, const DownloadFunction& download,
               const std::string& key_hex, const SignatureVerifier& verify) {
  if (key_hex.empty()) ThrowUpdateError(L"This build has no update signing key.");
  PrepareUpdateFolder(root);
  const std::filesystem::path file = FeedDownloadPath(root);
  download(settings.feed, file, kMaxFeedBytes, [](std::uint64_t) {});
  std::string text;
  try {
    text = ReadSmallFile(file, kMaxFeedBytes);
  } catch (...) {
    // Covers a failed read only; a download that throws has to remove its own partial file.
    DeleteFileQuietly(file);
    throw;
  }
  DeleteFileQuietly(file);
  return ParseFeed(text, key_hex, verify);
}

bool IsLoopbackHost(std::wstring_view host) {
  const std::wstring lower = ToLowerWide(host);
  return lower == L"127.0.0.1" || lower == L"localhost" || lower == L"[::1]" || lower == L"::1";
}

void CheckFeedAgainstInstalled(const InstalledState& installed, const Feed& feed) {
  if (!installed.product.empty() && installed.product != feed.product) {
    ThrowUpdateError(L"This installation is " + WidenBytes(installed.product) +
                     L", but update.ini points to a feed for " + WidenBytes(feed.product) + L".");
  }
  // Serials count only within one product and channel, so changing channel may bring a lower one.
  // An equal serial passes.
  if (installed.product == feed.product && installed.channel == feed.channel && feed.serial < installed.serial) {
    ThrowUpdateError(L"The update server offered an older release than the one installed. Try again later.");
  }
}

bool IsUpdateAvailable(const std::filesystem::path& root, const Feed& feed, const std::string& running_version) {
  try {
    CheckFeedAgainstInstalled(ReadInstalledState(root), feed);
  } catch (const std::wstring&) {
    // Messages thrown while reading the installed state end here too; exceptions of other types
    // reach the caller.
    return false;
  }
  // Any differing version string goes on, not just a higher one.
  if (feed.version == running_version) return false;
  return IsValidVersionFolderName(feed.version);
}

}  // namespace osk::update
