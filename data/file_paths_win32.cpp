// Windows paths through the system's path functions: GetFullPathNameW keeps
// a share's root and never climbs above it; names compare as the file
// systems compare them, without regard to case.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "data/file_paths.h"

namespace quorvel::client::data {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Past the name starting at `at` and the separator after it.
std::size_t SkipName(std::wstring_view name, std::size_t at) {
  while (at < name.size() && !IsSeparator(name[at])) ++at;
  return at < name.size() ? at + 1 : at;
}

// "\\?\" turns off the system's parsing: the rest is taken as written.
bool IsVerbatim(std::wstring_view name) { return name.starts_with(LR"(\\?\)"); }

// "\\?\" and "\\.\" name a device or a volume by the first name after them.
bool IsDeviceForm(std::wstring_view name) {
  return name.size() >= 4 && IsSeparator(name[0]) && IsSeparator(name[1]) && (name[2] == L'?' || name[2] == L'.') &&
         IsSeparator(name[3]);
}

std::size_t RootLength(std::wstring_view name) {
  if (IsDeviceForm(name)) {
    const std::wstring_view unc = name.substr(4, 4);
    if (unc.size() == 4 && CompareStringOrdinal(unc.data(), 3, L"UNC", 3, TRUE) == CSTR_EQUAL && IsSeparator(unc[3])) {
      return SkipName(name, SkipName(name, 8));  // server, then share
    }
    return SkipName(name, 4);  // "C:", "Volume{...}"
  }
  if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    return SkipName(name, SkipName(name, 2));  // server, then share
  }
  if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == L':') {
    return name.size() >= 3 && IsSeparator(name[2]) ? 3 : 2;
  }
  return !name.empty() && IsSeparator(name[0]) ? 1 : 0;
}

}  // namespace

std::filesystem::path FullPath(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  // An embedded NUL would cut the name the system sees.
  if (name.empty() || name.find(L'\0') != std::wstring::npos) return path;
  // The system takes a "\\?\" name as written, "." and ".." and '/' included.
  if (IsVerbatim(name)) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // the size it needs, terminator included
  }
}

std::filesystem::path ResolvedPath(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  return FullPath(path);
}

std::filesystem::path PathRoot(const std::filesystem::path& full) {
  const std::wstring& name = full.native();
  std::wstring root = name.substr(0, RootLength(name));
  if (root.size() > 1 && !IsSeparator(root.back())) {
    // A drive-relative "C:x" has no root of its own; a bare share or volume has.
    if (root.size() == 2 && root[1] == L':') return {};
    root.push_back(L'\\');
  }
  return root;
}

bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::wstring left = a.native();
  std::wstring right = b.native();
  for (std::wstring* name : {&left, &right}) {
    for (wchar_t& c : *name) {
      if (c == L'/') c = L'\\';
    }
  }
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(), static_cast<int>(right.size()),
                              TRUE) == CSTR_EQUAL;
}

bool IsLink(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::filesystem::path ExecutablePath() {
  constexpr DWORD kCapacity = 32768;
  std::wstring name(kCapacity, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, name.data(), kCapacity);
  // A result that fills the whole buffer means the name was cut short.
  if (length == 0 || length >= kCapacity) return {};
  name.resize(length);
  const std::size_t root = RootLength(name);
  if (root >= 3 && IsSeparator(name[root - 1])) return name;
  // Wine names a program started from a share "UNC\server\share\...", not a
  // full name; the process image name is full there.
  DWORD size = kCapacity;
  name.assign(kCapacity, L'\0');
  if (!QueryFullProcessImageNameW(GetCurrentProcess(), 0, name.data(), &size) || size >= kCapacity) return {};
  name.resize(size);
  return name;
}

}  // namespace quorvel::client::data

// What lies at a path, through the system's file functions: the C runtime's
// stat, which the standard library asks, refuses every "\\?\" name.
namespace quorvel::client::data {
namespace {

// Failures that mean the name leads nowhere, as stat's "not found" does.
bool IsMissingError(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return false;
  }
}

struct PathFacts {
  PathKind kind = PathKind::kMissing;
  std::uint64_t size = 0;
};

PathFacts Missing(DWORD code, std::error_code& error) {
  if (!IsMissingError(code)) error.assign(static_cast<int>(code), std::system_category());
  return {};
}

std::uint64_t ByteCount(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

PathFacts FactsOf(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  // An embedded NUL would cut the name the system sees.
  if (path.native().find(L'\0') != std::wstring::npos) return {};
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return Missing(GetLastError(), error);
  DWORD attributes = data.dwFileAttributes;
  std::uint64_t size = ByteCount(data.nFileSizeHigh, data.nFileSizeLow);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link or junction: what it leads to, as stat follows links.
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Missing(GetLastError(), error);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = GetFileInformationByHandle(file, &info) != FALSE;
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (!read) return Missing(code, error);
    attributes = info.dwFileAttributes;
    size = ByteCount(info.nFileSizeHigh, info.nFileSizeLow);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {PathKind::kFolder, 0};
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return {PathKind::kOther, 0};
  return {PathKind::kFile, size};
}

}  // namespace

PathKind KindOfPath(const std::filesystem::path& path, std::error_code& error) { return FactsOf(path, error).kind; }

std::uint64_t FileSize(const std::filesystem::path& path, std::error_code& error) {
  const PathFacts facts = FactsOf(path, error);
  if (error) return 0;
  if (facts.kind == PathKind::kMissing) error = std::make_error_code(std::errc::no_such_file_or_directory);
  if (facts.kind == PathKind::kFolder) error = std::make_error_code(std::errc::is_a_directory);
  if (facts.kind == PathKind::kOther) error = std::make_error_code(std::errc::not_supported);
  return facts.size;
}

bool CreateFolders(const std::filesystem::path& path, std::error_code& error) {
  const PathKind kind = KindOfPath(path, error);
  if (error) return false;
  if (kind == PathKind::kFolder) return true;
  if (kind != PathKind::kMissing) {
    error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  const std::wstring full = FullPath(path).native();
  const std::size_t root = RootLength(full);
  if (full.empty() || full.find(L'\0') != std::wstring::npos || root == 0 || !IsSeparator(full[root - 1])) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  // The end of each name below the root. A full name separates with '\'
  // only: in a "\\?\" name, taken as written, '/' belongs to the name.
  std::vector<std::size_t> ends;
  for (std::size_t at = root; at < full.size(); ++at) {
    if (full[at] != L'\\' && (at + 1 == full.size() || full[at + 1] == L'\\')) ends.push_back(at + 1);
  }
  // The deepest folder that is there; each name below it is made in turn.
  std::size_t present = ends.size();
  while (present > 0) {
    const PathKind above = KindOfPath(full.substr(0, ends[present - 1]), error);
    if (error) return false;
    if (above == PathKind::kFolder) break;
    if (above != PathKind::kMissing) {
      error = std::make_error_code(std::errc::not_a_directory);
      return false;
    }
    --present;
  }
  for (std::size_t i = present; i < ends.size(); ++i) {
    const std::wstring folder = full.substr(0, ends[i]);
    if (CreateDirectoryW(folder.c_str(), nullptr)) continue;
    const DWORD code = GetLastError();
    // Made by someone else meanwhile is as good.
    if (code == ERROR_ALREADY_EXISTS && KindOfPath(folder, error) == PathKind::kFolder) continue;
    if (!error) error.assign(static_cast<int>(code), std::system_category());
    return false;
  }
  return true;
}

bool RemoveFile(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  if (path.native().find(L'\0') != std::wstring::npos) return false;
  if (DeleteFileW(path.c_str())) return true;
  const DWORD code = GetLastError();
  if (!IsMissingError(code)) error.assign(static_cast<int>(code), std::system_category());
  return false;
}

}  // namespace quorvel::client::data
