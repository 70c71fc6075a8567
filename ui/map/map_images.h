#pragma once

// The three 256 x 256 images of the current land that the map screen shows
// (visual, altitude, slope), built once per world, and small off-screen
// renders of one model for the interface (the front end's vehicle picture,
// the units briefing).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/bitmap.h"
#include "data/land_grid.h"
#include "maths/vector3.h"
#include "renderer/backend.h"
#include "world/camera.h"

namespace quorvel::client::data {
struct ShapeAsset;
struct WorldAssets;
}  // namespace quorvel::client::data
namespace quorvel::client::world {
class SceneRenderer;
struct WorldMesh;
}  // namespace quorvel::client::world

namespace quorvel::client::ui {

class UiAssets;
struct UiPalette;

inline constexpr std::uint32_t kMapImageSide = 256;
inline constexpr osk::renderer::TextureId kEntryGridTextureId = 0x454E545259475249ull;

struct MapImageSet {
  data::Bitmap visual;
  data::Bitmap altitude;
  data::Bitmap slope;
  std::uint64_t world_generation = 0;

  /// 1 altitude, 2 slope, anything else visual; null while that image is empty.
  const data::Bitmap* ImageForType(std::int32_t map_type) const;
};

/// Nearest palette entry per 24-bit colour, remembered; seeded with the palette's own
/// colours (a colour listed twice keeps its first index).
class PaletteLookupCache {
 public:
  explicit PaletteLookupCache(const data::Palette& palette);
  std::uint8_t Lookup(std::uint32_t colour);
  std::size_t Size() const { return cache_.size(); }

 private:
  const data::Palette* palette_;
  std::unordered_map<std::uint32_t, std::uint8_t> cache_;
};

/// The nearest palette entry by squared RGB distance, the first of equals.
std::uint8_t NearestPaletteIndex(const data::Palette& palette, std::uint32_t colour);

/// n x n indices to (n / 2) x (n / 2) through the two palette mip tables (262144 bytes),
/// carrying the tables' rounding errors along rows and down columns.
std::vector<std::uint8_t> HalvePaletteImage(const std::vector<std::uint8_t>& indices, std::uint32_t n,
                                            const std::uint8_t* tables);

/// Adds the twice-area-weighted normal of a triangle's part inside the square
/// window [x - r, x + r] x [y - r, y + r].
void AccumulateClippedNormal(const std::array<physics::Vector3, 3>& triangle, float x, float y, float r,
                             physics::Vector3& normal);
/// The land's slope over the window as a fraction of a right angle; 0 for a land
/// without cells or a window without area.
float LandSlopeAt(const data::LandGrid& land, float x, float y, float r);

/// The visual image from a 640 x 480 top-down render: the centre 256 x 256
/// square matched to the world palette, then brought down to mean brightness
/// 0.35 through the interface palette's shade rows when it is brighter.
data::Bitmap BuildVisualMapImage(const std::vector<std::uint32_t>& frame, const data::Palette& world_palette,
                                 const UiPalette& interface_palette, const std::uint8_t* mip_tables);
/// The camera that sees the land from straight above, north up, filling the centre square.
Camera VisualMapCamera(float land_extent_x);

struct PreviewView {
  Camera camera;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float roll = 0.0f;
  float pitch = 0.0f;
  float yaw = 0.0f;
  float radius = 0.0f;
};

PreviewView MakePreviewCamera(const std::vector<physics::Vector3>& model_vertices, std::uint64_t now,
                              std::uint32_t width, std::uint32_t height);

struct UiImageRenderer {
  UiImageRenderer(osk::renderer::Backend& presentation, UiAssets& interface_assets);
  ~UiImageRenderer();
  UiImageRenderer(const UiImageRenderer&) = delete;
  UiImageRenderer& operator=(const UiImageRenderer&) = delete;

  osk::renderer::Backend* backend;
  UiAssets* assets;
  MapImageSet map_images;
  std::unique_ptr<osk::renderer::Backend> preview_backend;
  std::unique_ptr<world::SceneRenderer> preview_renderer;
  std::int32_t scene_option = 0;
  bool ready = false;
  /// The palette mip tables; null: the program's own resource.
  const std::uint8_t* mip_tables = nullptr;

  void SetSceneOption(std::int32_t option);
};

void ResetVisualMapImage(UiImageRenderer& renderer);
/// Builds the three images unless they already belong to this world.
void RenderVisualMapImage(UiImageRenderer& renderer, const data::WorldAssets& world, const world::WorldMesh& mesh,
                          world::SceneRenderer& scene);
void RenderHeightMapImages(UiImageRenderer& renderer, const data::WorldAssets& world);
/// The altitude and slope images of a land (indices of the interface palette's ramps,
/// colours from the world palette).
void BuildHeightMapImages(const data::LandGrid& land, const data::Palette& world_palette,
                          const UiPalette& interface_palette, data::Bitmap& altitude, data::Bitmap& slope);

osk::renderer::Backend* RenderModelPreview(UiImageRenderer& renderer, const data::WorldAssets& world,
                                           data::ShapeAsset& model, std::int32_t team, std::uint64_t now,
                                           std::uint32_t width, std::uint32_t height, const std::string& backdrop,
                                           float offset_x, float offset_y);

}  // namespace quorvel::client::ui
