#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/texture_set.h"
#include "data/world_assets.h"
#include "renderer/backend.h"
#include "renderer/frame_profiler.h"
#include "world/camera.h"
#include "world/terrain_lighting.h"
#include "world/triangle_path.h"
#include "world/world_mesh.h"

namespace quorvel::client {
class ModelGeometry;
}  // namespace quorvel::client

// The GPU side of one world on one backend: the map's textures under ids of
// this renderer (counted from 1), terrain lightmaps with their material
// grids, the lit palette, the terrain as one static mesh cut into chunks and
// a cache of model meshes; and the drawing of a frame from them.
namespace quorvel::client::world {

using osk::renderer::Backend;
using osk::renderer::LightmapKey;
using osk::renderer::MeshId;
using osk::renderer::TextureId;

struct SceneTexture {
  TextureId id = 0;
  std::uint8_t color_uploaded = 0;    // 0: only the palette-index version is on the backend
  std::uint8_t indexed_uploaded = 0;  // the palette-index version is on the backend
};

/// One range of the terrain mesh.
struct TerrainChunk {
  std::int32_t first_vertex = 0;
  std::int32_t vertex_count = 0;
  TextureId texture = 0;
  float min[3] = {};
  float max[3] = {};
  std::int32_t lighting_grid = 0;  // 1-based, 0 none
  std::int32_t column = 0;
  std::int32_t row = 0;
};

/// Consecutive chunks of one chunk cell drawn at once through the material grid.
struct TerrainMaterialGroup {
  std::int32_t first_vertex = 0;
  std::int32_t vertex_count = 0;
  std::int32_t lighting_grid = 0;
  float min[3] = {};
  float max[3] = {};
};

struct ModelMeshRange {
  std::int32_t first_index = 0;
  std::int32_t index_count = 0;
  TextureId texture = 0;
};

/// One model's mesh; the four team variants (0 as named, 1..3 teams 0..2)
/// share its buffers and differ only in the texture of each range.
struct ModelMeshes {
  MeshId mesh = 0;
  std::vector<ModelMeshRange> variants[4];
};

struct SceneDrawOptions {
  std::uint8_t clear = 0;
  std::uint8_t fog = 0;
  std::uint8_t apply_color_bias = 0;
  /// 0 terrain on the processor; 1 world batches not drawn; 2 terrain left
  /// out; 3 terrain from the static mesh when it exists.
  std::uint32_t terrain_mode = 3;
  std::uint8_t timing = 0;
  /// 0 models on the processor unculled; 1 on the processor culled; 2 as
  /// static meshes culled.
  std::uint32_t model_mode = 2;
  std::uint8_t terrain_only = 0;
};

struct SceneDrawStats {
  std::uint32_t submitted_triangles = 0;
  std::uint32_t triangles_clipped = 0;
  std::uint32_t culled_triangles = 0;
  std::uint32_t terrain_chunks = 0;
  std::uint32_t model_triangles = 0;
  std::uint32_t model_instances = 0;
  std::uint32_t models_rejected = 0;
  std::uint32_t model_triangles_expanded = 0;
  std::uint32_t model_mesh_uploads = 0;
  double transform_ms = 0.0;
  double draw_ms = 0.0;
};

/// The graphics preferences the frame loop copies in before each frame.
struct SceneGraphicsSettings {
  bool static_lighting = true;
  bool palette_shading = true;
  bool dynamic_lighting = true;
  std::uint32_t anisotropy = 0;
  bool terrain_shading = true;
  std::int32_t model_lod = 1;
  bool terrain_seam_blending = true;
};

/// The frame's numbers that go into the frame profiler's scene block under
/// the same names; the frame loop fills in the rest of the block.
void CopySceneStats(const SceneDrawStats& stats, osk::renderer::FrameSceneStats& scene);

/// Receives one line for the client log.
using SceneLogSink = std::function<void(const std::string&)>;

/// The backend's world camera of `camera`: its rows and projection as floats.
osk::renderer::WorldCamera ToWorldCamera(const Camera& camera);
/// A backend takes `camera` as its world camera (the backends' own check of
/// the floats it becomes).
bool BackendTakesCamera(const Camera& camera);

/// Raises the backend's last error; for calls a frame cannot go on without.
[[noreturn]] void ThrowBackendFailure(const osk::renderer::Backend& backend);

class SceneRenderer {
 public:
  explicit SceneRenderer(Backend& backend, SceneLogSink log = {});
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  /// Creates or refreshes the world's GPU resources; cheap when nothing
  /// changed. Backend failures throw std::runtime_error with its LastError.
  void PrepareWorld(const data::WorldAssets& assets, const WorldMesh& mesh, bool force_reload, bool upload_used_only);
  /// Enters a name not seen yet under the next id.
  void UploadTexture(const std::string& name, const data::Bitmap& bitmap);
  /// The set's entries from `uploaded` on, in name order.
  void UploadNewTextures(const data::TextureSet& set, std::uint64_t& uploaded);
  /// The id of a name, with its colour version uploaded on first need.
  TextureId TextureFor(const data::WorldAssets& assets, const WorldMesh& mesh, const std::string& name);
  const ModelMeshes& EnsureModelMeshes(const data::WorldAssets& assets, const WorldMesh& mesh,
                                       const std::shared_ptr<ModelGeometry>& geometry, SceneDrawStats& stats);
  /// Copies the graphics preferences in, marking what they invalidate.
  void ApplyGraphicsSettings(const SceneGraphicsSettings& settings);

  SceneDrawStats DrawFrame(const data::WorldAssets& assets, const WorldMesh& mesh, const Camera& camera,
                           bool draw_own_vehicle, const SceneDrawOptions& options);
  /// The pass state of the current frame with the lightmap rules of a
  /// terrain texture and lighting grid number.
  osk::renderer::BackendDrawState MakeTerrainDrawState(TextureId texture, std::int32_t grid) const;
  /// The world seen from `camera` in 640 x 480 words (texture layout), the
  /// renderer's settings and the backend's targets restored afterwards.
  std::vector<std::uint32_t> RenderOffscreenImage(const data::WorldAssets& assets, const WorldMesh& mesh,
                                                  const Camera& camera);

  /// The grid a terrain or world triangle is drawn lit by: its own, or 0
  /// when its texture has no palette-index version to light.
  std::int32_t DrawnLightingGrid(const WorldTriangle& triangle) const;

  Backend* backend;
  std::uint32_t texture_filtering = 0;  // 0 sharp, 1 point, 2 linear
  std::map<std::string, SceneTexture> texture_ids;
  std::uint64_t assets_generation = 0;
  std::uint64_t mesh_generation = 0;
  std::uint64_t assets_uploaded = 0;
  std::uint64_t mesh_uploaded = 0;
  std::set<TextureId> composite_textures;
  MeshId terrain_mesh = 0;
  std::vector<LightmapKey> lightmaps;
  std::vector<DynamicLight> lights;
  std::vector<DynamicLight> uploaded_lights;
  std::uint8_t lightmaps_dirty = 0;
  std::uint8_t palette_dirty = 0;
  std::uint8_t static_lighting = 1;
  std::uint8_t palette_shading = 1;
  std::uint8_t dynamic_lighting = 1;
  std::uint32_t anisotropy = 0;  // 0 = 16
  std::uint8_t terrain_shading = 1;
  std::uint8_t terrain_seam_blending = 1;
  std::uint8_t built_seam_blending = 1;
  std::int32_t lod_setting = 0;
  std::vector<TerrainChunk> terrain_ranges;
  std::uint8_t terrain_materials = 0;
  std::vector<TerrainMaterialGroup> material_groups;
  struct GroupKey {
    double depth = 0.0;
    std::uint32_t group = 0;
  };
  std::vector<GroupKey> group_order;
  std::map<std::weak_ptr<ModelGeometry>, ModelMeshes, std::owner_less<std::weak_ptr<ModelGeometry>>> model_meshes;
  /// Model instances left out because their model could not be drawn.
  std::uint64_t skipped_model_draws = 0;
  /// Model instances left out because their place, seen from the camera,
  /// gives a world camera the backend refuses (beyond a float's range).
  std::uint64_t unusable_model_cameras = 0;

 private:
  void RebuildLightmaps(const data::WorldAssets& assets, const WorldMesh& mesh);
  void BuildTerrainMesh(const data::WorldAssets& assets, const WorldMesh& mesh, bool materials);
  void DrawModels(TriangleDrawContext& context, const Camera& camera, const FrustumPlanes& planes,
                  bool draw_own_vehicle, const SceneDrawOptions& options);
  void DrawTerrainMesh(const Camera& camera, std::uint32_t width, std::uint32_t height, SceneDrawStats& stats);
  /// Brings the palette shades and the lightmaps up to date before a frame.
  void RefreshLighting(const data::WorldAssets& assets, const WorldMesh& mesh);
  /// The filtering, depth writes, addressing and fog of a pass (0 sky, 1 world).
  void SetPassState(int pass, const data::WorldAssets& assets, const SceneDrawOptions& options);
  /// Draws a pass's batches; in the world pass a texture's models follow its batch without a lightmap.
  void SubmitBatches(int pass, const TriangleBatches& batches);
  /// Logs a model that cannot be drawn, once per geometry.
  void ReportBrokenModel(const std::shared_ptr<ModelGeometry>& geometry, const std::exception& error);

  SceneLogSink log_;
  std::uint64_t next_texture_id_ = 1;
  bool has_lighting_grids_ = false;
  osk::renderer::BackendDrawState pass_state_{};
  std::set<std::weak_ptr<ModelGeometry>, std::owner_less<std::weak_ptr<ModelGeometry>>> broken_models_;
  // Per-frame scratch kept for its capacity.
  struct ModelDraw {
    MeshId mesh = 0;
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::uint32_t camera = 0;  // into model_cameras_
  };
  TriangleBatches pass_batches_[2];
  TriangleBatches model_batches_;  // one model's triangles until all of them are made
  std::map<TextureId, std::vector<ModelDraw>> model_draws_;
  std::vector<osk::renderer::WorldCamera> model_cameras_;
};

}  // namespace quorvel::client::world
