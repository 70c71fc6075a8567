// File checks on Windows. A file is judged by handles: it and every folder on
// the way are opened without following a link and held without delete
// sharing, so nothing can be swapped in between the check and the read, while
// the same folder reached by a second name (a subst or mapped drive letter, a
// share, an 8.3 short name) is still accepted.
#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "data/file_paths.h"
#include "update/update_files.h"
#include "update/update_text.h"

namespace osk::update {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

/// A plain file and every folder on the way to it, each checked by its own
/// handle. While held, none of them can be renamed, removed or replaced, so a
/// read by name reaches the checked file.
struct PlainFile {
  std::vector<UniqueHandle> folders;
  UniqueHandle file;
};

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_DIRECTORY;
}

// One name opened without following a final link; null when it is missing.
// The share mode leaves out delete: it binds only because the access asked
// for includes read or traverse rights (attribute access alone records none).
UniqueHandle OpenNotFollowing(const std::filesystem::path& name, DWORD access, DWORD& attributes,
                              const std::filesystem::path& asked) {
  HANDLE raw = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    if (IsMissing(GetLastError())) return nullptr;
    ThrowUpdateError(L"Could not read " + asked.wstring());
  }
  UniqueHandle handle(raw);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(raw, &info)) ThrowUpdateError(L"Could not read " + asked.wstring());
  attributes = info.dwFileAttributes;
  return handle;
}

// Nothing when path is missing, a folder, a link or reached through one;
// other failures throw.
std::optional<PlainFile> OpenPlainFile(const std::filesystem::path& path) {
  const std::filesystem::path full = quorvel::client::data::FullPath(path);
  // The root (a drive's root folder or a share's) is the first folder opened.
  std::filesystem::path prefix = quorvel::client::data::PathRoot(full);
  if (prefix.empty()) return std::nullopt;
  std::vector<std::filesystem::path> names{prefix};
  for (const std::filesystem::path& name : quorvel::client::data::PathNames(full)) names.push_back(prefix /= name);
  if (names.size() < 2) return std::nullopt;

  PlainFile checked;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    DWORD attributes = 0;
    UniqueHandle folder =
        OpenNotFollowing(names[i], FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, attributes, path);
    if (!folder || !(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return std::nullopt;
    }
    checked.folders.push_back(std::move(folder));
  }
  DWORD attributes = 0;
  checked.file = OpenNotFollowing(full, GENERIC_READ, attributes, path);
  if (!checked.file || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) return std::nullopt;
  return checked;
}

}  // namespace

bool HasNoReparsePoints(const std::filesystem::path& path) {
  try {
    return OpenPlainFile(path).has_value();
  } catch (const std::wstring&) {
    return false;
  }
}

bool ReadCheckedSmallFile(const std::filesystem::path& path, std::uint64_t limit, std::string& out) {
  const std::optional<PlainFile> checked = OpenPlainFile(path);
  if (!checked) return false;
  ReadBounded(
      [&](char* buffer, std::size_t size) {
        DWORD got = 0;
        if (!ReadFile(checked->file.get(), buffer, static_cast<DWORD>(size), &got, nullptr)) {
          ThrowUpdateError(L"Could not read " + path.wstring());
        }
        return static_cast<std::size_t>(got);
      },
      limit, path, out);
  return true;
}

bool ReadUpdateSettings(const std::filesystem::path& root, Settings& out) {
  const std::filesystem::path path = quorvel::client::data::FullPath(root / "update.ini");
  std::optional<PlainFile> held;
  try {
    held = OpenPlainFile(path);
  } catch (const std::wstring&) {
    return false;
  }
  if (!held) return false;
  // The checked handles stay open while the system reads the file by name.
  const auto read = [&](const wchar_t* key) {
    wchar_t buffer[1024] = {};
    const DWORD length = GetPrivateProfileStringW(L"update", key, L"", buffer, 1024, path.c_str());
    return SettingValue(std::wstring_view(buffer, length));
  };
  return StoreUpdateSettings(read(L"feed"), read(L"check_on_start"), out);
}

}  // namespace osk::update
