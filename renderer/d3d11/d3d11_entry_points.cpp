/*
 * Puts the platform's device, factory and shader compiler functions behind one table of function
 * pointers with plain integer arguments, so callers need no platform headers. Device and DXGI
 * factory creation are linked directly; the Direct3D 12, 11-on-12 and compiler functions are
 * looked up on first call and yield a failure code when absent. Callers read the table through
 * g_active, which points at kSystem until an override replaces it.
 */
#include "renderer/d3d11/d3d11_entry_points.h"

#include "renderer/d3d11/built_in_programs.h"

#include <windows.h>
#include <d3d11.h>
#include <d3d11on12.h>
#include <d3d12.h>
#include <d3dcompiler.h>
#include <dxgi1_4.h>

namespace osk::renderer {
namespace {

// Loaded from the system folder only, so a planted copy beside the program is
// never picked up. Modules stay loaded for the life of the process.
FARPROC SystemExport(const wchar_t* library, const char* name) {
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module == nullptr ? nullptr : GetProcAddress(module, name);
}

template <typename Function>
Function Resolve(const wchar_t* library, const char* name) {
  // Cast through void* as the platform documents for GetProcAddress results.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(SystemExport(library, name)));
}

std::int32_t MissingExport() {
  // Must run straight after the failed lookup, before another call can change the thread's last
  // error. A zero error would convert to S_OK, hence the fallback code.
  const DWORD error = GetLastError();
  return HRESULT_FROM_WIN32(error != 0 ? error : ERROR_PROC_NOT_FOUND);
}

std::int32_t CreateDevice(IDXGIAdapter* adapter, std::uint32_t driver_type, std::uint32_t flags, ID3D11Device** device,
                          ID3D11DeviceContext** context) {
  // With a single level in the list, creation fails on weaker hardware instead of settling for a
  // lower level.
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  return D3D11CreateDevice(adapter, static_cast<D3D_DRIVER_TYPE>(driver_type), nullptr, flags, &level, 1,
                           D3D11_SDK_VERSION, device, nullptr, context);
}

std::int32_t CreateFactory1(const GUID& iid, void** factory) { return CreateDXGIFactory1(iid, factory); }

std::int32_t CreateD3d12Device(IUnknown* adapter, std::uint32_t level, const GUID& iid, void** device) {
  // The static is set once, on the first call, and a null result is kept too, so a missing library
  // is not searched for again.
  static const auto create = Resolve<PFN_D3D12_CREATE_DEVICE>(L"d3d12.dll", "D3D12CreateDevice");
  if (create == nullptr) return MissingExport();
  return create(adapter, static_cast<D3D_FEATURE_LEVEL>(level), iid, device);
}

std::int32_t Create11On12Device(IUnknown* d3d12_device, std::uint32_t flags, IUnknown* queue, ID3D11Device** device,
                                ID3D11DeviceContext** context) {
  static const auto create = Resolve<PFN_D3D11ON12_CREATE_DEVICE>(L"d3d11.dll", "D3D11On12CreateDevice");
  if (create == nullptr) return MissingExport();
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  IUnknown* queues[] = {queue};
  return create(d3d12_device, flags, &level, 1, queues, 1, 0, device, context, nullptr);
}

std::int32_t Compile(const void* source, std::size_t length, const char* source_name, const D3D_SHADER_MACRO* macros,
                     ID3DInclude* include, const char* entry, const char* target, std::uint32_t flags1,
                     std::uint32_t flags2, ID3DBlob** code, ID3DBlob** errors) {
  static const auto compile = Resolve<pD3DCompile>(L"d3dcompiler_47.dll", "D3DCompile");
  if (compile == nullptr) return MissingExport();
  return compile(source, length, source_name, macros, include, entry, target, flags1, flags2, code, errors);
}

const D3d11EntryPoints kSystem{CreateDevice,       CreateFactory1, CreateD3d12Device,
                               Create11On12Device, Compile,        BuiltInProgramCode};
// Never null, so readers dereference it without a check.
const D3d11EntryPoints* g_active = &kSystem;

}  // namespace

const D3d11EntryPoints& SystemD3d11EntryPoints() { return kSystem; }

const D3d11EntryPoints& ActiveD3d11EntryPoints() { return *g_active; }

// Only the pointer is stored: the caller's table must outlive its time in use.
void OverrideD3d11EntryPoints(const D3d11EntryPoints* entries) { g_active = entries != nullptr ? entries : &kSystem; }

}  // namespace osk::renderer
