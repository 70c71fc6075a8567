// Device creation and initialisation of the Direct3D 11 backend, on the
// platform's devices and through replaced entry points for failure paths.

#include <windows.h>
#include <d3d11.h>
#include <d3d12.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/d3d11/d3d11_entry_points.h"
#include "renderer/d3d11/shader_compile_cache.h"
#include "tests/renderer/d3d11/d3d11_test_support.h"

namespace osk::renderer {
namespace {

using testing::NewMessageBlob;
using testing::ScopedEntryPoints;
using D3d11InitializeTest = testing::D3d11Test;

// Compares the whole target with one word. A failed read counts as a mismatch, and the size is
// checked first because the loop would accept an empty or short result without looking at the
// absent pixels.
bool AllPixelsAre(D3d11Backend& backend, std::uint32_t word) {
  std::vector<std::uint32_t> pixels;
  if (!backend.ReadPixels(pixels)) return false;
  // The width is widened to size_t before the multiplication, so the product is not formed in 32
  // bits.
  if (pixels.size() != static_cast<std::size_t>(backend.TargetWidth()) * backend.TargetHeight()) {
    return false;
  }
  for (std::uint32_t p : pixels) {
    if (p != word) return false;
  }
  return true;
}

// Nothing is drawn or cleared between Initialize and the read, so the black pixels have to come
// from Initialize itself.
TEST_F(D3d11InitializeTest, HardwareAndWarpDevicesStartClearedToBlack) {
  for (bool warp : {false, true}) {
    SCOPED_TRACE(warp ? "WARP" : "hardware");
    D3d11Backend backend;
    ASSERT_TRUE(backend.Initialize(64, 48, warp, nullptr, 1, 0, nullptr, false)) << backend.LastError();
    EXPECT_NE(backend.Device(), nullptr);
    // The last argument of Initialize chooses the Direct3D 12 path. With false there is no queue
    // to hand out.
    EXPECT_EQ(backend.CommandQueue(), nullptr);
    EXPECT_EQ(backend.TargetWidth(), 64u);
    EXPECT_EQ(backend.TargetHeight(), 48u);
    EXPECT_EQ(backend.TextureCount(), 1u);  // the white texture
    EXPECT_TRUE(AllPixelsAre(backend, 0xFF000000u));
  }
}

// The target size follows from logical size, render scale and aspect, while the logical size stays
// as passed. A row with an error text expects Initialize to fail and leave no device, and its
// target sizes are not looked at.
TEST_F(D3d11InitializeTest, SizeScaleAndAspect) {
  struct Case {
    const char* name;
    std::uint32_t width, height, scale, aspect;
    const char* error;
    std::uint32_t target_width, target_height;
  };
  // Scale multiplies both sides: 640 x 480 at 4 gives 2560 x 1920. Scale 5 would give 3200 x 2400,
  // well inside Direct3D 11's limit of 16384, so there the scale itself is refused, whereas 4097 *
  // 4 = 16388 is over the limit. Aspects 1 and 2 keep the width and shorten the height: 640 * 9 /
  // 16 = 360 and 800 * 10 / 16 = 500. 644 x 483 is exactly 4:3, but 644 / 8 = 80.5 is not whole,
  // so it fails on divisibility alone.
  const Case cases[] = {
      {"scale 4", 640, 480, 4, 0, nullptr, 2560, 1920},
      {"scale 5", 640, 480, 5, 0, "target dimensions / render scale / already initialized (0x80070057)", 0, 0},
      {"4097 at scale 4", 4097, 480, 4, 0, "target dimensions / render scale / already initialized (0x80070057)", 0, 0},
      {"16:9", 640, 480, 1, 1, nullptr, 640, 360},
      {"16:10", 800, 600, 1, 2, nullptr, 800, 500},
      {"644x483 widescreen", 644, 483, 1, 1, "widescreen requires a 4:3 logical surface divisible by 8x4 (0x80070057)",
       0, 0},
      {"aspect 3", 640, 480, 1, 3, "invalid aspect ratio (0x80070057)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3d11Backend backend;
    const bool ok = backend.Initialize(c.width, c.height, true, nullptr, c.scale, c.aspect, nullptr, false);
    // An assertion, because the branches below read either the sizes or the error text and make
    // sense only when the outcome is the expected one.
    ASSERT_EQ(ok, c.error == nullptr) << backend.LastError();
    if (ok) {
      EXPECT_EQ(backend.TargetWidth(), c.target_width);
      EXPECT_EQ(backend.TargetHeight(), c.target_height);
      EXPECT_EQ(backend.LogicalWidth(), c.width);
      EXPECT_EQ(backend.LogicalHeight(), c.height);
    } else {
      EXPECT_STREQ(backend.LastError(), c.error);
      EXPECT_EQ(backend.Device(), nullptr);
    }
  }
}

// The second call asks for a different size, so a backend that started over would show it in the
// width as well as in the device pointer. The refusal still sets LastError, although the backend
// goes on holding its first device.
TEST_F(D3d11InitializeTest, SecondInitializeFailsAndKeepsTheDevice) {
  D3d11Backend backend;
  ASSERT_TRUE(backend.Initialize(32, 32, true, nullptr, 1, 0, nullptr, false));
  ID3D11Device* device = backend.Device();
  EXPECT_FALSE(backend.Initialize(16, 16, true, nullptr, 1, 0, nullptr, false));
  EXPECT_STREQ(backend.LastError(), "target dimensions / render scale / already initialized (0x80070057)");
  EXPECT_EQ(backend.Device(), device);
  EXPECT_EQ(backend.TargetWidth(), 32u);
}

TEST_F(D3d11InitializeTest, InvalidEnvironmentSettingsAreRefused) {
  environment::Settings settings;
  // A single field out of range is enough. The settings are refused before a device is left
  // behind, and the text names them instead of a device step.
  settings.sun_elevation = -5;
  D3d11Backend backend;
  EXPECT_FALSE(backend.Initialize(32, 32, true, nullptr, 1, 0, &settings, false));
  EXPECT_STREQ(backend.LastError(), "environment settings (0x80070057)");
  EXPECT_EQ(backend.Device(), nullptr);
}

TEST_F(D3d11InitializeTest, CompatibleBackendSharesTheDeviceWithoutCompiling) {
  D3d11Backend backend;
  ASSERT_TRUE(backend.Initialize(32, 32, true, nullptr, 2, 0, nullptr, false));
  // Counted after the first Initialize, so whatever that call compiled is left out and a
  // compilation by CreateCompatible alone would change the number.
  const std::size_t compiled = ShaderCompilerCalls();
  std::unique_ptr<Backend> world = backend.CreateCompatible(20, 10);
  EXPECT_EQ(ShaderCompilerCalls(), compiled);
  // CreateCompatible returns the general interface; the cast is needed to reach Device() for the
  // comparison.
  auto* d3d11 = dynamic_cast<D3d11Backend*>(world.get());
  ASSERT_NE(d3d11, nullptr);
  EXPECT_EQ(d3d11->Device(), backend.Device());
  // The creator has render scale 2, so an inherited scale would give 40 here.
  EXPECT_EQ(world->TargetWidth(), 20u);  // render scale 1 whatever the creator's
  EXPECT_EQ(world->TextureCount(), 1u);
  // CreateCompatible has no bool result to fail with, so a bad size arrives as an exception. Its
  // text is the one Initialize leaves in LastError, as the 20000 wide request shows, 20000 being
  // over the 16384 limit.
  EXPECT_THROW(backend.CreateCompatible(0, 10), std::runtime_error);
  try {
    backend.CreateCompatible(20000, 10);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "target dimensions / render scale / already initialized (0x80070057)");
  }
}

// Entry points that fail in a chosen way; the rest stay the system ones.
std::int32_t FailCreateDevice(IDXGIAdapter*, std::uint32_t, std::uint32_t, ID3D11Device**, ID3D11DeviceContext**) {
  // The replacements return different codes, so the hexadecimal number in the expected text also
  // shows that the code of the failing call is passed on: this one is 0x887a0004, E_OUTOFMEMORY is
  // 0x8007000e and E_NOTIMPL is 0x80004001.
  return DXGI_ERROR_UNSUPPORTED;
}
std::int32_t FailFactory(const GUID&, void**) { return E_OUTOFMEMORY; }
std::int32_t FailD3d12Device(IUnknown*, std::uint32_t, const GUID&, void**) { return DXGI_ERROR_UNSUPPORTED; }
std::int32_t Fail11On12(IUnknown*, std::uint32_t, IUnknown*, ID3D11Device**, ID3D11DeviceContext**) {
  return E_NOTIMPL;
}
std::int32_t FailCompileQuietly(const void*, std::size_t, const char*, const D3D_SHADER_MACRO*, ID3DInclude*,
                                const char*, const char*, std::uint32_t, std::uint32_t, ID3D10Blob**,
                                ID3D10Blob** errors) {
  // A compiler may fail without any message. The out pointer is set to null so the caller does not
  // read a stale one, and the error text then has to come from the step and the code.
  if (errors != nullptr) *errors = nullptr;
  return E_FAIL;
}
std::int32_t FailCompileWithMessage(const void*, std::size_t, const char*, const D3D_SHADER_MACRO*, ID3DInclude*,
                                    const char*, const char*, std::uint32_t, std::uint32_t, ID3D10Blob**,
                                    ID3D10Blob** errors) {
  // The message is 329 characters long, 29 of prefix and 300 of x, so that it has to be cut. The
  // blob is handed to the caller through the out parameter.
  if (errors != nullptr) *errors = NewMessageBlob("renderer(12,3): error X3000: " + std::string(300, 'x'));
  return E_FAIL;
}
// Fails only the point geometry program; the others reach the compiler in use.
decltype(D3d11EntryPoints::compile) g_forward_compile = nullptr;
std::int32_t FailPointProgram(const void* source, std::size_t length, const char* name, const D3D_SHADER_MACRO* macros,
                              ID3DInclude* include, const char* entry, const char* target, std::uint32_t flags1,
                              std::uint32_t flags2, ID3D10Blob** code, ID3D10Blob** errors) {
  // Compares the characters of the entry name, not the pointers.
  if (std::string(entry) == "GSPoint") {
    return FailCompileWithMessage(source, length, name, macros, include, entry, target, flags1, flags2, code, errors);
  }
  return g_forward_compile(source, length, name, macros, include, entry, target, flags1, flags2, code, errors);
}

TEST_F(D3d11InitializeTest, FailingStepsGiveTheirTexts) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table may not capture anything.
    void (*replace)(D3d11EntryPoints&);
    bool warp;
    bool on_12;
    std::string error;
  };
  const std::string message_prefix = "shader compilation: renderer(12,3): error X3000: ";
  const Case cases[] = {
      {"device", [](D3d11EntryPoints& e) { e.create_device = FailCreateDevice; }, false, false,
       "create device (0x887a0004)"},
      {"DX12 factory", [](D3d11EntryPoints& e) { e.create_dxgi_factory1 = FailFactory; }, true, true,
       "DX12 factory (0x8007000e)"},
      {"DX12 device", [](D3d11EntryPoints& e) { e.create_d3d12_device = FailD3d12Device; }, false, true,
       "DX12 device (select DX11 if unsupported) (0x887a0004)"},
      {"vertex program without a message",
       [](D3d11EntryPoints& e) {
         // Without built-in byte code the backend has to call the compiler; otherwise the failing
         // compile function would not be reached.
         e.built_in_program = testing::NoBuiltInProgram;
         e.compile = FailCompileQuietly;
       },
       true, false, "compile VS (0x80004005)"},
      // 160 characters of the message at most.
      {"vertex program with a message",
       [](D3d11EntryPoints& e) {
         e.built_in_program = testing::NoBuiltInProgram;
         e.compile = FailCompileWithMessage;
       },
       true, false, message_prefix + std::string(160 - 29, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A program cached by an earlier test or case would be used without calling the replaced
    // compiler, and the expected failure would not happen.
    ClearShaderCompileCache();
    ScopedEntryPoints entries;
    c.replace(entries.Entries());
    entries.Apply();
    D3d11Backend backend;
    EXPECT_FALSE(backend.Initialize(32, 32, c.warp, nullptr, 1, 0, nullptr, c.on_12));
    EXPECT_EQ(std::string(backend.LastError()), c.error);
    // Holds for the Direct3D 12 cases too: a failed Initialize hands out no queue.
    EXPECT_EQ(backend.CommandQueue(), nullptr);
    // A failed backend answers later calls with its before-initialisation failures.
    std::vector<std::uint32_t> pixels;
    EXPECT_FALSE(backend.ReadPixels(pixels));
  }
  ClearShaderCompileCache();
}

TEST_F(D3d11InitializeTest, GeometryProgramsAreMadeByInitializeAndKeepThePlainText) {
  testing::RunTimePrograms programs;
  // Saved before the next line replaces it. In the other order FailPointProgram would forward to
  // itself without end.
  g_forward_compile = programs.Entries().compile;
  programs.Entries().compile = FailPointProgram;
  programs.Apply();
  D3d11Backend backend;
  EXPECT_FALSE(backend.Initialize(8, 8, true, nullptr, 2, 0, nullptr, false));
  // The compiler does supply a message here, yet the text has just the step and the code, unlike
  // the vertex program, whose message is quoted.
  EXPECT_STREQ(backend.LastError(), "compile point GS (0x80004005)");
}

// Programs come from the built-in byte code; when the device refuses it, or
// there is none, the run-time compiler makes them, once per process.
std::int32_t g_refused_creations = 0;
// Stands in for the built-in lookup. Names that the system table has no program for stay empty and
// are not counted, so the counter tells how many real programs were swapped for garbage.
std::span<const std::uint8_t> CorruptBuiltIn(const char* name, const char* entry, const char* macros) {
  // Static because the returned span does not own its bytes and is read after this function has
  // returned.
  static const std::uint8_t garbage[64] = {'D', 'X', 'B', 'C'};
  if (SystemD3d11EntryPoints().built_in_program(name, entry, macros).empty()) return {};
  ++g_refused_creations;
  return garbage;
}

TEST_F(D3d11InitializeTest, RefusedOrMissingByteCodeFallsBackToTheCompiler) {
  for (bool corrupt : {false, true}) {
    SCOPED_TRACE(corrupt ? "refused byte code" : "no byte code");
    testing::RunTimePrograms programs;
    if (corrupt) programs.Entries().built_in_program = CorruptBuiltIn;
    programs.Apply();
    g_refused_creations = 0;
    // The counter runs on from earlier work, so the test compares differences.
    const std::size_t before = ShaderCompilerCalls();
    D3d11Backend backend;
    ASSERT_TRUE(backend.Initialize(8, 8, true, nullptr, 1, 0, nullptr, false)) << backend.LastError();
    // VSMain, PSMain, GSPoint, GSLine.
    EXPECT_EQ(ShaderCompilerCalls(), before + 4);
    // One lookup for each of the four programs, each followed by a compilation. In the pass
    // without byte code CorruptBuiltIn is not installed and the count stays 0.
    EXPECT_EQ(g_refused_creations, corrupt ? 4 : 0);
    std::unique_ptr<Backend> compatible = backend.CreateCompatible(8, 8);
    EXPECT_EQ(ShaderCompilerCalls(), before + 4);  // from the cache
    // Drawing a point shows that the compiled programs work and not merely that they were created.
    // The point at (1, 1) in a target 8 wide is pixel 1 * 8 + 1 = 9, white on the black clear.
    backend.Clear(0xFF000000u, 1.0f, true, true);
    const Vertex point{1, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0};
    ASSERT_TRUE(backend.Draw(&point, 1, 0, BackendDrawState{}, 1)) << backend.LastError();
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(backend.ReadPixels(pixels));
    EXPECT_EQ(pixels[9], 0xFFFFFFFFu);
  }
}

// D3D11-on-12 made from a WARP Direct3D 11 device, after checking what the
// backend hands over: a Direct3D 12 device and its direct queue.
struct On12Probe {
  // The entry point is a plain function without a context argument, so what it saw is left in
  // statics. They outlive a test pass and are reset before each one; flags is written anew by
  // every call.
  static inline int calls = 0;
  static inline bool got_device_and_queue = false;
  static inline std::uint32_t flags = 0;
};
std::int32_t Create11On12WithWarp(IUnknown* d3d12_device, std::uint32_t flags, IUnknown* queue, ID3D11Device** device,
                                  ID3D11DeviceContext** context) {
  ++On12Probe::calls;
  On12Probe::flags = flags;
  ID3D12Device* as_device = nullptr;
  ID3D12CommandQueue* as_queue = nullptr;
  // If the first query fails the second is not made, so as_queue may still be null below. Each
  // successful query adds a reference, which the guarded releases give back.
  if (SUCCEEDED(d3d12_device->QueryInterface(__uuidof(ID3D12Device), reinterpret_cast<void**>(&as_device))) &&
      SUCCEEDED(queue->QueryInterface(__uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&as_queue)))) {
    On12Probe::got_device_and_queue = as_queue->GetDesc().Type == D3D12_COMMAND_LIST_TYPE_DIRECT;
  }
  if (as_device != nullptr) as_device->Release();
  if (as_queue != nullptr) as_queue->Release();
  // Goes to the system table, since the installed one has this function in it. The flags are
  // passed on, so the device is made with what the backend asked for.
  return SystemD3d11EntryPoints().create_device(nullptr, D3D_DRIVER_TYPE_WARP, flags, device, context);
}

TEST_F(D3d11InitializeTest, Direct3D12PathKeepsTheQueue) {
  for (bool warp : {false, true}) {
    SCOPED_TRACE(warp ? "WARP adapter" : "default adapter");
    On12Probe::calls = 0;
    On12Probe::got_device_and_queue = false;
    ScopedEntryPoints entries;
    entries.Entries().create_11on12_device = Create11On12WithWarp;
    entries.Apply();
    D3d11Backend backend;
    // Just the WARP pass may fail here. A failure on the default adapter falls through to the
    // device assertion below, which stops the test with the error text.
    if (!backend.Initialize(16, 16, warp, nullptr, 1, 0, nullptr, true) && warp) {
      // Some platforms have Direct3D 12 without its WARP adapter.
      EXPECT_EQ(std::string(backend.LastError()).rfind("DX12 WARP adapter (0x", 0), 0u) << backend.LastError();
      EXPECT_EQ(On12Probe::calls, 0);
      continue;
    }
    ASSERT_NE(backend.Device(), nullptr) << backend.LastError();
    EXPECT_EQ(On12Probe::calls, 1);
    EXPECT_TRUE(On12Probe::got_device_and_queue);
    EXPECT_EQ(On12Probe::flags, static_cast<std::uint32_t>(D3D11_CREATE_DEVICE_BGRA_SUPPORT));
    EXPECT_NE(backend.CommandQueue(), nullptr);
    EXPECT_TRUE(AllPixelsAre(backend, 0xFF000000u));

    // The change takes effect with the second Apply. By the time this entry point fails, the
    // Direct3D 12 device and queue exist, as they are its arguments, so the null queue below shows
    // that the failed backend does not keep it.
    entries.Entries().create_11on12_device = Fail11On12;
    entries.Apply();
    D3d11Backend failing;
    EXPECT_FALSE(failing.Initialize(16, 16, warp, nullptr, 1, 0, nullptr, true));
    EXPECT_STREQ(failing.LastError(), "D3D11-on-12 device (0x80004001)");
    EXPECT_EQ(failing.CommandQueue(), nullptr);
  }
}

TEST_F(D3d11InitializeTest, Direct3D12PathOnThisPlatform) {
  // Where the platform lacks D3D11-on-12 the path ends with its own text.
  D3d11Backend backend;
  // No entry point is replaced, so the outcome depends on the machine and both are accepted.
  if (backend.Initialize(16, 16, false, nullptr, 1, 0, nullptr, true)) {
    EXPECT_NE(backend.CommandQueue(), nullptr);
  } else {
    const std::string error = backend.LastError();
    // Printed because the test passes either way, and the log would otherwise not tell which path
    // was taken.
    std::printf("Direct3D 11 on 12 here: %s\n", error.c_str());
    // A failure has to name one of these two steps; the code after the bracket differs between
    // machines and is not compared.
    EXPECT_TRUE(error.rfind("D3D11-on-12 device (", 0) == 0 ||
                error.rfind("DX12 device (select DX11 if unsupported) (", 0) == 0)
        << error;
  }
}

}  // namespace
}  // namespace osk::renderer
