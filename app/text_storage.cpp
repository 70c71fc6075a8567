/*
 * Path and line-end helpers that both platforms' file storages call.
 */
#include "app/text_storage.h"

namespace quorvel::client {

std::filesystem::path WithSuffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  result += suffix;
  return result;
}

std::string TextModeLineEnds(std::string bytes) {
  std::string::size_type out = 0;
  for (std::string::size_type in = 0; in < bytes.size(); ++in) {
    // A CR without an LF behind it stays, also as the last byte: "a\r\n\r" becomes "a\n\r".
    if (bytes[in] == '\r' && in + 1 < bytes.size() && bytes[in + 1] == '\n') continue;
    bytes[out++] = bytes[in];
  }
  bytes.resize(out);
  return bytes;
}

}  // namespace quorvel::client
