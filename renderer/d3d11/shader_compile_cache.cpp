/*
 * Puts a table of compiled programs in front of the shader compiler. A call without an include
 * handler packs its inputs into a byte key, then looks it up and, on a miss, compiles, all under
 * one mutex, so threads asking for the same program at once compile it once. The table holds one
 * reference to each blob and gives the caller another.
 */
#include "renderer/d3d11/shader_compile_cache.h"

#include <windows.h>
#include <d3dcompiler.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "renderer/d3d11/d3d11_entry_points.h"

namespace osk::renderer {
namespace {

struct Cache {
  std::mutex mutex;
  std::map<std::string, ID3DBlob*> programs;

  ~Cache() {
    for (auto& entry : programs) entry.second->Release();
  }
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

std::atomic<std::size_t> g_compiler_calls{0};

// A null text adds nothing while an empty one adds the zero byte, so the two give different keys.
void AppendText(std::string& key, const char* text) {
  if (text == nullptr) return;
  key.push_back('\0');
  key.append(text);
}

// The low byte goes first: 0x0102 adds 02 01 00 00.
void AppendWord(std::string& key, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) key.push_back(static_cast<char>((word >> (8 * i)) & 0xFFu));
}

std::int32_t CallCompiler(const void* source, std::size_t length, const char* source_name,
                          const D3D_SHADER_MACRO* macros, ID3DInclude* include, const char* entry, const char* target,
                          std::uint32_t flags1, std::uint32_t flags2, ID3DBlob** code, ID3DBlob** errors) {
  // Counted before the call, so failed compilations count too.
  ++g_compiler_calls;
  return ActiveD3d11EntryPoints().compile(source, length, source_name, macros, include, entry, target, flags1, flags2,
                                          code, errors);
}

}  // namespace

std::int32_t CompileShaderCached(const void* source, std::size_t length, const char* source_name,
                                 const D3D_SHADER_MACRO* macros, ID3DInclude* include, const char* entry_point,
                                 const char* target, std::uint32_t flags1, std::uint32_t flags2, ID3DBlob** code,
                                 ID3DBlob** errors) {
  // A handler may supply different text each time, which the key could not show.
  if (include != nullptr) {
    return CallCompiler(source, length, source_name, macros, include, entry_point, target, flags1, flags2, code,
                        errors);
  }
  std::string key(static_cast<const char*>(source), length);
  AppendText(key, source_name);
  AppendText(key, entry_point);
  AppendText(key, target);
  AppendWord(key, flags1);
  AppendWord(key, flags2);
  for (const D3D_SHADER_MACRO* macro = macros; macro != nullptr && macro->Name != nullptr; ++macro) {
    key.push_back('\0');
    key.append(macro->Name);
    key.push_back('\0');
    if (macro->Definition != nullptr) key.append(macro->Definition);
  }

  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  const auto found = cache.programs.find(key);
  if (found != cache.programs.end()) {
    // Messages are not stored, so warnings from the first compilation do not come back on a hit.
    if (errors != nullptr) *errors = nullptr;
    found->second->AddRef();
    *code = found->second;
    return S_OK;
  }
  const std::int32_t result =
      CallCompiler(source, length, source_name, macros, nullptr, entry_point, target, flags1, flags2, code, errors);
  // Failures stay out of the table: asking again compiles again and yields the messages anew. The
  // added reference is the table's own.
  if (SUCCEEDED(result) && *code != nullptr) {
    (*code)->AddRef();
    cache.programs.emplace(std::move(key), *code);
  }
  return result;
}

std::size_t ShaderCompilerCalls() { return g_compiler_calls.load(); }

void ClearShaderCompileCache() {
  Cache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  // Blobs that callers still hold live on through their own references.
  for (auto& entry : cache.programs) entry.second->Release();
  cache.programs.clear();
}

}  // namespace osk::renderer
