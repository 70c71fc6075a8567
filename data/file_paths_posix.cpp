// Paths of the native build, which has one root and names compared byte by byte.
#include "data/file_paths.h"

namespace quorvel::client::data {

std::filesystem::path FullPath(const std::filesystem::path& path) {
  return std::filesystem::absolute(path).lexically_normal();
}

std::filesystem::path ResolvedPath(const std::filesystem::path& path, std::error_code& error) {
  return std::filesystem::weakly_canonical(path, error);
}

std::filesystem::path PathRoot(const std::filesystem::path& full) { return full.root_path(); }

bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }

bool IsLink(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

}  // namespace quorvel::client::data
