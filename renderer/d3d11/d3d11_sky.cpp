// The environment sky: its objects (made by Initialize when the settings
// switch the sky on), the sky cube and DrawSky.

#include <windows.h>
#include <d3d11.h>

#include <cmath>
#include <new>
#include <vector>

#include "renderer/aspect_mode.h"
#include "renderer/d3d11/com_ref.h"
#include "renderer/d3d11/d3d11_backend_impl.h"
#include "renderer/shaders/shader_sources.h"

namespace osk::renderer {
namespace {

constexpr std::uint32_t kCubeSide = 128;

// Limits to 0..1 and rounds to the nearest step: 0.5 gives 128, 1.2 gives 255 and -0.1 gives 0.
std::uint32_t Channel(float value) {
  const float clamped = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
  return static_cast<std::uint32_t>(clamped * 255.0f + 0.5f);
}

// Six faces of 128 x 128 texels of the environment maths' sky colour.
bool BuildSkyCube(D3d11Backend::Impl& impl, const environment::Vector& sky) {
  std::vector<std::uint32_t> texels;
  try {
    texels.resize(6u * kCubeSide * kCubeSide);
  } catch (const std::bad_alloc&) {
    return impl.Fail("sky cube allocation", kResultOutOfMemory);
  }
  D3D11_SUBRESOURCE_DATA faces[6];
  for (int face = 0; face < 6; ++face) {
    // The faces lie one after another at 16384 texels each, so face 2 starts at texel 32768.
    std::uint32_t* out = texels.data() + static_cast<std::size_t>(face) * kCubeSide * kCubeSide;
    for (std::uint32_t y = 0; y < kCubeSide; ++y) {
      for (std::uint32_t x = 0; x < kCubeSide; ++x) {
        // Maps texel centres to -1..1. Column 0 gives about -0.996 and column 127 about 0.996, so
        // a sample never lies right on a cube edge.
        const float u = (static_cast<float>(x) + 0.5f) * 2.0f / kCubeSide - 1.0f;
        const float v = (static_cast<float>(y) + 0.5f) * 2.0f / kCubeSide - 1.0f;
        const environment::Vector colour =
            environment::SkyColor(environment::CubeFaceDirection(face, u, v), impl.settings.sky, sky);
        // Red goes in the lowest byte, as the RGBA format below expects, and alpha is always full.
        // The colour (1, 0.5, 0) becomes 0xFF0080FF.
        out[y * kCubeSide + x] = Channel(colour.x) | (Channel(colour.y) << 8) | (Channel(colour.z) << 16) | 0xFF000000u;
      }
    }
    // Points into `texels`, which must not be resized or go away before the texture has been made.
    faces[face] = {out, kCubeSide * 4, 0};
  }
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = kCubeSide;
  desc.Height = kCubeSide;
  desc.MipLevels = 1;
  desc.ArraySize = 6;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_IMMUTABLE;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  // With this flag and six slices, the view made without a description is a cube view.
  desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  ComRef<ID3D11Texture2D> cube;
  ComRef<ID3D11ShaderResourceView> view;
  if (!impl.Check(impl.device->CreateTexture2D(&desc, faces, cube.put()), "create sky cube") ||
      !impl.Check(impl.device->CreateShaderResourceView(cube.get(), nullptr, view.put()), "create sky cube view")) {
    return false;
  }
  // Replaced only after both calls succeeded. After a failure the earlier cube and its colour
  // stay, and DrawSky tries again on its next call.
  ReleaseCom(impl.sky_cube_view);
  impl.sky_cube_view = view.release();
  impl.sky_colour = sky;
  impl.sky_built = true;
  return true;
}

}  // namespace

bool CreateSkyObjects(D3d11Backend::Impl& impl) {
  D3D11_BUFFER_DESC constants{};
  // Exactly the 32 floats that DrawSky uploads; change both together.
  constants.ByteWidth = 128;
  constants.Usage = D3D11_USAGE_DEFAULT;
  constants.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  if (!impl.Check(impl.device->CreateBuffer(&constants, nullptr, &impl.sky_constants), "create sky constants")) {
    return false;
  }
  const std::string_view source = shaders::SkySource();
  if (!MakeVertexProgram(impl, {source, "sky", nullptr, "SkyVS", "vs_5_0", 0, "compile sky VS", "create sky VS", false},
                         &impl.sky_vs) ||
      !MakePixelProgram(impl, {source, "sky", nullptr, "SkyPS", "ps_5_0", 0, "compile sky PS", "create sky PS", false},
                        &impl.sky_ps)) {
    return false;
  }
  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
  sampler.MaxLOD = D3D11_FLOAT32_MAX;
  D3D11_DEPTH_STENCIL_DESC depth{};
  // The sky neither tests nor writes depth, so later draws find the depth buffer as it was.
  depth.DepthEnable = FALSE;
  depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
  depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
  return impl.Check(impl.device->CreateSamplerState(&sampler, &impl.sky_sampler), "create sky sampler") &&
         impl.Check(impl.device->CreateDepthStencilState(&depth, &impl.sky_depth), "create sky depth state");
}

bool D3d11Backend::DrawSky(const EnvironmentCamera& camera, const environment::Vector& sky) {
  Impl& impl = *impl_;
  InvalidateState();
  CountBarrier(3);
  const GpuMarkerScope marker(g_frameProfiler, kMarkerSky);
  // A null program means that the sky was not switched on. The camera is checked before its focal
  // length is divided by below.
  if (impl.sky_ps == nullptr || !environment::IsValidCamera(camera)) {
    return impl.Fail("sky camera / disabled sky", kResultInvalidArgument);
  }
  // Without a dynamic horizon the cube is built once, from the first colour passed in, and later
  // colours are ignored. With it, any difference, however small, computes all 98304 texels again
  // on the CPU.
  const bool follows = impl.settings.sky.dynamic_horizon;
  if (!impl.sky_built ||
      (follows && (sky.x != impl.sky_colour.x || sky.y != impl.sky_colour.y || sky.z != impl.sky_colour.z))) {
    if (!BuildSkyCube(impl, sky)) return false;
  }
  const float f = AspectHeightFactor(impl.aspect_mode);
  const float tw = static_cast<float>(impl.target_width);
  const float th = static_cast<float>(impl.target_height);
  const float lw = static_cast<float>(impl.logical_width);
  const float lh = static_cast<float>(impl.logical_height);
  const environment::Vector sun = environment::SunDirection(impl.settings);
  // When the disc is off its size is sent as 0; otherwise the diameter goes from degrees to
  // radians.
  const bool disc = impl.settings.enabled && impl.settings.sun_disc;
  // Eight rows of four floats, in the order SkyPS reads them. Row six is a rectangle in target
  // pixels, centred across: with f = 0.75 and a target 1600 wide it runs from 200 to 1400. Its top
  // is the protected height scaled from logical to target size.
  const float c[32] = {camera.right.x,
                       camera.right.y,
                       camera.right.z,
                       0.0f,
                       camera.forward.x,
                       camera.forward.y,
                       camera.forward.z,
                       0.0f,
                       camera.up.x,
                       camera.up.y,
                       camera.up.z,
                       0.0f,
                       lw / tw,
                       lh / th * f,
                       -0.625f,
                       (1.0f - f) * camera.centre_y - 0.625f,
                       camera.centre_x,
                       camera.centre_y,
                       1.0f / camera.focal,
                       0.0f,
                       tw * (1.0f - f) / 2.0f,
                       th * camera.protected_top / lh,
                       tw * (1.0f + f) / 2.0f,
                       th,
                       sun.x,
                       sun.y,
                       sun.z,
                       disc ? impl.settings.sun_diameter * kPi / 180.0f : 0.0f,
                       impl.settings.sun_color.x,
                       impl.settings.sun_color.y,
                       impl.settings.sun_color.z,
                       1.0f};
  ID3D11DeviceContext* context = impl.context;
  context->UpdateSubresource(impl.sky_constants, 0, nullptr, c, 0, 0);
  context->OMSetRenderTargets(1, &impl.colour_rtv, impl.dsv);
  context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
  context->OMSetDepthStencilState(impl.sky_depth, 0);
  // No vertex buffer is read. SkyVS has to make its three corners from the vertex number alone.
  context->IASetInputLayout(nullptr);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(impl.sky_vs, nullptr, 0);
  // Takes off any geometry program an earlier draw left bound, which would otherwise process this
  // triangle too.
  context->GSSetShader(nullptr, nullptr, 0);
  context->PSSetShader(impl.sky_ps, nullptr, 0);
  context->PSSetConstantBuffers(0, 1, &impl.sky_constants);
  context->PSSetShaderResources(0, 1, &impl.sky_cube_view);
  context->PSSetSamplers(0, 1, &impl.sky_sampler);
  context->RSSetState(impl.rasterizers[0]);
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, tw, th, 0.0f, 1.0f};
  context->RSSetViewports(1, &viewport);
  context->Draw(3, 0);
  ID3D11ShaderResourceView* none = nullptr;
  // Takes the cube out of slot 0, so that the context doesn't hold on to it after the draw.
  context->PSSetShaderResources(0, 1, &none);
  // The calls above went straight to the context, past the backend's memory of what is bound.
  // Clearing these entries makes the next draw set its own texture, sampler, blend and depth
  // state.
  impl.bound_texture = nullptr;
  impl.bound_sampler = nullptr;
  impl.bound_blend = nullptr;
  impl.bound_depth = nullptr;
  ++impl.counters.draws;
  return true;
}

}  // namespace osk::renderer
