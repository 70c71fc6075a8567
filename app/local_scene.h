#pragma once

// The local inspection modes without their window: the scene's set-up and
// the simulation part of each frame. `--local` drives the Tank offline over
// the map; `--static` only shows the scene.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "data/world_assets.h"
#include "physics/frame_time_splitter.h"
#include "physics/local_movement.h"
#include "renderer/window/window_event.h"
#include "settings/control_bindings.h"
#include "world/camera.h"
#include "world/local_camera.h"
#include "world/world_mesh.h"

namespace quorvel::client {

/// The simulation clock starts this far ahead of the start tick.
inline constexpr std::uint32_t kFirstSimulationMs = 40;

/// The objects of one local run, in the order they are built.
struct LocalScene {
  data::WorldAssets map;
  world::WorldMesh mesh;
  Camera camera;
  ControlBindings controls;
  physics::LocalCamera rig;
  physics::FrameTimeSplitter splitter{0};
  std::unique_ptr<physics::LocalMovement> mover;  // local movement only
  physics::Vector3 eye_point;
  bool scripted = false;      // an input script drives the Tank
  bool fixed_camera = false;  // --matrix, --camera or --look-at
};

/// `--data`, else "data" beside the executable.
std::filesystem::path LocalDataFolder(const LaunchOptions& options,
                                      const std::function<std::filesystem::path()>& executable_directory);

/// Loads the map, places vehicle and camera, builds the mesh, the mover, the
/// obstacles and the eye point. Throws std::runtime_error before anything is
/// shown: a bad lens, table, script row or shape ends the run here.
void PrepareLocalScene(LocalScene& scene, LaunchOptions& options, const std::filesystem::path& data_folder);

/// Simulation time of a frame: `--step-ms` S gives S x frame + 40; otherwise
/// the tick count since the start tick.
std::uint32_t LocalSimulationTime(const LaunchOptions& options, std::uint32_t frame_count, std::uint32_t now_tick,
                                  std::uint32_t start_tick);

/// A new render-target size keeps the horizontal field: the focal length
/// scales with the width and the image is recentred.
void ApplyTargetSize(LocalScene& scene, LaunchOptions& options, std::uint32_t width, std::uint32_t height);

/// What the window should do after the simulation part of a frame.
struct LocalFrameOutcome {
  bool capture_mouse = false;
  std::string title;  // empty: leave the title
};

/// Steps the Tank through the time since the last frame with the window's
/// events (dropped while a script drives), follows it with the mesh's first
/// model and the camera rig. Does nothing in the static mode.
LocalFrameOutcome AdvanceLocalScene(LocalScene& scene, LaunchOptions& options, std::uint32_t time_ms,
                                    std::uint32_t last_time_ms, std::uint32_t frame_count, std::uint32_t start_tick,
                                    const std::vector<osk::renderer::WindowEvent>& events);

/// The view from the cockpit hides the own vehicle.
bool DrawsOwnVehicle(const LocalScene& scene);

/// The two summary lines of a finished run.
std::string LocalSummaryText(const LocalScene& scene, const LaunchOptions& options, std::uint32_t frames,
                             double elapsed_seconds);

}  // namespace quorvel::client
