#pragma once

// State of D3d11Backend, shared by the files of this folder. Device objects
// are COM references released by the destructor in reverse order.

#include <array>
#include <cstdint>
#include <map>

#include <string_view>

#include "renderer/backend_checks.h"
#include "renderer/d3d11/d3d11_com.h"
#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/environment.h"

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
struct ID3D10Blob;
struct _D3D_SHADER_MACRO;

namespace osk::renderer {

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
  ID3D11Texture2D* tint_copy = nullptr;
  ID3D11ShaderResourceView* tint_copy_view = nullptr;

  // Tint programs, built on first use.
  ID3D11VertexShader* tint_vs = nullptr;
  ID3D11PixelShader* tint_ps = nullptr;
  ID3D11PixelShader* tint_add_ps = nullptr;
  ID3D11BlendState* tint_blend = nullptr;
  ID3D11Buffer* tint_constants = nullptr;

  ID3D11DepthStencilView* dsv = nullptr;

  // Main programs.
  ID3D11VertexShader* vs_main = nullptr;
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
  DrawConstants last_constants{};
  ID3D11BlendState* bound_blend = nullptr;
  ID3D11DepthStencilState* bound_depth = nullptr;
  ID3D11SamplerState* bound_sampler = nullptr;
  ID3D11SamplerState* bound_magnification = nullptr;
  ID3D11ShaderResourceView* bound_texture = nullptr;
  std::uint32_t bound_primitive = 0;
  std::uint32_t bound_rasterizer = 4;  // none yet
};

/// Compiles through the shared cache; a failure sets the last error. With
/// `show_message` a compiler message replaces the plain text.
bool CompileProgram(D3d11Backend::Impl& impl, std::string_view source, const char* source_name,
                    const _D3D_SHADER_MACRO* macros, const char* entry, const char* target,
                    std::uint32_t flags, const char* operation, bool show_message,
                    ComRef<ID3D10Blob>& code);

/// GSPoint and GSLine, made on the first point or line draw that needs them:
/// marks drawn at render scale 1 in 4:3 never do.
bool CreateMarkPrograms(D3d11Backend::Impl& impl);

}  // namespace osk::renderer
