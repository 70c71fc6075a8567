/*
 * Supplies the run with its Win32 window, renderer backend, sound, timing, profiling and output.
 * RunGame with options alone builds the platform object on its stack and hands it to the overload
 * that takes a platform, which reaches Windows through the two interfaces implemented here. The
 * window is opened over a backend passed in by the caller, so a backend has to exist first. Most
 * methods only forward; waiting, profiling and standard output carry rules of their own.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/client_log.h"
#include "app/create_backend.h"
#include "app/d3d11_backend_factory.h"
#include "app/launcher.h"
#include "app/run_game.h"
#include "renderer/d3d11/d3d11_profiler.h"
#include "renderer/platform_services.h"
#include "renderer/window/client_window.h"

namespace quorvel::client {

namespace {

class Win32RunWindow final : public RunWindow {
 public:
  // The taskbar identity is set in the body because it needs window_ already constructed.
  Win32RunWindow(osk::renderer::Backend& backend, bool hidden, bool legacy_present)
      : window_(backend, L"Quorvel - standalone client", hidden, false, legacy_present) {
    SetTaskbarIdentity(window_);
  }
  bool PumpMessages() override { return window_.PumpMessages(); }
  std::vector<osk::renderer::WindowEvent> TakeEvents() override { return window_.TakeEvents(); }
  bool Present(bool vsync, float brightness) override { return window_.Present(vsync, brightness); }
  void SetMouseCapture(bool want) override { window_.SetMouseCapture(want); }
  bool IsForeground() const override { return window_.IsForeground(); }
  const osk::renderer::DisplaySelection& CurrentDisplaySelection() const override {
    return window_.CurrentDisplaySelection();
  }
  bool ApplyDisplaySelection(const osk::renderer::DisplaySelection& selection) override {
    return window_.ApplyDisplaySelection(selection);
  }
  std::string TakeDisplayNotice() override { return window_.TakeDisplayNotice(); }
  const char* PresentationName() const override { return osk::renderer::PresentationName(window_); }
  std::vector<osk::renderer::DisplayInfo> Displays() const override { return window_.Displays(); }
  osk::renderer::JoystickState PollJoystick(bool enabled) override { return window_.PollJoystick(enabled); }
  void SetCursorHidden(bool hide) override { window_.SetCursorHidden(hide); }

 private:
  osk::renderer::ClientWindow window_;
};

class Win32RunPlatform final : public RunPlatform {
 public:
  std::filesystem::path ExecutableDirectory() override { return osk::renderer::ExecutableDirectory(); }
  // The full qualification matters: inside the class the plain name finds this method first, and
  // the call would recurse without end. The same holds for the other forwards that share a name
  // with a free function.
  std::filesystem::path LauncherRoot() override { return quorvel::client::LauncherRoot(); }
  std::unique_ptr<osk::renderer::Backend> CreateBackend(const GameOptions& options) override {
    return quorvel::client::CreateBackend(options.renderer_name, options.width, options.height, options.warp);
  }
  std::unique_ptr<world::SoundSystem> CreateSound(const std::filesystem::path& data_folder) override {
    return std::make_unique<world::SoundSystem>(data_folder,
                                                [](const std::string& text) { quorvel::client::WriteLogLine(text); });
  }
  std::unique_ptr<RunWindow> OpenWindow(osk::renderer::Backend& backend, const GameOptions& options,
                                        bool legacy_present) override {
    return std::make_unique<Win32RunWindow>(backend, options.hidden, legacy_present);
  }
  bool SupportsGpuTiming(const osk::renderer::Backend& backend) override {
    // The free function answers with the D3D11 device itself, or null when the backend offers
    // none; here only its presence counts.
    return quorvel::client::SupportsGpuTiming(backend) != nullptr;
  }
  bool OpenProfile(osk::renderer::FrameProfiler& profiler, const std::filesystem::path& path,
                   osk::renderer::Backend& backend, bool hidden, const osk::renderer::ProfileOptions& options,
                   std::uint32_t width, std::uint32_t height,
                   const std::vector<osk::renderer::ProfileSetting>& settings) override {
    ID3D11Device* device = quorvel::client::SupportsGpuTiming(backend);
    // The device goes in twice: the second one is replaced by null for a hidden run, while the
    // first is passed in either case. Both are null when the backend has no device to time.
    return osk::renderer::OpenD3d11Profile(profiler, path, device, hidden ? nullptr : device, options, width, height,
                                           settings);
  }
  void WaitUntil(std::int64_t deadline_ns) override { timer_.WaitUntil(deadline_ns); }
  // Sleeps in whole milliseconds and reads the clock again after each wake, so an early return
  // from Sleep leads to another round and the method never returns before the deadline. A deadline
  // already past returns at once.
  void SleepUntil(std::int64_t deadline_ns) override {
    for (;;) {
      const std::int64_t left = deadline_ns - SteadyNanoseconds(SteadyClock::now());
      if (left <= 0) return;
      // Rounds up: 1,500,000 ns left gives Sleep(2), and 1 ns gives Sleep(1). Rounding down would
      // turn the last part of a millisecond into Sleep(0) and spin.
      Sleep(static_cast<DWORD>((left + 999999) / 1000000));
    }
  }
  void WritePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                const std::vector<std::uint32_t>& pixels) override {
    osk::renderer::WritePng(path, width, height, pixels);
  }
  void WriteLogLine(std::string_view text) override { quorvel::client::WriteLogLine(text); }
  void TickLog() override { quorvel::client::TickLog(); }
  void WriteStandardOutput(std::string_view text) override {
    // Byte for byte: text mode would turn the line feed into CR LF.
    const int descriptor = _fileno(stdout);
    // The C runtime gives a negative descriptor when the process has no standard output, as a
    // windowed program without a console; the text is then dropped.
    if (descriptor < 0) return;
    quorvel::client::FlushLog();
    // Line ends are translated when the buffer is written out, so text buffered earlier has to
    // leave before the mode changes.
    std::fflush(stdout);
    const int previous = _setmode(descriptor, _O_BINARY);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed while binary mode is still in force; after the restore below, buffered line feeds
    // would be translated after all.
    std::fflush(stdout);
    // A result of -1 means the mode switch failed, so there is no earlier mode to put back.
    if (previous != -1) _setmode(descriptor, previous);
  }

 private:
  osk::renderer::FrameTimer timer_;
};

}  // namespace

int RunGame(GameOptions& options) {
  Win32RunPlatform platform;
  return RunGame(options, platform);
}

}  // namespace quorvel::client
