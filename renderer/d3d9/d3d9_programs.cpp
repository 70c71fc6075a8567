// The Direct3D 9 backend's pixel programs, compiled to shader model 3 byte
// code when the client is built (tools/hlsl_compiler) and part of the program.

#include <cstring>

#include "renderer/d3d11/built_in_programs.h"
#include "renderer/d3d9/d3d9_backend_impl.h"

namespace osk::renderer {
namespace {

#include "d3d9_programs.inc"

}  // namespace

std::span<const std::uint8_t> Dx9ProgramCode(const char* source_name) {
  for (const BuiltInProgram& program : kBuiltInPrograms) {
    if (std::strcmp(program.source_name, source_name) == 0) return {program.bytes, program.size};
  }
  return {};
}

}  // namespace osk::renderer
