/*
 * Finds embedded byte code by a linear search on source name, entry and macro text, giving an
 * empty span when nothing matches.
 */
#include "renderer/d3d11/built_in_programs.h"

#include <cstring>

namespace osk::renderer {
namespace {

#include "built_in_programs.inc"

// Null counts as an empty string, so strcmp never receives a null pointer.
bool Same(const char* a, const char* b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0; }

}  // namespace

std::span<const BuiltInProgram> BuiltInPrograms() { return kBuiltInPrograms; }

std::span<const std::uint8_t> BuiltInProgramCode(const char* source_name, const char* entry, const char* macros) {
  for (const BuiltInProgram& program : kBuiltInPrograms) {
    if (Same(program.source_name, source_name) && Same(program.entry, entry) && Same(program.macros, macros)) {
      return {program.bytes, program.size};
    }
  }
  return {};
}

}  // namespace osk::renderer
