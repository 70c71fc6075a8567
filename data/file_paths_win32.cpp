// Windows paths through the system's path functions: GetFullPathNameW keeps
// a share's root and never climbs above it; names compare as the file
// systems compare them, without regard to case.
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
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

// The system leaves "\\?\" names as written; "." and ".." are folded here as
// GetFullPathNameW folds them in other names, never above the root.
std::wstring FoldVerbatim(std::wstring name) {
  for (wchar_t& c : name) {
    if (c == L'/') c = L'\\';
  }
  std::wstring root = name.substr(0, RootLength(name));
  if (!root.ends_with(L'\\')) root.push_back(L'\\');
  std::vector<std::wstring_view> kept;
  const std::wstring_view rest = std::wstring_view(name).substr(std::min(name.size(), root.size()));
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t end = std::min(rest.find(L'\\', start), rest.size());
    const std::wstring_view part = rest.substr(start, end - start);
    if (part == L"..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!part.empty() && part != L".") {
      kept.push_back(part);
    }
    start = end + 1;
  }
  std::wstring full = root;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i != 0) full.push_back(L'\\');
    full.append(kept[i]);
  }
  if (!kept.empty() && name.ends_with(L'\\')) full.push_back(L'\\');
  return full;
}

}  // namespace

std::filesystem::path FullPath(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  // An embedded NUL would cut the name the system sees.
  if (name.empty() || name.find(L'\0') != std::wstring::npos) return path;
  if (IsVerbatim(name)) return FoldVerbatim(name);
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
