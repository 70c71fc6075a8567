// Stand-ins for the palette terrain programs PSPalette0..3 in the language
// subset that a limited run-time compiler accepts: the same resource
// registers, each reading the palette shade table through its variant's
// resources. Used only where the real programs cannot be compiled.
Texture2D<uint> indexed_texture : register(t5);
Texture2D<int> palette_lightmap : register(t6);
Texture2D<float4> palette_shades : register(t7);
Texture2DArray<uint> terrain_materials : register(t8);
Texture2D<uint> terrain_cells : register(t9);
struct Varying {
  float4 position : SV_POSITION;
};
float4 PSPalette0(Varying input) : SV_TARGET {
  uint cell = terrain_cells.Load(int3(0, 0, 0));
  uint index = terrain_materials.Load(int4(input.position.xy, cell / 16, 0));
  return palette_shades.Load(int3(index, palette_lightmap.Load(int3(0, 0, 0)) >> 16, 0));
}
float4 PSPalette1(Varying input) : SV_TARGET {
  uint index = indexed_texture.Load(int3(input.position.xy, 0));
  return palette_shades.Load(int3(index, palette_lightmap.Load(int3(0, 0, 0)) >> 16, 0));
}
float4 PSPalette2(Varying input) : SV_TARGET {
  uint cell = terrain_cells.Load(int3(0, 0, 0));
  uint index = terrain_materials.Load(int4(input.position.xy, cell / 16, 0));
  return palette_shades.Load(int3(index, 32, 0));
}
float4 PSPalette3(Varying input) : SV_TARGET {
  uint index = indexed_texture.Load(int3(input.position.xy, 0));
  return palette_shades.Load(int3(index, 32, 0));
}
