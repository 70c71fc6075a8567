// The palette program of the Direct3D 9 backend against the processor-side
// palette lookup, and one small scene drawn through both backends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/d3d9/d3d9_backend.h"
#include "tests/renderer/d3d9/d3d9_test_support.h"
#include "tests/support/palette_reference.h"

namespace osk::renderer {
namespace {

using testing::PaletteColour;
using testing::Pixels;

// Distinct words for every level and index, opaque.
std::vector<std::uint32_t> ShadeTable() {
  // 128 levels of 256 indices make 32768 words, the size SetPaletteShades accepts.
  std::vector<std::uint32_t> table(32768);
  for (std::uint32_t level = 0; level < 128; ++level) {
    for (std::uint32_t index = 0; index < 256; ++index) {
      // Rows are levels and columns are indices. The level fills bits 17-23 and the index bits
      // 8-15, so no two entries are equal and a wrong row or column cannot go unnoticed. The low
      // byte mixes both, so the third channel varies too.
      table[level * 256 + index] = 0xFF000000u | (level << 17) | (index << 8) | ((level * 7 + index * 3) & 0xFFu);
    }
  }
  return table;
}

// Lightmap coordinate in the specular word: u low, v high, units of 1/65535.
std::uint32_t Light(float u, float v) {
  // Both inputs must stay within 0 to 1; a larger u would run over into the bits of v. Light(1, 0)
  // is 0x0000FFFF and Light(0, 1) is 0xFFFF0000.
  return static_cast<std::uint32_t>(u * 65535.0f) | (static_cast<std::uint32_t>(v * 65535.0f) << 16);
}

// A quad over pixels [0, w) x [0, h), uv and light uv 0..1.
std::vector<Vertex> PaletteQuad(float w, float h) {
  // The specular word takes the light coordinate of each corner, so the lightmap spans the quad
  // exactly as the texture does. The half-pixel shift lines pixels up with texels.
  const Vertex a{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, Light(0, 0), 0, 0};
  const Vertex b{w - 0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, Light(1, 0), 1, 0};
  const Vertex c{-0.5f, h - 0.5f, 0.5f, 1, 0xFFFFFFFFu, Light(0, 1), 0, 1};
  const Vertex d{w - 0.5f, h - 0.5f, 0.5f, 1, 0xFFFFFFFFu, Light(1, 1), 1, 1};
  return {a, b, c, c, b, d};
}

// Lightmap levels are 16.16 fixed point: 64.75 becomes 64.75 x 65536 = 4243456. Quarters and
// halves are represented exactly.
std::int32_t Fixed(double level) { return static_cast<std::int32_t>(level * 65536.0); }

TEST(D3d9PaletteTest, EveryIndexReachesItsShadeThroughTheGreyTexel) {
  auto owner = testing::MakeD3d9Backend(16, 16);
  D3d9Backend& backend = *owner;
  const std::vector<std::uint32_t> table = ShadeTable();
  ASSERT_TRUE(backend.SetPaletteShades(table)) << backend.LastError();
  IndexedImage image{16, 16, {}};
  // Index i goes to texel i, and on a 16 x 16 target texel i is also pixel i, so one draw covers
  // all 256 indices.
  for (std::uint32_t i = 0; i < 256; ++i) image.indices.push_back(static_cast<std::uint8_t>(i));
  ASSERT_TRUE(backend.UploadIndexedTexture(4, {image})) << backend.LastError();
  // Level 90 is far from the unlit row 32, so a draw that used the lightmap by mistake would show
  // other colours.
  const LightmapKey key =
      backend.CreateLightmap(TerrainLightmap{2, 2, std::vector<std::int32_t>(4, Fixed(90)), {}, {}});
  ASSERT_NE(key, 0u) << backend.LastError();
  BackendDrawState state;
  state.lightmap = key;
  state.palette_lightmap = 0;  // the unlit row 32, whatever the lightmap holds
  const std::vector<Vertex> quad = PaletteQuad(16, 16);
  ASSERT_TRUE(backend.Draw(quad.data(), 6, 4, state, 4)) << backend.LastError();
  const std::vector<std::uint32_t> pixels = Pixels(backend);
  for (std::uint32_t i = 0; i < 256; ++i) {
    // The comparison is exact. If turning the grey texel back into an index were off by one, the
    // neighbouring entry with its different word would appear.
    ASSERT_EQ(pixels[i], PaletteColour(table, static_cast<std::uint8_t>(i), testing::kUnlitLevel)) << "index " << i;
  }
}

TEST(D3d9PaletteTest, LitDrawMatchesTheProcessorLookup) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> lightmap;  // 2 x 2
    std::uint32_t rows[4];               // light row of pixel columns 0..3
    float sunlight;
  };
  // Pixel column i samples light u = (i + 0.5) / 4 between the left and right
  // lightmap columns; fractions of a quarter keep the blends off integers.
  const std::vector<Case> cases = {
      {"constant level", std::vector<std::int32_t>(4, Fixed(64.75)), {64, 64, 64, 64}, 1.0f},
      {"gradient", {Fixed(10.25), Fixed(90.25), Fixed(10.25), Fixed(90.25)}, {20, 40, 60, 80}, 1.0f},
      {"clamped above 127", {Fixed(100.25), Fixed(180.25), Fixed(100.25), Fixed(180.25)}, {110, 127, 127, 127}, 1.0f},
      {"half sunlight", std::vector<std::int32_t>(4, Fixed(32.5)), {32, 32, 32, 32}, 0.5f},
  };
  const std::vector<std::uint32_t> table = ShadeTable();
  IndexedImage image{4, 4, {}};
  // The sixteen indices are all different and run from 3 to 198, so they fit in a byte and a
  // misplaced texel shows.
  for (std::uint8_t i = 0; i < 16; ++i) image.indices.push_back(static_cast<std::uint8_t>(i * 13 + 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = testing::MakeD3d9Backend(4, 4);
    D3d9Backend& backend = *owner;
    ASSERT_TRUE(backend.SetPaletteShades(table)) << backend.LastError();
    ASSERT_TRUE(backend.UploadIndexedTexture(9, {image})) << backend.LastError();
    const LightmapKey key = backend.CreateLightmap(TerrainLightmap{2, 2, c.lightmap, {}, {}});
    ASSERT_NE(key, 0u) << backend.LastError();
    BackendDrawState state;
    state.lightmap = key;
    // Sunlight scales the colour found in the table, not the level that picks the row: the half
    // sunlight case still reads row 32.
    state.sunlight = {c.sunlight, c.sunlight, c.sunlight};
    const std::vector<Vertex> quad = PaletteQuad(4, 4);
    ASSERT_TRUE(backend.Draw(quad.data(), 6, 9, state, 4)) << backend.LastError();
    const std::vector<std::uint32_t> pixels = Pixels(backend);
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x) {
        // The row depends on the column alone, because the upper and lower lightmap values are
        // equal in each case.
        const std::uint32_t expected = PaletteColour(table, image.indices[y * 4 + x], c.rows[x]);
        const std::uint32_t actual = pixels[y * 4 + x];
        for (int channel = 0; channel < 3; ++channel) {
          const double want = ((expected >> (8 * channel)) & 0xFFu) * static_cast<double>(c.sunlight);
          const double got = (actual >> (8 * channel)) & 0xFFu;
          // Half sunlight turns an odd channel into a value ending in .5, which may round either
          // way. The 0.51 allows that and nothing more.
          ASSERT_NEAR(got, want, 0.51) << "pixel " << x << ", " << y << " channel " << channel;
        }
        // Sunlight must leave alpha opaque, so it is checked apart from the three scaled channels.
        ASSERT_EQ(actual >> 24, 0xFFu);
      }
    }
  }
}

// Channels of two colour words blended by weight w of the second.
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, double w, int channel) {
  const double x = (a >> (8 * channel)) & 0xFFu;
  const double y = (b >> (8 * channel)) & 0xFFu;
  // The difference is taken in double because b may be smaller than a, which would wrap around in
  // unsigned arithmetic. Adding 0.5 rounds to the nearest step.
  return static_cast<std::uint32_t>(x + (y - x) * w + 0.5);
}

TEST(D3d9PaletteTest, FilteringBlendsColoursAfterTheLookup) {
  const std::vector<std::uint32_t> table = ShadeTable();
  auto owner = testing::MakeD3d9Backend(8, 1);
  D3d9Backend& backend = *owner;
  ASSERT_TRUE(backend.SetPaletteShades(table)) << backend.LastError();
  // Indices 10 and 200 far apart: blending the indices first would give a
  // third palette colour, not a mix of these two.
  ASSERT_TRUE(backend.UploadIndexedTexture(3, {IndexedImage{2, 1, {10, 200}}})) << backend.LastError();
  const LightmapKey key = backend.CreateLightmap(TerrainLightmap{2, 2, std::vector<std::int32_t>(4), {}, {}});
  ASSERT_NE(key, 0u) << backend.LastError();
  BackendDrawState state;
  state.lightmap = key;
  state.palette_lightmap = 0;
  state.mag_linear = 1;
  // With a repeating address the outer pixels would blend with the texel at the opposite end;
  // clamping gives them a single colour.
  state.address_u = 3;  // clamp
  state.address_v = 3;
  const std::vector<Vertex> quad = PaletteQuad(8, 1);
  ASSERT_TRUE(backend.Draw(quad.data(), 6, 3, state, 4)) << backend.LastError();
  const std::vector<std::uint32_t> pixels = Pixels(backend);
  const std::uint32_t left = PaletteColour(table, 10, testing::kUnlitLevel);
  const std::uint32_t right = PaletteColour(table, 200, testing::kUnlitLevel);
  for (std::uint32_t x = 0; x < 8; ++x) {
    // Texel space: p = (x + 0.5) / 8 x 2 - 0.5, clamped at both ends.
    const double p = (x + 0.5) / 4.0 - 0.5;
    // Pixel 0 gives p = -0.375, so weight 0 and the left colour alone. Pixels 3 and 4 give 0.375
    // and 0.625, and pixel 7 gives 1.375, so weight 1.
    const double w = std::clamp(p, 0.0, 1.0);
    for (int channel = 0; channel < 3; ++channel) {
      const double got = (pixels[x] >> (8 * channel)) & 0xFFu;
      // One step of tolerance covers rounding in the device's filter weights and in Blend.
      EXPECT_NEAR(got, Blend(left, right, w, channel), 1.0) << "pixel " << x << " channel " << channel;
    }
  }
}

TEST(D3d9PaletteTest, MinificationPicksTheSmallerLevel) {
  const std::vector<std::uint32_t> table = ShadeTable();
  auto owner = testing::MakeD3d9Backend(2, 2);
  D3d9Backend& backend = *owner;
  ASSERT_TRUE(backend.SetPaletteShades(table)) << backend.LastError();
  // The levels share no index values, so the colour of a pixel tells which level it was read from.
  const IndexedImage level0{4, 4, std::vector<std::uint8_t>(16, 1)};
  const IndexedImage level1{2, 2, {20, 21, 22, 23}};
  const IndexedImage level2{1, 1, {99}};
  ASSERT_TRUE(backend.UploadIndexedTexture(3, {level0, level1, level2})) << backend.LastError();
  const LightmapKey key = backend.CreateLightmap(TerrainLightmap{2, 2, std::vector<std::int32_t>(4), {}, {}});
  ASSERT_NE(key, 0u) << backend.LastError();
  BackendDrawState state;
  state.lightmap = key;
  state.palette_lightmap = 0;
  const std::vector<Vertex> quad = PaletteQuad(2, 2);
  struct Case {
    const char* name;
    std::uint8_t mipmaps;
    std::uint32_t base_level;
    float bias;
    std::uint8_t expected[4];
  };
  // Four texels across two pixels are two texels a pixel, and log2(2) = 1 picks level 1. A bias of
  // 1 moves that to 2. A base level of 2 rules out the finer levels, and with mipmaps off the bias
  // and the pixel ratio do not matter.
  const Case cases[] = {
      {"two texels a pixel: level 1", 1, 0, 0.0f, {20, 21, 22, 23}},
      {"bias of one more: level 2", 1, 0, 1.0f, {99, 99, 99, 99}},
      {"first level 2", 1, 2, 0.0f, {99, 99, 99, 99}},
      {"mipmaps off: level 0", 0, 0, 0.0f, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.mipmaps = c.mipmaps;
    state.base_level = c.base_level;
    state.mip_bias = c.bias;
    // No clear is needed between the cases, because each draw covers the whole target.
    ASSERT_TRUE(backend.Draw(quad.data(), 6, 3, state, 4)) << backend.LastError();
    const std::vector<std::uint32_t> pixels = Pixels(backend);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(pixels[i], PaletteColour(table, c.expected[i], testing::kUnlitLevel)) << "pixel " << i;
    }
  }
}

// One small scene, drawn the same way through any backend.
void DrawScene(Backend& backend) {
  const std::vector<std::uint32_t> table = ShadeTable();
  Image texture{8, 8, {}};
  for (std::uint32_t y = 0; y < 8; ++y) {
    // Red grows with the column and green with the row, both staying below 256, so a flipped or
    // mirrored texture would differ between the two frames.
    for (std::uint32_t x = 0; x < 8; ++x) texture.pixels.push_back(0xFF000000u | (y * 30) << 8 | (x * 30 + 10));
  }
  ASSERT_TRUE(backend.UploadTexture(1, {texture})) << backend.LastError();
  ASSERT_TRUE(backend.SetPaletteShades(table)) << backend.LastError();
  IndexedImage indexed{4, 4, {}};
  for (std::uint8_t i = 0; i < 16; ++i) indexed.indices.push_back(static_cast<std::uint8_t>(i * 11 + 5));
  ASSERT_TRUE(backend.UploadIndexedTexture(2, {indexed})) << backend.LastError();
  const LightmapKey key =
      backend.CreateLightmap(TerrainLightmap{2, 2, std::vector<std::int32_t>(4, Fixed(48.5)), {}, {}});
  ASSERT_NE(key, 0u) << backend.LastError();

  backend.Clear(0xFF202020u, 1.0f, true, true);
  // A textured quad magnified four times with point filtering.
  const std::vector<Vertex> quad{
      {3.5f, 3.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},  {35.5f, 3.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 0},
      {3.5f, 35.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 1}, {3.5f, 35.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 1},
      {35.5f, 3.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 0}, {35.5f, 35.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 1}};
  // Eight texels over 32 pixels make blocks of four. The corners at 3.5 and 35.5 place the block
  // edges between pixel centres, where both backends can agree.
  ASSERT_TRUE(backend.Draw(quad.data(), 6, 1, BackendDrawState{}, 4)) << backend.LastError();
  // A shaded triangle in front of it.
  const std::vector<Vertex> triangle{{30, 6, 0.3f, 1, 0xFFFF0000u, 0, 0, 0},
                                     {60, 40, 0.3f, 1, 0xFF00FF00u, 0, 0, 0},
                                     {12, 44, 0.3f, 1, 0xFF0000FFu, 0, 0, 0}};
  // Texture 0 is white, so the blend of the three corner colours reaches the target unchanged.
  ASSERT_TRUE(backend.Draw(triangle.data(), 3, 0, BackendDrawState{}, 4)) << backend.LastError();
  // A palette-lit quad.
  const std::vector<Vertex> lit{
      {39.5f, 3.5f, 0.2f, 1, 0xFFFFFFFFu, Light(0, 0), 0, 0},  {59.5f, 3.5f, 0.2f, 1, 0xFFFFFFFFu, Light(1, 0), 1, 0},
      {39.5f, 23.5f, 0.2f, 1, 0xFFFFFFFFu, Light(0, 1), 0, 1}, {39.5f, 23.5f, 0.2f, 1, 0xFFFFFFFFu, Light(0, 1), 0, 1},
      {59.5f, 3.5f, 0.2f, 1, 0xFFFFFFFFu, Light(1, 0), 1, 0},  {59.5f, 23.5f, 0.2f, 1, 0xFFFFFFFFu, Light(1, 1), 1, 1}};
  BackendDrawState palette;
  palette.lightmap = key;
  ASSERT_TRUE(backend.Draw(lit.data(), 6, 2, palette, 4)) << backend.LastError();
  // A world mesh crossing the left edge of the view, behind everything else.
  WorldCamera camera;
  camera.right = {1, 0, 0, 0};
  camera.forward = {0, 1, 0, 0};
  camera.up = {0, 0, 1, 0};
  camera.focal = 48.0f;
  camera.centre_x = 32.0f;
  camera.centre_y = 24.0f;
  camera.near_plane = 0.25f;
  camera.far_plane = 1000.0f;
  // At depth 10 a world unit is 48 / 10 = 4.8 pixels. The left side therefore projects to 32 -
  // 57.6, about -25.6, and has to be cut at the view edge, while the right side lands near 51.
  const Vertex near_low{-12, 10, -4, 1, 0xFFFFC000u, 0, 0, 0};
  const Vertex right_low{4, 10, -4, 1, 0xFFFFC000u, 0, 0, 0};
  const Vertex near_high{-12, 10, -1, 1, 0xFF00C0FFu, 0, 0, 0};
  const Vertex right_high{4, 10, -1, 1, 0xFF00C0FFu, 0, 0, 0};
  const std::vector<Vertex> mesh_vertices{near_low, right_low, near_high, right_low, right_high, near_high};
  const MeshId mesh = backend.CreateMesh(mesh_vertices, {0, 1, 2, 3, 4, 5});
  ASSERT_NE(mesh, 0u) << backend.LastError();
  // The camera has to be set before DrawMesh, which projects the mesh vertices with it; the
  // earlier draws were already in screen coordinates.
  ASSERT_TRUE(backend.SetWorldCamera(camera)) << backend.LastError();
  ASSERT_TRUE(backend.DrawMesh(mesh, 0, 6, 0, BackendDrawState{})) << backend.LastError();
  // The tint comes last so that it covers the entire scene, background included: 0x20 x 0.75 =
  // 0x18.
  ASSERT_TRUE(backend.TintFrame({0.75f, 0.75f, 0.75f}, {0.0f, 0.0f, 0.0f})) << backend.LastError();
}

TEST(D3d9SceneTest, BothBackendsDrawTheSameScene) {
  auto owner = testing::MakeD3d9Backend(64, 48);
  D3d9Backend& d3d9 = *owner;
  D3d11Backend d3d11;
  ASSERT_TRUE(d3d11.Initialize(64, 48, false, nullptr, 1, 0, nullptr, false)) << d3d11.LastError();
  {
    SCOPED_TRACE("Direct3D 9");
    DrawScene(d3d9);
  }
  {
    SCOPED_TRACE("Direct3D 11");
    DrawScene(d3d11);
  }
  // A failed ASSERT inside DrawScene leaves that function alone, not the test. Stopping here
  // avoids comparing two half-drawn frames.
  ASSERT_FALSE(HasFailure());
  const std::vector<std::uint32_t> a = Pixels(d3d9);
  const std::vector<std::uint32_t> b = Pixels(d3d11);
  // The loop below indexes both frames by the size of the first, so the sizes must match before it
  // runs.
  ASSERT_EQ(a.size(), b.size());
  // Interiors agree within rounding; only pixels on triangle edges may go
  // either way.
  std::size_t differing = 0;
  std::size_t coloured = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    int largest = 0;
    for (int channel = 0; channel < 4; ++channel) {
      const int x = static_cast<int>((a[i] >> (8 * channel)) & 0xFFu);
      const int y = static_cast<int>((b[i] >> (8 * channel)) & 0xFFu);
      // The largest difference over the four channels decides for a pixel, so an error in one
      // channel is not averaged away.
      largest = std::max(largest, std::abs(x - y));
    }
    if (largest > 3) ++differing;
    // 0xFF181818 is the clear colour after the tint, so this counts the pixels that something was
    // drawn on.
    if (a[i] != 0xFF181818u) ++coloured;
  }
  // One pixel in a hundred may differ by more than three steps: 30 of the 3072.
  EXPECT_LE(differing, a.size() / 100) << differing << " of " << a.size() << " pixels differ";
  // Without this, two frames in which nothing was drawn would agree perfectly and pass.
  EXPECT_GT(coloured, a.size() / 2);  // the scene covers most of the target
}

}  // namespace
}  // namespace osk::renderer
