// Paths of the native build, which has one root and names compared byte by byte.
#include "data/file_paths.h"

namespace quorvel::client::data {

// The folding works on the text alone and never looks at the disk: "/a/link/../b" becomes "/a/b"
// wherever link leads.
std::filesystem::path FullPath(const std::filesystem::path& path) {
  return std::filesystem::absolute(path).lexically_normal();
}

std::filesystem::path ResolvedPath(const std::filesystem::path& path, std::error_code& error) {
  // Only the leading part that exists has its links resolved, so a path still to be created is
  // accepted too.
  return std::filesystem::weakly_canonical(path, error);
}

std::filesystem::path PathRoot(const std::filesystem::path& full) { return full.root_path(); }

bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }

bool IsLink(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status looks at the entry itself, where status would follow the link.
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

// What lies at a path: the standard library asks the system here.

PathKind KindOfPath(const std::filesystem::path& path, std::error_code& error) {
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Tested before the error, because status sets the error for a missing name as well.
  if (status.type() == std::filesystem::file_type::not_found) {
    error.clear();
    return PathKind::kMissing;
  }
  if (error) return PathKind::kMissing;
  if (std::filesystem::is_directory(status)) return PathKind::kFolder;
  return std::filesystem::is_regular_file(status) ? PathKind::kFile : PathKind::kOther;
}

std::uint64_t FileSize(const std::filesystem::path& path, std::error_code& error) {
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // On failure file_size returns the largest uintmax_t, which is replaced by 0 here.
  return error ? 0 : size;
}

bool CreateFolders(const std::filesystem::path& path, std::error_code& error) {
  std::filesystem::create_directories(path, error);
  if (error) return false;
  // The result of create_directories is also false for a folder that was already there, so the
  // kind decides instead.
  if (KindOfPath(path, error) == PathKind::kFolder) return true;
  if (!error) error = std::make_error_code(std::errc::not_a_directory);
  return false;
}

bool RemoveFile(const std::filesystem::path& path, std::error_code& error) {
  return std::filesystem::remove(path, error);
}

}  // namespace quorvel::client::data
