// The palette shade table of the Direct3D 11 backend and the four palette
// terrain programs that its first upload brings.

#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/d3d11/shader_compile_cache.h"
#include "renderer/shaders/shader_sources.h"
#include "tests/renderer/d3d11/d3d11_test_support.h"
#include "tests/support/palette_reference.h"

namespace osk::renderer {
namespace {

using testing::ScopedEntryPoints;
using D3d11PaletteTest = testing::D3d11Test;

std::unique_ptr<D3d11Backend> MakeBackend() {
  auto backend = std::make_unique<D3d11Backend>();
  EXPECT_TRUE(backend->Initialize(8, 8, true, nullptr, 1, 0, nullptr, false)) << backend->LastError();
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

std::int32_t (*g_forward_compile)(const void*, std::size_t, const char*, const D3D_SHADER_MACRO*, ID3DInclude*,
                                  const char*, const char*, std::uint32_t, std::uint32_t, ID3D10Blob**,
                                  ID3D10Blob**) = nullptr;

// Variant 2 fails to compile; everything else compiles as usual.
std::int32_t FailThirdVariant(const void* source, std::size_t length, const char* name, const D3D_SHADER_MACRO* macros,
                              ID3DInclude* include, const char* entry, const char* target, std::uint32_t flags1,
                              std::uint32_t flags2, ID3D10Blob** code, ID3D10Blob** errors) {
  if (std::string(entry) == "PSPalette2") {
    *code = nullptr;
    if (errors != nullptr) *errors = testing::NewMessageBlob("refused");
    return E_FAIL;
  }
  return g_forward_compile(source, length, name, macros, include, entry, target, flags1, flags2, code, errors);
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

// A 4 x 4 indexed texture drawn texel for pixel through one cell of a 2 x 2
// lightmap, in each palette variant, against the processor-side lookup.
struct PaletteScene {
  std::vector<std::uint32_t> table;
  std::vector<std::int32_t> lightmap;
  std::vector<std::uint8_t> indices;
};

PaletteScene MakePaletteScene() {
  PaletteScene scene;
  scene.table.resize(32768);
  for (std::uint32_t level = 0; level < 128; ++level) {
    for (std::uint32_t index = 0; index < 256; ++index) {
      scene.table[level * 256 + index] = 0xFF000000u | (level << 16) | (index << 8) | ((level * 7 + index) & 0xFFu);
    }
  }
  // Corners (0,0), (1,0), (0,1), (1,1) with fractional bits, so the integer
  // steps and shifts show: along the first texel row the step is
  // (-4 x 65536 - 3) >> 2 = -65537, and texel (1, 0) falls to level 8, where
  // a step rounded towards zero would leave it at 9.
  scene.lightmap = {(100 << 16) + 40000, (20 << 16) + 123, 10 << 16, (6 << 16) - 3};
  for (std::uint8_t i = 0; i < 16; ++i) scene.indices.push_back(static_cast<std::uint8_t>(i * 13 + 3));
  return scene;
}

std::vector<Vertex> PaletteQuad() {
  // Light uv (specular word): u in the low, v in the high 16 bits.
  const auto light = [](float u, float v) {
    return static_cast<std::uint32_t>(u * 65535.0f) | (static_cast<std::uint32_t>(v * 65535.0f) << 16);
  };
  const Vertex a{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, light(0, 1), 0, 0};
  const Vertex b{3.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, light(1, 1), 1, 0};
  const Vertex c{-0.5f, 3.5f, 0.5f, 1, 0xFFFFFFFFu, light(0, 0), 0, 1};
  const Vertex d{3.5f, 3.5f, 0.5f, 1, 0xFFFFFFFFu, light(1, 0), 1, 1};
  return {a, b, c, c, b, d};
}

TEST_F(D3d11PaletteTest, EveryVariantMatchesThePaletteLookup) {
  const PaletteScene scene = MakePaletteScene();
  struct Case {
    const char* name;
    std::uint8_t palette_lightmap;
    std::uint8_t terrain_materials;
    bool lit;
  };
  const Case cases[] = {{"lightmap and materials", 1, 1, true},
                        {"lightmap only", 1, 0, true},
                        {"materials only", 0, 1, false},
                        {"neither", 0, 0, false}};
  // One backend for every case: each costs about a second under Wine.
  auto backend = std::make_unique<D3d11Backend>();
  ASSERT_TRUE(backend->Initialize(4, 4, true, nullptr, 1, 0, nullptr, false));
  ASSERT_TRUE(backend->SetPaletteShades(scene.table)) << backend->LastError();
  ASSERT_TRUE(backend->UploadIndexedTexture(5, {{4, 4, scene.indices}})) << backend->LastError();
  for (bool with_materials : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_materials ? ", grid of one material" : ""));
      backend->Clear(0xFF000000u, 1.0f, true, true);
      // The material is the same texture, so the grid must give the same texels.
      TerrainLightmap lightmap{2, 2, scene.lightmap, {}, {}};
      if (with_materials) {
        lightmap.materials = {5};
        lightmap.cells = {0};
      }
      const LightmapKey key = backend->CreateLightmap(lightmap);
      ASSERT_NE(key, 0u) << backend->LastError();
      BackendDrawState state;
      state.lightmap = key;
      state.palette_lightmap = c.palette_lightmap;
      state.terrain_materials = c.terrain_materials;
      const std::vector<Vertex> quad = PaletteQuad();
      ASSERT_TRUE(backend->Draw(quad.data(), 6, 5, state, 4)) << backend->LastError();
      std::vector<std::uint32_t> pixels;
      ASSERT_TRUE(backend->ReadPixels(pixels));
      for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
          const std::uint32_t level =
              c.lit ? testing::PaletteLightLevel(scene.lightmap, 2, 0, 0, x, y, 4, 4) : testing::kUnlitLevel;
          EXPECT_EQ(pixels[y * 4 + x], testing::PaletteColour(scene.table, scene.indices[y * 4 + x], level))
              << "pixel " << x << "," << y << " level " << level;
        }
      }
    }
  }
}

// The material grid reads every material from the atlas the lightmap builds
// on the device: each level of each material where the atlas puts it, across
// slots and slices, with materials of other sizes and chain lengths around it.
TEST_F(D3d11PaletteTest, MaterialAtlasHoldsEveryLevelOfEveryMaterial) {
  const PaletteScene scene = MakePaletteScene();
  auto backend = std::make_unique<D3d11Backend>();
  ASSERT_TRUE(backend->Initialize(4, 4, true, nullptr, 1, 0, nullptr, false));
  ASSERT_TRUE(backend->SetPaletteShades(scene.table)) << backend->LastError();
  // Material k: side 8, 4 or 2 and 4, 1 or 2 levels; texel (x, y) of level j
  // holds 16 + 8k + 2j, plus 1 on the odd squares of a checkerboard.
  constexpr std::uint32_t kMaterials = 17;  // two slices
  const auto side_of = [](std::uint32_t k) { return 8u >> (k % 3); };
  const auto levels_of = [](std::uint32_t k) { return k % 3 == 0 ? 4u : k % 3 == 1 ? 1u : 2u; };
  const auto index_at = [](std::uint32_t k, std::uint32_t j, std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>(16 + 8 * k + 2 * j + ((x + y) & 1));
  };
  std::vector<TextureId> materials;
  for (std::uint32_t k = 0; k < kMaterials; ++k) {
    std::vector<IndexedImage> chain;
    for (std::uint32_t j = 0; j < levels_of(k); ++j) {
      const std::uint32_t side = std::max(1u, side_of(k) >> j);
      IndexedImage level{side, side, {}};
      for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) level.indices.push_back(index_at(k, j, x, y));
      }
      chain.push_back(std::move(level));
    }
    ASSERT_TRUE(backend->UploadIndexedTexture(100 + k, chain)) << backend->LastError();
    materials.push_back(100 + k);
  }
  for (const std::uint32_t k : {0u, 1u, 2u, 5u, 13u, 16u}) {
    const LightmapKey key =
        backend->CreateLightmap({2, 2, std::vector<std::int32_t>(4), materials, {static_cast<std::int32_t>(k)}});
    ASSERT_NE(key, 0u) << backend->LastError();
    for (std::uint32_t j = 0; j < 4; ++j) {
      SCOPED_TRACE("material " + std::to_string(k) + ", level " + std::to_string(j));
      BackendDrawState state;
      state.lightmap = key;
      state.palette_lightmap = 0;
      state.mipmaps = 0;
      state.base_level = j;
      backend->Clear(0xFF000000u, 1.0f, true, true);
      const std::vector<Vertex> quad = PaletteQuad();
      ASSERT_TRUE(backend->Draw(quad.data(), 6, 0, state, 4)) << backend->LastError();
      std::vector<std::uint32_t> pixels;
      ASSERT_TRUE(backend->ReadPixels(pixels));
      // Past its own chain a material shows its smallest level.
      const std::uint32_t level = std::min(j, levels_of(k) - 1);
      const std::uint32_t side = std::max(1u, side_of(k) >> level);
      for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
          const std::uint32_t tx = (2 * x + 1) * side / 8;  // floor((x + 0.5) / 4 x side)
          const std::uint32_t ty = (2 * y + 1) * side / 8;
          EXPECT_EQ(pixels[y * 4 + x],
                    testing::PaletteColour(scene.table, index_at(k, level, tx, ty), testing::kUnlitLevel))
              << "pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(D3d11PaletteTest, PaletteDrawsNeedTheirResources) {
  const PaletteScene scene = MakePaletteScene();
  auto backend = MakeBackend();
  ASSERT_TRUE(backend->UploadIndexedTexture(5, {{4, 4, scene.indices}}));
  const LightmapKey key = backend->CreateLightmap({2, 2, scene.lightmap, {}, {}});
  ASSERT_NE(key, 0u) << backend->LastError();
  BackendDrawState state;
  state.lightmap = key;
  const std::vector<Vertex> quad = PaletteQuad();
  EXPECT_FALSE(backend->Draw(quad.data(), 6, 5, state, 4));  // no shade table yet
  EXPECT_STREQ(backend->LastError(), "missing palette lighting resources (0x80070057)");
  ASSERT_TRUE(backend->SetPaletteShades(scene.table));
  state.terrain_materials = 0;
  EXPECT_FALSE(backend->Draw(quad.data(), 6, 6, state, 4));  // no indexed texture 6
  EXPECT_STREQ(backend->LastError(), "missing palette lighting resources (0x80070057)");
  EXPECT_TRUE(backend->Draw(quad.data(), 6, 5, state, 4)) << backend->LastError();
  // Identical texels change nothing; others are drawn with.
  EXPECT_TRUE(backend->UpdateLightmap(key, scene.lightmap));
  EXPECT_FALSE(backend->UpdateLightmap(key, std::vector<std::int32_t>(5)));
  EXPECT_STREQ(backend->LastError(), "lightmap update dimensions (0x80070057)");
  EXPECT_TRUE(backend->UpdateLightmap(key, std::vector<std::int32_t>(4, 90 << 16)));
  ASSERT_TRUE(backend->Draw(quad.data(), 6, 5, state, 4)) << backend->LastError();
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(backend->ReadPixels(pixels));
  EXPECT_EQ(pixels[0], testing::PaletteColour(scene.table, scene.indices[0], 90));
  backend->ReleaseLightmap(key);
  EXPECT_FALSE(backend->Draw(quad.data(), 6, 5, state, 4));
  EXPECT_STREQ(backend->LastError(), "missing palette lighting resources (0x80070057)");
  EXPECT_EQ(backend->CreateLightmap({2, 2, scene.lightmap, {}, {}}), key + 1);  // never reused
}

TEST_F(D3d11PaletteTest, LightmapsAndMaterialGrids) {
  auto backend = MakeBackend();
  EXPECT_EQ(backend->CreateLightmap({1, 5, std::vector<std::int32_t>(5), {}, {}}), 0u);
  EXPECT_STREQ(backend->LastError(), "lightmap dimensions (0x80070057)");
  EXPECT_EQ(backend->CreateLightmap({3, 2, std::vector<std::int32_t>(6), {9}, {0, 0}}), 0u);
  EXPECT_STREQ(backend->LastError(), "missing indexed terrain material (0x80070057)");
  // 17 materials of different sizes and chains: two slices; a material with
  // fewer levels repeats its smallest one.
  std::vector<TextureId> materials;
  for (TextureId id = 1; id <= 17; ++id) {
    const std::uint32_t side = id % 2 == 0 ? 8 : 2;
    std::vector<IndexedImage> chain;
    for (std::uint32_t w = side; w >= 1 && chain.size() < (id % 3 == 0 ? 1u : 4u); w /= 2) {
      chain.push_back({w, w, std::vector<std::uint8_t>(w * w, static_cast<std::uint8_t>(id))});
      if (w == 1) break;
    }
    ASSERT_TRUE(backend->UploadIndexedTexture(id, chain)) << backend->LastError();
    materials.push_back(id);
  }
  EXPECT_EQ(backend->CreateLightmap({3, 2, std::vector<std::int32_t>(6), materials, {0, 17}}), 0u);
  EXPECT_STREQ(backend->LastError(), "terrain material grid dimensions or index (0x80070057)");
  EXPECT_NE(backend->CreateLightmap({3, 2, std::vector<std::int32_t>(6), materials, {16, -1}}), 0u)
      << backend->LastError();
  // ReleaseTexture(0) drops an indexed texture 0 but keeps the white texture.
  ASSERT_TRUE(backend->UploadIndexedTexture(0, {{1, 1, {1}}}));
  backend->ReleaseTexture(0);
  EXPECT_EQ(backend->TextureCount(), 1u);
  EXPECT_EQ(backend->CreateLightmap({2, 2, std::vector<std::int32_t>(4), {0}, {0}}), 0u);
  EXPECT_STREQ(backend->LastError(), "missing indexed terrain material (0x80070057)");
}

}  // namespace
}  // namespace osk::renderer
