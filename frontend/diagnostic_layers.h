#pragma once

// The diagnostic widgets reach the screen one overlay layer each. Sharing the
// presenter's one overlay texture would upload every widget in every frame (each
// differs from the one before it); with a texture and a last upload per drawing
// position, a widget whose pixels did not change costs no upload.

#include <cstdint>
#include <vector>

#include "renderer/backend.h"
#include "ui/ui_canvas.h"
#include "ui/ui_presenter.h"

namespace quorvel::client::ui {

class DiagnosticLayers {
 public:
  /// Past the presenter's own six ids.
  static constexpr osk::renderer::TextureId kFirstTexture = UiPresenter::kDefaultFirstTexture + 0x100;

  /// Presents the canvas holding widget n over the 4:3 interface viewport.
  void Present(UiPresenter& presenter, const UiCanvas& canvas, std::uint32_t n);

 private:
  std::vector<UiPresenter::Layer> layers_;
};

}  // namespace quorvel::client::ui
