/*
 * Provides the renderer with the executable's folder, a frame-pacing wait, a PNG writer and the
 * list of modules loaded in the process. FrameTimer owns one waitable timer for its whole life and
 * compares deadlines with SteadyNow, so a caller must compute them on that same nanosecond scale.
 * WritePng checks its input first and then runs the WIC steps in order, where a failing one ends
 * the write with an exception.
 */
#include "renderer/platform_services.h"

#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>
#include <wincodec.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "data/file_paths.h"
#include "renderer/d3d11/com_ref.h"
#include "renderer/throw_if_failed.h"

namespace osk::renderer {
namespace {

// Windows 10 1803 and later; older MinGW headers lack the name.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

// Prefers the performance counter and turns to the standard steady clock only when the counter
// cannot be read; both branches return nanoseconds.
std::int64_t SteadyNow() {
  LARGE_INTEGER counter{};
  LARGE_INTEGER frequency{};
  if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 && QueryPerformanceCounter(&counter)) {
    return CounterNanoseconds(counter.QuadPart, frequency.QuadPart);
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::filesystem::path ExecutableDirectory() {
  const std::filesystem::path name = quorvel::client::data::ExecutablePath();
  // The parent of an empty path is empty too, and files joined to it would silently resolve
  // against the working directory.
  if (name.empty()) throw std::runtime_error("Cannot resolve executable directory");
  return name.parent_path();
}

FrameTimer::FrameTimer() {
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
  // Systems that do not know the high-resolution flag refuse the first call. If this one fails as
  // well, timer_ stays null and WaitUntil uses Sleep.
  if (timer_ == nullptr) timer_ = CreateWaitableTimerW(nullptr, FALSE, nullptr);
}

FrameTimer::~FrameTimer() {
  if (timer_ != nullptr) CloseHandle(timer_);
}

void FrameTimer::WaitUntil(std::int64_t deadline) {
  const std::int64_t remaining = deadline - SteadyNow();
  if (remaining <= 0) return;
  // Counts only the calls that had time left to wait.
  ++waits_;
  if (timer_ != nullptr) {
    // Negative due times are relative, in 100-ns units.
    LARGE_INTEGER due{};
    // 250 ns becomes 2 units. Without the lower bound 50 ns would become 0, which is no longer a
    // relative time.
    due.QuadPart = -std::max<std::int64_t>(remaining / 100, 1);
    if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer_, INFINITE);
      return;
    }
  }
  // Rounds up so that the rounding does not cut the wait short: 1,200,000 ns gives 2 ms. The cap
  // below keeps a huge wait from equal INFINITE, which would never end.
  const std::int64_t milliseconds = (remaining + 999'999) / 1'000'000;
  Sleep(static_cast<DWORD>(std::min<std::int64_t>(milliseconds, INFINITE - 1)));
}

void WritePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint32_t>& pixels) {
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and match an empty
  // vector.
  if (static_cast<std::uint64_t>(width) * height != pixels.size()) {
    throw std::runtime_error("PNG dimensions do not match pixels");
  }
  // WIC takes the stride and buffer size as 32-bit byte counts.
  if (pixels.size() > 0xFFFFFFFFu / 4) throw std::runtime_error("PNG image too large");
  if (path.has_parent_path()) quorvel::client::data::CreateFolders(path.parent_path());

  // COM must already be initialised on the calling thread, otherwise creating the factory fails
  // and throws.
  ComRef<IWICImagingFactory> factory;
  ThrowIfFailed(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(factory.put())),
                "WIC factory");
  ComRef<IWICStream> stream;
  ThrowIfFailed(factory->CreateStream(stream.put()), "PNG stream");
  ThrowIfFailed(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE), "PNG file");
  ComRef<IWICBitmapEncoder> encoder;
  ThrowIfFailed(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()), "PNG encoder");
  ThrowIfFailed(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), "PNG initialization");
  ComRef<IWICBitmapFrameEncode> frame;
  ThrowIfFailed(encoder->CreateNewFrame(frame.put(), nullptr), "PNG frame");
  ThrowIfFailed(frame->Initialize(nullptr), "PNG frame initialization");
  ThrowIfFailed(frame->SetSize(width, height), "PNG size");
  // SetPixelFormat may replace this value with the nearest format the encoder supports, so it is
  // compared again after the call.
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  ThrowIfFailed(frame->SetPixelFormat(&format), "PNG format");
  if (format != GUID_WICPixelFormat32bppBGRA) {
    throw std::runtime_error("PNG encoder rejected BGRA");
  }
  // R, G, B, A in memory becomes B, G, R, A; alpha stays as read back.
  std::vector<std::uint32_t> bgra(pixels);
  for (std::uint32_t& pixel : bgra) {
    // For example 0x80112233 keeps 0x80002200, moves 0x33 up and 0x11 down, and becomes
    // 0x80332211.
    pixel = (pixel & 0xFF00FF00u) | ((pixel & 0xFFu) << 16) | ((pixel >> 16) & 0xFFu);
  }
  // The pixel limit above keeps this and the buffer size within 32 bits for a non-empty image.
  const UINT stride = width * 4;
  ThrowIfFailed(frame->WritePixels(height, stride, stride * height, reinterpret_cast<BYTE*>(bgra.data())),
                "PNG pixels");
  // The frame has to be committed before the encoder, which then finishes the file.
  ThrowIfFailed(frame->Commit(), "PNG frame commit");
  ThrowIfFailed(encoder->Commit(), "PNG commit");
}

std::vector<std::wstring> LoadedModules() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("Module enumeration failed");
  std::vector<std::wstring> modules;
  MODULEENTRY32W entry{};
  // Module32FirstW fails unless the structure size is filled in beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
    modules.emplace_back(entry.szExePath);
  }
  CloseHandle(snapshot);
  return modules;
}

}  // namespace osk::renderer
