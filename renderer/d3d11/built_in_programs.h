#pragma once

// Byte code of the renderer's programs, compiled from renderer/shaders when
// the client is built (tools/hlsl_compiler) and part of the program.

#include <cstddef>
#include <cstdint>
#include <span>

namespace osk::renderer {

struct BuiltInProgram {
  const char* source_name;  // as the run-time compile names the source
  const char* entry;
  const char* macros;  // NAME=VALUE,... in the order the backend passes them
  const unsigned char* bytes;
  std::size_t size;
};

/// Every program built with the client.
std::span<const BuiltInProgram> BuiltInPrograms();

/// The byte code of one program; empty when the build has none.
std::span<const std::uint8_t> BuiltInProgramCode(const char* source_name, const char* entry, const char* macros);

}  // namespace osk::renderer
