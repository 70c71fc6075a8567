#pragma once

// The uplink and starship panels on the map screen's left side, and the
// turning model beside them (the uplink user's vehicle, or the chosen build item).

#include <cstdint>
#include <string_view>

#include "ui/map/map_screen.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_viewport.h"

namespace osk::renderer {
class Backend;
}
namespace quorvel::client::data {
class AssetCatalog;
class ModelLookup;
struct WorldAssets;
}  // namespace quorvel::client::data
namespace quorvel::client::world {
class SceneRenderer;
}

namespace quorvel::client::ui {

void DrawCommanderPanel(const MapScreen& screen, UiCanvas& canvas, UiAssets& assets);
/// A centred line of the panel, cut to 20 characters.
void DrawPanelTitle(UiCanvas& canvas, UiAssets& assets, std::string_view text, std::int32_t y);
/// Lit under the pointer while enabled; a disabled button is darkened.
void DrawPanelButton(const MapScreen& screen, UiCanvas& canvas, UiAssets& assets, const UiRect& rect,
                     std::string_view text, bool enabled);

/// The time the build menu shows: the item's build time, or the build slot's
/// remaining time when the slot already holds the item.
std::int32_t BuildMenuTime(const MapScreen& screen);

/// What the preview shows; false when the panel shows none.
struct MapUnitPreview {
  std::int32_t kind = 0;
  std::int32_t team = 0;
  float size = 0.0f;
  UiPoint point;
};
bool MapUnitPreviewOf(const MapScreen& screen, MapUnitPreview& preview);

/// The build item's or the uplink user's turning model; nothing when `models` cannot give it.
void DrawMapUnitPreview(const MapScreen& screen, world::SceneRenderer& renderer, osk::renderer::Backend& backend,
                        data::WorldAssets& assets, data::AssetCatalog& catalog, data::ModelLookup& models,
                        std::uint64_t now, const UiViewport& viewport);

}  // namespace quorvel::client::ui
