// The main programs: screen-space vertices (VSMain), static world meshes
// clipped and projected in the geometry stage (VSWorld, GSWorld), marks kept
// one logical pixel wide (GSPoint, GSLine) and the pixel shading (PSMain) that
// reproduces fixed-function texture stages, alpha test and fog.
// Macros: WIDESCREEN, ENVIRONMENT, DYNAMIC_LIGHT.

cbuffer Constants : register(b0) {
  float2 size;           // logical width and height
  uint perspective;      // non-zero: perspective-correct uv
  uint alpha_test;
  uint4 color_op;        // operation, argument 1, argument 2, magnification flag
  uint4 alpha_op;        // operation, argument 1, argument 2, 0
  uint alpha_func;       // 1 never .. 8 always
  uint alpha_ref;        // 0..255
  uint specular_on;
  uint fog_on;           // 0 off, 1 vertex factor, 2 linear depth, 3 linear 1/rhw
  float4 factor;         // texture factor colour
  float4 fog;            // fog colour
  float4 fog_range;      // start, end
  float4 coordinates;    // x and y scale, x and y offset (logical units)
  float4 protected_rect; // left, top, right, bottom in target pixels
};

cbuffer MeshFrame : register(b4) {
  float4 mesh_right;       // axis and minus its dot product with the eye
  float4 mesh_forward;     // depth axis
  float4 mesh_up;
  float4 mesh_projection;  // focal, centre x, centre y, near
  float4 mesh_range;       // far
};

Texture2D<float4> main_texture : register(t0);
SamplerState texture_sampler : register(s0);
SamplerState magnification_sampler : register(s3);

struct VertexInput {
  float4 position : POSITION;  // x, y, z, rhw (screen) or x, y, z (world)
  uint diffuse : COLOR0;       // 0xAARRGGBB
  uint specular : COLOR1;      // 0xAARRGGBB, or the lightmap coordinate
  float2 uv : TEXCOORD0;
};

// Values interpolated linearly in screen space travel multiplied by the clip
// w and are divided by the perspective-interpolated w in the pixel stage,
// which gives the same result as the noperspective modifier on every
// compiler (some run-time compilers do not accept that modifier).
struct Varying {
  float4 position : SV_POSITION;
  float4 diffuse_w : COLOR0;
  float4 specular_w : COLOR1;
  float2 uv : TEXCOORD0;
  float2 affine_uv_w : TEXCOORD1;
  float rhw_w : TEXCOORD2;
  float2 light_uv : TEXCOORD3;
  float clip_w : TEXCOORD4;
};

// The screen-linear values of a pixel.
struct ScreenValues {
  float4 diffuse;
  float4 specular;
  float2 affine_uv;
  float rhw;
};

ScreenValues ScreenValuesOf(Varying input) {
  ScreenValues values;
  const float inverse = 1.0 / input.clip_w;
  values.diffuse = input.diffuse_w * inverse;
  values.specular = input.specular_w * inverse;
  values.affine_uv = input.affine_uv_w * inverse;
  values.rhw = input.rhw_w * inverse;
  return values;
}

void SetScreenValues(inout Varying v, float w, float4 diffuse, float4 specular, float2 uv,
                     float rhw) {
  v.diffuse_w = diffuse * w;
  v.specular_w = specular * w;
  v.affine_uv_w = uv * w;
  v.rhw_w = rhw * w;
  v.clip_w = w;
}

struct MeshVertex {
  float3 camera : TEXCOORD0;  // right, depth, up
  float2 uv : TEXCOORD1;
  float4 diffuse : TEXCOORD2;
  float4 specular : TEXCOORD3;
  float2 light_uv : TEXCOORD4;
};

float4 UnpackColor(uint c) {
  return float4((c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24) / 255.0;
}

float2 UnpackLightUv(uint c) {
  return float2(c & 0xFFFF, c >> 16) / 65535.0;
}

// Logical pixel -> clip space, w restoring perspective-correct interpolation.
float2 PixelToClip(float2 pixel) {
  return (pixel / size) * float2(2.0, -2.0) + float2(-1.0, 1.0);
}

Varying VSMain(VertexInput input) {
  Varying output;
  const float w = 1.0 / input.position.w;
  // Vertices use integer pixel centres; the half pixel moves them to ours.
  const float2 pixel = (input.position.xy + 0.5) * coordinates.xy + coordinates.zw;
  output.position = float4(PixelToClip(pixel) * w, input.position.z * w, w);
  SetScreenValues(output, w, UnpackColor(input.diffuse), UnpackColor(input.specular), input.uv,
                  input.position.w);
  output.uv = input.uv;
  output.light_uv = UnpackLightUv(input.specular);
  return output;
}

MeshVertex VSWorld(VertexInput input) {
  MeshVertex output;
  const float4 p = float4(input.position.xyz, 1.0);
  output.camera = float3(dot(mesh_right, p), dot(mesh_forward, p), dot(mesh_up, p));
  output.uv = input.uv;
  output.diffuse = UnpackColor(input.diffuse);
  output.specular = UnpackColor(input.specular);
  output.light_uv = UnpackLightUv(input.specular);
  return output;
}

// Inside when >= 0: near, far, left, right, top, bottom.
float PlaneValue(float3 v, uint plane) {
  const float focal = mesh_projection.x;
  const float cx = mesh_projection.y + 0.625;
  const float cy = mesh_projection.z + 0.625;
  const float r = v.x, d = v.y, z = v.z;
  switch (plane) {
    case 0: return d - mesh_projection.w;
    case 1: return mesh_range.x - d;
    case 2: return r * focal + d * cx;
    case 3: return d * (size.x - cx) - r * focal;
    case 4: return d * cy - z * focal;
    default: return d * (size.y - cy) + z * focal;
  }
}

Varying ProjectMeshVertex(MeshVertex v) {
  Varying output;
  const float d = v.camera.y;
  const float w = min(d / 14000.0, 0.995);  // stored depth: linear in distance
  const float2 pixel =
      (float2(v.camera.x, -v.camera.z) / d * mesh_projection.x + mesh_projection.yz + 0.625) *
          coordinates.xy + coordinates.zw;
  output.position = float4(PixelToClip(pixel) * w, w * w, w);
  SetScreenValues(output, w, v.diffuse, v.specular, v.uv, 1.0 / w);
  output.uv = v.uv;
  output.light_uv = v.light_uv;
  return output;
}

MeshVertex LerpMeshVertex(MeshVertex a, MeshVertex b, float t) {
  MeshVertex v;
  v.camera = lerp(a.camera, b.camera, t);
  v.uv = lerp(a.uv, b.uv, t);
  v.diffuse = lerp(a.diffuse, b.diffuse, t);
  v.specular = lerp(a.specular, b.specular, t);
  v.light_uv = lerp(a.light_uv, b.light_uv, t);
  return v;
}

[maxvertexcount(21)]
void GSWorld(triangle MeshVertex input[3], inout TriangleStream<Varying> stream) {
  bool any_outside = false;
  [unroll] for (uint plane = 0; plane < 6; ++plane) {
    const bool out0 = PlaneValue(input[0].camera, plane) < 0.0;
    const bool out1 = PlaneValue(input[1].camera, plane) < 0.0;
    const bool out2 = PlaneValue(input[2].camera, plane) < 0.0;
    if (out0 && out1 && out2) return;
    any_outside = any_outside || out0 || out1 || out2;
  }
  if (!any_outside) {
    [unroll] for (uint i = 0; i < 3; ++i) stream.Append(ProjectMeshVertex(input[i]));
    return;
  }

  MeshVertex polygon[9];
  MeshVertex clipped[9];
  uint count = 3;
  polygon[0] = input[0];
  polygon[1] = input[1];
  polygon[2] = input[2];
  [loop] for (uint p = 0; p < 6; ++p) {
    uint kept = 0;
    [loop] for (uint i = 0; i < count; ++i) {
      const MeshVertex current = polygon[i];
      const MeshVertex next = polygon[(i + 1) % count];
      const float before = PlaneValue(current.camera, p);
      const float after = PlaneValue(next.camera, p);
      if (before >= 0.0 && kept < 9) clipped[kept++] = current;
      if ((before >= 0.0) != (after >= 0.0) && kept < 9) {
        clipped[kept++] = LerpMeshVertex(current, next, before / (before - after));
      }
    }
    count = kept;
    [loop] for (uint k = 0; k < count; ++k) polygon[k] = clipped[k];
    if (count < 3) return;
  }
  [loop] for (uint t = 1; t + 1 < count; ++t) {
    stream.Append(ProjectMeshVertex(polygon[0]));
    stream.Append(ProjectMeshVertex(polygon[t]));
    stream.Append(ProjectMeshVertex(polygon[t + 1]));
    stream.RestartStrip();
  }
}

[maxvertexcount(4)]
void GSPoint(point Varying input[1], inout TriangleStream<Varying> stream) {
  const float2 offsets[4] = {float2(-1, 1), float2(-1, -1), float2(1, 1), float2(1, -1)};
  const float2 step = coordinates.xy / size * input[0].position.w;
  [unroll] for (uint i = 0; i < 4; ++i) {
    Varying v = input[0];
    v.position.xy += offsets[i] * step;
    stream.Append(v);
  }
}

[maxvertexcount(4)]
void GSLine(line Varying input[2], inout TriangleStream<Varying> stream) {
  const float2 delta = (input[1].position.xy / input[1].position.w -
                        input[0].position.xy / input[0].position.w) * size / coordinates.xy;
  const float len = length(delta);
  if (len == 0.0) return;
  const float2 normal = float2(-delta.y, delta.x) / len / size * coordinates.xy;
  Varying v = input[0];
  v.position.xy = input[0].position.xy - normal * input[0].position.w;
  stream.Append(v);
  v.position.xy = input[0].position.xy + normal * input[0].position.w;
  stream.Append(v);
  v = input[1];
  v.position.xy = input[1].position.xy - normal * input[1].position.w;
  stream.Append(v);
  v.position.xy = input[1].position.xy + normal * input[1].position.w;
  stream.Append(v);
}

#if ENVIRONMENT
cbuffer SurfaceLighting : register(b1) {
  float4 illumination;   // sunlight multiplier
  float4 surface_plane;  // camera-space plane of the surface
  float4 direct_light;   // colour; w 0 off, 1 on, 2 on with terrain normals
  float4 voxel_info;     // on, width, height
};

cbuffer EnvironmentFrame : register(b2) {
  float4 camera_right;
  float4 camera_forward;
  float4 camera_up;
  float4 camera_position;
  float4 pixel_mapping;
  float4 projection;       // centre x, centre y, 1 / focal, ambient
  float4 sun_direction;
  float4 sun_color;
  float4 light_rows[9];    // three rows per shadow cascade
  float4 shadow_settings;  // on, normal offset, wide filter
  float4 terrain_mapping;
  float4 terrain_bounds;   // min x, min y, max x, max y
};

Texture2DArray<float> shadow_maps : register(t1);
SamplerComparisonState shadow_sampler : register(s1);
Texture2DArray<float4> voxel_data : register(t2);
Texture2D<float4> terrain_normals : register(t4);
SamplerState terrain_sampler : register(s2);

#if DYNAMIC_LIGHT
cbuffer DynamicFrame : register(b3) {
  uint light_count;
  float light_strength;
  float2 dynamic_reserved;
};

struct PointLight {
  float4 position;  // xyz, outer radius
  float4 color;     // rgb, strength
  float4 radii;     // inner radius
};
StructuredBuffer<PointLight> point_lights : register(t3);
#endif

float3 PointLights(float3 world) {
  float3 sum = 0.0;
#if DYNAMIC_LIGHT
  [loop] for (uint i = 0; i < light_count; ++i) {
    const PointLight light = point_lights[i];
    const float outer = light.position.w;
    const float inner = light.radii.x;
    const float distance_to = length(world - light.position.xyz);
    if (distance_to > outer) continue;
    const float falloff = distance_to <= inner
        ? 1.0 : saturate((outer - distance_to) / max(outer - inner, 1e-7));
    sum += light.color.rgb * light.color.w * falloff * falloff;
  }
  sum *= light_strength;
#endif
  return sum;
}

float CascadeValue(uint cascade, float3 p, float3 n) {
  const float4 row0 = light_rows[cascade * 3];
  const float4 row1 = light_rows[cascade * 3 + 1];
  const float4 row2 = light_rows[cascade * 3 + 2];
  const float4 ph = float4(p, 1.0);
  const float3 q = float3(dot(row0, ph), dot(row1, ph), dot(row2, ph));
  if (abs(q.x) > 1.0 || abs(q.y) > 1.0 || q.z < 0.0 || q.z > 1.0) return 1.0;
  const float2 uv = q.xy * float2(0.5, -0.5) + 0.5;
  const float texel = 1.0 / 2048.0;
  float sum = 0.0;
  if (shadow_settings.z == 0.0) {
    [unroll] for (int y = -1; y <= 1; ++y) {
      [unroll] for (int x = -1; x <= 1; ++x) {
        sum += shadow_maps.SampleCmpLevelZero(shadow_sampler,
                                              float3(uv + float2(x, y) * texel, cascade), q.z);
      }
    }
    return sum / 9.0;
  }
  // Separable 1-3-4-3-1 filter as nine bilinear comparisons; the reference
  // depth follows the receiver plane across the footprint.
  const float3 rx = row0.xyz, ry = row1.xyz, rz = row2.xyz;
  float2 g = 0.0;
  const float n_rz = dot(n, rz);
  if (abs(n_rz) > 0.05 * length(rz)) {
    g = float2(-dot(n, rx), dot(n, ry)) * 2.0 * dot(rz, rz) / (dot(rx, rx) * n_rz);
  }
  const float2 position = uv * 2048.0 - 0.5;
  const float2 phase = frac(position);
  const float2 base = (floor(position) + 0.5) * texel;
  const float2 w0 = 4.0 - 3.0 * phase;
  const float2 w2 = 1.0 + 3.0 * phase;
  const float2 weights[3] = {w0, float2(7.0, 7.0), w2};
  const float2 offsets[3] = {(3.0 - 2.0 * phase) / w0 - 2.0, (3.0 + phase) / 7.0,
                             phase / w2 + 2.0};
  [unroll] for (uint j = 0; j < 3; ++j) {
    [unroll] for (uint i = 0; i < 3; ++i) {
      const float2 sample_uv = base + float2(offsets[i].x, offsets[j].y) * texel;
      const float reference = q.z + dot(g, sample_uv - uv);
      sum += weights[i].x * weights[j].y *
             shadow_maps.SampleCmpLevelZero(shadow_sampler, float3(sample_uv, cascade),
                                            reference);
    }
  }
  return sum / 144.0;
}

float CascadeEdge(uint cascade, float3 p) {
  const float4 ph = float4(p, 1.0);
  return max(abs(dot(light_rows[cascade * 3], ph)), abs(dot(light_rows[cascade * 3 + 1], ph)));
}

float OffsetCascadeValue(uint cascade, float3 p, float3 n) {
  const float texels[3] = {0.5, 2.0, 8.0};
  return CascadeValue(cascade, p + n * (shadow_settings.y + texels[cascade] * 0.65), n);
}

float Visibility(float3 p, float3 n) {
  if (shadow_settings.x == 0.0) return 1.0;
  uint cascade = 2;
  [unroll] for (uint c = 0; c < 3; ++c) {
    if (cascade == 2 && c < 2 && CascadeEdge(c, p) < 0.96) cascade = c;
  }
  const float edge = CascadeEdge(cascade, p);
  const float value = OffsetCascadeValue(cascade, p, n);
  if (cascade == 2) return lerp(value, 1.0, smoothstep(0.8, 1.0, edge));
  return lerp(value, OffsetCascadeValue(cascade + 1, p, n), smoothstep(0.8, 0.96, edge));
}

float3 EnvironmentLighting(float3 colour, Varying input, float2 uv) {
  float3 lighting = illumination.rgb;
  const float ambient = projection.w;
  if (direct_light.w != 0.0) {
    const float2 p = input.position.xy * pixel_mapping.xy + pixel_mapping.zw;
    const float3 ray = float3((p.x - projection.x) * projection.z, 1.0,
                              (projection.y - p.y) * projection.z);
    float denominator = dot(surface_plane.xyz, ray);
    if (abs(denominator) <= 1e-7) denominator = 1e-7;
    const float3 camera_point = ray * surface_plane.w / denominator;
    const float3 world = camera_position.xyz + camera_right.xyz * camera_point.x +
                         camera_forward.xyz * camera_point.y + camera_up.xyz * camera_point.z;
    const float3 normal = camera_right.xyz * surface_plane.x +
                          camera_forward.xyz * surface_plane.y + camera_up.xyz * surface_plane.z;
    float3 direct = direct_light.rgb;
    if (direct_light.w > 1.5 && terrain_bounds.z > terrain_bounds.x &&
        all(world.xy >= terrain_bounds.xy) && all(world.xy <= terrain_bounds.zw)) {
      const float4 field = terrain_normals.SampleLevel(
          terrain_sampler, world.xy * terrain_mapping.xy + terrain_mapping.zw, 0);
      if (field.a > 0.99) {
        direct = sun_color.rgb *
                 max(0.0, dot(normalize(field.rgb * 2.0 - 1.0), sun_direction.xyz));
      }
    }
    lighting = ambient + direct * Visibility(world, normal) + PointLights(world);
  }
  if (voxel_info.x != 0.0) {
    const int2 cell = clamp(int2(uv * voxel_info.yz), 0, 31);
    const float4 voxel_point = voxel_data.Load(int4(cell, 0, 0));
    if (voxel_point.w != 0.0) {
      const float3 normal = voxel_data.Load(int4(cell, 1, 0)).xyz;
      lighting = ambient +
                 sun_color.rgb * max(0.0, dot(normal, sun_direction.xyz)) *
                     Visibility(voxel_point.xyz, normal) +
                 PointLights(voxel_point.xyz);
    }
  }
  return saturate(colour * lighting);
}
#endif

float4 Argument(uint which, float4 texel, float4 diffuse) {
  if (which == 2) return texel;
  if (which == 3) return factor;
  return diffuse;
}

float4 Combine(uint op, float4 a, float4 b) {
  if (op == 2) return a;
  if (op == 3) return b;
  if (op == 7) return saturate(a + b);
  if (op == 5) return saturate(2.0 * a * b);
  if (op == 6) return saturate(4.0 * a * b);
  return saturate(a * b);
}

bool AlphaPasses(float alpha) {
  const uint a = (uint)round(saturate(alpha) * 255.0);  // ties to even
  switch (alpha_func) {
    case 1: return false;
    case 2: return a < alpha_ref;
    case 3: return a == alpha_ref;
    case 4: return a <= alpha_ref;
    case 5: return a > alpha_ref;
    case 6: return a != alpha_ref;
    case 7: return a >= alpha_ref;
    default: return true;
  }
}

// Shared by PSMain and the palette programs.
float4 Shade(float4 texel, Varying input, float2 uv) {
  const ScreenValues values = ScreenValuesOf(input);
#if WIDESCREEN
  const float2 pixel = input.position.xy;
  if (pixel.x >= protected_rect.x && pixel.x < protected_rect.z &&
      pixel.y >= protected_rect.y && pixel.y < protected_rect.w) {
    discard;
  }
#endif
  const float3 colour_result = Combine(color_op.x, Argument(color_op.y, texel, values.diffuse),
                                       Argument(color_op.z, texel, values.diffuse)).rgb;
  const float alpha = Combine(alpha_op.x, Argument(alpha_op.y, texel, values.diffuse),
                              Argument(alpha_op.z, texel, values.diffuse)).a;
  if (alpha_test != 0 && !AlphaPasses(alpha)) discard;
  float3 colour = colour_result;
#if ENVIRONMENT
  colour = EnvironmentLighting(colour, input, uv);
#endif
  if (specular_on != 0) colour = saturate(colour + values.specular.rgb);
  if (fog_on != 0) {
    float f = values.specular.a;
    if (fog_on != 1) {
      const float d = fog_on == 2 ? input.position.z : 1.0 / values.rhw;
      f = saturate((fog_range.y - d) / (fog_range.y - fog_range.x));
    }
    colour = fog.rgb + (colour - fog.rgb) * f;
  }
  return float4(colour, alpha);
}

float2 SelectUv(Varying input) {
  return perspective != 0 ? input.uv : ScreenValuesOf(input).affine_uv;
}

float4 PSMain(Varying input) : SV_TARGET {
  const float2 uv = SelectUv(input);
  float4 texel;
  if (color_op.w != 0) {
    // Anisotropic minification with sharp point magnification.
    uint width, height, levels;
    main_texture.GetDimensions(0, width, height, levels);
    const float2 dx = ddx(uv), dy = ddy(uv);
    const float2 tx = dx * float2(width, height), ty = dy * float2(width, height);
    const float footprint = max(dot(tx, tx), dot(ty, ty));
    if (footprint <= 1.0) {
      texel = main_texture.SampleGrad(magnification_sampler, uv, dx, dy);
    } else {
      texel = main_texture.SampleGrad(texture_sampler, uv, dx, dy);
    }
  } else {
    texel = main_texture.Sample(texture_sampler, uv);
  }
  return Shade(texel, input, uv);
}
