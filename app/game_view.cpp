/*
 * Draws a session's frame in layers that share one snapshot, one view rig and one model lookup.
 * PlaceModels fills the mesh, moves the rig and settles the camera, and leaves behind the flags
 * that DrawWorld and BuildSnapshot read, so it has to come before them in a frame. BuildSnapshot
 * then refills snapshot_, from which the carried models, the HUD and the marker layers are drawn.
 * Some of those steps alter the snapshot while they draw and restore it when they end.
 */
#include "app/game_view.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "app/client_preferences.h"
#include "data/asset_catalog.h"
#include "net/session/network_world.h"
#include "renderer/frame_profiler.h"
#include "ui/hud/hud_diagnostics.h"
#include "ui/hud/player_list.h"

namespace quorvel::client {

namespace {

world::ModelPose PoseOf(const physics::Vector3& position, const physics::Vector3& angles) {
  return {position.x, position.y, position.z, angles.x, angles.y, angles.z};
}

// The drawn mesh's "eye" point, else the body origin.
physics::Vector3 EyePoint(const data::ShapeAsset& shape) {
  // Just one mesh is searched: once the second has a marker of its own, the first is not
  // consulted, and without an "eye" among them the result is the zero vector.
  const auto& markers = shape.second_mesh.markers.empty() ? shape.first_mesh.markers : shape.second_mesh.markers;
  for (const data::ShapeMarker& marker : markers) {
    if (marker.name == "eye") return {marker.x, marker.y, marker.z};
  }
  return {};
}

// Returns the caller's own pointer, so the canvas stays owned by the member passed in. A remake
// destroys the old canvas, and references to it from an earlier call must not be used afterwards.
// The palette is read only when a canvas is made.
std::unique_ptr<ui::UiCanvas>& Remade(std::unique_ptr<ui::UiCanvas>& canvas, const ui::UiPalette& palette,
                                      std::int32_t width) {
  if (!canvas || static_cast<std::int32_t>(canvas->Width()) != width) {
    canvas = std::make_unique<ui::UiCanvas>(palette, static_cast<std::uint32_t>(std::max(width, 1)), 480, true);
  }
  return canvas;
}

// Has to follow the building of a snapshot, because a build assigns a whole new one over filters
// set earlier.
void ApplyFilters(ui::HudSnapshot& snapshot, const MapFilters& filters) {
  snapshot.marker_kinds = filters.marker_kinds;
  snapshot.unit_kinds = filters.unit_kinds;
}

// The frame's snapshot drawn with another camera, its own put back however the drawing ends.
class CameraFit {
 public:
  // The old camera is copied in the initialiser list, before the body overwrites it. The snapshot
  // is held by reference and must outlive this object.
  CameraFit(ui::HudSnapshot& snapshot, const Camera& camera) : snapshot_(snapshot), frame_camera_(snapshot.camera) {
    snapshot_.camera = camera;
  }
  ~CameraFit() { snapshot_.camera = frame_camera_; }
  // Copying is barred because each copy would restore the camera again when it is destroyed.
  CameraFit(const CameraFit&) = delete;
  CameraFit& operator=(const CameraFit&) = delete;

 private:
  ui::HudSnapshot& snapshot_;
  Camera frame_camera_;
};

EffectHooks MakeHooks(const GameView::LogSink& log, ConnectionReader read_connection, data::ModelLookup& models) {
  EffectHooks hooks;
  hooks.log = log;
  hooks.read_connection = std::move(read_connection);
  // The hooks point at the view's own lookup, so that lookup must outlive the effects that receive
  // them.
  hooks.models = &models;
  return hooks;
}

}  // namespace

world::SceneDrawOptions GameViewDrawOptions(bool timing) {
  world::SceneDrawOptions options;
  options.clear = 1;
  options.fog = 1;
  options.apply_color_bias = 1;
  options.terrain_mode = 3;
  options.timing = timing ? 1 : 0;
  options.model_mode = 2;
  options.terrain_only = 0;
  return options;
}

GameView::GameView(osk::renderer::Backend& world_backend, world::SoundSystem& sound,
                   const std::filesystem::path& data_folder, LogSink log)
    : GameView(world_backend, std::make_unique<SoundSystemEffectSounds>(sound), data_folder, std::move(log)) {}

// The log parameter is moved into log_ first, so the later initialisers read log_ and not the
// emptied parameter. Members are initialised in the order the class declares them: placing log_ or
// models_ after effects_ there would hand the effects members that are not yet constructed.
GameView::GameView(osk::renderer::Backend& world_backend, std::unique_ptr<EffectSounds> sound,
                   const std::filesystem::path& data_folder, LogSink log, ConnectionReader read_connection)
    : log_(std::move(log)),
      models_(log_),
      effects_(std::make_unique<Effects>(world_backend, std::move(sound), data_folder,
                                         MakeHooks(log_, std::move(read_connection), models_))),
      radii_(models_) {}

GameView::~GameView() = default;

void GameView::OnPacket(const net::Packet& packet, GameSession& session, std::uint64_t clock) {
  effects_->OnPacket(packet, session, clock);
}

void GameView::ResetHud() {
  hud_.message_panel.Reset();
  hud_.info_queue.clear();
  hud_.front_shown_ms = 0;
  hud_.last_info_draw = 0;
}

void GameView::OnOwnVehicleChange(GameSession& session, std::uint32_t camera_mode, float camera_distance,
                                  std::uint64_t clock) {
  // Runs before the id is tested, so losing a vehicle clears the messages just as gaining one
  // does.
  ResetHud();
  if (session.own_vehicle_id == 0) return;
  physics::BodyState pose;
  // The predicted pose is preferred, then the entity's stored position and angles. With neither,
  // the rig starts from a default-constructed pose.
  if (session.network_world && session.network_world->LocalVehicle() != nullptr) {
    pose = session.network_world->PresentationPose(clock);
  } else if (const Entity* own = session.entities.Find(session.own_vehicle_id)) {
    pose.position = own->position;
    pose.euler = own->angles;
  }
  // Cleared before SetMode so that the rig does not count as already set up from an earlier
  // vehicle.
  rig_.initialised = false;
  rig_.SetMode(camera_mode, pose, camera_distance);
}

data::ShapeAsset* GameView::Model(GameSession& session, const std::string& name) {
  return models_.Find(session.asset_catalog.get(), session.world_assets.get(), name);
}

Camera GameView::PlaceModels(GameSession& session, world::WorldMesh& mesh, const GameViewControls& controls,
                             const Camera& fallback, const std::optional<Camera>& camera_override) {
  // The instances are rebuilt on each call; without this the previous frame's models would pile up
  // in the mesh.
  mesh.instances.clear();
  Camera camera = fallback;
  const std::int32_t own_id = session.own_vehicle_id;
  const Entity* own = own_id != 0 ? session.entities.Find(own_id) : nullptr;
  NetworkWorld* prediction = session.network_world.get();
  bool own_vehicle = false;
  // Both the entity and a predicted local vehicle are needed: the entity gives unit and team, the
  // prediction gives the pose. If either is absent the rig stays still and the fallback camera is
  // kept unless an override replaces it.
  if (own != nullptr && prediction != nullptr && prediction->LocalVehicle() != nullptr) {
    own_vehicle = true;
    const physics::BodyState pose = prediction->PresentationPose(controls.clock);
    // Stays at zero when the model cannot be found, so the rig still follows the vehicle, only
    // without an eye offset.
    physics::Vector3 eye{};
    if (data::ShapeAsset* shape = Model(session, EntityShapeName(static_cast<unsigned>(own->unit), own->team))) {
      mesh.AddModelInstance(*shape, PoseOf(pose.position, pose.euler), own->team, true);
      eye = EyePoint(*shape);
    }
    // Each press advances from the mode the rig holds after the press before it. The next number
    // is passed on without a bound here, so the handling of values past the last mode rests with
    // SetMode.
    for (int i = 0; i < controls.camera_cycles; ++i) {
      rig_.SetMode(static_cast<std::uint32_t>(rig_.mode) + 1, pose, controls.camera_distance);
    }
    // A clock behind the previous frame counts as no time passed; the unsigned subtraction would
    // otherwise wrap to a huge step. The cap below works the same way for long gaps: 4,294,967,301
    // ms would turn into 5 if cast to 32 bits without it.
    const std::uint64_t elapsed =
        controls.clock >= controls.previous_frame_ms ? controls.clock - controls.previous_frame_ms : 0;
    // The rig works on a copy, so a refused result leaves the fallback in camera untouched.
    Camera rig_camera = camera;
    const bool replaced = rig_.Update(
        rig_camera, pose, prediction->terrain, eye, controls.camera_distance, controls.zoom_level,
        static_cast<std::uint32_t>(std::min<std::uint64_t>(elapsed, std::numeric_limits<std::uint32_t>::max())), 640,
        controls.view_height);
    // The renderers take a camera's rows as floats: a pose beyond a float's
    // reach of the origin gives rows they refuse, and the fallback is drawn
    // until the vehicle is back within reach.
    const bool usable = world::BackendTakesCamera(rig_camera);
    if (usable) camera = rig_camera;
    // A rig placed afresh lost its glide: counted with the refused ones, once a frame.
    if (replaced || !usable) ++unusable_rig_cameras_;
    // The flag is set even when there is no sink, and nothing here clears it again, so each
    // message appears at most once in the view's life. The two cases keep separate flags, and one
    // does not silence the other.
    const auto log_once = [this](bool& logged, const char* line) {
      if (!logged && log_) log_(line);
      logged = true;
    };
    if (replaced) {
      log_once(rig_replaced_logged_,
               "The own vehicle's view had left a float's range; it is placed afresh behind the vehicle");
    }
    if (!usable) {
      log_once(fallback_logged_,
               "The own vehicle is beyond a float's reach of the map; its view keeps the fallback camera");
    }
  }
  for (const auto& [id, entity] : session.entities.Entities()) {
    // The own id is passed over whether or not the branch above placed it, which keeps the own
    // model from being added twice. Negative units are dropped before the cast below could turn
    // them into large unsigned numbers.
    if (id == own_id || !entity.identity_flag || entity.unit == 17 || entity.unit < 0) continue;
    data::ShapeAsset* shape = Model(session, EntityShapeName(static_cast<unsigned>(entity.unit), entity.team));
    if (shape == nullptr) continue;
    const MotionPose pose = entity.Position();
    mesh.AddModelInstance(*shape, PoseOf(pose.position, pose.angles), entity.team, false);
  }
  // Applied after the rig has moved, so the rig keeps following the vehicle beneath an override.
  // The centre is set to half the view height: 240 for 480, 180 for 360.
  if (camera_override) {
    camera = *camera_override;
    camera.centre_y = controls.view_height * 0.5;
  }
  // These two flags are exact opposites: the own model is left out just when the cockpit view
  // holds. A condition added to one must be added to the other in reverse.
  cockpit_view_ = own_vehicle && rig_.mode == 0 && !camera_override;
  draws_own_model_ = !own_vehicle || rig_.mode != 0 || camera_override.has_value();
  // The server's limit, when it set one, bounds the view; else the whole map.
  const float limit = session.physics_settings ? session.physics_settings->maximum_visibility : 0.0f;
  // Comes last because the distance is worked out from the final camera, whichever source it came
  // from; the stored frame_camera_ therefore carries the far plane too.
  camera.far_plane = mesh.VisibilityDistance(camera, limit, controls.visibility);
  frame_camera_ = camera;
  return camera;
}

world::SceneDrawStats GameView::DrawWorld(GameSession& session, world::SceneRenderer& renderer,
                                          const world::WorldMesh& mesh, const Camera& scaled_camera,
                                          std::uint64_t clock, bool dynamic_lighting,
                                          const world::SceneDrawOptions& options) {
  if (!session.world_assets) return {};
  // The lights must be in the renderer before DrawFrame runs. Without world assets the function
  // has already returned empty statistics and left the renderer's lights as they were.
  renderer.lights = effects_->CollectLights(session, clock, dynamic_lighting);
  const osk::renderer::GpuMarkerScope marker(osk::renderer::g_frameProfiler, osk::renderer::kMarkerWorld);
  return renderer.DrawFrame(*session.world_assets, mesh, scaled_camera, draws_own_model_, options);
}

void GameView::DrawEffects(GameSession& session, const Camera& scaled_camera, std::uint64_t clock,
                           bool show_support_jets) {
  const osk::renderer::GpuMarkerScope marker(osk::renderer::g_frameProfiler, osk::renderer::kMarkerEffects);
  effects_->Draw(session, scaled_camera, clock, rig_.mode == 0, show_support_jets);
}

void GameView::ApplyScreenFade(osk::renderer::Backend& presentation) const { effects_->ApplyFade(presentation); }

const ui::HudSnapshot& GameView::BuildSnapshot(const GameSession& session, const HudFrameFacts& facts,
                                               const Camera& camera, const data::Bitmap* map_image) {
  // Replaces the whole snapshot, so the camera, target, screen flags and filters have to be set
  // after it. The cockpit flag is the one left by the latest PlaceModels call.
  snapshot_ = ui::BuildHudSnapshot(session, facts.actions, facts.thrust, facts.clock, cockpit_view_, facts.radar_zoom,
                                   map_image);
  snapshot_.camera = camera;
  snapshot_.FillTargetInfo(session, facts.target_id, facts.clock, &radii_);
  snapshot_.world_view = !facts.map_open;
  snapshot_.map_open = facts.map_open;
  snapshot_.dock_open = facts.dock_open;
  snapshot_.selected_slot = facts.selected_slot;
  ApplyFilters(snapshot_, facts.filters);
  return snapshot_;
}

const ui::HudSnapshot& GameView::BuildMapSnapshot(const GameSession& session, const HudFrameFacts& facts,
                                                  const data::Bitmap* map_image) {
  // Writes to the same snapshot_ as BuildSnapshot, so a reference returned earlier shows this
  // content from now on. Of the facts only the actions, thrust, clock and target are used.
  snapshot_ = ui::BuildHudSnapshot(session, facts.actions, facts.thrust, facts.clock, false, false, map_image);
  snapshot_.FillTargetInfo(session, facts.target_id, facts.clock, &radii_);
  return snapshot_;
}

void GameView::DrawCarriedModels(GameSession& session, world::SceneRenderer& renderer,
                                 osk::renderer::Backend& world_backend, std::uint64_t clock) {
  if (!session.world_assets || !session.asset_catalog) return;
  // A negative type is raised to 0 before the unsigned cast.
  const auto carried_name = [](std::int32_t type, std::uint32_t team) {
    return EntityShapeName(static_cast<unsigned>(std::max(type, 0)), static_cast<int>(team));
  };
  // A carried thing whose model is missing is left out rather than failing
  // every frame: the frame's snapshot is drawn without it, and has it back after.
  struct Shown {
    ui::HudSnapshot& snapshot;
    std::uint32_t active_uplink;
    std::int32_t carried_type;
    // Runs on leaving the function, also by an exception, and so after the drawing below has read
    // the altered snapshot.
    ~Shown() {
      snapshot.active_uplink = active_uplink;
      snapshot.carried_type = carried_type;
    }
  } shown{snapshot_, snapshot_.active_uplink, snapshot_.carried_type};
  // The uplink's value doubles as the team in the model's name, and 0 stands for none.
  if (shown.active_uplink != 0 && Model(session, carried_name(20, shown.active_uplink)) == nullptr) {
    snapshot_.active_uplink = 0;
  }
  // Type 0 is a real type here, so the empty value is -1, unlike the uplink's 0.
  if (shown.carried_type >= 0 && Model(session, carried_name(shown.carried_type, snapshot_.carried_id)) == nullptr) {
    snapshot_.carried_type = -1;
  }
  world_backend.InvalidateState();
  ui::DrawCarriedModels(renderer, world_backend, session.world_assets.get(), session.asset_catalog.get(), models_,
                        snapshot_, clock);
}

void GameView::DrawHud(ui::UiCanvas& canvas, ui::UiAssets& assets, std::uint64_t clock, bool with_target_overlay) {
  // Draws whatever snapshot_ holds, so the frame's snapshot must have been built beforehand.
  ui::DrawHud(hud_, canvas, assets, snapshot_, clock, with_target_overlay);
}

// With the HUD shown this relies on BuildSnapshot having run in the same frame, or the markers
// would come from an older snapshot. The filters are applied in both cases, replacing those the
// snapshot held.
const ui::HudSnapshot& GameView::MarkerSnapshot(const GameSession& session, bool hud_shown, std::uint64_t clock,
                                                const MapFilters& filters) {
  // Without the HUD no step before built the frame's snapshot.
  if (!hud_shown) snapshot_ = ui::BuildHudSnapshot(session, ActionArray{}, 0.0f, clock, false, false, nullptr);
  ApplyFilters(snapshot_, filters);
  return snapshot_;
}

void GameView::DrawWideOverlay(ui::UiCanvas& canvas, ui::UiAssets& assets, const GameSession& session, bool hud_shown,
                               bool dock_complete, const Camera& camera, std::int32_t view_height, std::uint64_t clock,
                               const MapFilters& filters) {
  const std::int32_t width = static_cast<std::int32_t>(canvas.Width());
  canvas.Clear(0);
  // Must precede the camera fit: a rebuild after it would overwrite the fitted camera, and the fit
  // would later put back one from before the rebuild.
  MarkerSnapshot(session, hud_shown, clock, filters);
  // The object needs its name to live until the function ends; an unnamed temporary would restore
  // the camera before anything was drawn.
  const CameraFit fit(snapshot_, ScaleCameraToViewport(camera, static_cast<std::uint32_t>(width), 480));
  if (hud_shown) ui::DrawTargetOverlay(canvas, assets, snapshot_);
  // The far corner is the last pixel, 852 and 479 on a canvas 853 wide. The shade is laid over the
  // target overlay but under the markers drawn next.
  if (dock_complete) canvas.ShadeRect({0, 0, width - 1, 479}, 0.22f);
  ui::DrawWorldMarkers(canvas, snapshot_, view_height);
}

void GameView::DrawWorldMarkers(ui::UiCanvas& canvas, const GameSession& session, bool hud_shown, const Camera& camera,
                                std::int32_t view_height, std::uint64_t clock, const MapFilters& filters) {
  // Unlike DrawWideOverlay this neither clears the canvas nor adds the target overlay, so the
  // markers land on what is already drawn there.
  MarkerSnapshot(session, hud_shown, clock, filters);
  const CameraFit fit(snapshot_, ScaleCameraToViewport(camera, 640, 480));
  ui::DrawWorldMarkers(canvas, snapshot_, view_height);
}

void GameView::DrawDebugOverlay(ui::UiCanvas& canvas, ui::UiAssets& assets, const GameSession& session,
                                const world::SceneDrawStats& stats, std::uint64_t clock) const {
  // Stays 0 without a network world or local vehicle. Otherwise it is the length of the predicted
  // body's velocity: (3, 4, 0) gives 5.
  float speed = 0.0f;
  if (session.network_world) {
    if (const physics::PhysicsBody* body = session.network_world->LocalVehicle()) {
      const physics::Vector3& v = body->state.velocity;
      speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }
  }
  hud_.DrawDebugOverlay(canvas, assets, speed, stats, clock);
}

// Each list copies only what it shows of the roster.
void GameView::DrawPlayerList(ui::UiCanvas& canvas, ui::UiAssets& assets, const GameSession& session) {
  const ui::PlayerListSnapshot shown = ui::BuildPlayerListSnapshot(session, ui::PlayerListFitOf(canvas, assets));
  // Adds to a running total shared with DrawCarryingList, not a count for one frame.
  list_rows_drawn_ += static_cast<std::uint64_t>(ui::DrawPlayerList(canvas, assets, shown));
}

void GameView::DrawCarryingList(ui::UiCanvas& canvas, ui::UiAssets& assets, const GameSession& session) {
  const ui::PlayerListSnapshot shown = ui::BuildPlayerListSnapshot(session, ui::CarryingListFitOf(canvas, assets));
  list_rows_drawn_ += static_cast<std::uint64_t>(ui::DrawCarryingList(canvas, assets, shown));
}

// The HUD and the overlay have separate canvases, so clearing the overlay leaves the HUD's pixels
// alone. The reference holds until a call with another width.
ui::UiCanvas& GameView::WideHudCanvas(const ui::UiPalette& palette, std::int32_t width) {
  return *Remade(wide_hud_, palette, width);
}

ui::UiCanvas& GameView::WideOverlayCanvas(const ui::UiPalette& palette, std::int32_t width) {
  return *Remade(wide_overlay_, palette, width);
}

void GameView::LayOutChatPanel(const ui::UiRect& log, const ui::UiRect& scroll_bar) {
  hud_.message_panel.rect = log;
  hud_.message_panel.scroll_bar.rect = scroll_bar;
}

// Taking the text leaves the entry empty, so a second call straight after returns an empty string.
std::string GameView::ChatEntryText() { return std::exchange(hud_.message_panel.entry, std::string()); }

}  // namespace quorvel::client
