// One frame of the world: the lit palette and lightmaps refreshed when
// needed, a sky pass and a world pass (terrain from the static mesh, other
// triangles on the processor, models as static meshes), the colour bias.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "renderer/backend_checks.h"
#include "renderer/frame_profiler.h"
#include "world/model_geometry.h"
#include "world/scene_renderer.h"
#include "world/triangle_path.h"

namespace quorvel::client::world {
namespace {

using osk::renderer::BackendDrawState;
using osk::renderer::FrameProfiler;
using osk::renderer::WorldCamera;
namespace environment = osk::renderer::environment;

constexpr std::uint32_t kClearColour = 0xFF6E8B9Bu;
// This is a multiple of three (21845 triangles), so cutting a long triangle list at this size does
// not split a triangle between two draws.
constexpr std::uint32_t kMaxDrawVertices = 0xFFFF;
// A box has to lie more than 0.01 beyond a plane before it is dropped, so one that just touches
// the edge of the view is kept despite rounding.
constexpr double kBoxTolerance = -0.01;
constexpr std::uint32_t kOffscreenWidth = 640;
constexpr std::uint32_t kOffscreenHeight = 480;

// Compares position by position, so the same lights in another order count as a change and cost
// RefreshLighting one more upload.
bool SameLights(const std::vector<DynamicLight>& a, const std::vector<DynamicLight>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    // Plain comparisons: a NaN never equals, so such lights refresh every frame.
    if (!(a[k].x == b[k].x && a[k].y == b[k].y && a[k].z == b[k].z && a[k].intensity == b[k].intensity &&
          a[k].inner_radius == b[k].inner_radius && a[k].outer_radius == b[k].outer_radius)) {
      return false;
    }
  }
  return true;
}

// The camera of one model: each row turned by the model's rotation, so that
// model-space points go straight to camera space.
WorldCamera ModelCamera(const Camera& camera, const environment::Matrix3& rotation, const ModelPose& pose) {
  // The copy supplies the focal length, centre and clip planes; the three rows are overwritten
  // below.
  WorldCamera out = ToWorldCamera(camera);
  const double position[3] = {pose.x, pose.y, pose.z};
  std::array<float, 4>* rows[3] = {&out.right, &out.forward, &out.up};
  const auto element = [&rotation](int i, int j) {
    const environment::Vector& r = rotation.rows[i];
    return static_cast<double>(j == 0 ? r.x : j == 1 ? r.y : r.z);
  };
  // A model point p lies at R p + t in the world, so a view row v with offset d gives (v R) p + (v
  // t + d). With an unrotated model at x = 10 and the row (1, 0, 0, -4), the new offset is 6.
  for (int c = 0; c < 3; ++c) {
    const double* row = camera.view[c];
    // The sum stays in double until the end, because the view offset and the model position can
    // both be large and nearly cancel; as floats they would lose the small remainder.
    double fourth = row[3];
    for (int j = 0; j < 3; ++j) {
      const double turned = row[0] * element(0, j) + row[1] * element(1, j) + row[2] * element(2, j);
      (*rows[c])[static_cast<std::size_t>(j)] = static_cast<float>(turned);
      fourth += row[j] * position[j];
    }
    (*rows[c])[3] = static_cast<float>(fourth);
  }
  return out;
}

// For each plane this tests the box corner furthest along the plane's normal; if even that one is
// behind, the whole box is. With the plane (1, 0, 0, -5), a box ending at x = 4 gives -1 and is
// outside. A box that is beyond no single plane is kept, even if it misses the frustum near a
// corner.
bool IsBoxOutside(const FrustumPlanes& planes, const float low[3], const float high[3]) {
  for (const auto& plane : planes.planes) {
    const double x = plane[0] >= 0.0 ? high[0] : low[0];
    const double y = plane[1] >= 0.0 ? high[1] : low[1];
    const double z = plane[2] >= 0.0 ? high[2] : low[2];
    if (plane[0] * x + plane[1] * y + plane[2] * z + plane[3] < kBoxTolerance) return true;
  }
  return false;
}

// The opposite choice of corner to IsBoxOutside: the one with the least depth along the camera's
// forward row. The result is negative when the box reaches behind the camera, which still sorts
// correctly as nearest.
double NearestDepth(const Camera& camera, const float low[3], const float high[3]) {
  const double* f = camera.view[1];
  const double x = f[0] >= 0.0 ? low[0] : high[0];
  const double y = f[1] >= 0.0 ? low[1] : high[1];
  const double z = f[2] >= 0.0 ? low[2] : high[2];
  return f[0] * x + f[1] * y + f[2] * z + f[3];
}

double Milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1e6;
}

// Sets the profiler's draw category for a scope and puts the old one back.
class DrawCategoryScope {
 public:
  // With no profiler the scope does nothing, so callers need no test of their own.
  DrawCategoryScope(FrameProfiler* profiler, std::uint32_t category) : profiler_(profiler) {
    if (profiler_ != nullptr) {
      previous_ = profiler_->draw_category;
      profiler_->draw_category = category;
    }
  }
  ~DrawCategoryScope() {
    if (profiler_ != nullptr) profiler_->draw_category = previous_;
  }
  // A copy would put the old category back a second time, possibly after another scope had set its
  // own.
  DrawCategoryScope(const DrawCategoryScope&) = delete;
  DrawCategoryScope& operator=(const DrawCategoryScope&) = delete;

 private:
  FrameProfiler* profiler_;
  std::uint32_t previous_ = 0;
};

}  // namespace

// Narrows the view from double to float. A far-off camera can leave the float range here, which is
// why BackendTakesCamera and DrawModels check the narrowed result and not the double one.
WorldCamera ToWorldCamera(const Camera& camera) {
  WorldCamera out;
  for (int k = 0; k < 4; ++k) {
    out.right[k] = static_cast<float>(camera.view[0][k]);
    out.forward[k] = static_cast<float>(camera.view[1][k]);
    out.up[k] = static_cast<float>(camera.view[2][k]);
  }
  out.focal = static_cast<float>(camera.focal);
  out.centre_x = static_cast<float>(camera.centre_x);
  out.centre_y = static_cast<float>(camera.centre_y);
  out.near_plane = camera.near_plane;
  out.far_plane = camera.far_plane;
  return out;
}

// CheckWorldCamera answers null for a camera it accepts and something else for one it refuses.
bool BackendTakesCamera(const Camera& camera) {
  return osk::renderer::CheckWorldCamera(ToWorldCamera(camera)) == nullptr;
}

// The timings and the submitted and culled triangle counts are not passed on here; they stay in
// the value DrawFrame returns.
void CopySceneStats(const SceneDrawStats& stats, osk::renderer::FrameSceneStats& scene) {
  scene.model_triangles = stats.model_triangles;
  scene.terrain_chunks = stats.terrain_chunks;
  scene.model_instances = stats.model_instances;
  scene.models_rejected = stats.models_rejected;
  scene.model_triangles_expanded = stats.model_triangles_expanded;
  scene.model_mesh_uploads = stats.model_mesh_uploads;
}

// Builds on pass_state_, so SetPassState must have run for the current pass. Grids are numbered
// from 1, with 0 for unlit: grid 3 takes lightmaps[2], and a number past the last lightmap throws.
// Models use this too, with grid 0.
BackendDrawState SceneRenderer::MakeTerrainDrawState(TextureId texture, std::int32_t grid) const {
  BackendDrawState state = pass_state_;
  if (grid != 0) {
    state.lightmap = lightmaps.at(static_cast<std::size_t>(grid - 1));
    state.palette_lightmap = terrain_shading;
    state.terrain_materials = terrain_seam_blending;
  }
  // Composites are clamped at the cell edge, except with point sampling,
  // where wrapping cannot bleed.
  if (texture_filtering != 1 && composite_textures.count(texture) != 0) {
    state.address_u = 3;
    state.address_v = 3;
  }
  return state;
}

// Brings palette and lightmaps up to date before anything is drawn. The order matters: a change of
// seam blending recreates the lightmaps and marks them dirty, so it has to come before the block
// that fills them.
void SceneRenderer::RefreshLighting(const data::WorldAssets& assets, const WorldMesh& mesh) {
  const bool grids = !mesh.lighting_grids.empty();
  // The rebuild inside PrepareWorld records the new blending value, so this runs once for each
  // change and not on every frame.
  if (grids && terrain_seam_blending != built_seam_blending) PrepareWorld(assets, mesh, false, false);
  // While terrain shading is off the dirty flag stays set, so the table is still refreshed when
  // shading is switched on later.
  if (terrain_shading != 0 && grids && palette_dirty != 0) {
    if (!backend->SetPaletteShades(BuildPaletteShadeTable(assets.palette, palette_shading != 0))) {
      ThrowBackendFailure(*backend);
    }
    palette_dirty = 0;
  }
  // An empty list that outlives the call lets the reference below point at either list without
  // copying the lights.
  static const std::vector<DynamicLight> kNoLights;
  const std::vector<DynamicLight>& frame_lights = dynamic_lighting != 0 ? lights : kNoLights;
  // With dynamic lighting off the comparison is against no lights, so switching it off causes one
  // upload that removes their glow, and later frames cause none.
  if (terrain_shading != 0 && grids && (lightmaps_dirty != 0 || !SameLights(frame_lights, uploaded_lights))) {
    for (std::size_t i = 0; i < mesh.lighting_grids.size(); ++i) {
      if (!backend->UpdateLightmap(lightmaps.at(i),
                                   BuildTerrainLightmap(mesh.lighting_grids[i], frame_lights, static_lighting != 0))) {
        ThrowBackendFailure(*backend);
      }
    }
    // Recorded after every grid has been uploaded. If one upload throws, the old record stays and
    // the next frame does them all again.
    uploaded_lights = frame_lights;
    lightmaps_dirty = 0;
  }
}

// Sets the state that both passes' draws start from. It has to run after the pass is chosen and
// before DrawTerrainMesh and SubmitBatches, which read it through MakeTerrainDrawState.
void SceneRenderer::SetPassState(int pass, const data::WorldAssets& assets, const SceneDrawOptions& options) {
  pass_state_ = BackendDrawState{};
  pass_state_.min_linear = texture_filtering != 1 ? 1 : 0;
  pass_state_.mip_linear = texture_filtering != 1 ? 1 : 0;
  pass_state_.mag_linear = texture_filtering == 2 ? 1 : 0;
  // Point sampling (filtering 1) forces 1. Otherwise the setting is used, and a setting of 0 means
  // 16.
  pass_state_.anisotropy = texture_filtering == 1 ? 1 : (anisotropy != 0 ? anisotropy : 16);
  // The sky writes no depth, so the world pass draws over it whatever distance the sky's triangles
  // have.
  pass_state_.depth_write = pass == 1 ? 1 : 0;
  // The sky's textures are clamped, which keeps opposite edges from blending at its seams, and fog
  // is left to the world pass.
  if (pass == 0) {
    pass_state_.address_u = 3;
    pass_state_.address_v = 3;
  } else if (options.fog != 0) {
    pass_state_.fog_mode = 2;
    pass_state_.fog_start = 0.0f;
    pass_state_.fog_end = 0.4f;
    pass_state_.fog_color = assets.fog_colour;
  }
}

// Draws the processor's triangles in key order and, in the world pass, the queued model meshes
// straight after the unlit batch of the same texture. A model draw is reached through that batch's
// key, so the key must exist even when the batch is empty.
void SceneRenderer::SubmitBatches(int pass, const TriangleBatches& batches) {
  FrameProfiler* const profiler = osk::renderer::g_frameProfiler;
  DrawCategoryScope category(profiler, pass == 1 ? 2 : 0);
  std::optional<osk::renderer::GpuMarkerScope> marker;
  // The marker is optional so that the sky pass opens none; in the world pass it closes when the
  // function returns.
  if (pass == 1) marker.emplace(profiler, osk::renderer::kMarkerModels);
  for (const auto& [key, batch] : batches) {
    const auto [texture, grid] = key;
    const BackendDrawState state = MakeTerrainDrawState(texture, grid);
    // A batch of 90000 vertices goes out as 65535 and then 24465. An empty batch makes no draw
    // call at all.
    for (std::size_t done = 0; done < batch.size();) {
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(batch.size() - done, kMaxDrawVertices));
      if (!backend->Draw(batch.data() + done, n, texture, state, 4)) ThrowBackendFailure(*backend);
      done += n;
    }
    // Meshes are queued under the unlit key, so a lit batch with the same texture must skip them
    // or they would be drawn twice.
    if (pass != 1 || grid != 0) continue;
    const auto draws = model_draws_.find(texture);
    if (draws == model_draws_.end()) continue;
    const BackendDrawState model_state = MakeTerrainDrawState(texture, 0);
    for (const ModelDraw& draw : draws->second) {
      // Models that share a texture sit in the same list but have their own places, so the camera
      // is set again for each draw.
      if (!backend->SetWorldCamera(model_cameras_[draw.camera])) ThrowBackendFailure(*backend);
      if (!backend->DrawMesh(draw.mesh, static_cast<std::uint32_t>(draw.first), static_cast<std::uint32_t>(draw.count),
                             texture, model_state)) {
        ThrowBackendFailure(*backend);
      }
    }
  }
}

// Runs up to two passes, sky (0) then world (1). Each one fills its batches on the processor, sets
// the pass state and then submits, and the colour bias is applied once over the finished frame.
SceneDrawStats SceneRenderer::DrawFrame(const data::WorldAssets& assets, const WorldMesh& mesh, const Camera& camera,
                                        bool draw_own_vehicle, const SceneDrawOptions& options) {
  RefreshLighting(assets, mesh);
  if (options.clear != 0) backend->Clear(kClearColour, 1.0f, true, true);

  SceneDrawStats stats;
  // The terrain triangles come first in the list; the limit keeps the later ranges valid if the
  // stated count exceeds the list.
  const std::size_t terrain = std::min<std::size_t>(mesh.terrain_triangles, mesh.triangles.size());
  // Starts with the list's triangles after the terrain; DrawModels adds those of the instances it
  // draws.
  stats.model_triangles = static_cast<std::uint32_t>(mesh.triangles.size() - terrain);
  const std::uint32_t width = backend->LogicalWidth();
  const std::uint32_t height = backend->LogicalHeight();
  const FrustumPlanes planes = BuildFrustumPlanes(camera, width, height);
  FrameProfiler* const profiler = osk::renderer::g_frameProfiler;

  TriangleDrawContext context;
  context.camera = &camera;
  context.mesh = &mesh;
  context.renderer = this;
  context.stats = &stats;
  context.assets = &assets;
  context.width = width;
  context.height = height;
  context.polygon.reserve(16);
  context.scratch.reserve(16);
  // Queued draws hold indices into the camera list, so the two are emptied together. The map keeps
  // its texture entries, and their vectors can be filled again without new memory.
  model_cameras_.clear();
  for (auto& [texture, draws] : model_draws_) draws.clear();

  // Drawing terrain alone leaves out the sky, so it starts at the world pass.
  for (int pass = options.terrain_only != 0 ? 1 : 0; pass < 2; ++pass) {
    const std::int64_t clip_start =
        profiler != nullptr ? profiler->StartCpuTimer(osk::renderer::kTimerModelClip, false) : 0;
    const auto t0 = options.timing != 0 ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    TriangleBatches& batches = pass_batches_[pass];
    // The keys stay from frame to frame with empty batches, which SubmitBatches steps over.
    for (auto& [key, batch] : batches) batch.clear();
    context.pass = pass;
    context.batches = &batches;

    const std::vector<WorldTriangle>& list = pass == 0 ? mesh.sky : mesh.triangles;
    // The static mesh is used when the mode asks for it and it exists; in mode 3 without a mesh,
    // the terrain goes through the processor instead.
    const bool gpu_terrain = pass == 1 && terrain != 0 && options.terrain_mode == 3 && terrain_mesh != 0;
    // With 100 terrain triangles of 150, the usual range is 0 to 150. With the static mesh it is
    // 100 to 150, and with terrain alone on top of that 100 to 100, so the loop does nothing. Mode
    // 2 also starts at 100, but then no terrain is drawn at all.
    const std::size_t end = pass == 1 && options.terrain_only != 0 ? terrain : list.size();
    const std::size_t start = pass == 1 && (gpu_terrain || options.terrain_mode == 2) ? terrain : 0;
    const std::size_t shape_end = terrain + mesh.vehicle_triangles;
    for (std::size_t i = start; i < end; ++i) {
      // The own vehicle's triangles lie directly after the terrain, so the index alone identifies
      // them.
      if (pass == 1 && i >= terrain && i < shape_end && !draw_own_vehicle) continue;
      DrawWorldTriangle(context, list[i]);
    }

    // This only queues work, into the batches and the model draw lists, so it has to come before
    // SubmitBatches.
    if (pass == 1 && options.terrain_only == 0) DrawModels(context, camera, planes, draw_own_vehicle, options);
    SetPassState(pass, assets, options);

    const auto t1 = options.timing != 0 ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    // A start value of 0 stands for a timer that is not running, which also covers the case of no
    // profiler.
    if (clip_start != 0) profiler->AddCpuTime(osk::renderer::kTimerModelClip, clip_start);

    if (gpu_terrain) DrawTerrainMesh(camera, width, height, stats);
    // In mode 1 the world's triangles are prepared and timed but not submitted; the sky is still
    // drawn.
    if (!(pass == 1 && options.terrain_mode == 1)) SubmitBatches(pass, batches);
    if (options.timing != 0) {
      const auto t2 = std::chrono::steady_clock::now();
      // Added up, because both passes contribute to the same two figures.
      stats.transform_ms += Milliseconds(t0, t1);
      stats.draw_ms += Milliseconds(t1, t2);
    }
  }

  if (options.apply_color_bias != 0) {
    const auto& bias = assets.colour_bias;
    // A factor of one on all three channels changes nothing, so the call is saved.
    if (bias[0] != 1.0f || bias[1] != 1.0f || bias[2] != 1.0f) {
      if (!backend->TintFrame({bias[0], bias[1], bias[2]}, {0.0f, 0.0f, 0.0f})) ThrowBackendFailure(*backend);
    }
  }
  return stats;
}

// Queues the mesh's instances for the world pass. Mode 0 skips the frustum test; mode 2 queues
// device meshes, and the other modes turn the triangles on the processor. A model that throws is
// undone and reported, and the loop goes on with the next.
void SceneRenderer::DrawModels(TriangleDrawContext& context, const Camera& camera, const FrustumPlanes& planes,
                               bool draw_own_vehicle, const SceneDrawOptions& options) {
  SceneDrawStats& stats = *context.stats;
  for (const ModelInstance& instance : context.mesh->instances) {
    const ModelPose& pose = instance.pose;
    const environment::Matrix3 rotation = environment::RotationFromAngles({pose.a0, pose.a1, pose.a2});
    // A hidden own vehicle counts as rejected, just like a model outside the view, and rejected
    // models are part of the instance count too.
    if ((instance.own_vehicle != 0 && !draw_own_vehicle) ||
        (options.model_mode != 0 && IsModelOutsideFrustum(instance, rotation, planes))) {
      ++stats.model_instances;
      ++stats.models_rejected;
      if (instance.geometry) stats.culled_triangles += instance.geometry->triangle_count;
      continue;
    }
    if (!instance.geometry) continue;
    // The key is the instance's full model and not the coarser version chosen later, so one
    // failure rules out all its versions.
    if (!broken_models_.empty() && broken_models_.count(instance.geometry) != 0) {
      ++skipped_model_draws;
      continue;
    }
    // A model that fails part way leaves no triangles and no counts behind.
    const SceneDrawStats before = stats;
    const std::size_t camera_count = model_cameras_.size();
    TriangleBatches* const pass_batches = context.batches;
    try {
      const std::shared_ptr<ModelGeometry> geometry =
          SelectModelLod(instance.geometry, instance, rotation, camera, lod_setting);
      if (options.model_mode != 2) {
        // The model's triangles are gathered apart from the pass's batches and joined to them once
        // all have succeeded, so a failure half way adds nothing to the frame.
        for (auto& [key, batch] : model_batches_) batch.clear();
        context.batches = &model_batches_;
        AppendModelTriangles(context, *geometry, instance, rotation);
        // The context has to point back at the pass's batches before the next model is handled;
        // the catch block does the same for a failure.
        context.batches = pass_batches;
        for (const auto& [key, batch] : model_batches_) {
          if (!batch.empty()) {
            TriangleBatch& into = (*pass_batches)[key];
            into.insert(into.end(), batch.begin(), batch.end());
          }
        }
      } else {
        const WorldCamera model_camera = ModelCamera(camera, rotation, pose);
        if (osk::renderer::CheckWorldCamera(model_camera) != nullptr) {
          // A place the server gave, or a view, far enough out that the
          // camera of the model passes a float's range: left out.
          if (unusable_model_cameras++ == 0 && log_) {
            log_("A model lies beyond the renderer's reach of the view; it is left out of the scene");
          }
          continue;
        }
        const ModelMeshes& meshes = EnsureModelMeshes(*context.assets, *context.mesh, geometry, stats);
        const auto camera_index = static_cast<std::uint32_t>(model_cameras_.size());
        model_cameras_.push_back(model_camera);
        // A negative team takes the textures as named (variant 0). Teams 0, 1 and 2 take variants
        // 1, 2 and 3, and a higher number falls back to variant 1.
        const int variant = instance.team < 0 ? 0 : instance.team == 1 ? 2 : instance.team == 2 ? 3 : 1;
        // The bare lookup in the loop creates an empty unlit batch when there is none, without
        // which SubmitBatches would not come across the draw queued after it.
        for (const ModelMeshRange& range : meshes.variants[variant]) {
          (*context.batches)[{range.texture, 0}];
          model_draws_[range.texture].push_back({meshes.mesh, range.first_index, range.index_count, camera_index});
          stats.submitted_triangles += static_cast<std::uint32_t>(range.index_count / 3);
        }
      }
      ++stats.model_instances;
      stats.model_triangles += geometry->triangle_count;
    } catch (const std::exception& error) {
      context.batches = pass_batches;
      const std::uint32_t uploads = stats.model_mesh_uploads;
      stats = before;
      stats.model_mesh_uploads = uploads;  // a mesh made before the failure stays made
      model_cameras_.resize(camera_count);
      // A model whose data cannot be drawn is left out, not the frame.
      ReportBrokenModel(instance.geometry, error);
    }
  }
}

// Draws the static mesh in two parts: chunks by texture, neighbours joined into one draw, and then
// the material groups from near to far. With terrain materials on, the first part covers the unlit
// chunks and the second the lit ones.
void SceneRenderer::DrawTerrainMesh(const Camera& camera, std::uint32_t width, std::uint32_t height,
                                    SceneDrawStats& stats) {
  FrameProfiler* const profiler = osk::renderer::g_frameProfiler;
  const osk::renderer::GpuMarkerScope marker(profiler, osk::renderer::kMarkerTerrain);
  const osk::renderer::CpuTimerScope timer(profiler, osk::renderer::kTimerTerrainSubmit);
  const DrawCategoryScope category(profiler, 1);
  if (!backend->SetWorldCamera(ToWorldCamera(camera))) ThrowBackendFailure(*backend);
  const FrustumPlanes planes = BuildFrustumPlanes(camera, width, height, false);

  const TerrainChunk* run = nullptr;
  std::int32_t run_count = 0;
  // Draws the run gathered so far; there is none before the first visible chunk.
  const auto draw_run = [&] {
    if (run == nullptr) return;
    if (!backend->DrawMesh(terrain_mesh, static_cast<std::uint32_t>(run->first_vertex),
                           static_cast<std::uint32_t>(run_count), run->texture,
                           MakeTerrainDrawState(run->texture, run->lighting_grid))) {
      ThrowBackendFailure(*backend);
    }
  };
  for (const TerrainChunk& chunk : terrain_ranges) {
    // These vertices are also covered by the material groups below and would otherwise be drawn
    // twice.
    if (chunk.lighting_grid != 0 && terrain_materials != 0) continue;
    if (IsBoxOutside(planes, chunk.min, chunk.max)) {
      stats.culled_triangles += static_cast<std::uint32_t>(chunk.vertex_count / 3);
      continue;
    }
    // Chunks with vertices 0 to 29 and 30 to 89 and the same texture and grid become one draw of
    // 90. A culled chunk between two others leaves a gap in the vertices, so it ends the run
    // without a special case.
    if (run != nullptr && run->texture == chunk.texture && run->lighting_grid == chunk.lighting_grid &&
        run->first_vertex + run_count == chunk.first_vertex) {
      run_count += chunk.vertex_count;
    } else {
      draw_run();
      run = &chunk;
      run_count = chunk.vertex_count;
    }
    stats.submitted_triangles += static_cast<std::uint32_t>(chunk.vertex_count / 3);
    ++stats.terrain_chunks;
  }
  // The loop draws a run when the next one begins, so the last is still waiting here.
  draw_run();

  group_order.clear();
  for (std::size_t i = 0; i < material_groups.size(); ++i) {
    const TerrainMaterialGroup& group = material_groups[i];
    if (IsBoxOutside(planes, group.min, group.max)) {
      stats.culled_triangles += static_cast<std::uint32_t>(group.vertex_count / 3);
      continue;
    }
    group_order.push_back({NearestDepth(camera, group.min, group.max), static_cast<std::uint32_t>(i)});
  }
  // Equal depths are settled by group number, which keeps the order the same from one frame to the
  // next.
  std::sort(group_order.begin(), group_order.end(), [](const GroupKey& a, const GroupKey& b) {
    return a.depth != b.depth ? a.depth < b.depth : a.group < b.group;
  });
  for (const GroupKey& key : group_order) {
    const TerrainMaterialGroup& group = material_groups[key.group];
    // Texture ids start at 1, so 0 names none; the group's lightmap lists the textures of its
    // cells.
    if (!backend->DrawMesh(terrain_mesh, static_cast<std::uint32_t>(group.first_vertex),
                           static_cast<std::uint32_t>(group.vertex_count), 0,
                           MakeTerrainDrawState(0, group.lighting_grid))) {
      ThrowBackendFailure(*backend);
    }
    stats.submitted_triangles += static_cast<std::uint32_t>(group.vertex_count / 3);
    ++stats.terrain_chunks;
  }
}

// Draws the terrain into a second target of fixed size with fixed lighting and point sampling,
// reads the pixels and puts everything back. The renderer's own settings are changed for the
// duration, so no other frame may be drawn from it meanwhile.
std::vector<std::uint32_t> SceneRenderer::RenderOffscreenImage(const data::WorldAssets& assets, const WorldMesh& mesh,
                                                               const Camera& camera) {
  const std::unique_ptr<Backend> target = backend->CreateCompatible(kOffscreenWidth, kOffscreenHeight);
  if (!backend->SwapTargets(*target)) ThrowBackendFailure(*backend);

  const std::uint32_t saved_filtering = texture_filtering;
  std::vector<DynamicLight> saved_lights = lights;
  const std::uint8_t saved_static = static_lighting;
  const std::uint8_t saved_palette = palette_shading;
  const std::uint8_t saved_dynamic = dynamic_lighting;
  const std::uint32_t saved_anisotropy = anisotropy;
  const std::uint8_t saved_shading = terrain_shading;

  // The picture shows the land without the momentary lights of the game; the list was copied
  // above.
  lights.clear();
  if (terrain_shading != 1) lightmaps_dirty = 1;
  terrain_shading = 1;
  if (static_lighting != 1 || palette_shading != 1 || dynamic_lighting != 1) {
    static_lighting = palette_shading = dynamic_lighting = 1;
    lightmaps_dirty = 1;
    palette_dirty = 1;
  }
  anisotropy = 1;
  texture_filtering = 1;
  lightmaps_dirty = 1;

  // Undoes the changes and swaps the targets back. It moves the saved lights out, so it can run
  // only once.
  const auto restore = [&] {
    texture_filtering = saved_filtering;
    lights = std::move(saved_lights);
    anisotropy = saved_anisotropy;
    // Compared before the old values return, since afterwards there would be no difference left to
    // see.
    if (static_lighting != saved_static || palette_shading != saved_palette || dynamic_lighting != saved_dynamic) {
      lightmaps_dirty = 1;
      palette_dirty = 1;
    }
    static_lighting = saved_static;
    palette_shading = saved_palette;
    dynamic_lighting = saved_dynamic;
    // The lightmaps now hold the picture's lighting without the moving lights, so the next normal
    // frame has to fill them again.
    lightmaps_dirty = 1;
    terrain_shading = saved_shading;
    // The swap comes last because it can throw; by then all the settings are back.
    if (!backend->SwapTargets(*target)) ThrowBackendFailure(*backend);
  };

  std::vector<std::uint32_t> pixels;
  try {
    backend->Clear(0xFF000000u, 1.0f, true, true);
    SceneDrawOptions options;
    options.terrain_mode = 3;
    options.model_mode = 2;
    options.terrain_only = 1;
    DrawFrame(assets, mesh, camera, false, options);
    if (!backend->ReadLogicalPixels(pixels)) ThrowBackendFailure(*backend);
  } catch (...) {
    try {
      restore();
    } catch (const std::exception&) {
      // The drawing's own failure is the one worth reporting.
    }
    throw;
  }
  // Outside the try block, so that a failure in here does not lead to a second restore.
  restore();
  return pixels;
}

}  // namespace quorvel::client::world
