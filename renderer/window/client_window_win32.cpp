/*
 * Creates the Win32 window, turns its messages into queued WindowEvents and tears everything down
 * in order. WindowProc finds the Impl stored with the window, and HandleMessage offers the message
 * to HandleWindowState, SwallowAltEnter and QueueInput in turn until one of them settles it; what
 * is left goes to the system. Size changes, display changes and Alt+Enter only set flags there,
 * and PumpMessages acts on them once the message queue is empty. Mouse capture depends on focus,
 * and while it lasts movement is taken from raw input instead of pointer messages.
 */
#include "renderer/window/client_window_impl.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "renderer/backend.h"

namespace osk::renderer {
namespace {

constexpr wchar_t kClassName[] = L"QuorvelStandaloneClient";
constexpr LONG kMinTrackWidth = 320;
constexpr LONG kMinTrackHeight = 240;
constexpr UINT kF4 = 115;

// Bit 29 of a key message's lParam is set while Alt is held.
constexpr bool AltHeld(LPARAM lParam) { return (lParam & (1 << 29)) != 0; }
// Bit 30 is set when the key was down before this message, which marks a key-down as auto-repeat.
constexpr bool WasDown(LPARAM lParam) { return (lParam & (1 << 30)) != 0; }

// The cast to short keeps positions left of the client area negative: 0xFFFF gives -1, not 65535.
float SignedLow(LPARAM value) { return static_cast<float>(static_cast<short>(value & 0xFFFF)); }
float SignedHigh(LPARAM value) { return static_cast<float>(static_cast<short>((value >> 16) & 0xFFFF)); }

void RegisterWindowClass() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = 0;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kClassName;
  // The class lasts beyond one window, so a later window in the same process finds it registered
  // already.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("Window class registration failed");
  }
}

}  // namespace

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Create passes its Impl through CreateWindowExW. Storing it here, and setting hwnd, lets the
  // messages sent before that call returns be handled normally.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* impl = static_cast<ClientWindow::Impl*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
    if (impl != nullptr) impl->hwnd = hwnd;
  }
  auto* impl = reinterpret_cast<ClientWindow::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages, WM_GETMINMAXINFO among them, arrive before WM_NCCREATE, when no Impl is stored
  // yet.
  if (impl == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // From here on the handle is stale: the window counts as gone.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    impl->hwnd = nullptr;
    impl->destroyed = true;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  // Nothing may cross the window procedure.
  try {
    return impl->HandleMessage(message, wParam, lParam);
  } catch (...) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// Appends at the end of events; callers then set position, wheel or repeat through events.back(),
// so nothing may be queued in between.
void ClientWindow::Impl::Queue(WindowEventKind kind, std::uint32_t time, std::string key, bool down) {
  WindowEvent event;
  event.kind = kind;
  event.time = time;
  event.key = std::move(key);
  event.down = down;
  events.push_back(std::move(event));
}

void ClientWindow::Impl::RefuseSize(const char* what, long long width, long long height) {
  if (refusedSizes++ == 0) {
    std::fprintf(stderr, "Window: refused %s of %lld x %lld\n", what, width, height);
  }
}

std::optional<LRESULT> ClientWindow::Impl::HandleWindowState(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = hwnd;
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE && escapeCloses) {
        // DestroyWindow sends WM_DESTROY and WM_NCDESTROY before it returns, so hwnd is already
        // null afterwards and the key is not queued as an event.
        DestroyWindow(window);
        return 0;
      }
      break;
    case WM_DESTROY:
      // The cursor clip and the hidden cursor must not outlast the window that asked for them.
      SetCapture(false);
      // The destructor's own teardown is no reason to end the thread's loop.
      if (!tearingDown) PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      // Sizes caused by a mode switch in progress are left out, as is minimising, which reports an
      // empty client area. Several changes within one pump lead to a single resize.
      if (!applyingDisplayMode && wParam != SIZE_MINIMIZED) resizePending = true;
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_DISPLAYCHANGE:
      if (!applyingDisplayMode) displayChangePending = true;
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_DPICHANGED:
      // In other modes, or during a mode switch, the suggested rectangle is not applied here.
      if (selection.mode == 0 && !applyingDisplayMode) {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        if (suggested == nullptr) return DefWindowProcW(window, message, wParam, lParam);
        // Subtracting in 64 bits keeps extreme rectangle edges from overflowing LONG.
        const long long width = static_cast<long long>(suggested->right) - suggested->left;
        const long long height = static_cast<long long>(suggested->bottom) - suggested->top;
        // The suggestion comes from outside: never size the window to nothing
        // or to more than a swap chain can hold.
        if (width <= 0 || height <= 0 || width > 2 * kMaxClientSide || height > 2 * kMaxClientSide) {
          RefuseSize("DPI change size", width, height);
          return 0;
        }
        SetWindowPos(window, nullptr, suggested->left, suggested->top, static_cast<int>(width),
                     static_cast<int>(height), SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      // This limit covers the outer window, frame included, not the client area.
      if (info != nullptr) info->ptMinTrackSize = POINT{kMinTrackWidth, kMinTrackHeight};
      return 0;
    }
    default:
      break;
  }
  return std::nullopt;
}

bool ClientWindow::Impl::SwallowAltEnter(UINT message, WPARAM wParam, LPARAM lParam) {
  const bool key_down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const bool key_up = message == WM_KEYUP || message == WM_SYSKEYUP;
  if (wParam == VK_RETURN) {
    // The latch keeps swallowing Enter until it is released, even when Alt is let go first;
    // otherwise the rest of the key press would show up as a plain Enter.
    if (key_down && (AltHeld(lParam) || altEnterLatch)) {
      // Only a fresh press asks for the toggle, so holding the keys does not switch back and
      // forth.
      if (message == WM_SYSKEYDOWN && AltHeld(lParam) && !WasDown(lParam)) {
        toggleRequested = true;
      }
      altEnterLatch = true;
      return true;
    }
    if (key_up && altEnterLatch) {
      altEnterLatch = false;
      return true;
    }
  }
  return false;
}

void ClientWindow::Impl::QueueRawMouse(LPARAM lParam, std::uint32_t time) {
  // Header (24 bytes on 64-bit) and the mouse record fit in 48 bytes.
  alignas(8) BYTE buffer[48]{};
  UINT size = sizeof(buffer);
  const UINT read =
      GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER));
  const auto* input = reinterpret_cast<const RAWINPUT*>(buffer);
  // Devices that report absolute positions are skipped, since their values are not movements. A
  // read of -1 signals an error.
  if (read != static_cast<UINT>(-1) && read >= sizeof(RAWINPUTHEADER) && input->header.dwType == RIM_TYPEMOUSE &&
      (input->data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE) == 0) {
    Queue(WindowEventKind::MouseDelta, time, "", false);
    events.back().x = static_cast<float>(input->data.mouse.lLastX);
    events.back().y = static_cast<float>(input->data.mouse.lLastY);
    if ((input->data.mouse.usButtonFlags & RI_MOUSE_WHEEL) != 0) {
      // The wheel amount is signed but stored in an unsigned field: 0xFF88 is -120, one notch
      // back, and gives -1.0.
      const auto notches = static_cast<short>(input->data.mouse.usButtonData);
      events.back().wheel = static_cast<float>(notches / 120.0);
    }
  }
}

std::optional<LRESULT> ClientWindow::Impl::QueueInput(UINT message, WPARAM wParam, LPARAM lParam, std::uint32_t time) {
  const bool key_down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  switch (message) {
    case WM_SYSCHAR:
      // TranslateMessage produces this character even when the Alt+Enter key message was
      // swallowed; passed on, it would make the system beep.
      if (wParam == 13) return 0;
      break;
    case WM_SETCURSOR:
      // Returning TRUE stops the default handling from putting the class arrow back. Outside the
      // client area the system still picks the cursor, such as the sizing arrows.
      if (LOWORD(lParam) == HTCLIENT && focused && cursorHidden) {
        ::SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_SETFOCUS:
      focused = true;
      Queue(WindowEventKind::FocusGained, time, "", true);
      break;
    case WM_KILLFOCUS:
      focused = false;
      // The release of Enter may go to another window, and a latch left set would swallow the next
      // plain Enter.
      altEnterLatch = false;
      SetCapture(false);
      Queue(WindowEventKind::FocusLost, time, "", false);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      std::string name = KeyName(static_cast<std::uint32_t>(wParam));
      if (!name.empty()) {
        Queue(WindowEventKind::Key, time, std::move(name), key_down);
        // Bit 30 is set on every key-up as well, so only presses can count as repeats.
        events.back().repeat = key_down && WasDown(lParam);
      }
      // Alt+F4 closes the window through the system.
      if (wParam == kF4) break;
      // Keeps Alt and F10 from reaching the default handling, which would activate the window
      // menu.
      return 0;
    }
    case WM_CHAR:
      // Only printable ASCII becomes text; Enter (13) and Backspace (8), for example, give no
      // Character event.
      if (wParam >= 32 && wParam <= 126) {
        Queue(WindowEventKind::Character, time, std::string(1, static_cast<char>(wParam)), true);
      }
      break;
    case WM_MOUSEMOVE:
      // During capture QueueRawMouse supplies movement and wheel, so taking these messages too
      // would count them twice.
      if (!captured) {
        Queue(WindowEventKind::PointerMove, time, "", false);
        events.back().x = SignedLow(lParam);
        events.back().y = SignedHigh(lParam);
      }
      break;
    case WM_MOUSEWHEEL:
      if (!captured) {
        Queue(WindowEventKind::MouseDelta, time, "", false);
        // The delta is the signed high word of wParam, 120 to a notch; a fine wheel sending 60
        // gives 0.5.
        events.back().wheel = static_cast<float>(SignedHigh(static_cast<LPARAM>(wParam)) / 120.0);
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      Queue(WindowEventKind::Key, time, "mouse1", message == WM_LBUTTONDOWN);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      Queue(WindowEventKind::Key, time, "mouse2", message == WM_MBUTTONDOWN);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      Queue(WindowEventKind::Key, time, "mouse3", message == WM_RBUTTONDOWN);
      break;
    case WM_INPUT:
      // Raw input still goes on to DefWindowProcW, which the system needs for its cleanup.
      if (captured) QueueRawMouse(lParam, time);
      break;
    default:
      break;
  }
  return std::nullopt;
}

LRESULT ClientWindow::Impl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const auto time = static_cast<std::uint32_t>(GetMessageTime());
  // Copied first because WM_NCDESTROY clears the member if the window goes while a handler runs.
  HWND window = hwnd;
  if (const std::optional<LRESULT> result = HandleWindowState(message, wParam, lParam)) return *result;
  if (SwallowAltEnter(message, wParam, lParam)) return 0;
  if (const std::optional<LRESULT> result = QueueInput(message, wParam, lParam, time)) return *result;
  return DefWindowProcW(window, message, wParam, lParam);
}

void ClientWindow::Impl::SetCapture(bool want) {
  // A request made without focus is dropped, not remembered, so the caller has to ask again once
  // focus is back.
  const bool next = want && focused && hwnd != nullptr;
  // ShowCursor keeps a counter, so each hide needs exactly one show. Repeated requests must stop
  // here or the cursor could stay hidden.
  if (next == captured) return;
  if (next) {
    RECT client{};
    GetClientRect(hwnd, &client);
    // ClipCursor expects screen coordinates; the count of 2 converts both corners of the
    // rectangle.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    ClipCursor(&client);
    ShowCursor(FALSE);
  } else {
    ClipCursor(nullptr);
    ShowCursor(TRUE);
  }
  captured = next;
}

bool ClientWindow::Impl::IsMinimised() const { return hwnd != nullptr && IsIconic(hwnd); }

void ClientWindow::Impl::Create(const std::wstring& title) {
  // Windows before 10 1703, and Wine, refuse version 2: version 1 still
  // scales the client area per monitor.
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
  RegisterWindowClass();
  RECT outer{0, 0, static_cast<LONG>(backend->TargetWidth()), static_cast<LONG>(backend->TargetHeight())};
  // The backend's target size is the client area wanted, so the frame is added around it at the
  // system DPI.
  AdjustWindowRectExForDpi(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0, GetDpiForSystem());
  HWND created = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                 outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), this);
  if (created == nullptr) throw std::runtime_error("Window creation failed");
  hwnd = created;
}

ClientWindow::Impl::~Impl() {
  // Set before DestroyWindow below, whose WM_DESTROY would otherwise post a quit message.
  tearingDown = true;
  try {
    WaitForQueue();
  } catch (...) {
    // Teardown goes on whatever the queue says.
  }
  if (joystick) joystick->Release();
  SetCapture(false);
  // DXGI does not allow a swap chain to be released while it is fullscreen.
  if (swapChain) swapChain->SetFullscreenState(FALSE, nullptr);
  // The window outlives its swap chain, and the device has finished with the
  // chain, its release included, before the window goes.
  wrappedBackBuffers.clear();
  swapChain3.reset();
  swapChain.reset();
  try {
    SettleQueue();
  } catch (...) {
    // Teardown goes on whatever the device says.
  }
  // Null when the user has already closed the window or when it was hidden from the start.
  if (hwnd != nullptr) DestroyWindow(hwnd);
}

ClientWindow::ClientWindow(Backend& backend, const std::wstring& title, bool hidden, bool escapeCloses,
                           bool legacyPresent)
    : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.backend = &backend;
  impl.escapeCloses = escapeCloses;
  if (hidden) {
    impl.PrepareHiddenFrames();
    return;
  }
  // The swap chain and the joystick finder need the window handle, so this comes first. If a later
  // step throws, impl_ is destroyed and its destructor releases what was made so far.
  impl.Create(title);
  impl.BuildSwapChain(legacyPresent);
  impl.EnumerateDisplays();
  RAWINPUTDEVICE mouse{};
  // Page 1, usage 2 is the HID code for a mouse. With no flags set, the ordinary mouse messages
  // keep coming beside the raw ones.
  mouse.usUsagePage = 1;
  mouse.usUsage = 2;
  mouse.dwFlags = 0;
  mouse.hwndTarget = impl.hwnd;
  if (!RegisterRawInputDevices(&mouse, 1, sizeof(mouse))) {
    throw std::runtime_error("Raw mouse registration failed");
  }
  impl.joystick = std::make_unique<JoystickPoller>(MakeDirectInputFinder(impl.hwnd));
  ShowWindow(impl.hwnd, SW_SHOW);
  impl.SaveWindowPlacement();
  // Needs the list filled by EnumerateDisplays above.
  impl.selection = NormalizeDisplaySelection({}, impl.displays);
}

ClientWindow::~ClientWindow() = default;

bool ClientWindow::PumpMessages() {
  Impl& impl = *impl_;
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // A dispatched message may have destroyed the window, and a hidden one never had a handle.
  if (impl.hwnd != nullptr) {
    if (impl.displayChangePending) impl.AfterDisplayChange();
    if (impl.toggleRequested) {
      impl.toggleRequested = false;
      impl.ApplyToggle();
      // Tick count in milliseconds, cut to 32 bits like the message times on the other events.
      const auto now = static_cast<std::uint32_t>(GetTickCount64());
      // Each toggle shows up to the event reader as a loss of focus, followed by a gain only if
      // the window still has it.
      impl.Queue(WindowEventKind::FocusLost, now, "", false);
      if (impl.focused) impl.Queue(WindowEventKind::FocusGained, now, "", true);
    } else {
      impl.RepairFullscreen();
    }
    // Comes last so that a resize requested during the display work above is carried out in the
    // same call.
    if (impl.resizePending) impl.ResizeSwapChain(false);
  }
  return !impl.destroyed;
}

// Leaves an empty queue behind, so each event is handed out once.
std::vector<WindowEvent> ClientWindow::TakeEvents() { return std::exchange(impl_->events, {}); }

void ClientWindow::SetMouseCapture(bool want) { impl_->SetCapture(want); }

// GetForegroundWindow can return null, which would otherwise match the null handle of a hidden
// window.
bool ClientWindow::IsForeground() const { return impl_->hwnd != nullptr && impl_->hwnd == GetForegroundWindow(); }

void ClientWindow::SetCursorHidden(bool hide) {
  Impl& impl = *impl_;
  const bool was_hidden = impl.cursorHidden;
  impl.cursorHidden = hide;
  // The wish is stored even when it cannot take effect yet; WM_SETCURSOR applies it later. The
  // code below changes the cursor at once, without waiting for the mouse to move.
  if (impl.hwnd == nullptr || !impl.focused || impl.captured) return;
  POINT cursor{};
  RECT client{};
  // Over the frame or another window the cursor is not this window's to change.
  if (!GetCursorPos(&cursor) || !ScreenToClient(impl.hwnd, &cursor) || !GetClientRect(impl.hwnd, &client) ||
      !PtInRect(&client, cursor)) {
    return;
  }
  if (hide) {
    ::SetCursor(nullptr);
  } else if (was_hidden) {
    ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
}

void ClientWindow::SetTitle(const std::wstring& title) {
  if (impl_->hwnd != nullptr) SetWindowTextW(impl_->hwnd, title.c_str());
}

void* ClientWindow::Handle() const { return impl_->hwnd; }

std::uint64_t ClientWindow::RefusedSizes() const { return impl_->refusedSizes; }

}  // namespace osk::renderer
