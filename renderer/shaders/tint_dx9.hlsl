// Frame tint of the Direct3D 9 backend (ps_3_0): a full-screen draw of a copy
// of the frame, each colour channel scaled and offset, alpha kept.
float4 scale : register(c0);
float4 add : register(c1);

sampler2D frame : register(s0);

float4 main(float2 uv : TEXCOORD0) : COLOR0 {
  const float4 c = tex2D(frame, uv);
  return float4(saturate(c.rgb * scale.rgb + add.rgb), c.a);
}
