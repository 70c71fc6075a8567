/*
 * Runs ClientWindow on real Direct3D 11 and 9 devices and checks what reaches the screen: the kind
 * of swap chain, sizes, display modes and pacing. Window messages mark work as pending,
 * PumpMessages carries it out, and the tests then compare the client area, the swap chain buffers
 * and the backend's target, which must agree. The Direct3D 11 backend is shared, so SetUp returns
 * it to its starting size before each test. Failures that real displays do not give on demand come
 * from FakeOutput, placed in the window's own lists.
 */
#include <windows.h>
#include <d3d11.h>
#include <d3d9.h>
#include <dxgi.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "renderer/d3d9/d3d9_backend.h"
#include "renderer/d3d9/d3d9_backend_impl.h"
#include "renderer/window/client_window.h"
#include "renderer/window/client_window_impl.h"
#include "tests/renderer/d3d11/d3d11_test_support.h"
#include "tests/renderer/d3d9/d3d9_test_support.h"

namespace osk::renderer {
namespace {

/// A display output that fails where the test says: GetDesc with `desc_result`,
/// and FindClosestMatchingMode answers `closest` (a size other than asked).
class FakeOutput final : public IDXGIOutput {
 public:
  FakeOutput(HRESULT desc_result, HMONITOR monitor, UINT closest_width)
      : desc_result_(desc_result), monitor_(monitor), closest_width_(closest_width) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    // Answers for the plain output and its bases. A request for a newer output interface gets
    // E_NOINTERFACE.
    if (id == __uuidof(IUnknown) || id == __uuidof(IDXGIObject) || id == __uuidof(IDXGIOutput)) {
      // A successful query hands out a new reference, which the caller must release.
      AddRef();
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Copied first, because the member is gone once the object has deleted itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override {
    if (FAILED(desc_result_)) return desc_result_;
    *desc = {};
    // The same name as the DisplayInfo in the failed switch test, so that the fake output and the
    // listed display belong together.
    wcscpy(desc->DeviceName, L"\\\\.\\FAKE7");
    desc->AttachedToDesktop = TRUE;
    desc->Monitor = monitor_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT, UINT, UINT* count, DXGI_MODE_DESC*) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindClosestMatchingMode(const DXGI_MODE_DESC* mode, DXGI_MODE_DESC* closest,
                                                    IUnknown*) override {
    *closest = *mode;
    // Keeps the height and replaces the width. Asked for 800 x 600 with a closest width of 1024,
    // it answers 1024 x 600, which tells the window that the chosen mode is gone.
    closest->Width = closest_width_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WaitForVBlank() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE TakeOwnership(IUnknown*, BOOL) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE ReleaseOwnership() override {}
  HRESULT STDMETHODCALLTYPE GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetGammaControl(const DXGI_GAMMA_CONTROL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGammaControl(DXGI_GAMMA_CONTROL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDisplaySurface(IDXGISurface*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData(IDXGISurface*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS*) override { return E_NOTIMPL; }

 private:
  HRESULT desc_result_;
  HMONITOR monitor_;
  UINT closest_width_;
  // Starts at one, the reference held by whoever created it.
  ULONG references_ = 1;
};

// Starting size of the shared target. Some tests compare against 400 and 300 directly, so these
// must change together.
constexpr std::uint32_t kWidth = 400;
constexpr std::uint32_t kHeight = 300;

/// One backend for all cases: making a device and its programs costs about
/// a second under Wine.
class SwapChainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    backend_ = new D3d11Backend();
    ASSERT_TRUE(backend_->Initialize(kWidth, kHeight, true, nullptr, 1, 0, nullptr, false)) << backend_->LastError();
    // Tries a slightly different size to learn whether the backend can resize at all. SetUp takes
    // the size back, and tests that need resizing skip themselves when this fails.
    resizes_ = backend_->Resize(kWidth + 2, kHeight + 2);
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(backend_, nullptr);
    if (resizes_) {
      // The test before may have left the target at another window's size.
      ASSERT_TRUE(backend_->Resize(kWidth, kHeight));
    }
    ASSERT_EQ(backend_->TargetWidth(), kWidth);
  }
  /// Whether the backend can change its target size.
  static bool BackendResizes() { return resizes_; }
  // Leaves the events of opening in the queue, so a test that looks at events drains them first.
  std::unique_ptr<ClientWindow> Open(bool legacy = false) {
    auto window = std::make_unique<ClientWindow>(*backend_, L"swap chain test", false, false, legacy);
    window->PumpMessages();
    return window;
  }
  static HWND Hwnd(const ClientWindow& window) { return static_cast<HWND>(window.Handle()); }
  static SIZE ClientSize(const ClientWindow& window) {
    RECT client{};
    GetClientRect(Hwnd(window), &client);
    return {client.right, client.bottom};
  }
  // Asks the swap chain itself, so a buffer that was not resized cannot hide behind the window's
  // own records. Needs a window that has a swap chain.
  static SIZE BufferSize(ClientWindow& window) {
    DXGI_SWAP_CHAIN_DESC desc{};
    EXPECT_EQ(window.Internals().swapChain->GetDesc(&desc), S_OK);
    return {static_cast<LONG>(desc.BufferDesc.Width), static_cast<LONG>(desc.BufferDesc.Height)};
  }

  static inline D3d11Backend* backend_ = nullptr;
  static inline bool resizes_ = false;
};

// The last argument of the window picks the older discard chain instead of the flip one. Both must
// present with and without a brightness change.
TEST_F(SwapChainTest, FlipOrLegacyChainPresents) {
  struct Case {
    bool legacy;
    const char* name;
    bool flip;
  };
  const Case cases[] = {{false, "flip_discard", true}, {true, "discard", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = Open(c.legacy);
    ClientWindow::Impl& impl = window->Internals();
    EXPECT_STREQ(PresentationName(*window), c.name);
    EXPECT_EQ(impl.flipModel, c.flip);
    EXPECT_FALSE(impl.d3d11On12);
    if (c.legacy) {
      EXPECT_EQ(impl.swapChainFlags, 2u);
    }
    EXPECT_EQ(BufferSize(*window).cx, 400);
    EXPECT_EQ(BufferSize(*window).cy, 300);
    backend_->Clear(0xFF3366CCu, 1.0f, true, true);
    EXPECT_TRUE(window->Present(true, 1.0f));
    EXPECT_TRUE(window->Present(false, 0.5f));
  }
}

TEST_F(SwapChainTest, ResizeFollowsTheClientAreaNotTheMessage) {
  if (!BackendResizes()) GTEST_SKIP() << "the backend cannot resize yet";
  auto window = Open();
  // A brightness pass keeps a view on the buffer; the resize must still go through.
  EXPECT_TRUE(window->Present(false, 0.5f));
  // 500 x 400 is the outer size. The frame takes its share, so the expected size is read back from
  // the client area.
  SetWindowPos(Hwnd(*window), nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(window->PumpMessages());
  const SIZE client = ClientSize(*window);
  EXPECT_EQ(backend_->TargetWidth(), static_cast<std::uint32_t>(client.cx));
  EXPECT_EQ(backend_->TargetHeight(), static_cast<std::uint32_t>(client.cy));
  EXPECT_EQ(BufferSize(*window).cx, client.cx);
  EXPECT_EQ(BufferSize(*window).cy, client.cy);
  EXPECT_TRUE(window->Present(true, 1.0f));
  // The view kept before the resize went with the old buffers.
  backend_->ResetDrawStatistics();
  // The first dimmed frame after a resize has to make a view on the new buffer, hence the count of
  // one. A count of zero would mean that the old view was still in use.
  EXPECT_TRUE(window->Present(false, 0.5f));
  EXPECT_EQ(backend_->Statistics().presentation_views, 1u);

  // A size message of 0 x 0 only marks the resize; the real client area is used.
  SendMessageW(Hwnd(*window), WM_SIZE, SIZE_RESTORED, 0);
  EXPECT_TRUE(window->PumpMessages());
  EXPECT_EQ(backend_->TargetWidth(), static_cast<std::uint32_t>(client.cx));
  EXPECT_FALSE(window->Internals().resizePending);
  EXPECT_EQ(window->RefusedSizes(), 0u);
}

// Two kinds of bad size are treated differently: an empty area keeps the resize pending, and one
// beyond 16384 is refused, counted and forgotten.
TEST_F(SwapChainTest, EmptyOrHugeClientAreaIsNeverPassedOn) {
  auto window = Open();
  ClientWindow::Impl& impl = window->Internals();
  HWND hwnd = Hwnd(*window);
  // A window with a caption is held to a minimum size, so it becomes a bare popup that can shrink
  // to nothing. The call replaces the whole style, so WS_VISIBLE must be repeated.
  SetWindowLongPtrW(hwnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  // SWP_FRAMECHANGED makes the system apply the new style to the frame; without it the old frame
  // could still take part in the client size.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ASSERT_EQ(ClientSize(*window).cx, 0);
  // Set by hand, so the test does not depend on which messages the shrinking produced.
  impl.resizePending = true;
  EXPECT_TRUE(window->PumpMessages());
  EXPECT_TRUE(impl.resizePending);  // waits for a usable size
  EXPECT_EQ(backend_->TargetWidth(), kWidth);
  EXPECT_EQ(BufferSize(*window).cx, 400);
  EXPECT_EQ(window->RefusedSizes(), 0u);

  SetWindowPos(hwnd, nullptr, 0, 0, 17000, 100, SWP_NOMOVE | SWP_NOZORDER);
  // The system may limit the window to less than this, in which case there is nothing to refuse
  // and the checks are skipped.
  if (ClientSize(*window).cx > 16384) {
    EXPECT_TRUE(window->PumpMessages());
    EXPECT_EQ(window->RefusedSizes(), 1u);
    EXPECT_FALSE(impl.resizePending);
    EXPECT_EQ(backend_->TargetWidth(), kWidth);
    EXPECT_EQ(BufferSize(*window).cx, 400);
  }

  if (!BackendResizes()) return;
  SetWindowPos(hwnd, nullptr, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(window->PumpMessages());
  EXPECT_FALSE(impl.resizePending);
  // Without a frame the client area equals the window, so 200 x 100 arrives unchanged.
  EXPECT_EQ(backend_->TargetWidth(), 200u);
  EXPECT_EQ(BufferSize(*window).cy, 100);
}

// Present returns false while minimised and works again after the restore, on the same window and
// without reopening it.
TEST_F(SwapChainTest, MinimisedWindowPresentsNothing) {
  auto window = Open();
  ShowWindow(Hwnd(*window), SW_MINIMIZE);
  window->PumpMessages();
  EXPECT_FALSE(window->Present(true, 1.0f));
  ShowWindow(Hwnd(*window), SW_RESTORE);
  window->PumpMessages();
  EXPECT_TRUE(window->Present(true, 1.0f));
}

// A switch that fails partway must leave no trace: same client size, caption back, not fullscreen,
// and a notice that gives the reason.
TEST_F(SwapChainTest, FailedSwitchRestoresTheWindowWithANotice) {
  auto window = Open();
  ClientWindow::Impl& impl = window->Internals();
  const SIZE client_before = ClientSize(*window);
  // A real monitor for the fake output to name.
  const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  struct Case {
    const char* name;
    HRESULT desc_result;
    UINT closest_width;
    DisplaySelection selection;
    const char* notice;
  };
  // In the first two rows reading the display fails, and the notice prints the code as a signed
  // number: 0x887A0005 is -2005270523. In the third the display can be read, but 800 x 600 is
  // answered with 1024 wide.
  const Case cases[] = {
      {"display gone",
       static_cast<HRESULT>(0x887A0005u),
       800,
       {2, "", 0, 0},
       "Read selected display failed (HRESULT -2005270523); restored Windowed mode"},
      {"borderless on a gone display",
       static_cast<HRESULT>(0x887A0005u),
       800,
       {1, "", 0, 0},
       "Read selected display failed (HRESULT -2005270523); restored Windowed mode"},
      {"resolution gone",
       S_OK,
       1024,
       {2, "", 800, 600},
       "The selected fullscreen resolution is no longer available; restored Windowed mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayInfo fake;
    fake.id = "\\\\.\\FAKE7";
    fake.label = "Display 7 (Primary)";
    fake.primary = true;
    fake.desktopWidth = 800;
    fake.desktopHeight = 600;
    fake.modes = {{800, 600}};
    // The display and output lists are replaced together, with one entry each, so that the listed
    // display leads to the fake output.
    impl.displays = {fake};
    // The holder receives the raw pointer through put() and with it the fake's first reference, so
    // nothing more is added.
    DisplayOutput output;
    *output.output.put() = new FakeOutput(c.desc_result, primary, c.closest_width);
    impl.outputs.clear();
    impl.outputs.push_back(std::move(output));

    EXPECT_FALSE(window->ApplyDisplaySelection(c.selection));
    EXPECT_EQ(window->TakeDisplayNotice(), c.notice);
    // Taking a notice clears it, so it is reported once.
    EXPECT_EQ(window->TakeDisplayNotice(), "");
    EXPECT_EQ(window->CurrentDisplaySelection().mode, 0);
    EXPECT_FALSE(impl.applyingDisplayMode);
    EXPECT_FALSE(impl.FullscreenState());
    EXPECT_NE(GetWindowLongPtrW(Hwnd(*window), GWL_STYLE) & WS_CAPTION, 0);
    // Lets the messages caused by the restored style and size run before measuring.
    window->PumpMessages();
    const SIZE client = ClientSize(*window);
    EXPECT_EQ(client.cx, client_before.cx);
    EXPECT_EQ(client.cy, client_before.cy);
    EXPECT_TRUE(window->Present(true, 1.0f));
  }
}

// Borderless drops the caption and covers the desktop area of the display, and target and buffers
// follow. Going back to windowed must restore the earlier client size.
TEST_F(SwapChainTest, BorderlessCoversTheDisplayAndComesBack) {
  if (!BackendResizes()) GTEST_SKIP() << "the backend cannot resize yet";
  auto window = Open();
  if (window->Displays().empty()) GTEST_SKIP() << "no display listed";
  const DisplayInfo& display = window->Displays()[0];
  const SIZE before = ClientSize(*window);
  // Mode 1 is borderless. It passes no resolution, and the size applied is the desktop's.
  ASSERT_TRUE(window->ApplyDisplaySelection({1, display.id, 0, 0})) << window->TakeDisplayNotice();
  EXPECT_EQ(window->CurrentDisplaySelection(), (DisplaySelection{1, display.id, 0, 0}));
  EXPECT_EQ(GetWindowLongPtrW(Hwnd(*window), GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_EQ(ClientSize(*window).cx, display.desktopWidth);
  EXPECT_EQ(backend_->TargetWidth(), static_cast<std::uint32_t>(display.desktopWidth));
  EXPECT_EQ(BufferSize(*window).cy, display.desktopHeight);
  // The same selection again changes nothing.
  EXPECT_TRUE(window->ApplyDisplaySelection({1, display.id, 0, 0}));

  ASSERT_TRUE(window->ApplyDisplaySelection({0, display.id, 0, 0}));
  window->PumpMessages();
  EXPECT_EQ(ClientSize(*window).cx, before.cx);
  EXPECT_EQ(ClientSize(*window).cy, before.cy);
  EXPECT_EQ(backend_->TargetWidth(), static_cast<std::uint32_t>(before.cx));
  EXPECT_TRUE(window->Present(true, 1.0f));
}

// Systems differ in whether they allow exclusive fullscreen, so both outcomes are accepted,
// provided that mode, notice and sizes fit together.
TEST_F(SwapChainTest, AltEnterEntersExclusiveFullscreenAndReturns) {
  if (!BackendResizes()) GTEST_SKIP() << "the backend cannot resize yet";
  auto window = Open();
  if (window->Displays().empty()) GTEST_SKIP() << "no display listed";
  const SIZE before = ClientSize(*window);
  // Sent directly, so the window acts as focused even where the desktop did not give it the focus.
  SendMessageW(Hwnd(*window), WM_SETFOCUS, 0, 0);
  window->TakeEvents();

  // Enter with the Alt bit. The message just records the request, and the switch happens in the
  // pump below.
  SendMessageW(Hwnd(*window), WM_SYSKEYDOWN, VK_RETURN, 1 << 29);
  EXPECT_TRUE(window->PumpMessages());
  const std::string notice = window->TakeDisplayNotice();
  const DisplaySelection& applied = window->CurrentDisplaySelection();
  if (notice.empty()) {
    // Exclusive fullscreen at the desktop resolution of the selected display.
    EXPECT_EQ(applied.mode, 2);
    EXPECT_TRUE(window->Internals().FullscreenState());
    const std::vector<DisplayInfo>& displays = window->Displays();
    // FindDisplay turns the id into an index, so the expected size is that of the display really
    // used.
    const DisplayInfo& display = displays[FindDisplay(displays, applied.displayId)];
    EXPECT_EQ(backend_->TargetWidth(), static_cast<std::uint32_t>(display.desktopWidth));
    EXPECT_EQ(backend_->TargetHeight(), static_cast<std::uint32_t>(display.desktopHeight));
    EXPECT_TRUE(window->Present(false, 1.0f));
  } else {
    // Where the system refuses exclusive mode the game stays in its window.
    EXPECT_NE(notice.find("; restored Windowed mode"), std::string::npos) << notice;
    EXPECT_EQ(applied.mode, 0);
  }
  // The switch may bring focus events of its own, so only the last two are checked. Lost followed
  // by gained makes consumers drop held keys and then carry on.
  std::vector<WindowEvent> events = window->TakeEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].kind, WindowEventKind::FocusLost);
  EXPECT_EQ(events.back().kind, WindowEventKind::FocusGained);

  if (applied.mode == 2) {
    // Enter has to come up first. It releases the latch set by the first chord, which would
    // swallow the second one.
    SendMessageW(Hwnd(*window), WM_KEYUP, VK_RETURN, 0);
    SendMessageW(Hwnd(*window), WM_SYSKEYDOWN, VK_RETURN, 1 << 29);
    EXPECT_TRUE(window->PumpMessages());
    EXPECT_EQ(window->TakeDisplayNotice(), "");
    EXPECT_EQ(window->CurrentDisplaySelection().mode, 0);
    EXPECT_FALSE(window->Internals().FullscreenState());
  }
  // Runs any resize still pending from the return before the sizes are compared.
  window->PumpMessages();
  EXPECT_EQ(ClientSize(*window).cx, before.cx);
  EXPECT_EQ(ClientSize(*window).cy, before.cy);
  EXPECT_EQ(backend_->TargetWidth(), static_cast<std::uint32_t>(before.cx));
}

TEST_F(SwapChainTest, DisplaysAreListedWithLabels) {
  auto window = Open();
  for (const DisplayInfo& display : window->Displays()) {
    SCOPED_TRACE(display.id);
    // A search limited to position 0, which tests whether the label starts with the word.
    EXPECT_EQ(display.label.rfind("Display ", 0), 0u);
    EXPECT_GT(display.desktopWidth, 0);
    for (std::size_t i = 1; i < display.modes.size(); ++i) {
      const DisplayMode& a = display.modes[i - 1];
      const DisplayMode& b = display.modes[i];
      // Strictly ascending by width and then height, so 800 x 600 comes before 1024 x 768 and no
      // size is listed twice.
      EXPECT_TRUE(a.width < b.width || (a.width == b.width && a.height < b.height));
    }
  }
  EXPECT_EQ(window->CurrentDisplaySelection().mode, 0);
  if (!window->Displays().empty()) {
    EXPECT_EQ(window->CurrentDisplaySelection().displayId, window->Displays()[FindDisplay(window->Displays(), "")].id);
  }
}

// The Direct3D 9 backend presents through a chain of its own; the window
// keeps DXGI only to list displays and tints for brightness.
TEST(Direct3D9PresentationTest, WindowPresentsThroughTheBackend) {
  std::unique_ptr<D3d9Backend> shared = testing::MakeD3d9Backend(kWidth, kHeight);
  D3d9Backend& backend = *shared;
  ClientWindow window(backend, L"d3d9 presentation test", false, false, false);
  window.PumpMessages();
  EXPECT_STREQ(PresentationName(window), "d3d9ex");
  EXPECT_FALSE(window.Internals().swapChain);
  // Clear and ReadPixels order the channels differently: red and blue change places, so 804020 is
  // read back as 204080.
  backend.Clear(0xFF804020u, 1.0f, true, true);
  EXPECT_TRUE(window.Present(false, 1.0f));
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(backend.ReadPixels(pixels)) << backend.LastError();
  EXPECT_EQ(pixels[0], 0xFF204080u);  // brightness 1: no tint
  EXPECT_TRUE(window.Present(true, 0.5f));
  ASSERT_TRUE(backend.ReadPixels(pixels)) << backend.LastError();
  // Brightness 0.5 halves each colour channel, 20 to 10, 40 to 20 and 80 to 40, and leaves alpha
  // at FF.
  EXPECT_EQ(pixels[0], 0xFF102040u);
}

// Frames per backend. The first has none before it, so seven are checked.
constexpr std::size_t kPacedFrames = 8;

/// The event query a backend's hidden frames ended with before the latest one,
/// asked without flushing whether the device got past it. Only that query says
/// for certain what the pacing waited for: neither Direct3D nor Wine's command
/// thread promises that two queries become visible in the order they were issued.
class PreviousFrameEnd {
 public:
  virtual ~PreviousFrameEnd() = default;
  /// False while no frame before the latest was ended.
  virtual bool Issued() = 0;
  virtual bool Done() = 0;
};

class D3d9PreviousFrameEnd final : public PreviousFrameEnd {
 public:
  explicit D3d9PreviousFrameEnd(D3d9Backend& backend) : impl_(backend.Internals()) {}
  // After a Present the index stands on the slot to be used next. That slot holds the query of the
  // frame before the latest, and is still unused after the first frame.
  bool Issued() override { return impl_.hidden_frame_issued[impl_.hidden_frame]; }
  // No flush flag is passed, so asking does not push work to the device. The answer is S_OK only
  // once the device has passed the query.
  bool Done() override { return impl_.hidden_frames[impl_.hidden_frame]->GetData(nullptr, 0, 0) == S_OK; }

 private:
  D3d9Backend::Impl& impl_;
};

// The same question for Direct3D 11, where the queries belong to the window and not to the
// backend.
class D3d11PreviousFrameEnd final : public PreviousFrameEnd {
 public:
  D3d11PreviousFrameEnd(D3d11Backend& backend, ClientWindow& window) : window_(window.Internals()) {
    // The call adds a reference to the context, which the member then holds.
    backend.Device()->GetImmediateContext(context_.put());
  }
  bool Issued() override { return window_.hiddenFrameIssued[window_.hiddenFrame]; }
  bool Done() override {
    BOOL done = FALSE;
    // The return value decides: S_FALSE means that the device has not got there yet. The flag
    // keeps the question from flushing waiting commands, which could hide a missing wait.
    return context_->GetData(window_.hiddenFrames[window_.hiddenFrame].get(), &done, sizeof done,
                             D3D11_ASYNC_GETDATA_DONOTFLUSH) == S_OK;
  }

 private:
  ClientWindow::Impl& window_;
  ComRef<ID3D11DeviceContext> context_;
};

// A hidden window presents nothing, yet holds the processor to one frame
// ahead of the device as a swap chain does: frames far heavier for the device
// than for the processor never pile up behind the one being drawn.
TEST_F(SwapChainTest, HiddenWindowKeepsTheDeviceOneFrameBehind) {
  std::unique_ptr<D3d9Backend> d3d9 = testing::MakeD3d9Backend(kWidth, kHeight);
  struct Case {
    const char* name;
    Backend* backend;
  };
  const Case cases[] = {{"d3d11", backend_}, {"d3d9", d3d9.get()}};
  // Blended quads over the whole target, each one cheap to send.
  BackendDrawState blended;
  // With the depth test off, every quad is blended over the ones before instead of being rejected
  // at equal depth.
  blended.depth_test = 0;
  blended.depth_write = 0;
  blended.blend = 1;
  // Two triangles from -0.5 to 399.5 across and to 299.5 down, covering the whole target with a
  // faint white.
  const std::vector<Vertex> quad = {
      {-0.5f, -0.5f, 0.5f, 1, 0x10FFFFFFu},          {kWidth - 0.5f, -0.5f, 0.5f, 1, 0x10FFFFFFu},
      {-0.5f, kHeight - 0.5f, 0.5f, 1, 0x10FFFFFFu}, {-0.5f, kHeight - 0.5f, 0.5f, 1, 0x10FFFFFFu},
      {kWidth - 0.5f, -0.5f, 0.5f, 1, 0x10FFFFFFu},  {kWidth - 0.5f, kHeight - 0.5f, 0.5f, 1, 0x10FFFFFFu}};
  // Eight quads of 400 x 300 make 960000 blended pixels a frame from a handful of calls.
  constexpr int kQuadsPerFrame = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientWindow window(*c.backend, L"hidden pacing test", true, false, false);
    // Declared after the window and so destroyed before it, because the Direct3D 11 version refers
    // to the window's internals.
    std::unique_ptr<PreviousFrameEnd> previous;
    if (c.backend == d3d9.get()) {
      previous = std::make_unique<D3d9PreviousFrameEnd>(*d3d9);
    } else {
      previous = std::make_unique<D3d11PreviousFrameEnd>(*backend_, window);
    }
    for (std::size_t frame = 0; frame < kPacedFrames; ++frame) {
      c.backend->Clear(0xFF000000u, 1.0f, true, true);
      for (int i = 0; i < kQuadsPerFrame; ++i) {
        ASSERT_TRUE(c.backend->Draw(quad.data(), 6, 0, blended, 4)) << c.backend->LastError();
      }
      // False because nothing is shown, but this call still ends the frame and does the waiting.
      EXPECT_FALSE(window.Present(true, 1.0f));
      // Once a frame is ended, the one before it is through the device.
      ASSERT_EQ(previous->Issued(), frame > 0) << "frame " << frame;
      if (frame > 0) {
        // Asked once and without a retry: the wait must already be over when Present returns.
        EXPECT_TRUE(previous->Done()) << "frame " << frame - 1 << " still queued";
      }
    }
  }
}

}  // namespace
}  // namespace osk::renderer
