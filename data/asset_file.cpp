/*
 * Loads files whole into memory and takes size and time stamps that can be compared to notice a
 * change. The tracked read notes the full path in the world's list, then hands over to the plain
 * read, which throws on failure.
 */
#include "data/asset_file.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "data/asset_error.h"
#include "data/file_paths.h"
#include "data/world_assets.h"

namespace quorvel::client::data {

std::string PathToUtf8(const std::filesystem::path& path) {
  // u8string yields char8_t units, which std::string does not accept directly, so they are copied
  // one by one.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::vector<std::uint8_t> ReadAssetFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) ThrowAssetError("Cannot open asset: " + PathToUtf8(path));
  const std::streamoff end = in.tellg();
  // tellg gives -1 on failure, and the limit is checked before the buffer is allocated.
  if (end < 0 || static_cast<std::uint64_t>(end) > kMaxAssetFileBytes) {
    ThrowAssetError("Invalid asset length: " + PathToUtf8(path));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end));
  in.seekg(0, std::ios::beg);
  if (!bytes.empty()) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank after its size was taken ends in a short read and throws, rather than
  // coming back with a tail of zeros.
  if (!in || (!bytes.empty() && in.gcount() != static_cast<std::streamsize>(bytes.size()))) {
    ThrowAssetError("Cannot read asset: " + PathToUtf8(path));
  }
  return bytes;
}

std::vector<std::uint8_t> ReadTrackedAssetFile(const std::filesystem::path& data_root, WorldAssets& assets,
                                               const std::filesystem::path& relative_path) {
  const std::filesystem::path full = FullPath(data_root / relative_path);
  // Noted before the read, so a file that is missing or unreadable is listed too.
  assets.opened_files.push_back(full);
  return ReadAssetFile(full);
}

std::vector<FileStamp> StampFiles(const std::vector<std::filesystem::path>& paths) {
  std::vector<FileStamp> stamps;
  stamps.reserve(paths.size());
  for (const std::filesystem::path& path : paths) {
    FileStamp stamp;
    stamp.path = path;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // file_size returns the largest value on error, so the result is kept only on success; the
    // time is then tried on its own.
    if (!error) stamp.size = size;
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(path, error);
    if (!error) stamp.written = written;
    stamps.push_back(std::move(stamp));
  }
  return stamps;
}

std::string BytesToString(const std::vector<std::uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string_view BytesAsText(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace quorvel::client::data
