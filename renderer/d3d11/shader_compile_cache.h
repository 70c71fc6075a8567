#pragma once

// D3DCompile behind a process-wide cache keyed by source, names, target,
// flags and macros, so a compatible backend costs no compilation.

#include <cstddef>
#include <cstdint>

struct ID3D10Blob;
struct ID3DInclude;
struct _D3D_SHADER_MACRO;

namespace osk::renderer {

/// Same arguments and HRESULT as D3DCompile. A call with an include handler
/// is not cached. On a hit `errors` (when given) becomes null.
std::int32_t CompileShaderCached(const void* source, std::size_t length, const char* source_name,
                                 const _D3D_SHADER_MACRO* macros, ID3DInclude* include, const char* entry_point,
                                 const char* target, std::uint32_t flags1, std::uint32_t flags2, ID3D10Blob** code,
                                 ID3D10Blob** errors);

/// Compilations that reached the compiler since the process started.
std::size_t ShaderCompilerCalls();
/// Drops every cached program (tests that replace the compiler use it).
void ClearShaderCompileCache();

}  // namespace osk::renderer
