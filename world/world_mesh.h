#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/world_assets.h"
#include "maths/vector3.h"
#include "world/camera.h"
#include "world/terrain_lighting.h"

namespace quorvel::client {
class ModelGeometry;
}  // namespace quorvel::client

namespace quorvel::client::world {

/// One textured world or sky triangle.
struct WorldTriangle {
  std::array<physics::Vector3, 3> position{};
  std::array<std::array<float, 2>, 3> uv{};
  /// A key of the mesh's own textures ("@terrain/N") or of the map's.
  std::string texture;
  /// 1 = the land's lighting grid, 2..9 = a border tile's; 0 = not lit by a grid.
  std::int32_t lighting_grid = 0;
};

/// Position and the three angles of environment::RotationFromAngles.
struct ModelPose {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float a0 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
};

/// One model to draw in the current frame.
struct ModelInstance {
  std::shared_ptr<ModelGeometry> geometry;
  ModelPose pose;
  std::int32_t team = -1;  // -1: textures as named
  std::uint8_t own_vehicle = 0;
};

inline constexpr const char* kTerrainTexturePrefix = "@terrain/";
inline constexpr const char* kBorderTileTexture = "cdtex/dark_marble";

/// The CPU-side geometry of one loaded map: terrain, border tiles, scene
/// shape, sky, this frame's models and the generated terrain textures.
struct WorldMesh {
  std::vector<WorldTriangle> triangles;  // land, border tiles, then the scene shape
  std::vector<WorldTriangle> sky;
  std::vector<ModelInstance> instances;
  data::TextureSet textures;                 // composites under "@terrain/N"
  std::vector<LightingGrid> lighting_grids;  // 0: the land; 1..8: border tiles
  std::uint64_t terrain_triangles = 0;
  std::uint64_t border_triangles = 0;
  std::uint64_t vehicle_triangles = 0;
  physics::Vector3 bounds_min{};
  physics::Vector3 bounds_max{};

  WorldMesh() = default;
  WorldMesh(WorldMesh&&) = default;
  WorldMesh& operator=(WorldMesh&&) = default;
  WorldMesh(const WorldMesh&) = delete;
  WorldMesh& operator=(const WorldMesh&) = delete;

  /// Far drawing distance: 100 to max(maximum, 100) by fraction; maximum 0
  /// means the farthest corner of the bounds from the camera's eye, plus 1.
  float VisibilityDistance(const Camera& camera, float maximum, float fraction) const;
  /// The eight tiles around the land, quantised, each with its lighting grid.
  void AddTerrainBorderTiles(const data::LandGrid& land);
  /// The shape's drawn mesh as a triangle fan per polygon, placed by the pose.
  void AddShapeTriangles(const data::ShapeAsset& shape, const ModelPose& pose, std::int32_t team);
  /// Appends an instance; builds the shape's shared geometry on first use.
  void AddModelInstance(data::ShapeAsset& shape, const ModelPose& pose, std::int32_t team, bool own_vehicle);
};

/// The whole mesh of a map. Throws on a bad composite tag, an index outside
/// its list or a land that makes no valid terrain; nothing is left behind.
WorldMesh BuildWorldMesh(const data::WorldAssets& assets, const ModelPose& scene_pose);

/// The 64 triangles of the sky box around and above the map.
std::vector<WorldTriangle> BuildSkyBox(const data::WorldAssets& assets);
/// Two triangles of the sky bitmap `number`, its corner uvs turned right
/// `rotation` times.
void AddSkyQuad(std::vector<WorldTriangle>& sky, const std::string& sky_name,
                const std::array<physics::Vector3, 4>& corners, int number, int rotation);

/// A tag's texture: its one bitmap, or its layers merged through the
/// template masks level by level.
data::Bitmap BuildCompositeTerrainTexture(const data::TerrainTag& tag, const data::WorldAssets& assets);

}  // namespace quorvel::client::world
