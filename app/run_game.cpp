/*
 * Carries one client run from start to exit code. RunGame keeps a RunState on its stack, SetUp
 * fills it from the options and the platform, RunFrame is called until it returns false, and
 * FinishRun writes the results and disconnects. Many parts take references to parts built before
 * them, so the order of the steps in SetUp is binding. An exception from set-up or a frame
 * bypasses FinishRun, and the RunState destructor then detaches the session's callbacks.
 */
#include "app/run_game.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "app/build_identity.h"
#include "app/frame_routines.h"
#include "app/run_consumers.h"
#include "app/run_route_services.h"
#include "app/run_unattended.h"
#include "app/session_report.h"
#include "app/text_storage.h"
#include "data/file_paths.h"
#include "net/protocol/secure_wipe.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client {

namespace fs = std::filesystem;

// Options and platform are held by reference, so both must outlive the state; SetUp relies on this
// to wipe the caller's password.
RunState::RunState(GameOptions& options_in, RunPlatform& platform_in) : options(options_in), platform(platform_in) {}

// This also runs when set-up threw before a session existed, hence the null test.
RunState::~RunState() {
  // The observer and the diagnostic feeds refer to run state that goes before the session does.
  if (session) {
    session->packet_observer = nullptr;
    session->sample_callback = nullptr;
    session->Connection().SetDiagnosticSink({});
  }
  // The fault log is set through a free function and would outlast the run, while its lambda
  // refers to the run's platform.
  ui::SetUiFaultLog(nullptr);
}

namespace {

// In C++20 u8string gives char8_t text, which does not convert to std::string, so it is copied
// unit by unit. path.string() would use the system code page on Windows and could not hold every
// name.
std::string PathUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The callbacks made here capture the platform or s by reference: RunGame owns s, and its caller
// owns the platform. An exception leaves s partly filled.
void SetUp(RunState& s) {
  GameOptions& options = s.options;
  RunPlatform& platform = s.platform;

  s.session = platform.CreateSession(options.data_folder);
  s.connection_settings = options.connection_settings;
  // The run's copy is the one that connects; the options' copy goes now.
  server::protocol::WipeString(options.connection_settings.password);
  s.session->log_sink = [&platform](const std::string& text) { platform.WriteLogLine(text); };
  // A Poll's time is the run's own clock's, as the frame's is.
  s.session->Connection().SetSteadyClock([&platform] { return platform.Now(); });
  // What the interface refused of the game data or the server goes to the same log.
  ui::SetUiFaultLog([&platform](const std::string& text) { platform.WriteLogLine(text); });

  s.player_folder = options.player_folder.empty() ? platform.ExecutableDirectory() : options.player_folder;
  std::error_code ignored;
  // The error is discarded, so a folder that cannot be created does not end the start at this
  // point.
  data::CreateFolders(s.player_folder, ignored);

  s.mod_host = CreateModHost(*s.session, options.data_folder);
  // These defaults build on player_folder, which must be settled first. With a player folder P and
  // no options given, the mods are looked for in P/mods.
  s.mod_selection.mods_root = options.mods_folder.empty() ? s.player_folder / "mods" : options.mods_folder;
  s.mod_selection.selection_file =
      options.mods_config_file.empty() ? s.player_folder / "client-mods.ini" : options.mods_config_file;
  s.mod_selection.mod_log = options.mods_log_file.empty() ? s.player_folder / "client-mods.log" : options.mods_log_file;
  s.mod_selection.session_mod_id = options.session_mod_id;
  s.mod_selection.no_mods = options.no_mods;
  s.mod_host->SelectMods(s.mod_selection);

  s.backend = platform.CreateBackend(options);
  s.sound = platform.CreateSound(options.data_folder);
  s.preferences = std::make_unique<ClientPreferences>(s.sound.get(), s.player_folder / "client-preferences.txt",
                                                      options.vsync, &DefaultTextStorage());
  // -1 means no override; 0 selects mode 0 and any other value selects mode 2.
  if (options.display_mode_override != -1)
    s.preferences->OverrideDisplayMode(options.display_mode_override != 0 ? 2 : 0);

  // Follows the preferences because either the option or the saved preference can ask for the
  // legacy present.
  s.window = platform.OpenWindow(*s.backend, options, options.legacy_present || s.preferences->legacy_present);
  s.update_monitor = std::make_unique<UpdateMonitor>(platform.LauncherRoot(), GetBuildVersion());
  if (!options.hidden) {
    s.window->ApplyDisplaySelection(s.preferences->display);
    // The window may settle on another selection than the one asked for, so the actual one is
    // written back. A hidden run leaves the preference alone.
    s.preferences->display = s.window->CurrentDisplaySelection();
    consumers::ShowDisplayNotice(s);
  }
  // The baseline for WindowPhase, which treats a difference from it as a display change and saves
  // the preferences.
  s.applied_display = s.window->CurrentDisplaySelection();

  s.ui_assets = std::make_unique<ui::UiAssets>(options.data_folder);
  s.ui_canvas = std::make_unique<ui::UiCanvas>(s.ui_assets->Palette(), 640, 480, false);
  s.ui_presenter = std::make_unique<ui::UiPresenter>(*s.backend, ui::UiPresenter::kDefaultFirstTexture);
  s.overlay_canvas = std::make_unique<ui::UiCanvas>(s.ui_assets->Palette(), 640, 480, true);
  s.ui_images = std::make_unique<ui::UiImageRenderer>(*s.backend, *s.ui_assets);
  s.briefing_images_left = std::make_unique<ui::UiImageRenderer>(*s.backend, *s.ui_assets);
  s.briefing_images_right = std::make_unique<ui::UiImageRenderer>(*s.backend, *s.ui_assets);
  s.aspect_mode = s.preferences->aspect_ratio;

  // Sizes follow from one another: the target and aspect mode give the viewport, the viewport and
  // resolution give the world size, and that sizes the world backend. RefreshViewport repeats this
  // after a resize.
  s.ui_viewport = ui::FitUiViewport(s.backend->TargetWidth(), s.backend->TargetHeight(), s.aspect_mode);
  const WorldSize size =
      WorldSizeForAspect(s.ui_viewport.width, s.ui_viewport.height, s.preferences->render_resolution, s.aspect_mode);
  s.world_width = size.width;
  s.world_height = size.height;
  // The view takes three quarters of the world height. Multiplying first keeps precision in whole
  // numbers: 1079 gives 809, where dividing first would give 807.
  s.world_view_height = s.world_height * 3 / 4;
  // The world is drawn to a backend of its own size, used by game_view and world_scene, while
  // ui_scene draws to the presentation backend.
  s.world_backend = s.backend->CreateCompatible(static_cast<std::uint32_t>(s.world_width),
                                                static_cast<std::uint32_t>(s.world_height));

  s.server_label = ServerLabel(s.connection_settings.host, s.connection_settings.port);
  s.front_end = std::make_unique<frontend::FrontEnd>(*s.ui_assets, s.server_label, s.connection_settings.handle,
                                                     GetBuildVersion());
  // Taken after the display selection was written back, so the menu starts from what the window
  // really uses.
  s.menu_settings = s.preferences->Snapshot();
  // A missing help document ends the start with its error.
  s.help_screen = ui::LoadHelpDocuments(options.data_folder);
  s.keymap_folder = options.keymaps_folder.empty() ? options.data_folder : options.keymaps_folder;
  s.command_dialogue = std::make_unique<ui::CommandDialogue>();
  s.command_dialogue->LoadKeyBindings(s.keymap_folder, static_cast<int>(options.spawn_vehicle));
  s.diagnostics = std::make_unique<ui::DiagnosticWidgets>();
  s.diagnostics->Register(*s.command_dialogue);
  // The feeds are attached only now because their lambdas reach into s.diagnostics, which has to
  // exist before the first event.
  s.session->Connection().SetDiagnosticSink(
      [&s](const net::DiagnosticEvent& event) { s.diagnostics->OnNetEvent(event); });
  s.session->sample_callback = [&s](float value, std::uint64_t time_ms) { s.diagnostics->AddSample(value, time_ms); };

  const auto scene_log = [&platform](const std::string& text) { platform.WriteLogLine(text); };
  s.game_view = std::make_unique<GameView>(*s.world_backend, *s.sound, options.data_folder, scene_log);
  s.world_scene = std::make_unique<world::SceneRenderer>(*s.world_backend, scene_log);
  s.ui_scene = std::make_unique<world::SceneRenderer>(*s.backend, scene_log);
  s.world_mesh = std::make_unique<world::WorldMesh>();
  // Starts with the key maps of vehicle 0; OnOwnVehicleChange loads those of the vehicle actually
  // driven.
  s.bindings.LoadKeymaps(s.keymap_folder, 0);
  ListBindingsLoader{s.list_bindings, s.keymap_folder}(static_cast<int>(options.spawn_vehicle));

  // Both calls hand settings to the scene renderers, so they must follow the creation of both
  // scenes.
  ApplySceneOption(s);
  ApplyGraphicsSettings(s);
  s.bindings.mouse_control = s.menu_settings.mouse_control;

  // The run begins on the front end; OnOwnVehicleChange switches to 0 with the first vehicle.
  s.screen_mode = 1;
  s.keymap_vehicle = static_cast<int>(options.spawn_vehicle);
  s.requested_team = static_cast<int>(options.team);
  // Naming a vehicle in the options turns on automatic spawning, but MaybeAutoSpawn also waits for
  // a requested team other than 0.
  s.auto_spawn = options.spawn_given;
  consumers::RegisterRunCommands(s);

  s.route_services = std::make_unique<RunRouteServices>(s);
  s.router = std::make_unique<EventRouter>(s.route, *s.route_services, s.game_menu, s.menu_settings, s.bindings,
                                           s.list_bindings);

  s.session_script = ReadSessionScript(options.session_script_file);
  // Zero of the frame clock. Taken this late, it keeps the loading above out of duration_limit_ms.
  s.start_time = platform.Now();

  // Built in every run so that FinishRun can close it without a test. The global pointer is set
  // only once a profile file is open, and the frame code takes a null there as no profiling.
  s.profiler = std::make_unique<osk::renderer::FrameProfiler>();
  if (!options.profile_file.empty()) {
    // A bare file name has an empty parent path, so the current folder stands in for it.
    data::CreateFolders(options.profile_file.parent_path().empty() ? fs::path(".") : options.profile_file.parent_path(),
                        ignored);
    osk::renderer::ProfileOptions profile;
    profile.enabled = true;
    profile.duration_seconds = options.profile_seconds;
    profile.delay_ms = options.profile_delay_ms;
    profile.sample_every = 30;
    // Checked before the profile is opened, so a renderer without GPU timing leaves no file
    // behind.
    if (!platform.SupportsGpuTiming(*s.backend)) {
      throw std::runtime_error(
          "GPU profiling requires DirectX 11 or 12; select either renderer before using --profile");
    }
    if (!platform.OpenProfile(*s.profiler, options.profile_file, *s.backend, options.hidden, profile, options.width,
                              options.height, ProfileSettings(s))) {
      throw std::runtime_error("Cannot create performance profile (use a new filename)");
    }
    osk::renderer::g_frameProfiler = s.profiler.get();
  }

  if (!options.trace_file.empty()) {
    if (options.trace_file.has_parent_path()) data::CreateFolders(options.trace_file.parent_path(), ignored);
    // An existing trace at this path is overwritten, unlike a profile, whose error asks for a new
    // filename.
    s.trace = std::make_unique<std::ofstream>(options.trace_file, std::ios::out | std::ios::trunc);
    if (!*s.trace) throw std::runtime_error("Cannot write session trace");
  }
  SetUpUnattendedRun(s);

  // Connecting comes last, when the parts that receive the session's events exist. An explicit
  // connect goes ahead of auto_connect if both are set, and it alone skips the interactive login.
  if (options.connect_given) {
    ConnectToServer(s, false);
  } else if (options.auto_connect) {
    ConnectToServer(s, true);
  }
}

// After the loop: profile, screenshot, report, summary, disconnect. A failed
// screenshot or report is rethrown only once the summary and the disconnect
// are done.
int FinishRun(RunState& s) {
  s.profiler->Close("session_end");
  std::exception_ptr screenshot_error;
  if (!s.options.screenshot_file.empty()) {
    try {
      WriteScreenshot(s, s.options.screenshot_file);
    } catch (...) {
      screenshot_error = std::current_exception();
    }
  }
  try {
    WriteRunReport(s, s.options.report_file);
  } catch (...) {
    // The first failure wins: a report error is kept only if the screenshot did not fail before
    // it.
    if (!screenshot_error) screenshot_error = std::current_exception();
  }
  // The report above still names the open menu's page.
  if (s.game_menu.IsOpen()) {
    // Settings from a menu still open at the end are applied and saved. A failure is only logged,
    // so the summary and disconnect still follow.
    s.game_menu.Reset();
    try {
      ApplyPreferences(s);
    } catch (const std::exception& error) {
      s.platform.WriteLogLine(error.what());
    }
  }
  // State and entity count are read before Disconnect, because the exit code and the summary
  // describe the session as the loop left it.
  const int state = s.session->Connection().State();
  const std::size_t live = s.session->entities.Entities().size();
  s.platform.WriteStandardOutput(
      SessionSummaryLine(s.frames, s.session->counters.spawns, s.session->counters.deaths, live));
  s.session->Disconnect();
  // Done before the rethrow, so the mouse is released even when the run ends with an error.
  s.window->SetMouseCapture(false);
  if (screenshot_error) std::rethrow_exception(screenshot_error);
  return RunResult(s.restart_to_update, state);
}

}  // namespace

void WriteScreenshot(RunState& s, const std::filesystem::path& path) {
  // This tints the target in place. Whoever presents the same frame afterwards has to pass a
  // brightness of 1, as PresentPhase does.
  if (!BrightnessApplier{*s.preferences, *s.backend}()) throw std::runtime_error(s.backend->LastError());
  std::vector<std::uint32_t> pixels;
  if (!s.backend->ReadPixels(pixels)) throw std::runtime_error(s.backend->LastError());
  s.platform.WritePng(path, s.backend->TargetWidth(), s.backend->TargetHeight(), pixels);
}

std::vector<osk::renderer::ProfileSetting> ProfileSettings(const RunState& s) {
  const ClientPreferences& p = *s.preferences;
  // Integers and enumerations of various widths reach the setting as one signed 64-bit type; flags
  // and the visibility fraction are passed as they are.
  const auto number = [](auto value) { return static_cast<std::int64_t>(value); };
  return {
      {"client", "standalone"},
      {"client_version", GetBuildVersion()},
      {"renderer", s.options.renderer_name},
      {"filter", TextureFilterName(p.texture_filtering)},
      {"aspect_ratio", AspectRatioName(s.aspect_mode)},
      {"world_width", number(static_cast<std::uint32_t>(s.world_width))},
      {"world_height", number(static_cast<std::uint32_t>(s.world_height))},
      {"visibility_fraction", p.visibility},
      {"hud", p.hud},
      {"vsync", p.vsync},
      {"frame_rate_limit", number(p.frame_rate_limit)},
      {"model_lod", number(static_cast<std::uint32_t>(p.model_lod))},
      {"dynamic_lighting", p.dynamic_lighting},
      {"terrain_shading", p.terrain_shading},
      {"terrain_seam_blending", p.terrain_seam_blending},
      {"presentation", s.window->PresentationName()},
      {"frame_ms", number(s.options.frame_period_ms)},
      {"hidden", s.options.hidden},
      {"script", PathUtf8(s.options.session_script_file)},
  };
}

int RunGame(GameOptions& options, RunPlatform& platform) {
  RunState state(options, platform);
  SetUp(state);
  // Called once, with everything built and the first frame still to come.
  platform.OnSetUpDone(state);
  {
    std::function<bool()> frame = [&state] { return RunFrame(state); };
    // The work is done in the condition; the first false ends the loop.
    while (frame()) {
    }
  }
  return FinishRun(state);
}

}  // namespace quorvel::client
