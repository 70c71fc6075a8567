#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::client::data {

struct WorldAssets;

/// Largest file a reader accepts (512 MiB; exactly this size is allowed).
inline constexpr std::uint64_t kMaxAssetFileBytes = 536'870'912;

/// One file read whole, in a single read.
std::vector<std::uint8_t> ReadAssetFile(const std::filesystem::path& path);

/// Records root/relative (a `FullPath`) in `assets`' opened files before reading it.
std::vector<std::uint8_t> ReadTrackedAssetFile(const std::filesystem::path& data_root, WorldAssets& assets,
                                               const std::filesystem::path& relative_path);

/// The bytes unchanged, as text for the line-based formats.
std::string BytesToString(const std::vector<std::uint8_t>& bytes);
/// The bytes seen as text, without a copy; valid while `bytes` lives unchanged.
std::string_view BytesAsText(const std::vector<std::uint8_t>& bytes);

/// A file's size and last write time as last seen; both are kept at their
/// defaults for a file that could not be examined.
struct FileStamp {
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written{};
  bool operator==(const FileStamp&) const = default;
};

/// The stamps of `paths` now, in their order. Never throws for a file.
std::vector<FileStamp> StampFiles(const std::vector<std::filesystem::path>& paths);

/// A path as UTF-8 text, for messages.
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace quorvel::client::data
