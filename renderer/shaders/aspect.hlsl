// Carries an image over to a target of another aspect ratio.
cbuffer Resize : register(b0) {
  float4 mapping;  // x: old height factor / new height factor
};

Texture2D<float4> source : register(t0);
SamplerState linear_clamp : register(s0);

struct AspectVarying {
  float4 position : SV_POSITION;
  float2 uv : TEXCOORD0;
};

AspectVarying VS(uint id : SV_VertexID) {
  AspectVarying output;
  const float2 uv = float2((id << 1) & 2, id & 2);
  output.position = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
  output.uv = float2((uv.x - 0.5) * mapping.x + 0.5, uv.y);
  return output;
}

float4 PS(AspectVarying input) : SV_TARGET {
  if (any(input.uv < 0.0) || any(input.uv > 1.0)) return float4(0.0, 0.0, 0.0, 1.0);
  return source.SampleLevel(linear_clamp, input.uv, 0);
}
