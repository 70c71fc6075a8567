/*
 * Sets up a local scene and advances it frame by frame without touching the window. Preparation
 * loads the map, places the vehicle and camera, and builds the mesh and, unless the scene is
 * static, the mover; it must run before the per-frame functions. The options are working state as
 * well as input: the vehicle's pose and the target size are written back to them, and the mesh and
 * camera are updated from there. A null mover marks a static scene.
 */
#include "app/local_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "app/input_script.h"
#include "data/file_paths.h"
#include "data/map_loader.h"

namespace quorvel::client {
namespace {

using osk::renderer::WindowEvent;
using osk::renderer::WindowEventKind;
using physics::Vector3;

// Names only: PrepareLocalScene adds them to the map's list of opened files in movement mode, and
// nothing is opened through this array.
constexpr const char* kLocalDataFiles[] = {"tables/tank_jet_fast_react.atbl",
                                           "tables/tank_jet_slow_react.atbl",
                                           "tables/tank_jet_speed.pcw",
                                           "tables/tank_jet_height.pcw",
                                           "tables/tank_jet_height_consider.pcw",
                                           "tables/tank_jet_abate.pcw",
                                           "tables/tank_speed_roll.pcw",
                                           "tables/tank_jet_misc.misc",
                                           "keymap",
                                           "keymap_tank"};

Vector3 ToVector(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

world::ModelPose PoseOf(const LaunchOptions& options) {
  return {options.vehicle_position[0], options.vehicle_position[1], options.vehicle_position[2],
          options.vehicle_angles[0],   options.vehicle_angles[1],   options.vehicle_angles[2]};
}

// The focal length and image centre the options fix, and always the planes.
void ApplyLensOptions(Camera& camera, const LaunchOptions& options) {
  // The values below overwrite the camera's own, so this has to run again after each step that
  // rebuilds or updates the camera.
  if (options.focal_given) camera.focal = options.focal_length;
  if (options.centre_given) {
    camera.centre_x = options.centre_x;
    camera.centre_y = options.centre_y;
  }
  camera.near_plane = options.near_plane;
  camera.far_plane = options.far_plane;
}

// Without a given position, puts the vehicle at the middle of the land with its lowest vertex 1
// unit above the ground. The search starts at 0, so a model wholly above its origin counts as
// reaching down to 0. With ground at 20 and a lowest vertex of -1.5, z becomes 20 + 1.5 + 1 =
// 22.5.
void PlaceVehicle(const data::WorldAssets& map, LaunchOptions& options) {
  if (options.vehicle_given) return;
  const data::LandGrid& land = map.land;
  const float x = land.extent_x / 2.0f;
  const float y = land.extent_y / 2.0f;
  float lowest = 0.0f;
  for (const Vector3& v : map.scene_shape.second_mesh.vertices) lowest = std::min(lowest, v.z);
  options.vehicle_position = {x, y, land.HeightAt(x, y) - lowest + 1.0f};
}

// Looks at the vehicle unless told otherwise, so PlaceVehicle must have filled in the position
// first. The default eye is a fixed offset from the target: looking at (100, 100, 10) puts it at
// (62, 52, 38).
void PlaceCamera(Camera& camera, const LaunchOptions& options) {
  const Vector3 look_at = options.look_at_given ? ToVector(options.look_at) : ToVector(options.vehicle_position);
  const Vector3 eye = options.camera_given ? ToVector(options.camera_position)
                                           : Vector3{look_at.x - 38.0f, look_at.y - 48.0f, look_at.z + 28.0f};
  // A given matrix replaces eye and target altogether. Its 12 values fill the view row by row,
  // four to a row, so value 7 goes to row 1, column 3.
  if (options.matrix_given) {
    camera = Camera{};
    for (int i = 0; i < 12; ++i) camera.view[i / 4][i % 4] = options.camera_matrix[static_cast<std::size_t>(i)];
    camera.focal = options.focal_length;
    camera.centre_x = options.centre_x;
    camera.centre_y = options.centre_y;
  } else {
    camera = MakeLookAtCamera(eye, look_at, options.width, options.height);
  }
  ApplyLensOptions(camera, options);
  // Written as negated comparisons so that a NaN fails too. Equal near and far planes are also
  // refused.
  if (!(camera.near_plane > 0.0f) || !(camera.near_plane < camera.far_plane) || !(camera.focal > 0.0)) {
    throw std::runtime_error("Invalid camera lens");
  }
}

// Needs the finished mesh and, in movement mode, the mover, so PrepareLocalScene calls it after
// both are built.
void AddObstacles(LocalScene& scene, const LaunchOptions& options, const std::filesystem::path& data_folder) {
  for (const ObstacleSpec& obstacle : options.obstacles) {
    data::WorldAssets second;
    data::LoadWorldAssets(second, data_folder, options.map_name, obstacle.shape, options.texture_seed);
    // A texture name the map already holds keeps the map's bitmap. New ones are copied, because
    // the obstacle's assets are gone at the end of this pass.
    for (const auto& entry : second.textures.Order()) {
      const auto& [name, bitmap] = entry.get();
      if (scene.map.textures.Find(name) == nullptr) scene.map.textures.Insert(name, data::Bitmap(bitmap));
    }
    const world::ModelPose pose{obstacle.x, obstacle.y, obstacle.z, obstacle.roll, obstacle.pitch, obstacle.yaw};
    scene.mesh.AddModelInstance(second.scene_shape, pose, -1, false);
    // The mover gets the same shape and pose as the drawn model, so the two agree. A static scene
    // has just the drawn one.
    if (scene.mover) {
      scene.mover->AddObstacle(data_folder, obstacle.shape,
                               {{obstacle.x, obstacle.y, obstacle.z}, {obstacle.roll, obstacle.pitch, obstacle.yaw}});
    }
  }
}

}  // namespace

// The callback runs only when no data folder was given.
std::filesystem::path LocalDataFolder(const LaunchOptions& options,
                                      const std::function<std::filesystem::path()>& executable_directory) {
  return options.data_folder.empty() ? executable_directory() / "data" : options.data_folder;
}

// The order matters: the vehicle's position decides the default camera, and both the mesh and the
// mover start from the pose in the options.
void PrepareLocalScene(LocalScene& scene, LaunchOptions& options, const std::filesystem::path& data_folder) {
  data::LoadWorldAssets(scene.map, data_folder, options.map_name, options.scene_shape_name, options.texture_seed);
  PlaceVehicle(scene.map, options);
  PlaceCamera(scene.camera, options);
  // Any one of these options stops AdvanceLocalScene from moving the camera with the rig.
  scene.fixed_camera = options.matrix_given || options.camera_given || options.look_at_given;

  scene.mesh = world::BuildWorldMesh(scene.map, PoseOf(options));
  // The scene shape is drawn as the vehicle's model instead.
  scene.mesh.triangles.resize(scene.mesh.terrain_triangles);
  // Added ahead of the obstacles, since AdvanceLocalScene takes the front instance to be the
  // vehicle and moves it each frame.
  scene.mesh.AddModelInstance(scene.map.scene_shape, PoseOf(options), -1, true);

  if (!options.static_scene) {
    const physics::LocalPose pose{ToVector(options.vehicle_position), ToVector(options.vehicle_angles)};
    scene.mover = std::make_unique<physics::LocalMovement>(scene.map, data_folder, pose, !options.vehicle_given);
    scene.controls.LoadKeymaps(data_folder, 0);
    scene.rig.SetMode(options.camera_mode, scene.mover->OwnedTank().state,
                      scene.controls.ControlValue("camera_distance"));
    for (const char* file : kLocalDataFiles) {
      // Named with the system's separators, as the tables' reader joins them.
      scene.map.opened_files.push_back(data::FullPath(data_folder / std::filesystem::path(file).make_preferred()));
    }
    if (!options.trace_file.empty()) scene.mover->OpenTrace(options.trace_file);
    // The whole script is queued before the first step. The scripted flag then keeps window input
    // out of the mover's queue.
    for (const physics::ControlInput& input : ReadInputScript(options.input_script_file)) {
      scene.mover->QueueInput(input);
    }
    scene.scripted = !options.input_script_file.empty();
  } else if (!options.trace_file.empty() || !options.input_script_file.empty()) {
    // A static scene has no mover to record or to feed.
    throw std::runtime_error("Movement trace/script requires movement mode");
  }

  AddObstacles(scene, options, data_folder);

  // The loop does not stop at a match, so the last marker named "eye" wins. Only movement mode
  // insists on one, as the rig needs it.
  bool has_eye = false;
  for (const data::ShapeMarker& marker : scene.map.scene_shape.second_mesh.markers) {
    if (marker.name != "eye") continue;
    scene.eye_point = {marker.x, marker.y, marker.z};
    has_eye = true;
  }
  if (!has_eye && scene.mover) throw std::runtime_error("Tank has no authored eye point");
}

// A fixed step ignores the real clock, so a step of 16 gives frame 3 the time 16 x 3 + 40 = 88.
// The real-clock difference is unsigned and stays right when the tick count wraps past zero.
std::uint32_t LocalSimulationTime(const LaunchOptions& options, std::uint32_t frame_count, std::uint32_t now_tick,
                                  std::uint32_t start_tick) {
  if (options.local_step_ms != 0) return options.local_step_ms * frame_count + kFirstSimulationMs;
  return now_tick - start_tick;
}

// Widening from 1000 to 1500 turns a focal length of 800 into 1200. An unchanged size returns
// early, which keeps an image centre set through the options.
void ApplyTargetSize(LocalScene& scene, LaunchOptions& options, std::uint32_t width, std::uint32_t height) {
  if (width == options.width && height == options.height) return;
  scene.camera.focal *= static_cast<double>(width) / static_cast<double>(options.width);
  scene.camera.centre_x = width * 0.5;
  scene.camera.centre_y = height * 0.5;
  options.width = width;
  options.height = height;
}

// Input is queued before the steps that consume it, and the model and camera follow only after the
// last step, so both show the Tank's new pose.
LocalFrameOutcome AdvanceLocalScene(LocalScene& scene, LaunchOptions& options, std::uint32_t time_ms,
                                    std::uint32_t last_time_ms, std::uint32_t frame_count, std::uint32_t start_tick,
                                    const std::vector<WindowEvent>& events) {
  LocalFrameOutcome outcome;
  if (!scene.mover) return outcome;
  physics::LocalMovement& mover = *scene.mover;
  ControlBindings& controls = scene.controls;

  const std::vector<std::int32_t> steps = scene.splitter.Split(time_ms);
  // Marks the stretch this frame simulates, taken before stepping: from 1000 with steps of 10 and
  // 10, it runs to 1020.
  const std::uint64_t before = mover.time_ms;
  std::uint64_t after = before;
  for (const std::int32_t step : steps) after += static_cast<std::uint64_t>(step);

  if (!scene.scripted) {
    // Each event lands at its place within this frame's stretch of simulated time.
    const auto event_time = [&](std::uint32_t tick) {
      // Counts back from the end of the stretch by the event's age. With an end of 1020, a frame
      // time of 1025 and an event at 1018, the result is 1013. The sum is signed because it can
      // drop below zero. A fixed step lets the frame time part from the tick count, and the clamp
      // then holds the event inside the stretch.
      const std::int64_t t = static_cast<std::int64_t>(after) + static_cast<std::uint32_t>(tick - start_tick) -
                             static_cast<std::int64_t>(time_ms);
      return static_cast<std::uint64_t>(
          std::clamp<std::int64_t>(t, static_cast<std::int64_t>(before), static_cast<std::int64_t>(after)));
    };
    float x = 0.0f;
    float y = 0.0f;
    float wheel = 0.0f;
    for (const WindowEvent& event : events) {
      if (event.kind == WindowEventKind::Key) {
        controls.HandleKey(event.key, event.down, event_time(event.time));
      } else if (event.kind == WindowEventKind::FocusLost) {
        // Keys let go while another window has the focus send no key-up here, so they would
        // otherwise stay held.
        controls.ReleaseAll(event_time(event.time));
      } else if (event.kind == WindowEventKind::MouseDelta) {
        // Mouse movement is summed into one pointer move per frame, stamped with the end of the
        // stretch.
        x += event.x;
        y += event.y;
        wheel += event.wheel;
      }
    }
    controls.HandlePointer(x, y, wheel, after);
    for (const physics::ControlInput& input : controls.TakeQueuedInputs()) mover.QueueInput(input);
  }
  outcome.capture_mouse = controls.mouse_control && !options.hidden && !scene.scripted;

  for (const std::int32_t step : steps) mover.Step(step);

  const physics::BodyState& tank = mover.OwnedTank().state;
  // Written back so that PoseOf gives the model the new pose and later readers of the options see
  // it.
  options.vehicle_position = {tank.position.x, tank.position.y, tank.position.z};
  options.vehicle_angles = {tank.euler.x, tank.euler.y, tank.euler.z};
  if (!scene.mesh.instances.empty()) scene.mesh.instances.front().pose = PoseOf(options);

  // One pass for each camera change requested since the last frame. The mode advances under a
  // fixed camera too, though the view then stays put.
  for (int cycles = controls.TakeCameraCycles(); cycles > 0; --cycles) {
    scene.rig.SetMode(static_cast<std::uint32_t>(scene.rig.mode) + 1, tank, controls.ControlValue("camera_distance"));
  }
  if (!scene.fixed_camera) {
    // The rig gets the whole frame time, not the split steps. Lens options are applied afterwards
    // so that given values win over the rig's.
    scene.rig.Update(scene.camera, tank, mover.terrain, scene.eye_point, controls.ControlValue("camera_distance"),
                     controls.ControlValue("zoom_level"), time_ms - last_time_ms, options.width, options.height);
    ApplyLensOptions(scene.camera, options);
  }

  // The title is renewed on frames 0, 15, 30 and so on; in between it stays empty, which leaves
  // the window's title alone.
  if (frame_count % 15 == 0) {
    const physics::Vector3& v = tank.velocity;
    const double speed =
        std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y + static_cast<double>(v.z) * v.z);
    char title[160];
    // Control values are shown as percentages cut toward zero, so 0.5 reads 50%. Text too long for
    // the buffer is cut short but still terminated.
    std::snprintf(title, sizeof title, "Quorvel | speed %.1f | drive %d%% | hover %d%% | F2 camera | Escape close",
                  speed, static_cast<int>(controls.ControlValue("forward_thrust") * 100.0f),
                  static_cast<int>(controls.ControlValue("upward_thrust") * 100.0f));
    outcome.title = title;
  }
  return outcome;
}

// False only when the rig is in mode 0 and actually steers the camera; a static scene or a fixed
// camera shows the vehicle.
bool DrawsOwnVehicle(const LocalScene& scene) { return !(scene.mover && scene.rig.mode == 0 && !scene.fixed_camera); }

// Triangle counts come from the mesh as it stands at the end of the run, and both lines end with a
// line feed.
std::string LocalSummaryText(const LocalScene& scene, const LaunchOptions& options, std::uint32_t frames,
                             double elapsed_seconds) {
  std::ostringstream out;
  out << "Loaded " << options.map_name << " and " << options.scene_shape_name << ": " << scene.mesh.terrain_triangles
      << " terrain triangles, " << scene.mesh.vehicle_triangles << " vehicle triangles, "
      << scene.map.textures.Textures().size() << " source textures.\n";
  out << "Rendered " << frames << " frame(s) in " << elapsed_seconds << " s. Clean shutdown.\n";
  return out.str();
}

}  // namespace quorvel::client
