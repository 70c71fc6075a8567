#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "renderer/backend.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_viewport.h"

namespace quorvel::client::ui {

/// Brings interface canvases to the screen as textured quads of the presentation backend.
/// Six texture ids from the first one:
///   +0 screen layer (opaque)        +1 overlay layer (coverage as alpha)
///   +2 another backend's image      +3 backdrop "title_screen" (uploaded once)
///   +4 wide overlay layer           +5 wide HUD layer
/// A layer is uploaded only when its converted pixels differ from the last upload.
/// Every backend failure is thrown as std::runtime_error with the backend's last error.
class UiPresenter {
 public:
  static constexpr osk::renderer::TextureId kDefaultFirstTexture = 0x5549000000000001ull;

  /// A layer's last converted pixels, and whether its texture holds them.
  struct Layer {
    osk::renderer::Image pixels;
    bool uploaded = false;
  };

  UiPresenter(osk::renderer::Backend& backend, osk::renderer::TextureId first_texture);
  ~UiPresenter();
  UiPresenter(const UiPresenter&) = delete;
  UiPresenter& operator=(const UiPresenter&) = delete;

  /// 0 4:3, 1 16:9, 2 16:10.
  void SetAspectMode(std::int32_t mode) { aspect_mode_ = mode; }
  std::int32_t AspectMode() const { return aspect_mode_; }

  /// The whole aspect viewport of the backend's logical size.
  UiViewport AspectViewport() const;
  /// The centred 4:3 part of the aspect viewport.
  UiViewport InterfaceViewport() const;

  /// One textured quad over an inclusive logical rectangle, texture window (s0, t0, s1, t1).
  void DrawQuad(osk::renderer::TextureId texture, const UiRect& logical_rect, bool with_alpha,
                const UiViewport& viewport, const std::array<float, 4>& window, std::uint32_t colour);

  /// Clears the frame, then draws the opaque screen layer.
  void PresentScreen(const UiCanvas& canvas);
  void PresentOverlay(const UiCanvas& canvas);
  void PresentWideOverlay(const UiCanvas& canvas);
  void PresentWideHud(const UiCanvas& canvas);
  void PresentLayer(const UiCanvas& canvas, const UiViewport& viewport, osk::renderer::TextureId texture, Layer& layer);

  /// A picture rendered by another backend; t_extent below 1 shows only its top part.
  void DrawBackendImage(const osk::renderer::Backend* source, const UiRect& logical_rect, float t_extent);
  /// With the cockpit shown, rows 360..479 are drawn again in black beneath it.
  void DrawWorldView(const osk::renderer::Backend& world, bool cockpit_shown);
  /// The front end's side bands on wide screens, tinted by brightness (0..1).
  void DrawBackdrop(UiAssets& assets, bool enabled, float brightness);

  osk::renderer::TextureId FirstTexture() const { return first_texture_; }

 private:
  void Convert(const UiCanvas& canvas, bool with_alpha, Layer& layer);
  /// Uploads the layer unless its texture already holds it (a failed upload is tried again).
  void Upload(osk::renderer::TextureId texture, Layer& layer);
  void BindShared(const osk::renderer::Backend* source);
  void DrawBackdropBand(const UiViewport& band, bool left, const data::BitmapLevel& picture, std::uint32_t tint);

  osk::renderer::Backend* backend_;
  Layer screen_;
  Layer overlay_;
  Layer wide_overlay_;
  Layer wide_hud_;
  osk::renderer::TextureId first_texture_;
  std::int32_t aspect_mode_ = 0;
  bool backdrop_uploaded_ = false;
};

}  // namespace quorvel::client::ui
