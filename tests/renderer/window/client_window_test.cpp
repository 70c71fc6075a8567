/*
 * Sends window messages to ClientWindow and checks the events, flags and closing behaviour that
 * follow. SendMessageW runs the window procedure before it returns, so key and pointer events can
 * be read with TakeEvents straight after a Send, while work such as a display toggle is left as a
 * flag for the next PumpMessages. Tests that keep their window open borrow one shared window, and
 * those that close theirs open another on the same backend. State left on the shared window
 * reaches the next test, so SetUp drops the focus and drains the queue first, and tests reset the
 * flags they set by hand.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/window/client_window.h"
#include "renderer/window/client_window_impl.h"
#include "tests/support/recording_backend.h"

namespace osk::renderer {
namespace {

// Bit 29 of a key message's lParam, set while Alt is held.
constexpr LPARAM kAlt = 1 << 29;
// Bit 30, the previous key state: set on auto-repeats and on key releases, clear on a fresh press.
constexpr LPARAM kWasDown = 1 << 30;

/// Shown windows on the recording backend: no swap chain, real messages.
/// Listing the displays costs about a second under Wine, so the tests that
/// leave their window open share one.
class ClientWindowTest : public ::testing::Test {
 protected:
  // The backend must be ready before Open, which dereferences it. A failed ASSERT leaves this
  // function early with shared_ still null, and SetUp then fails every test instead of crashing.
  static void SetUpTestSuite() {
    backend_ = new testing::RecordingBackend();
    ASSERT_TRUE(backend_->Initialize(400, 300));
    shared_ = Open().release();
  }
  // The window goes first, since it was opened on this backend. Deleting is fine even when set-up
  // stopped early and left shared_ null.
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
    delete backend_;
    backend_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(shared_, nullptr);
    // PumpMessages returns false once a window has closed, so a test that closed the shared window
    // by mistake shows up here in the next one.
    ASSERT_TRUE(shared_->PumpMessages());
    // Each test starts unfocused, with no latch and an empty queue.
    Send(*shared_, WM_KILLFOCUS, 0, 0);
    // The focus message queues an event of its own, which would otherwise head the lists the tests
    // compare.
    shared_->TakeEvents();
  }

  // Pumps and drains once, so that messages from creating and showing the window do not appear
  // among the events a test expects.
  static std::unique_ptr<ClientWindow> Open(bool escape_closes = false) {
    auto window = std::make_unique<ClientWindow>(*backend_, L"window test", false, escape_closes, false);
    window->PumpMessages();
    window->TakeEvents();
    return window;
  }
  /// The shared window; never destroyed by a test.
  static ClientWindow& Shared() { return *shared_; }
  static HWND Hwnd(const ClientWindow& window) { return static_cast<HWND>(window.Handle()); }
  // Calls the window procedure directly, past the message queue. No TranslateMessage runs, so a
  // WM_KEYDOWN sent here brings no WM_CHAR with it, and characters must be sent separately.
  static LRESULT Send(const ClientWindow& window, UINT message, WPARAM w, LPARAM l) {
    return SendMessageW(Hwnd(window), message, w, l);
  }

  static inline testing::RecordingBackend* backend_ = nullptr;
  static inline ClientWindow* shared_ = nullptr;
};

// One line per event, with the kind as its number: a held A gives "0:a:down:repeat". An event
// without a key leaves that part blank, as in "2::up" for a lost focus.
std::string Describe(const WindowEvent& e) {
  return std::to_string(static_cast<int>(e.kind)) + ":" + e.key + (e.down ? ":down" : ":up") +
         (e.repeat ? ":repeat" : "");
}

std::vector<std::string> Describe(const std::vector<WindowEvent>& events) {
  std::vector<std::string> lines;
  for (const WindowEvent& e : events) lines.push_back(Describe(e));
  return lines;
}

// A hidden window has no handle, yet a frame loop can use it like any other: the pump keeps
// returning true and the setters are accepted without creating a window.
TEST_F(ClientWindowTest, HiddenWindowDoesNothing) {
  ClientWindow window(*backend_, L"hidden", true, false, false);
  EXPECT_EQ(window.Handle(), nullptr);
  for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(window.PumpMessages());
  EXPECT_TRUE(window.TakeEvents().empty());
  EXPECT_FALSE(window.Present(true, 1.0f));
  EXPECT_FALSE(window.IsForeground());
  EXPECT_TRUE(window.Displays().empty());
  EXPECT_STREQ(PresentationName(window), "none");
  // Of these three selections only windowed mode, 0, succeeds; borderless and fullscreen are
  // refused without leaving a notice.
  EXPECT_TRUE(window.ApplyDisplaySelection({0, "", 0, 0}));
  EXPECT_FALSE(window.ApplyDisplaySelection({1, "", 0, 0}));
  EXPECT_FALSE(window.ApplyDisplaySelection({2, "", 800, 600}));
  EXPECT_EQ(window.CurrentDisplaySelection(), (DisplaySelection{0, "", 0, 0}));
  EXPECT_EQ(window.TakeDisplayNotice(), "");
  const JoystickState joystick = window.PollJoystick(true);
  EXPECT_FALSE(joystick.present);
  EXPECT_EQ(joystick.name, "");
  window.SetTitle(L"still nothing");
  window.SetMouseCapture(true);
  window.SetCursorHidden(true);
  window.SetTaskbarIdentity(L"Quorvel.Standalone", L"C:\\Quorvel\\Quorvel.exe", L"Quorvel");
  EXPECT_EQ(window.Handle(), nullptr);
}

TEST_F(ClientWindowTest, OpensSizedForTheBackendWithTheGameClass) {
  // A window of its own, beside the shared one: the class is registered once.
  auto window = Open();
  ASSERT_NE(window->Handle(), nullptr);
  RECT client{};
  // A client rectangle starts at 0, 0, so right and bottom are its width and height.
  GetClientRect(Hwnd(*window), &client);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 300);
  wchar_t class_name[64] = {};
  GetClassNameW(Hwnd(*window), class_name, 64);
  EXPECT_STREQ(class_name, L"QuorvelStandaloneClient");
  EXPECT_TRUE(IsWindowVisible(Hwnd(*window)));
  // The recording backend gives no swap chain, so even a visible window has nothing to present
  // with.
  EXPECT_STREQ(PresentationName(*window), "none");
  EXPECT_FALSE(window->Present(false, 1.0f));
  window->SetTitle(L"renamed");
  wchar_t title[32] = {};
  GetWindowTextW(Hwnd(*window), title, 32);
  EXPECT_STREQ(title, L"renamed");
}

// Expected kinds are 0 for keys and mouse buttons and 4 for characters. The whole list is
// compared, so a message that must stay silent would show up as an extra line.
TEST_F(ClientWindowTest, KeysCharactersAndButtons) {
  ClientWindow* window = &Shared();
  Send(*window, WM_KEYDOWN, 'A', 0);
  Send(*window, WM_KEYDOWN, 'A', kWasDown);  // auto-repeat
  Send(*window, WM_KEYUP, 'A', kWasDown | (1u << 31));
  Send(*window, WM_KEYDOWN, VK_LWIN, 0);  // no name: no event
  Send(*window, WM_KEYDOWN, VK_ESCAPE, 0);
  // Alt arrives as a system key message, but is reported like an ordinary key.
  Send(*window, WM_SYSKEYDOWN, VK_MENU, kAlt);
  Send(*window, WM_SYSKEYUP, VK_MENU, kWasDown);
  // Printable ASCII passes, 32 to 126: the blank, A and the tilde make events. The control codes
  // 31 and 127 and the two values above ASCII make none.
  for (const WPARAM c : {31, 32, 65, 126, 127, 0xE9, 0x4E2D}) Send(*window, WM_CHAR, c, 0);
  Send(*window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  Send(*window, WM_LBUTTONUP, 0, 0);
  // The middle button is mouse2 and the right one mouse3, as the expected list shows.
  Send(*window, WM_MBUTTONDOWN, MK_MBUTTON, 0);
  Send(*window, WM_MBUTTONUP, 0, 0);
  Send(*window, WM_RBUTTONDOWN, MK_RBUTTON, 0);
  Send(*window, WM_RBUTTONUP, 0, 0);
  const std::vector<std::string> expected = {
      "0:a:down",    "0:a:down:repeat", "0:a:up",      "0:escape:down", "0:alt:down",
      "0:alt:up",    "4: :down",        "4:A:down",    "4:~:down",      "0:mouse1:down",
      "0:mouse1:up", "0:mouse2:down",   "0:mouse2:up", "0:mouse3:down", "0:mouse3:up",
  };
  EXPECT_EQ(Describe(window->TakeEvents()), expected);
  EXPECT_TRUE(window->TakeEvents().empty());
  EXPECT_TRUE(window->PumpMessages());  // escape did not close it
}

TEST_F(ClientWindowTest, PointerAndWheel) {
  ClientWindow* window = &Shared();
  // Coordinates are signed 16-bit values. Read without the sign, 0xFFFB would give 65531 rather
  // than -5.
  Send(*window, WM_MOUSEMOVE, 0, MAKELPARAM(0xFFFB, 300));  // x = -5
  // The high word of wParam holds the wheel movement, 120 for one notch. So 240 gives 2, -120
  // gives -1 and 60 gives 0.5: part notches are kept, not rounded away.
  Send(*window, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
  Send(*window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  Send(*window, WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
  const std::vector<WindowEvent> events = window->TakeEvents();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, WindowEventKind::PointerMove);
  EXPECT_EQ(events[0].x, -5.0f);
  EXPECT_EQ(events[0].y, 300.0f);
  const float wheels[] = {2.0f, -1.0f, 0.5f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[1 + i].kind, WindowEventKind::MouseDelta);
    EXPECT_EQ(events[1 + i].wheel, wheels[i]);
    EXPECT_EQ(events[1 + i].x, 0.0f);
  }
}

// Capture needs the focus and ends with it. While it holds, cursor moves and wheel messages make
// no events.
TEST_F(ClientWindowTest, CaptureSilencesPointerEventsAndFollowsFocus) {
  ClientWindow* window = &Shared();
  ClientWindow::Impl& impl = window->Internals();
  Send(*window, WM_KILLFOCUS, 0, 0);
  window->SetMouseCapture(true);
  EXPECT_FALSE(impl.captured);  // never without the focus
  Send(*window, WM_SETFOCUS, 0, 0);
  window->SetMouseCapture(true);
  EXPECT_TRUE(impl.captured);
  // Drops the focus event, so that the empty queue expected below speaks for the pointer messages
  // alone.
  window->TakeEvents();

  Send(*window, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  Send(*window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  Send(*window, WM_INPUT, RIM_INPUT, 0x1234);  // unreadable raw input
  EXPECT_TRUE(window->TakeEvents().empty());

  Send(*window, WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(impl.captured);
  // Losing the focus releases the capture and queues a single event, without a pump in between.
  EXPECT_EQ(Describe(window->TakeEvents()), std::vector<std::string>{"2::up"});
  Send(*window, WM_INPUT, RIM_INPUT, 0x1234);  // not captured: ignored
  EXPECT_TRUE(window->TakeEvents().empty());
}

// Follows the latch through a whole chord. Alt+Enter sets it, repeats of Enter are swallowed while
// it holds, even after Alt is up, and the release of Enter clears it.
TEST_F(ClientWindowTest, AltEnterTogglesOnceAndSwallowsEnter) {
  ClientWindow* window = &Shared();
  ClientWindow::Impl& impl = window->Internals();
  Send(*window, WM_SETFOCUS, 0, 0);
  window->TakeEvents();

  Send(*window, WM_SYSKEYDOWN, VK_MENU, kAlt);
  Send(*window, WM_SYSKEYDOWN, VK_RETURN, kAlt);
  EXPECT_TRUE(impl.toggleRequested);
  // Cleared by hand instead of by a pump, so that a second request from the repeat below would be
  // visible and no toggle runs yet.
  impl.toggleRequested = false;
  Send(*window, WM_SYSKEYDOWN, VK_RETURN, kAlt | kWasDown);  // held: no second toggle
  EXPECT_FALSE(impl.toggleRequested);
  // Zero means the character was handled here. The system's default handling beeps for an Alt
  // chord that matches no menu entry.
  EXPECT_EQ(Send(*window, WM_SYSCHAR, 13, kAlt), 0);
  Send(*window, WM_KEYUP, VK_MENU, kWasDown);
  Send(*window, WM_KEYDOWN, VK_RETURN, kWasDown);  // Alt released, Enter still held
  Send(*window, WM_KEYUP, VK_RETURN, kWasDown);
  EXPECT_FALSE(impl.altEnterLatch);
  // With the latch clear, a fresh Enter counts as a normal key again. It is the one Enter in the
  // list below.
  Send(*window, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(Describe(window->TakeEvents()), (std::vector<std::string>{"0:alt:down", "0:alt:up", "0:enter:down"}));

  // The toggle runs in the pump and tells the consumers to drop held keys.
  impl.toggleRequested = true;
  EXPECT_TRUE(window->PumpMessages());
  EXPECT_FALSE(impl.toggleRequested);
  EXPECT_EQ(Describe(window->TakeEvents()), (std::vector<std::string>{"2::up", "5::down"}));
  // Without a swap chain nothing can leave the window.
  EXPECT_EQ(window->CurrentDisplaySelection().mode, 0);
}

// After the focus is lost, the release of Enter may go to another window. A latch that waited for
// it would swallow the next real Enter.
TEST_F(ClientWindowTest, FocusLossClearsTheAltEnterLatch) {
  ClientWindow* window = &Shared();
  Send(*window, WM_SYSKEYDOWN, VK_RETURN, kAlt);
  Send(*window, WM_KILLFOCUS, 0, 0);
  window->TakeEvents();
  Send(*window, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(Describe(window->TakeEvents()), std::vector<std::string>{"0:enter:down"});
}

// F4 alone is just a key. With Alt it is still reported, but also passed on so that the system
// closes the window.
TEST_F(ClientWindowTest, AltF4GoesToTheSystemAndCloses) {
  auto window = Open();
  Send(*window, WM_KEYDOWN, VK_F4, 0);
  EXPECT_EQ(Describe(window->TakeEvents()), std::vector<std::string>{"0:f4:down"});
  EXPECT_TRUE(window->PumpMessages());
  Send(*window, WM_SYSKEYDOWN, VK_F4, kAlt);
  EXPECT_EQ(Describe(window->TakeEvents()), std::vector<std::string>{"0:f4:down"});
  bool alive = true;
  // The close comes through posted messages and may take more than one pump. The limit of ten
  // keeps a window that stays open from hanging the test.
  for (int i = 0; i < 10 && alive; ++i) alive = window->PumpMessages();
  EXPECT_FALSE(alive);
  EXPECT_EQ(window->Handle(), nullptr);
}

TEST_F(ClientWindowTest, EscapeClosesWhenAsked) {
  auto window = Open(true);
  Send(*window, WM_KEYDOWN, VK_ESCAPE, 0);
  for (const WindowEvent& event : window->TakeEvents()) {
    EXPECT_NE(event.kind, WindowEventKind::Key);  // only the focus loss of the closing
  }
  EXPECT_FALSE(window->PumpMessages());
  EXPECT_EQ(window->Handle(), nullptr);
  // A closed window answers like a hidden one, so a caller may still finish its frame.
  EXPECT_FALSE(window->Present(true, 1.0f));
  EXPECT_STREQ(PresentationName(*window), "none");
}

// Quit messages belong to the thread and not to a window, so the shared window's pump is what
// would pick up a stray one and return false.
TEST_F(ClientWindowTest, ClosingByTheDestructorLeavesNoQuitBehind) {
  Open().reset();
  // A quit message left behind would end the next window's session.
  EXPECT_TRUE(Shared().PumpMessages());
}

TEST_F(ClientWindowTest, SizeMessagesAndTheMinimumTrackingSize) {
  ClientWindow* window = &Shared();
  ClientWindow::Impl& impl = window->Internals();
  // Cleared first, because creating the window or an earlier test may have left it set.
  impl.resizePending = false;
  Send(*window, WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_FALSE(impl.resizePending);
  Send(*window, WM_SIZE, SIZE_RESTORED, 0);  // 0 x 0 in the message
  EXPECT_TRUE(impl.resizePending);
  impl.resizePending = false;
  // While the window changes its own display mode, the size and display messages this causes must
  // not queue more work.
  impl.applyingDisplayMode = true;
  Send(*window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 100));
  Send(*window, WM_DISPLAYCHANGE, 32, MAKELPARAM(800, 600));
  EXPECT_FALSE(impl.resizePending);
  EXPECT_FALSE(impl.displayChangePending);
  // Put back because the window is shared: left set, it would mute size messages in later tests.
  impl.applyingDisplayMode = false;

  MINMAXINFO info{};
  EXPECT_EQ(Send(*window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(info.ptMinTrackSize.x, 320);
  EXPECT_EQ(info.ptMinTrackSize.y, 240);
}

// A suggested rectangle is applied when it has a sensible size. Otherwise the window stays where
// it is and RefusedSizes goes up by one.
TEST_F(ClientWindowTest, DpiChangeTakesOnlyUsableRectangles) {
  ClientWindow* window = &Shared();
  struct Case {
    const char* name;
    RECT suggested;
    bool taken;
  };
  // The usable row is 410 - 10 = 400 wide and 320 - 20 = 300 high. The last row is 4294967294
  // wide, which does not fit 32 signed bits and would wrap to -2 in a plain subtraction.
  const Case cases[] = {
      {"usable", {10, 20, 410, 320}, true},
      {"empty", {10, 20, 10, 20}, false},
      {"inverted", {400, 300, 10, 20}, false},
      {"huge", {0, 0, 2000000000, 480}, false},
      {"from far negative", {-2147483647, 0, 2147483647, 480}, false},
  };
  // Counts on from the current value, since the shared window may have refused sizes before.
  std::uint64_t refused = window->RefusedSizes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT before{};
    GetWindowRect(Hwnd(*window), &before);
    RECT suggested = c.suggested;
    EXPECT_EQ(Send(*window, WM_DPICHANGED, MAKEWPARAM(9600, 9600), reinterpret_cast<LPARAM>(&suggested)), 0);
    RECT after{};
    GetWindowRect(Hwnd(*window), &after);
    if (c.taken) {
      // The suggestion sets the outer rectangle, frame included, so GetWindowRect is compared and
      // not the client area.
      EXPECT_EQ(after.right - after.left, 400);
      EXPECT_EQ(after.bottom - after.top, 300);
    } else {
      EXPECT_TRUE(EqualRect(&before, &after));
      ++refused;
    }
    EXPECT_EQ(window->RefusedSizes(), refused);
  }
}

TEST_F(ClientWindowTest, TaskbarIdentityNeverFails) {
  ClientWindow* window = &Shared();
  // The shell's property store may be missing (it is a stub under Wine).
  window->SetTaskbarIdentity(L"Quorvel.Standalone", L"C:\\Quorvel\\Quorvel.exe", L"Quorvel");
  EXPECT_TRUE(window->PumpMessages());
}

// Needs a machine without a game controller attached.
TEST_F(ClientWindowTest, NoJoystickGivesTheDefaultState) {
  ClientWindow* window = &Shared();
  // Gives the window the focus, so that a missing focus cannot be the reason for the empty state.
  Send(*window, WM_SETFOCUS, 0, 0);
  for (const bool enabled : {true, true, false, true}) {
    const JoystickState state = window->PollJoystick(enabled);
    EXPECT_FALSE(state.present);
    EXPECT_EQ(state.name, "");
    EXPECT_EQ(state.buttons, 0u);
  }
}

}  // namespace
}  // namespace osk::renderer
