/*
 * Creates the swap chain, resizes it, paces hidden runs and presents finished frames.
 * BuildSwapChain picks one of three paths that the other methods then follow: Direct3D 9, which
 * presents by itself, plain Direct3D 11, and Direct3D 11 on 12, which draws into wrapped back
 * buffers. Before buffers are resized, WaitForQueue drops the references to them and lets the
 * processor wait for the device. Errors are thrown as exceptions, while a frame that was not shown
 * makes Present return false.
 */
#include <stdexcept>
#include <string>

#include "renderer/backend.h"
#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/d3d9/d3d9_backend.h"
#include "renderer/frame_profiler.h"
#include "renderer/throw_if_failed.h"
#include "renderer/window/client_window_impl.h"

namespace osk::renderer {
namespace {

constexpr UINT kAllowTearing = 0x800;  // DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING
// Valid only with sync interval 0, outside exclusive fullscreen and on a chain created with
// kAllowTearing; Present checks all three.
constexpr UINT kPresentAllowTearing = 0x200;
// Limits the fence wait in WaitForQueue to ten seconds, so a hung device ends in an error and not
// in a frozen game.
constexpr DWORD kResizeWaitMs = 10000;

}  // namespace

// Tries the flip model first and falls back to the older creation call. With legacyPresent the
// flip attempt is skipped, except for Direct3D 11 on 12, which cannot present any other way.
void ClientWindow::Impl::BuildSwapChain(bool legacyPresent) {
  d3d11 = dynamic_cast<D3d11Backend*>(backend);
  d3d9 = dynamic_cast<D3d9Backend*>(backend);
  if (d3d11 == nullptr) {
    // The Direct3D 9 backend (and any other) presents by itself; DXGI only
    // lists the displays.
    ThrowIfFailed(CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(factory.put())),
                  "DX9 display enumeration");
    factory->MakeWindowAssociation(hwnd, DXGI_MWA_NO_ALT_ENTER);
    return;
  }
  ID3D11Device* device = d3d11->Device();
  if (device == nullptr) ThrowIfFailed(E_POINTER, "DXGI device");
  // Walks from the device to its adapter and on to the factory, because the swap chain has to come
  // from the factory that the device belongs to.
  ComRef<IDXGIDevice> dxgi_device;
  ThrowIfFailed(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgi_device.put())),
                "DXGI device");
  ComRef<IDXGIAdapter> adapter;
  ThrowIfFailed(dxgi_device->GetAdapter(adapter.put()), "DXGI adapter");
  ThrowIfFailed(adapter->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(factory.put())), "DXGI factory");
  ComRef<ID3D11On12Device> on12;
  d3d11On12 = SUCCEEDED(device->QueryInterface(__uuidof(ID3D11On12Device), reinterpret_cast<void**>(on12.put())));
  // A Direct3D 12 swap chain is created on the command queue, not on the device.
  IUnknown* presenter = d3d11On12 ? static_cast<IUnknown*>(d3d11->CommandQueue()) : static_cast<IUnknown*>(device);
  if (presenter == nullptr) {
    throw std::runtime_error("DX12 presentation requires its command queue");
  }

  const UINT width = backend->TargetWidth();
  const UINT height = backend->TargetHeight();
  ComRef<IDXGIFactory2> factory2;
  // IDXGIFactory2 is what offers CreateSwapChainForHwnd; where it is absent, the fallback below
  // does the work.
  if ((!legacyPresent || d3d11On12) && SUCCEEDED(factory.As(&factory2))) {
    ComRef<IDXGIFactory5> factory5;
    BOOL tearing = FALSE;
    if (SUCCEEDED(factory.As(&factory5)) &&
        SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, sizeof(tearing))) &&
        tearing) {
      // The flag must be present at creation and again at every ResizeBuffers, so it is kept in
      // swapChainFlags.
      swapChainFlags |= kAllowTearing;
    }
    // Prefers flip discard and tries flip sequential where the system does not know the newer
    // effect.
    for (const DXGI_SWAP_EFFECT effect : {DXGI_SWAP_EFFECT_FLIP_DISCARD, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL}) {
      DXGI_SWAP_CHAIN_DESC1 desc{};
      desc.Width = width;
      desc.Height = height;
      desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
      desc.Stereo = FALSE;
      // Flip-model buffers cannot be multisampled, and they need at least two buffers.
      desc.SampleDesc = {1, 0};
      desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
      desc.BufferCount = 2;
      desc.Scaling = DXGI_SCALING_STRETCH;
      desc.SwapEffect = effect;
      desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
      desc.Flags = swapChainFlags;
      ComRef<IDXGISwapChain1> chain;
      if (SUCCEEDED(factory2->CreateSwapChainForHwnd(presenter, hwnd, &desc, nullptr, nullptr, chain.put()))) {
        ThrowIfFailed(chain.As(&swapChain), "Flip swap chain");
        swapEffect = effect;
        flipModel = true;
        break;
      }
    }
  }
  const bool flip_created = swapChain.get() != nullptr;
  if (!flip_created) {
    // Assigned, not added, so a tearing flag set for the failed flip attempt is dropped. The new
    // flag lets exclusive fullscreen change the display resolution.
    swapChainFlags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = width;
    desc.BufferDesc.Height = height;
    desc.BufferDesc.RefreshRate = {0, 0};
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    desc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = hwnd;
    // Starts windowed in any case; ApplyDisplayMode enters exclusive mode later.
    desc.Windowed = TRUE;
    desc.SwapEffect = d3d11On12 ? DXGI_SWAP_EFFECT_FLIP_DISCARD : DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = swapChainFlags;
    swapEffect = desc.SwapEffect;
    flipModel = d3d11On12;
    ThrowIfFailed(factory->CreateSwapChain(presenter, &desc, swapChain.put()), "Swap chain creation");
  }
  if (flip_created && !d3d11On12) {
    ComRef<IDXGIDevice1> device1;
    if (SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void**>(device1.put())))) {
      // Lets at most one frame wait for display, which keeps the delay between input and picture
      // short.
      ThrowIfFailed(device1->SetMaximumFrameLatency(1), "Presentation queue limit");
    }
  }
  // Stops DXGI from handling Alt+Enter by itself, which would change fullscreen state without
  // updating selection.
  factory->MakeWindowAssociation(hwnd, DXGI_MWA_NO_ALT_ENTER);
  device->GetImmediateContext(immediateContext.put());
  if (d3d11On12) WrapBackBuffers();
}

// Gives each Direct3D 12 back buffer a Direct3D 11 face that Present can draw to. Has to run again
// after each ResizeBuffers, since WaitForQueue has dropped the old wrappers.
void ClientWindow::Impl::WrapBackBuffers() {
  ThrowIfFailed(swapChain.As(&swapChain3), "DX12 swap chain interface");
  ThrowIfFailed(
      d3d11->Device()->QueryInterface(__uuidof(ID3D11On12Device), reinterpret_cast<void**>(interopDevice.put())),
      "DX12 interop interface");
  DXGI_SWAP_CHAIN_DESC desc{};
  ThrowIfFailed(swapChain->GetDesc(&desc), "DX12 buffer count");
  wrappedBackBuffers.resize(desc.BufferCount);
  for (UINT i = 0; i < desc.BufferCount; ++i) {
    ComRef<ID3D12Resource> buffer;
    ThrowIfFailed(swapChain->GetBuffer(i, __uuidof(ID3D12Resource), reinterpret_cast<void**>(buffer.put())),
                  "DX12 back buffer");
    D3D11_RESOURCE_FLAGS flags{};
    flags.BindFlags = D3D11_BIND_RENDER_TARGET;
    // Drawing expects the buffer as a render target, and releasing the wrapper moves it to the
    // present state that the swap chain needs.
    ThrowIfFailed(interopDevice->CreateWrappedResource(buffer.get(), &flags, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                       D3D12_RESOURCE_STATE_PRESENT, __uuidof(ID3D11Texture2D),
                                                       reinterpret_cast<void**>(wrappedBackBuffers[i].put())),
                  "Wrap DX12 back buffer");
  }
}

// Direct3D wants nothing bound to the buffers and their work sent before they
// are resized or change fullscreen state. Wine's command thread also keeps the
// last target it drew to as current until it runs later work, so the device is
// let finish what is queued before the buffers go.
void ClientWindow::Impl::SettleQueue() {
  // Returns at once for Direct3D 11 on 12, where WaitForQueue waits on a fence instead.
  if (d3d11 == nullptr || d3d11On12 || !immediateContext) return;
  d3d11->ReleasePresentationViews();
  immediateContext->OMSetRenderTargets(0, nullptr, nullptr);
  // The targets were unbound behind the backend's back, so what it remembers of the bound state no
  // longer holds.
  backend->InvalidateState();
  if (!settleQuery) {
    const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
    ThrowIfFailed(d3d11->Device()->CreateQuery(&desc, settleQuery.put()), "Queue settle query");
  }
  // An event query completes once the device has finished all work sent before it. The flush is
  // needed, or the query could sit unsent while the loop below waits for it.
  immediateContext->End(settleQuery.get());
  immediateContext->Flush();
  BOOL done = FALSE;
  while (immediateContext->GetData(settleQuery.get(), &done, sizeof done, 0) == S_FALSE) Sleep(1);
}

// Makes the back buffers free to resize. Plain Direct3D 11 is done after SettleQueue; Direct3D 11
// on 12 goes on to drop its wrappers and wait for the command queue.
void ClientWindow::Impl::WaitForQueue() {
  // The backend's views on the buffers hold them; a resize needs them gone.
  if (d3d11 != nullptr) d3d11->ReleasePresentationViews();
  SettleQueue();
  if (!d3d11On12 || !immediateContext || d3d11 == nullptr) return;
  immediateContext->ClearState();
  backend->InvalidateState();
  // The wrappers go before the flush, because Direct3D 11 puts off destroying objects until its
  // work is flushed.
  wrappedBackBuffers.clear();
  immediateContext->Flush();
  ID3D12CommandQueue* queue = d3d11->CommandQueue();
  if (queue == nullptr) return;
  if (!resizeFence) {
    ComRef<ID3D12Device> device;
    ThrowIfFailed(queue->GetDevice(__uuidof(ID3D12Device), reinterpret_cast<void**>(device.put())),
                  "DX12 fence device");
    ThrowIfFailed(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                      reinterpret_cast<void**>(resizeFence.put())),
                  "DX12 resize fence");
  }
  // Each wait uses a new, higher value, so a signal from an earlier wait cannot satisfy it. The
  // fence starts at 0 and the first wait signals 1.
  ++resizeFenceValue;
  ThrowIfFailed(queue->Signal(resizeFence.get(), resizeFenceValue), "DX12 resize signal");
  if (resizeFence->GetCompletedValue() >= resizeFenceValue) return;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) throw std::runtime_error("Cannot create DX12 resize event");
  const HRESULT request = resizeFence->SetEventOnCompletion(resizeFenceValue, event);
  const DWORD waited = SUCCEEDED(request) ? WaitForSingleObject(event, kResizeWaitMs) : WAIT_FAILED;
  // Closed before either result is checked, so an exception does not leak the handle.
  CloseHandle(event);
  ThrowIfFailed(request, "DX12 resize completion");
  if (waited != WAIT_OBJECT_0) throw std::runtime_error("DX12 resize completion timed out");
}

// No swap chain or a failed query counts as not fullscreen, so a caller that sees true may use
// swapChain.
bool ClientWindow::Impl::FullscreenState() const {
  if (!swapChain) return false;
  BOOL fullscreen = FALSE;
  if (FAILED(swapChain->GetFullscreenState(&fullscreen, nullptr))) return false;
  return fullscreen != FALSE;
}

// Brings the render target and the buffers to the client size. With force, the buffers are resized
// even at an equal size, as a flip chain needs after a fullscreen change. The early returns for a
// minimised or empty window leave resizePending set.
void ClientWindow::Impl::ResizeSwapChain(bool force) {
  if ((!swapChain && d3d9 == nullptr) || hwnd == nullptr || IsMinimised()) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  // Widened before subtracting, so the difference cannot overflow.
  const long long width = static_cast<long long>(client.right) - client.left;
  const long long height = static_cast<long long>(client.bottom) - client.top;
  // A zero area (minimised, or a window squeezed to nothing) waits for a
  // later frame; a client beyond what a target can hold is never passed on.
  if (width <= 0 || height <= 0) return;
  if (width > kMaxClientSide || height > kMaxClientSide) {
    RefuseSize("client size", width, height);
    // Cleared here, so that the refused size is not tried and reported again on every frame.
    resizePending = false;
    return;
  }
  const auto new_width = static_cast<UINT>(width);
  const auto new_height = static_cast<UINT>(height);
  DXGI_SWAP_CHAIN_DESC desc{};
  if (swapChain) ThrowIfFailed(swapChain->GetDesc(&desc), "Read swap chain size");
  // The backend's target and the swap chain are compared separately, since either may already have
  // the new size while the other does not.
  if (new_width != backend->TargetWidth() || new_height != backend->TargetHeight()) {
    if (!backend->Resize(new_width, new_height)) throw std::runtime_error(backend->LastError());
  }
  if (swapChain && (force || new_width != desc.BufferDesc.Width || new_height != desc.BufferDesc.Height)) {
    WaitForQueue();
    // Zero buffers and the unknown format keep what the chain has. The flags are not kept by
    // themselves and must match those from creation.
    ThrowIfFailed(swapChain->ResizeBuffers(0, new_width, new_height, DXGI_FORMAT_UNKNOWN, swapChainFlags),
                  "Resize display buffers");
    if (d3d11On12) WrapBackBuffers();
  }
  resizePending = false;
  if (captured) {
    // The clip rectangle follows the new client area.
    SetCapture(false);
    SetCapture(true);
  }
}

// Without a swap chain nothing would stop the processor from queueing frame
// after frame of device work, to be waited for all at once at the next
// read-back or at exit; a hidden run is paced by the device like a shown one.
void ClientWindow::Impl::PrepareHiddenFrames() {
  // Sets the backend pointers that BuildSwapChain sets for a shown window; EndHiddenFrame relies
  // on them.
  d3d9 = dynamic_cast<D3d9Backend*>(backend);
  d3d11 = dynamic_cast<D3d11Backend*>(backend);
  if (d3d11 == nullptr || d3d11->Device() == nullptr) return;
  ID3D11Device* device = d3d11->Device();
  device->GetImmediateContext(immediateContext.put());
  const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
  for (ComRef<ID3D11Query>& query : hiddenFrames) {
    ThrowIfFailed(device->CreateQuery(&desc, query.put()), "Hidden frame query");
  }
}

// Uses two queries in turn to keep the processor about one frame ahead. Frame 1 ends query 0,
// moves to query 1, finds it unused and returns. Frame 2 ends query 1, moves back to query 0 and
// waits until frame 1 is finished.
void ClientWindow::Impl::EndHiddenFrame() {
  if (d3d9 == nullptr && (!immediateContext || !hiddenFrames[0])) return;
  if (FrameProfiler* profiler = g_frameProfiler) profiler->EndGpuFrame();
  if (d3d9 != nullptr) {
    if (!d3d9->EndHiddenFrame()) throw std::runtime_error(d3d9->LastError());
    return;
  }
  immediateContext->End(hiddenFrames[hiddenFrame].get());
  hiddenFrameIssued[hiddenFrame] = true;
  immediateContext->Flush();
  hiddenFrame ^= 1u;
  // On the first frame the other query has never been ended, so there is nothing to wait for.
  if (!hiddenFrameIssued[hiddenFrame]) return;
  BOOL done = FALSE;
  while (immediateContext->GetData(hiddenFrames[hiddenFrame].get(), &done, sizeof done, 0) == S_FALSE) Sleep(1);
}

// Returns true when the frame was handed over for display, and false for a hidden, minimised or
// fully covered window, which lets the caller tell that nothing was seen. Failures are thrown.
bool ClientWindow::Impl::Present(bool vsync, float brightness) {
  if (hwnd == nullptr) {
    EndHiddenFrame();
    return false;
  }
  if (d3d9 != nullptr) {
    // Brightness is a tint pass on this renderer; exactly 1 needs none.
    if (!(brightness == 1.0f) && !d3d9->TintFrame({brightness, brightness, brightness}, {0.0f, 0.0f, 0.0f})) {
      throw std::runtime_error(d3d9->LastError());
    }
    if (!d3d9->Present(hwnd, vsync)) throw std::runtime_error(d3d9->LastError());
    return true;
  }
  if (!swapChain || hwnd == nullptr) return false;
  // The profile's GPU frame ends once the frame is in the swap chain, also when minimised.
  if (IsMinimised()) {
    if (FrameProfiler* profiler = g_frameProfiler) profiler->EndGpuFrame();
    return false;
  }
  ComRef<ID3D11Texture2D> buffer;
  ID3D11Resource* wrapped = nullptr;
  if (d3d11On12) {
    // With Direct3D 12 the current back buffer changes from frame to frame, so the matching
    // wrapper is looked up each time.
    const UINT index = swapChain3->GetCurrentBackBufferIndex();
    if (index >= wrappedBackBuffers.size()) {
      throw std::runtime_error("DX12 back buffer index out of range");
    }
    wrapped = wrappedBackBuffers[index].get();
    ThrowIfFailed(wrapped->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(buffer.put())),
                  "Swap chain buffer");
    // A wrapped buffer may be drawn to only between acquire and release.
    interopDevice->AcquireWrappedResources(&wrapped, 1);
  } else {
    // In Direct3D 11 buffer 0 is always the one to draw to, whichever buffer is behind it.
    ThrowIfFailed(swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(buffer.put())),
                  "Swap chain buffer");
  }
  const bool drawn = d3d11->Present(buffer.get(), {brightness, brightness, brightness});
  if (FrameProfiler* profiler = g_frameProfiler) profiler->EndGpuFrame();
  // Released before the drawing result is checked, so the buffer is given back even when an
  // exception follows.
  if (wrapped != nullptr) interopDevice->ReleaseWrappedResources(&wrapped, 1);
  if (!drawn) throw std::runtime_error(backend->LastError());
  UINT flags = 0;
  if (!vsync && (swapChainFlags & kAllowTearing) != 0) {
    BOOL fullscreen = FALSE;
    // Asks DXGI for the current state and not selection, since the system can end exclusive mode
    // by itself and Present rejects the tearing flag in it.
    ThrowIfFailed(swapChain->GetFullscreenState(&fullscreen, nullptr), "Read fullscreen state");
    if (!fullscreen) flags = kPresentAllowTearing;
  }
  // Sends the recorded Direct3D 11 work to the Direct3D 12 queue; it must arrive there before the
  // present.
  if (d3d11On12) immediateContext->Flush();
  const HRESULT result = swapChain->Present(vsync ? 1 : 0, flags);
  ThrowIfFailed(result, "Present");
  // DXGI reports a covered window with a success status other than S_OK, which passes
  // ThrowIfFailed and gives false here.
  return result == S_OK;
}

bool ClientWindow::Present(bool vsync, float brightness) { return impl_->Present(vsync, brightness); }

// Names the presentation path in use as fixed text. Direct3D 9 is tested before the swap chain
// because it has none, and "discard" is what remains for the older, non-flip chain.
const char* PresentationName(const ClientWindow& window) {
  const ClientWindow::Impl& impl = window.Internals();
  if (impl.hwnd == nullptr) return "none";
  if (impl.d3d9 != nullptr) return "d3d9ex";
  if (!impl.swapChain) return "none";
  if (impl.swapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD) return "flip_discard";
  if (impl.swapEffect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL) return "flip_sequential";
  return "discard";
}

}  // namespace osk::renderer
