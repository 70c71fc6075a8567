// The Direct3D 9 device context, the backend's sizes and aspect modes, target
// binding, the state caches, presentation through an extra swap chain and the
// pacing of frames no window shows.

#include <stdexcept>

#include "renderer/aspect_mode.h"
#include "renderer/d3d9/d3d9_backend_impl.h"

namespace osk::renderer {
namespace {

// Vertices reach the device already transformed, so software vertex processing is enough. The
// second flag stops Direct3D from lowering the precision of the calling thread's floating-point
// unit.
constexpr DWORD kBehaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE;  // 0x22
// The status of a present whose window is covered. Its top bit is clear, so it is not a failure
// code.
constexpr HRESULT kPresentOccluded = 0x08760878;

// Direct3D takes a back buffer count of 0 as 1. With the discard effect the back buffer's content
// is undefined after a present, so each present has to fill all of it. No depth surface is asked
// for, because the colour targets bring their own.
D3DPRESENT_PARAMETERS WindowedParameters(HWND window, UINT width, UINT height, UINT interval) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.BackBufferWidth = width;
  parameters.BackBufferHeight = height;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.BackBufferCount = 0;
  parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = window;
  parameters.Windowed = TRUE;
  parameters.EnableAutoDepthStencil = FALSE;
  parameters.Flags = 0;
  parameters.FullScreen_RefreshRateInHz = 0;
  parameters.PresentationInterval = interval;
  return parameters;
}

}  // namespace

// The order matters: the scene ends while the device exists, the program goes before the device,
// the device before the interface that made it, and the window last because the device was created
// on it. Null members are skipped, so a context that Create left half made is also taken down
// here.
D3d9Backend::Context::~Context() {
  if (scene_open && device) device->EndScene();
  palette_shader.reset();
  device.reset();
  d3d.reset();
  if (window != nullptr) DestroyWindow(window);
}

// Each step throws on failure, and the local shared pointer then destroys whatever was made up to
// that point.
std::shared_ptr<D3d9Backend::Context> D3d9Backend::Context::Create() {
  auto context = std::make_shared<Context>();
  context->window = CreateWindowExW(0, L"STATIC", L"Quorvel DX9 device", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
  if (context->window == nullptr) throw std::runtime_error("DX9 device window creation failed");
  ThrowIfDx9Failed(Direct3DCreate9Ex(D3D_SDK_VERSION, context->d3d.put()), "Direct3D9Ex initialization");
  ThrowIfDx9Failed(context->d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &context->caps), "DX9 capabilities");
  // Checked before the device is made, so an old adapter gets this message rather than a failure
  // at the pixel shader.
  if (context->caps.PixelShaderVersion < D3DPS_VERSION(3, 0)) {
    throw std::runtime_error("DirectX 9 mode requires Shader Model 3.0");
  }
  // The device must have a back buffer, but 1 by 1 will do: drawing goes to the colour targets,
  // and PresentTo makes a chain of the window's size.
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(context->window, 1, 1, D3DPRESENT_INTERVAL_IMMEDIATE);
  ThrowIfDx9Failed(context->d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, context->window, kBehaviour,
                                                &parameters, nullptr, context->device.put()),
                   "DX9 device creation");
  // Built with the client: the platform's run-time compiler mistranslates
  // shader model 3 programs.
  const std::span<const std::uint8_t> code = Dx9ProgramCode("dx9");
  if (code.empty()) throw std::runtime_error("DX9 shader compile failed");
  ThrowIfDx9Failed(
      context->device->CreatePixelShader(reinterpret_cast<const DWORD*>(code.data()), context->palette_shader.put()),
      "DX9 pixel shader");
  return context;
}

// Skips the device call when the cache already holds this value. The cache is written only after
// the device accepted the value, so a failed change is tried again next time. Code that sets a
// render state directly on the device must call InvalidateState afterwards, or later calls may be
// skipped wrongly.
void D3d9Backend::Context::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  const auto key = static_cast<std::int32_t>(state);
  auto found = render_states.find(key);
  if (found != render_states.end() && found->second == value) return;
  ThrowIfDx9Failed(device->SetRenderState(state, value), "DX9 render state");
  render_states[key] = value;
}

// Works as SetRenderState does, with the sampler number as part of the key, since each sampler has
// its own copy of every state.
void D3d9Backend::Context::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value) {
  const std::pair<std::uint32_t, std::int32_t> key{sampler, static_cast<std::int32_t>(state)};
  auto found = sampler_states.find(key);
  if (found != sampler_states.end() && found->second == value) return;
  ThrowIfDx9Failed(device->SetSamplerState(sampler, state, value), "DX9 sampler state");
  sampler_states[key] = value;
}

// Forgets what the device was last told without changing the device, so the next bind and the next
// setting of each state go through. An open scene stays open and stays recorded.
void D3d9Backend::Context::InvalidateState() {
  bound_target = nullptr;
  render_states.clear();
  sampler_states.clear();
}

void D3d9Backend::Context::OpenScene() {
  if (scene_open) return;
  ThrowIfDx9Failed(device->BeginScene(), "DX9 begin scene");
  scene_open = true;
}

// The flag drops before the call, so a failing EndScene is not repeated by the next CloseScene or
// by the destructor.
void D3d9Backend::Context::CloseScene() {
  if (!scene_open) return;
  scene_open = false;
  ThrowIfDx9Failed(device->EndScene(), "DX9 end scene");
}

D3d9Backend::Impl::~Impl() {
  // The context outlives this backend when others share it: it must not
  // take a later surface at the same address for one still bound.
  if (context != nullptr) {
    for (const ColorTarget& target : targets) {
      if (target.surface && context->bound_target == target.surface.get()) context->bound_target = nullptr;
    }
  }
}

D3d9Backend::Context& D3d9Backend::Impl::Ctx() const {
  if (!context) throw std::logic_error("DX9 backend is not initialized");
  return *context;
}

// A failure part way throws, and the local target releases what it already holds. The depth
// surface is created with discard on, so its content need not outlast a change of depth surface.
ColorTarget D3d9Backend::Impl::CreateColorTarget(std::uint32_t width, std::uint32_t height, bool with_depth) {
  IDirect3DDevice9Ex* device = Ctx().device.get();
  ColorTarget target;
  ThrowIfDx9Failed(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         target.texture.put(), nullptr),
                   "DX9 render texture");
  ThrowIfDx9Failed(target.texture->GetSurfaceLevel(0, target.surface.put()), "DX9 render surface");
  if (!with_depth) return target;
  ThrowIfDx9Failed(device->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                     target.depth.put(), nullptr),
                   "DX9 depth");
  return target;
}

void D3d9Backend::Impl::BindTarget() {
  Context& ctx = Ctx();
  ColorTarget& target = Current();
  // Backends that share the context each have their own surfaces, so this one comparison also
  // notices that another backend drew last.
  if (ctx.bound_target == target.surface.get()) return;
  // The surface about to be drawn into may belong to a texture still set for reading, and Direct3D
  // 9 does not support both at once.
  for (DWORD stage = 0; stage < 3; ++stage) ctx.device->SetTexture(stage, nullptr);
  ThrowIfDx9Failed(ctx.device->SetRenderTarget(0, target.surface.get()), "DX9 target");
  ThrowIfDx9Failed(ctx.device->SetDepthStencilSurface(target.depth.get()), "DX9 depth target");
  const D3DVIEWPORT9 viewport{0, 0, target_width, target_height, 0.0f, 1.0f};
  // Comes after the target, because SetRenderTarget resets the viewport.
  ThrowIfDx9Failed(ctx.device->SetViewport(&viewport), "DX9 viewport");
  // Recorded last, so if a step above threw, the next bind of this target runs all the steps
  // again.
  ctx.bound_target = target.surface.get();
}

void D3d9Backend::Impl::ResizeTargets(std::uint32_t width, std::uint32_t height) {
  Context& ctx = Ctx();
  if (width == 0 || height == 0 || width > ctx.caps.MaxTextureWidth || height > ctx.caps.MaxTextureHeight) {
    throw std::runtime_error("Unsupported DX9 target size");
  }
  // The caller's height stays the logical one; the aspect mode decides how high the surfaces
  // really are, and 0 means no usable height.
  const std::uint32_t new_target_height = AspectHeight(height, aspect_mode);
  if (new_target_height == 0) throw std::runtime_error("Unsupported DX9 target size");
  // Both new targets exist before the old ones are let go, so a failed creation leaves the backend
  // with its old targets and sizes.
  ColorTarget first = CreateColorTarget(width, new_target_height, true);
  ColorTarget second = CreateColorTarget(width, new_target_height, true);
  // The cached target pointer would otherwise outlive its surface, and a later surface at the same
  // address would pass for bound.
  ctx.InvalidateState();
  targets[0] = std::move(first);
  targets[1] = std::move(second);
  logical_width = target_width = width;
  logical_height = height;
  target_height = new_target_height;
  current_target = 0;
  // Also binds the first target, since the cache was just emptied. It must follow the size fields,
  // from which BindTarget takes the viewport.
  ClearTarget(0xFF000000u, 1.0f, true, true);
}

D3d9Backend::D3d9Backend() : impl_(std::make_unique<Impl>()) {}

D3d9Backend::~D3d9Backend() = default;

bool D3d9Backend::Initialize(std::uint32_t width, std::uint32_t height, const std::shared_ptr<Context>* share) {
  return impl_->Guard(false, [&] {
    // A null pointer and a pointer to an empty context both lead to a new context.
    impl_->context = share != nullptr && *share ? *share : Context::Create();
    // Resize has a guard of its own: its error text is already stored, and only the false needs
    // passing on.
    if (!Resize(width, height)) return false;
    // Texture 0 is a single opaque white texel.
    return UploadTexture(0, {Image{1, 1, {0xFFFFFFFFu}}});
  });
}

const std::shared_ptr<D3d9Backend::Context>& D3d9Backend::SharedContext() const { return impl_->context; }

// Failure throws here instead of returning null, carrying the new backend's error text, which
// would be lost with that backend.
std::unique_ptr<Backend> D3d9Backend::CreateCompatible(std::uint32_t width, std::uint32_t height) {
  auto backend = std::make_unique<D3d9Backend>();
  if (!backend->Initialize(width, height, &impl_->context)) throw std::runtime_error(backend->LastError());
  return backend;
}

bool D3d9Backend::Resize(std::uint32_t width, std::uint32_t height) {
  return impl_->Guard(false, [&] {
    impl_->ResizeTargets(width, height);
    return true;
  });
}

bool D3d9Backend::SetAspectMode(std::uint32_t mode) {
  if (mode > 2) return false;
  if (mode == impl_->aspect_mode) return true;
  const std::uint32_t previous = impl_->aspect_mode;
  // ResizeTargets reads the mode, so it has to be set first and put back if the resize fails. A
  // successful change replaces both targets, and the frame drawn so far is gone.
  impl_->aspect_mode = mode;
  if (Resize(impl_->logical_width, impl_->logical_height)) return true;
  impl_->aspect_mode = previous;
  return false;
}

void D3d9Backend::InvalidateState() {
  if (impl_->context) impl_->context->InvalidateState();
}

void D3d9Backend::Impl::PresentTo(HWND window, bool vsync) {
  Context& ctx = Ctx();
  // Done before the window is looked at, so a minimised window still ends the frame's scene.
  ctx.CloseScene();
  RECT client{};
  GetClientRect(window, &client);  // a window that is gone reads as empty
  const LONG width = client.right - client.left;
  const LONG height = client.bottom - client.top;
  if (width <= 0 || height <= 0 || IsIconic(window)) return;
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  // Size, interval and window are fixed when a chain is made, so a change in one of them needs a
  // new chain. A client area growing from 800 by 600 to 800 by 601 is enough.
  if (!present_chain || present_width != w || present_height != h || present_vsync != vsync ||
      present_window != window) {
    // The old chain goes first, and the fields below are written only after success. If creation
    // throws, the empty chain makes the next present try again.
    present_chain.reset();
    D3DPRESENT_PARAMETERS parameters =
        WindowedParameters(window, w, h, vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE);
    ThrowIfDx9Failed(ctx.device->CreateAdditionalSwapChain(&parameters, present_chain.put()),
                     "DX9 presentation buffers");
    present_width = w;
    present_height = h;
    present_vsync = vsync;
    present_window = window;
  }
  ComRef<IDirect3DSurface9> back_buffer;
  ThrowIfDx9Failed(present_chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back_buffer.put()), "DX9 backbuffer");
  // Null rectangles stretch the whole target over the whole back buffer, whatever their two
  // shapes.
  ThrowIfDx9Failed(ctx.device->StretchRect(Current().surface.get(), nullptr, back_buffer.get(), nullptr, D3DTEXF_NONE),
                   "DX9 presentation copy");
  const HRESULT presented = present_chain->Present(nullptr, nullptr, window, nullptr, 0);
  // A covered window counts as presented; there is nothing to report to the caller.
  if (presented != kPresentOccluded) {
    ThrowIfDx9Failed(presented, "DX9 present (restart client if device was removed)");
  }
}

bool D3d9Backend::Present(void* window, bool vsync) {
  return impl_->Guard(false, [&] {
    impl_->PresentTo(static_cast<HWND>(window), vsync);
    return true;
  });
}

// Without a present nothing holds the processor back: frame after frame of
// device work would queue up, to be waited for all at once at a read-back.
void D3d9Backend::Impl::EndHiddenFrame() {
  Context& ctx = Ctx();
  ctx.CloseScene();
  // The two queries take turns, one for each frame in flight, and each is created at first use.
  ComRef<IDirect3DQuery9>& query = hidden_frames[hidden_frame];
  if (!query) ThrowIfDx9Failed(ctx.device->CreateQuery(D3DQUERYTYPE_EVENT, query.put()), "DX9 frame query");
  ThrowIfDx9Failed(query->Issue(D3DISSUE_END), "DX9 frame end");
  hidden_frame_issued[hidden_frame] = true;
  // Asking with the flush flag sends the frame to the device.
  ThrowIfDx9Failed(query->GetData(nullptr, 0, D3DGETDATA_FLUSH), "DX9 frame flush");
  // Turns to the other query, which marks the previous frame. Frame 1 issues query 0 and returns,
  // as query 1 was never issued; frame 2 issues query 1 and waits for query 0; frame 3 issues
  // query 0 again and waits for query 1.
  hidden_frame ^= 1u;
  if (!hidden_frame_issued[hidden_frame]) return;
  // S_FALSE means the device has not got there yet. An error code ends the loop as well and throws
  // below, so a lost device does not hang the wait.
  HRESULT done = S_FALSE;
  while ((done = hidden_frames[hidden_frame]->GetData(nullptr, 0, D3DGETDATA_FLUSH)) == S_FALSE) Sleep(1);
  ThrowIfDx9Failed(done, "DX9 frame wait");
}

bool D3d9Backend::EndHiddenFrame() {
  return impl_->Guard(false, [&] {
    impl_->EndHiddenFrame();
    return true;
  });
}

// The pointer goes into the stored string, so copy the text before another operation can fail. A
// success does not clear it.
const char* D3d9Backend::LastError() const { return impl_->last_error.c_str(); }
std::uint32_t D3d9Backend::TargetWidth() const { return impl_->target_width; }
std::uint32_t D3d9Backend::TargetHeight() const { return impl_->target_height; }
std::uint32_t D3d9Backend::LogicalWidth() const { return impl_->logical_width; }
std::uint32_t D3d9Backend::LogicalHeight() const { return impl_->logical_height; }

}  // namespace osk::renderer
