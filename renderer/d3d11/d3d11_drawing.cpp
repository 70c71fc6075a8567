/*
 * Turns draw requests into Direct3D 11 calls while skipping bindings and uploads that have not
 * changed, and manages static meshes, clears, target swaps and readback. Draw and DrawMesh both
 * end in SubmitDraw, which checks the request, finds its resources and cached state objects,
 * uploads data, binds what differs and issues the draw. The bound fields in Impl mirror the
 * context, so code that changes bindings elsewhere must call InvalidateState. Draws without a mesh
 * go through a shared vertex ring; meshes own immutable buffers.
 */
#include <windows.h>
#include <d3d11.h>

#include <cfloat>
#include <cstring>
#include <new>

#include "renderer/aspect_mode.h"
#include "renderer/colour_words.h"
#include "renderer/d3d11/com_ref.h"
#include "renderer/d3d11/d3d11_backend_impl.h"
#include "renderer/frame_profiler.h"

namespace osk::renderer {
namespace {

// A limit checked only in Clear, so a cache may grow past it between two clears.
constexpr std::size_t kCacheTrimSize = 128;

// Colour blend factors turned into their alpha counterparts.
D3D11_BLEND AlphaFactor(std::uint32_t factor) {
  // Direct3D 11 rejects colour factors in the alpha half of a blend description. Source colour (3)
  // therefore becomes source alpha, and the others follow suit; factors such as zero, one or
  // source alpha are valid in both halves and pass through unchanged.
  switch (factor) {
    case 3:
      return D3D11_BLEND_SRC_ALPHA;
    case 4:
      return D3D11_BLEND_INV_SRC_ALPHA;
    case 9:
      return D3D11_BLEND_DEST_ALPHA;
    case 10:
      return D3D11_BLEND_INV_DEST_ALPHA;
    default:
      return static_cast<D3D11_BLEND>(factor);
  }
}

// Passing false for `allow_anisotropic` yields the plain filter even when anisotropy is requested;
// FindDrawStates uses that for its second sampler.
std::uint32_t FilterOf(const BackendDrawState& s, bool allow_anisotropic) {
  if (allow_anisotropic && s.anisotropy >= 2) return D3D11_FILTER_ANISOTROPIC;
  // Adds up the bits of D3D11_FILTER: linear minification and magnification with point mips give
  // 0x10 + 0x4 = 0x14, which is D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT.
  return (s.min_linear ? 0x10u : 0u) + (s.mag_linear ? 0x4u : 0u) + (s.mip_linear ? 0x1u : 0u);
}

// The key must cover each state field that SamplerFor reads, or two different samplers would share
// one entry. The bias enters as its raw bits to keep the key integral; 0.0 and -0.0 thus get
// separate entries, which costs a duplicate but gives no wrong result.
SamplerKey SamplerKeyOf(const BackendDrawState& s, std::uint32_t filter) {
  std::uint32_t bias_bits = 0;
  std::memcpy(&bias_bits, &s.mip_bias, sizeof(bias_bits));
  return {s.address_u, s.address_v, filter, s.mipmaps, bias_bits, s.base_level, s.anisotropy};
}

template <typename Map>
void TrimCache(Map& cache) {
  // Drops the entire cache instead of single entries: 128 states stay, 129 are all released.
  // States still bound survive through the context's own references, but pointers kept elsewhere
  // must be forgotten, as Clear does.
  if (cache.size() <= kCacheTrimSize) return;
  for (auto& entry : cache) ReleaseCom(entry.second);
  cache.clear();
}

// Returns a borrowed pointer owned by the cache, or null once the failure is recorded. `key` must
// come from the same `state`, since the filter is read from the key and the rest from the state.
ID3D11SamplerState* SamplerFor(D3d11Backend::Impl& impl, const SamplerKey& key, const BackendDrawState& state) {
  const auto found = impl.sampler_cache.find(key);
  if (found != impl.sampler_cache.end()) return found->second;
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = static_cast<D3D11_FILTER>(key[2]);
  desc.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(state.address_u);
  desc.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(state.address_v);
  desc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
  desc.MipLODBias = state.mip_bias;
  desc.MaxAnisotropy = state.anisotropy;
  desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  // The level range starts at base_level, and without mipmaps it ends there too. With base_level 2
  // and mipmaps off, both limits are 2, so only that level is sampled.
  desc.MinLOD = static_cast<float>(state.base_level);
  desc.MaxLOD = state.mipmaps ? FLT_MAX : static_cast<float>(state.base_level);
  ID3D11SamplerState* sampler = nullptr;
  if (!impl.Check(impl.device->CreateSamplerState(&desc, &sampler), "sampler state")) {
    return nullptr;
  }
  impl.sampler_cache.emplace(key, sampler);
  return sampler;
}

// Looks up or creates the blend state for the three fields in the key. Any further field used in
// the description must join the key.
ID3D11BlendState* BlendFor(D3d11Backend::Impl& impl, const BackendDrawState& s) {
  const BlendKey key{s.blend, s.src_blend, s.dst_blend};
  const auto found = impl.blend_cache.find(key);
  if (found != impl.blend_cache.end()) return found->second;
  D3D11_BLEND_DESC desc{};
  D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
  target.BlendEnable = s.blend ? TRUE : FALSE;
  target.SrcBlend = static_cast<D3D11_BLEND>(s.src_blend);
  target.DestBlend = static_cast<D3D11_BLEND>(s.dst_blend);
  target.BlendOp = D3D11_BLEND_OP_ADD;
  // The alpha channel blends with the same factors as colour, after conversion to forms that are
  // legal for alpha.
  target.SrcBlendAlpha = AlphaFactor(s.src_blend);
  target.DestBlendAlpha = AlphaFactor(s.dst_blend);
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  ID3D11BlendState* state = nullptr;
  if (!impl.Check(impl.device->CreateBlendState(&desc, &state), "blend state")) return nullptr;
  impl.blend_cache.emplace(key, state);
  return state;
}

// Cached like the blend states. With depth_test off, Direct3D 11 also stops depth writes, whatever
// depth_write says.
ID3D11DepthStencilState* DepthFor(D3d11Backend::Impl& impl, const BackendDrawState& s) {
  const DepthKey key{s.depth_test, s.depth_write, s.depth_func};
  const auto found = impl.depth_cache.find(key);
  if (found != impl.depth_cache.end()) return found->second;
  D3D11_DEPTH_STENCIL_DESC desc{};
  desc.DepthEnable = s.depth_test ? TRUE : FALSE;
  desc.DepthWriteMask = s.depth_write ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  desc.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(s.depth_func);
  desc.StencilEnable = FALSE;
  ID3D11DepthStencilState* state = nullptr;
  if (!impl.Check(impl.device->CreateDepthStencilState(&desc, &state), "depth state")) {
    return nullptr;
  }
  impl.depth_cache.emplace(key, state);
  return state;
}

// Starts from a zeroed block, so entries that do not apply to this draw stay zero and the byte
// comparison in UploadDrawConstants sees equal blocks for equal states.
DrawConstants ConstantsFor(const D3d11Backend::Impl& impl, const BackendDrawState& s, bool magnification) {
  DrawConstants c{};
  c.size[0] = static_cast<float>(impl.logical_width);
  c.size[1] = static_cast<float>(impl.logical_height);
  c.perspective = s.perspective;
  c.alpha_test = s.alpha_test;
  c.color_op[0] = s.color_op;
  c.color_op[1] = s.color_arg1;
  c.color_op[2] = s.color_arg2;
  // Tells the pixel shader whether the separate magnification sampler in slot 3 is in use.
  c.color_op[3] = magnification ? 1u : 0u;
  c.alpha_op[0] = s.alpha_op;
  c.alpha_op[1] = s.alpha_arg1;
  c.alpha_op[2] = s.alpha_arg2;
  c.alpha_func = s.alpha_func;
  c.alpha_ref = s.alpha_ref;
  c.specular_on = s.specular;
  c.fog_on = s.fog_mode;
  ArgbToFloats(s.texture_factor, c.factor);
  ArgbToFloats(s.fog_color, c.fog);
  c.fog_range[0] = s.fog_start;
  c.fog_range[1] = s.fog_end;
  // The first two coordinates are scales and the last two offsets. Scales of 1 with offsets of 0
  // leave positions as they are, which is the result for aspect modes other than 1 and 2.
  c.coordinates[0] = 1.0f;
  c.coordinates[1] = 1.0f;
  if (impl.aspect_mode == 1 || impl.aspect_mode == 2) {
    const float f = AspectHeightFactor(impl.aspect_mode);
    const float width = static_cast<float>(impl.logical_width);
    const float height = static_cast<float>(impl.logical_height);
    if (s.world_layer == 0) {
      // The 4:3 interface squeezed into the central column of the wider target.
      c.coordinates[0] = f;
      // Half of the width left over, which centres the column. If f were 0.75 and the width 640,
      // the offset would be 80 and the interface would span 80 to 560.
      c.coordinates[2] = (1.0f - f) * width / 2.0f;
    } else {
      // The world keeps the full width and is scaled about the anchor line.
      c.coordinates[1] = 1.0f / f;
      // Chosen so that the anchor line maps to itself. With f at 0.75, height 480 and anchor 0.5,
      // the offset is -80, and y = 240 becomes 240 * 4/3 - 80 = 240.
      c.coordinates[3] = -height * s.widescreen_anchor * (1.0f / f - 1.0f);
      const float target_width = static_cast<float>(impl.target_width);
      const float target_height = static_cast<float>(impl.target_height);
      // In target pixels, unlike the logical units above: the central column, from protected_top
      // down to the bottom edge. With f at 0.75 and a target 1280 wide, it runs from x = 160 to x
      // = 1120.
      c.protected_rect[0] = target_width * (1.0f - f) / 2.0f;
      c.protected_rect[1] = target_height * s.protected_top;
      c.protected_rect[2] = target_width * (1.0f + f) / 2.0f;
      c.protected_rect[3] = target_height;
    }
  }
  return c;
}

// Values other than 1 and 2 become a triangle list, including the 4 that DrawMesh passes.
D3D11_PRIMITIVE_TOPOLOGY TopologyOf(std::uint32_t primitive) {
  if (primitive == 1) return D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
  if (primitive == 2) return D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
  return D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
}

// Copies the sampling settings into constants for the palette programs, in addition to the sampler
// object that BindStates sets.
PaletteConstants PaletteConstantsFor(const LightmapRecord& lightmap, const BackendDrawState& s, bool materials) {
  PaletteConstants c{};
  c.lightmap_size[0] = lightmap.width;
  c.lightmap_size[1] = lightmap.height;
  c.min_linear = s.min_linear;
  c.mag_linear = s.mag_linear;
  c.mip_linear = s.mip_linear;
  c.mip_enabled = s.mipmaps;
  c.max_mip = s.base_level;
  c.anisotropy = s.anisotropy;
  c.address_u = s.address_u;
  c.address_v = s.address_v;
  c.lod_bias = s.mip_bias;
  // Zero when the material atlas is not used, matching the null material views that
  // BindPaletteInputs then binds.
  c.material_count = materials ? static_cast<std::uint32_t>(lightmap.material_ids.size()) : 0;
  return c;
}

// What a palette-lit draw reads: the lightmap, the program variant and the
// indexed texture (none when the material atlas is read instead).
struct PaletteInputs {
  const LightmapRecord* lightmap = nullptr;
  std::uint32_t variant = 0;
  bool use_materials = false;
  ID3D11ShaderResourceView* indexed = nullptr;
};

// False when a palette-lit draw lacks one of its resources.
bool FindPaletteInputs(const D3d11Backend::Impl& impl, TextureId texture, const BackendDrawState& state,
                       PaletteInputs& out) {
  // Without a lightmap the draw is not palette-lit; `out` keeps its defaults, and its null
  // lightmap selects the ordinary path in SubmitDraw.
  if (state.lightmap == 0) return true;
  const auto record = impl.lightmaps.find(state.lightmap);
  if (record != impl.lightmaps.end()) out.lightmap = &record->second;
  // Gives an index from 0 to 3: 0 with both flags set, 1 with palette_lightmap alone, 2 with
  // terrain_materials alone, 3 with neither.
  out.variant = (state.palette_lightmap ? 0u : 2u) + (state.terrain_materials ? 0u : 1u);
  // A lightmap without material ids falls back to the indexed texture even when terrain_materials
  // is set; the variant index still follows the flag.
  out.use_materials = state.terrain_materials && out.lightmap != nullptr && !out.lightmap->material_ids.empty();
  const auto indexed_found = impl.indexed_textures.find(texture);
  if (indexed_found != impl.indexed_textures.end()) out.indexed = indexed_found->second.view.get();
  if (out.lightmap == nullptr || (!out.use_materials && out.indexed == nullptr) ||
      impl.palette_programs[out.variant] == nullptr || impl.palette_shade_view == nullptr) {
    return false;
  }
  // Cleared so that slot 5 does not hold a texture the atlas path leaves unread, and so that
  // changing it causes no needless rebinding.
  if (out.use_materials) out.indexed = nullptr;
  return true;
}

// Borrowed pointers into the caches of Impl, good for the draw being prepared. `magnification`
// stays null unless a second sampler is needed.
struct DrawStates {
  ID3D11BlendState* blend = nullptr;
  ID3D11DepthStencilState* depth = nullptr;
  ID3D11SamplerState* sampler = nullptr;
  ID3D11SamplerState* magnification = nullptr;  // anisotropic minification with point magnification
};

// False when a state object cannot be made.
bool FindDrawStates(D3d11Backend::Impl& impl, const BackendDrawState& state, DrawStates& out) {
  // Adding to the caches allocates memory, so running out of it is turned into a recorded error
  // here instead of leaving SubmitDraw as an exception.
  try {
    out.blend = BlendFor(impl, state);
    out.depth = DepthFor(impl, state);
    out.sampler = SamplerFor(impl, SamplerKeyOf(state, FilterOf(state, true)), state);
    // Anisotropic filtering is one mode covering both directions and cannot express point
    // magnification. In that case a second, plain sampler supplies it.
    if (out.sampler != nullptr && state.anisotropy >= 2 && !state.mag_linear) {
      out.magnification = SamplerFor(impl, SamplerKeyOf(state, FilterOf(state, false)), state);
      // Clearing the main sampler makes the final test fail, so a missing second sampler counts as
      // a failed draw.
      if (out.magnification == nullptr) out.sampler = nullptr;
    }
  } catch (const std::bad_alloc&) {
    return impl.Fail("draw state allocation", kResultOutOfMemory);
  }
  return out.blend != nullptr && out.depth != nullptr && out.sampler != nullptr;
}

void UploadDrawConstants(D3d11Backend::Impl& impl, const BackendDrawState& state, bool magnification) {
  const DrawConstants constants = ConstantsFor(impl, state, magnification);
  // Consecutive draws with equal constants need no upload. InvalidateState lowers the flag, which
  // forces one regardless of the contents.
  if (impl.constants_valid && std::memcmp(&constants, &impl.last_constants, sizeof(constants)) == 0) return;
  impl.context->UpdateSubresource(impl.draw_constants, 0, nullptr, &constants, 0, 0);
  impl.last_constants = constants;
  impl.constants_valid = true;
  ++impl.counters.constant_uploads;
}

// The ring is rewritten from its start only when a batch no longer fits.
void CopyToRing(D3d11Backend::Impl& impl, const Vertex* vertices, std::uint32_t count) {
  // A batch that ends exactly at the capacity still fits: cursor 65000 with 535 vertices gives
  // 65535, while 536 gives 65536 and restarts at 0. A batch must itself be no larger than 65535
  // vertices.
  const bool fits = impl.ring_cursor + count < 65536;
  if (!fits) impl.ring_cursor = 0;
  const UINT vertex_bytes = sizeof(Vertex);
  // For a buffer the box is measured in bytes along x, with y and z covering a single row.
  // UpdateSubresource takes effect in order with earlier draws, so those still read the old
  // vertices after the ring restarts. IssueDraw advances the cursor, as it first needs the start
  // position.
  const D3D11_BOX range{impl.ring_cursor * vertex_bytes, 0, 0, (impl.ring_cursor + count) * vertex_bytes, 1, 1};
  impl.context->UpdateSubresource(impl.vertex_ring, 0, &range, vertices, 0, 0);
  FrameProfiler* profiler = g_frameProfiler;
  if (profiler != nullptr && profiler->current != nullptr) {
    profiler->current->vertex_upload_bytes += std::uint64_t{count} * sizeof(Vertex);
  }
}

// Everything a change of mesh, lightmap or palette variant leaves stale.
void BindPipeline(D3d11Backend::Impl& impl, const MeshRecord* mesh, const PaletteInputs& palette) {
  ID3D11DeviceContext* context = impl.context;
  ++impl.counters.full_rebinds;
  // Set on each full rebind because Present, SwapTargets and ReleasePresentationViews can unbind
  // the targets.
  context->OMSetRenderTargets(1, &impl.colour_rtv, impl.dsv);
  const UINT stride = sizeof(Vertex), offset = 0;
  ID3D11Buffer* buffer = mesh != nullptr ? mesh->vertices.get() : impl.vertex_ring;
  context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  context->IASetInputLayout(impl.layout);
  // A null index buffer is bound for the ring and for meshes without indices; IssueDraw uses
  // non-indexed calls for both.
  context->IASetIndexBuffer(mesh != nullptr ? mesh->indices.get() : nullptr, DXGI_FORMAT_R32_UINT, 0);
  context->VSSetShader(mesh != nullptr ? impl.vs_world : impl.vs_main, nullptr, 0);
  context->PSSetShader(palette.lightmap != nullptr ? impl.palette_programs[palette.variant] : impl.ps_main, nullptr, 0);
  if (mesh != nullptr) {
    // Both world stages read the camera from slot 4. Ring draws skip it because they use vs_main
    // and no world geometry program.
    context->VSSetConstantBuffers(4, 1, &impl.world_camera);
    context->GSSetConstantBuffers(4, 1, &impl.world_camera);
  }
  context->VSSetConstantBuffers(0, 1, &impl.draw_constants);
  context->PSSetConstantBuffers(0, 1, &impl.draw_constants);
  const D3D11_VIEWPORT viewport{
      0.0f, 0.0f, static_cast<float>(impl.target_width), static_cast<float>(impl.target_height), 0.0f, 1.0f};
  context->RSSetViewports(1, &viewport);
  // Resets the stage for ring draws; BindTopology runs afterwards and may put a mark-widening
  // program in its place.
  context->GSSetShader(mesh != nullptr ? impl.gs_world : nullptr, nullptr, 0);
  if (mesh != nullptr) context->GSSetConstantBuffers(0, 1, &impl.draw_constants);
  if (impl.sunlight_constants != nullptr) BindEnvironment(impl);
}

// True when `value` must be bound; a change outside a full rebind is counted.
template <typename T>
bool NeedsBind(D3d11Backend::Impl& impl, bool rebind, T value, T& bound) {
  // On a full rebind the comparison is skipped, because the remembered value may no longer match
  // the context.
  if (!rebind && value == bound) return false;
  bound = value;
  if (!rebind) ++impl.counters.state_changes;
  return true;
}

// Returns the geometry program that widens marks, if any.
ID3D11GeometryShader* BindTopology(D3d11Backend::Impl& impl, std::uint32_t primitive, bool from_mesh, bool rebind) {
  ID3D11DeviceContext* context = impl.context;
  // The remembered primitive is not updated here but at the end of SubmitDraw, once the draw has
  // been issued.
  if (rebind || primitive != impl.bound_primitive) {
    context->IASetPrimitiveTopology(TopologyOf(primitive));
    if (!rebind) ++impl.counters.state_changes;
  }
  // Marks stay one logical pixel wide at higher scales and in widescreen.
  ID3D11GeometryShader* geometry = nullptr;
  // Mesh draws keep the geometry program that BindPipeline set, and triangles (4) need no
  // widening. For points and lines the program is set on each draw, even to null, since SubmitDraw
  // removes it again afterwards.
  if (!from_mesh && primitive != 4) {
    if (impl.render_scale != 1 || impl.aspect_mode != 0) {
      geometry = primitive == 1 ? impl.gs_point : impl.gs_line;
    }
    context->GSSetShader(geometry, nullptr, 0);
    context->GSSetConstantBuffers(0, 1, &impl.draw_constants);
  }
  return geometry;
}

void BindPaletteInputs(D3d11Backend::Impl& impl, const PaletteInputs& palette, const BackendDrawState& state,
                       bool rebind) {
  ID3D11DeviceContext* context = impl.context;
  const LightmapRecord& lightmap = *palette.lightmap;
  const PaletteConstants constants = PaletteConstantsFor(lightmap, state, palette.use_materials);
  // The remembered block is trusted only without a rebind; a full rebind uploads whatever the
  // comparison would say.
  if (rebind || std::memcmp(&constants, &impl.last_palette, sizeof(constants)) != 0) {
    context->UpdateSubresource(impl.palette_constants, 0, nullptr, &constants, 0, 0);
    impl.last_palette = constants;
    ++impl.counters.constant_uploads;
  }
  ID3D11ShaderResourceView* indexed = palette.indexed;
  // Without a rebind the lightmap id and program variant equal those of the previous draw, so only
  // the indexed texture in slot 5 is compared.
  if (!rebind) {
    if (NeedsBind(impl, false, indexed, impl.bound_indexed)) context->PSSetShaderResources(5, 1, &indexed);
    return;
  }
  context->PSSetConstantBuffers(5, 1, &impl.palette_constants);
  const bool materials = palette.use_materials;
  // The order fixes the shader slots: indexed texture in 5, lightmap in 6, palette shades in 7,
  // then materials, cells and sizes in 8 to 10. Unused material slots are set to null so no
  // earlier lightmap's views stay bound.
  ID3D11ShaderResourceView* views[6] = {indexed,
                                        lightmap.view.get(),
                                        impl.palette_shade_view,
                                        materials ? lightmap.materials.get() : nullptr,
                                        materials ? lightmap.cells.get() : nullptr,
                                        materials ? lightmap.sizes.get() : nullptr};
  context->PSSetShaderResources(5, 6, views);
  // Palette draws leave slot 0 empty, and bound_texture must record that. Going back to an
  // ordinary draw changes the lightmap id, so it is a full rebind that fills the slot again.
  ID3D11ShaderResourceView* none = nullptr;
  context->PSSetShaderResources(0, 1, &none);
  impl.bound_texture = nullptr;
  impl.bound_indexed = indexed;
}

// Each state is compared on its own, so a change of one binds just that one. `rasterizer` is an
// index into the three states made by CreateRasterizers.
void BindStates(D3d11Backend::Impl& impl, DrawStates states, std::uint32_t rasterizer, bool rebind) {
  ID3D11DeviceContext* context = impl.context;
  if (NeedsBind(impl, rebind, states.sampler, impl.bound_sampler)) context->PSSetSamplers(0, 1, &states.sampler);
  if (NeedsBind(impl, rebind, states.magnification, impl.bound_magnification)) {
    context->PSSetSamplers(3, 1, &states.magnification);
  }
  if (NeedsBind(impl, rebind, states.blend, impl.bound_blend)) {
    context->OMSetBlendState(states.blend, nullptr, 0xFFFFFFFFu);
  }
  if (NeedsBind(impl, rebind, states.depth, impl.bound_depth)) context->OMSetDepthStencilState(states.depth, 0);
  if (NeedsBind(impl, rebind, rasterizer, impl.bound_rasterizer)) context->RSSetState(impl.rasterizers[rasterizer]);
}

// Where `first` points depends on the mesh: it counts indices if the mesh has them, vertices
// otherwise. Ring draws ignore it and start at the cursor.
void IssueDraw(D3d11Backend::Impl& impl, const MeshRecord* mesh, std::uint32_t count, std::uint32_t first) {
  if (mesh == nullptr) {
    impl.context->Draw(count, impl.ring_cursor);
    // Moved past the batch just drawn, so the next CopyToRing writes behind it.
    impl.ring_cursor += count;
  } else if (mesh->indices.get() != nullptr) {
    impl.context->DrawIndexed(count, first, 0);
  } else {
    impl.context->Draw(count, first);
  }
  ++impl.counters.draws;
}

}  // namespace

// Common path of Draw and DrawMesh. Everything that can fail is done before the first upload or
// binding, so a rejected draw leaves the ring, the constants and the remembered bindings as they
// were. `mesh_id` 0 means that `vertices` holds the data and goes through the ring.
bool D3d11Backend::SubmitDraw(const Vertex* vertices, std::uint32_t count, TextureId texture,
                              const BackendDrawState& state, std::uint32_t primitive, MeshId mesh_id,
                              std::uint32_t first) {
  Impl& impl = *impl_;
  const CpuTimerScope timer(g_frameProfiler, kTimerDrawBackend, true);
  BeginMarker(kMarkerFrame);
  ID3D11ShaderResourceView* view = nullptr;
  const auto found = impl.textures.find(texture);
  if (found != impl.textures.end()) view = found->second;
  // A palette-lit draw may lack an ordinary texture view, because FindPaletteInputs checks the
  // resources it needs instead.
  if (!impl.ready || (state.lightmap == 0 && view == nullptr)) {
    return impl.Fail("missing texture / target", kResultInvalidArgument);
  }
  const MeshRecord* mesh = nullptr;
  // at() throws for an unknown id; DrawMesh has already looked the mesh up before coming here.
  if (mesh_id != 0) mesh = &impl.meshes.at(mesh_id);
  if (const char* failure = CheckDraw(mesh != nullptr ? nullptr : vertices, count, primitive, state, mesh != nullptr,
                                      impl.sunlight_constants != nullptr)) {
    return impl.Fail(failure, kResultInvalidArgument);
  }
  PaletteInputs palette;
  if (!FindPaletteInputs(impl, texture, state, palette)) {
    return impl.Fail("missing palette lighting resources", kResultInvalidArgument);
  }

  // Mesh, lightmap and variant decide which buffers and programs are bound, so a change in one of
  // them needs a full rebind. The variant counts only with a lightmap, since ordinary draws do not
  // use it.
  const bool rebind = !impl.pipeline_bound || mesh_id != impl.bound_mesh || state.lightmap != impl.bound_lightmap ||
                      (state.lightmap != 0 && palette.variant != impl.bound_variant);
  DrawStates states;
  if (!FindDrawStates(impl, state, states)) return false;
  if (FrameProfiler* profiler = g_frameProfiler) {
    profiler->CountDraw(count, texture, state, primitive);
  }
  UploadDrawConstants(impl, state, states.magnification != nullptr);
  if (mesh == nullptr) CopyToRing(impl, vertices, count);
  if (impl.sunlight_constants != nullptr) UpdateSurfaceLighting(impl, state);

  if (rebind) BindPipeline(impl, mesh, palette);
  const ID3D11GeometryShader* geometry = BindTopology(impl, primitive, mesh != nullptr, rebind);
  if (palette.lightmap != nullptr) {
    BindPaletteInputs(impl, palette, state, rebind);
  } else if (NeedsBind(impl, rebind, view, impl.bound_texture)) {
    impl.context->PSSetShaderResources(0, 1, &view);
  }
  // Widened marks become triangles whose winding says nothing about facing, so they use the state
  // without culling. Otherwise `cull` must be 1 to 3 to index the three states.
  BindStates(impl, states, geometry != nullptr ? 0 : state.cull - 1, rebind);

  IssueDraw(impl, mesh, count, first);
  // Removed right after the draw, because a following triangle draw without a rebind does not
  // touch the geometry stage and would run through the mark program.
  if (mesh == nullptr && primitive != 4) impl.context->GSSetShader(nullptr, nullptr, 0);
  // Remembered only after a completed draw; the next call compares against these values to decide
  // on a rebind.
  impl.bound_primitive = primitive;
  impl.bound_mesh = mesh_id;
  impl.bound_lightmap = state.lightmap;
  impl.bound_variant = palette.variant;
  impl.pipeline_bound = true;
  return true;
}

// Clears the chosen targets as a whole, regardless of viewport, and is the one place where the
// state caches are trimmed. `color` is an ARGB word.
void D3d11Backend::Clear(std::uint32_t color, float depth, bool clear_color, bool clear_depth) {
  Impl& impl = *impl_;
  InvalidateState();
  CountBarrier(1);
  BeginMarker(kMarkerFrame);
  // With either view missing nothing is cleared, and the caches are left alone as well.
  if (impl.colour_rtv == nullptr || impl.dsv == nullptr) return;
  if (clear_color) {
    float rgba[4];
    ArgbToFloats(color, rgba);
    impl.context->ClearRenderTargetView(impl.colour_rtv, rgba);
  }
  if (clear_depth) impl.context->ClearDepthStencilView(impl.dsv, D3D11_CLEAR_DEPTH, depth, 0);
  TrimCache(impl.blend_cache);
  TrimCache(impl.depth_cache);
  TrimCache(impl.sampler_cache);
  // Trimming may have freed these objects. A state created later could get the same address and be
  // taken for one that is already bound.
  impl.bound_blend = nullptr;
  impl.bound_depth = nullptr;
  impl.bound_sampler = nullptr;
  impl.bound_magnification = nullptr;
}

bool D3d11Backend::Draw(const Vertex* vertices, std::uint32_t count, TextureId texture, const BackendDrawState& state,
                        std::uint32_t primitive) {
  return SubmitDraw(vertices, count, texture, state, primitive, 0, 0);
}

// Returns 0 on failure, which SubmitDraw reads as no mesh. An empty index list makes a mesh drawn
// straight from its vertices. Buffers made before a failure are released with the local record.
MeshId D3d11Backend::CreateMesh(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
  Impl& impl = *impl_;
  if (impl.device == nullptr) {
    impl.Fail("invalid static mesh size", kResultInvalidArgument);
    return 0;
  }
  if (const char* failure = CheckMesh(vertices, indices)) {
    impl.Fail(failure, kResultInvalidArgument);
    return 0;
  }
  if (!EnsureWorldPrograms(impl)) return 0;
  try {
    MeshRecord record;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(vertices.size() * sizeof(Vertex));
    // Immutable buffers must be filled at creation and cannot be updated, so changed geometry
    // needs a new mesh.
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    const D3D11_SUBRESOURCE_DATA data{vertices.data(), 0, 0};
    if (!impl.Check(impl.device->CreateBuffer(&desc, &data, record.vertices.put()), "create static world mesh")) {
      return 0;
    }
    record.count = static_cast<std::uint32_t>(vertices.size());
    if (!indices.empty()) {
      desc.ByteWidth = static_cast<UINT>(indices.size() * sizeof(std::uint32_t));
      desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
      const D3D11_SUBRESOURCE_DATA index_data{indices.data(), 0, 0};
      if (!impl.Check(impl.device->CreateBuffer(&desc, &index_data, record.indices.put()),
                      "create static mesh indices")) {
        return 0;
      }
      // For an indexed mesh the count is that of the indices, replacing the vertex count, since
      // DrawMesh checks its range in the units that IssueDraw will use.
      record.count = static_cast<std::uint32_t>(indices.size());
    }
    const MeshId id = impl.next_mesh;
    impl.meshes.emplace(id, std::move(record));
    // Advanced after the insertion, so an id is used up only by a mesh that was stored.
    ++impl.next_mesh;
    return id;
  } catch (const std::bad_alloc&) {
    impl.Fail("static mesh allocation", kResultOutOfMemory);
    return 0;
  }
}

// Invalidates first so that the next draw rebinds its buffers instead of relying on the released
// mesh. An unknown id erases nothing.
void D3d11Backend::ReleaseMesh(MeshId mesh) {
  InvalidateState();
  impl_->meshes.erase(mesh);
}

// The camera buffer does not exist until the world programs are made, hence a mesh must be created
// before this call. The setting then holds for later mesh draws until replaced.
bool D3d11Backend::SetWorldCamera(const WorldCamera& camera) {
  Impl& impl = *impl_;
  if (impl.world_camera == nullptr) {
    return impl.Fail("world camera without mesh", kResultInvalidArgument);
  }
  if (const char* failure = CheckWorldCamera(camera)) {
    return impl.Fail(failure, kResultInvalidArgument);
  }
  // Five rows of four floats, 80 bytes: right, forward and up, then focal length, centre and near
  // plane, then the far plane followed by three zeros. The world shaders must declare the same
  // layout.
  float frame[20] = {};
  for (int i = 0; i < 4; ++i) {
    frame[i] = camera.right[i];
    frame[4 + i] = camera.forward[i];
    frame[8 + i] = camera.up[i];
  }
  frame[12] = camera.focal;
  frame[13] = camera.centre_x;
  frame[14] = camera.centre_y;
  frame[15] = camera.near_plane;
  frame[16] = camera.far_plane;
  impl.context->UpdateSubresource(impl.world_camera, 0, nullptr, frame, 0, 0);
  return true;
}

bool D3d11Backend::DrawMesh(MeshId mesh, std::uint32_t first, std::uint32_t count, TextureId texture,
                            const BackendDrawState& state) {
  Impl& impl = *impl_;
  const auto found = impl.meshes.find(mesh);
  const bool exists = found != impl.meshes.end();
  // A missing mesh is passed on as a count of 0, so that the iterator is not read when the lookup
  // failed.
  if (const char* failure = CheckMeshRange(exists, exists ? found->second.count : 0, first, count)) {
    return impl.Fail(failure, kResultInvalidArgument);
  }
  return SubmitDraw(nullptr, count, texture, state, 4, mesh, first);
}

std::size_t D3d11Backend::MeshCount() const { return impl_->meshes.size(); }

// Exchanges the frame textures of two backends without copying pixels. Textures, views and sizes
// move together, while meshes, textures and cached states stay with their backend.
bool D3d11Backend::SwapTargets(Backend& other_backend) {
  auto* other = dynamic_cast<D3d11Backend*>(&other_backend);
  // Another kind of backend gives false without recording an error.
  if (other == nullptr) return false;
  Impl& a = *impl_;
  Impl& b = *other->impl_;
  // Objects belong to the device that made them, so both sides need the same one. Scale 1 and
  // aspect mode 0 on both sides mean that these settings, which are not swapped, agree. A backend
  // from CreateCompatible meets these terms.
  if (!a.ready || !b.ready || a.device != b.device || a.render_scale != 1 || b.render_scale != 1 ||
      a.aspect_mode != 0 || b.aspect_mode != 0) {
    return a.Fail("incompatible capture targets", kResultInvalidArgument);
  }
  if (other == this) return true;
  InvalidateState();
  other->InvalidateState();
  CountBarrier(2);
  // Since the device is shared, one context serves both backends and is unbound once. Otherwise it
  // could go on rendering into, or reading from, a texture that has changed owner.
  a.context->OMSetRenderTargets(0, nullptr, nullptr);
  ID3D11ShaderResourceView* no_view = nullptr;
  a.context->PSSetShaderResources(0, 1, &no_view);
  a.bound_texture = b.bound_texture = nullptr;
  std::swap(a.colour, b.colour);
  std::swap(a.colour_rtv, b.colour_rtv);
  std::swap(a.colour_view, b.colour_view);
  std::swap(a.retained, b.retained);
  std::swap(a.retained_rtv, b.retained_rtv);
  std::swap(a.retained_view, b.retained_view);
  std::swap(a.depth, b.depth);
  std::swap(a.dsv, b.dsv);
  // The staging copy goes along because ReadPixels reuses it without checking its size against the
  // colour target.
  std::swap(a.staging, b.staging);
  std::swap(a.tint_copy, b.tint_copy);
  std::swap(a.tint_copy_rtv, b.tint_copy_rtv);
  std::swap(a.tint_copy_view, b.tint_copy_view);
  std::swap(a.target_width, b.target_width);
  std::swap(a.target_height, b.target_height);
  std::swap(a.logical_width, b.logical_width);
  std::swap(a.logical_height, b.logical_height);
  return true;
}

// Fills `out` row by row from the top without padding. Each word holds the bytes in R, G, B, A
// order, so on a little-endian machine red is the lowest byte, unlike the ARGB words that Clear
// takes.
bool D3d11Backend::ReadPixels(std::vector<std::uint32_t>& out) {
  Impl& impl = *impl_;
  if (FrameProfiler* profiler = g_frameProfiler) profiler->CountReadback();
  if (!impl.ready) {
    return impl.Fail("readback before initialization", kResultInvalidArgument);
  }
  try {
    out.resize(static_cast<std::size_t>(impl.target_width) * impl.target_height);
  } catch (const std::bad_alloc&) {
    return impl.Fail("readback allocation", kResultOutOfMemory);
  }
  // Created on the first readback and kept. Copying the description of the colour target
  // guarantees the equal size and format that CopyResource needs.
  if (impl.staging == nullptr) {
    D3D11_TEXTURE2D_DESC desc{};
    impl.colour->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    // Readable and writable: Wine reads a read-only staging texture back
    // through a buffer of its own kind, from a 64 MB pool set aside for it;
    // this one it reads into plain memory of the texture's own size.
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    if (!impl.Check(impl.device->CreateTexture2D(&desc, nullptr, &impl.staging), "create readback")) {
      return false;
    }
    ++impl.counters.frame_buffers;
  }
  impl.context->CopyResource(impl.staging, impl.colour);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Mapping without the do-not-wait flag blocks until the GPU has finished the copy, so a readback
  // can stall the frame.
  if (!impl.Check(impl.context->Map(impl.staging, 0, D3D11_MAP_READ, 0, &mapped), "map readback")) {
    return false;
  }
  // Copied by rows because the driver may pad them: a width of 100 needs 400 bytes, yet RowPitch
  // could be 512, and a single copy would shift each later row.
  for (std::uint32_t y = 0; y < impl.target_height; ++y) {
    std::memcpy(out.data() + static_cast<std::size_t>(y) * impl.target_width,
                static_cast<const std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(y) * mapped.RowPitch,
                static_cast<std::size_t>(impl.target_width) * 4);
  }
  impl.context->Unmap(impl.staging, 0);
  return true;
}

}  // namespace osk::renderer
