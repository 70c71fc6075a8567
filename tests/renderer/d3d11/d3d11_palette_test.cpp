// The palette shade table of the Direct3D 11 backend and the four palette
// terrain programs that its first upload brings.

#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/d3d11/shader_compile_cache.h"
#include "renderer/shaders/shader_sources.h"
#include "tests/renderer/d3d11/d3d11_test_support.h"

namespace osk::renderer {
namespace {

using testing::ScopedEntryPoints;
using D3d11PaletteTest = testing::D3d11Test;

std::unique_ptr<D3d11Backend> MakeBackend() {
  auto backend = std::make_unique<D3d11Backend>();
  EXPECT_TRUE(backend->Initialize(8, 8, true, nullptr, 1, 0, nullptr, false))
      << backend->LastError();
  return backend;
}

// 128 light levels of 256 colours; `seed` makes another table.
std::vector<std::uint32_t> ShadeTable(std::uint32_t seed = 0) {
  std::vector<std::uint32_t> table(32768);
  for (std::uint32_t i = 0; i < table.size(); ++i) table[i] = 0xFF000000u | (i * 2654435761u + seed);
  return table;
}

TEST_F(D3d11PaletteTest, FirstTableBringsTheFourProgramsOnce) {
  for (bool run_time : {false, true}) {
  SCOPED_TRACE(run_time ? "compiled at run time" : "built-in byte code");
  std::optional<testing::RunTimePrograms> programs;
  if (run_time) programs.emplace();
  auto backend = MakeBackend();
  const std::size_t compiled = ShaderCompilerCalls() + (run_time ? 4 : 0);
  ASSERT_TRUE(backend->SetPaletteShades(ShadeTable())) << backend->LastError();
  EXPECT_EQ(ShaderCompilerCalls(), compiled);
  // A new table replaces the old one; the programs stay.
  EXPECT_TRUE(backend->SetPaletteShades(ShadeTable(7))) << backend->LastError();
  EXPECT_EQ(ShaderCompilerCalls(), compiled);
  // A compatible backend makes its own programs from the shared cache.
  std::unique_ptr<Backend> compatible = backend->CreateCompatible(8, 8);
  EXPECT_TRUE(compatible->SetPaletteShades(ShadeTable())) << compatible->LastError();
  EXPECT_EQ(ShaderCompilerCalls(), compiled);
  }
}

TEST_F(D3d11PaletteTest, TableOfAnotherSizeIsRefused) {
  auto backend = MakeBackend();
  for (std::size_t words : {0u, 32767u, 32769u, 65536u}) {
    SCOPED_TRACE(words);
    EXPECT_FALSE(backend->SetPaletteShades(std::vector<std::uint32_t>(words)));
    EXPECT_STREQ(backend->LastError(), "palette shade table dimensions (0x80070057)");
  }
  EXPECT_TRUE(backend->SetPaletteShades(ShadeTable())) << backend->LastError();
}

TEST_F(D3d11PaletteTest, BeforeInitializationNothingIsMade) {
  D3d11Backend backend;
  const std::size_t before = ShaderCompilerCalls();
  EXPECT_FALSE(backend.SetPaletteShades(ShadeTable()));
  EXPECT_STREQ(backend.LastError(), "palette terrain shader (0x80070057)");
  EXPECT_EQ(ShaderCompilerCalls(), before);
}

std::int32_t (*g_forward_compile)(const void*, std::size_t, const char*, const D3D_SHADER_MACRO*,
                                  ID3DInclude*, const char*, const char*, std::uint32_t,
                                  std::uint32_t, ID3D10Blob**, ID3D10Blob**) = nullptr;

// Variant 2 fails to compile; everything else compiles as usual.
std::int32_t FailThirdVariant(const void* source, std::size_t length, const char* name,
                              const D3D_SHADER_MACRO* macros, ID3DInclude* include,
                              const char* entry, const char* target, std::uint32_t flags1,
                              std::uint32_t flags2, ID3D10Blob** code, ID3D10Blob** errors) {
  if (std::string(entry) == "PSPalette2") {
    *code = nullptr;
    if (errors != nullptr) *errors = new testing::MessageBlob("refused");
    return E_FAIL;
  }
  return g_forward_compile(source, length, name, macros, include, entry, target, flags1, flags2,
                           code, errors);
}

TEST_F(D3d11PaletteTest, AFailedVariantKeepsNoProgramAndShowsThePlainText) {
  testing::RunTimePrograms programs;
  auto backend = MakeBackend();
  g_forward_compile = programs.Entries().compile;
  programs.Entries().compile = FailThirdVariant;
  programs.Apply();
  EXPECT_FALSE(backend->SetPaletteShades(ShadeTable()));
  EXPECT_STREQ(backend->LastError(), "palette terrain shader (0x80004005)");
  // Nothing was kept, so the next table makes all four again.
  programs.Entries().compile = g_forward_compile;
  programs.Apply();
  EXPECT_TRUE(backend->SetPaletteShades(ShadeTable())) << backend->LastError();
}

}  // namespace
}  // namespace osk::renderer
