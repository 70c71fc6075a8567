#pragma once

// Full paths and the folder checks made on them. The standard library of the
// Windows build knows no share root ("\\server\share\") and no long-path
// prefix ("\\?\"): it makes such a path relative to the current drive. These
// go through the system's own path functions there, so every form a user can
// pass keeps its root: "C:\", "C:x", "\\server\share\", "\\?\C:\",
// "\\?\UNC\server\share\".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace quorvel::client::data {

/// The path made absolute against the working folder, with "." and ".."
/// folded and repeated separators merged; a trailing separator stays. On
/// Windows its root is kept whole and ".." never climbs above it, and a
/// "\\?\" name comes back as written, as the system takes it (nothing folded,
/// so a "." or ".." in it leads nowhere). A name the system cannot make full
/// comes back as given, so that opening it fails with its own name.
std::filesystem::path FullPath(const std::filesystem::path& path);

/// FullPath with the links of its existing part resolved where the standard
/// library can see them (natively); on Windows FullPath itself. Checks that
/// must refuse links and reparse points look at them on their own.
std::filesystem::path ResolvedPath(const std::filesystem::path& path, std::error_code& error);
std::filesystem::path ResolvedPath(const std::filesystem::path& path);

/// The root of a full path with its closing separator: "/", "C:\",
/// "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\"; empty for a path
/// that has none.
std::filesystem::path PathRoot(const std::filesystem::path& full);

/// The names of a full path below its root, in order, empty ones left out.
std::vector<std::filesystem::path> PathNames(const std::filesystem::path& full);

/// The names that lead from `folder` down to `inside`, both full paths of the
/// same form, compared as the system compares file names (without regard to
/// case on Windows); empty when they name the same folder, nothing when
/// `inside` is neither `folder` nor below it, or when a name below it is "."
/// or ".." (which only a "\\?\" name keeps, and the system does not fold).
std::optional<std::vector<std::filesystem::path>> NamesBelow(const std::filesystem::path& folder,
                                                             const std::filesystem::path& inside);

/// Whether two names of one folder name the same entry.
bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b);

/// Whether the entry is itself a link: a symbolic link, or on Windows any
/// reparse point (junction, mount point, symbolic link). False when it cannot
/// be queried: opening it then fails on its own.
bool IsLink(const std::filesystem::path& path);

/// Whether `folder`, or an entry on the way from it down through `names`, is a
/// link. Natively a folder from ResolvedPath holds none; on Windows, where
/// ResolvedPath follows no link, this is how a check sees them.
bool HasLinkOnTheWay(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& names);

/// The running program's file, as the system names it; empty when it cannot
/// be read whole. Windows build only.
std::filesystem::path ExecutablePath();

// What lies at a path, asked of the system itself. The Windows build's
// standard library asks the C runtime's stat, which refuses every "\\?\"
// name as missing; these take every form a user can pass.

/// What a path leads to, links followed; kOther is neither a plain file nor
/// a folder (a device, a pipe).
enum class PathKind { kMissing, kFile, kFolder, kOther };

/// A name that leads nowhere (missing, a file on the way, a name the file
/// system refuses) is kMissing with `error` clear; any other failure is
/// kMissing with `error` set.
PathKind KindOfPath(const std::filesystem::path& path, std::error_code& error);
/// Throws std::filesystem::filesystem_error where the other form sets `error`.
PathKind KindOfPath(const std::filesystem::path& path);

/// The size in bytes of the file a path leads to; 0 with `error` set for
/// anything else, a missing name or a failure.
std::uint64_t FileSize(const std::filesystem::path& path, std::error_code& error);

/// Makes the folder and each missing folder above it. True when the path
/// leads to a folder afterwards; otherwise false with `error` set.
bool CreateFolders(const std::filesystem::path& path, std::error_code& error);
/// Throws std::filesystem::filesystem_error where the other form sets `error`.
void CreateFolders(const std::filesystem::path& path);

/// Removes a file. False when nothing was there (`error` clear) or when it
/// cannot be removed (`error` set).
bool RemoveFile(const std::filesystem::path& path, std::error_code& error);

}  // namespace quorvel::client::data
