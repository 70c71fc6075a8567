/*
 * Builds local scenes from a generated sample data folder, steps them in plain loops and checks
 * the motion, the refusals and the camera arithmetic that come out. The fixture writes that folder
 * once and its tests share it, so a test that needs other data must work on a copy. In both
 * driving tests the time of a frame comes from LocalSimulationTime and goes to AdvanceLocalScene
 * along with the time of the frame before. One run is compared with a pinned trace, the other is
 * measured against the land under the Tank.
 */
#include "app/local_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/input_script.h"
#include "data/map_loader.h"
#include "data/shape_asset.h"
#include "tests/app/golden_trace.h"
#include "tests/support/json_checker.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/sample_data/stored_zip_writer.h"

#ifndef QUORVEL_TEST_APP_DATA
#error "QUORVEL_TEST_APP_DATA names tests/app/data"
#endif

namespace quorvel::client {
namespace {

const std::filesystem::path kAppData = QUORVEL_TEST_APP_DATA;

// Reads in binary and drops a trailing carriage return itself, so CR LF and LF files give the same
// lines on every platform. A file that cannot be opened gives an empty list, which the line counts
// of the caller then catch.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class LocalSceneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new std::filesystem::path(test_support::UniqueTempPath("local_scene"));
    tools::WriteSampleDataFolder(*root_);
  }
  static void TearDownTestSuite() {
    // The folder has to go before the path object, since its name is read through root_.
    std::filesystem::remove_all(*root_);
    delete root_;
  }
  static std::filesystem::path* root_;
};

std::filesystem::path* LocalSceneTest::root_ = nullptr;

// The scripted drive of scripts/run at --step-ms 40, frame by frame as the
// local loop runs it. The golden trace was reviewed once (the Tank settles
// on its jets on the hilltop, drives ahead down the slope, jumps, turns) and
// pinned; QUORVEL_UPDATE_GOLDEN=1 rewrites it after a deliberate change.
TEST_F(LocalSceneTest, ScriptedDriveAtFortyMsMatchesTheGoldenTrace) {
  const std::filesystem::path trace = test_support::UniqueTempPath("hill_trace");
  LaunchOptions options;
  options.hidden = true;
  options.local_step_ms = 40;
  {
    // The scene lives in this inner block so that the mover, which opened the trace, is destroyed
    // before the file is read back.
    LocalScene scene;
    data::LoadWorldAssets(scene.map, *root_, options.map_name, options.scene_shape_name, options.texture_seed);
    const data::LandGrid& land = scene.map.land;
    const float x = land.extent_x / 2.0f;
    const float y = land.extent_y / 2.0f;
    scene.mover = std::make_unique<physics::LocalMovement>(
        scene.map, *root_, physics::LocalPose{{x, y, land.HeightAt(x, y) + 1.0f}, {}}, true);
    scene.mover->OpenTrace(trace);
    for (const auto& input : ReadInputScript(kAppData / "hill_drive_script.txt")) scene.mover->QueueInput(input);
    scene.scripted = true;
    std::uint32_t last = 0;
    for (std::uint32_t frame = 0; frame < 30; ++frame) {
      // With a step set, the clock value 123456 must leave no mark on the result: frame 0 gives
      // 40, frame 1 gives 80 and frame 29 gives 1200, which is also the mover's final time_ms.
      const std::uint32_t now = LocalSimulationTime(options, frame, 123456, 0);
      EXPECT_EQ(now, 40 * frame + 40);
      AdvanceLocalScene(scene, options, now, last, frame, 0, {});
      last = now;
    }
    EXPECT_EQ(scene.mover->step_count, 30u);
    EXPECT_EQ(scene.mover->time_ms, 1200u);
  }
  const std::vector<std::string> lines = ReadLines(trace);
  ASSERT_EQ(lines.size(), 31u);
  for (const std::string& line : lines) {
    std::string error;
    ASSERT_TRUE(osk::testing::ParseJson(line, &error)) << error << "\n" << line;
  }
  const std::filesystem::path golden = kAppData / "hill_drive_trace.jsonl";
  // Being set is enough, so even a value of 0 rewrites the golden file. The copy comes after the
  // count and JSON checks, which keep a malformed trace out of it, and before the comparison,
  // which then sees the trace on both sides.
  if (std::getenv("QUORVEL_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::copy_file(trace, golden, std::filesystem::copy_options::overwrite_existing);
  }
  const std::vector<std::string> expected = ReadLines(golden);
  // The loop indexes both lists with one i, so unequal lengths have to end the test here.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameTraceLine(lines[i], expected[i]);
  }
  std::filesystem::remove(trace);
}

// The local run of a new user: the Tank dropped upside down from 50 units
// over the hilltop with the controls still, as the command line below asks,
// frame by frame as the local loop runs it. It lands on its top and stays
// there: no corner ever sinks far into the land, its centre never does.
TEST_F(LocalSceneTest, UpsideDownDropStaysAboveTheLand) {
  const std::filesystem::path script = test_support::UniqueTempPath("still_script.txt");
  {
    std::ofstream out(script);
    out << "0 0 0 0 0 0 0 0\n";
  }
  LaunchOptions options;
  ParseOptions(options,
               {"--local", "--hidden", "--data", root_->string(), "--vehicle", "1024", "1024", "150", "--euler",
                "3.1415927", "0", "0", "--frames", "100", "--step-ms", "40", "--input-script", script.string()});
  LocalScene scene;
  PrepareLocalScene(scene, options, LocalDataFolder(options, [] { return std::filesystem::path(); }));
  ASSERT_TRUE(scene.mover);
  const data::LandGrid& land = scene.map.land;
  const physics::CollisionShape& shape = scene.mover->OwnedTank().shape;
  std::uint32_t last = 0;
  float deepest_corner = 0.0f;  // the furthest any corner went under the land
  for (std::uint32_t frame = 0; frame < options.frame_limit; ++frame) {
    SCOPED_TRACE(frame);
    const std::uint32_t now = LocalSimulationTime(options, frame, 0, 0);
    AdvanceLocalScene(scene, options, now, last, frame, 0, {});
    last = now;
    const physics::BodyState& tank = scene.mover->OwnedTank().state;
    ASSERT_GT(tank.position.z, land.HeightAt(tank.position.x, tank.position.y));
    for (const physics::Vector3& v : shape.vertices) {
      // The vertices are relative to the Tank, so each is turned by the orientation first and
      // moved by the position second; the other order would swing the position round as well.
      const physics::Vector3 corner = physics::Plus(tank.position, physics::Transform(tank.orientation, v));
      // Depth is taken straight down at the corner's own x and y. With land at 100 and the corner
      // at 99.9 it is 0.1; a corner in the air gives a negative number, which the starting 0 keeps
      // out.
      deepest_corner = std::max(deepest_corner, land.HeightAt(corner.x, corner.y) - corner.z);
    }
  }
  EXPECT_EQ(scene.mover->step_count, 100u);
  EXPECT_LT(deepest_corner, 0.25f);
  // Down on the land, its centre no more than a half-diagonal above it.
  const physics::BodyState& tank = scene.mover->OwnedTank().state;
  // An upper bound is enough here, as the loop has already ended the test if the centre was ever
  // at or below the land.
  const float height = tank.position.z - land.HeightAt(tank.position.x, tank.position.y);
  EXPECT_LT(height, 2.7f);
  std::filesystem::remove(script);
}

// Each case spoils the planes or the focal length and expects the same refusal. The mesh check
// after the catch is what shows the order: had the mesh been built first, its triangles would be
// there when the exception arrived.
TEST_F(LocalSceneTest, LensesThatCannotProjectAreRefusedBeforeTheMeshIsBuilt) {
  struct Case {
    const char* name;
    float near_plane;
    float far_plane;
    bool matrix;
    double focal;  // 0: not given
  };
  const Case cases[] = {
      {"near plane at zero", 0.0f, 100.0f, false, 0.0},
      {"near plane beyond the far plane", 100.0f, 50.0f, false, 0.0},
      {"near plane at zero with a matrix", 0.0f, 100.0f, true, 0.0},
      {"near plane beyond the far plane with a matrix", 100.0f, 50.0f, true, 0.0},
      {"negative focal length", 0.25f, 100.0f, false, -5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchOptions options;
    options.static_scene = true;
    options.near_plane = c.near_plane;
    options.far_plane = c.far_plane;
    options.matrix_given = c.matrix;
    options.camera_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Zero in the table leaves the option off, so just the last case hands over a focal length,
    // with planes that are in order.
    options.focal_given = c.focal != 0.0;
    options.focal_length = c.focal;
    LocalScene scene;
    try {
      PrepareLocalScene(scene, options, *root_);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid camera lens");
    }
    EXPECT_TRUE(scene.mesh.triangles.empty());
  }
}

// Driving needs the Tank's authored eye point; showing the Tank does not.
// The sample Tank has one at (0, 0.5, 2); a data folder whose Tank lost it
// can still be shown but not driven.
TEST_F(LocalSceneTest, MovementModeNeedsTheTanksEyePoint) {
  const std::filesystem::path eyeless = test_support::UniqueTempPath("eyeless_tank");
  std::filesystem::copy(*root_, eyeless, std::filesystem::copy_options::recursive);
  {
    // This zip replaces the copy's shapes.zip as a whole, so the shape of tile zero goes in next
    // to the Tank. The last case shows that these two are enough to prepare a static scene.
    tools::StoredZipWriter zip;
    zip.Add("tank_1", tools::EncodeShape(tools::BoxShape("tank_1", "tankbody", 1.5)));
    zip.Add(data::kTileZeroName, tools::EncodeShape(tools::BoxShape(data::kTileZeroName, data::kTileZeroName, 1.0)));
    tools::WriteBinaryFile(eyeless / "shapes.zip", zip.Finish());
  }
  struct Case {
    const char* name;
    const std::filesystem::path* data;
    bool static_scene;
    const char* error;  // null: prepared
  };
  const Case cases[] = {
      {"the sample Tank driven", root_, false, nullptr},
      {"a Tank without an eye driven", &eyeless, false, "Tank has no authored eye point"},
      {"a Tank without an eye shown", &eyeless, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchOptions options;
    options.static_scene = c.static_scene;
    LocalScene scene;
    try {
      PrepareLocalScene(scene, options, *c.data);
      EXPECT_EQ(c.error, nullptr) << "prepared";
    } catch (const std::runtime_error& e) {
      // Ends the test if no error was expected, since the string comparison below needs a text to
      // compare with.
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.error);
      continue;
    }
    // Compares pointers: the first row alone holds root_, so the eyeless Tank that was shown skips
    // the eye check.
    if (c.data == root_) {
      EXPECT_EQ(scene.eye_point.x, 0.0f);
      EXPECT_EQ(scene.eye_point.y, 0.5f);
      EXPECT_EQ(scene.eye_point.z, 2.0f);
    }
  }
  std::filesystem::remove_all(eyeless);
}

// The horizontal field stays the same while focal length over width does. Afterwards that is 360 /
// 480 = 0.75, the ratio that 720 has at a width of 960. The centre moves to half of each new side.
TEST(LocalSceneTimeTest, ResizeKeepsTheHorizontalField) {
  LocalScene scene;
  LaunchOptions options;
  scene.camera.focal = 720.0;
  ApplyTargetSize(scene, options, 480, 300);
  EXPECT_DOUBLE_EQ(scene.camera.focal, 360.0);
  EXPECT_DOUBLE_EQ(scene.camera.centre_x, 240.0);
  EXPECT_DOUBLE_EQ(scene.camera.centre_y, 150.0);
  EXPECT_EQ(options.width, 480u);
  // Without a step the time is the difference of the two clock values. With one they are ignored
  // and frames count on from 40 ms whatever the step is: 40 + 3 * 25 = 115, not 4 * 25 = 100.
  EXPECT_EQ(LocalSimulationTime(options, 0, 5000, 4000), 1000u);
  options.local_step_ms = 25;
  EXPECT_EQ(LocalSimulationTime(options, 3, 5000, 4000), 115u);
}

}  // namespace
}  // namespace quorvel::client
