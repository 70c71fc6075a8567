// The filtering of the palette terrain programs read back pixel by pixel and
// compared with the processor reference: bilinear filtering after the
// palette lookup, the choice and blend of mip levels, anisotropic samples,
// clamp and wrap addressing, a 1 x 1 level and the texels that reach into
// neighbouring material cells. Also palette and ordinary draws mixed with no
// clear between them.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "renderer/d3d11/d3d11_backend.h"
#include "tests/renderer/d3d11/d3d11_test_support.h"
#include "tests/support/palette_reference.h"

namespace osk::renderer {
namespace {

using testing::PaletteColour;
using testing::PaletteDraw;
using testing::PalettePixel;
using D3d11PaletteFilterTest = testing::D3d11Test;

// Distinct opaque words for every light level and palette index.
std::vector<std::uint32_t> ShadeTable() {
  std::vector<std::uint32_t> table(32768);
  for (std::uint32_t level = 0; level < 128; ++level) {
    for (std::uint32_t index = 0; index < 256; ++index) {
      table[level * 256 + index] = 0xFF000000u | (level << 17) | (index << 8) | ((level * 7 + index * 3) & 0xFFu);
    }
  }
  return table;
}

// A chain from `side` down to 1 x 1 (or `levels` long) whose indices differ
// from texel to texel and from level to level.
std::vector<IndexedImage> Chain(std::uint32_t side, std::uint32_t seed, std::uint32_t levels = 32) {
  std::vector<IndexedImage> chain;
  for (std::uint32_t s = side, level = 0; s >= 1 && level < levels; s /= 2, ++level) {
    IndexedImage image{s, s, {}};
    for (std::uint32_t y = 0; y < s; ++y) {
      for (std::uint32_t x = 0; x < s; ++x) {
        image.indices.push_back(static_cast<std::uint8_t>(seed + level * 61 + x * 23 + y * 37));
      }
    }
    chain.push_back(std::move(image));
  }
  return chain;
}

std::int32_t Fixed(double level) { return static_cast<std::int32_t>(level * 65536.0); }

std::uint32_t Pack(double value) { return static_cast<std::uint32_t>(std::lround(value * 65535.0)); }

// A quad over the whole w x h target: uv from (u0, v0) at the top left to
// (u1, v1) at the bottom right, the light coordinate likewise.
struct QuadMapping {
  double u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  double lu0 = 0, lv0 = 1, lu1 = 1, lv1 = 0;
};

std::vector<Vertex> Quad(std::uint32_t w, std::uint32_t h, const QuadMapping& m) {
  const auto corner = [&](double fx, double fy) {
    const double lu = m.lu0 + (m.lu1 - m.lu0) * fx;
    const double lv = m.lv0 + (m.lv1 - m.lv0) * fy;
    return Vertex{static_cast<float>(fx * w) - 0.5f,
                  static_cast<float>(fy * h) - 0.5f,
                  0.5f,
                  1.0f,
                  0xFFFFFFFFu,
                  Pack(lu) | (Pack(lv) << 16),
                  static_cast<float>(m.u0 + (m.u1 - m.u0) * fx),
                  static_cast<float>(m.v0 + (m.v1 - m.v0) * fy)};
  };
  const Vertex a = corner(0, 0), b = corner(1, 0), c = corner(0, 1), d = corner(1, 1);
  return {a, b, c, c, b, d};
}

// Pixel (x, y) of that quad as the reference sees it.
PalettePixel PixelOf(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const QuadMapping& m) {
  const double fx = (x + 0.5) / w;
  const double fy = (y + 0.5) / h;
  // The light coordinate travels as 16-bit units.
  const double lu0 = Pack(m.lu0) / 65535.0, lu1 = Pack(m.lu1) / 65535.0;
  const double lv0 = Pack(m.lv0) / 65535.0, lv1 = Pack(m.lv1) / 65535.0;
  PalettePixel p;
  p.u = m.u0 + (m.u1 - m.u0) * fx;
  p.v = m.v0 + (m.v1 - m.v0) * fy;
  p.du_dx = (m.u1 - m.u0) / w;
  p.dv_dy = (m.v1 - m.v0) / h;
  p.light_u = lu0 + (lu1 - lu0) * fx;
  p.light_v = lv0 + (lv1 - lv0) * fy;
  return p;
}

class PaletteTarget {
 public:
  PaletteTarget() : table_(ShadeTable()) {
    backend_ = std::make_unique<D3d11Backend>();
    EXPECT_TRUE(backend_->Initialize(8, 8, true, nullptr, 1, 0, nullptr, false)) << backend_->LastError();
    EXPECT_TRUE(backend_->SetPaletteShades(table_)) << backend_->LastError();
  }

  D3d11Backend& Backend() { return *backend_; }
  const std::vector<std::uint32_t>& Table() const { return table_; }

  /// Draws the quad and compares every pixel with the reference, within one
  /// step per channel.
  void DrawAndCompare(std::uint32_t w, std::uint32_t h, const QuadMapping& mapping, TextureId texture,
                      const PaletteDraw& reference, LightmapKey key) {
    ASSERT_TRUE(backend_->Resize(w, h)) << backend_->LastError();
    BackendDrawState state = reference.state;
    state.lightmap = key;
    const std::vector<Vertex> quad = Quad(w, h, mapping);
    ASSERT_TRUE(backend_->Draw(quad.data(), 6, texture, state, 4)) << backend_->LastError();
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(backend_->ReadPixels(pixels)) << backend_->LastError();
    int wrong = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::array<double, 4> want = testing::PaletteFilteredColour(reference, PixelOf(x, y, w, h, mapping));
        const std::uint32_t got = pixels[y * w + x];
        for (int c = 0; c < 4; ++c) {
          const double expected = want[static_cast<std::size_t>(c)] * 255.0;
          const double actual = (got >> (8 * c)) & 0xFFu;
          if (std::fabs(actual - expected) > 1.0 && ++wrong <= 8) {
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << actual << ", expected "
                          << expected;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

 private:
  std::vector<std::uint32_t> table_;
  std::unique_ptr<D3d11Backend> backend_;
};

TEST_F(D3d11PaletteFilterTest, OneTextureFilteredAsThePaletteRendererFiltersIt) {
  PaletteTarget target;
  D3d11Backend& backend = target.Backend();
  const std::vector<IndexedImage> small = Chain(4, 3, 1);  // one level
  const std::vector<IndexedImage> chain = Chain(16, 11);   // 16, 8, 4, 2, 1
  const std::vector<IndexedImage> tiny = Chain(2, 90);     // 2, 1
  const std::vector<IndexedImage> single = Chain(1, 77);
  ASSERT_TRUE(backend.UploadIndexedTexture(1, small)) << backend.LastError();
  ASSERT_TRUE(backend.UploadIndexedTexture(2, chain)) << backend.LastError();
  ASSERT_TRUE(backend.UploadIndexedTexture(3, tiny)) << backend.LastError();
  ASSERT_TRUE(backend.UploadIndexedTexture(4, single)) << backend.LastError();
  // Corners with fractions, so the light steps from texel to texel.
  const TerrainLightmap lightmap{2, 2, {Fixed(100.6), Fixed(20.3), Fixed(10.1), Fixed(70.9)}, {}, {}};
  const LightmapKey key = backend.CreateLightmap(lightmap);
  ASSERT_NE(key, 0u) << backend.LastError();

  struct Case {
    const char* name;
    TextureId texture;
    const std::vector<IndexedImage>* chain;
    std::uint32_t w, h;
    QuadMapping mapping;
    BackendDrawState state;
  };
  const auto state = [](auto change) {
    BackendDrawState s;
    s.palette_lightmap = 0;
    s.terrain_materials = 0;
    change(s);
    return s;
  };
  const Case cases[] = {
      // Twice magnified: pixel centres fall a quarter texel off the texel centres.
      {"bilinear magnification, wrapping", 1, &small, 8, 8, {}, state([](BackendDrawState& s) { s.mag_linear = 1; })},
      {"bilinear magnification, clamped across, wrapped down, lit",
       1,
       &small,
       8,
       8,
       {-0.25, 0.5, 1.25, 2.25},
       state([](BackendDrawState& s) {
         s.mag_linear = 1;
         s.palette_lightmap = 1;
         s.address_u = 3;
       })},
      {"point magnification, clamped down", 1, &small, 8, 8, {0.01, -0.27, 1.01, 1.3}, state([](BackendDrawState& s) {
         s.address_v = 3;
       })},
      // 16 texels over 5 pixels: lod log2(3.2), levels 1 and 2 blended by 0.68.
      {"levels 1 and 2 blended, bilinear", 2, &chain, 5, 5, {0.03, 0.07, 1.03, 1.07}, state([](BackendDrawState& s) {
         s.min_linear = 1;
         s.mip_linear = 1;
       })},
      {"nearest level 2, point", 2, &chain, 5, 5, {0.03, 0.07, 1.03, 1.07}, state([](BackendDrawState&) {})},
      {"a bias of one: levels 2 and 3, lit", 2, &chain, 5, 5, {0.03, 0.07, 1.03, 1.07}, state([](BackendDrawState& s) {
         s.min_linear = 1;
         s.mip_linear = 1;
         s.mip_bias = 1.0f;
         s.palette_lightmap = 1;
       })},
      {"first level 3", 2, &chain, 5, 5, {0.03, 0.07, 1.03, 1.07}, state([](BackendDrawState& s) {
         s.min_linear = 1;
         s.mip_linear = 1;
         s.base_level = 3;
       })},
      {"mipmaps off at level 1", 2, &chain, 5, 5, {0.03, 0.07, 1.03, 1.07}, state([](BackendDrawState& s) {
         s.min_linear = 1;
         s.mipmaps = 0;
         s.base_level = 1;
       })},
      // 8 texels a pixel across, 2 down: four samples across at level 1.
      {"anisotropy 4, wide footprint", 2, &chain, 2, 8, {0.02, 0.04, 1.02, 1.04}, state([](BackendDrawState& s) {
         s.anisotropy = 4;
       })},
      // 16/3 texels a pixel across, 2 down: three samples, short of the four allowed.
      {"anisotropy 4, three samples", 2, &chain, 3, 8, {0.02, 0.04, 1.02, 1.04}, state([](BackendDrawState& s) {
         s.anisotropy = 4;
       })},
      // Two samples at level 2, blended towards level 3 by nothing.
      {"anisotropy 2, mip blend", 2, &chain, 2, 8, {0.02, 0.04, 1.02, 1.04}, state([](BackendDrawState& s) {
         s.anisotropy = 2;
         s.mip_linear = 1;
       })},
      {"anisotropy 4, tall footprint, lit", 2, &chain, 8, 2, {0.02, 0.04, 1.02, 1.04}, state([](BackendDrawState& s) {
         s.anisotropy = 4;
         s.palette_lightmap = 1;
       })},
      // Two texels a pixel: the 1 x 1 level, lit from one corner of the cell.
      {"the 1 x 1 level of a chain, lit", 3, &tiny, 2, 2, {0, 0, 2, 2}, state([](BackendDrawState& s) {
         s.palette_lightmap = 1;
       })},
      {"a 2 x 2 level, lit texel by texel", 3, &tiny, 4, 4, {}, state([](BackendDrawState& s) {
         s.palette_lightmap = 1;
         s.mag_linear = 1;
       })},
      {"a 1 x 1 texture, bilinear, lit", 4, &single, 4, 4, {}, state([](BackendDrawState& s) {
         s.palette_lightmap = 1;
         s.mag_linear = 1;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaletteDraw reference;
    reference.table = &target.Table();
    reference.lightmap = &lightmap;
    reference.texture = c.chain;
    reference.state = c.state;
    target.DrawAndCompare(c.w, c.h, c.mapping, c.texture, reference, key);
  }
}

TEST_F(D3d11PaletteFilterTest, TexelsBeyondACellComeFromTheNeighbouringMaterial) {
  PaletteTarget target;
  D3d11Backend& backend = target.Backend();
  // 2 x 2 cells; the cell rows run up the texture: cell (0, 1) shows C, with A
  // below it and D to its right.
  const std::vector<IndexedImage> a = Chain(8, 5, 1);
  const std::vector<IndexedImage> b = Chain(4, 50, 1);
  const std::vector<IndexedImage> c = Chain(4, 100, 1);
  const std::vector<IndexedImage> d = Chain(2, 150, 1);
  for (TextureId id = 1; id <= 4; ++id) {
    const std::vector<IndexedImage>* chains[] = {&a, &b, &c, &d};
    ASSERT_TRUE(backend.UploadIndexedTexture(id, *chains[id - 1])) << backend.LastError();
  }
  TerrainLightmap lightmap{3, 3, {}, {1, 2, 3, 4}, {0, 1, 2, 3}};
  for (int i = 0; i < 9; ++i) lightmap.texels.push_back(Fixed(20.0 + i * 9.3));
  const LightmapKey key = backend.CreateLightmap(lightmap);
  ASSERT_NE(key, 0u) << backend.LastError();

  // Cell (0, 1): the light coordinate runs from column 0 to 1 and from row 2
  // at the top of the texture to row 1 at its bottom.
  const QuadMapping cell{0, 0, 1, 1, 0.0, 1.0, 0.5, 0.5};
  struct Case {
    const char* name;
    std::uint8_t lit;
    std::uint8_t mag_linear;
  };
  for (const Case& k : {Case{"bilinear, unlit", 0, 1}, Case{"bilinear, lit", 1, 1}, Case{"point, lit", 1, 0}}) {
    SCOPED_TRACE(k.name);
    PaletteDraw reference;
    reference.table = &target.Table();
    reference.lightmap = &lightmap;
    reference.materials = {&a, &b, &c, &d};
    reference.state.palette_lightmap = k.lit;
    reference.state.terrain_materials = 1;
    reference.state.mag_linear = k.mag_linear;
    target.DrawAndCompare(8, 8, cell, 0, reference, key);
  }
}

// After a palette draw the next draw is bound afresh when its lightmap or
// palette variant differs, and an ordinary draw leaves the palette program.
TEST_F(D3d11PaletteFilterTest, PaletteAndOrdinaryDrawsMixWithoutAClear) {
  PaletteTarget target;
  D3d11Backend& backend = target.Backend();
  const std::vector<std::uint32_t>& table = target.Table();
  ASSERT_TRUE(backend.Resize(4, 5)) << backend.LastError();
  ASSERT_TRUE(backend.UploadIndexedTexture(5, {IndexedImage{1, 1, {40}}})) << backend.LastError();
  ASSERT_TRUE(backend.UploadTexture(6, {Image{1, 1, {0xFF123456u}}})) << backend.LastError();
  const LightmapKey dim = backend.CreateLightmap({2, 2, std::vector<std::int32_t>(4, Fixed(10.5)), {}, {}});
  const LightmapKey bright = backend.CreateLightmap({2, 2, std::vector<std::int32_t>(4, Fixed(90.5)), {}, {}});
  ASSERT_NE(dim, 0u);
  ASSERT_NE(bright, 0u);

  // One row of pixels each.
  const auto row = [](std::uint32_t y) {
    std::vector<Vertex> quad = Quad(4, 1, {});
    for (Vertex& v : quad) v.y += static_cast<float>(y);
    return quad;
  };
  BackendDrawState lit;
  lit.terrain_materials = 0;
  struct Step {
    const char* name;
    LightmapKey lightmap;  // 0: an ordinary draw of texture 6
    std::uint8_t palette_lightmap;
    std::uint32_t expected;
  };
  const Step steps[] = {
      {"lit by the dim lightmap", dim, 1, PaletteColour(table, 40, 10)},
      {"the bright lightmap next", bright, 1, PaletteColour(table, 40, 90)},
      {"an ordinary draw after palette draws", 0, 0, 0xFF123456u},
      {"the unlit variant of the bright lightmap", bright, 0, PaletteColour(table, 40, testing::kUnlitLevel)},
  };
  for (std::uint32_t y = 0; y < 4; ++y) {
    const Step& step = steps[y];
    BackendDrawState state = lit;
    state.lightmap = step.lightmap;
    state.palette_lightmap = step.palette_lightmap;
    const std::vector<Vertex> quad = row(y);
    ASSERT_TRUE(backend.Draw(quad.data(), 6, step.lightmap != 0 ? 5 : 6, state, 4)) << backend.LastError();
  }
  // Then lit again: back from the unlit variant of the same lightmap.
  BackendDrawState again = lit;
  again.lightmap = bright;
  const std::vector<Vertex> last = row(4);
  ASSERT_TRUE(backend.Draw(last.data(), 6, 5, again, 4)) << backend.LastError();

  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(backend.ReadPixels(pixels)) << backend.LastError();
  for (std::uint32_t y = 0; y < 5; ++y) {
    SCOPED_TRACE(y < 4 ? steps[y].name : "lit again");
    const std::uint32_t expected = y < 4 ? steps[y].expected : PaletteColour(table, 40, 90);
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixels[y * 4 + x], expected) << "pixel " << x;
  }
}

}  // namespace
}  // namespace osk::renderer
