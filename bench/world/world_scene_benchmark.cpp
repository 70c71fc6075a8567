// Building the world mesh of the sample map, and one frame's culling and
// level-of-detail choice for 500 model instances beside a plain loop over
// the same instances, so one run gives the ratio; then one whole frame of the
// scene renderer (preparation and drawing) on the validating backend with 64
// vehicles and 200 buildings in view, beside the backend's own cost of
// taking the same calls.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "data/asset_catalog.h"
#include "data/map_loader.h"
#include "data/world_assets.h"
#include "renderer/environment.h"
#include "tests/support/recording_backend.h"
#include "tests/support/sample_world.h"
#include "tools/sample_data/sample_data_set.h"
#include "world/camera.h"
#include "world/model_geometry.h"
#include "world/scene_renderer.h"
#include "world/world_mesh.h"

namespace {

using namespace quorvel::client;
using world::ModelInstance;
namespace environment = osk::renderer::environment;

constexpr int kInstances = 500;

data::WorldAssets& SampleAssets() {
  static data::WorldAssets* assets = [] {
    auto* loaded = new data::WorldAssets;
    quorvel::testing::LoadSampleWorld(*loaded,
                                      std::filesystem::temp_directory_path() / "quorvel_world_scene_benchmark");
    return loaded;
  }();
  return *assets;
}

void BuildSampleWorldMesh(benchmark::State& state) {
  const data::WorldAssets& assets = SampleAssets();
  for (auto _ : state) {
    world::WorldMesh mesh = world::BuildWorldMesh(assets, {});
    benchmark::DoNotOptimize(mesh.triangles.data());
  }
}
BENCHMARK(BuildSampleWorldMesh)->Unit(benchmark::kMillisecond);

// 500 tanks scattered over the map (a fixed pattern), the camera above one
// corner looking across it, as in play.
struct Frame {
  world::WorldMesh mesh;
  Camera camera;
  FrustumPlanes planes;

  Frame() {
    data::WorldAssets& assets = SampleAssets();
    const float extent = quorvel::tools::kSampleLandExtent;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int k = 0; k < kInstances; ++k) {
      const world::ModelPose pose{next() * extent, next() * extent, 20.0f, 0.0f, 0.0f, next() * 6.28f};
      mesh.AddModelInstance(assets.scene_shape, pose, k % 3, k == 0);
    }
    camera = MakeLookAtCamera({100, 100, 60}, {1000, 900, 0}, 640, 480);
    camera.far_plane = 3000.0f;
    planes = BuildFrustumPlanes(camera, 640, 480);
  }
};

void CullAndChooseDetail(benchmark::State& state) {
  Frame frame;
  std::size_t drawn = 0;
  for (auto _ : state) {
    drawn = 0;
    for (const ModelInstance& instance : frame.mesh.instances) {
      const environment::Matrix3 rotation =
          environment::RotationFromAngles({instance.pose.a0, instance.pose.a1, instance.pose.a2});
      if (IsModelOutsideFrustum(instance, rotation, frame.planes)) continue;
      const auto chosen = SelectModelLod(instance.geometry, instance, rotation, frame.camera, 1);
      drawn += chosen->triangle_count;
    }
    benchmark::DoNotOptimize(drawn);
  }
  state.counters["triangles"] = static_cast<double>(drawn);
  state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(CullAndChooseDetail)->Unit(benchmark::kMicrosecond);

// The floor: one pass over the same instances reading each pose and its
// camera depth.
void PlainLoopOverInstances(benchmark::State& state) {
  Frame frame;
  for (auto _ : state) {
    double sum = 0.0;
    for (const ModelInstance& instance : frame.mesh.instances) {
      const auto& f = frame.camera.view[1];
      sum += f[0] * instance.pose.x + f[1] * instance.pose.y + f[2] * instance.pose.z + f[3];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(PlainLoopOverInstances)->Unit(benchmark::kMicrosecond);

// The sample map with its model catalog, kept for the whole run.
struct SceneWorld {
  data::WorldAssets assets;
  std::unique_ptr<data::AssetCatalog> catalog;
  std::filesystem::path root = std::filesystem::temp_directory_path() / "quorvel_scene_renderer_benchmark";

  SceneWorld() {
    std::filesystem::remove_all(root);
    quorvel::tools::WriteSampleDataFolder(root);
    data::LoadWorldAssets(assets, root, quorvel::tools::kSampleMapName, "tank_1", 1);
    catalog = std::make_unique<data::AssetCatalog>(root);
  }
  ~SceneWorld() { std::filesystem::remove_all(root); }
};

// 64 vehicles and 200 buildings in a 400 x 400 patch in front of a camera
// that looks across it; the own tank is among the vehicles.
struct SceneFrame {
  SceneWorld world;
  world::WorldMesh mesh;
  Camera camera;
  osk::renderer::testing::RecordingBackend backend;
  std::unique_ptr<world::SceneRenderer> renderer;
  world::SceneDrawOptions options;

  SceneFrame() : mesh(world::BuildWorldMesh(world.assets, {})) {
    data::WorldAssets& assets = world.assets;
    std::uint32_t seed = 2024;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    const auto spot = [&](float heading) {
      const float x = 700.0f + 400.0f * next();
      const float y = 700.0f + 400.0f * next();
      return world::ModelPose{x, y, assets.land.HeightAt(x, y), 0.0f, 0.0f, heading};
    };
    const char* vehicles[] = {"tank_1", "tank_2"};
    const char* buildings[] = {"tower", "bunker", "crate"};
    for (int k = 0; k < 64; ++k) {
      mesh.AddModelInstance(world.catalog->LoadModel(vehicles[k % 2], assets), spot(6.28f * next()), k % 3 - 1, k == 0);
    }
    for (int k = 0; k < 200; ++k) {
      mesh.AddModelInstance(world.catalog->LoadModel(buildings[k % 3], assets), spot(0.0f), -1, false);
    }
    camera = MakeLookAtCamera({620, 620, 120}, {900, 900, 0}, 640, 480);
    camera.far_plane = mesh.VisibilityDistance(camera, 0.0f, 1.0f);
    backend.Initialize(640, 480);
    renderer = std::make_unique<world::SceneRenderer>(backend);
    renderer->lod_setting = 1;
    renderer->PrepareWorld(assets, mesh, true, false);
    options.clear = 1;
    options.fog = 1;
    options.apply_color_bias = 1;
  }
};

// Argument 1 applies the map's colour bias as the frame loop does: on the
// validating backend that is a processor-side tint of the whole 640 x 480
// buffer (the device does it on the GPU), so argument 0 shows the scene
// renderer's own cost.
void PrepareAndDrawSampleFrame(benchmark::State& state) {
  SceneFrame frame;
  frame.options.apply_color_bias = static_cast<std::uint8_t>(state.range(0));
  world::SceneDrawStats stats;
  for (auto _ : state) {
    frame.renderer->PrepareWorld(frame.world.assets, frame.mesh, false, false);
    stats = frame.renderer->DrawFrame(frame.world.assets, frame.mesh, frame.camera, true, frame.options);
    state.PauseTiming();
    frame.backend.ClearCalls();
    state.ResumeTiming();
  }
  state.counters["models_drawn"] = static_cast<double>(stats.model_instances - stats.models_rejected);
  state.counters["triangles"] = static_cast<double>(stats.submitted_triangles);
  state.counters["terrain_chunks"] = static_cast<double>(stats.terrain_chunks);
}
BENCHMARK(PrepareAndDrawSampleFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The floor: the validating backend taking the calls of one such frame,
// replayed without the scene renderer.
void BackendTakesTheSameCalls(benchmark::State& state) {
  SceneFrame frame;
  frame.renderer->DrawFrame(frame.world.assets, frame.mesh, frame.camera, true, frame.options);
  const std::vector<osk::renderer::testing::RecordingBackend::Call> calls = frame.backend.Calls();
  for (auto _ : state) {
    for (const auto& call : calls) {
      if (call.operation == "Draw") {
        frame.backend.Draw(call.vertices.data(), call.count, call.texture, call.state, call.primitive);
      } else if (call.operation == "DrawMesh") {
        frame.backend.DrawMesh(call.mesh, call.first, call.count, call.texture, call.state);
      }
    }
    state.PauseTiming();
    frame.backend.ClearCalls();
    state.ResumeTiming();
  }
}
BENCHMARK(BackendTakesTheSameCalls)->Unit(benchmark::kMicrosecond);

}  // namespace
