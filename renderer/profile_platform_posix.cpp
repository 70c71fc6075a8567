/*
 * Implements the profiling calls with a POSIX file descriptor and the standard steady clock.
 * CreateNewProfileFile opens the descriptor and passes it to a PosixProfileFile, which owns and
 * closes it; the processor name and power state are reported as unknown.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "renderer/profile_platform.h"

namespace osk::renderer {
namespace {

class PosixProfileFile final : public ProfileFile {
 public:
  explicit PosixProfileFile(int fd) : fd_(fd) {}
  ~PosixProfileFile() override { ::close(fd_); }
  bool Write(std::string_view line) override {
    while (!line.empty()) {
      // A write may accept only part of the line, so the loop continues with the rest. A signal
      // interruption is retried, while 0 counts as failure and cannot loop forever.
      const ssize_t written = ::write(fd_, line.data(), line.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      line.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::int64_t QpcNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// QpcNow counts nanoseconds here, hence a thousand million ticks per second.
std::int64_t QpcFrequency() { return 1000000000; }

std::string ReadProcessorName() { return ""; }

std::optional<bool> ReadAcPower() { return std::nullopt; }

std::unique_ptr<ProfileFile> CreateNewProfileFile(const std::filesystem::path& path) {
  // O_EXCL makes the existence check and the creation one step, so no other process can slip a
  // file in between.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixProfileFile>(fd);
}

}  // namespace osk::renderer
