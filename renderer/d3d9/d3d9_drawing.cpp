// Clear, Draw of pre-transformed vertices through the palette program,
// DrawMesh transformed and clipped on the processor, and the frame tint.

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "renderer/aspect_mode.h"
#include "renderer/colour_words.h"
#include "renderer/d3d9/d3d9_backend_impl.h"

namespace osk::renderer {
namespace {

// A multiple of three, so a full batch holds exactly 21845 whole triangles.
constexpr std::uint32_t kMaxBatchVertices = 65535;

// Direct3D takes float states as the raw bits in a DWORD: 1.0f becomes 0x3F800000. A plain cast
// would give 1.
DWORD FloatBits(float value) {
  DWORD bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

void D3d9Backend::Impl::ClearTarget(std::uint32_t color, float depth, bool clear_color, bool clear_depth) {
  // The device clears whatever target is bound, which may be that of another backend on the same
  // context.
  BindTarget();
  const DWORD flags = (clear_color ? D3DCLEAR_TARGET : 0u) | (clear_depth ? D3DCLEAR_ZBUFFER : 0u);
  ThrowIfDx9Failed(Ctx().device->Clear(0, nullptr, flags, color, depth, 0), "DX9 clear");
}

// With no result to return, a failure shows only in LastError.
void D3d9Backend::Clear(std::uint32_t color, float depth, bool clear_color, bool clear_depth) {
  impl_->Guard(false, [&] {
    impl_->ClearTarget(color, depth, clear_color, clear_depth);
    return true;
  });
}

// Converts the vertices on the processor, sets the complete state for this one draw, passes the
// combiner settings as shader constants and draws from memory. Nothing is assumed about the state
// left by the draw before, so draws of several backends may alternate.
void D3d9Backend::Impl::DrawVertices(const Vertex* vertices, std::uint32_t count, TextureId texture_id,
                                     const BackendDrawState& state, std::uint32_t primitive) {
  // Strips and fans would ask the device for one primitive per vertex, more
  // than the scratch holds.
  if (primitive != 1 && primitive != 2 && primitive != 4) throw std::runtime_error("primitive vertex count");
  // DrawMeshRange relies on this when clipping leaves no triangle. The primitive type is checked
  // even for an empty draw.
  if (count == 0) return;
  Context& ctx = Ctx();
  BindTarget();
  draw_scratch.clear();
  draw_scratch.reserve(count);
  const DrawPlacement placement{static_cast<float>(logical_width), static_cast<float>(logical_height), aspect_mode};
  for (std::uint32_t i = 0; i < count; ++i) draw_scratch.push_back(ToDeviceVertex(vertices[i], state, placement));

  IDirect3DDevice9Ex* device = ctx.device.get();
  // A lightmap key other than 0 selects the palette path: an indexed texture on stage 0, the
  // lightmap on stage 1 and the palette table on stage 2.
  const bool palette = state.lightmap != 0;
  // These three calls bypass the state caches and are made for each draw, because Tint puts its
  // own pixel shader in place.
  device->SetVertexShader(nullptr);
  device->SetFVF(kDx9VertexFormat);
  device->SetPixelShader(ctx.palette_shader.get());
  ctx.SetRenderState(D3DRS_LIGHTING, FALSE);
  ctx.SetRenderState(D3DRS_FOGENABLE, FALSE);
  ctx.SetRenderState(D3DRS_ZENABLE, state.depth_test != 0 ? D3DZB_TRUE : D3DZB_FALSE);
  ctx.SetRenderState(D3DRS_ZWRITEENABLE, state.depth_write != 0 ? TRUE : FALSE);
  ctx.SetRenderState(D3DRS_ZFUNC, state.depth_func);
  ctx.SetRenderState(D3DRS_CULLMODE, state.cull);
  ctx.SetRenderState(D3DRS_ALPHABLENDENABLE, state.blend != 0 ? TRUE : FALSE);
  ctx.SetRenderState(D3DRS_SRCBLEND, state.src_blend);
  ctx.SetRenderState(D3DRS_DESTBLEND, state.dst_blend);
  ctx.SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  ctx.SetRenderState(D3DRS_ALPHATESTENABLE, state.alpha_test != 0 ? TRUE : FALSE);
  ctx.SetRenderState(D3DRS_ALPHAFUNC, state.alpha_func);
  ctx.SetRenderState(D3DRS_ALPHAREF, state.alpha_ref);
  ctx.SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  // 15 is all four channels: red, green, blue and alpha.
  ctx.SetRenderState(D3DRS_COLORWRITEENABLE, 15);

  // The texture is held until the draw ends.
  const ComRef<IDirect3DTexture9> texture =
      ComRef<IDirect3DTexture9>::Share(MapEntry(palette ? indexed_textures : color_textures, texture_id).get());
  device->SetTexture(0, texture.get());

  DWORD mip_filter = D3DTEXF_NONE;
  // Palette indices must not be blended: halfway between entries 10 and 20 lies entry 15, an
  // unrelated colour. So the palette path samples by point, between levels too, and the wish for
  // linear filtering travels to the program in c[35] to c[37].
  if (state.mipmaps != 0) mip_filter = palette || state.mip_linear == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  // On the palette path the sampler may use every level; the base level reaches the program
  // through c[40].
  const DWORD largest_level = palette ? 0u : state.base_level;
  // Direct3D expects this state as the bits of a float.
  const DWORD bias = FloatBits(state.mip_bias);
  ctx.SetSamplerState(0, D3DSAMP_ADDRESSU, state.address_u);
  ctx.SetSamplerState(0, D3DSAMP_ADDRESSV, state.address_v);
  ctx.SetSamplerState(0, D3DSAMP_MINFILTER, !palette && state.min_linear != 0 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
  ctx.SetSamplerState(0, D3DSAMP_MAGFILTER, !palette && state.mag_linear != 0 ? D3DTEXF_LINEAR : D3DTEXF_POINT);
  ctx.SetSamplerState(0, D3DSAMP_MIPFILTER, mip_filter);
  ctx.SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, largest_level);
  ctx.SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, bias);
  // The lightmap and the palette table are read as exact texels, so there is no filtering, no
  // wrapping at the edges and no mip levels.
  for (DWORD sampler = 1; sampler <= 2; ++sampler) {
    ctx.SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    ctx.SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    ctx.SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    ctx.SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    ctx.SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    ctx.SetSamplerState(sampler, D3DSAMP_MAXMIPLEVEL, largest_level);
    ctx.SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, bias);
  }

  // Eleven registers of four floats: c[4 * r + k] is component k of register r, so c[18] is the
  // third component of register 4. Slots not written below stay 0.
  std::array<float, 11 * 4> constants{};
  float* c = constants.data();
  c[0] = static_cast<float>(state.color_op);
  c[1] = static_cast<float>(state.color_arg1);
  c[2] = static_cast<float>(state.color_arg2);
  c[4] = static_cast<float>(state.alpha_op);
  c[5] = static_cast<float>(state.alpha_arg1);
  c[6] = static_cast<float>(state.alpha_arg2);
  ArgbToFloats(state.texture_factor, c + 8);
  ArgbToFloats(state.fog_color, c + 12);
  c[16] = palette ? 1.0f : 0.0f;
  c[17] = state.specular != 0 ? 1.0f : 0.0f;
  c[18] = state.palette_lightmap != 0 ? 1.0f : 0.0f;
  c[24] = state.sunlight[0];
  c[25] = state.sunlight[1];
  c[26] = state.sunlight[2];
  c[27] = 1.0f;
  // A rectangle in target pixels, centred across the width and reaching down to the bottom edge.
  // For a factor of 0.75 and a width of 800 its sides are 800 * 0.25 / 2 = 100 and 800 * 1.75 / 2
  // = 700. In other draws all four values stay 0.
  if (state.world_layer != 0 && aspect_mode != 0) {
    const float f = AspectHeightFactor(aspect_mode);
    const auto width = static_cast<float>(target_width);
    const auto height = static_cast<float>(target_height);
    c[28] = width * (1.0f - f) / 2.0f;
    c[29] = height * state.protected_top;
    c[30] = width * (1.0f + f) / 2.0f;
    c[31] = height;
  }
  // The size and level count come from the texture itself, so they match what is bound.
  D3DSURFACE_DESC level0{};
  texture->GetLevelDesc(0, &level0);
  const DWORD level_count = texture->GetLevelCount();
  c[32] = static_cast<float>(level0.Width);
  c[33] = static_cast<float>(level0.Height);
  c[34] = static_cast<float>(level_count);
  c[35] = state.min_linear != 0 ? 1.0f : 0.0f;
  c[36] = state.mag_linear != 0 ? 1.0f : 0.0f;
  c[37] = state.mip_linear != 0 ? 1.0f : 0.0f;
  c[38] = state.mipmaps != 0 ? 1.0f : 0.0f;
  c[39] = state.mip_bias;
  // Kept within the chain: base level 6 on a texture of 4 levels becomes 3. A texture has at least
  // one level, so the subtraction does not wrap.
  c[40] = static_cast<float>(std::min<DWORD>(state.base_level, level_count - 1));
  if (palette) {
    // An unknown lightmap key throws here, before anything is drawn.
    const auto [width, height] = MapEntry(lightmap_sizes, state.lightmap);
    c[20] = static_cast<float>(width);
    c[21] = static_cast<float>(height);
    device->SetTexture(1, MapEntry(lightmap_textures, state.lightmap).get());
    device->SetTexture(2, palette_texture.get());
  }
  ThrowIfDx9Failed(device->SetPixelShaderConstantF(0, constants.data(), 11), "DX9 shader constants");

  // Opened only after the lookups that can throw. The scene stays open over many draws, until a
  // tint, a present or a hidden frame's end closes it.
  ctx.OpenScene();
  const std::uint32_t primitives = PrimitiveCount(count, primitive);
  // Fewer vertices than one primitive draw nothing.
  if (primitives != 0) {
    // The device copies the vertices during this call, so the scratch can be refilled for the next
    // draw at once.
    ThrowIfDx9Failed(device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitive), primitives, draw_scratch.data(),
                                             sizeof(Dx9Vertex)),
                     "DX9 draw");
  }
}

bool D3d9Backend::Draw(const Vertex* vertices, std::uint32_t count, TextureId texture, const BackendDrawState& state,
                       std::uint32_t primitive) {
  return impl_->Guard(false, [&] {
    impl_->DrawVertices(vertices, count, texture, state, primitive);
    return true;
  });
}

// Takes the range three corners at a time, projects and clips each triangle with the world camera,
// and gathers the results into batches for DrawVertices. Triangles keep their order in the mesh,
// which matters when blending.
void D3d9Backend::Impl::DrawMeshRange(MeshId mesh_id, std::uint32_t first, std::uint32_t count, TextureId texture,
                                      const BackendDrawState& state) {
  const StoredMesh& mesh = MapEntry(meshes, mesh_id);
  const bool indexed = !mesh.indices.empty();
  // The range counts indices in an indexed mesh and vertices in one without indices.
  const std::uint64_t elements = indexed ? mesh.indices.size() : mesh.vertices.size();
  // The sum is made in 64 bits: in 32 bits, 4294967295 + 3 would wrap to 2 and pass the check.
  if (static_cast<std::uint64_t>(first) + count > elements || count % 3 != 0) {
    throw std::runtime_error("Invalid mesh range");
  }
  mesh_scratch.clear();
  // Only a starting size, with room for two triangles from each source triangle and capped at one
  // batch; the insert below can still grow it.
  mesh_scratch.reserve(std::min<std::uint32_t>(2 * count, kMaxBatchVertices));
  const bool palette = state.lightmap != 0;
  const auto width = static_cast<float>(logical_width);
  const auto height = static_cast<float>(logical_height);
  ProjectedTriangles projected;
  for (std::uint32_t i = first; i < first + count; i += 3) {
    std::array<const Vertex*, 3> corners{};
    for (std::uint32_t k = 0; k < 3; ++k) {
      corners[k] = &mesh.vertices[indexed ? mesh.indices[i + k] : i + k];
    }
    ProjectMeshTriangle(world_camera, width, height, palette, corners, projected);
    // Clipping can turn one triangle into several: a count of 6 means two triangles, at 0 and 3.
    for (std::size_t t = 0; t < projected.count; t += 3) {
      // The batch is drawn before a triangle that would pass the limit, so no triangle is split:
      // at 65535 vertices three more would make 65538.
      if (!mesh_scratch.empty() && mesh_scratch.size() + 3 > kMaxBatchVertices) {
        DrawVertices(mesh_scratch.data(), static_cast<std::uint32_t>(mesh_scratch.size()), texture, state, 4);
        mesh_scratch.clear();
      }
      mesh_scratch.insert(mesh_scratch.end(), projected.vertices.begin() + static_cast<std::ptrdiff_t>(t),
                          projected.vertices.begin() + static_cast<std::ptrdiff_t>(t + 3));
    }
  }
  // Draws the rest, which is empty when nothing survived clipping.
  DrawVertices(mesh_scratch.data(), static_cast<std::uint32_t>(mesh_scratch.size()), texture, state, 4);
}

bool D3d9Backend::DrawMesh(MeshId mesh, std::uint32_t first, std::uint32_t count, TextureId texture,
                           const BackendDrawState& state) {
  return impl_->Guard(false, [&] {
    impl_->DrawMeshRange(mesh, first, count, texture, state);
    return true;
  });
}

// Draws the current frame through the tint program into a spare texture of the same size, then
// swaps the two, which avoids copying the result back. Needs an initialized context and leaves the
// target bound for further drawing.
void D3d9Backend::Impl::Tint(const environment::Vector& scale, const environment::Vector& add) {
  Context& ctx = Ctx();
  ctx.CloseScene();
  IDirect3DDevice9Ex* device = ctx.device.get();
  // Made at the first tint and kept by this backend, while the palette program belongs to the
  // shared context.
  if (!tint_shader) {
    const std::span<const std::uint8_t> code = Dx9ProgramCode("DX9 color scale");
    if (code.empty()) throw std::runtime_error("DX9 post shader compile");
    ThrowIfDx9Failed(device->CreatePixelShader(reinterpret_cast<const DWORD*>(code.data()), tint_shader.put()),
                     "DX9 post shader");
  }
  // One pass: the frame is read where it is and drawn into the spare buffer,
  // which then takes its place (the depth surface stays with the target).
  D3DSURFACE_DESC copy_size{};
  // Without a spare buffer the size stays 0 by 0. After a resize the sizes differ, and the buffer
  // is made anew.
  if (tint_copy.surface) tint_copy.surface->GetDesc(&copy_size);
  if (!tint_copy.surface || copy_size.Width != target_width || copy_size.Height != target_height) {
    tint_copy = CreateColorTarget(target_width, target_height, false);
  }
  // Binds the frame's own target first, to get its depth surface and viewport in place; the next
  // call then replaces only the colour surface.
  BindTarget();
  ColorTarget& current = Current();
  ThrowIfDx9Failed(device->SetRenderTarget(0, tint_copy.surface.get()), "DX9 target");
  // From here the device draws into the spare buffer. If a later step throws, the empty pointer
  // makes the next BindTarget bind everything again.
  ctx.bound_target = nullptr;
  device->SetVertexShader(nullptr);
  device->SetFVF(kDx9VertexFormat);
  device->SetPixelShader(tint_shader.get());
  device->SetTexture(0, current.texture.get());
  // Set through the caches, so the next DrawVertices sees which values differ and puts its own
  // back.
  ctx.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  ctx.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  ctx.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  ctx.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  ctx.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ctx.SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  ctx.SetRenderState(D3DRS_COLORWRITEENABLE, 15);
  ctx.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  ctx.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  ctx.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  ctx.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  ctx.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  ctx.SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
  // Two registers: the scale in the first, the added colour in the second.
  const float constants[8] = {scale.x, scale.y, scale.z, 0.0f, add.x, add.y, add.z, 0.0f};
  device->SetPixelShaderConstantF(0, constants, 2);
  // Direct3D 9 puts pixel centres at whole coordinates, so the quad runs from -0.5 to the size
  // less 0.5. With a width of 640, pixel 0 then reads u = 0.5 / 640, the centre of texel 0;
  // without the shift it would read from the edge between texels.
  const float right = static_cast<float>(target_width) - 0.5f;
  const float bottom = static_cast<float>(target_height) - 0.5f;
  const auto corner = [](float x, float y, float u, float v) {
    Dx9Vertex vertex;
    vertex.x = x;
    vertex.y = y;
    // Depth is off, so z has no effect, and an rhw of 1 keeps the texture coordinates free of
    // perspective.
    vertex.z = 0.0f;
    vertex.rhw = 1.0f;
    vertex.tu = u;
    vertex.tv = v;
    vertex.fu = 0.0f;
    return vertex;
  };
  // Two triangles that share the diagonal from top left to bottom right.
  const Dx9Vertex quad[6] = {corner(-0.5f, -0.5f, 0, 0), corner(right, -0.5f, 1, 0),  corner(right, bottom, 1, 1),
                             corner(-0.5f, -0.5f, 0, 0), corner(right, bottom, 1, 1), corner(-0.5f, bottom, 0, 1)};
  ctx.OpenScene();
  ThrowIfDx9Failed(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Dx9Vertex)), "DX9 color scale draw");
  // The old frame becomes the spare buffer, the next tint's target, so it must not stay set for
  // reading.
  device->SetTexture(0, nullptr);
  // Texture and surface must move together, since the surface is level 0 of that texture.
  std::swap(current.texture, tint_copy.texture);
  std::swap(current.surface, tint_copy.surface);
  ctx.bound_target = current.surface.get();  // with its depth and viewport, as BindTarget left them
}

bool D3d9Backend::TintFrame(const environment::Vector& scale, const environment::Vector& add) {
  return impl_->Guard(false, [&] {
    impl_->Tint(scale, add);
    return true;
  });
}

}  // namespace osk::renderer
