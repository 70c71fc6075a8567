/*
 * Runs LocalMovement against a sample data folder: building the tank, spawn resolution, the shape
 * name rule, obstacle ids, input order and the step trace. The fixture writes the folder and loads
 * the map once, and the tests build their own movers from those shared assets, so a test that
 * alters the assets has to put them back before it ends. Outcomes are read from the mover's public
 * state, from the exceptions it throws or, for the trace, from the JSON lines it leaves on disk.
 */
#include "physics/local_movement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/map_loader.h"
#include "data/world_assets.h"
#include "tests/support/json_checker.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/sample_data/sample_tables.h"

namespace quorvel::client::physics {
namespace {

// The sample data folder with the map loaded once for the whole suite.
class LocalMovementTest : public ::testing::Test {
 protected:
  // The sample files have to be on disk before LoadWorldAssets reads the folder, so that call
  // comes last.
  static void SetUpTestSuite() {
    root_ = new std::filesystem::path(test_support::UniqueTempPath("local_movement"));
    tools::WriteSamplePalette(*root_);
    tools::WriteSampleBitmapPacks(*root_);
    tools::WriteSampleShapes(*root_);
    tools::WriteSampleMap(*root_);
    tools::WriteSampleMovementTables(*root_);
    assets_ = new data::WorldAssets;
    data::LoadWorldAssets(*assets_, *root_, tools::kSampleMapName, "tank_1", 1);
  }
  // The folder is removed first, while root_ still holds its path. It has to last until here
  // because the tests pass root_ to the movers they build.
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*root_);
    delete assets_;
    delete root_;
  }

  // Half the land extent in x and y puts the tank in the middle of the map.
  static LocalPose Centre() {
    const float half = tools::kSampleLandExtent / 2.0f;
    return {{half, half, 200.0f}, {0.0f, 0.0f, 0.5f}};
  }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. The assets are
  // not const, which lets a test rename the scene shape.
  static std::filesystem::path* root_;
  static data::WorldAssets* assets_;
};

std::filesystem::path* LocalMovementTest::root_ = nullptr;
data::WorldAssets* LocalMovementTest::assets_ = nullptr;

// A file that cannot be opened gives an empty list, so a missing trace shows up as a wrong line
// count.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// With the last argument false the tank keeps the height of the pose, so exactly 200 must come
// back.
TEST_F(LocalMovementTest, BuildsTheTankFromTheDataFolder) {
  LocalMovement mover(*assets_, *root_, Centre(), false);
  ASSERT_EQ(mover.bodies.size(), 1u);
  const PhysicsBody& tank = mover.OwnedTank();
  EXPECT_EQ(tank.state.position.z, 200.0f);
  EXPECT_EQ(tank.state.entity_type, 0);
  EXPECT_EQ(tank.jet_level, 0.3f);
  EXPECT_EQ(tank.controls.jet, 0.3f);
  EXPECT_EQ(tank.vehicle_class, 1);
  // tank_1 takes the second team's jets.
  EXPECT_EQ(tank.support_jets[0].position.x, TankSupportJetsTeam2()[0].position.x);
  // rfind with position 0 can match only at the start, so this is a prefix test; the checksum
  // after it is left open.
  EXPECT_EQ(mover.collider.rfind("tank_1:crc32=", 0), 0u) << mover.collider;
  EXPECT_EQ(mover.defaults.configuration.rfind("standalone-tank-v1:tank_jet_fast_react.atbl=", 0), 0u);
  EXPECT_NE(tank.state.mass, 1.0f);  // the box mass of the shape
}

// The pose starts at -500, and the result is compared with the terrain height under the same x and
// y. Only being above the ground is required, not an exact height.
TEST_F(LocalMovementTest, SpawnResolutionLiftsATankBuriedInTheGround) {
  LocalPose pose = Centre();
  pose.position.z = -500.0f;
  LocalMovement mover(*assets_, *root_, pose, true);
  EXPECT_GT(mover.OwnedTank().state.position.z, mover.terrain.Sample(pose.position.x, pose.position.y).height);
}

TEST_F(LocalMovementTest, OnlyTheTwoTanksCanBeDriven) {
  // The same map with another scene shape name.
  data::WorldAssets& crate = *assets_;
  // Kept as a copy because crate refers to the shared assets and the name is overwritten twice
  // below.
  const std::string tank_name = crate.scene_shape.name;
  crate.scene_shape.name = "crate";
  try {
    LocalMovement mover(crate, *root_, Centre(), false);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Local movement currently supports tank_1 and tank_2");
  }
  // A shape that does not exist reports the archive, not the name rule.
  crate.scene_shape.name = "no_such_shape";
  try {
    LocalMovement mover(crate, *root_, Centre(), false);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).find("Local movement currently supports"), std::string::npos) << e.what();
  }
  // Later tests build tanks from the same assets and need the real name back.
  crate.scene_shape.name = tank_name;
}

TEST_F(LocalMovementTest, ObstaclesTakeIdsInOrderEvenWhenOneFails) {
  LocalMovement mover(*assets_, *root_, Centre(), false);
  mover.AddObstacle(*root_, "crate", {{100.0f, 100.0f, 10.0f}, {}});
  // The failed call still uses up id 3: crate gets 2, this one takes 3 and throws, tower gets 4,
  // and the next free id is 5.
  EXPECT_THROW(mover.AddObstacle(*root_, "no_such_shape", {}), std::runtime_error);
  mover.AddObstacle(*root_, "tower", {{300.0f, 100.0f, 10.0f}, {}});
  ASSERT_NE(mover.FindBody(2), nullptr);
  EXPECT_EQ(mover.FindBody(3), nullptr);
  ASSERT_NE(mover.FindBody(4), nullptr);
  EXPECT_EQ(mover.FindBody(2)->motion_kind, 1);
  EXPECT_EQ(mover.FindBody(4)->vehicle_class, 0);
  EXPECT_EQ(mover.next_obstacle_id, 5u);
}

TEST_F(LocalMovementTest, RefusedInputsThrow) {
  LocalMovement mover(*assets_, *root_, Centre(), false);
  ControlInput input;
  input.sequence = 1;
  mover.QueueInput(input);
  EXPECT_THROW(mover.QueueInput(input), std::runtime_error);  // same sequence again
}

TEST_F(LocalMovementTest, TraceHasMetadataThenOneJsonLinePerStep) {
  const std::filesystem::path folder = test_support::UniqueTempPath("local_trace");
  // The test does not create "deeper", so OpenTrace has to make the missing parent folder.
  const std::filesystem::path path = folder / "deeper" / "trace.jsonl";
  {
    // The inner block destroys the mover before the trace is read back.
    LocalMovement mover(*assets_, *root_, Centre(), true);
    mover.OpenTrace(path);
    ControlInput forward;
    forward.sequence = 1;
    forward.controls.move = 1.0f;
    forward.controls.jet = 0.3f;
    mover.QueueInput(forward);
    // The first step has a different length from the other two, which shows that each trace line
    // carries its own duration.
    mover.Step(37);
    mover.Step(40);
    mover.Step(40);
    EXPECT_EQ(mover.step_count, 3u);
    EXPECT_TRUE(mover.events.empty());
  }
  const std::vector<std::string> lines = ReadLines(path);
  // One metadata line plus three steps; the loop below starts at 1, so the line index equals the
  // tick.
  ASSERT_EQ(lines.size(), 4u);
  std::string error;
  const auto meta = osk::testing::ParseJson(lines[0], &error);
  ASSERT_TRUE(meta) << error;
  const auto* m = meta->Find("metadata");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Find("collider")->text.rfind("tank_1:crc32=", 0), 0u);
  EXPECT_EQ(m->Find("physics_version")->text, BuildReferenceVehicleDefaults().physics_version);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const auto step = osk::testing::ParseJson(lines[i], &error);
    ASSERT_TRUE(step) << error;
    EXPECT_EQ(step->Find("tick")->number, static_cast<double>(i));
    EXPECT_EQ(step->Find("duration_ms")->number, i == 1 ? 37.0 : 40.0);
    EXPECT_EQ(step->Find("pre")->Find("orientation")->items.size(), 9u);
    EXPECT_EQ(step->Find("events")->kind, osk::testing::JsonValue::Kind::kArray);
  }
  // Each step starts where the one before ended.
  const auto first = osk::testing::ParseJson(lines[1]);
  const auto second = osk::testing::ParseJson(lines[2]);
  // Compares the digits as written, not parsed numbers, so the position must carry over without
  // any change.
  EXPECT_EQ(first->Find("post")->Find("position")->items[0].text, second->Find("pre")->Find("position")->items[0].text);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvel::client::physics
