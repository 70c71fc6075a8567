/*
 * Manages the off-screen buffers a frame is drawn into: the colour buffer, an optional retained
 * twin and the depth buffer. Replacements are built in local ComRef holders and moved into the
 * shared Impl once all creations have succeeded, so a failed creation leaves the current targets
 * in place. The tint and aspect passes draw one full-screen triangle and overwrite pipeline state,
 * which is why InvalidateState runs before them. Impl keeps two sizes: the logical one that
 * callers resize to, and the target one the textures have; the read functions at the end convert
 * from target to logical.
 */
#include <windows.h>
#include <d3d11.h>

#include <cstring>
#include <new>
#include <utility>

#include "renderer/aspect_mode.h"
#include "renderer/d3d11/com_ref.h"
#include "renderer/d3d11/d3d11_backend_impl.h"
#include "renderer/pixel_resample.h"

namespace osk::renderer {
namespace {

// One colour buffer: texture, render-target view and view.
struct ColourBuffer {
  ComRef<ID3D11Texture2D> texture;
  ComRef<ID3D11RenderTargetView> rtv;
  ComRef<ID3D11ShaderResourceView> view;
};

// A colour buffer like `model` at another size.
bool CreateColourBuffer(D3d11Backend::Impl& impl, ID3D11Texture2D* model, UINT width, UINT height,
                        const char* texture_op, const char* rtv_op, const char* view_op, ColourBuffer& out) {
  // Format, bind flags and sample count come from the model, so the new buffer can take its place
  // or be swapped with it. The && chain stops at the first failure; whatever was already made
  // stays in `out` and is released by its holder.
  D3D11_TEXTURE2D_DESC desc{};
  model->GetDesc(&desc);
  desc.Width = width;
  desc.Height = height;
  return impl.Check(impl.device->CreateTexture2D(&desc, nullptr, out.texture.put()), texture_op) &&
         impl.Check(impl.device->CreateRenderTargetView(out.texture.get(), nullptr, out.rtv.put()), rtv_op) &&
         impl.Check(impl.device->CreateShaderResourceView(out.texture.get(), nullptr, out.view.put()), view_op);
}

// Makes a depth texture and its view from scratch, without a model to copy from. On failure the
// caller's ComRefs release whatever was created.
bool CreateDepth(D3d11Backend::Impl& impl, UINT width, UINT height, const char* texture_op, const char* view_op,
                 ComRef<ID3D11Texture2D>& texture, ComRef<ID3D11DepthStencilView>& view) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_D32_FLOAT;
  // Direct3D 11 requires the colour and depth views bound together to have the same sample count,
  // so the colour buffers used with this one must be single-sampled too.
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  return impl.Check(impl.device->CreateTexture2D(&desc, nullptr, texture.put()), texture_op) &&
         impl.Check(impl.device->CreateDepthStencilView(texture.get(), nullptr, view.put()), view_op);
}

// Puts `buffer` in place of the colour buffer (or the retained one).
void Install(ColourBuffer& buffer, ID3D11Texture2D*& texture, ID3D11RenderTargetView*& rtv,
             ID3D11ShaderResourceView*& view) {
  // The old views and texture go first, then ownership of the new ones passes from the ComRefs to
  // the raw pointers. From here on nothing frees them automatically; they have to go through
  // ReleaseCom.
  ReleaseCom(view);
  ReleaseCom(rtv);
  ReleaseCom(texture);
  texture = buffer.texture.release();
  rtv = buffer.rtv.release();
  view = buffer.view.release();
}

// Direct3D 11 does not allow a texture to be a render target and a shader input at once, so both
// bindings are cleared before buffers are replaced or change roles. The bindings also hold
// references that would keep old textures alive.
void UnbindTargets(D3d11Backend::Impl& impl) {
  impl.context->OMSetRenderTargets(0, nullptr, nullptr);
  ID3D11ShaderResourceView* none = nullptr;
  impl.context->PSSetShaderResources(0, 1, &none);
  // Kept in step with the slot just emptied; a stale value would claim that a texture is still
  // bound.
  impl.bound_texture = nullptr;
}

// Dropped whenever the targets are remade.
void DropTargetCopies(D3d11Backend::Impl& impl) {
  // TintFrame tests its spare buffer for null and not for size. A spare that outlived a size
  // change would therefore be drawn into, and swapped in, at the old dimensions.
  ReleaseCom(impl.staging);
  ReleaseCom(impl.tint_copy_view);
  ReleaseCom(impl.tint_copy_rtv);
  ReleaseCom(impl.tint_copy);
}

// Puts a freshly made set of targets in place of the current one.
void InstallTargets(D3d11Backend::Impl& impl, ColourBuffer& colour, ColourBuffer& retained,
                    ComRef<ID3D11Texture2D>& depth, ComRef<ID3D11DepthStencilView>& dsv) {
  Install(colour, impl.colour, impl.colour_rtv, impl.colour_view);
  // The test must match the one under which the caller created `retained`: without a retained
  // buffer that holder is empty.
  if (impl.retained != nullptr) {
    Install(retained, impl.retained, impl.retained_rtv, impl.retained_view);
  }
  ReleaseCom(impl.dsv);
  ReleaseCom(impl.depth);
  impl.depth = depth.release();
  impl.dsv = dsv.release();
  DropTargetCopies(impl);
}

// The height factor of an aspect mode: 1, 3/4 or 5/6.

// Full-screen triangle state shared by the tint and aspect passes.
void FullScreenSetup(D3d11Backend::Impl& impl, ID3D11VertexShader* vs, UINT width, UINT height) {
  // Leaves the render target, blend state and pixel shader to the caller. No depth view is bound
  // in these passes, so the default depth state set here rejects no pixels.
  ID3D11DeviceContext* context = impl.context;
  // There is no vertex buffer or input layout; the vertex shader has to derive the three corners
  // from the vertex index.
  context->IASetInputLayout(nullptr);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(vs, nullptr, 0);
  context->GSSetShader(nullptr, nullptr, 0);
  context->OMSetDepthStencilState(nullptr, 0);
  context->RSSetState(impl.rasterizers[0]);
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
  context->RSSetViewports(1, &viewport);
  // Slot 0 may still hold the very texture the caller is about to bind as render target, and the
  // runtime would resolve that conflict by dropping a binding.
  ID3D11ShaderResourceView* none = nullptr;
  context->PSSetShaderResources(0, 1, &none);
  impl.bound_texture = nullptr;
}

}  // namespace

// Multiplies the frame by `scale` and adds `add`, by blending in place when the blend unit can
// express it and otherwise through a spare buffer. NaN and infinite components are rejected before
// they reach the shader.
bool D3d11Backend::TintFrame(const environment::Vector& scale, const environment::Vector& add) {
  Impl& impl = *impl_;
  CountBarrier(3);
  BeginMarker(kMarkerFrame);
  if (impl.colour_rtv == nullptr || !IsFiniteColour(scale) || !IsFiniteColour(add)) {
    return impl.Fail("invalid frame color scale", kResultInvalidArgument);
  }
  // A neutral tint ends here, without a draw and without building the tint pipeline.
  if (scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f && add.x == 0.0f && add.y == 0.0f && add.z == 0.0f) {
    return true;
  }
  InvalidateState();
  if (!EnsureTintPipeline(impl)) return false;
  ID3D11DeviceContext* context = impl.context;
  // Two registers of four floats: scale padded with 1 and add padded with 0, the neutral values
  // for a fourth component.
  const float constants[8] = {scale.x, scale.y, scale.z, 1.0f, add.x, add.y, add.z, 0.0f};
  context->UpdateSubresource(impl.tint_constants, 0, nullptr, constants, 0, 0);
  context->PSSetConstantBuffers(0, 1, &impl.tint_constants);
  FullScreenSetup(impl, impl.tint_vs, impl.target_width, impl.target_height);
  const auto within = [](float v) { return v >= 0.0f && v <= 1.0f; };
  // On a normalised target, blend factors and shader output are clamped to 0..1 before blending. A
  // scale of 1.5 or an add of -0.1 would be lost there and takes the second path. Within range,
  // colour 0.8 with scale 0.5 and add 0.25 gives 0.65. An add above 1 needs no exception, since
  // the result saturates either way.
  if (within(scale.x) && within(scale.y) && within(scale.z) && add.x >= 0.0f && add.y >= 0.0f && add.z >= 0.0f) {
    // add + colour x scale by blending; the target saturates.
    const float factor[4] = {scale.x, scale.y, scale.z, 1.0f};
    context->OMSetRenderTargets(1, &impl.colour_rtv, nullptr);
    context->OMSetBlendState(impl.tint_blend, factor, 0xFFFFFFFFu);
    context->PSSetShader(impl.tint_add_ps, nullptr, 0);
    context->Draw(3, 0);
    // The blend state is put back to the default so that the tint blend does not leak into later
    // draws.
    context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
    ++impl.counters.draws;
    ++impl.counters.frame_passes;
    return true;
  }
  // One pass: the frame is read where it is and written into the spare
  // buffer, which then becomes the colour buffer.
  if (impl.tint_copy == nullptr) {
    // Made on first need and then kept: after the swap below, the previous colour buffer serves as
    // the spare for the next tint.
    ColourBuffer spare;
    if (!CreateColourBuffer(impl, impl.colour, impl.target_width, impl.target_height, "create tint copy",
                            "create tint target", "create tint view", spare)) {
      return false;
    }
    Install(spare, impl.tint_copy, impl.tint_copy_rtv, impl.tint_copy_view);
    ++impl.counters.frame_buffers;
  }
  context->OMSetRenderTargets(1, &impl.tint_copy_rtv, nullptr);
  context->PSSetShaderResources(0, 1, &impl.colour_view);
  context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
  context->PSSetShader(impl.tint_ps, nullptr, 0);
  context->Draw(3, 0);
  ID3D11ShaderResourceView* none = nullptr;
  // Both bindings are removed before the swap, because the two textures exchange the roles of
  // source and target.
  context->PSSetShaderResources(0, 1, &none);
  context->OMSetRenderTargets(0, nullptr, nullptr);
  // Texture and both views must move together; a view left behind would still refer to the other
  // texture.
  std::swap(impl.colour, impl.tint_copy);
  std::swap(impl.colour_rtv, impl.tint_copy_rtv);
  std::swap(impl.colour_view, impl.tint_copy_view);
  ++impl.counters.draws;
  ++impl.counters.frame_passes;
  return true;
}

// Recreates all targets at a new size. The old picture is not carried over; the new buffers start
// out cleared.
bool D3d11Backend::Resize(std::uint32_t width, std::uint32_t height) {
  Impl& impl = *impl_;
  if (!impl.ready) {
    return impl.Fail("invalid standalone target size", kResultInvalidArgument);
  }
  // The check hands back a message when the size is unacceptable and null when it is fine.
  if (const char* failure = CheckStandaloneSize(width, height, impl.render_scale, impl.aspect_mode)) {
    return impl.Fail(failure, kResultInvalidArgument);
  }
  if (width == impl.logical_width && height == impl.logical_height) return true;
  ColourBuffer colour, retained;
  ComRef<ID3D11Texture2D> depth;
  ComRef<ID3D11DepthStencilView> dsv;
  // Everything is created before anything is replaced. The retained buffer is remade only if one
  // exists, so resizing does not turn buffering on or off.
  if (!CreateColourBuffer(impl, impl.colour, width, height, "resize world color", "resize world RTV",
                          "resize world view", colour) ||
      (impl.retained != nullptr && !CreateColourBuffer(impl, impl.retained, width, height, "resize world color",
                                                       "resize world RTV", "resize world view", retained)) ||
      !CreateDepth(impl, width, height, "resize world depth", "resize world DSV", depth, dsv)) {
    return false;
  }
  InvalidateState();
  CountBarrier(2);
  UnbindTargets(impl);
  InstallTargets(impl, colour, retained, depth, dsv);
  impl.logical_width = impl.target_width = width;
  impl.logical_height = impl.target_height = height;
  // New textures have undefined contents, so they are cleared before use. This has to follow
  // InstallTargets, or it would act on the old buffers.
  Clear(0xFF000000u, 1.0f, true, true);
  if (impl.retained_rtv != nullptr) {
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    impl.context->ClearRenderTargetView(impl.retained_rtv, black);
  }
  return true;
}

// Changes the target height for another aspect mode and redraws the existing picture into the new
// buffers, so the frame survives the switch. Width and logical size stay as they are.
bool D3d11Backend::SetAspectMode(std::uint32_t mode) {
  Impl& impl = *impl_;
  if (!impl.ready || mode > 2) {
    return impl.Fail("aspect switch before initialization / invalid ratio", kResultInvalidArgument);
  }
  if (mode == impl.aspect_mode) return true;
  const std::uint32_t w = impl.logical_width, h = impl.logical_height;
  // Together these tests admit just the multiples of 16x12, which makes the factors 3/4 and 5/6
  // come out in whole rows: 12 rows become 9 or 10. 640x480 passes, as 480 x 4 = 640 x 3 = 1920.
  // The products are 64-bit so that large sizes cannot wrap.
  if (w % 8 != 0 || h % 4 != 0 || static_cast<std::uint64_t>(h) * 4 != static_cast<std::uint64_t>(w) * 3) {
    return impl.Fail("aspect switch requires a 4:3 logical surface divisible by 8x4", kResultInvalidArgument);
  }
  const std::uint32_t height = TargetSizeFor(w, h, impl.render_scale, mode).height;
  ColourBuffer colour, retained;
  ComRef<ID3D11Texture2D> depth;
  ComRef<ID3D11DepthStencilView> dsv;
  if (!CreateColourBuffer(impl, impl.colour, impl.target_width, height, "resize color buffer", "resize RTV",
                          "resize frame view", colour) ||
      (impl.retained != nullptr &&
       !CreateColourBuffer(impl, impl.retained, impl.target_width, height, "resize color buffer", "resize RTV",
                           "resize frame view", retained)) ||
      !CreateDepth(impl, impl.target_width, height, "resize depth", "resize DSV", depth, dsv) ||
      !EnsureAspectPrograms(impl)) {
    return false;
  }
  InvalidateState();
  CountBarrier(2);
  BeginMarker(kMarkerFrame);
  UnbindTargets(impl);
  ID3D11DeviceContext* context = impl.context;
  // Ratio of the old height factor to the new one, so it must be computed before aspect_mode is
  // overwritten. Going from factor 1 to 3/4 gives 1.333, and going back gives 0.75. The padding
  // fills the 16 bytes that a constant buffer needs at least.
  const float mapping[4] = {AspectHeightFactor(impl.aspect_mode) / AspectHeightFactor(mode), 0.0f, 0.0f, 0.0f};
  context->UpdateSubresource(impl.aspect_constants, 0, nullptr, mapping, 0, 0);
  FullScreenSetup(impl, impl.aspect_vs, impl.target_width, height);
  context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
  context->PSSetShader(impl.aspect_ps, nullptr, 0);
  context->PSSetConstantBuffers(0, 1, &impl.aspect_constants);
  context->PSSetSamplers(0, 1, &impl.aspect_sampler);
  context->VSSetConstantBuffers(0, 1, &impl.aspect_constants);
  // Draws one old buffer into one new one, then unbinds both so that the next transfer and the
  // installation start without leftover bindings.
  const auto transfer = [&](ID3D11ShaderResourceView* from, ID3D11RenderTargetView* to) {
    context->OMSetRenderTargets(1, &to, nullptr);
    context->PSSetShaderResources(0, 1, &from);
    context->Draw(3, 0);
    ID3D11ShaderResourceView* none = nullptr;
    context->PSSetShaderResources(0, 1, &none);
    context->OMSetRenderTargets(0, nullptr, nullptr);
  };
  // Has to happen before InstallTargets, which releases the old views being read here.
  transfer(impl.colour_view, colour.rtv.get());
  if (impl.retained != nullptr) transfer(impl.retained_view, retained.rtv.get());
  // Depth is not transferred; the new buffer starts at the far value 1.
  context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
  // The samplers of the draws were unbound by the transfer.
  impl.bound_sampler = nullptr;
  impl.bound_magnification = nullptr;
  InstallTargets(impl, colour, retained, depth, dsv);
  impl.target_height = height;
  impl.aspect_mode = mode;
  return true;
}

// Turns the second colour buffer on or off. Repeating a request changes nothing: a buffer that
// already exists keeps its contents.
bool D3d11Backend::SetRetainedBuffer(bool enabled) {
  Impl& impl = *impl_;
  if (!impl.ready) {
    return impl.Fail("buffering before initialization", kResultInvalidArgument);
  }
  if (!enabled) {
    ReleaseCom(impl.retained_view);
    ReleaseCom(impl.retained_rtv);
    ReleaseCom(impl.retained);
    return true;
  }
  if (impl.retained != nullptr) return true;
  ColourBuffer buffer;
  if (!CreateColourBuffer(impl, impl.colour, impl.target_width, impl.target_height, "create second color buffer",
                          "create second RTV", "create second frame view", buffer)) {
    return false;
  }
  // Cleared because a texture created without initial data is undefined and could otherwise be
  // swapped into view.
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  impl.context->ClearRenderTargetView(buffer.rtv.get(), black);
  Install(buffer, impl.retained, impl.retained_rtv, impl.retained_view);
  return true;
}

// Exchanges the two colour buffers by pointer, without copying pixels. Afterwards no render target
// is bound, so one must be bound again before drawing.
void D3d11Backend::SwapRetainedBuffers() {
  Impl& impl = *impl_;
  InvalidateState();
  CountBarrier(2);
  if (impl.retained == nullptr) return;
  UnbindTargets(impl);
  std::swap(impl.colour, impl.retained);
  std::swap(impl.colour_rtv, impl.retained_rtv);
  std::swap(impl.colour_view, impl.retained_view);
}

// Reads the frame reduced to logical size. With scale 1 and aspect mode 0 the target already has
// that size and is returned directly.
bool D3d11Backend::ReadLogicalPixels(std::vector<std::uint32_t>& out) {
  Impl& impl = *impl_;
  if (impl.render_scale == 1 && impl.aspect_mode == 0) return ReadPixels(out);
  std::vector<std::uint32_t> target;
  if (!ReadPixels(target)) return false;
  try {
    if (impl.aspect_mode == 0) {
      BoxFilterPixels(target, impl.target_width, impl.logical_width, impl.logical_height, impl.render_scale, out);
      return true;
    }
    // Sized beforehand because AreaResample writes through a raw pointer and cannot grow the
    // vector.
    out.assign(static_cast<std::size_t>(impl.logical_width) * impl.logical_height, 0);
    // With an aspect mode active, just the central column of the target is resampled to fill the
    // logical surface; the sides are left out.
    const ResampleRect rect = CentralColumn(impl.target_width, impl.target_height, impl.aspect_mode);
    AreaResample(target.data(), impl.target_width, rect, out.data(), impl.logical_width, impl.logical_height,
                 impl.logical_width);
  } catch (const std::bad_alloc&) {
    return impl.Fail("readback allocation", kResultOutOfMemory);
  }
  return true;
}

// Reads the frame as letterboxed: the whole target, sides included, is squeezed into a centred
// band with opaque black rows above and below.
bool D3d11Backend::ReadPresentedPixels(std::vector<std::uint32_t>& out) {
  Impl& impl = *impl_;
  if (impl.aspect_mode == 0) return ReadLogicalPixels(out);
  std::vector<std::uint32_t> target;
  if (!ReadPixels(target)) return false;
  try {
    out.assign(static_cast<std::size_t>(impl.logical_width) * impl.logical_height, 0xFF000000u);
  } catch (const std::bad_alloc&) {
    return impl.Fail("readback allocation", kResultOutOfMemory);
  }
  const std::uint32_t band = AspectHeight(impl.logical_height, impl.aspect_mode);
  // For 480 logical rows and a band of 360, the picture starts at row 60. If the remainder is odd,
  // the division rounds down and the extra row falls below the band.
  const std::uint32_t first = (impl.logical_height - band) / 2;
  ResampleRect rect;
  rect.width = impl.target_width;
  rect.height = impl.target_height;
  // The output pointer is advanced by whole rows to the start of the band, so the rows outside it
  // keep the black from the assign.
  AreaResample(target.data(), impl.target_width, rect,
               out.data() + static_cast<std::size_t>(first) * impl.logical_width, impl.logical_width, band,
               impl.logical_width);
  return true;
}

}  // namespace osk::renderer
