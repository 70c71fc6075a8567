/*
 * Stores a text file on POSIX systems through one stateless, process-wide object. Update takes a
 * lock on a side file, reads the current text, runs the transform and hands the result to Write
 * while still holding the lock. Write fills a temporary file and renames it over the target. Read
 * and Write take no lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/text_storage.h"

namespace quorvel::client {
namespace {

// Closing the descriptor also drops its flock, so Update releases the lock on every exit, a
// throwing transform included.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Does not follow links, so a dangling symlink counts as present and Update throws instead of
// replacing it.
bool IsMissing(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return status.type() == std::filesystem::file_type::not_found;
}

// The native build's file storage: flock on the lock file stands in for the
// exclusive open that serialises saves on Windows.
class Files final : public TextStorage {
 public:
  std::optional<std::string> Read(const std::filesystem::path& path) override {
    std::error_code error;
    // A directory can open as a stream on Linux, so it is ruled out before the open.
    if (std::filesystem::is_directory(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return TextModeLineEnds(bytes.str());
  }

  void Write(const std::filesystem::path& path, const std::string& text) override {
    const std::filesystem::path temporary = WithSuffix(path, ".tmp");
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      // Flushing first brings buffered write errors into the stream state; a failed open ends in
      // the same throw.
      out.flush();
      if (!out) throw std::runtime_error(kCannotSaveText);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error(kCannotReplaceText);
  }

  void Update(const std::filesystem::path& path, const Transform& transform) override {
    const std::filesystem::path lock = WithSuffix(path, ".lock");
    FdGuard guard(open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (guard.get() < 0 || flock(guard.get(), LOCK_EX | LOCK_NB) != 0) {
      throw std::runtime_error(kLockHeldElsewhereText);
    }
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
