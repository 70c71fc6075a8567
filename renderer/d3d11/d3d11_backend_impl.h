#pragma once

// State of D3d11Backend, shared by the files of this folder. Device objects
// are COM references released by the destructor in reverse order.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "renderer/backend_checks.h"
#include "renderer/d3d11/com_ref.h"
#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/environment.h"
#include "renderer/frame_profiler.h"

struct ID3D11DeviceContext;
struct ID3D11RenderTargetView;
struct ID3D11ShaderResourceView;
struct ID3D11DepthStencilView;
struct ID3D11VertexShader;
struct ID3D11PixelShader;
struct ID3D11GeometryShader;
struct ID3D11InputLayout;
struct ID3D11Buffer;
struct ID3D11BlendState;
struct ID3D11DepthStencilState;
struct ID3D11SamplerState;
struct ID3D11RasterizerState;
struct ID3D11Texture2D;
struct ID3D10Blob;
struct _D3D_SHADER_MACRO;

namespace osk::renderer {

inline constexpr float kPi = 3.14159265358979f;

/// A resource transition for the profile: 0 resource, 1 clear, 2 target, 3 special.
inline void CountBarrier(std::uint32_t kind) {
  if (FrameProfiler* profiler = g_frameProfiler) profiler->CountStateBreak(kind);
}

/// Opens a GPU marker for the rest of the frame ("frame" spans all of it).
inline void BeginMarker(std::uint32_t marker) {
  if (FrameProfiler* profiler = g_frameProfiler) profiler->BeginGpuMarker(marker);
}

/// The 144-byte draw constant block of the main programs.
struct DrawConstants {
  float size[2];
  std::uint32_t perspective;
  std::uint32_t alpha_test;
  std::uint32_t color_op[4];  // operation, argument 1, argument 2, magnification flag
  std::uint32_t alpha_op[4];
  std::uint32_t alpha_func;
  std::uint32_t alpha_ref;
  std::uint32_t specular_on;
  std::uint32_t fog_on;
  float factor[4];
  float fog[4];
  float fog_range[4];
  float coordinates[4];
  float protected_rect[4];
};
static_assert(sizeof(DrawConstants) == 144);

/// The 48-byte constant block of the palette terrain programs.
struct PaletteConstants {
  std::uint32_t lightmap_size[2];
  std::uint32_t min_linear;
  std::uint32_t mag_linear;
  std::uint32_t mip_linear;
  std::uint32_t mip_enabled;
  std::uint32_t max_mip;
  std::uint32_t anisotropy;
  std::uint32_t address_u;
  std::uint32_t address_v;
  float lod_bias;
  std::uint32_t material_count;
};
static_assert(sizeof(PaletteConstants) == 48);

struct MeshRecord {
  ComRef<ID3D11Buffer> vertices;
  ComRef<ID3D11Buffer> indices;  // none: drawn by vertex
  std::uint32_t count = 0;       // indices when there are any, else vertices
};

/// An indexed texture; the terrain material atlas copies from it on the
/// device, so no processor copy of its levels is kept.
struct IndexedTextureRecord {
  ComRef<ID3D11ShaderResourceView> view;
};

/// A render-target view on one of the swap chain's buffers, made the first
/// time that buffer is presented to with a brightness pass.
struct PresentationView {
  ComRef<ID3D11Texture2D> buffer;  // held, so that its address is not reused while kept
  ComRef<ID3D11RenderTargetView> view;
};

struct LightmapRecord {
  ComRef<ID3D11Texture2D> texture;
  ComRef<ID3D11ShaderResourceView> view;
  ComRef<ID3D11ShaderResourceView> materials;  // the three material views: none without materials
  ComRef<ID3D11ShaderResourceView> cells;
  ComRef<ID3D11ShaderResourceView> sizes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::int32_t> texels;
  std::vector<TextureId> material_ids;
  std::vector<std::int32_t> cell_indices;
};

using BlendKey = std::array<std::uint32_t, 3>;    // blend, src, dst
using DepthKey = std::array<std::uint32_t, 3>;    // test, write, function
using SamplerKey = std::array<std::uint32_t, 7>;  // u, v, filter, mipmaps, bias bits, base, aniso

struct D3d11Backend::Impl {
  ~Impl();

  bool Fail(const char* operation, std::uint32_t code);
  /// false (with the text) when `result` is a failure.
  bool Check(std::int32_t result, const char* operation);

  // Sizes.
  std::uint32_t target_width = 0;
  std::uint32_t target_height = 0;
  std::uint32_t logical_width = 0;
  std::uint32_t logical_height = 0;
  std::uint32_t render_scale = 1;
  std::uint32_t aspect_mode = 0;

  environment::Settings settings;
  environment::Vector sky_colour{1.0f, 1.0f, 1.0f};
  bool sky_built = false;

  LastErrorText last_error;
  bool ready = false;  // Initialize succeeded

  ID3D11Device* device = nullptr;
  ID3D12CommandQueue* queue = nullptr;
  ID3D11DeviceContext* context = nullptr;

  // Targets.
  ID3D11Texture2D* colour = nullptr;
  ID3D11Texture2D* depth = nullptr;
  ID3D11Texture2D* staging = nullptr;
  ID3D11Texture2D* retained = nullptr;
  ID3D11RenderTargetView* colour_rtv = nullptr;
  ID3D11RenderTargetView* retained_rtv = nullptr;
  ID3D11ShaderResourceView* colour_view = nullptr;
  ID3D11ShaderResourceView* retained_view = nullptr;
  // The spare colour buffer a tint that reads the frame draws into; it then
  // trades places with the colour buffer.
  ID3D11Texture2D* tint_copy = nullptr;
  ID3D11RenderTargetView* tint_copy_rtv = nullptr;
  ID3D11ShaderResourceView* tint_copy_view = nullptr;

  std::vector<PresentationView> presentation_views;

  // Tint programs, built on first use.
  ID3D11VertexShader* tint_vs = nullptr;
  ID3D11PixelShader* tint_ps = nullptr;
  ID3D11PixelShader* tint_add_ps = nullptr;
  ID3D11BlendState* tint_blend = nullptr;
  ID3D11Buffer* tint_constants = nullptr;

  // Aspect transfer programs, built on first use.
  ID3D11VertexShader* aspect_vs = nullptr;
  ID3D11PixelShader* aspect_ps = nullptr;
  ID3D11SamplerState* aspect_sampler = nullptr;
  ID3D11Buffer* aspect_constants = nullptr;

  ID3D11DepthStencilView* dsv = nullptr;

  // Main programs; the world programs and camera come with the first mesh.
  ID3D11VertexShader* vs_main = nullptr;
  ID3D11VertexShader* vs_world = nullptr;
  ID3D11GeometryShader* gs_world = nullptr;
  ID3D11Buffer* world_camera = nullptr;  // 80 bytes
  std::map<MeshId, MeshRecord> meshes;
  MeshId next_mesh = 1;
  ID3D11PixelShader* ps_main = nullptr;
  ID3D11GeometryShader* gs_point = nullptr;
  ID3D11GeometryShader* gs_line = nullptr;
  ID3D11InputLayout* layout = nullptr;
  ID3D11Buffer* vertex_ring = nullptr;  // 65535 vertices
  ID3D11Buffer* draw_constants = nullptr;

  // Palette terrain programs by variant (0 lightmap and materials, 1 lightmap
  // only, 2 materials only, 3 neither), made by the first SetPaletteShades.
  ID3D11PixelShader* palette_programs[4] = {nullptr, nullptr, nullptr, nullptr};
  ID3D11Buffer* palette_constants = nullptr;  // 48 bytes
  ID3D11ShaderResourceView* palette_shade_view = nullptr;

  std::map<TextureId, IndexedTextureRecord> indexed_textures;
  std::map<LightmapKey, LightmapRecord> lightmaps;
  LightmapKey next_lightmap = 1;

  // Environment sky, made by Initialize when the settings switch it on.
  ID3D11Buffer* sky_constants = nullptr;  // 128 bytes
  ID3D11VertexShader* sky_vs = nullptr;
  ID3D11PixelShader* sky_ps = nullptr;
  ID3D11ShaderResourceView* sky_cube_view = nullptr;
  ID3D11SamplerState* sky_sampler = nullptr;
  ID3D11DepthStencilState* sky_depth = nullptr;

  // Environment lighting, made by Initialize when the settings switch
  // lighting or dynamic lights on.
  ID3D11Buffer* sunlight_constants = nullptr;  // 64 bytes
  ID3D11Buffer* dynamic_constants = nullptr;   // 16 bytes
  ID3D11Buffer* point_lights = nullptr;
  ID3D11ShaderResourceView* point_light_view = nullptr;
  std::uint32_t point_light_capacity = 0;
  ID3D11Buffer* environment_constants = nullptr;  // 320 bytes
  ID3D11Buffer* shadow_constants = nullptr;       // 48 bytes
  ID3D11Buffer* terrain_shadow_vertices = nullptr;
  ID3D11Buffer* unit_shadow_vertices = nullptr;
  ID3D11Texture2D* shadow_maps = nullptr;
  ID3D11Texture2D* voxel_texture = nullptr;
  ID3D11ShaderResourceView* shadow_view = nullptr;
  ID3D11ShaderResourceView* voxel_view = nullptr;
  ID3D11ShaderResourceView* terrain_normal_view = nullptr;
  ID3D11SamplerState* terrain_normal_sampler = nullptr;
  const void* terrain_normal_tag = nullptr;
  bool terrain_normal_present = false;
  ID3D11DepthStencilView* shadow_depth_views[3] = {nullptr, nullptr, nullptr};
  ID3D11VertexShader* shadow_vs = nullptr;
  ID3D11InputLayout* shadow_layout = nullptr;
  ID3D11SamplerState* shadow_sampler = nullptr;
  ID3D11DepthStencilState* shadow_depth_state = nullptr;
  ID3D11RasterizerState* shadow_rasterizer = nullptr;
  const void* shadow_tag = nullptr;
  std::uint32_t terrain_shadow_count = 0;
  std::uint32_t unit_shadow_capacity = 0;
  float shadow_range[2] = {0.0f, 0.0f};
  std::array<float, 80> environment_block{};  // what the 320-byte buffer holds
  std::array<float, 16> last_surface{};       // the last SurfaceLighting upload

  std::uint32_t ring_cursor = 0xFFFF;  // the first draw starts a new ring

  std::map<TextureId, ID3D11ShaderResourceView*> textures;
  std::map<BlendKey, ID3D11BlendState*> blend_cache;
  std::map<DepthKey, ID3D11DepthStencilState*> depth_cache;
  std::map<SamplerKey, ID3D11SamplerState*> sampler_cache;

  // None; cull clockwise (counter-clockwise front); cull counter-clockwise.
  ID3D11RasterizerState* rasterizers[3] = {nullptr, nullptr, nullptr};

  // What the last draw bound (raw pointers into the caches and tables).
  bool pipeline_bound = false;
  bool constants_valid = false;
  bool sunlight_valid = false;
  MeshId bound_mesh = 0;
  LightmapKey bound_lightmap = 0;
  std::uint32_t bound_variant = 0;
  DrawConstants last_constants{};
  PaletteConstants last_palette{};
  ID3D11ShaderResourceView* bound_indexed = nullptr;
  ID3D11BlendState* bound_blend = nullptr;
  ID3D11DepthStencilState* bound_depth = nullptr;
  ID3D11SamplerState* bound_sampler = nullptr;
  ID3D11SamplerState* bound_magnification = nullptr;
  ID3D11ShaderResourceView* bound_texture = nullptr;
  std::uint32_t bound_primitive = 0;
  std::uint32_t bound_rasterizer = 4;  // none yet

  D3d11Backend::DrawStatistics counters;
};

/// Compiles through the shared cache; a failure sets the last error. With
/// `show_message` a compiler message replaces the plain text.
bool CompileProgram(D3d11Backend::Impl& impl, std::string_view source, const char* source_name,
                    const _D3D_SHADER_MACRO* macros, const char* entry, const char* target, std::uint32_t flags,
                    const char* operation, bool show_message, ComRef<ID3D10Blob>& code);

/// One program of renderer/shaders as the backend asks for it.
struct ProgramRequest {
  std::string_view source;
  const char* source_name;
  const _D3D_SHADER_MACRO* macros;
  const char* entry;
  const char* target;
  std::uint32_t flags;
  const char* compile_operation;
  const char* create_operation;
  bool show_message;  // a compiler message replaces the plain text
};

/// The byte code a program was made from (kept for input layouts).
struct ProgramBytes {
  ComRef<ID3D10Blob> blob;
  std::span<const std::uint8_t> bytes;
};

/// From the built-in byte code, else compiled through the shared cache.
bool MakeVertexProgram(D3d11Backend::Impl& impl, const ProgramRequest& request, ID3D11VertexShader** out,
                       ProgramBytes* used = nullptr);
bool MakePixelProgram(D3d11Backend::Impl& impl, const ProgramRequest& request, ID3D11PixelShader** out);
bool MakeGeometryProgram(D3d11Backend::Impl& impl, const ProgramRequest& request, ID3D11GeometryShader** out);

/// VSMain, PSMain, GSPoint, GSLine and the input layout (Initialize).
bool CreateMainPrograms(D3d11Backend::Impl& impl);
bool EnsureTintPipeline(D3d11Backend::Impl& impl);
bool CreatePalettePrograms(D3d11Backend::Impl& impl);
bool EnsureWorldPrograms(D3d11Backend::Impl& impl);
bool EnsureAspectPrograms(D3d11Backend::Impl& impl);
/// The sky constants, programs, sampler and depth state (Initialize).
bool CreateSkyObjects(D3d11Backend::Impl& impl);
/// The lighting, point-light and shadow objects (Initialize).
bool CreateEnvironmentObjects(D3d11Backend::Impl& impl);
/// Uploads the SurfaceLighting block of a draw when it changed (and the
/// draw's voxel grid first).
void UpdateSurfaceLighting(D3d11Backend::Impl& impl, const BackendDrawState& state);
/// Binds the environment buffers, views and samplers of the pixel stage.
void BindEnvironment(D3d11Backend::Impl& impl);

/// Forgets what the last draw bound of `view` (before it is released).
void ForgetBoundView(D3d11Backend::Impl& impl, ID3D11ShaderResourceView* view);

}  // namespace osk::renderer
