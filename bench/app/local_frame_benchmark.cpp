// The client's own work in one frame of `--local` on the sample map at
// 960 x 720: the Tank's steps, the camera rig and the scene renderer's frame
// on the validating backend (which only records, so no driver time is in
// the figure), beside the movement alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/local_scene.h"
#include "tests/support/recording_backend.h"
#include "tools/sample_data/sample_data_set.h"
#include "world/scene_renderer.h"

namespace {

using namespace quorvel::client;

constexpr std::uint32_t kFrameMs = 16;

struct LocalRun {
  std::filesystem::path root = std::filesystem::temp_directory_path() / "quorvel_local_frame_benchmark";
  LaunchOptions options;
  LocalScene scene;
  osk::renderer::testing::RecordingBackend backend;
  std::unique_ptr<world::SceneRenderer> renderer;
  world::SceneDrawOptions draw;
  std::uint32_t frame = 0;
  std::uint32_t last_ms = 0;

  LocalRun() {
    std::filesystem::remove_all(root);
    quorvel::tools::WriteSampleDataFolder(root);
    options.hidden = true;
    options.local_step_ms = kFrameMs;
    options.camera_mode = 1;
    PrepareLocalScene(scene, options, root);
    // Full drive ahead with a little turn, as a player holding the keys.
    physics::ControlInput input;
    input.sequence = 1;
    input.controls.move = 1.0f;
    input.controls.turn = 0.2f;
    input.controls.jet = 0.8f;
    scene.mover->QueueInput(input);
    scene.scripted = true;
    backend.Initialize(options.width, options.height);
    renderer = std::make_unique<world::SceneRenderer>(backend);
    renderer->PrepareWorld(scene.map, scene.mesh, true, false);
    draw.clear = 1;
    draw.fog = 1;
    // The device applies the colour bias on the GPU; the validating backend
    // would tint the whole buffer on the processor instead.
    draw.apply_color_bias = 0;
  }
  ~LocalRun() { std::filesystem::remove_all(root); }

  void Advance() {
    const std::uint32_t now = LocalSimulationTime(options, frame, 0, 0);
    AdvanceLocalScene(scene, options, now, last_ms, frame, 0, {});
    last_ms = now;
    ++frame;
  }
};

void LocalFrameWithScene(benchmark::State& state) {
  LocalRun run;
  world::SceneDrawStats stats;
  for (auto _ : state) {
    run.Advance();
    run.renderer->PrepareWorld(run.scene.map, run.scene.mesh, false, false);
    stats =
        run.renderer->DrawFrame(run.scene.map, run.scene.mesh, run.scene.camera, DrawsOwnVehicle(run.scene), run.draw);
    state.PauseTiming();
    run.backend.ClearCalls();
    state.ResumeTiming();
  }
  state.counters["triangles"] = static_cast<double>(stats.submitted_triangles);
}
BENCHMARK(LocalFrameWithScene)->Unit(benchmark::kMicrosecond);

void LocalFrameMovementOnly(benchmark::State& state) {
  LocalRun run;
  for (auto _ : state) run.Advance();
}
BENCHMARK(LocalFrameMovementOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
