#pragma once

// The one application window: Win32 messages become WindowEvents, the frame
// is presented through a DXGI swap chain (or the Direct3D 9 backend's own
// present), and the display modes and the joystick share its state. A hidden
// window has no Win32 window, swap chain or display list; its operations do
// nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "renderer/display_selection.h"
#include "renderer/window/joystick.h"
#include "renderer/window/window_event.h"

namespace osk::renderer {

class Backend;

class ClientWindow {
 public:
  /// Throws std::runtime_error when the window, its swap chain or the raw
  /// mouse cannot be set up. `backend` outlives the window.
  ClientWindow(Backend& backend, const std::wstring& title, bool hidden, bool escapeCloses, bool legacyPresent);
  ~ClientWindow();
  ClientWindow(const ClientWindow&) = delete;
  ClientWindow& operator=(const ClientWindow&) = delete;

  /// Dispatches waiting messages, then display changes, the Alt+Enter toggle
  /// and resizes; false once the window is gone.
  bool PumpMessages();
  std::vector<WindowEvent> TakeEvents();
  void SetMouseCapture(bool want);
  bool IsForeground() const;
  void SetCursorHidden(bool hide);
  void SetTitle(const std::wstring& title);

  const std::vector<DisplayInfo>& Displays() const;
  const DisplaySelection& CurrentDisplaySelection() const;
  /// False when the selection could not be applied (see TakeDisplayNotice).
  bool ApplyDisplaySelection(DisplaySelection selection);
  /// The pending notice of a failed switch, or empty.
  std::string TakeDisplayNotice();

  /// True only when the platform present returned S_OK; throws on failure.
  bool Present(bool vsync, float brightness);
  JoystickState PollJoystick(bool enabled);
  /// Shell properties that make the taskbar button relaunch the launcher;
  /// failures are ignored.
  void SetTaskbarIdentity(const std::wstring& appId, const std::wstring& launcherPath, const std::wstring& displayName);

  /// The HWND, null when hidden or destroyed.
  void* Handle() const;
  /// Sizes from window messages refused as zero or out of range.
  std::uint64_t RefusedSizes() const;

  struct Impl;
  /// The platform state, for this folder's files and their tests.
  Impl& Internals() { return *impl_; }
  const Impl& Internals() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

/// "none", "d3d9ex", "flip_discard", "flip_sequential" or "discard".
const char* PresentationName(const ClientWindow& window);

}  // namespace osk::renderer
