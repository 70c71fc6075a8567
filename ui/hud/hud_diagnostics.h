#pragma once

// The rotating models of what the own vehicle carries, drawn into the world
// view at the cockpit's carrying block, and the preview camera they share
// with the map screen.

#include <cstdint>

#include "ui/hud/hud_snapshot.h"
#include "world/camera.h"

namespace osk::renderer {
class Backend;
}
namespace quorvel::client {
class ModelGeometry;
}
namespace quorvel::client::data {
class AssetCatalog;
class ModelLookup;
struct WorldAssets;
struct ShapeAsset;
}  // namespace quorvel::client::data
namespace quorvel::client::world {
class SceneRenderer;
}

namespace quorvel::client::ui {

/// A camera on the 640 x 360 view that fits the model's bounding sphere into
/// about 85 % of `size` pixels, centred size x 0.425 below (x, y).
Camera ModelPreviewCamera(const std::vector<physics::Vector3>& vertices, float size, std::int32_t x, std::int32_t y);

/// The uplink's and the carried thing's turning models; one `models` cannot give is left out.
void DrawCarriedModels(world::SceneRenderer& renderer, osk::renderer::Backend& backend, data::WorldAssets* assets,
                       data::AssetCatalog* catalog, data::ModelLookup& models, const HudSnapshot& snapshot,
                       std::uint64_t now_ms);

}  // namespace quorvel::client::ui
