// Environment sky behind the scene, with the sun disc and its glow.
cbuffer SkyConstants : register(b0) {
  float4 right;
  float4 forward;
  float4 up;
  float4 pixel_mapping;
  float4 projection;      // centre x, centre y, 1 / focal
  float4 protected_rect;
  float4 sun_direction;   // w: angular diameter in radians, 0 without a disc
  float4 sun_color;
};

TextureCube<float4> sky_cube : register(t0);
SamplerState sky_sampler : register(s0);

float4 SkyVS(uint id : SV_VertexID) : SV_POSITION {
  const float2 p = id == 1 ? float2(3.0, 1.0) : (id == 2 ? float2(-1.0, -3.0) : float2(-1.0, 1.0));
  return float4(p, 1.0, 1.0);
}

float4 SkyPS(float4 position : SV_POSITION) : SV_TARGET {
  if (position.x >= protected_rect.x && position.x < protected_rect.z &&
      position.y >= protected_rect.y && position.y < protected_rect.w) {
    discard;
  }
  const float2 p = position.xy * pixel_mapping.xy + pixel_mapping.zw;
  const float3 ray = right.xyz * ((p.x - projection.x) * projection.z) + forward.xyz +
                     up.xyz * ((projection.y - p.y) * projection.z);
  float3 colour = sky_cube.Sample(sky_sampler, ray).rgb;
  const float r = sun_direction.w;
  if (r > 0.0) {
    const float alignment = dot(normalize(ray), sun_direction.xyz);
    const float disc = smoothstep(cos(1.1 * r), cos(0.9 * r), alignment);
    const float glow = pow(saturate(alignment), 128.0) * 0.13;
    colour = lerp(saturate(colour + sun_color.rgb * glow), sun_color.rgb, disc);
  }
  return float4(colour, 1.0);
}
