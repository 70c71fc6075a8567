// Building the world mesh of the sample map, and one frame's culling and
// level-of-detail choice for 500 model instances beside a plain loop over
// the same instances, so one run gives the ratio.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "data/world_assets.h"
#include "renderer/environment.h"
#include "tests/support/sample_world.h"
#include "tools/sample_data/sample_data_set.h"
#include "world/camera.h"
#include "world/model_geometry.h"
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

}  // namespace
