#pragma once

// The game view's own layers: the entities' models and the view rig, the
// world effects with their lights, sounds and screen fade, the HUD snapshot
// of the frame, the HUD and its overlays, the player lists and the carried
// models. One per run; the frame calls one method per drawing step and the
// event routes ask it about the chat entry.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "data/asset_catalog.h"
#include "net/session/game_session.h"
#include "renderer/backend.h"
#include "ui/hud/hud.h"
#include "ui/hud/hud_snapshot.h"
#include "ui/hud/target_overlay.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_event.h"
#include "world/audio/sound_system.h"
#include "world/camera.h"
#include "world/effects/effects.h"
#include "world/local_camera.h"
#include "world/scene_renderer.h"
#include "world/world_mesh.h"

namespace quorvel::client {

/// What the view rig and the models read of the frame's controls.
struct GameViewControls {
  std::uint64_t clock = 0;
  std::uint64_t previous_frame_ms = 0;
  float zoom_level = 0.0f;
  float camera_distance = 0.0f;
  int camera_cycles = 0;            // camera-cycle presses taken this frame
  std::uint32_t view_height = 480;  // H: 360 while the cockpit is shown
  float visibility = 1.0f;          // the visibility preference
};

/// The map screen's marker and unit kind settings: what the player hid there
/// is left out of the HUD's layers too.
struct MapFilters {
  std::array<bool, 4> marker_kinds{true, true, true, true};
  std::array<bool, ui::kUnitKinds> unit_kinds = ui::HudSnapshot::AllUnitKinds();
};

/// What the HUD snapshot takes from the frame besides the session.
struct HudFrameFacts {
  std::uint64_t clock = 0;
  ActionArray actions{};
  float thrust = 0.0f;  // the controls' movement scale
  bool radar_zoom = false;
  std::int32_t target_id = 0;
  bool map_open = false;
  bool dock_open = false;
  std::int32_t selected_slot = -1;  // the refuel pad's selection
  MapFilters filters;
};

/// The scene's draw options of the game view; `timing` while a frame hook listens.
world::SceneDrawOptions GameViewDrawOptions(bool timing);

class GameView {
 public:
  using LogSink = std::function<void(const std::string&)>;

  /// The effects draw on the world backend and play through `sound`; their
  /// archive and palette errors propagate.
  GameView(osk::renderer::Backend& world_backend, world::SoundSystem& sound, const std::filesystem::path& data_folder,
           LogSink log = {});
  GameView(osk::renderer::Backend& world_backend, std::unique_ptr<EffectSounds> sound,
           const std::filesystem::path& data_folder, LogSink log = {}, ConnectionReader read_connection = {});
  ~GameView();
  GameView(const GameView&) = delete;
  GameView& operator=(const GameView&) = delete;

  // Session bookkeeping.
  /// Every server message, before the session applies it.
  void OnPacket(const net::Packet& packet, GameSession& session, std::uint64_t clock);
  void SetEffectsActive(bool own_vehicle) { effects_->SetActive(own_vehicle); }
  /// Connect, disconnect, a failed connection.
  void ResetEffects() { effects_->Reset(); }
  /// The message panel, its entry line and the info queue start afresh.
  void ResetHud();
  /// A vehicle was given or taken: the HUD's message state starts afresh and
  /// a new vehicle's view takes the options' camera mode.
  void OnOwnVehicleChange(GameSession& session, std::uint32_t camera_mode, float camera_distance, std::uint64_t clock);
  void UpdateNetStatistics(std::uint64_t clock, std::uint64_t received_bytes) {
    hud_.UpdateNetStatistics(clock, received_bytes);
  }

  // The world.
  /// Drops last frame's model instances and adds the own vehicle (at its
  /// presentation pose) and every visible entity; moves the rig. The camera
  /// of the frame: the override when given, else the rig's behind an own
  /// vehicle, else `fallback`; its far plane from the mesh and the session's limit.
  Camera PlaceModels(GameSession& session, world::WorldMesh& mesh, const GameViewControls& controls,
                     const Camera& fallback, const std::optional<Camera>& camera_override);
  /// The own model is drawn unless the rig looks from the cockpit.
  bool DrawsOwnModel() const { return draws_own_model_; }
  /// The rig's mode 0 (the cockpit) without an override.
  bool CockpitView() const { return cockpit_view_; }
  std::int32_t CameraMode() const { return rig_.mode; }
  /// The last camera PlaceModels gave (640 wide, not yet fitted to the world backend).
  const Camera& FrameCamera() const { return frame_camera_; }
  /// Frames whose rig camera the renderers could not take (the fallback was
  /// drawn) or whose rig had left a float's range and was placed afresh.
  std::uint64_t UnusableRigCameras() const { return unusable_rig_cameras_; }
  /// The frame's lights into the renderer, then the world (the renderer has
  /// prepared the world's textures and meshes).
  world::SceneDrawStats DrawWorld(GameSession& session, world::SceneRenderer& renderer, const world::WorldMesh& mesh,
                                  const Camera& scaled_camera, std::uint64_t clock, bool dynamic_lighting,
                                  const world::SceneDrawOptions& options);
  void DrawEffects(GameSession& session, const Camera& scaled_camera, std::uint64_t clock, bool show_support_jets);
  /// The hit and death tint on the presentation backend.
  void ApplyScreenFade(osk::renderer::Backend& presentation) const;

  // The HUD.
  /// The frame's snapshot `h`, with the target filled in and the frame's fields set.
  const ui::HudSnapshot& BuildSnapshot(const GameSession& session, const HudFrameFacts& facts, const Camera& camera,
                                       const data::Bitmap* map_image);
  const ui::HudSnapshot& Snapshot() const { return snapshot_; }
  /// The rotating models of the carried things, over the world image.
  void DrawCarriedModels(GameSession& session, world::SceneRenderer& renderer, osk::renderer::Backend& world_backend,
                         std::uint64_t clock);
  void DrawHud(ui::UiCanvas& canvas, ui::UiAssets& assets, std::uint64_t clock, bool with_target_overlay);
  /// The marker layers' snapshot: the frame's own `h` while the HUD is shown,
  /// else the frame's snapshot built here, without input; it takes the map's
  /// filters. The layers draw it with the camera fitted to their canvas.
  const ui::HudSnapshot& MarkerSnapshot(const GameSession& session, bool hud_shown, std::uint64_t clock,
                                        const MapFilters& filters);
  /// The wide marker layer: target overlay while the HUD is shown, the dock's shade, the world markers.
  void DrawWideOverlay(ui::UiCanvas& canvas, ui::UiAssets& assets, const GameSession& session, bool hud_shown,
                       bool dock_complete, const Camera& camera, std::int32_t view_height, std::uint64_t clock,
                       const MapFilters& filters);
  void DrawWorldMarkers(ui::UiCanvas& canvas, const GameSession& session, bool hud_shown, const Camera& camera,
                        std::int32_t view_height, std::uint64_t clock, const MapFilters& filters);
  /// "Zoom: 2.0x" above `bottom_y` (360 while the cockpit is shown, else 480).
  void DrawZoomLabel(ui::UiCanvas& canvas, ui::UiAssets& assets, float zoom_level, std::int32_t bottom_y) const {
    ui::DrawZoomLabel(canvas, assets, zoom_level, bottom_y);
  }
  void DrawDebugOverlay(ui::UiCanvas& canvas, ui::UiAssets& assets, const GameSession& session,
                        const world::SceneDrawStats& stats, std::uint64_t clock) const;
  bool DebugOverlay() const { return hud_.debug_overlay; }
  void DrawPlayerList(ui::UiCanvas& canvas, ui::UiAssets& assets, const GameSession& session);
  void DrawCarryingList(ui::UiCanvas& canvas, ui::UiAssets& assets, const GameSession& session);
  /// Rows the player and carrying lists drew so far: those on the screen.
  std::uint64_t ListRowsDrawn() const { return list_rows_drawn_; }
  /// The wide HUD canvas or the wide marker canvas, remade for another width.
  ui::UiCanvas& WideHudCanvas(const ui::UiPalette& palette, std::int32_t width);
  ui::UiCanvas& WideOverlayCanvas(const ui::UiPalette& palette, std::int32_t width);

  // The routes' questions.
  bool ChatEntryOpen() const { return hud_.message_panel.entry_active; }
  void LayOutChatPanel(const ui::UiRect& log, const ui::UiRect& scroll_bar);
  /// 0 unused, 1 used, 2 typed, 3 line accepted, 4 cancelled.
  int HudMessageKey(const ui::UiEvent& event, std::uint64_t clock) { return hud_.HandleMessageKey(event, clock); }
  /// The accepted line, taken.
  std::string ChatEntryText();

  Effects& GetEffects() { return *effects_; }
  const Effects& GetEffects() const { return *effects_; }
  ui::Hud& GetHud() { return hud_; }
  /// Models skipped because they could not be loaded, by name.
  const std::set<std::string>& MissingModels() const { return models_.Missing(); }
  /// The named model of the session's world; null without a world or catalog, for
  /// an empty name, and for a model that failed to load (logged once, not tried again).
  data::ShapeAsset* Model(GameSession& session, const std::string& name);
  /// The lookup behind Model, for every other drawing of the world's models.
  data::ModelLookup& Models() { return models_; }
  /// The targets' model radii, read through Models; the lobby's target uses them too.
  ui::ModelRadiusCache& Radii() { return radii_; }
  /// The map screen's snapshot while the HUD is not shown: built afresh without
  /// the reticle or the zoomed radar, with the target filled in.
  const ui::HudSnapshot& BuildMapSnapshot(const GameSession& session, const HudFrameFacts& facts,
                                          const data::Bitmap* map_image);

 private:
  LogSink log_;
  data::ModelLookup models_;  // before the effects and the radii, which share it
  std::unique_ptr<Effects> effects_;
  ui::Hud hud_;
  ui::ModelRadiusCache radii_;
  ui::HudSnapshot snapshot_;
  physics::LocalCamera rig_;
  Camera frame_camera_;
  std::uint64_t unusable_rig_cameras_ = 0;
  std::uint64_t list_rows_drawn_ = 0;
  bool fallback_logged_ = false;
  bool rig_replaced_logged_ = false;
  bool draws_own_model_ = true;
  bool cockpit_view_ = false;
  std::unique_ptr<ui::UiCanvas> wide_hud_;
  std::unique_ptr<ui::UiCanvas> wide_overlay_;
};

}  // namespace quorvel::client
