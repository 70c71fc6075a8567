// The one pixel program of the Direct3D 9 backend (ps_3_0): the texture
// combine stage of the render-state record, the 8-bit palette lookup lit
// through a lightmap with its own filtering, sunlight, specular and fog.
float4 color_op : register(c0);      // operation, argument 1, argument 2
float4 alpha_op : register(c1);
float4 factor : register(c2);        // texture factor, 0..1 per channel
float4 fog : register(c3);           // fog colour
float4 flags : register(c4);         // palette draw, specular, palette lightmap
float4 light_size : register(c5);    // lightmap width, height
float4 illumination : register(c6);  // sunlight
float4 protect : register(c7);       // left, top, right, bottom in target pixels
float4 texture_info : register(c8);  // level-0 width, height, level count, min_linear
float4 filtering : register(c9);     // mag_linear, mip_linear, mipmaps, mip_bias
float4 mip_limits : register(c10);   // first level

sampler2D image : register(s0);
sampler2D levels : register(s1);
sampler2D shades : register(s2);

struct Input {
  float4 diffuse : COLOR0;
  float4 specular : COLOR1;
  float2 uv : TEXCOORD0;
  float2 lm : TEXCOORD1;
  float2 fog_factor : TEXCOORD2;
  float2 position : VPOS;
};

float4 Argument(float selector, float4 d, float4 t) {
  if (selector < 1.5) return d;
  if (selector < 2.5) return t;
  return factor;
}

float4 Combine(float4 op, float4 d, float4 t) {
  const float4 a = Argument(op.y, d, t);
  const float4 b = Argument(op.z, d, t);
  if (op.x < 2.5) return a;
  if (op.x < 3.5) return b;
  if (op.x < 4.5) return a * b;
  if (op.x < 5.5) return 2.0 * a * b;
  if (op.x < 6.5) return 4.0 * a * b;
  return a + b;
}

float LightRow(float2 lm) {
  if (flags.z < 0.5) return 32.0;
  const float2 size = light_size.xy;
  const float2 p = lm * (size - 1.0);
  const float2 cell = floor(p);
  const float2 f = p - cell;
  const float2 centre = (cell + 0.5) / size;
  const float2 step = 1.0 / size;
  const float l00 = tex2Dlod(levels, float4(centre, 0.0, 0.0)).r;
  const float l10 = tex2Dlod(levels, float4(centre + float2(step.x, 0.0), 0.0, 0.0)).r;
  const float l01 = tex2Dlod(levels, float4(centre + float2(0.0, step.y), 0.0, 0.0)).r;
  const float l11 = tex2Dlod(levels, float4(centre + step, 0.0, 0.0)).r;
  const float blend = lerp(lerp(l00, l10, f.x), lerp(l01, l11, f.x), f.y);
  return clamp(floor(blend), 0.0, 127.0);
}

float4 PaletteTap(float2 uv, float level, float row) {
  const float index = floor(tex2Dlod(image, float4(uv, 0.0, level)).r * 255.0 + 0.5);
  return tex2Dlod(shades, float4((index + 0.5) / 256.0, (row + 0.5) / 128.0, 0.0, 0.0));
}

// Filtering after the palette lookup, so neighbouring indices never mix.
float4 PaletteLevel(float2 uv, float level, float row, bool smooth) {
  if (!smooth) return PaletteTap(uv, level, row);
  const float2 size = max(1.0, floor(texture_info.xy / exp2(level)));
  const float2 p = uv * size - 0.5;
  const float2 base = floor(p);
  const float2 f = p - base;
  const float2 centre = (base + 0.5) / size;
  const float2 step = 1.0 / size;
  const float4 c00 = PaletteTap(centre, level, row);
  const float4 c10 = PaletteTap(centre + float2(step.x, 0.0), level, row);
  const float4 c01 = PaletteTap(centre + float2(0.0, step.y), level, row);
  const float4 c11 = PaletteTap(centre + step, level, row);
  return lerp(lerp(c00, c10, f.x), lerp(c01, c11, f.x), f.y);
}

float4 PaletteColour(float2 uv, float2 lm, float footprint) {
  const float requested = 0.5 * log2(max(footprint, 0.000001)) + filtering.w;
  const float row = LightRow(lm);
  const float last = texture_info.z - 1.0;
  const float lod = filtering.z > 0.5 ? clamp(requested, mip_limits.x, last) : 0.0;
  const bool smooth = footprint <= 1.0 ? filtering.x > 0.5 : texture_info.w > 0.5;
  const float level = floor(lod);
  float4 colour = PaletteLevel(uv, level, row, smooth);
  if (filtering.y > 0.5 && level < last) {
    colour = lerp(colour, PaletteLevel(uv, level + 1.0, row, smooth), lod - level);
  }
  return colour;
}

float4 main(Input input) : COLOR0 {
  if (input.position.x >= protect.x && input.position.x < protect.z && input.position.y >= protect.y &&
      input.position.y < protect.w) {
    discard;
  }
  // Derivatives are taken outside any branch, where they are defined.
  const float2 dx = ddx(input.uv) * texture_info.xy;
  const float2 dy = ddy(input.uv) * texture_info.xy;
  const float footprint = max(dot(dx, dx), dot(dy, dy));
  float4 t = tex2D(image, input.uv);
  if (flags.x > 0.5) t = PaletteColour(input.uv, input.lm, footprint);
  float4 result = Combine(color_op, input.diffuse, t);
  result.a = Combine(alpha_op, input.diffuse, t).a;
  result.rgb *= illumination.rgb;
  if (flags.y > 0.5) result.rgb += input.specular.rgb;
  result.rgb = fog.rgb + (result.rgb - fog.rgb) * input.fog_factor.x;
  return saturate(result);
}
