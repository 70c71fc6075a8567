// Stand-ins for VSMain and PSMain in the language subset that a limited
// run-time compiler accepts (no user functions, no discard, no geometry
// programs): same input layout and draw constants, texel x diffuse plus the
// optional specular. Used only where the real programs cannot be compiled.
cbuffer Constants : register(b0) {
  float2 size;
  uint perspective;
  uint alpha_test;
  uint4 color_op;
  uint4 alpha_op;
  uint alpha_func;
  uint alpha_ref;
  uint specular_on;
  uint fog_on;
  float4 factor;
  float4 fog;
  float4 fog_range;
  float4 coordinates;
  float4 protected_rect;
};
Texture2D<float4> main_texture : register(t0);
SamplerState texture_sampler : register(s0);
struct VertexInput {
  float4 position : POSITION;
  uint diffuse : COLOR0;
  uint specular : COLOR1;
  float2 uv : TEXCOORD0;
};
struct Varying {
  float4 position : SV_POSITION;
  float4 diffuse : COLOR0;
  float4 specular : COLOR1;
  float2 uv : TEXCOORD0;
};
Varying VSMain(VertexInput input) {
  Varying output;
  float w = 1.0 / input.position.w;
  float2 pixel = (input.position.xy + 0.5) * coordinates.xy + coordinates.zw;
  float2 ndc = (pixel / size) * float2(2.0, -2.0) + float2(-1.0, 1.0);
  output.position = float4(ndc * w, input.position.z * w, w);
  uint d = input.diffuse;
  uint s = input.specular;
  output.diffuse = float4((d >> 16) & 255, (d >> 8) & 255, d & 255, d >> 24) / 255.0;
  output.specular = float4((s >> 16) & 255, (s >> 8) & 255, s & 255, s >> 24) / 255.0;
  output.uv = input.uv;
  return output;
}
float4 PSMain(Varying input) : SV_TARGET {
  float4 colour = main_texture.Sample(texture_sampler, input.uv) * input.diffuse;
  if (specular_on != 0) colour.rgb = saturate(colour.rgb + input.specular.rgb);
  return colour;
}
