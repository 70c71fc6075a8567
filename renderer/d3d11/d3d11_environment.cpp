// Environment lighting: its objects (made by Initialize when the settings
// switch lighting or dynamic lights on), the per-draw surface lighting and
// SetEnvironmentLighting with shadows, terrain normals and point lights.

#include <windows.h>
#include <d3d11.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "renderer/aspect_mode.h"
#include "renderer/d3d11/com_ref.h"
#include "renderer/d3d11/d3d11_backend_impl.h"
#include "renderer/shaders/shader_sources.h"

namespace osk::renderer {
namespace {

// Sets both the map size and the texel size that RenderShadows snaps to, so the two stay in step.
constexpr std::uint32_t kShadowSize = 2048;
constexpr std::uint32_t kMaxPointLights = 4096;
// At 12 bytes a vertex this is 144,000,000 bytes, which fits the 32-bit buffer size. The check
// against these limits comes before the counts are narrowed to 32 bits.
constexpr std::size_t kMaxTerrainShadowVertices = 12000000;
constexpr std::size_t kMaxUnitShadowVertices = 3000000;

// Float offsets into the 320-byte environment frame block.
enum FrameSlot : std::size_t {
  // Slots count floats, not bytes, and each starts on a multiple of four because Put fills one
  // whole shader register. The last slot, 76, ends at float 80, which is 320 bytes.
  kCameraRight = 0,
  kCameraForward = 4,
  kCameraUp = 8,
  kCameraPosition = 12,
  kPixelMapping = 16,
  kProjection = 20,
  kSunDirection = 24,
  kSunColor = 28,
  // Three shadow maps with three rows of four floats each take 36 floats, so this slot runs from
  // 32 to 67 and the next one starts at 68.
  kLightRows = 32,
  kShadowSettings = 68,
  kTerrainMapping = 72,
  kTerrainBounds = 76,
};

void Put(float* out, float x, float y, float z, float w) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

float Dot(const environment::Vector& a, const environment::Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Default usage means the contents are replaced with UpdateSubresource, not Map. Direct3D 11 wants
// constant buffer sizes in multiples of 16 bytes.
bool CreateBuffer(D3d11Backend::Impl& impl, std::uint32_t bytes, ID3D11Buffer** out, const char* operation) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  return impl.Check(impl.device->CreateBuffer(&desc, nullptr, out), operation);
}

// Objects made before a failure stay in impl. The vertex program comes before the input layout
// because the layout is validated against its byte code.
bool CreateShadowObjects(D3d11Backend::Impl& impl) {
  // 48 bytes hold the twelve floats of one map's projection; RenderShadows refills the buffer for
  // each map.
  if (!CreateBuffer(impl, 48, &impl.shadow_constants, "create shadow constants")) return false;
  ProgramBytes bytes;
  if (!MakeVertexProgram(impl,
                         {shaders::ShadowSource(), "shadow", nullptr, "ShadowVS", "vs_5_0", 0, "compile shadow VS",
                          "create shadow VS", false},
                         &impl.shadow_vs, &bytes)) {
    return false;
  }
  const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA,
                                         0};
  if (!impl.Check(
          impl.device->CreateInputLayout(&element, 1, bytes.bytes.data(), bytes.bytes.size(), &impl.shadow_layout),
          "create shadow layout")) {
    return false;
  }
  D3D11_TEXTURE2D_DESC maps{};
  maps.Width = kShadowSize;
  maps.Height = kShadowSize;
  maps.MipLevels = 1;
  maps.ArraySize = 3;
  // Typeless storage lets the same texture be written through a D32 depth view and sampled through
  // an R32 float view.
  maps.Format = DXGI_FORMAT_R32_TYPELESS;
  maps.SampleDesc.Count = 1;
  maps.Usage = D3D11_USAGE_DEFAULT;
  maps.BindFlags = D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
  if (!impl.Check(impl.device->CreateTexture2D(&maps, nullptr, &impl.shadow_maps), "create shadow maps")) {
    return false;
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R32_FLOAT;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
  view.Texture2DArray.MipLevels = 1;
  view.Texture2DArray.ArraySize = 3;
  if (!impl.Check(impl.device->CreateShaderResourceView(impl.shadow_maps, &view, &impl.shadow_view),
                  "create shadow view")) {
    return false;
  }
  // The shader view spans all three slices, while each depth view covers one, so a pass clears and
  // draws a single map.
  for (UINT slice = 0; slice < 3; ++slice) {
    D3D11_DEPTH_STENCIL_VIEW_DESC depth{};
    depth.Format = DXGI_FORMAT_D32_FLOAT;
    depth.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
    depth.Texture2DArray.FirstArraySlice = slice;
    depth.Texture2DArray.ArraySize = 1;
    if (!impl.Check(impl.device->CreateDepthStencilView(impl.shadow_maps, &depth, &impl.shadow_depth_views[slice]),
                    "create shadow depth")) {
      return false;
    }
  }
  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT;
  // Outside the map the sampler reads 1.0, the farthest depth. With the less-equal comparison, a
  // point whose depth is at most 1 then passes as lit.
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_BORDER;
  sampler.BorderColor[0] = sampler.BorderColor[1] = sampler.BorderColor[2] = sampler.BorderColor[3] = 1.0f;
  sampler.ComparisonFunc = D3D11_COMPARISON_LESS_EQUAL;
  sampler.MaxLOD = D3D11_FLOAT32_MAX;
  D3D11_DEPTH_STENCIL_DESC state{};
  state.DepthEnable = TRUE;
  state.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  state.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
  D3D11_RASTERIZER_DESC raster{};
  raster.FillMode = D3D11_FILL_SOLID;
  // Both faces of a triangle cast shadows, so the winding of the input does not matter. The
  // slope-scaled bias pushes steep triangles away from the light to reduce self-shadowing.
  raster.CullMode = D3D11_CULL_NONE;
  raster.SlopeScaledDepthBias = 1.0f;
  raster.DepthClipEnable = TRUE;
  return impl.Check(impl.device->CreateSamplerState(&sampler, &impl.shadow_sampler), "create shadow sampler") &&
         impl.Check(impl.device->CreateDepthStencilState(&state, &impl.shadow_depth_state), "create shadow state") &&
         impl.Check(impl.device->CreateRasterizerState(&raster, &impl.shadow_rasterizer), "create shadow rasterizer");
}

// A new terrain normal field, or none when the input carries none.
bool RebuildTerrainNormals(D3d11Backend::Impl& impl, const EnvironmentLightingInput& input) {
  float* frame = impl.environment_block.data();
  const bool present = !input.normal_texels.empty();
  if (!present) {
    ReleaseCom(impl.terrain_normal_view);
    // Zeroed mapping and bounds replace those of the previous field, which would otherwise go out
    // with the next frame block.
    Put(frame + kTerrainMapping, 0, 0, 0, 0);
    Put(frame + kTerrainBounds, 0, 0, 0, 0);
  } else {
    const std::uint32_t w = input.normal_width, h = input.normal_height;
    // Extents must be positive because the scales divide by them. The sums are tested as well,
    // since two finite floats can add up to infinity. The size_t product is compared with the
    // texel count, so the upload below cannot read past the data.
    const bool valid =
        w >= 2 && w <= 2048 && h >= 2 && h <= 2048 && input.normal_texels.size() == static_cast<std::size_t>(w) * h &&
        std::isfinite(input.normal_origin_x) && std::isfinite(input.normal_origin_y) &&
        std::isfinite(input.normal_extent_x) && std::isfinite(input.normal_extent_y) && input.normal_extent_x > 0.0f &&
        input.normal_extent_y > 0.0f && std::isfinite(input.normal_origin_x + input.normal_extent_x) &&
        std::isfinite(input.normal_origin_y + input.normal_extent_y);
    // Nothing of the old field has been touched yet, so its view, mapping and tag still belong
    // together.
    if (!valid) return impl.Fail("terrain normal field bounds", kResultInvalidArgument);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = w;
    desc.Height = h;
    desc.MipLevels = 0;  // the full chain, generated on the device
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    // GenerateMips needs the render target flag as well as the shader resource flag.
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    desc.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    ComRef<ID3D11Texture2D> texture;
    ComRef<ID3D11ShaderResourceView> view;
    if (!impl.Check(impl.device->CreateTexture2D(&desc, nullptr, texture.put()), "create terrain normal field") ||
        !impl.Check(impl.device->CreateShaderResourceView(texture.get(), nullptr, view.put()),
                    "create terrain normal view")) {
      return false;
    }
    // The row pitch is four bytes per texel. Only the top level is filled here, and it must be in
    // place before the smaller levels are derived from it.
    impl.context->UpdateSubresource(texture.get(), 0, nullptr, input.normal_texels.data(), w * 4, 0);
    impl.context->GenerateMips(view.get());
    // The old view goes only once the new one exists. The view holds its own reference to the
    // texture, so the local texture reference can end with this block.
    ReleaseCom(impl.terrain_normal_view);
    impl.terrain_normal_view = view.release();
    // Maps world positions so that the field's edges land on texel centres, not on the texture's
    // border. With w = 5, origin 0 and extent 100, scale_x is 4 / 500 = 0.008 and the offset 0.1:
    // x = 0 gives 0.1, the centre of the first texel, and x = 100 gives 0.9, the centre of the
    // last.
    const float scale_x = static_cast<float>(w - 1) / (static_cast<float>(w) * input.normal_extent_x);
    const float scale_y = static_cast<float>(h - 1) / (static_cast<float>(h) * input.normal_extent_y);
    Put(frame + kTerrainMapping, scale_x, scale_y, 0.5f / static_cast<float>(w) - scale_x * input.normal_origin_x,
        0.5f / static_cast<float>(h) - scale_y * input.normal_origin_y);
    Put(frame + kTerrainBounds, input.normal_origin_x, input.normal_origin_y,
        input.normal_origin_x + input.normal_extent_x, input.normal_origin_y + input.normal_extent_y);
  }
  // Recorded only on success, so after a failure SetEnvironmentLighting finds the mismatch again
  // and retries with the next call.
  impl.terrain_normal_tag = input.generation;
  impl.terrain_normal_present = present;
  return true;
}

bool UploadPointLights(D3d11Backend::Impl& impl, const std::vector<EnvironmentPointLight>& lights) {
  // An empty list passes, which is how all lights are switched off.
  if (lights.size() > kMaxPointLights || !std::all_of(lights.begin(), lights.end(), environment::IsValidPointLight)) {
    return impl.Fail("dynamic light bounds", kResultInvalidArgument);
  }
  const std::uint32_t count = static_cast<std::uint32_t>(lights.size());
  // The buffer grows to the exact count and never shrinks. With no lights and no buffer yet,
  // nothing is created, as a zero-sized buffer would be refused.
  if (count > impl.point_light_capacity) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = count * sizeof(EnvironmentPointLight);
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    desc.StructureByteStride = sizeof(EnvironmentPointLight);
    // Both new objects are complete before the old pair is released, so a failure leaves buffer,
    // view and capacity in agreement.
    ComRef<ID3D11Buffer> buffer;
    ComRef<ID3D11ShaderResourceView> view;
    if (!impl.Check(impl.device->CreateBuffer(&desc, nullptr, buffer.put()), "create dynamic lights") ||
        !impl.Check(impl.device->CreateShaderResourceView(buffer.get(), nullptr, view.put()),
                    "create dynamic light view")) {
      return false;
    }
    ReleaseCom(impl.point_light_view);
    ReleaseCom(impl.point_lights);
    impl.point_lights = buffer.release();
    impl.point_light_view = view.release();
    impl.point_light_capacity = count;
  }
  if (count > 0) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discard hands out fresh memory while the device may still read the old contents. Nothing is
    // carried over, so the whole list is written each time.
    if (!impl.Check(impl.context->Map(impl.point_lights, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped),
                    "upload dynamic lights")) {
      return false;
    }
    std::memcpy(mapped.pData, lights.data(), lights.size() * sizeof(EnvironmentPointLight));
    impl.context->Unmap(impl.point_lights, 0);
  }
  // Matches the 16 bytes of dynamic_constants. The count is needed because the buffer can be
  // larger than the list: after ten lights and then three, the last seven entries are undefined.
  // It is also sent for zero lights.
  struct {
    std::uint32_t count;
    float strength;
    float reserved[2];
  } constants{count, impl.settings.light_strength, {0.0f, 0.0f}};
  impl.context->UpdateSubresource(impl.dynamic_constants, 0, nullptr, &constants, 0, 0);
  return true;
}

// Writes `vertices` into a vertex buffer of 12 bytes per vertex.
bool MakeShadowBuffer(D3d11Backend::Impl& impl, const std::vector<environment::Vector>& vertices, bool dynamic,
                      std::uint32_t capacity, ID3D11Buffer** out, const char* operation) {
  static_assert(sizeof(environment::Vector) == 12);
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = capacity * 12u;
  // Immutable buffers must receive their data at creation, so capacity must then equal the number
  // of vertices. A dynamic buffer starts empty and the caller fills it through Map.
  desc.Usage = dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_IMMUTABLE;
  desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  desc.CPUAccessFlags = dynamic ? D3D11_CPU_ACCESS_WRITE : 0;
  const D3D11_SUBRESOURCE_DATA data{vertices.data(), 0, 0};
  return impl.Check(impl.device->CreateBuffer(&desc, dynamic ? nullptr : &data, out), operation);
}

// Refreshes the vertex buffers, finds the depth range along the light, writes three projections
// into the environment block and draws each map with them. d points towards the light: depth is
// -Dot(d, p), so a smaller value is nearer to it.
bool RenderShadows(D3d11Backend::Impl& impl, const EnvironmentCamera& camera, const EnvironmentLightingInput& input,
                   const environment::Vector& d) {
  const std::size_t terrain_count = input.terrain_shadow_vertices.size();
  const std::size_t unit_count = input.unit_shadow_vertices.size();
  // The meshes are drawn as plain triangle lists, so each count must be a multiple of three.
  if (terrain_count > kMaxTerrainShadowVertices || unit_count > kMaxUnitShadowVertices || terrain_count % 3 != 0 ||
      unit_count % 3 != 0) {
    return impl.Fail("shadow geometry bounds", kResultInvalidArgument);
  }
  ID3D11DeviceContext* context = impl.context;
  // Terrain is uploaded again only for a new generation; the second test covers a first call whose
  // generation happens to equal the initial tag. The cached range is measured along d, so it holds
  // only while the sun direction stays the same.
  if (input.generation != impl.shadow_tag || (terrain_count > 0 && impl.terrain_shadow_vertices == nullptr)) {
    // Starting values that the first vertex replaces. Without terrain they stay inverted, but then
    // the range below is taken from the camera instead.
    float low = 1e9f, high = -1e9f;
    for (const environment::Vector& p : input.terrain_shadow_vertices) {
      const float depth = -Dot(d, p);
      low = std::min(low, depth);
      high = std::max(high, depth);
    }
    ComRef<ID3D11Buffer> buffer;
    if (terrain_count > 0 &&
        !MakeShadowBuffer(impl, input.terrain_shadow_vertices, false, static_cast<std::uint32_t>(terrain_count),
                          buffer.put(), "upload terrain shadow mesh")) {
      return false;
    }
    ReleaseCom(impl.terrain_shadow_vertices);
    impl.terrain_shadow_vertices = buffer.release();
    impl.terrain_shadow_count = static_cast<std::uint32_t>(terrain_count);
    impl.shadow_range[0] = low;
    impl.shadow_range[1] = high;
    impl.shadow_tag = input.generation;
  }
  if (unit_count > 0) {
    if (unit_count > impl.unit_shadow_capacity) {
      // The spare 4096 vertices keep a slowly growing count from recreating the buffer on each
      // call: 9000 vertices make room for 13096.
      const std::uint32_t capacity = static_cast<std::uint32_t>(unit_count) + 4096u;
      ComRef<ID3D11Buffer> buffer;
      if (!MakeShadowBuffer(impl, input.unit_shadow_vertices, true, capacity, buffer.put(),
                            "create unit shadow vertices")) {
        return false;
      }
      ReleaseCom(impl.unit_shadow_vertices);
      impl.unit_shadow_vertices = buffer.release();
      impl.unit_shadow_capacity = capacity;
    }
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (!impl.Check(context->Map(impl.unit_shadow_vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped),
                    "upload unit shadows")) {
      return false;
    }
    std::memcpy(mapped.pData, input.unit_shadow_vertices.data(), unit_count * 12u);
    context->Unmap(impl.unit_shadow_vertices, 0);
  }

  float low, high;
  if (impl.terrain_shadow_count > 0) {
    low = impl.shadow_range[0];
    high = impl.shadow_range[1];
  } else {
    // With no terrain to measure, the range is 4096 units deep and centred on the camera; unit
    // vertices can still widen it.
    const float eye = -Dot(d, camera.position);
    low = eye - 2048.0f;
    high = eye + 2048.0f;
  }
  for (const environment::Vector& p : input.unit_shadow_vertices) {
    const float depth = -Dot(d, p);
    low = std::min(low, depth);
    high = std::max(high, depth);
  }
  // The margin also keeps the range from collapsing: flat geometry with low equal to high still
  // gets a depth of 256, so the division by high - low below stays finite.
  low -= 128.0f;
  high += 128.0f;

  const float a = impl.settings.sun_azimuth * kPi / 180.0f;
  const float ca = std::cos(a), sa = std::sin(a);
  // e0 is level and at right angles to the sun's azimuth. e1 is the cross product of d and e0,
  // hence perpendicular to both, and together they span the plane of the maps. At azimuth 0 they
  // are (0, 1, 0) and (-d.z, 0, d.x).
  const environment::Vector e0{-sa, ca, 0.0f};
  const environment::Vector e1{-d.z * ca, -d.z * sa, d.x * ca + d.y * sa};
  float* rows = impl.environment_block.data() + kLightRows;
  // World width of each map, four times the previous one. At 2048 texels that makes texels of 0.5,
  // 2 and 8 units.
  const float spans[3] = {1024.0f, 4096.0f, 16384.0f};
  for (int i = 0; i < 3; ++i) {
    const float n = spans[i];
    const float p = n / static_cast<float>(kShadowSize);
    // The centre follows the camera in whole texels, so shadow edges do not shimmer as it moves.
    // In the first map, a camera at 10.3 along e0 gives floor(20.6) = 20 and a centre of 10.0;
    // position 10 then maps to 0 and 522 to 1.
    const float k0 = std::floor(Dot(e0, camera.position) / p);
    const float k1 = std::floor(Dot(e1, camera.position) / p);
    const float s = 2.0f / n;
    float* row = rows + i * 12;
    Put(row, e0.x * s, e0.y * s, e0.z * s, -k0 * p * s);
    Put(row + 4, e1.x * s, e1.y * s, e1.z * s, -k1 * p * s);
    const float r = 1.0f / (high - low);
    // Maps depth low to 0 and high to 1. With low = -28 and high = 228, a depth of 100 becomes 128
    // / 256 = 0.5.
    Put(row + 8, -d.x * r, -d.y * r, -d.z * r, -low * r);
  }

  // Free the shadow maps from the pixel stage before drawing into them.
  ID3D11ShaderResourceView* none = nullptr;
  // Slot 1 is where BindEnvironment puts shadow_view. A texture cannot be read and used as a depth
  // target at the same time.
  context->PSSetShaderResources(1, 1, &none);
  const UINT stride = 12, offset = 0;
  context->IASetInputLayout(impl.shadow_layout);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->IASetIndexBuffer(nullptr, DXGI_FORMAT_R32_UINT, 0);
  context->VSSetShader(impl.shadow_vs, nullptr, 0);
  context->GSSetShader(nullptr, nullptr, 0);
  // Without a pixel shader the passes write depth only.
  context->PSSetShader(nullptr, nullptr, 0);
  context->VSSetConstantBuffers(0, 1, &impl.shadow_constants);
  context->OMSetDepthStencilState(impl.shadow_depth_state, 0);
  context->RSSetState(impl.shadow_rasterizer);
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(kShadowSize), static_cast<float>(kShadowSize),
                                0.0f, 1.0f};
  context->RSSetViewports(1, &viewport);
  for (int i = 0; i < 3; ++i) {
    // The maps are drawn with the very rows that go into the frame block, so rendering and later
    // lookup use the same projection.
    context->UpdateSubresource(impl.shadow_constants, 0, nullptr, rows + i * 12, 0, 0);
    context->OMSetRenderTargets(0, nullptr, impl.shadow_depth_views[i]);
    // 1.0 is the far end of the range, so texels that no geometry covers count as lit.
    context->ClearDepthStencilView(impl.shadow_depth_views[i], D3D11_CLEAR_DEPTH, 1.0f, 0);
    if (impl.terrain_shadow_count > 0) {
      context->IASetVertexBuffers(0, 1, &impl.terrain_shadow_vertices, &stride, &offset);
      context->Draw(impl.terrain_shadow_count, 0);
    }
    if (unit_count > 0) {
      context->IASetVertexBuffers(0, 1, &impl.unit_shadow_vertices, &stride, &offset);
      // Draws the current count, not the capacity, since the rest of the buffer holds no valid
      // vertices.
      context->Draw(static_cast<UINT>(unit_count), 0);
    }
  }
  ID3D11Buffer* no_buffer = nullptr;
  context->IASetVertexBuffers(0, 1, &no_buffer, &stride, &offset);
  // Releases the last depth view from the output stage so that the maps can be bound for reading
  // again.
  context->OMSetRenderTargets(0, nullptr, nullptr);
  // The first value stays 0 from CreateEnvironmentObjects until a call has drawn all three maps.
  Put(impl.environment_block.data() + kShadowSettings, 1.0f, impl.settings.shadow_normal_offset,
      impl.settings.wide_pcf ? 1.0f : 0.0f, 0.0f);
  return true;
}

}  // namespace

// Which optional objects exist later decides what SetEnvironmentLighting does: the terrain normal
// sampler, the dynamic constants and the shadow vertex shader each enable their own step there.
bool CreateEnvironmentObjects(D3d11Backend::Impl& impl) {
  const environment::Settings& s = impl.settings;
  if (!CreateBuffer(impl, 64, &impl.sunlight_constants, "create sunlight constants") ||
      !CreateBuffer(impl, 320, &impl.environment_constants, "create environment constants")) {
    return false;
  }
  // Gives the buffer defined contents for draws that come before the first SetEnvironmentLighting.
  impl.environment_block.fill(0.0f);
  impl.context->UpdateSubresource(impl.environment_constants, 0, nullptr, impl.environment_block.data(), 0, 0);
  // A grid cell has eight floats but a texel holds four, so each cell is spread over two slices.
  D3D11_TEXTURE2D_DESC voxel{};
  voxel.Width = 32;
  voxel.Height = 32;
  voxel.MipLevels = 1;
  voxel.ArraySize = 2;
  voxel.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
  voxel.SampleDesc.Count = 1;
  voxel.Usage = D3D11_USAGE_DEFAULT;
  voxel.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  if (!impl.Check(impl.device->CreateTexture2D(&voxel, nullptr, &impl.voxel_texture),
                  "create voxel lighting texture") ||
      !impl.Check(impl.device->CreateShaderResourceView(impl.voxel_texture, nullptr, &impl.voxel_view),
                  "create voxel lighting view")) {
    return false;
  }
  if (s.terrain_normals) {
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    if (!impl.Check(impl.device->CreateSamplerState(&sampler, &impl.terrain_normal_sampler),
                    "create terrain normal sampler")) {
      return false;
    }
  }
  if (s.dynamic_lights) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = 16;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    const float initial[4] = {0.0f, 1.0f, 0.0f, 0.0f};  // no lights, strength 1
    const D3D11_SUBRESOURCE_DATA data{initial, 0, 0};
    if (!impl.Check(impl.device->CreateBuffer(&desc, &data, &impl.dynamic_constants),
                    "create dynamic light constants")) {
      return false;
    }
  }
  // Shadows need the lighting switch too, because with it off the sun's strength is set to zero.
  if (s.enabled && s.shadows) return CreateShadowObjects(impl);
  return true;
}

void UpdateSurfaceLighting(D3d11Backend::Impl& impl, const BackendDrawState& state) {
  std::array<float, 16> block{};
  Put(block.data(), state.sunlight[0], state.sunlight[1], state.sunlight[2], 1.0f);
  Put(block.data() + 4, state.surface_plane[0], state.surface_plane[1], state.surface_plane[2], state.surface_plane[3]);
  // 0 means no direct light, 1 direct light and 2 direct light with terrain normals. The terrain
  // flag has no effect while direct light is off.
  const float direct = state.direct_light_on ? (state.terrain_normals_on ? 2.0f : 1.0f) : 0.0f;
  Put(block.data() + 8, state.direct_light[0], state.direct_light[1], state.direct_light[2], direct);
  const VoxelGrid* grid = state.voxel_grid;
  // A grid outside 1 to 32 in either direction counts as none, and the last row of the block then
  // stays zero.
  if (grid != nullptr && grid->width >= 1 && grid->width <= 32 && grid->height >= 1 && grid->height <= 32) {
    std::vector<float> slices(2u * 32u * 32u * 4u);
    // Copies the full 32 by 32 layout whatever the grid's width and height, so cells must hold
    // 8192 floats even for a small grid.
    for (std::size_t cell = 0; cell < 32u * 32u; ++cell) {
      const float* in = grid->cells.data() + cell * 8;
      std::memcpy(&slices[cell * 4], in, 4 * sizeof(float));
      // Floats 0 to 3 go to the first slice and 4 to 6 to the second; the eighth is dropped. Cell
      // 33 starts at float 264 of the input and lands at floats 132 and 4228 of slices.
      Put(&slices[(32u * 32u + cell) * 4], in[4], in[5], in[6], 0.0f);
    }
    for (UINT slice = 0; slice < 2; ++slice) {
      // A row is 32 texels of 16 bytes, hence the pitch of 512.
      impl.context->UpdateSubresource(impl.voxel_texture, D3D11CalcSubresource(0, slice, 1), nullptr,
                                      &slices[slice * 32u * 32u * 4u], 512, 0);
    }
    Put(block.data() + 12, 1.0f, static_cast<float>(grid->width), static_cast<float>(grid->height), 0.0f);
  }
  // Skips the constant upload when the block is bitwise the same as the last one sent. The voxel
  // texture is not part of this comparison.
  if (!impl.sunlight_valid || std::memcmp(block.data(), impl.last_surface.data(), sizeof(block)) != 0) {
    impl.context->UpdateSubresource(impl.sunlight_constants, 0, nullptr, block.data(), 0, 0);
    impl.last_surface = block;
    impl.sunlight_valid = true;
    ++impl.counters.constant_uploads;
  }
}

// Slot 0 of each kind is left alone. Objects that were not made are null and clear their slot.
// This has to run again after SetEnvironmentLighting, which empties the shadow slot and may
// replace the light and normal views.
void BindEnvironment(D3d11Backend::Impl& impl) {
  ID3D11DeviceContext* context = impl.context;
  ID3D11Buffer* buffers[3] = {impl.sunlight_constants, impl.environment_constants, impl.dynamic_constants};
  context->PSSetConstantBuffers(1, 3, buffers);
  ID3D11ShaderResourceView* views[4] = {impl.shadow_view, impl.voxel_view, impl.point_light_view,
                                        impl.terrain_normal_view};
  context->PSSetShaderResources(1, 4, views);
  ID3D11SamplerState* samplers[2] = {impl.shadow_sampler, impl.terrain_normal_sampler};
  context->PSSetSamplers(1, 2, samplers);
}

// Fills the camera and sun part of the environment block, refreshes terrain normals, point lights
// and shadow maps as far as their objects exist, then uploads the block. A failing step returns
// early, so the constant buffer keeps the previous block although the copy in memory has partly
// changed.
bool D3d11Backend::SetEnvironmentLighting(const EnvironmentCamera& camera, const EnvironmentLightingInput& input) {
  Impl& impl = *impl_;
  // Comes before the early returns because RenderShadows can fail after the call has already
  // altered device state.
  InvalidateState();
  // Both end on every way out, failures included.
  const CpuTimerScope timer(g_frameProfiler, kTimerEnvironmentSubmit);
  CountBarrier(3);
  const GpuMarkerScope marker(g_frameProfiler, kMarkerEnvironment);
  // The sunlight buffer is the first object CreateEnvironmentObjects makes, so null means lighting
  // was never set up.
  if (impl.sunlight_constants == nullptr || !environment::IsValidCamera(camera)) {
    return impl.Fail("environment camera / disabled lighting", kResultInvalidArgument);
  }
  const environment::Settings& s = impl.settings;
  const float f = AspectHeightFactor(impl.aspect_mode);
  const float tw = static_cast<float>(impl.target_width);
  const float th = static_cast<float>(impl.target_height);
  const environment::Vector sun = environment::SunDirection(s);
  float* frame = impl.environment_block.data();
  Put(frame + kCameraRight, camera.right.x, camera.right.y, camera.right.z, 0.0f);
  Put(frame + kCameraForward, camera.forward.x, camera.forward.y, camera.forward.z, 0.0f);
  Put(frame + kCameraUp, camera.up.x, camera.up.y, camera.up.z, 0.0f);
  Put(frame + kCameraPosition, camera.position.x, camera.position.y, camera.position.z, 1.0f);
  // Turns target pixels into logical coordinates. The height factor f squeezes y around centre_y,
  // which therefore stays put apart from the constant shift: with f = 0.75 and centre_y = 300 the
  // added term is 75 - 0.625 = 74.375.
  Put(frame + kPixelMapping, static_cast<float>(impl.logical_width) / tw,
      static_cast<float>(impl.logical_height) / th * f, -0.625f, (1.0f - f) * camera.centre_y - 0.625f);
  // With lighting off, ambient is 1 and the sun's strength below is 0, leaving a neutral base when
  // only dynamic lights are in use.
  Put(frame + kProjection, camera.centre_x, camera.centre_y, 1.0f / camera.focal, s.enabled ? s.ambient : 1.0f);
  Put(frame + kSunDirection, sun.x, sun.y, sun.z, 0.0f);
  const float strength = s.enabled ? s.sun_strength : 0.0f;
  Put(frame + kSunColor, s.sun_color.x * strength, s.sun_color.y * strength, s.sun_color.z * strength, 0.0f);

  // The second test is true when presence has changed: texels arrive while no field is held, or
  // none arrive while one is.
  if (impl.terrain_normal_sampler != nullptr &&
      (input.generation != impl.terrain_normal_tag || input.normal_texels.empty() == impl.terrain_normal_present)) {
    if (!RebuildTerrainNormals(impl, input)) return false;
  }
  if (impl.dynamic_constants != nullptr && !UploadPointLights(impl, input.point_lights)) {
    return false;
  }
  if (impl.shadow_vs != nullptr && !RenderShadows(impl, camera, input, sun)) return false;

  // Has to come last, since the terrain and shadow steps write their own slots of the same block.
  impl.context->UpdateSubresource(impl.environment_constants, 0, nullptr, frame, 0, 0);
  return true;
}

}  // namespace osk::renderer
