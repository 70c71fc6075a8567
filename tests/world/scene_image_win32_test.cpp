// The sample map drawn by the scene renderer on the Direct3D 11 device (WARP)
// with the client's own shader programs, compared with the reviewed image
// tests/world/golden/sample_map_scene.png. QUORVEL_WRITE_GOLDEN=1 rewrites
// the image instead; look at it before committing it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/environment.h"
#include "renderer/platform_services.h"
#include "tests/support/png_decode_win32.h"
#include "tests/support/sample_world.h"
#include "tests/support/unique_temp_path.h"
#include "world/camera.h"
#include "world/model_geometry.h"
#include "world/scene_renderer.h"
#include "world/world_mesh.h"

namespace quorvel::client::world {
namespace {

int Channel(std::uint32_t word, int shift) { return static_cast<int>((word >> shift) & 0xFFu); }

// Two words differ visibly: some channel by more than a rasteriser's rounding.
bool FarApart(std::uint32_t a, std::uint32_t b) {
  for (const int shift : {0, 8, 16}) {
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > 24) return true;
  }
  return false;
}

// Screen pixels [x0, x1) x [y0, y1), grown from projected points.
struct ScreenBox {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  void Add(const physics::Vector3& world, const Camera& camera) {
    const ProjectedPoint p = ProjectPoint(world, camera);
    x0 = std::min(x0, p.screen_x);
    y0 = std::min(y0, p.screen_y);
    x1 = std::max(x1, p.screen_x);
    y1 = std::max(y1, p.screen_y);
  }
};

// The box of a model instance: the eight corners of its bounds as placed.
ScreenBox ModelBox(const ModelInstance& instance, const Camera& camera) {
  const ModelGeometry& model = *instance.geometry;
  const ModelPose& pose = instance.pose;
  const auto rotation = osk::renderer::environment::RotationFromAngles({pose.a0, pose.a1, pose.a2});
  ScreenBox box;
  for (int k = 0; k < 8; ++k) {
    const osk::renderer::environment::Vector corner{(k & 1) != 0 ? model.bounds_max.x : model.bounds_min.x,
                                                    (k & 2) != 0 ? model.bounds_max.y : model.bounds_min.y,
                                                    (k & 4) != 0 ? model.bounds_max.z : model.bounds_min.z};
    const auto turned = rotation.Apply(corner);
    box.Add({turned.x + pose.x, turned.y + pose.y, turned.z + pose.z}, camera);
  }
  return box;
}

// Within each model's box the picture must match the reviewed one closely:
// a model moved or left out leaves its box showing the ground instead.
void ExpectModelsWhereTheyWere(const std::vector<std::uint32_t>& pixels, const std::vector<std::uint32_t>& expected,
                               const std::vector<ScreenBox>& boxes) {
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE("model " + std::to_string(i));
    const ScreenBox& box = boxes[i];
    const int x0 = std::max(0, static_cast<int>(std::floor(box.x0)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(box.y0)) - 1);
    const int x1 = std::min(640, static_cast<int>(std::ceil(box.x1)) + 1);
    const int y1 = std::min(480, static_cast<int>(std::ceil(box.y1)) + 1);
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    std::size_t far_off = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x);
        if (FarApart(pixels[at], expected[at])) ++far_off;
      }
    }
    const auto area = static_cast<std::size_t>((x1 - x0) * (y1 - y0));
    EXPECT_LE(far_off, area / 20) << "pixels far from the reviewed image in the box " << x0 << "," << y0 << " - " << x1
                                  << "," << y1;
  }
}

class SceneImageTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(SceneImageTest, SampleMapFromAFixedCamera) {
  data::WorldAssets assets;
  quorvel::testing::LoadSampleWorld(assets, quorvel::test_support::UniqueTempPath("quorvel_scene_image"));
  const data::LandGrid& land = assets.land;
  // The player's tank on the slope in front of the camera, four more (one
  // per team colour) further on, looking across the map towards its hill.
  const auto on_ground = [&land](float x, float y, float heading) {
    return ModelPose{x, y, land.HeightAt(x, y), 0.0f, 0.0f, heading};
  };
  WorldMesh mesh = BuildWorldMesh(assets, on_ground(462, 381, 0.8f));
  const float spots[4][2] = {{494, 389}, {470, 420}, {515, 430}, {540, 470}};
  for (int team = -1; team <= 2; ++team) {
    const float* spot = spots[team + 1];
    mesh.AddModelInstance(assets.scene_shape, on_ground(spot[0], spot[1], 0.5f * static_cast<float>(team)), team,
                          false);
  }

  osk::renderer::D3d11Backend backend;
  ASSERT_TRUE(backend.Initialize(640, 480, true, nullptr, 1, 0, nullptr, false)) << backend.LastError();
  SceneRenderer renderer(backend);
  renderer.PrepareWorld(assets, mesh, true, false);
  Camera camera =
      MakeLookAtCamera({420, 330, land.HeightAt(420, 330) + 40.0f}, {560, 500, land.HeightAt(560, 500)}, 640, 480);
  camera.far_plane = mesh.VisibilityDistance(camera, 0.0f, 1.0f);
  SceneDrawOptions options;
  options.clear = 1;
  options.fog = 1;
  options.apply_color_bias = 1;
  const SceneDrawStats stats = renderer.DrawFrame(assets, mesh, camera, true, options);
  EXPECT_EQ(stats.model_instances, 4u);
  EXPECT_GT(stats.terrain_chunks, 0u);
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(backend.ReadLogicalPixels(pixels)) << backend.LastError();
  // The player's tank is part of the world triangles, the others instances.
  std::vector<ScreenBox> models(1);
  for (std::size_t t = mesh.terrain_triangles; t < mesh.triangles.size(); ++t) {
    for (const physics::Vector3& corner : mesh.triangles[t].position) models[0].Add(corner, camera);
  }
  for (const ModelInstance& instance : mesh.instances) models.push_back(ModelBox(instance, camera));

  const std::filesystem::path golden = std::filesystem::path(QUORVEL_WORLD_GOLDEN_DIR) / "sample_map_scene.png";
  if (std::getenv("QUORVEL_WRITE_GOLDEN") != nullptr) {
    osk::renderer::WritePng(golden, 640, 480, pixels);
    GTEST_SKIP() << "wrote " << golden.string();
  }
  UINT width = 0;
  UINT height = 0;
  const std::vector<std::uint32_t> expected = quorvel::test_support::DecodePng(golden, width, height);
  ASSERT_EQ(width, 640u);
  ASSERT_EQ(height, 480u);
  ASSERT_EQ(expected.size(), pixels.size());
  // Rasterisers may round an edge or a filter step differently: a few
  // pixels may differ, and the rest only slightly.
  std::size_t far_off = 0;
  double total = 0.0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    int worst = 0;
    for (const int shift : {0, 8, 16}) {
      const int d = std::abs(Channel(pixels[i], shift) - Channel(expected[i], shift));
      worst = std::max(worst, d);
      total += d;
    }
    if (worst > 24) ++far_off;
  }
  EXPECT_LE(far_off, pixels.size() / 200) << "pixels far from the reviewed image";
  EXPECT_LE(total / (3.0 * static_cast<double>(pixels.size())), 1.5) << "mean channel difference";
  ExpectModelsWhereTheyWere(pixels, expected, models);
}

}  // namespace
}  // namespace quorvel::client::world
