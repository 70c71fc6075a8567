#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace osk::renderer {

/// Nanoseconds of a performance counter reading; split into whole seconds
/// and the rest so long uptimes cannot overflow.
std::int64_t CounterNanoseconds(std::int64_t counter, std::int64_t frequency);

// Windows services (present in the Windows build only).

/// The folder that holds the running executable; throws std::runtime_error
/// "Cannot resolve executable directory" when its name cannot be read.
std::filesystem::path ExecutableDirectory();

/// Paces frames: blocks until a steady-clock deadline on a high-resolution
/// waitable timer, or with Sleep when no timer can be made.
class FrameTimer {
 public:
  FrameTimer();
  ~FrameTimer();
  FrameTimer(const FrameTimer&) = delete;
  FrameTimer& operator=(const FrameTimer&) = delete;

  /// `deadline`: nanoseconds of std::chrono::steady_clock. Returns at once
  /// when it has passed.
  void WaitUntil(std::int64_t deadline);
  bool HasTimer() const { return timer_ != nullptr; }
  /// The calls that waited (armed the timer or slept).
  std::uint64_t Waits() const { return waits_; }

 private:
  void* timer_ = nullptr;
  std::uint64_t waits_ = 0;
};

/// Writes an RGBA image (bytes R, G, B, A in memory order, rows top to
/// bottom) as a PNG file, making missing folders; throws on failure. COM
/// must be initialised on the thread.
void WritePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint32_t>& pixels);

/// The full paths of the process's modules, the executable first; throws
/// std::runtime_error "Module enumeration failed".
std::vector<std::wstring> LoadedModules();

}  // namespace osk::renderer
