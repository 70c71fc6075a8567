/*
 * Makes the run-time compile route usable in tests without a real compiler: the lookup of built-in
 * byte code is made to find nothing, and the compile entry then serves that same byte code.
 */
#include "tests/renderer/d3d11/d3d11_test_support.h"

#include <d3dcompiler.h>

#include <string>

#include "renderer/d3d11/built_in_programs.h"

namespace osk::renderer::testing {

std::span<const std::uint8_t> NoBuiltInProgram(const char*, const char*, const char*) { return {}; }

std::int32_t CompileFromBuiltIns(const void*, std::size_t, const char* name, const D3D_SHADER_MACRO* macros,
                                 ID3DInclude*, const char* entry, const char*, std::uint32_t, std::uint32_t,
                                 ID3D10Blob** code, ID3D10Blob** errors) {
  if (errors != nullptr) *errors = nullptr;
  *code = nullptr;
  std::string text;
  // The list ends at a null name. Macros A = 1 and B without a definition give "A=1,B=".
  for (const D3D_SHADER_MACRO* m = macros; m != nullptr && m->Name != nullptr; ++m) {
    if (!text.empty()) text.push_back(',');
    text = text + m->Name + "=" + (m->Definition != nullptr ? m->Definition : "");
  }
  // Called directly, not through the entry table, where NoBuiltInProgram would find nothing.
  const std::span<const std::uint8_t> bytes = BuiltInProgramCode(name, entry, text.c_str());
  if (bytes.empty()) return E_FAIL;
  *code = new BytesBlob(bytes.data(), bytes.size());
  return S_OK;
}

RunTimePrograms::RunTimePrograms() {
  ClearShaderCompileCache();
  entries_.Entries().built_in_program = NoBuiltInProgram;
  entries_.Entries().compile = CompileFromBuiltIns;
  entries_.Apply();
}

// This body runs before entries_ is destroyed, so the cache is emptied first and the earlier
// entries return after that.
RunTimePrograms::~RunTimePrograms() { ClearShaderCompileCache(); }

}  // namespace osk::renderer::testing
