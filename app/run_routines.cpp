#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/frame_routines.h"
#include "app/run_consumers.h"
#include "app/run_game.h"
#include "app/run_route_services.h"
#include "maths/vector3.h"
#include "net/connection_state.h"
#include "net/session/entity_table.h"
#include "ui/map/map_images.h"

namespace quorvel::client {

namespace {

// The scene switches of the preferences or of the menu's copy of them.
template <typename Settings>
world::SceneGraphicsSettings SceneGraphicsOf(const Settings& settings) {
  world::SceneGraphicsSettings graphics;
  graphics.static_lighting = settings.static_lighting;
  graphics.palette_shading = settings.palette_shading;
  graphics.dynamic_lighting = settings.dynamic_lighting;
  graphics.anisotropy = settings.anisotropy;
  graphics.terrain_shading = settings.terrain_shading;
  graphics.model_lod = settings.model_lod;
  graphics.terrain_seam_blending = settings.terrain_seam_blending;
  return graphics;
}

// Over the land's centre from 200 west, 260 south and 210 up.
Camera OverviewCamera(float cx, float cy, float z, std::uint32_t view_height) {
  try {
    return MakeLookAtCamera(physics::Vector3{cx - 200.0f, cy - 260.0f, z + 210.0f}, physics::Vector3{cx, cy, z}, 640,
                            view_height);
  } catch (const std::runtime_error&) {
    // Far out the offsets vanish beside the centre in float: the same view,
    // its eye placed in double.
    Camera camera = MakeLookAtCamera(physics::Vector3{-200.0f, -260.0f, 210.0f}, physics::Vector3{}, 640, view_height);
    const double eye[3] = {static_cast<double>(cx) - 200.0, static_cast<double>(cy) - 260.0,
                           static_cast<double>(z) + 210.0};
    for (double* row : camera.view) row[3] = -(eye[0] * row[0] + eye[1] * row[1] + eye[2] * row[2]);
    return camera;
  }
}

}  // namespace

void ConnectToServer(RunState& s, bool interactive_login) {
  s.connection_settings.interactive_login = interactive_login;
  // The run keeps its copy of the password for every later login of this run
  // (a reconnect, a retry after a failure); it is wiped when the run ends.
  s.session->Connect(s.connection_settings, s.SessionClock());
  s.bandwidth_sent = false;
  s.team_switch_pending = false;
  s.server_label = ServerLabel(s.connection_settings.host, s.connection_settings.port);
  if (s.front_end) s.front_end->Connect(s.server_label);
  ResetRunInput(s, s.frame_clock_ms);
  consumers::CloseConsoleDialog(s);
  s.target_selector.Reset();
  consumers::ResetEffects(s);
  consumers::ResetMapScreen(s);
  s.map_open = false;
  s.team_requested = false;
  s.world_ready = false;
  s.screen_mode = 1;
}

void DisconnectFromServer(RunState& s) {
  s.session->Disconnect();
  consumers::ResetEffects(s);
  s.target_selector.Reset();
  s.world_ready = false;
}

void RefreshViewport(RunState& s) {
  s.ui_viewport = ui::FitUiViewport(s.backend->TargetWidth(), s.backend->TargetHeight(), s.aspect_mode);
  const WorldSize size =
      WorldSizeForAspect(s.ui_viewport.width, s.ui_viewport.height, s.preferences->render_resolution, s.aspect_mode);
  if (!s.world_backend->Resize(static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height))) {
    throw std::runtime_error(s.world_backend->LastError());
  }
  s.world_width = size.width;
  s.world_height = size.height;
}

void PrepareNewWorld(RunState& s, const data::WorldAssets& world) {
  const auto generation = static_cast<std::int32_t>(s.session->Connection().WorldGeneration());
  if (s.world_ready && generation == s.prepared_world_generation) return;
  // Every load gives its textures a new generation: the same one means the
  // session kept the assets prepared last, and the mesh, the scene's uploads,
  // the map image and the entry page's models still hold for them.
  const bool same_assets =
      s.prepared_assets_generation != 0 && s.prepared_assets_generation == world.textures.Generation();
  s.prepared_assets_generation = 0;
  s.prepared_world_generation = generation;
  s.world_ready = true;
  consumers::ResetMapScreen(s);
  s.target_selector.Reset();

  const float cx = world.land.extent_x * 0.5f;
  const float cy = world.land.extent_y * 0.5f;
  const float z = world.land.HeightAt(cx, cy);
  const std::uint32_t view_height = s.session->own_vehicle_id != 0 && s.preferences->hud ? 360 : 480;
  s.overview_camera = OverviewCamera(cx, cy, z, view_height);
  s.camera = s.overview_camera;
  ApplyFrameGraphics(s);
  if (same_assets) {
    s.prepared_assets_generation = world.textures.Generation();
    return;
  }
  ++s.world_prepares;
  world::WorldMesh mesh = world::BuildWorldMesh(world, world::ModelPose{});
  // The land and its border tiles (both counted in terrain_triangles): the
  // session's scene model is no part of a multiplayer world.
  mesh.triangles.resize(static_cast<std::size_t>(mesh.terrain_triangles));
  mesh.vehicle_triangles = 0;
  mesh.instances.clear();
  *s.world_mesh = std::move(mesh);
  s.world_scene->PrepareWorld(world, *s.world_mesh, true, false);
  ui::ResetVisualMapImage(*s.ui_images);
  ui::RenderVisualMapImage(*s.ui_images, world, *s.world_mesh, *s.world_scene);
  // The entry page's four vehicle models and their textures are loaded now, not
  // when the player reaches the page; the pictures themselves are not kept.
  if (s.session->asset_catalog && s.session->world_assets) {
    for (std::int32_t team = 1; team <= 2; ++team) {
      for (unsigned vehicle = 0; vehicle <= 1; ++vehicle) {
        data::ShapeAsset* model = s.game_view->Model(*s.session, EntityShapeName(vehicle, team));
        if (model == nullptr) continue;
        ui::RenderModelPreview(*s.ui_images, *s.session->world_assets, *model, team, 0, 170, 87, "entry_grid", 0.0f,
                               0.0f);
      }
    }
  }
  s.backend->InvalidateState();
  // Set last: a prepare that failed part way is done again in full.
  s.prepared_assets_generation = world.textures.Generation();
}

void ApplySceneOption(RunState& s) {
  s.applied_scene.texture_filter = s.menu_settings.texture_filtering;
  const auto images = [](ui::UiImageRenderer& renderer) {
    return [&renderer](int filter) { renderer.SetSceneOption(filter); };
  };
  const SceneOptionApplier apply{*s.world_scene,
                                 s.applied_scene.texture_filter,
                                 *s.preferences,
                                 *s.ui_scene,
                                 images(*s.ui_images),
                                 [&s](int filter) { s.game_view->GetEffects().SetTextureFilter(filter); },
                                 images(*s.briefing_images_left),
                                 images(*s.briefing_images_right)};
  apply();
}

void ApplyGraphicsSettings(RunState& s) {
  const world::SceneGraphicsSettings graphics = SceneGraphicsOf(s.menu_settings);
  s.world_scene->ApplyGraphicsSettings(graphics);
  s.ui_scene->ApplyGraphicsSettings(graphics);
}

void ApplyFrameGraphics(RunState& s) { s.world_scene->ApplyGraphicsSettings(SceneGraphicsOf(*s.preferences)); }

void ApplyPreferences(RunState& s) {
  if (!s.options.hidden) {
    s.window->ApplyDisplaySelection(s.menu_settings.display);
    s.applied_display = s.window->CurrentDisplaySelection();
    s.menu_settings.display = s.applied_display;
    consumers::ShowDisplayNotice(s);
  }
  s.preferences->Apply(s.menu_settings);
  if (s.menu_settings.texture_filtering != s.applied_scene.texture_filter) ApplySceneOption(s);
  s.world_scene->anisotropy = s.menu_settings.anisotropy;
  s.aspect_mode = s.menu_settings.aspect_ratio;
  RefreshViewport(s);
  SyncPresenterAspect(s);
  ApplyGraphicsSettings(s);
  s.preferences->Save();
  if (s.session->Connection().State() == net::kStateReady &&
      static_cast<std::uint32_t>(s.menu_settings.bandwidth) != s.session->bandwidth_tier) {
    s.session->SetBandwidthTier(s.menu_settings.bandwidth);
  }
}

void SyncPresenterAspect(RunState& s) { s.ui_presenter->SetAspectMode(s.screen_mode == 0 ? s.aspect_mode : 0); }

float ViewFieldOfView(const RunState& s) {
  const Camera c = ScaleCameraToViewport(s.camera, static_cast<std::uint32_t>(s.world_width),
                                         static_cast<std::uint32_t>(s.world_height));
  return static_cast<float>(2.0 * std::atan(static_cast<double>(s.world_width) * 0.5 / c.focal));
}

// The interface state as the slow-frame line, the trace and the report name it.
const char* RunUiStateName(RunState& s) {
  UiStateInputs in;
  in.command_dialogue_open = consumers::ConsoleOpen(s);
  in.game_menu_open = s.game_menu.IsOpen();
  in.game_menu_page = s.game_menu.Page();
  in.help_visible = consumers::HelpVisible(s);
  in.help_mode = consumers::HelpMode(s);
  in.game_input_allowed = s.router != nullptr && s.router->IsGameInputAllowed();
  in.has_own_vehicle = s.session->own_vehicle_id != 0;
  in.looking_at_carrying_list = s.list_bindings.IsActionHeld("looking_at_carrying_list");
  in.looking_at_player_list = s.list_bindings.IsActionHeld("looking_at_player_list");
  in.screen_mode = s.screen_mode;
  in.refuel_pad_open = consumers::DockOpen(s);
  in.map_open = s.map_open;
  if (s.front_end) {
    in.front_end_page = s.front_end->Page();
    in.entry_map_shown = s.front_end->IsMapShown();
    in.front_end_page_name = frontend::FrontEndPageName(in.front_end_page);
  }
  return UiStateName(in);
}

}  // namespace quorvel::client
