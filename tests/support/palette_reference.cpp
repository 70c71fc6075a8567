/*
 * Computes on the processor the colour a palette renderer gives one terrain pixel.
 * `PaletteFilteredColour` finds the pixel's lightmap cell and material, turns the uv derivatives
 * into a mip level and a number of samples, and averages what `LevelColour` returns for them.
 * `LevelColour` filters texels, and `Texel` turns each into a palette index, a light level and
 * finally a shade table colour. Nothing is kept between calls: the cell, material and chain size
 * travel down in a `PixelSource`, which has to be filled before texels are read.
 */
#include "tests/support/palette_reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace osk::renderer::testing {
namespace {

// Rounds down, so 8 gives 3 and 1 gives 0. A size of 0 also gives 0, which keeps the shifts below
// valid.
int Log2(std::uint32_t size) {
  int bits = 0;
  while ((1u << (bits + 1)) <= size) ++bits;
  return bits;
}

}  // namespace

std::uint32_t PaletteLightLevel(const std::vector<std::int32_t>& lightmap, std::uint32_t lightmap_width,
                                std::uint32_t cx, std::uint32_t cy, std::uint32_t tx, std::uint32_t ty,
                                std::uint32_t width, std::uint32_t height) {
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    return static_cast<std::int64_t>(lightmap[y * lightmap_width + x]);
  };
  // Four corners are read, so cx + 1 and cy + 1 must still lie inside the lightmap. Nothing is
  // checked here; `PaletteFilteredColour` clamps the cell to the last but one column and row for
  // this reason.
  const std::int64_t l00 = at(cx, cy), l01 = at(cx, cy + 1);
  const std::int64_t l10 = at(cx + 1, cy), l11 = at(cx + 1, cy + 1);
  // A single texel takes corner (cx, cy). The general path would give corner (cx, cy + 1) here,
  // since tx and ty are both 0.
  if (width == 1 && height == 1) {
    const std::int64_t level = l00 >> 16;
    return static_cast<std::uint32_t>(level < 0 ? 0 : level > 127 ? 127 : level);
  }
  // Arithmetic shifts of the corner differences, as the palette renderer steps them.
  const std::int64_t first = l01 + ty * ((l00 - l01) >> Log2(height));
  const std::int64_t second = l11 + ty * ((l10 - l11) >> Log2(height));
  // The row's two ends are stepped first, then the way between them. With l01 at 10 << 16, l00 at
  // 18 << 16 and height 8, each texel row adds 1 << 16, so ty = 3 gives 13 << 16 on the left side,
  // which is level 13 when tx is 0.
  const std::int64_t value = first + tx * ((second - first) >> Log2(width));
  const std::int64_t level = value >> 16;
  // Corner values may be negative or too bright; the clamp keeps the level within the table's 128
  // rows.
  return static_cast<std::uint32_t>(level < 0 ? 0 : level > 127 ? 127 : level);
}

std::uint32_t PaletteColour(const ShadeTable& table, std::uint8_t index, std::uint32_t level) {
  // Each level is a run of 256 words, so level 2, index 5 is word 517. The access is unchecked and
  // relies on a full table and a level of at most 127.
  return table[level * 256 + index];
}

namespace {

using Colour = std::array<double, 4>;

struct Size {
  std::int64_t width = 1;
  std::int64_t height = 1;
};

// Each side halves per level but stops at 1: 8 x 2 at level 2 is 2 x 1.
Size LevelSize(Size size, std::uint32_t level) {
  return {std::max<std::int64_t>(size.width >> level, 1), std::max<std::int64_t>(size.height >> level, 1)};
}

// Rounds towards minus infinity for a positive b, where plain division would round towards zero:
// -1 / 8 gives -1, so a texel just left of the texture counts as the neighbour's. `Wrap` then
// yields 7 for it.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
std::int64_t Wrap(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

// Mode 3 holds coordinates at the edge texel; the other modes repeat the texture.
std::int64_t Address(std::int64_t c, std::int64_t size, std::uint32_t mode) {
  return mode == 3 ? std::clamp<std::int64_t>(c, 0, size - 1) : Wrap(c, size);
}

Colour Channels(std::uint32_t word) {
  return {(word & 0xFFu) / 255.0, ((word >> 8) & 0xFFu) / 255.0, ((word >> 16) & 0xFFu) / 255.0, (word >> 24) / 255.0};
}

Colour Mix(const Colour& a, const Colour& b, double t) {
  Colour out{};
  for (std::size_t c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * t;
  return out;
}

// A level past the end of the chain reads its last image. A position outside the image throws
// through `at`.
std::uint8_t IndexAt(const std::vector<IndexedImage>& chain, std::uint32_t level, std::int64_t x, std::int64_t y) {
  const IndexedImage& image = chain.at(std::min<std::size_t>(level, chain.size() - 1));
  return image.indices.at(static_cast<std::size_t>(y * image.width + x));
}

// What every texel of the pixel shares: its lightmap cell and the texture
// that cell shows.
struct PixelSource {
  std::int64_t cx = 0;
  std::int64_t cy = 0;
  std::int32_t material = -1;  // -1: the indexed texture
  Size size;                   // level 0
  std::uint32_t levels = 1;
};

// Cells lie between corners, so a row holds width - 1 of them. An index outside the material list
// counts as no material, the same as -1.
std::int32_t MaterialOf(const PaletteDraw& draw, std::int64_t cx, std::int64_t cy) {
  const TerrainLightmap& lightmap = *draw.lightmap;
  if (lightmap.materials.empty() || draw.state.terrain_materials == 0) return -1;
  const std::int32_t index = lightmap.cells.at(static_cast<std::size_t>(cy * (lightmap.width - 1) + cx));
  return index >= 0 && static_cast<std::size_t>(index) < lightmap.materials.size() ? index : -1;
}

// Without a material this dereferences `draw.texture`, so callers make sure one is bound first.
const std::vector<IndexedImage>& ChainOf(const PaletteDraw& draw, std::int32_t material) {
  return material < 0 ? *draw.texture : *draw.materials.at(static_cast<std::size_t>(material));
}

// Texel (x, y) of the level grid of `level`: its palette colour at its light.
Colour Texel(const PaletteDraw& draw, const PixelSource& source, std::int64_t x, std::int64_t y, std::uint32_t level) {
  const Size level_size = LevelSize(source.size, level);
  std::int32_t material = source.material;
  std::int64_t lx = 0;
  std::int64_t ly = 0;
  std::uint8_t index = 0;
  if (draw.state.terrain_materials == 0) {
    lx = Address(x, level_size.width, draw.state.address_u);
    ly = Address(y, level_size.height, draw.state.address_v);
    index = IndexAt(*draw.texture, level, lx, ly);
  } else {
    // A whole texture to the side is the neighbouring cell's; the texture's
    // y axis runs towards lower lightmap rows.
    const std::int64_t ox = FloorDiv(x, level_size.width);
    const std::int64_t oy = FloorDiv(y, level_size.height);
    lx = Wrap(x, level_size.width);
    ly = Wrap(y, level_size.height);
    if (ox != 0 || oy != 0) {
      // The sideways step is held at the lightmap's border, so a texel beyond the last cell shows
      // the border cell's material.
      const std::int64_t nx = std::clamp<std::int64_t>(source.cx + ox, 0, draw.lightmap->width - 2);
      const std::int64_t ny = std::clamp<std::int64_t>(source.cy - oy, 0, draw.lightmap->height - 2);
      material = MaterialOf(draw, nx, ny);
    }
    if (material < 0) {
      // No material there: the draw's own texture (none bound reads index 0).
      const Size texture_size = LevelSize(
          {draw.texture ? draw.texture->front().width : 1u, draw.texture ? draw.texture->front().height : 1u}, level);
      index = draw.texture ? IndexAt(*draw.texture, level, Address(x, texture_size.width, draw.state.address_u),
                                     Address(y, texture_size.height, draw.state.address_v))
                           : 0;
    } else {
      const std::vector<IndexedImage>& chain = ChainOf(draw, material);
      // The neighbour's chain may be shorter or of another size than the one the level was chosen
      // for. The level is capped and the position scaled: lx = 5 in a 64 wide grid reads column 2
      // of a 32 wide image.
      const std::uint32_t own_level = std::min<std::uint32_t>(level, static_cast<std::uint32_t>(chain.size()) - 1);
      const IndexedImage& own = chain[own_level];
      index = IndexAt(chain, own_level, lx * own.width / level_size.width, ly * own.height / level_size.height);
    }
  }
  std::uint32_t row = kUnlitLevel;
  if (draw.state.palette_lightmap != 0) {
    // The light uses the pixel's own cell and the wrapped position, even when the material came
    // from a neighbouring cell.
    row = PaletteLightLevel(draw.lightmap->texels, draw.lightmap->width, static_cast<std::uint32_t>(source.cx),
                            static_cast<std::uint32_t>(source.cy), static_cast<std::uint32_t>(lx),
                            static_cast<std::uint32_t>(ly), static_cast<std::uint32_t>(level_size.width),
                            static_cast<std::uint32_t>(level_size.height));
  }
  return Channels(PaletteColour(*draw.table, index, row));
}

// u and v are in whole textures and are scaled to the texels of this level. Colours are mixed only
// after the table lookup, because neighbouring palette indices need not be similar colours.
Colour LevelColour(const PaletteDraw& draw, const PixelSource& source, double u, double v, std::uint32_t level,
                   bool linear) {
  const Size size = LevelSize(source.size, level);
  const double px = u * static_cast<double>(size.width);
  const double py = v * static_cast<double>(size.height);
  if (!linear) {
    return Texel(draw, source, static_cast<std::int64_t>(std::floor(px)), static_cast<std::int64_t>(std::floor(py)),
                 level);
  }
  // Texel centres lie at half positions. For px = 3.25 this gives bx = 2 and fx = 0.75, so texel 3
  // weighs three quarters and texel 2 one quarter.
  const double bx = std::floor(px - 0.5);
  const double by = std::floor(py - 0.5);
  const double fx = px - 0.5 - bx;
  const double fy = py - 0.5 - by;
  const auto x = static_cast<std::int64_t>(bx);
  const auto y = static_cast<std::int64_t>(by);
  const Colour top = Mix(Texel(draw, source, x, y, level), Texel(draw, source, x + 1, y, level), fx);
  const Colour bottom = Mix(Texel(draw, source, x, y + 1, level), Texel(draw, source, x + 1, y + 1, level), fx);
  return Mix(top, bottom, fy);
}

}  // namespace

std::array<double, 4> PaletteFilteredColour(const PaletteDraw& draw, const PalettePixel& pixel) {
  const BackendDrawState& state = draw.state;
  const TerrainLightmap& lightmap = *draw.lightmap;
  // Textures repeat once per lightmap cell; the cell is the nearest corner
  // of the light coordinate taken back by the place within the texture.
  const double within_u = pixel.u - std::floor(pixel.u);
  const double within_v = pixel.v - std::floor(pixel.v);
  PixelSource source;
  // Rounding absorbs small errors in the interpolated coordinates: column 3.25 with within_u =
  // 0.25 gives cell 3. Rows run against v, hence 1 - within_v below: row 2.75 with within_v = 0.25
  // gives cell 2.
  source.cx = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::nearbyint(pixel.light_u * (lightmap.width - 1.0) - within_u)), 0,
      lightmap.width - 2);
  source.cy = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::nearbyint(pixel.light_v * (lightmap.height - 1.0) - (1.0 - within_v))), 0,
      lightmap.height - 2);
  source.material = MaterialOf(draw, source.cx, source.cy);
  // With neither a material nor a texture, the size stays 1 x 1 with one level.
  if (source.material >= 0 || draw.texture != nullptr) {
    const std::vector<IndexedImage>& chain = ChainOf(draw, source.material);
    source.size = {chain.front().width, chain.front().height};
    source.levels = static_cast<std::uint32_t>(chain.size());
  }

  // Length in level 0 texels of one pixel step to the right; `ly` is the same for one step down.
  // The longer one sets the direction of the samples.
  const double lx = std::hypot(pixel.du_dx * source.size.width, pixel.dv_dx * source.size.height);
  const double ly = std::hypot(pixel.du_dy * source.size.width, pixel.dv_dy * source.size.height);
  const double major = std::max(lx, ly);
  const double minor = std::min(lx, ly);
  const double step_u = lx >= ly ? pixel.du_dx : pixel.du_dy;
  const double step_v = lx >= ly ? pixel.dv_dx : pixel.dv_dy;
  bool linear = major <= 1.0 ? state.mag_linear != 0 : state.min_linear != 0;
  std::uint32_t samples = 1;
  double footprint = std::max(major, 1e-8);
  if (major > 1.0 && state.anisotropy > 1) {
    // A footprint 8 texels long and 2 wide with anisotropy 16 gives footprint 2 and 4 samples, so
    // level 1 before the bias. With anisotropy 2 the footprint grows to 4, with 2 samples at level
    // 2.
    footprint = std::max({minor, major / state.anisotropy, 1.0});
    // As the programs bound it: a NaN ratio takes the cap.
    const double ratio = major / footprint;
    samples = ratio < state.anisotropy ? static_cast<std::uint32_t>(std::max(std::ceil(ratio), 1.0)) : state.anisotropy;
    linear = true;
  }
  const std::uint32_t lower = std::min(source.levels - 1, state.base_level);
  const std::uint32_t upper = state.mipmaps != 0 ? source.levels - 1 : lower;
  const double lod =
      std::clamp(std::log2(footprint) + state.mip_bias, static_cast<double>(lower), static_cast<double>(upper));
  // A lod of 1.3 mixes level 1 with 30 percent of level 2 when mips are linear, and reads level 1
  // alone otherwise.
  const double level_value = state.mip_linear != 0 ? std::floor(lod) : std::floor(lod + 0.5);
  const auto level = static_cast<std::uint32_t>(level_value);
  const double fraction = state.mip_linear != 0 ? lod - level_value : 0.0;
  const bool blend = fraction > 0.0 && level + 1 < source.levels;

  const bool grid = state.terrain_materials != 0;
  // In the material grid the coordinate must start within the pixel's own cell, because `Texel`
  // counts whole textures as cells away from it.
  const double base_u = grid ? within_u : pixel.u;
  const double base_v = grid ? within_v : pixel.v;
  Colour sum{};
  for (std::uint32_t i = 0; i < samples; ++i) {
    // Samples are centred on the pixel and weigh the same: four of them sit at -0.375, -0.125,
    // 0.125 and 0.375 of the longer step.
    const double t = (i + 0.5) / samples - 0.5;
    const double u = base_u + t * step_u;
    const double v = base_v + t * step_v;
    Colour colour = LevelColour(draw, source, u, v, level, linear);
    if (blend) colour = Mix(colour, LevelColour(draw, source, u, v, level + 1, linear), fraction);
    for (std::size_t c = 0; c < 4; ++c) sum[c] += colour[c];
  }
  for (double& channel : sum) channel /= samples;
  return sum;
}

}  // namespace osk::renderer::testing
