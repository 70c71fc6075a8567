// Frame tint and presentation: one full-screen triangle over the colour target.
cbuffer Tint : register(b0) {
  float4 scale;
  float4 addition;
};

Texture2D<float4> frame : register(t0);

struct TintVarying {
  float4 position : SV_POSITION;
  float2 uv : TEXCOORD0;
};

TintVarying VS(uint id : SV_VertexID) {
  TintVarying output;
  output.uv = float2((id << 1) & 2, id & 2);
  output.position = float4(output.uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
  return output;
}

float4 PS(TintVarying input) : SV_TARGET {
  const float4 c = frame.Load(int3(input.position.xy, 0));
  return float4(saturate(c.rgb * scale.rgb + addition.rgb), c.a);
}

// Used with a blend state that multiplies the destination by the blend factor.
float4 PSAdd(TintVarying input) : SV_TARGET {
  return float4(addition.rgb, 0.0);
}
