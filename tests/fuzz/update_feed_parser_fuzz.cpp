// Any bytes as an update feed behind a verifier that accepts every signature:
// only the library's own messages may come out, and an accepted feed holds
// only what its rules allow.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "update/update_files.h"
#include "update/update_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace osk::update;
  static const std::string key(128, '7');
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto accept = [](std::string_view, const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&) {
    return true;
  };
  Feed feed;
  try {
    feed = ParseFeed(text, key, accept);
  } catch (const std::wstring&) {
    return 0;
  }
  if (!IsFeedToken(feed.product) || !IsFeedToken(feed.channel) || feed.version.empty() ||
      !IsPrintableText(feed.version, 64) || !IsPrintableText(feed.notes, 1000) || feed.files.empty()) {
    __builtin_trap();
  }
  std::set<std::string> paths;
  for (const FeedFile& file : feed.files) {
    if (!ValidateFeedPath(file.path) || !DecodeHex(file.sha256, 32)) __builtin_trap();
    if (!paths.insert(ToLowerAscii(file.path)).second) __builtin_trap();
  }
  for (const auto& [path, hashes] : feed.history) {
    if (path != ToLowerAscii(feed.historyPaths.at(path)) || hashes.empty()) __builtin_trap();
    for (const std::string& hash : hashes) {
      if (!DecodeHex(hash, 32)) __builtin_trap();
    }
  }
  return 0;
}
