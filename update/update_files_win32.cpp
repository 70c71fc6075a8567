// File checks on Windows. A file is judged by the handle that reads it (its
// attributes and its final path), so nothing can be swapped in between a
// check and the read.
#include <windows.h>

#include <memory>

#include "update/update_files.h"
#include "update/update_text.h"

namespace osk::update {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::filesystem::path NormalAbsolute(const std::filesystem::path& path) {
  return std::filesystem::absolute(path).lexically_normal();
}

// The final path of an open file in the drive-letter form, without "\\?\".
std::wstring FinalPath(HANDLE handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      if (buffer.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + buffer.substr(8);
      if (buffer.starts_with(L"\\\\?\\")) return buffer.substr(4);
      return buffer;
    }
    buffer.assign(length, L'\0');
  }
  return {};
}

bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// An open handle on path when it is a plain file reached without any link;
// null when it is missing, a folder, a link or behind one. Other failures throw.
UniqueHandle OpenPlainFile(const std::filesystem::path& path) {
  // Without following a final link, and without delete sharing, so the file
  // cannot be renamed or replaced while it is read.
  HANDLE raw = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) return nullptr;
    ThrowUpdateError(L"Could not read " + path.wstring());
  }
  UniqueHandle handle(raw);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(raw, &info)) ThrowUpdateError(L"Could not read " + path.wstring());
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return nullptr;
  if (!SamePathIgnoringCase(FinalPath(raw), NormalAbsolute(path).wstring())) return nullptr;
  return handle;
}

}  // namespace

bool HasNoReparsePoints(const std::filesystem::path& path) {
  const std::filesystem::path full = NormalAbsolute(path);
  std::filesystem::path prefix = full.root_path();
  for (const std::filesystem::path& part : full.relative_path()) {
    prefix /= part;
    const DWORD attributes = GetFileAttributesW(prefix.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  }
  const DWORD attributes = GetFileAttributesW(full.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadCheckedSmallFile(const std::filesystem::path& path, std::uint64_t limit, std::string& out) {
  const UniqueHandle handle = OpenPlainFile(path);
  if (!handle) return false;
  ReadBounded(
      [&](char* buffer, std::size_t size) {
        DWORD got = 0;
        if (!ReadFile(handle.get(), buffer, static_cast<DWORD>(size), &got, nullptr)) {
          ThrowUpdateError(L"Could not read " + path.wstring());
        }
        return static_cast<std::size_t>(got);
      },
      limit, path, out);
  return true;
}

bool ReadUpdateSettings(const std::filesystem::path& root, Settings& out) {
  const std::filesystem::path path = NormalAbsolute(root / "update.ini");
  UniqueHandle held;
  try {
    held = OpenPlainFile(path);
  } catch (const std::wstring&) {
    return false;
  }
  if (!held) return false;
  // The checked handle stays open while the system reads the file by name.
  const auto read = [&](const wchar_t* key) {
    wchar_t buffer[1024] = {};
    const DWORD length = GetPrivateProfileStringW(L"update", key, L"", buffer, 1024, path.c_str());
    return SettingValue(std::wstring_view(buffer, length));
  };
  return StoreUpdateSettings(read(L"feed"), read(L"check_on_start"), out);
}

}  // namespace osk::update
