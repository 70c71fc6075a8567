// The palette terrain programs: 8-bit index textures lit through the palette
// shade table texel by texel, as a palette renderer lights them. Texels are
// read with loads and filtered after the palette lookup. This text follows
// the main source (Varying, Constants, SelectUv, Shade) and is compiled with
// WIDESCREEN, without ENVIRONMENT. Entry points by variant: PSPalette0
// lightmap and materials, PSPalette1 lightmap only, PSPalette2 materials
// only, PSPalette3 neither.

cbuffer PaletteFrame : register(b5) {
  uint2 lightmap_size;     // texels
  uint min_linear;
  uint mag_linear;
  uint mip_linear;
  uint mip_enabled;
  uint max_mip;            // the base level
  uint anisotropy;         // 1..16
  uint address_u;          // 3 clamp, otherwise wrap
  uint address_v;
  float palette_lod_bias;
  uint material_count;
};

Texture2D<uint> indexed_texture : register(t5);
Texture2D<int> palette_lightmap : register(t6);   // 16.16 fixed light levels
Texture2D<float4> palette_shades : register(t7);  // column palette index, row light level
Texture2DArray<uint> terrain_materials : register(t8);
Texture2D<uint> terrain_cells : register(t9);     // material index, 0xFFFFFFFF none
// Per material: level-0 width, height, levels, atlas x | atlas y << 16.
Buffer<uint4> terrain_material_sizes : register(t10);

static const int kUnlitRow = 32;
static const uint kNoMaterial = 0xFFFFFFFF;

// What every texel of one pixel shares.
struct PaletteDraw {
  bool lit;          // light from the lightmap, else the unlit row
  bool grid;         // texels from the terrain material grid
  int2 cell;         // lightmap cell of the pixel
  int4 corners;      // L00, L01, L10, L11 of that cell
  uint material;     // of that cell, or kNoMaterial
  uint2 size;        // level 0 of the source texture
  uint levels;
};

uint Log2(uint power_of_two) { return firstbithigh(max(power_of_two, 1u)); }

uint2 LevelSize(uint2 size, uint level) { return max(size >> level, uint2(1, 1)); }

uint MaterialAt(int2 cell) {
  const uint index = terrain_cells.Load(int3(cell, 0));
  return index < material_count ? index : kNoMaterial;
}

int Address(int c, int size, uint mode) {
  if (mode == 3) return clamp(c, 0, size - 1);
  const int wrapped = c % size;  // keeps the sign of c
  return wrapped < 0 ? wrapped + size : wrapped;
}

// A texel of the indexed texture, addressed at its own level size.
uint IndexedTexel(int2 xy, uint level) {
  uint width, height, levels;
  indexed_texture.GetDimensions(level, width, height, levels);
  const int2 size = int2(max(width, 1u), max(height, 1u));
  return indexed_texture.Load(
      int3(Address(xy.x, size.x, address_u), Address(xy.y, size.y, address_v), level));
}

// Constant over a texel: the corners interpolated in integer steps, so light
// steps from texel to texel. Texel (0, 0) takes L01.
int LightLevel(int4 corners, int2 texel, uint2 level_size) {
  if (level_size.x == 1 && level_size.y == 1) return clamp(corners.x >> 16, 0, 127);
  const int shift_w = (int)Log2(level_size.x);
  const int shift_h = (int)Log2(level_size.y);
  const int first = corners.y + texel.y * ((corners.x - corners.y) >> shift_h);
  const int second = corners.w + texel.y * ((corners.z - corners.w) >> shift_h);
  const int value = first + texel.x * ((second - first) >> shift_w);
  return clamp(value >> 16, 0, 127);
}

// The palette index at texel xy of the level grid; `local` becomes its place
// within one repeat of the texture (what the light interpolates over).
uint PaletteIndex(PaletteDraw d, int2 xy, uint level, uint2 level_size, out int2 local) {
  if (!d.grid) {
    local = int2(Address(xy.x, (int)level_size.x, address_u),
                 Address(xy.y, (int)level_size.y, address_v));
    return indexed_texture.Load(int3(local, level));
  }
  // Whole-texture offsets reach into the neighbour cells (the texture's y
  // axis runs towards lower lightmap y).
  const int2 offset = int2(xy.x >> (int)Log2(level_size.x), xy.y >> (int)Log2(level_size.y));
  local = xy & int2(level_size - 1);
  uint material = d.material;
  if (offset.x != 0 || offset.y != 0) {
    material = MaterialAt(clamp(d.cell + int2(offset.x, -offset.y), 0, int2(lightmap_size) - 2));
  }
  if (material == kNoMaterial) return IndexedTexel(xy, level);
  const uint4 record = terrain_material_sizes[material];
  const uint2 own_size = LevelSize(record.xy, min(level, max(record.z, 1u) - 1));
  const uint2 scaled = uint2(local) * own_size / level_size;
  const uint2 place = uint2(record.w & 0xFFFF, record.w >> 16) >> level;
  return terrain_materials.Load(int4(place + scaled, material / 16, level));
}

float4 PaletteTexel(PaletteDraw d, int2 xy, uint level, uint2 level_size) {
  int2 local;
  const uint index = PaletteIndex(d, xy, level, level_size, local);
  const int row = d.lit ? LightLevel(d.corners, local, level_size) : kUnlitRow;
  return palette_shades.Load(int3(index & 255, row, 0));
}

float4 PaletteLevelColour(PaletteDraw d, float2 uv, uint level, bool linear_filter) {
  const uint2 level_size = LevelSize(d.size, level);
  if (!linear_filter) return PaletteTexel(d, int2(floor(uv * level_size)), level, level_size);
  const float2 position = uv * level_size - 0.5;
  const float2 base = floor(position);
  const float2 f = position - base;
  const int2 b = int2(base);
  const float4 c00 = PaletteTexel(d, b, level, level_size);
  const float4 c10 = PaletteTexel(d, b + int2(1, 0), level, level_size);
  const float4 c01 = PaletteTexel(d, b + int2(0, 1), level, level_size);
  const float4 c11 = PaletteTexel(d, b + int2(1, 1), level, level_size);
  return lerp(lerp(c00, c10, f.x), lerp(c01, c11, f.x), f.y);
}

float4 PaletteColour(Varying input, bool lightmap, bool materials) {
  const float2 uv = SelectUv(input);
  // Terrain textures repeat once per lightmap cell.
  const float2 within = uv - floor(uv);
  const float2 cell_position = input.light_uv * float2(lightmap_size - 1) -
                               float2(within.x, 1.0 - within.y);
  PaletteDraw d;
  d.lit = lightmap;
  d.grid = materials;
  d.cell = clamp(int2(round(cell_position)), 0, int2(lightmap_size) - 2);  // ties to even
  d.corners = int4(0, 0, 0, 0);
  if (lightmap) {
    d.corners = int4(palette_lightmap.Load(int3(d.cell, 0)),
                     palette_lightmap.Load(int3(d.cell + int2(0, 1), 0)),
                     palette_lightmap.Load(int3(d.cell + int2(1, 0), 0)),
                     palette_lightmap.Load(int3(d.cell + int2(1, 1), 0)));
  }
  d.material = materials ? MaterialAt(d.cell) : kNoMaterial;
  if (d.material != kNoMaterial) {
    const uint4 record = terrain_material_sizes[d.material];
    d.size = record.xy;
    d.levels = record.z;
  } else {
    uint width, height, levels;
    indexed_texture.GetDimensions(0, width, height, levels);
    d.size = uint2(width, height);
    d.levels = levels;
  }
  d.size = max(d.size, uint2(1, 1));
  d.levels = max(d.levels, 1u);

  // Level of detail from the footprint in level-0 texels.
  const float2 du = ddx(uv);
  const float2 dv = ddy(uv);
  const float lx = length(du * float2(d.size));
  const float ly = length(dv * float2(d.size));
  const float major = max(lx, ly);
  const float minor = min(lx, ly);
  const float2 major_step = lx >= ly ? du : dv;
  bool linear_filter = major <= 1.0 ? mag_linear != 0 : min_linear != 0;
  uint samples = 1;
  float footprint = max(major, 1e-8);
  if (major > 1.0 && anisotropy > 1) {
    const float reduced = max(max(minor, major / anisotropy), 1.0);
    // A comparison with NaN is false, so an infinite footprint takes the cap
    // on every device, whatever its min() does with NaN.
    const float ratio = major / reduced;
    samples = ratio < (float)anisotropy ? (uint)max(ceil(ratio), 1.0) : anisotropy;
    footprint = reduced;
    linear_filter = true;
  }
  const uint lower = min(d.levels - 1, max_mip);
  const uint upper = mip_enabled != 0 ? d.levels - 1 : lower;
  const float lod = clamp(log2(footprint) + palette_lod_bias, (float)lower, (float)upper);
  const float level_value = mip_linear != 0 ? floor(lod) : floor(lod + 0.5);
  const uint level = (uint)level_value;
  const float fraction = mip_linear != 0 ? lod - level_value : 0.0;
  const bool blend = fraction > 0.0 && level + 1 < d.levels;

  const float2 texture_uv = materials ? within : uv;
  float4 sum = float4(0, 0, 0, 0);
  [loop] for (uint i = 0; i < samples; ++i) {
    const float2 at = texture_uv + ((i + 0.5) / samples - 0.5) * major_step;
    float4 colour = PaletteLevelColour(d, at, level, linear_filter);
    if (blend) colour = lerp(colour, PaletteLevelColour(d, at, level + 1, linear_filter), fraction);
    sum += colour;
  }
  return sum / samples;
}

float4 PSPalette0(Varying input) : SV_TARGET {
  return Shade(PaletteColour(input, true, true), input, SelectUv(input));
}

float4 PSPalette1(Varying input) : SV_TARGET {
  return Shade(PaletteColour(input, true, false), input, SelectUv(input));
}

float4 PSPalette2(Varying input) : SV_TARGET {
  return Shade(PaletteColour(input, false, true), input, SelectUv(input));
}

float4 PSPalette3(Varying input) : SV_TARGET {
  return Shade(PaletteColour(input, false, false), input, SelectUv(input));
}
