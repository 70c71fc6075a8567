#include "tests/renderer/d3d11/d3d11_test_support.h"

#include "renderer/shaders/shader_sources.h"

#include <d3dcompiler.h>

#include <fstream>
#include <string_view>
#include <sstream>

namespace osk::renderer::testing {
namespace {

// Which programs the stand-ins serve while a StandInPrograms is alive.
bool g_main_stand_ins = false;
bool g_palette_stand_ins = false;

std::string FileText(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::int32_t CompileWithStandIns(const void* source, std::size_t length, const char* name,
                                 const D3D_SHADER_MACRO* macros, ID3DInclude* include,
                                 const char* entry, const char* target, std::uint32_t flags1,
                                 std::uint32_t flags2, ID3D10Blob** code, ID3D10Blob** errors) {
  const std::string source_name = name != nullptr ? name : "";
  const std::string entry_point = entry != nullptr ? entry : "";
  const std::string* stand_in = nullptr;
  if (g_main_stand_ins && source_name == "renderer" &&
      (entry_point == "VSMain" || entry_point == "PSMain")) {
    static const std::string main = StandInMainSource();
    stand_in = &main;
  } else if (g_palette_stand_ins && source_name == "palette terrain") {
    static const std::string palette = StandInPaletteSource();
    stand_in = &palette;
  }
  if (stand_in != nullptr) {
    return SystemD3d11EntryPoints().compile(stand_in->data(), stand_in->size(), name, macros,
                                            include, entry, target, flags1, flags2, code, errors);
  }
  return SystemD3d11EntryPoints().compile(source, length, name, macros, include, entry, target,
                                          flags1, flags2, code, errors);
}

bool Compiles(std::string_view source, const char* name, const char* entry) {
  const D3D_SHADER_MACRO macros[] = {{"WIDESCREEN", "1"}, {nullptr, nullptr}};
  ID3D10Blob* code = nullptr;
  const std::int32_t result = CompileShaderCached(source.data(), source.size(), name, macros,
                                                  nullptr, entry, "ps_5_0", 0, 0, &code, nullptr);
  if (code != nullptr) code->Release();
  return SUCCEEDED(result);
}

}  // namespace

std::string StandInMainSource() { return FileText(QUORVEL_STAND_IN_PROGRAMS "/stand_in_main.hlsl"); }

std::string StandInPaletteSource() {
  return FileText(QUORVEL_STAND_IN_PROGRAMS "/stand_in_palette.hlsl");
}

StandInPrograms::StandInPrograms(bool palette) {
  // The pixel programs are the ones a limited compiler refuses first.
  main_ = !Compiles(shaders::MainSource(), "renderer", "PSMain");
  palette_ = palette && !Compiles(shaders::PaletteSource(), "palette terrain", "PSPalette0");
  if (!main_ && !palette_) return;
  ClearShaderCompileCache();
  g_main_stand_ins = main_;
  g_palette_stand_ins = palette_;
  entries_.Entries().compile = CompileWithStandIns;
  entries_.Apply();
}

StandInPrograms::~StandInPrograms() {
  if (!main_ && !palette_) return;
  g_main_stand_ins = false;
  g_palette_stand_ins = false;
  ClearShaderCompileCache();
}

}  // namespace osk::renderer::testing
