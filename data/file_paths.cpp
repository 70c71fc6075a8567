/*
 * Holds the parts of the path handling that are the same for both platforms, built on PathRoot,
 * SameFileName and IsLink, which each platform defines for itself. A full path is split into its
 * root and names, two paths are matched name by name, and what is left can be walked from the
 * folder down in search of links. The forms without an error_code call the ones that take it and
 * throw filesystem_error with the path when they fail.
 */
#include "data/file_paths.h"

#include <algorithm>

namespace quorvel::client::data {

std::filesystem::path ResolvedPath(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path resolved = ResolvedPath(path, error);
  if (error) throw std::filesystem::filesystem_error("weakly_canonical", path, error);
  return resolved;
}

std::vector<std::filesystem::path> PathNames(const std::filesystem::path& full) {
  const std::filesystem::path root = PathRoot(full);
  // A bare share's root carries a separator its name may lack.
  const std::filesystem::path below(full.native().substr(std::min(root.native().size(), full.native().size())));
  std::vector<std::filesystem::path> names;
  for (const std::filesystem::path& name : below) {
    // A trailing separator iterates as an empty last name, so "/a/b/" and "/a/b" both give a and
    // b.
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::optional<std::vector<std::filesystem::path>> NamesBelow(const std::filesystem::path& folder,
                                                             const std::filesystem::path& inside) {
  const std::filesystem::path root = PathRoot(folder);
  if (root.empty() || !SameFileName(root, PathRoot(inside))) return std::nullopt;
  const std::vector<std::filesystem::path> outer = PathNames(folder);
  std::vector<std::filesystem::path> names = PathNames(inside);
  // Also keeps names[i] and the erase below within bounds.
  if (names.size() < outer.size()) return std::nullopt;
  for (std::size_t i = 0; i < outer.size(); ++i) {
    if (!SameFileName(outer[i], names[i])) return std::nullopt;
  }
  // With folder "/a" and inside "/a/b/c" this leaves b and c; equal paths leave an empty list,
  // which is not nullopt.
  names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(outer.size()));
  // "." and ".." stay only in a "\\?\" name, which the system takes as
  // written: whatever they lead to, it is no name below the folder.
  const auto is_dots = [](const std::filesystem::path& name) { return name == "." || name == ".."; };
  if (std::any_of(names.begin(), names.end(), is_dots)) return std::nullopt;
  return names;
}

bool HasLinkOnTheWay(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& names) {
  std::filesystem::path entry = folder;
  if (IsLink(entry)) return true;
  return std::any_of(names.begin(), names.end(), [&entry](const std::filesystem::path& name) {
    // The entry grows by one name per step, so the names must come in order from the folder down.
    entry /= name;
    return IsLink(entry);
  });
}

// What lies at a path: the throwing forms.

PathKind KindOfPath(const std::filesystem::path& path) {
  std::error_code error;
  const PathKind kind = KindOfPath(path, error);
  if (error) throw std::filesystem::filesystem_error("status", path, error);
  return kind;
}

void CreateFolders(const std::filesystem::path& path) {
  std::error_code error;
  if (!CreateFolders(path, error)) throw std::filesystem::filesystem_error("cannot create directories", path, error);
}

}  // namespace quorvel::client::data
