/*
 * Runs one windowed local session from start to end. The scene is loaded and placed before any
 * window exists, so bad input ends the run with nothing shown. A frame closure then pumps
 * messages, advances the simulation, draws and presents until it returns false. Only after that
 * are the pixels read back and the screenshot and report written. Each frame updates the shared
 * options and scene in place, so the report sees their final state.
 */
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/client_log.h"
#include "app/create_backend.h"
#include "app/local_inspection.h"
#include "app/local_scene.h"
#include "app/scene_report.h"
#include "app/wide_text.h"
#include "data/asset_file.h"
#include "renderer/platform_services.h"
#include "renderer/window/client_window.h"
#include "world/scene_renderer.h"

namespace quorvel::client {
namespace {

constexpr wchar_t kWindowTitle[] = L"Quorvel - standalone C++ client (Escape to close)";

world::SceneDrawOptions LocalDrawOptions() {
  world::SceneDrawOptions draw;
  draw.clear = 1;
  draw.fog = 1;
  draw.apply_color_bias = 1;
  draw.terrain_mode = 3;
  draw.timing = 0;
  draw.model_mode = 2;
  draw.terrain_only = 0;
  return draw;
}

std::vector<std::string> LoadedModulesUtf8() {
  std::vector<std::string> modules;
  for (const std::wstring& module : osk::renderer::LoadedModules()) {
    modules.push_back(data::PathToUtf8(std::filesystem::path(module)));
  }
  return modules;
}

}  // namespace

std::string RunLocalInspection(LaunchOptions options) {
  LocalScene scene;
  PrepareLocalScene(scene, options, LocalDataFolder(options, osk::renderer::ExecutableDirectory));

  // Declared before the window and the renderer, which are built on it: locals are destroyed in
  // reverse order, so the backend goes last.
  std::unique_ptr<osk::renderer::Backend> backend =
      CreateBackend(options.game.renderer_name, options.width, options.height, options.warp);
  osk::renderer::ClientWindow window(*backend, kWindowTitle, options.hidden, true, options.game.legacy_present);
  world::SceneRenderer renderer(*backend, [](const std::string& line) { WriteLogLine(line); });
  renderer.PrepareWorld(scene.map, scene.mesh, true, false);

  // A limit of 0 means no limit, and nobody can close a hidden window, so such a run draws one
  // frame.
  if (options.hidden && options.frame_limit == 0) options.frame_limit = 1;
  const auto start_time = std::chrono::steady_clock::now();
  // Set back 40 ms so that a real-clock run starts at 40 or later, as a fixed-step run does at
  // frame 0.
  const std::uint32_t start_tick = GetTickCount() - kFirstSimulationMs;
  std::uint32_t frame_count = 0;
  std::uint32_t last_time_ms = 0;
  world::SceneDrawStats stats;
  const world::SceneDrawOptions draw_options = LocalDrawOptions();

  const std::function<bool()> frame = [&] {
    if (!window.PumpMessages()) return false;
    // Comes before the simulation, because the camera rig reads the width and height this stores
    // in the options.
    ApplyTargetSize(scene, options, backend->TargetWidth(), backend->TargetHeight());
    const std::uint32_t time_ms = LocalSimulationTime(options, frame_count, GetTickCount(), start_tick);
    // Taken every frame, so a static view's queue cannot grow.
    const std::vector<osk::renderer::WindowEvent> events = window.TakeEvents();
    if (scene.mover) {
      const LocalFrameOutcome outcome =
          AdvanceLocalScene(scene, options, time_ms, last_time_ms, frame_count, start_tick, events);
      window.SetMouseCapture(outcome.capture_mouse);
      if (!outcome.title.empty()) window.SetTitle(Utf8ToWide(outcome.title));
    }
    last_time_ms = time_ms;
    stats = renderer.DrawFrame(scene.map, scene.mesh, scene.camera, DrawsOwnVehicle(scene), draw_options);
    window.Present(true, 1.0f);
    ++frame_count;
    // The count already includes the frame just presented, so a limit of 1 stops after one
    // drawing.
    if (options.frame_limit != 0 && frame_count >= options.frame_limit) return false;
    if (options.hidden) std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
    return true;
  };
  while (frame()) {
  }

  // Read back even when no output file was asked for, so a failed read-back always fails the run.
  std::vector<std::uint32_t> pixels;
  if (!backend->ReadPixels(pixels)) {
    const char* error = backend->LastError();
    throw std::runtime_error(error != nullptr ? error : "Cannot read back the frame");
  }
  if (!options.screenshot_file.empty()) {
    osk::renderer::WritePng(options.screenshot_file, backend->TargetWidth(), backend->TargetHeight(), pixels);
  }
  if (!options.report_file.empty()) {
    // The mover pointer is null for a static scene.
    WriteSceneReport({options,
                      scene.map,
                      scene.mesh,
                      scene.camera,
                      {stats.submitted_triangles, stats.culled_triangles},
                      frame_count,
                      pixels,
                      scene.mover.get(),
                      LoadedModulesUtf8()});
  }
  // Covers the frames, the read-back and the file writing, but not the loading.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
  return LocalSummaryText(scene, options, frame_count, elapsed);
}

}  // namespace quorvel::client
