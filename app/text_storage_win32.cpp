/*
 * Stores a text file through the Win32 API, with one stateless object for the whole process.
 * Update opens a side file exclusively, and while that handle lives it reads the current text,
 * runs the transform and calls Write. Write fills a temporary file, flushes it and moves it over
 * the target, retrying while the target is briefly in use. Read takes no lock, so it can run
 * beside another client's save.
 */
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "app/text_storage.h"

namespace quorvel::client {
namespace {

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so that is the value left
// unclosed. In Update, closing the handle is what frees the lock.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE handle) : handle_(handle) {}
  ~HandleGuard() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

bool IsMissing(const std::filesystem::path& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  // An error other than these two, such as access denied, counts as present, so Update throws
  // instead of starting from empty text.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Files final : public TextStorage {
 public:
  std::optional<std::string> Read(const std::filesystem::path& path) override {
    // Delete sharing too, so another client's rename over the file never fails
    // because this one is reading it.
    HandleGuard file(
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
      // A successful read of zero bytes is the end of the file.
      if (got == 0) break;
      bytes.append(buffer, got);
    }
    return TextModeLineEnds(std::move(bytes));
  }

  void Write(const std::filesystem::path& path, const std::string& text) override {
    const std::filesystem::path temporary = WithSuffix(path, ".tmp");
    {
      HandleGuard file(CreateFileW(temporary.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file.get() == INVALID_HANDLE_VALUE) throw std::runtime_error(kCannotSaveText);
      std::string::size_type done = 0;
      while (done < text.size()) {
        // At most 1 MiB a call, which also keeps the size within a DWORD: 2,500,000 bytes go out
        // as 1,048,576, 1,048,576 and 402,848.
        const DWORD chunk = static_cast<DWORD>(std::min<std::string::size_type>(text.size() - done, 1u << 20));
        DWORD written = 0;
        // Success with nothing written would repeat this loop forever, so it counts as a failure.
        if (!WriteFile(file.get(), text.data() + done, chunk, &written, nullptr) || written == 0) {
          throw std::runtime_error(kCannotSaveText);
        }
        done += written;
      }
      // The data must be on disk before the rename makes it the file.
      if (!FlushFileBuffers(file.get())) throw std::runtime_error(kCannotSaveText);
    }
    // Another client loading its preferences (outside the lock) or a virus
    // scanner can hold the file open for a moment; wait that out briefly.
    for (int attempt = 0;; ++attempt) {
      if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) break;
      const DWORD error = GetLastError();
      // Attempts 0 to 99 sleep 10 ms after one of these two errors, so the move is given up after
      // a second or so; other errors throw at once.
      if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt >= 100) {
        throw std::runtime_error(kCannotReplaceText);
      }
      Sleep(10);
    }
  }

  void Update(const std::filesystem::path& path, const Transform& transform) override {
    const std::filesystem::path lock = WithSuffix(path, ".lock");
    // Share mode 0: the open itself is the lock between processes.
    HandleGuard guard(CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (guard.get() == INVALID_HANDLE_VALUE) throw std::runtime_error(kLockHeldElsewhereText);
    const std::optional<std::string> current = Read(path);
    if (!current && !IsMissing(path)) throw std::runtime_error(kCannotReadText);
    const std::string next = transform(current.value_or(std::string()));
    Write(path, next);
  }
};

}  // namespace

TextStorage& DefaultTextStorage() {
  static Files files;
  return files;
}

}  // namespace quorvel::client
