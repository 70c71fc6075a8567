/*
 * Presents each widget canvas through a layer and texture id chosen by its drawing position,
 * adding layers on demand.
 */
#include "frontend/diagnostic_layers.h"

namespace quorvel::client::ui {

void DiagnosticLayers::Present(UiPresenter& presenter, const UiCanvas& canvas, std::uint32_t n) {
  if (n >= layers_.size()) layers_.resize(std::size_t{n} + 1);
  presenter.PresentLayer(canvas, presenter.InterfaceViewport(), kFirstTexture + n, layers_[n]);
}

}  // namespace quorvel::client::ui
