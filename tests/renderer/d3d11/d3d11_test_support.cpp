#include "tests/renderer/d3d11/d3d11_test_support.h"

#include "renderer/shaders/shader_sources.h"

#include <d3dcompiler.h>

#include <fstream>
#include <string_view>
#include <sstream>

namespace osk::renderer::testing {
namespace {

std::int32_t CompileWithStandIns(const void* source, std::size_t length, const char* name,
                                 const D3D_SHADER_MACRO* macros, ID3DInclude* include,
                                 const char* entry, const char* target, std::uint32_t flags1,
                                 std::uint32_t flags2, ID3D10Blob** code, ID3D10Blob** errors) {
  const std::string entry_point = entry != nullptr ? entry : "";
  if (name != nullptr && std::string(name) == "renderer" &&
      (entry_point == "VSMain" || entry_point == "PSMain")) {
    static const std::string stand_in = StandInMainSource();
    return SystemD3d11EntryPoints().compile(stand_in.data(), stand_in.size(), name, macros,
                                            include, entry, target, flags1, flags2, code, errors);
  }
  return SystemD3d11EntryPoints().compile(source, length, name, macros, include, entry, target,
                                          flags1, flags2, code, errors);
}

}  // namespace

std::string StandInMainSource() {
  std::ifstream file(QUORVEL_STAND_IN_PROGRAMS, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

StandInPrograms::StandInPrograms() {
  // The pixel program is the one a limited compiler refuses first.
  const std::string_view source = shaders::MainSource();
  const D3D_SHADER_MACRO macros[] = {{"WIDESCREEN", "1"}, {nullptr, nullptr}};
  ID3D10Blob* code = nullptr;
  const std::int32_t result =
      CompileShaderCached(source.data(), source.size(), "renderer", macros, nullptr, "PSMain",
                          "ps_5_0", 0, 0, &code, nullptr);
  if (code != nullptr) code->Release();
  if (SUCCEEDED(result)) return;
  ClearShaderCompileCache();
  entries_.Entries().compile = CompileWithStandIns;
  entries_.Apply();
  active_ = true;
}

StandInPrograms::~StandInPrograms() {
  if (active_) ClearShaderCompileCache();
}

}  // namespace osk::renderer::testing
