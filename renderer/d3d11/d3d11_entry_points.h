#pragma once

// The platform functions the Direct3D 11 backend starts from. Optional system
// libraries (d3d12.dll, d3dcompiler_47.dll) are loaded from the system folder
// by name on first use, so the program starts where one is missing. Tests put
// their own entries in place to reach failure paths and the Direct3D 12 path.

#include <cstddef>
#include <cstdint>
#include <span>

struct IUnknown;
struct IDXGIAdapter;
struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D10Blob;
struct ID3DInclude;
struct _D3D_SHADER_MACRO;
struct _GUID;

namespace osk::renderer {

/// Results are HRESULTs.
struct D3d11EntryPoints {
  /// D3D11CreateDevice asking for feature level 11_0 only, SDK version 7.
  std::int32_t (*create_device)(IDXGIAdapter* adapter, std::uint32_t driver_type, std::uint32_t flags,
                                ID3D11Device** device, ID3D11DeviceContext** context);
  std::int32_t (*create_dxgi_factory1)(const _GUID& iid, void** factory);
  /// D3D12CreateDevice from d3d12.dll.
  std::int32_t (*create_d3d12_device)(IUnknown* adapter, std::uint32_t minimum_feature_level, const _GUID& iid,
                                      void** device);
  /// D3D11On12CreateDevice with feature level 11_0, one queue, node mask 0.
  std::int32_t (*create_11on12_device)(IUnknown* d3d12_device, std::uint32_t flags, IUnknown* queue,
                                       ID3D11Device** device, ID3D11DeviceContext** context);
  /// D3DCompile from d3dcompiler_47.dll.
  std::int32_t (*compile)(const void* source, std::size_t length, const char* source_name,
                          const _D3D_SHADER_MACRO* macros, ID3DInclude* include, const char* entry_point,
                          const char* target, std::uint32_t flags1, std::uint32_t flags2, ID3D10Blob** code,
                          ID3D10Blob** errors);
  /// The byte code built with the client for a program (macros as
  /// NAME=VALUE,...); empty when there is none.
  std::span<const std::uint8_t> (*built_in_program)(const char* source_name, const char* entry, const char* macros);
};

const D3d11EntryPoints& SystemD3d11EntryPoints();
/// The entries in use: the system ones unless a test has put others in place.
const D3d11EntryPoints& ActiveD3d11EntryPoints();
/// Puts `entries` in place (null: back to the system ones). Main thread only.
void OverrideD3d11EntryPoints(const D3d11EntryPoints* entries);

}  // namespace osk::renderer
