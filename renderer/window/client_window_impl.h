#pragma once

// The platform state of ClientWindow, shared by the files of this folder
// (window and input, swap chain, displays, joystick, shell) and their tests.

#include <windows.h>
#include <d3d11.h>
#include <d3d11on12.h>
#include <d3d12.h>
#include <dxgi1_5.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "renderer/d3d11/com_ref.h"
#include "renderer/window/client_window.h"

namespace osk::renderer {

class D3d11Backend;
class D3d9Backend;

/// Platform side of one DisplayInfo, at the same index.
struct DisplayOutput {
  ComRef<IDXGIOutput> output;
  DXGI_OUTPUT_DESC description{};
  DXGI_RATIONAL refreshRate{};
};

/// The largest client side a swap chain or backend target is sized to (the
/// Direct3D 11 texture limit).
inline constexpr std::int32_t kMaxClientSide = 16384;

struct ClientWindow::Impl {
  Impl() = default;
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  HWND hwnd = nullptr;
  Backend* backend = nullptr;
  D3d11Backend* d3d11 = nullptr;
  D3d9Backend* d3d9 = nullptr;  // set by the Direct3D 9 backend's presentation path
  bool d3d11On12 = false;
  ComRef<IDXGISwapChain> swapChain;
  ComRef<IDXGISwapChain3> swapChain3;
  ComRef<ID3D11On12Device> interopDevice;
  std::vector<ComRef<ID3D11Resource>> wrappedBackBuffers;
  ComRef<ID3D12Fence> resizeFence;
  std::uint64_t resizeFenceValue = 0;
  std::uint32_t swapChainFlags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
  std::int32_t swapEffect = 0;
  bool flipModel = false;
  ComRef<IDXGIFactory> factory;
  ComRef<ID3D11DeviceContext> immediateContext;
  // A hidden window keeps the device to one frame ahead, as the swap chain
  // does: one event query per frame in flight, and which were issued (the
  // Direct3D 9 backend keeps its own).
  std::array<ComRef<ID3D11Query>, 2> hiddenFrames;
  std::array<bool, 2> hiddenFrameIssued{};
  std::uint32_t hiddenFrame = 0;
  ComRef<ID3D11Query> settleQuery;
  // The DirectInput object, the device, its name and the next search time.
  std::unique_ptr<JoystickPoller> joystick;
  std::vector<WindowEvent> events;
  bool focused = false;
  bool captured = false;
  bool cursorHidden = false;
  bool escapeCloses = false;
  bool toggleRequested = false;
  bool altEnterLatch = false;
  bool applyingDisplayMode = false;
  bool displayChangePending = false;
  bool resizePending = false;
  WINDOWPLACEMENT savedPlacement{};
  std::int32_t savedClientWidth = 0;
  std::int32_t savedClientHeight = 0;
  DisplaySelection selection;
  std::vector<DisplayInfo> displays;
  std::vector<DisplayOutput> outputs;
  std::string displayNotice;

  // Kept beside the members above: the window was destroyed (as opposed to
  // never made), the destructor is tearing it down, and the refused sizes.
  bool destroyed = false;
  bool tearingDown = false;
  std::uint64_t refusedSizes = 0;

  // Window and input (client_window_win32.cpp).
  void Create(const std::wstring& title);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  /// Closing, sizing and display messages; nothing for the rest.
  std::optional<LRESULT> HandleWindowState(UINT message, WPARAM wParam, LPARAM lParam);
  /// True when the key message belongs to Alt+Enter and goes no further.
  bool SwallowAltEnter(UINT message, WPARAM wParam, LPARAM lParam);
  /// Focus, keys, characters and the mouse as events; a result where the
  /// system must not see the message.
  std::optional<LRESULT> QueueInput(UINT message, WPARAM wParam, LPARAM lParam, std::uint32_t time);
  void QueueRawMouse(LPARAM lParam, std::uint32_t time);
  void Queue(WindowEventKind kind, std::uint32_t time, std::string key, bool down);
  void SetCapture(bool want);
  bool IsMinimised() const;
  /// Counts a refused size and logs the first one.
  void RefuseSize(const char* what, long long width, long long height);

  // Swap chain and presentation (swap_chain_win32.cpp).
  void BuildSwapChain(bool legacyPresent);
  void WrapBackBuffers();
  /// Unbinds every target and waits until the Direct3D 11 device has done
  /// its queued work: before the buffers change and at teardown.
  void SettleQueue();
  /// Lets go of every reference to the swap chain's buffers (and, over
  /// Direct3D 12, waits for the queue): before a resize and at teardown.
  void WaitForQueue();
  void ResizeSwapChain(bool force);
  bool Present(bool vsync, float brightness);
  void PrepareHiddenFrames();
  /// A hidden window's present: the frame is flushed and the previous one waited for.
  void EndHiddenFrame();
  bool FullscreenState() const;

  // Displays and fullscreen modes (displays_win32.cpp).
  void EnumerateDisplays();
  bool ApplyDisplayMode(DisplaySelection requested, bool force);
  void RestoreWindowed();
  void SaveWindowPlacement();
  void AfterDisplayChange();
  void ApplyToggle();
  void RepairFullscreen();
};

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

/// The refresh rate of the display with this GDI device name, from the
/// active display paths; else the frequency (0/0 below 2).
DXGI_RATIONAL DisplayRefreshRate(const wchar_t* deviceName, std::int32_t frequency);

/// The DirectInput finder of the Windows build (joystick_win32.cpp).
std::unique_ptr<JoystickFinder> MakeDirectInputFinder(HWND window);

}  // namespace osk::renderer
