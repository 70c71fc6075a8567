#pragma once

// The multiplayer run's state: every object RunGame builds, declared in the
// order it builds them, so that a failed set-up and the normal end both
// destroy them in reverse. The frame and its routines use the members by name.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/client_preferences.h"
#include "app/event_routing.h"
#include "app/frame_input.h"
#include "app/frame_timing.h"
#include "app/game_view.h"
#include "app/options.h"
#include "app/session_script.h"
#include "frontend/command_dialogue.h"
#include "frontend/diagnostic_layers.h"
#include "frontend/diagnostic_widgets.h"
#include "frontend/front_end.h"
#include "mods/host/mod_host.h"
#include "net/server_connection_settings.h"
#include "net/session/game_session.h"
#include "net/session/target_selector.h"
#include "renderer/backend.h"
#include "renderer/display_selection.h"
#include "renderer/frame_profiler.h"
#include "renderer/window/joystick.h"
#include "renderer/window/window_event.h"
#include "settings/control_bindings.h"
#include "ui/dock_screen.h"
#include "ui/game_menu.h"
#include "ui/help_screen.h"
#include "ui/hud/hud_snapshot.h"
#include "ui/map/map_images.h"
#include "ui/map/map_screen.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_presenter.h"
#include "ui/ui_viewport.h"
#include "update/update_monitor.h"
#include "world/audio/sound_system.h"
#include "world/camera.h"
#include "world/scene_renderer.h"
#include "world/world_mesh.h"

namespace quorvel::client {

/// The application window as the run uses it.
class RunWindow {
 public:
  virtual ~RunWindow() = default;
  /// False once the window was closed or the message loop ended.
  virtual bool PumpMessages() = 0;
  virtual std::vector<osk::renderer::WindowEvent> TakeEvents() = 0;
  /// True when the frame was shown; throws when presenting failed.
  virtual bool Present(bool vsync, float brightness) = 0;
  virtual void SetMouseCapture(bool want) = 0;
  virtual bool IsForeground() const = 0;
  virtual const osk::renderer::DisplaySelection& CurrentDisplaySelection() const = 0;
  virtual bool ApplyDisplaySelection(const osk::renderer::DisplaySelection& selection) = 0;
  virtual std::string TakeDisplayNotice() = 0;
  virtual const char* PresentationName() const = 0;
  virtual std::vector<osk::renderer::DisplayInfo> Displays() const { return {}; }
  /// No device: not present, axes and buttons zero.
  virtual osk::renderer::JoystickState PollJoystick(bool) { return {}; }
  virtual void SetCursorHidden(bool) {}
};

struct RunState;
class RunRouteServices;
struct UnattendedRun;

/// What the run needs of the machine: the platform objects it creates and
/// the clocks, waits and files of the frame. The Windows client uses the real
/// ones; tests give fakes.
class RunPlatform {
 public:
  virtual ~RunPlatform() = default;
  /// The game session over the data folder; tests give it another transport.
  virtual std::unique_ptr<GameSession> CreateSession(const std::filesystem::path& data_folder) {
    return std::make_unique<GameSession>(data_folder);
  }
  virtual std::filesystem::path ExecutableDirectory() = 0;
  virtual std::filesystem::path LauncherRoot() = 0;
  virtual std::unique_ptr<osk::renderer::Backend> CreateBackend(const GameOptions& options) = 0;
  virtual std::unique_ptr<world::SoundSystem> CreateSound(const std::filesystem::path& data_folder) = 0;
  virtual std::unique_ptr<RunWindow> OpenWindow(osk::renderer::Backend& backend, const GameOptions& options,
                                                bool legacy_present) = 0;
  /// The backend's device can time GPU work (required by a profile).
  virtual bool SupportsGpuTiming(const osk::renderer::Backend& backend) = 0;
  /// Opens the profile on the backend's device; false on any failure.
  virtual bool OpenProfile(osk::renderer::FrameProfiler& profiler, const std::filesystem::path& path,
                           osk::renderer::Backend& backend, bool hidden, const osk::renderer::ProfileOptions& options,
                           std::uint32_t width, std::uint32_t height,
                           const std::vector<osk::renderer::ProfileSetting>& settings) = 0;
  virtual SteadyClock::time_point Now() { return SteadyClock::now(); }
  /// Waits on the frame timer until the steady-clock deadline.
  virtual void WaitUntil(std::int64_t deadline_ns) = 0;
  /// Sleeps whole milliseconds until the deadline has come.
  virtual void SleepUntil(std::int64_t deadline_ns) = 0;
  virtual void WritePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                        const std::vector<std::uint32_t>& pixels) = 0;
  virtual void WriteLogLine(std::string_view text) = 0;
  /// Once a frame: lets the log write what it held back.
  virtual void TickLog() {}
  virtual void WriteStandardOutput(std::string_view text) = 0;
  /// Called once the run state is complete, before the first frame.
  virtual void OnSetUpDone(RunState&) {}
};

/// The scene options last handed to the renderers.
struct AppliedSceneOptions {
  int texture_filter = -1;
};

struct RunState {
  RunState(GameOptions& options_in, RunPlatform& platform_in);
  ~RunState();
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  GameOptions& options;
  RunPlatform& platform;
  // The flags the event routes share with the frame; the names below refer
  // into it so that both read one copy.
  RouteState route;

  // Set-up order; destroyed in reverse.
  std::unique_ptr<GameSession> session;
  /// The run's one copy of the login: its password serves every connect of the
  /// run and is wiped when the run state goes.
  net::ServerConnectionSettings connection_settings;
  std::filesystem::path player_folder;
  std::unique_ptr<ModHost> mod_host;
  ModHostOptions mod_selection;
  std::unique_ptr<osk::renderer::Backend> backend;
  std::unique_ptr<world::SoundSystem> sound;
  std::unique_ptr<ClientPreferences> preferences;
  TargetSelector target_selector;
  std::unique_ptr<RunWindow> window;
  std::unique_ptr<UpdateMonitor> update_monitor;
  osk::renderer::DisplaySelection applied_display;
  // The interface.
  std::unique_ptr<ui::UiAssets> ui_assets;
  std::unique_ptr<ui::UiCanvas> ui_canvas;
  std::unique_ptr<ui::UiPresenter> ui_presenter;
  std::unique_ptr<ui::UiCanvas> overlay_canvas;
  /// The map images of each world and the interface's model previews.
  std::unique_ptr<ui::UiImageRenderer> ui_images;
  /// The units briefing's model pictures, one renderer per grid size.
  std::unique_ptr<ui::UiImageRenderer> briefing_images_left;
  std::unique_ptr<ui::UiImageRenderer> briefing_images_right;
  std::int32_t& aspect_mode = route.aspect_mode;
  ui::UiViewport ui_viewport;
  std::int32_t world_width = 0;
  std::int32_t world_height = 0;
  std::int32_t world_view_height = 0;
  std::unique_ptr<osk::renderer::Backend> world_backend;
  std::string server_label;
  std::unique_ptr<frontend::FrontEnd> front_end;
  ui::GameMenu game_menu;
  ClientSettings menu_settings;
  ui::HelpScreen help_screen;
  std::filesystem::path keymap_folder;
  // Command console and diagnostic widgets.
  std::unique_ptr<ui::CommandDialogue> command_dialogue;
  std::unique_ptr<ui::DiagnosticWidgets> diagnostics;
  ui::DiagnosticLayers diagnostic_layers;
  /// Effects, HUD and view rig of the game view, on the world backend and the sound system.
  std::unique_ptr<GameView> game_view;
  ui::MapScreen map_screen;
  std::unique_ptr<world::SceneRenderer> world_scene;
  std::unique_ptr<world::SceneRenderer> ui_scene;
  std::unique_ptr<world::WorldMesh> world_mesh;
  ControlBindings bindings;
  ControlBindings list_bindings;
  ui::DockScreen dock_screen;
  /// The map type (0 visual, 1 altitude, 2 slope) the map screen shows.
  std::int32_t map_type = 0;
  AppliedSceneOptions applied_scene;
  std::int32_t prepared_world_generation = 0;
  /// The texture generation of the world assets the mesh and the scene were
  /// prepared from; 0 for none.
  std::uint64_t prepared_assets_generation = 0;
  /// Worlds prepared in full (mesh, scene, map image); a world change that
  /// keeps the loaded map keeps them.
  std::uint64_t world_prepares = 0;
  /// While the window's events are routed: the front end holds a snapshot
  /// taken since the last event that could change what it shows (anything but
  /// pointer motion and the wheel), so the next such event needs none.
  bool front_end_snapshot_fresh = false;
  bool routing_window_events = false;
  /// The unit glyphs the map screen drew in its last frame (ui::DrawMapScreen).
  std::size_t map_glyphs_drawn = 0;
  // The event routes over the run's consumers, built once the consumers are.
  std::unique_ptr<RunRouteServices> route_services;
  std::unique_ptr<EventRouter> router;
  // The session script, read before the clock starts.
  std::vector<ScriptRow> session_script;
  std::size_t script_next_row = 0;
  SteadyClock::time_point start_time{};
  std::unique_ptr<osk::renderer::FrameProfiler> profiler;
  /// The camera the last frame drew the world with (640 wide); the overview until then.
  Camera camera;
  /// The new world's overview: the view without a vehicle to follow.
  Camera overview_camera;
  std::optional<Camera> camera_override;
  std::optional<std::filesystem::path> pending_snapshot;
  world::SceneDrawStats scene_stats;
  std::unique_ptr<std::ofstream> trace;
  std::map<std::uint32_t, std::uint64_t> packet_counts;
  /// The script's executor and the packet observer's routes.
  std::unique_ptr<UnattendedRun> unattended;

  // Frame bookkeeping.
  int& screen_mode = route.screen_mode;  // 1 front end, 0 game view
  bool& quit_requested = route.quit_requested;
  bool connect_pending = false;
  bool& restart_to_update = route.restart_to_update;
  bool& map_open = route.map_open;
  bool team_requested = false;
  bool& team_switch_pending = route.team_switch_pending;
  bool bandwidth_sent = false;
  bool update_required_seen = false;
  bool& world_ready = route.world_ready;
  /// A world was announced: the frame presents the loading page after its messages.
  bool loading_screen_due = false;
  bool auto_spawn = false;
  bool script_controls_active = false;
  int requested_team = 0;
  int keymap_vehicle = 0;
  std::int32_t target_id = 0;
  std::int32_t last_own_entity = 0;
  std::uint32_t frames = 0;
  std::uint64_t frame_clock_ms = 1;
  std::uint64_t last_slow_frame_log = 0;
  std::uint64_t previous_frame_ms = 1;
  std::uint64_t last_spawn_request = 0;
  /// Requests and routes that failed, were shown, and the run went on past.
  std::uint64_t failed_requests = 0;
  ActionArray actions{};
  ActionArray script_actions{};
  FrameInputState input;

  // Unattended runs: the interface pointer and the trace's bookkeeping.
  float pointer_x = 0.0f;
  float pointer_y = 0.0f;
  std::uint64_t last_owner_trace = 0;
  std::uint64_t last_projectile_trace = 0;
  std::int32_t traced_refuel_pad = -1;
  std::int32_t traced_refuel_selection = -2;  // none traced yet: the first frame writes a line
  std::int32_t traced_refuel_owner = 0;

  std::uint64_t SessionClock() const { return SessionClockMs(start_time, platform.Now()); }
};

}  // namespace quorvel::client
