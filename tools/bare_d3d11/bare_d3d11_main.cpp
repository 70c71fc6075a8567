// The smallest program that shows a window the way the client does: a
// Direct3D 11 device and a flip swap chain of the client's size and format,
// a cleared frame presented with vsync until the time or frame limit. With
// --draw 1 every frame also draws a full-screen triangle whose pixel program
// reads a constant buffer written that frame: the least a renderer does.
// Its resident memory and its time to the first presented frame are what
// the platform costs before any work of the client's own.
//
// bare_d3d11 [--width N] [--height N] [--duration-ms N] [--frames N] [--draw 0|1]
// Prints "peak_working_set_bytes N" and "frames N".

#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi1_2.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Settings {
  UINT width = 960;
  UINT height = 720;
  // This counts only while frames is 0; a frame limit switches the time limit off.
  ULONGLONG duration_ms = 20000;
  ULONGLONG frames = 0;  // 0: no frame limit
  bool draw = false;
};

// WindowProc sets this while wmain dispatches messages on the same thread, so a plain bool is
// enough.
bool g_closed = false;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    // Returning without DefWindowProcW keeps the window alive, since the default handling of
    // WM_CLOSE destroys it. wmain destroys it after releasing the swap chain.
    g_closed = true;
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

Settings ParseSettings(int argc, wchar_t** argv) {
  Settings s;
  // Arguments are read as pairs of name and value. A last name without a value is ignored, an
  // unknown name is skipped with its value, and a value that is not a number reads as 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring name = argv[i];
    const unsigned long long value = std::wcstoull(argv[i + 1], nullptr, 10);
    if (name == L"--width") s.width = static_cast<UINT>(value);
    if (name == L"--height") s.height = static_cast<UINT>(value);
    if (name == L"--duration-ms") s.duration_ms = value;
    if (name == L"--frames") s.frames = value;
    if (name == L"--draw") s.draw = value != 0;
  }
  return s;
}

int Fail(const char* what, HRESULT result) {
  std::fprintf(stderr, "bare_d3d11: %s failed (0x%08lx)\n", what, static_cast<unsigned long>(result));
  return 1;
}

// A full-screen triangle shaded from a constant buffer.
constexpr char kProgramSource[] =
    "cbuffer Frame : register(b0) { float4 colour; };"
    "float4 VS(uint id : SV_VertexID) : SV_POSITION {"
    "  float2 uv = float2((id << 1) & 2, id & 2);"
    "  return float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0); }"
    "float4 PS(float4 p : SV_POSITION) : SV_TARGET { return colour; }";

// Holds one reference to each object, which wmain releases. A null vs means that drawing is off.
struct DrawObjects {
  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  ID3D11Buffer* constants = nullptr;
};

// The platform's run-time compiler handles a program this simple.
HRESULT CreateDrawObjects(ID3D11Device* device, DrawObjects& out) {
  using Compile = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const void*, void*, const char*, const char*, UINT,
                                   UINT, ID3DBlob**, ID3DBlob**);
  const HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
  if (compiler == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  // Compile matches D3DCompile with the macro and include parameters as plain pointers; both are
  // passed as null.
  const auto compile = reinterpret_cast<Compile>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DCompile")));
  if (compile == nullptr) return E_NOINTERFACE;
  ID3DBlob* vs_code = nullptr;
  ID3DBlob* ps_code = nullptr;
  // sizeof counts the terminating zero, which is not part of the source text.
  const SIZE_T length = sizeof(kProgramSource) - 1;
  HRESULT hr = compile(kProgramSource, length, "bare", nullptr, nullptr, "VS", "vs_5_0", 0, 0, &vs_code, nullptr);
  if (SUCCEEDED(hr))
    hr = compile(kProgramSource, length, "bare", nullptr, nullptr, "PS", "ps_5_0", 0, 0, &ps_code, nullptr);
  // Each step runs only if the one before succeeded, so a failure falls through to the two
  // releases with its own code still in hr.
  if (SUCCEEDED(hr)) {
    hr = device->CreateVertexShader(vs_code->GetBufferPointer(), vs_code->GetBufferSize(), nullptr, &out.vs);
  }
  if (SUCCEEDED(hr)) {
    hr = device->CreatePixelShader(ps_code->GetBufferPointer(), ps_code->GetBufferSize(), nullptr, &out.ps);
  }
  if (vs_code != nullptr) vs_code->Release();
  if (ps_code != nullptr) ps_code->Release();
  if (FAILED(hr)) return hr;
  D3D11_BUFFER_DESC desc{};
  // One float4 takes 16 bytes, and Direct3D 11 wants constant buffer sizes in multiples of 16.
  desc.ByteWidth = 16;
  // Default usage lets UpdateSubresource write the buffer each frame; a dynamic buffer would have
  // to be mapped.
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  return device->CreateBuffer(&desc, nullptr, &out.constants);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const Settings settings = ParseSettings(argc, argv);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = L"BareD3d11";
  if (RegisterClassExW(&window_class) == 0) return Fail("RegisterClassEx", HRESULT_FROM_WIN32(GetLastError()));
  RECT rect{0, 0, static_cast<LONG>(settings.width), static_cast<LONG>(settings.height)};
  // Grows the rectangle by the frame and title bar, so that the client area, not the whole window,
  // gets the requested size.
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  const HWND hwnd =
      CreateWindowExW(0, window_class.lpszClassName, L"bare_d3d11", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) return Fail("CreateWindowEx", HRESULT_FROM_WIN32(GetLastError()));
  ShowWindow(hwnd, SW_SHOW);

  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, &level,
                                 1, D3D11_SDK_VERSION, &device, nullptr, &context);
  if (FAILED(hr)) return Fail("D3D11CreateDevice", hr);
  IDXGIDevice1* dxgi_device = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory2* factory = nullptr;
  // The swap chain must come from the factory behind this device's adapter, so the path goes from
  // device to adapter to factory instead of creating a new factory.
  hr = device->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void**>(&dxgi_device));
  if (SUCCEEDED(hr)) hr = dxgi_device->GetAdapter(&adapter);
  if (SUCCEEDED(hr)) hr = adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return Fail("DXGI factory", hr);
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = settings.width;
  desc.Height = settings.height;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  // Flip swap chains take no multisampling and need at least two buffers.
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  IDXGISwapChain1* chain = nullptr;
  hr = factory->CreateSwapChainForHwnd(device, hwnd, &desc, nullptr, nullptr, &chain);
  if (FAILED(hr)) return Fail("CreateSwapChainForHwnd", hr);
  // At most one frame may wait in the queue, so the loop cannot run several frames ahead of the
  // screen.
  dxgi_device->SetMaximumFrameLatency(1);
  ID3D11Texture2D* buffer = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  // With flip-discard in Direct3D 11, buffer 0 stands for the current back buffer after each
  // Present, so this one view serves every frame.
  hr = chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer));
  if (SUCCEEDED(hr)) hr = device->CreateRenderTargetView(buffer, nullptr, &view);
  if (FAILED(hr)) return Fail("back buffer view", hr);
  DrawObjects draw;
  if (settings.draw && FAILED(hr = CreateDrawObjects(device, draw))) return Fail("draw programs", hr);
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(settings.width), static_cast<float>(settings.height),
                                0.0f, 1.0f};

  // The clock starts after setup, so the duration covers only the frame loop.
  const ULONGLONG start = GetTickCount64();
  ULONGLONG frames = 0;
  while (!g_closed) {
    MSG message;
    // Empties the message queue without blocking. If a message closes the window, the current
    // frame is still presented before the loop ends.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Presenting a flip swap chain unbinds the back buffer, so the target has to be bound again
    // each frame.
    context->OMSetRenderTargets(1, &view, nullptr);
    context->ClearRenderTargetView(view, black);
    if (draw.vs != nullptr) {
      // The grey climbs from 0 at frame 0 to 1 at frame 255 and starts over at frame 256.
      const float grey = static_cast<float>(frames % 256) / 255.0f;
      const float colour[4] = {grey, grey, grey, 1.0f};
      context->UpdateSubresource(draw.constants, 0, nullptr, colour, 0, 0);
      context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
      context->VSSetShader(draw.vs, nullptr, 0);
      context->PSSetShader(draw.ps, nullptr, 0);
      context->PSSetConstantBuffers(0, 1, &draw.constants);
      context->RSSetViewports(1, &viewport);
      // No vertex buffer is bound: ids 0, 1 and 2 become (-1, 1), (3, 1) and (-1, -3), a clockwise
      // triangle that covers the whole target and passes the default back-face culling.
      context->Draw(3, 0);
    }
    // Waits for one vertical blank. An occluded window returns a success status, so it does not
    // end the run.
    hr = chain->Present(1, 0);
    if (FAILED(hr)) return Fail("Present", hr);
    ++frames;
    // Both limits are checked after a present, so at least one frame is shown whatever their
    // values.
    if (settings.frames != 0 && frames >= settings.frames) break;
    if (settings.frames == 0 && GetTickCount64() - start >= settings.duration_ms) break;
  }
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  std::printf("peak_working_set_bytes %llu\nframes %llu\n",
              static_cast<unsigned long long>(counters.PeakWorkingSetSize), frames);
  std::fflush(stdout);
  // Drops the context's own references to the view, shaders and buffer, so that the releases below
  // can free them.
  context->ClearState();
  if (draw.constants != nullptr) draw.constants->Release();
  if (draw.ps != nullptr) draw.ps->Release();
  if (draw.vs != nullptr) draw.vs->Release();
  view->Release();
  buffer->Release();
  chain->Release();
  factory->Release();
  adapter->Release();
  dxgi_device->Release();
  context->Release();
  device->Release();
  // The window goes last because the swap chain was created on it.
  DestroyWindow(hwnd);
  return 0;
}
