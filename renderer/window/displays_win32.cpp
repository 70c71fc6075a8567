/*
 * Keeps the list of connected displays and moves the game window between windowed (mode 0),
 * borderless (mode 1) and exclusive fullscreen (mode 2). EnumerateDisplays fills displays and
 * outputs side by side, so one index names the same monitor in both, and ApplyDisplayMode uses
 * that index to place the window and drive the swap chain. Leaving windowed mode saves the
 * placement first, and RestoreWindowed puts it back, also when a change fails. AfterDisplayChange,
 * ApplyToggle and RepairFullscreen decide what to ask for and leave the work to ApplyDisplayMode.
 */
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/throw_if_failed.h"
#include "renderer/window/client_window_impl.h"

namespace osk::renderer {
namespace {

// The display setup can change between asking for the buffer sizes and filling the buffers, so a
// too small buffer is measured again, up to three times.
constexpr int kDisplayConfigAttempts = 3;
constexpr UINT kDefaultDpi = 96;
constexpr UINT kMaxDpi = 96 * 16;

// Copies unit by unit, so surrogate pairs stay intact. The text must be non-null and end with a
// zero.
std::u16string AsUtf16(const wchar_t* text) {
  std::u16string units;
  for (; *text != L'\0'; ++text) units.push_back(static_cast<char16_t>(*text));
  return units;
}

// Pairs the GDI name of each active path with its exact refresh fraction. A failed query gives an
// empty list, not an error, so callers must cope without rates.
std::vector<DisplayPathRate> ActivePathRates() {
  std::vector<DISPLAYCONFIG_PATH_INFO> paths;
  std::vector<DISPLAYCONFIG_MODE_INFO> modes;
  LONG result = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < kDisplayConfigAttempts && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    UINT32 path_count = 0;
    UINT32 mode_count = 0;
    result = GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count);
    if (result != ERROR_SUCCESS) return {};
    paths.resize(path_count);
    modes.resize(mode_count);
    result = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count, modes.data(), nullptr);
    // The query writes back how many paths it filled, which may be fewer than were allocated; the
    // unused tail must not be read.
    if (result == ERROR_SUCCESS) paths.resize(path_count);
  }
  if (result != ERROR_SUCCESS) return {};
  std::vector<DisplayPathRate> rates;
  for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    source.header.size = sizeof(source);
    source.header.adapterId = path.sourceInfo.adapterId;
    source.header.id = path.sourceInfo.id;
    // A path without a readable name could not be matched to a display, so it is left out.
    if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
    rates.push_back({NarrowDeviceName(AsUtf16(source.viewGdiDeviceName)),
                     {path.targetInfo.refreshRate.Numerator, path.targetInfo.refreshRate.Denominator}});
  }
  return rates;
}

/// A DPI from the system, or 96 when it is nothing a window could use.
UINT UsableDpi(UINT dpi, ClientWindow::Impl& impl) {
  // Accepts 48 to 1536. GetDpiForWindow returns 0 for an invalid window, which is reported through
  // RefuseSize and becomes 96.
  if (dpi >= kDefaultDpi / 2 && dpi <= kMaxDpi) return dpi;
  impl.RefuseSize("window DPI", dpi, dpi);
  return kDefaultDpi;
}

}  // namespace

// Both names pass through the same narrowing, so they compare equal for the same device. The
// fraction matters because the frequency is whole: 60000/1001 is about 59.94 Hz, which no integer
// can express.
DXGI_RATIONAL DisplayRefreshRate(const wchar_t* deviceName, std::int32_t frequency) {
  const RefreshRate rate = PickRefreshRate(ActivePathRates(), NarrowDeviceName(AsUtf16(deviceName)), frequency);
  return {rate.numerator, rate.denominator};
}

// Builds both lists aside and swaps them in at the end, because the old ones are still read on the
// way. Without a factory the old lists and the pending flag stay as they are.
void ClientWindow::Impl::EnumerateDisplays() {
  if (!factory) return;
  std::vector<DisplayInfo> new_displays;
  std::vector<DisplayOutput> new_outputs;
  ComRef<IDXGIAdapter> adapter;
  for (UINT a = 0; SUCCEEDED(factory->EnumAdapters(a, adapter.put())); ++a) {
    ComRef<IDXGIOutput> output;
    for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, output.put())); ++o) {
      DisplayOutput entry;
      // Each skip in this loop happens before either list grows, which keeps the indexes of
      // displays and outputs aligned.
      if (FAILED(output->GetDesc(&entry.description)) || !entry.description.AttachedToDesktop) {
        continue;
      }
      DisplayInfo info;
      info.id = NarrowDeviceName(AsUtf16(entry.description.DeviceName));
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      info.primary =
          GetMonitorInfoW(entry.description.Monitor, &monitor) && (monitor.dwFlags & MONITORINFOF_PRIMARY) != 0;
      info.label = DisplayLabel(info.id, info.primary);
      DEVMODEW settings{};
      settings.dmSize = sizeof(settings);
      if (!EnumDisplaySettingsW(entry.description.DeviceName, ENUM_CURRENT_SETTINGS, &settings)) {
        continue;
      }
      info.desktopWidth = static_cast<std::int32_t>(settings.dmPelsWidth);
      info.desktopHeight = static_cast<std::int32_t>(settings.dmPelsHeight);
      entry.refreshRate =
          DisplayRefreshRate(entry.description.DeviceName, static_cast<std::int32_t>(settings.dmDisplayFrequency));
      // In exclusive fullscreen the current settings are the game's mode.
      if (selection.mode == 2 && selection.displayId == info.id) {
        // Carries the desktop size and rate over from the previous list. With a 2560x1440 desktop
        // and a 1280x720 game mode, the entry keeps 2560x1440, so a selection with width 0 still
        // means the desktop size.
        for (std::size_t i = 0; i < displays.size() && i < outputs.size(); ++i) {
          if (displays[i].id != info.id) continue;
          info.desktopWidth = displays[i].desktopWidth;
          info.desktopHeight = displays[i].desktopHeight;
          entry.refreshRate = outputs[i].refreshRate;
          break;
        }
      }
      UINT count = 0;
      std::vector<DXGI_MODE_DESC> modes;
      // The first call only counts the modes and the second fills the buffer. A failure in either
      // leaves the list empty, and the display is still listed.
      if (SUCCEEDED(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, nullptr))) {
        modes.resize(count);
        if (FAILED(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, modes.data()))) {
          count = 0;
        }
        // Drops entries the second call did not fill if it returned fewer modes than were counted.
        modes.resize(std::min<std::size_t>(count, modes.size()));
      }
      std::vector<ReportedDisplayMode> reported;
      for (const DXGI_MODE_DESC& mode : modes) {
        const bool interlaced = mode.ScanlineOrdering == DXGI_MODE_SCANLINE_ORDER_UPPER_FIELD_FIRST ||
                                mode.ScanlineOrdering == DXGI_MODE_SCANLINE_ORDER_LOWER_FIELD_FIRST;
        // Limits the unsigned sizes to the largest signed 32-bit value, so the cast cannot turn
        // negative.
        reported.push_back({static_cast<std::int32_t>(std::min<UINT>(mode.Width, 0x7FFFFFFF)),
                            static_cast<std::int32_t>(std::min<UINT>(mode.Height, 0x7FFFFFFF)), interlaced});
      }
      info.modes = FullscreenModes(reported);
      // The output is moved out last, since the mode list above is read through it.
      entry.output = std::move(output);
      new_displays.push_back(std::move(info));
      new_outputs.push_back(std::move(entry));
    }
  }
  // From here on, references to elements of the old lists are invalid.
  displays = std::move(new_displays);
  outputs = std::move(new_outputs);
  displayChangePending = false;
}

// Must run while the window is still windowed. The client size is kept apart from the placement,
// which stores the outer rectangle, and the frame around it changes with the DPI.
void ClientWindow::Impl::SaveWindowPlacement() {
  savedPlacement = {};
  savedPlacement.length = sizeof(savedPlacement);
  GetWindowPlacement(hwnd, &savedPlacement);
  RECT client{};
  GetClientRect(hwnd, &client);
  savedClientWidth = client.right - client.left;
  savedClientHeight = client.bottom - client.top;
}

// Leaves exclusive mode first, then restores the frame, the placement and the client size, and
// resizes the buffers last, when the window has its final size. ApplyDisplayMode calls it both for
// a wanted windowed mode and as the way back after a failure.
void ClientWindow::Impl::RestoreWindowed() {
  SettleQueue();
  if (swapChain) ThrowIfFailed(swapChain->SetFullscreenState(FALSE, nullptr), "Leave fullscreen");
  SetWindowLongPtrW(hwnd, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Windows caches the frame, so the new style takes effect only with SWP_FRAMECHANGED.
  SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPlacement(hwnd, &savedPlacement);
  // Rebuilds the outer size from the saved client size at the window's present DPI, so a 1280x720
  // client comes back as 1280x720 even if the frame is now thicker. A maximised window keeps the
  // size its placement gives it.
  if (savedPlacement.showCmd != SW_SHOWMAXIMIZED && savedClientWidth > 0 && savedClientHeight > 0 &&
      savedClientWidth <= kMaxClientSide && savedClientHeight <= kMaxClientSide) {
    RECT outer{0, 0, savedClientWidth, savedClientHeight};
    AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)),
                             UsableDpi(GetDpiForWindow(hwnd), *this));
    SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
  }
  RECT window{};
  GetWindowRect(hwnd, &window);
  // The monitor the window stood on may be gone. A window that touches no monitor is moved to the
  // corner of the primary work area, or the player could not reach it.
  if (MonitorFromRect(&window, MONITOR_DEFAULTTONULL) == nullptr) {
    MONITORINFO primary{};
    primary.cbSize = sizeof(primary);
    if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &primary)) {
      SetWindowPos(hwnd, nullptr, primary.rcWork.left, primary.rcWork.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  selection.mode = 0;
  // A flip-model swap chain needs ResizeBuffers after a fullscreen change even at an unchanged
  // size, hence the forced resize.
  ResizeSwapChain(flipModel);
}

// Returns true when the selection is in effect, and false when it failed and windowed mode was
// restored. An exception leaves here only if the restoring itself fails. With force, an unchanged
// selection is laid out again.
bool ClientWindow::Impl::ApplyDisplayMode(DisplaySelection requested, bool force) {
  // With no window or nothing to present with, there is no mode to change, so only a request for
  // windowed mode counts as met.
  if (hwnd == nullptr || (!swapChain && d3d9 == nullptr)) return requested.mode == 0;
  // Exclusive mode runs through the DXGI swap chain of plain Direct3D 11; the other two paths get
  // borderless instead.
  if (requested.mode == 2 && (d3d9 != nullptr || d3d11On12)) requested.mode = 1;
  const DisplaySelection wanted = NormalizeDisplaySelection(std::move(requested), displays);
  const bool was_fullscreen = FullscreenState();
  // An equal selection needs no work, unless exclusive mode was wanted and the system has since
  // ended it.
  if (!force && wanted == selection && !(wanted.mode == 2 && !was_fullscreen)) return true;
  // Saving from mode 1 or 2 would replace the windowed placement with that of the popup window.
  if (selection.mode == 0) SaveWindowPlacement();
  SetCapture(false);
  applyingDisplayMode = true;
  try {
    SettleQueue();
    if (wanted.mode == 0) {
      RestoreWindowed();
    } else {
      // True when the window is already exclusive on this display and at most the resolution
      // changes; leaving and entering fullscreen again is then skipped.
      const bool same =
          was_fullscreen && selection.mode == 2 && selection.displayId == wanted.displayId && wanted.mode == 2;
      if (was_fullscreen && !same) {
        ThrowIfFailed(swapChain->SetFullscreenState(FALSE, nullptr), "Leave previous fullscreen mode");
      }
      const std::uint32_t index = FindDisplay(displays, wanted.displayId);
      if (index >= outputs.size()) {
        throw std::runtime_error("The selected display is no longer connected");
      }
      DisplayOutput& target = outputs[index];
      // Reads the description again, since the monitor handle stored at enumeration may be out of
      // date.
      ThrowIfFailed(target.output->GetDesc(&target.description), "Read selected display");
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      if (!GetMonitorInfoW(target.description.Monitor, &monitor)) {
        throw std::runtime_error("The selected display is no longer connected");
      }
      const DisplayInfo& display = displays[index];
      // Width 0 stands for the desktop size, and borderless mode uses the desktop size whatever
      // the selection holds.
      const bool explicit_size = wanted.mode == 2 && wanted.width != 0;
      const std::int32_t width = explicit_size ? wanted.width : display.desktopWidth;
      const std::int32_t height = explicit_size ? wanted.height : display.desktopHeight;
      if (!same || force) {
        SetWindowLongPtrW(hwnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        if (!SetWindowPos(hwnd, HWND_NOTOPMOST, monitor.rcMonitor.left, monitor.rcMonitor.top, width, height,
                          SWP_FRAMECHANGED)) {
          throw std::runtime_error("Cannot place the game on the selected display");
        }
      }
      if (wanted.mode == 2) {
        DXGI_MODE_DESC mode{};
        mode.Width = static_cast<UINT>(width);
        mode.Height = static_cast<UINT>(height);
        mode.RefreshRate = target.refreshRate;
        mode.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        DXGI_MODE_DESC closest{};
        ID3D11Device* device = d3d11 != nullptr ? d3d11->Device() : nullptr;
        ThrowIfFailed(target.output->FindClosestMatchingMode(&mode, &closest, device), "Find fullscreen resolution");
        // DXGI returns the nearest mode, not necessarily the one asked for. If 1920x1080 is wanted
        // and 1680x1050 comes back, the change fails and windowed mode returns.
        if (closest.Width != mode.Width || closest.Height != mode.Height) {
          throw std::runtime_error("The selected fullscreen resolution is no longer available");
        }
        // The target gets its size before fullscreen is entered, so the switch itself does not
        // have to change the resolution a second time.
        ThrowIfFailed(swapChain->ResizeTarget(&closest), "Set fullscreen resolution");
        if (!same) {
          ResizeSwapChain(false);
          const HRESULT entered = swapChain->SetFullscreenState(TRUE, target.output.get());
          // Compared with S_OK because DXGI can also answer with a success status, such as a mode
          // change still in progress, that does not mean fullscreen was entered.
          if (entered != S_OK) {
            throw std::runtime_error("Fullscreen is unavailable on the selected display (DXGI " +
                                     std::to_string(static_cast<int>(entered)) + ")");
          }
        }
      }
      // Forced for the flip model when exclusive mode was entered or left. Going from windowed to
      // borderless is not forced and resizes only if the client size differs.
      ResizeSwapChain(flipModel && !same && (was_fullscreen || wanted.mode == 2));
    }
  } catch (const std::exception& error) {
    displayNotice = std::string(error.what()) + "; restored Windowed mode";
    try {
      RestoreWindowed();
    } catch (...) {
      // Never leave size and display messages ignored for good.
      applyingDisplayMode = false;
      throw;
    }
    applyingDisplayMode = false;
    return false;
  }
  // Stored only after every step worked. RestoreWindowed has already set mode 0 by itself, so a
  // failed change leaves the selection windowed.
  selection = wanted;
  applyingDisplayMode = false;
  return true;
}

// Enumerates first, so that the selected id is checked against the new list. An empty id counts as
// known.
void ClientWindow::Impl::AfterDisplayChange() {
  EnumerateDisplays();
  bool known = selection.displayId.empty();
  for (const DisplayInfo& display : displays) known = known || display.id == selection.displayId;
  if (!known) {
    DisplaySelection windowed = selection;
    windowed.mode = 0;
    ApplyDisplayMode(windowed, false);
  } else if (selection.mode == 1) {
    // Forced, because the selection is unchanged while the desktop size or position behind it may
    // not be.
    ApplyDisplayMode(selection, true);
  }
}

// Both fullscreen modes toggle to windowed, and windowed toggles to mode 2, which ApplyDisplayMode
// may lower to borderless.
void ClientWindow::Impl::ApplyToggle() {
  DisplaySelection toggled = selection;
  toggled.mode = selection.mode == 0 ? 2 : 0;
  ApplyDisplayMode(toggled, false);
}

// Applies exclusive mode again when the system has ended it or the client size no longer fits. It
// waits until the window is focused and not minimised, so it does not take the screen from another
// program.
void ClientWindow::Impl::RepairFullscreen() {
  if (!swapChain || selection.mode != 2 || !focused || IsMinimised()) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  std::int32_t width = selection.width;
  std::int32_t height = selection.height;
  if (width == 0) {
    const DisplayInfo* display = displays.empty() ? nullptr : &displays[FindDisplay(displays, selection.displayId)];
    width = display != nullptr ? display->desktopWidth : 0;
    height = display != nullptr ? display->desktopHeight : 0;
  }
  if (!FullscreenState() || client.right - client.left != width || client.bottom - client.top != height) {
    ApplyDisplayMode(selection, true);
  }
}

const std::vector<DisplayInfo>& ClientWindow::Displays() const { return impl_->displays; }

const DisplaySelection& ClientWindow::CurrentDisplaySelection() const { return impl_->selection; }

bool ClientWindow::ApplyDisplaySelection(DisplaySelection selection) {
  return impl_->ApplyDisplayMode(std::move(selection), false);
}

// Hands the message out once and leaves an empty one behind.
std::string ClientWindow::TakeDisplayNotice() { return std::exchange(impl_->displayNotice, {}); }

}  // namespace osk::renderer
