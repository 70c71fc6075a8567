// Shadow map depth: the three light rows of one cascade.
cbuffer Shadow : register(b0) {
  float4 rows[3];
};

float4 ShadowVS(float3 p : POSITION) : SV_POSITION {
  const float4 q = float4(p, 1.0);
  return float4(dot(rows[0], q), dot(rows[1], q), dot(rows[2], q), 1.0);
}
