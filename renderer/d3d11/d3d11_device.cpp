/*
 * Creates the Direct3D 11 device, frame targets, buffers and rasterizer states of a backend,
 * copies finished frames to a back buffer, and releases everything at the end. Initialize
 * validates its arguments, makes or borrows a device, then builds the remaining objects on it in
 * order, stopping at the first failure; the ready flag goes up last, and Present refuses to run
 * without it. Failures pass through Impl::Check or Impl::Fail, which record the operation and code
 * that LastError returns. Present replaces context bindings that the draw path caches, so it
 * invalidates that cache first.
 */
#include <windows.h>
#include <d3d11.h>
#include <d3d12.h>
#include <d3dcompiler.h>
#include <dxgi1_4.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "renderer/d3d11/com_ref.h"
#include "renderer/d3d11/d3d11_backend_impl.h"
#include "renderer/d3d11/d3d11_entry_points.h"

namespace osk::renderer {
namespace {

// Ring capacity in vertices. CopyToRing accepts a batch while cursor plus count stays below 65536,
// which is at most 65535, so this value and that test must change together.
constexpr std::uint32_t kRingVertices = 65535;

// Builds a 12 device and queue first, then layers the 11 device over them. The local references
// release themselves on an early return, and impl.queue is set only after the last step succeeds.
bool CreateDeviceOn12(D3d11Backend::Impl& impl, bool warp, UINT flags) {
  const D3d11EntryPoints& entries = ActiveD3d11EntryPoints();
  ComRef<IDXGIFactory4> factory;
  ComRef<IDXGIAdapter> adapter;
  // Without WARP the adapter stays null, which makes Direct3D 12 pick the default adapter. WARP
  // has to be looked up through the factory, as 12 has no driver type argument for it.
  if (warp) {
    if (!impl.Check(entries.create_dxgi_factory1(__uuidof(IDXGIFactory4), reinterpret_cast<void**>(factory.put())),
                    "DX12 factory") ||
        !impl.Check(factory->EnumWarpAdapter(__uuidof(IDXGIAdapter), reinterpret_cast<void**>(adapter.put())),
                    "DX12 WARP adapter")) {
      return false;
    }
  }
  ComRef<ID3D12Device> d3d12;
  if (!impl.Check(entries.create_d3d12_device(adapter.get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device),
                                              reinterpret_cast<void**>(d3d12.put())),
                  "DX12 device (select DX11 if unsupported)")) {
    return false;
  }
  // A direct queue accepts graphics work as well as compute and copy, which the 11 device needs
  // for its draws.
  D3D12_COMMAND_QUEUE_DESC queue_desc{};
  queue_desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  queue_desc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
  ComRef<ID3D12CommandQueue> queue;
  if (!impl.Check(
          d3d12->CreateCommandQueue(&queue_desc, __uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(queue.put())),
          "DX12 queue")) {
    return false;
  }
  if (!impl.Check(entries.create_11on12_device(d3d12.get(), flags, queue.get(), &impl.device, &impl.context),
                  "D3D11-on-12 device")) {
    return false;
  }
  // The 11-on-12 device keeps what it needs of the adapter and the 12 device.
  impl.queue = queue.release();
  return true;
}

// A shared device takes precedence: when `share` is given, `warp` and `d3d11_on_12` have no
// effect.
bool CreateDevice(D3d11Backend::Impl& impl, bool warp, ID3D11Device* share, bool d3d11_on_12) {
  const UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT;
  if (share != nullptr) {
    // Impl's destructor releases the device and context, so the borrowed device needs a reference
    // of its own here. GetImmediateContext adds one for the context. A device has a single
    // immediate context, so backends sharing the device share its bindings too.
    share->AddRef();
    impl.device = share;
    share->GetImmediateContext(&impl.context);
    return true;
  }
  if (d3d11_on_12) return CreateDeviceOn12(impl, warp, flags);
  return impl.Check(
      ActiveD3d11EntryPoints().create_device(nullptr, warp ? D3D_DRIVER_TYPE_WARP : D3D_DRIVER_TYPE_HARDWARE, flags,
                                             &impl.device, &impl.context),
      "create device");
}

// Makes the colour target and its depth buffer, both at target size, since a depth view must match
// the dimensions of the colour view it is bound with.
bool CreateTargets(D3d11Backend::Impl& impl) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = impl.target_width;
  desc.Height = impl.target_height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  // The shader resource flag lets Present sample the finished frame through colour_view when it
  // applies a scale.
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  if (!impl.Check(impl.device->CreateTexture2D(&desc, nullptr, &impl.colour), "create target") ||
      !impl.Check(impl.device->CreateRenderTargetView(impl.colour, nullptr, &impl.colour_rtv), "create RTV") ||
      !impl.Check(impl.device->CreateShaderResourceView(impl.colour, nullptr, &impl.colour_view),
                  "create frame view")) {
    return false;
  }
  // The description is reused, so size, mip count and sample count stay equal to those of the
  // colour target.
  desc.Format = DXGI_FORMAT_D32_FLOAT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  return impl.Check(impl.device->CreateTexture2D(&desc, nullptr, &impl.depth), "create depth") &&
         impl.Check(impl.device->CreateDepthStencilView(impl.depth, nullptr, &impl.dsv), "create DSV");
}

bool CreateBuffers(D3d11Backend::Impl& impl) {
  // Written by UpdateSubresource like the constant buffers, not mapped: a
  // buffer the processor maps is memory of another kind, and some drivers
  // (Wine's among them) set aside a large pool for each kind on first use.
  D3D11_BUFFER_DESC ring{};
  ring.ByteWidth = kRingVertices * sizeof(Vertex);
  ring.Usage = D3D11_USAGE_DEFAULT;
  ring.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  D3D11_BUFFER_DESC constants{};
  // Direct3D 11 requires a constant buffer size divisible by 16, so DrawConstants must keep such a
  // size when fields are added.
  constants.ByteWidth = sizeof(DrawConstants);
  constants.Usage = D3D11_USAGE_DEFAULT;
  constants.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  return impl.Check(impl.device->CreateBuffer(&ring, nullptr, &impl.vertex_ring), "create vertex buffer") &&
         impl.Check(impl.device->CreateBuffer(&constants, nullptr, &impl.draw_constants), "create constants");
}

// A flip chain hands out one of a few buffers; each gets its view once.
constexpr std::size_t kMaxPresentationViews = 4;

// Returns a borrowed view, owned by the cache, or null after recording the failure. The pointer
// holds until the entry is evicted or ReleasePresentationViews runs.
ID3D11RenderTargetView* PresentationViewFor(D3d11Backend::Impl& impl, ID3D11Texture2D* buffer) {
  for (const PresentationView& entry : impl.presentation_views) {
    if (entry.buffer.get() == buffer) return entry.view.get();
  }
  PresentationView entry;
  if (!impl.Check(impl.device->CreateRenderTargetView(buffer, nullptr, entry.view.put()), "create presentation view")) {
    return nullptr;
  }
  // Keeping a reference on the buffer stops its address from being reused by another texture,
  // which the pointer comparison above would take for the same buffer.
  entry.buffer = ComRef<ID3D11Texture2D>::Share(buffer);
  ++impl.counters.presentation_views;
  // With four entries stored, a fifth buffer drops the one added first, so the list never holds
  // more than four.
  if (impl.presentation_views.size() >= kMaxPresentationViews) {
    impl.presentation_views.erase(impl.presentation_views.begin());
  }
  impl.presentation_views.push_back(std::move(entry));
  return impl.presentation_views.back().view.get();
}

// Fills the three states that SubmitDraw picks with `cull - 1`: index 0 culls nothing, index 1
// culls clockwise triangles, index 2 culls counter-clockwise ones. Present and widened marks use
// index 0.
bool CreateRasterizers(D3d11Backend::Impl& impl) {
  const D3D11_CULL_MODE cull[3] = {D3D11_CULL_NONE, D3D11_CULL_BACK, D3D11_CULL_BACK};
  const BOOL front_counter_clockwise[3] = {FALSE, TRUE, FALSE};
  for (int i = 0; i < 3; ++i) {
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = cull[i];
    desc.FrontCounterClockwise = front_counter_clockwise[i];
    // The description starts zeroed, which would turn depth clipping off, so it is enabled
    // explicitly.
    desc.DepthClipEnable = TRUE;
    if (!impl.Check(impl.device->CreateRasterizerState(&desc, &impl.rasterizers[i]), "create rasterizer")) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The result is false in every case, so that a caller can record an error and return in one
// statement.
bool D3d11Backend::Impl::Fail(const char* operation, std::uint32_t code) {
  last_error.Set(operation, code);
  return false;
}

// SUCCEEDED accepts any non-negative result, so success codes other than S_OK pass as well.
bool D3d11Backend::Impl::Check(std::int32_t result, const char* operation) {
  if (SUCCEEDED(result)) return true;
  return Fail(operation, static_cast<std::uint32_t>(result));
}

// Raw pointers need an explicit ReleaseCom, while containers of owning records are just cleared.
// ReleaseCom skips null, so this also works after an Initialize that stopped halfway. A new raw
// COM member must be added here.
D3d11Backend::Impl::~Impl() {
  for (auto& entry : sampler_cache) ReleaseCom(entry.second);
  for (auto& entry : depth_cache) ReleaseCom(entry.second);
  for (auto& entry : blend_cache) ReleaseCom(entry.second);
  for (ID3D11RasterizerState*& state : rasterizers) ReleaseCom(state);
  for (auto& entry : textures) ReleaseCom(entry.second);
  ReleaseCom(shadow_rasterizer);
  ReleaseCom(shadow_depth_state);
  ReleaseCom(shadow_sampler);
  ReleaseCom(shadow_layout);
  ReleaseCom(shadow_vs);
  for (ID3D11DepthStencilView*& view : shadow_depth_views) ReleaseCom(view);
  ReleaseCom(terrain_normal_sampler);
  ReleaseCom(terrain_normal_view);
  ReleaseCom(voxel_view);
  ReleaseCom(shadow_view);
  ReleaseCom(voxel_texture);
  ReleaseCom(shadow_maps);
  ReleaseCom(unit_shadow_vertices);
  ReleaseCom(terrain_shadow_vertices);
  ReleaseCom(shadow_constants);
  ReleaseCom(environment_constants);
  ReleaseCom(point_light_view);
  ReleaseCom(point_lights);
  ReleaseCom(dynamic_constants);
  ReleaseCom(sunlight_constants);
  ReleaseCom(sky_depth);
  ReleaseCom(sky_sampler);
  ReleaseCom(sky_cube_view);
  ReleaseCom(sky_ps);
  ReleaseCom(sky_vs);
  ReleaseCom(sky_constants);
  lightmaps.clear();
  indexed_textures.clear();
  ReleaseCom(palette_shade_view);
  ReleaseCom(palette_constants);
  for (ID3D11PixelShader*& program : palette_programs) ReleaseCom(program);
  ReleaseCom(draw_constants);
  ReleaseCom(vertex_ring);
  ReleaseCom(layout);
  ReleaseCom(gs_line);
  ReleaseCom(gs_point);
  ReleaseCom(ps_main);
  meshes.clear();
  ReleaseCom(world_camera);
  ReleaseCom(gs_world);
  ReleaseCom(vs_world);
  ReleaseCom(vs_main);
  ReleaseCom(dsv);
  ReleaseCom(aspect_constants);
  ReleaseCom(aspect_sampler);
  ReleaseCom(aspect_ps);
  ReleaseCom(aspect_vs);
  presentation_views.clear();
  ReleaseCom(tint_constants);
  ReleaseCom(tint_blend);
  ReleaseCom(tint_add_ps);
  ReleaseCom(tint_ps);
  ReleaseCom(tint_vs);
  ReleaseCom(tint_copy_view);
  ReleaseCom(tint_copy_rtv);
  ReleaseCom(tint_copy);
  ReleaseCom(retained_view);
  ReleaseCom(colour_view);
  ReleaseCom(retained_rtv);
  ReleaseCom(colour_rtv);
  ReleaseCom(retained);
  ReleaseCom(staging);
  ReleaseCom(depth);
  ReleaseCom(colour);
  // Objects still bound to the context outlive the releases above. ClearState unbinds them and
  // Flush lets their deferred destruction proceed, so both must come before the context is
  // released.
  if (context != nullptr) {
    context->ClearState();
    context->Flush();
  }
  ReleaseCom(context);
  ReleaseCom(queue);
  ReleaseCom(device);
}

D3d11Backend::D3d11Backend() : impl_(std::make_unique<Impl>()) {}

// Defaulted here rather than in the header because destroying impl_ needs the complete Impl type.
D3d11Backend::~D3d11Backend() = default;

bool D3d11Backend::Initialize(std::uint32_t width, std::uint32_t height, bool warp, ID3D11Device* share,
                              std::uint32_t render_scale, std::uint32_t aspect_mode,
                              const environment::Settings* settings, bool d3d11_on_12) {
  Impl& impl = *impl_;
  // All argument checks come before the device is made, so a rejected call leaves no objects
  // behind. The last argument tells the check whether a device already exists.
  if (const char* failure = CheckInitialize(width, height, render_scale, aspect_mode, impl.device != nullptr)) {
    return impl.Fail(failure, kResultInvalidArgument);
  }
  if (settings != nullptr) {
    if (!environment::IsValidSettings(*settings)) {
      return impl.Fail("environment settings", kResultInvalidArgument);
    }
    impl.settings = *settings;
  }
  if (!CreateDevice(impl, warp, share, d3d11_on_12)) return false;

  impl.logical_width = width;
  impl.logical_height = height;
  impl.render_scale = render_scale;
  impl.aspect_mode = aspect_mode;
  // Logical size is the coordinate space of the draws; target size is the pixel size of the
  // textures and viewports, so it must be set before CreateTargets.
  const TargetSize target = TargetSizeFor(width, height, render_scale, aspect_mode);
  impl.target_width = target.width;
  impl.target_height = target.height;

  if (!CreateTargets(impl) || !CreateMainPrograms(impl) || !CreateBuffers(impl)) return false;
  if ((impl.settings.enabled || impl.settings.dynamic_lights) && !CreateEnvironmentObjects(impl)) {
    return false;
  }
  if (impl.settings.sky.enabled && !CreateSkyObjects(impl)) return false;
  if (!CreateRasterizers(impl)) return false;

  // One opaque white texel goes in under id 0. SubmitDraw rejects a draw without a lightmap whose
  // texture id is not found.
  std::vector<Image> white;
  try {
    white.push_back(Image{1, 1, {0xFFFFFFFFu}});
  } catch (const std::bad_alloc&) {
    return impl.Fail("white texture allocation", kResultOutOfMemory);
  }
  if (!UploadTexture(0, white)) return false;
  // Clear does not test the ready flag, so it can give the new targets defined contents, opaque
  // black and depth 1, before the flag is raised.
  Clear(0xFF000000u, 1.0f, true, true);
  impl.ready = true;
  return true;
}

ID3D11Device* D3d11Backend::Device() const { return impl_->device; }

ID3D12CommandQueue* D3d11Backend::CommandQueue() const { return impl_->queue; }

// Shares this backend's device and uses scale 1 and aspect mode 0, the combination SwapTargets
// demands. Unlike the other calls it reports failure by throwing; runtime_error copies the
// message, so it outlives the failed backend.
std::unique_ptr<Backend> D3d11Backend::CreateCompatible(std::uint32_t width, std::uint32_t height) {
  auto backend = std::make_unique<D3d11Backend>();
  if (!backend->Initialize(width, height, false, impl_->device, 1, 0, nullptr, false)) {
    throw std::runtime_error(backend->LastError());
  }
  return backend;
}

// Writes the frame to a back buffer of exactly the target size, multiplying by `scale` in a shader
// pass unless all three factors are 1.
bool D3d11Backend::Present(ID3D11Texture2D* back_buffer, const environment::Vector& scale) {
  Impl& impl = *impl_;
  if (!impl.ready || back_buffer == nullptr || !IsFiniteColour(scale)) {
    return impl.Fail("invalid presentation target or scale", kResultInvalidArgument);
  }
  D3D11_TEXTURE2D_DESC desc{};
  back_buffer->GetDesc(&desc);
  if (desc.Width != impl.target_width || desc.Height != impl.target_height) {
    return impl.Fail("presentation target size", kResultInvalidArgument);
  }
  InvalidateState();
  // CopyResource does no scaling or conversion; the size check above meets one of its conditions,
  // and the formats must be compatible too.
  if (scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f) {
    impl.context->CopyResource(back_buffer, impl.colour);
    ++impl.counters.frame_passes;
    return true;
  }
  if (!EnsureTintPipeline(impl)) return false;
  ID3D11RenderTargetView* view = PresentationViewFor(impl, back_buffer);
  if (view == nullptr) return false;
  const float constants[8] = {scale.x, scale.y, scale.z, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  ID3D11DeviceContext* context = impl.context;
  context->UpdateSubresource(impl.tint_constants, 0, nullptr, constants, 0, 0);
  ID3D11RenderTargetView* targets[] = {view};
  // Binding the back buffer replaces the colour target. That must precede binding colour_view
  // below, since the runtime will not let a texture be read while it is bound for output.
  context->OMSetRenderTargets(1, targets, nullptr);
  context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
  context->OMSetDepthStencilState(nullptr, 0);
  context->IASetInputLayout(nullptr);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(impl.tint_vs, nullptr, 0);
  context->GSSetShader(nullptr, nullptr, 0);
  context->PSSetShader(impl.tint_ps, nullptr, 0);
  context->PSSetConstantBuffers(0, 1, &impl.tint_constants);
  context->PSSetShaderResources(0, 1, &impl.colour_view);
  context->RSSetState(impl.rasterizers[0]);
  const D3D11_VIEWPORT viewport{
      0.0f, 0.0f, static_cast<float>(impl.target_width), static_cast<float>(impl.target_height), 0.0f, 1.0f};
  context->RSSetViewports(1, &viewport);
  // Three vertices without a vertex buffer or input layout: the vertex shader has to derive the
  // positions from the vertex index.
  context->Draw(3, 0);
  ++impl.counters.frame_passes;
  // The next draw renders into the colour texture again, so its view must leave slot 0 first.
  ID3D11ShaderResourceView* no_view = nullptr;
  context->PSSetShaderResources(0, 1, &no_view);
  context->OMSetRenderTargets(0, nullptr, nullptr);
  return true;
}

// Drops the references held on back buffers; DXGI cannot resize a swap chain while such references
// remain.
void D3d11Backend::ReleasePresentationViews() {
  Impl& impl = *impl_;
  if (impl.presentation_views.empty()) return;
  // The context may still hold one as its target.
  if (impl.context != nullptr) impl.context->OMSetRenderTargets(0, nullptr, nullptr);
  impl.presentation_views.clear();
}

// Makes the next SubmitDraw bind everything and upload its constants again. Needed after anything
// that changes the context behind the cached bindings; the bound pointers may stay stale, as a
// full rebind overwrites them without comparing.
void D3d11Backend::InvalidateState() {
  impl_->pipeline_bound = false;
  impl_->constants_valid = false;
  impl_->sunlight_valid = false;
}

const char* D3d11Backend::LastError() const { return impl_->last_error.Get(); }
std::uint32_t D3d11Backend::TargetWidth() const { return impl_->target_width; }
std::uint32_t D3d11Backend::TargetHeight() const { return impl_->target_height; }
std::uint32_t D3d11Backend::LogicalWidth() const { return impl_->logical_width; }
std::uint32_t D3d11Backend::LogicalHeight() const { return impl_->logical_height; }
std::size_t D3d11Backend::TextureCount() const { return impl_->textures.size(); }
D3d11Backend::DrawStatistics D3d11Backend::Statistics() const { return impl_->counters; }
void D3d11Backend::ResetDrawStatistics() { impl_->counters = {}; }

}  // namespace osk::renderer
