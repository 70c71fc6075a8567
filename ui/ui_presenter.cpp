/*
 * Converts interface canvases to images, uploads them when they changed and draws them as textured
 * quads. A layer goes through Convert, Upload and DrawQuad in that order, and its uploaded flag
 * carries over between frames whether the texture is current. Images of other backends and the
 * side-band picture share DrawQuad but have no Layer. Quads are given in the 640 x 480 logical
 * space and placed by a viewport worked out anew from the backend's size. PresentScreen clears the
 * frame, so it must come before whatever is to be seen over it.
 */
#include "ui/ui_presenter.h"

#include <algorithm>
#include <stdexcept>

#include "renderer/frame_profiler.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

using osk::renderer::Backend;
using osk::renderer::TextureId;

constexpr std::uint32_t kTriangles = 4;
constexpr std::uint32_t kClampAddress = 3;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::array<float, 4> kWholeTexture{0.0f, 0.0f, 1.0f, 1.0f};
constexpr UiRect kLogicalScreen{0, 0, 639, 479};

// Offsets from first_texture_. The destructor loops up to kSlotCount, so a new slot needs the
// count raised with it.
enum TextureSlot : TextureId {
  kScreenSlot = 0,
  kOverlaySlot = 1,
  kSharedSlot = 2,
  kBackdropSlot = 3,
  kWideOverlaySlot = 4,
  kWideHudSlot = 5,
  kSlotCount = 6,
};

}  // namespace

UiPresenter::UiPresenter(Backend& backend, TextureId first_texture)
    : backend_(&backend), first_texture_(first_texture) {}

// The presenter keeps only a pointer to the backend, which must therefore outlive it.
UiPresenter::~UiPresenter() {
  for (TextureId slot = 0; slot < kSlotCount; ++slot) backend_->ReleaseTexture(first_texture_ + slot);
}

UiViewport UiPresenter::AspectViewport() const {
  return FitUiViewport(backend_->LogicalWidth(), backend_->LogicalHeight(), aspect_mode_);
}

UiViewport UiPresenter::InterfaceViewport() const {
  const UiViewport outer = AspectViewport();
  if (aspect_mode_ == 0) return outer;
  // Fitted inside the aspect viewport, not the whole target, so the two offsets add up: 1920 x
  // 1200 in mode 1 has its outer rectangle at (0, 60) and the inner one at (240, 0) within it,
  // giving 1440 x 1080 at (240, 60).
  const UiViewport inner =
      FitUiViewport(static_cast<std::uint32_t>(outer.width), static_cast<std::uint32_t>(outer.height), 0);
  return {outer.x + inner.x, outer.y + inner.y, inner.width, inner.height};
}

void UiPresenter::DrawQuad(TextureId texture, const UiRect& logical_rect, bool with_alpha, const UiViewport& v,
                           const std::array<float, 4>& window, std::uint32_t colour) {
  const float sx = static_cast<float>(v.width) / 640.0f;
  const float sy = static_cast<float>(v.height) / 480.0f;
  const float vx = static_cast<float>(v.x);
  const float vy = static_cast<float>(v.y);
  // The inclusive rectangle's outer edges, shifted half a pixel onto pixel centres.
  const float x0 = static_cast<float>(logical_rect.x0) * sx + vx - 0.5f;
  // The + 1 turns the inclusive column into an outer edge, in 64 bits so that the largest x1
  // cannot overflow. The full screen on a viewport 1440 wide at x 240 runs from 239.5 to 1679.5.
  const float x1 = static_cast<float>(std::int64_t{logical_rect.x1} + 1) * sx + vx - 0.5f;
  const float y0 = static_cast<float>(logical_rect.y0) * sy + vy - 0.5f;
  const float y1 = static_cast<float>(std::int64_t{logical_rect.y1} + 1) * sy + vy - 0.5f;
  const auto [s0, t0, s1, t1] = window;
  const auto corner = [colour](float x, float y, float u, float t) {
    return osk::renderer::Vertex{x, y, 0.0f, 1.0f, colour, 0, u, t};
  };
  const osk::renderer::Vertex quad[6] = {corner(x0, y0, s0, t0), corner(x1, y0, s1, t0), corner(x1, y1, s1, t1),
                                         corner(x0, y0, s0, t0), corner(x1, y1, s1, t1), corner(x0, y1, s0, t1)};
  osk::renderer::BackendDrawState state;
  // Without depth test or write, quads cover one another purely in call order.
  state.depth_test = 0;
  state.depth_write = 0;
  state.address_u = kClampAddress;
  state.address_v = kClampAddress;
  state.mipmaps = 0;
  state.blend = with_alpha ? 1 : 0;
  if (!backend_->Draw(quad, 6, texture, state, kTriangles)) throw std::runtime_error(backend_->LastError());
}

void UiPresenter::Convert(const UiCanvas& canvas, bool with_alpha, Layer& layer) {
  osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, osk::renderer::kTimerUiConvert);
  // The flag is only ever cleared here. Setting it for an unchanged canvas would hide an earlier
  // upload that failed.
  if (canvas.ToBgra(layer.pixels, with_alpha)) layer.uploaded = false;
}

void UiPresenter::Upload(TextureId texture, Layer& layer) {
  if (layer.uploaded) return;
  if (!backend_->UpdateImage(texture, layer.pixels)) throw std::runtime_error(backend_->LastError());
  // Reached only after a successful update; a throw above leaves the flag false, so the next
  // present tries again.
  layer.uploaded = true;
}

void UiPresenter::PresentScreen(const UiCanvas& canvas) {
  Convert(canvas, false, screen_);
  // Starts after Convert's own timer has ended, so conversion time is not counted as submit time.
  osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, osk::renderer::kTimerUiSubmit);
  Upload(first_texture_ + kScreenSlot, screen_);
  // This black stays visible outside the interface viewport unless something else is drawn there.
  backend_->Clear(0xFF000000u, 1.0f, true, true);
  DrawQuad(first_texture_ + kScreenSlot, kLogicalScreen, false, InterfaceViewport(), kWholeTexture, kWhite);
}

void UiPresenter::PresentLayer(const UiCanvas& canvas, const UiViewport& viewport, TextureId texture, Layer& layer) {
  Convert(canvas, true, layer);
  osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, osk::renderer::kTimerUiSubmit);
  Upload(texture, layer);
  DrawQuad(texture, kLogicalScreen, true, viewport, kWholeTexture, kWhite);
}

void UiPresenter::PresentOverlay(const UiCanvas& canvas) {
  PresentLayer(canvas, InterfaceViewport(), first_texture_ + kOverlaySlot, overlay_);
}

void UiPresenter::PresentWideOverlay(const UiCanvas& canvas) {
  PresentLayer(canvas, AspectViewport(), first_texture_ + kWideOverlaySlot, wide_overlay_);
}

void UiPresenter::PresentWideHud(const UiCanvas& canvas) {
  PresentLayer(canvas, AspectViewport(), first_texture_ + kWideHudSlot, wide_hud_);
}

void UiPresenter::BindShared(const Backend* source) {
  // All sources share one slot and a new bind replaces the last, so callers bind immediately
  // before their quad.
  if (source == nullptr || !backend_->BindSharedImage(first_texture_ + kSharedSlot, *source)) {
    throw std::runtime_error(backend_->LastError());
  }
}

void UiPresenter::DrawBackendImage(const Backend* source, const UiRect& logical_rect, float t_extent) {
  BindShared(source);
  DrawQuad(first_texture_ + kSharedSlot, logical_rect, false, InterfaceViewport(), {0.0f, 0.0f, 1.0f, t_extent},
           kWhite);
}

void UiPresenter::DrawWorldView(const Backend& world, bool cockpit_shown) {
  BindShared(&world);
  const UiViewport viewport = InterfaceViewport();
  DrawQuad(first_texture_ + kSharedSlot, kLogicalScreen, false, viewport, kWholeTexture, kWhite);
  if (cockpit_shown) {
    DrawQuad(first_texture_ + kSharedSlot, {0, 360, 639, 479}, false, viewport, kWholeTexture, 0xFF000000u);
  }
}

void UiPresenter::DrawBackdrop(UiAssets& assets, bool enabled, float brightness) {
  // The negated comparison also returns for a NaN brightness, which a plain <= 0 test would let
  // through.
  if (!(brightness > 0.0f) || !enabled) return;
  const UiViewport iv = InterfaceViewport();
  const std::int32_t w = static_cast<std::int32_t>(backend_->LogicalWidth());
  // Interface as wide as the target: there are no side bands, and bars above or below get no
  // picture.
  if (iv.x == 0 && iv.x + iv.width == w) return;
  const data::Bitmap& picture = assets.ImageOrEmpty("title_screen");
  const data::BitmapLevel& level = picture.levels.at(0);
  // The product is taken in std::size_t so that large sides do not wrap in 32 bits.
  if (level.width == 0 || level.height == 0 || level.pixels.size() < std::size_t{level.width} * level.height) {
    return NoteEmptyPicture("backdrop");
  }
  if (!backdrop_uploaded_) {
    const std::vector<osk::renderer::Image> chain{{level.width, level.height, level.pixels}};
    if (!backend_->UploadTexture(first_texture_ + kBackdropSlot, chain)) {
      throw std::runtime_error(backend_->LastError());
    }
    // Set only after success, so a failed upload is retried; from then on the texture is reused.
    backdrop_uploaded_ = true;
  }
  // Adding a half and truncating in float is the grey the backdrop has always had; kept exactly.
  // NOLINTNEXTLINE(bugprone-incorrect-roundings)
  const auto grey = static_cast<std::uint32_t>(std::min(brightness, 1.0f) * 255.0f + 0.5f);
  // Copies the grey into all three colour bytes under full alpha: brightness 0.5 gives 128, so the
  // tint is 0xFF808080.
  const std::uint32_t tint = 0xFF000000u | grey * 0x010101u;
  DrawBackdropBand({0, iv.y, iv.x, iv.height}, true, level, tint);
  DrawBackdropBand({iv.x + iv.width, iv.y, w - (iv.x + iv.width), iv.height}, false, level, tint);
}

void UiPresenter::DrawBackdropBand(const UiViewport& band, bool left, const data::BitmapLevel& picture,
                                   std::uint32_t tint) {
  // When a single pixel column is left over, the centred x rounds down to 0 and the left band is
  // empty while the right one is 1 wide.
  if (band.width < 1) return;
  const float pw = static_cast<float>(picture.width);
  const float ph = static_cast<float>(picture.height);
  const float bw = static_cast<float>(band.width);
  const float bh = static_cast<float>(band.height);
  // Cover the band with at most half the picture's width, centred vertically.
  const float scale = std::max(bh / ph, bw / (pw / 2.0f));
  // A 640 x 480 picture on a 240 x 1080 band has scale max(2.25, 0.75) = 2.25, so t_span is 1 and
  // s_span is 240 / 1440, a sixth. The left band then shows the leftmost sixth and the right band
  // the rightmost. The scale keeps s_span at a half or less, so the two never show the same part.
  const float t_span = bh / (scale * ph);
  const float t0 = (1.0f - t_span) / 2.0f;
  const float s_span = bw / (scale * pw);
  const std::array<float, 4> window = left ? std::array<float, 4>{0.0f, t0, s_span, t0 + t_span}
                                           : std::array<float, 4>{1.0f - s_span, t0, 1.0f, t0 + t_span};
  // With the band as viewport, the full logical rectangle stretches to exactly the band.
  DrawQuad(first_texture_ + kBackdropSlot, kLogicalScreen, false, band, window, tint);
}

}  // namespace quorvel::client::ui
