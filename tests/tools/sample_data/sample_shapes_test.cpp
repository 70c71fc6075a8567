// Every collision shape the sample data holds, on the sample land: the tree
// walk finds what the brute-force search finds.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "data/asset_archive.h"
#include "data/land_grid.h"
#include "physics/collision_detection.h"
#include "physics/collision_shape_loader.h"
#include "physics/heightfield.h"
#include "tests/physics/shape_fixtures.h"
#include "tests/physics/terrain_brute_force.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::tools {
namespace {

namespace physics = client::physics;
using physics::BodyState;
using physics::CollisionShape;
using physics::Vector3;

constexpr float kPi = 3.14159265f;

// Holds one folder of sample shapes for the whole suite. The tests only read from it, so they can
// share it and run in any order.
class SampleShapesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new std::filesystem::path(test_support::UniqueTempPath("sample_shapes"));
    std::filesystem::remove_all(*root_);
    WriteSampleShapes(*root_);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*root_);
    delete root_;
  }

  static std::vector<std::string> EntryNames() {
    const client::data::AssetArchive archive(*root_ / "shapes.zip");
    std::vector<std::string> names;
    for (const auto& entry : archive.Entries()) names.push_back(entry.first);
    return names;
  }

  // A pointer, so that the path is made in SetUpTestSuite and freed in TearDownTestSuite rather
  // than at program start and exit.
  static std::filesystem::path* root_;
};

std::filesystem::path* SampleShapesTest::root_ = nullptr;

TEST_F(SampleShapesTest, EveryNodesFacesLieInItsPlane) {
  for (const std::string& name : EntryNames()) {
    SCOPED_TRACE(name);
    const CollisionShape shape = physics::LoadCollisionShape(*root_, name);
    ASSERT_FALSE(shape.nodes.empty());
    // Triangle indices met so far, across all nodes of the shape. No index may be inserted twice,
    // and the final count must equal the shape's triangle count, so together the two checks put
    // every triangle in exactly one node.
    std::set<std::uint32_t> placed;
    for (const physics::ShapeNode& node : shape.nodes) {
      ASSERT_FALSE(node.triangles.empty());
      // The node's first triangle supplies the plane that all its other triangles are measured
      // against.
      const physics::Triangle plane = physics::ShapeTriangle(shape, node.triangles[0]);
      for (const std::uint32_t t : node.triangles) {
        EXPECT_TRUE(placed.insert(t).second) << "triangle " << t << " in two nodes";
        const physics::TriangleIndices& corners = shape.triangles[t];
        for (const std::uint32_t v : {corners.a, corners.b, corners.c}) {
          // Compared with zero exactly, without a tolerance, so normals and offsets must come out
          // free of rounding error. With normal (0, 0, 1) and offset -2, a corner at z = 2 gives 2
          // - 2 = 0 and passes, while z = 2.001 fails.
          EXPECT_EQ(physics::Dot(plane.normal, shape.vertices[v]) + plane.plane_offset, 0.0f) << "triangle " << t;
        }
      }
    }
    EXPECT_EQ(placed.size(), shape.triangles.size());
  }
}

// Each shape sunk so that its lowest corner is 0.5 units under the land below
// that corner, at several places and attitudes (upside down among them).
TEST_F(SampleShapesTest, TerrainWalkAgreesWithTheBruteForceSearch) {
  const physics::Heightfield land =
      physics::BuildLandHeightfield(client::data::ParseLand(SampleLandText()), "sample land");
  // Gathered once, since the land stays the same for all placements: five places times eight
  // attitudes make 40 per shape.
  const std::vector<physics::testing::GroundTriangle> ground = physics::testing::AllGroundTriangles(land);
  struct Place {
    float x, y;
  };
  // The hilltop, slopes, a hollow, and the land's edge where a border tile joins.
  const Place places[] = {{1024.0f, 1024.0f}, {700.0f, 1210.0f}, {1450.0f, 380.0f}, {250.0f, 1700.0f}, {3.0f, 900.0f}};
  const Vector3 attitudes[] = {{0.0f, 0.0f, 0.0f},       {kPi, 0.0f, 0.0f},        {kPi / 2.0f, 0.0f, 0.3f},
                               {0.6f, 0.4f, 1.1f},       {2.2f, -0.7f, 2.5f},      {kPi, 0.3f, -1.2f},
                               {0.0f, kPi / 2.0f, 0.0f}, {-kPi / 3.0f, 2.8f, 0.7f}};
  for (const std::string& name : EntryNames()) {
    const CollisionShape shape = physics::LoadCollisionShape(*root_, name);
    for (const Place& place : places) {
      for (const Vector3& attitude : attitudes) {
        SCOPED_TRACE(name + " at " + std::to_string(place.x) + ", " + std::to_string(place.y) + " turned " +
                     std::to_string(attitude.x) + ", " + std::to_string(attitude.y) + ", " +
                     std::to_string(attitude.z));
        BodyState body = physics::testing::At({place.x, place.y, 0.0f}, attitude);
        // The body still stands at height 0 here, so lowest.z is the corner's height relative to
        // the body's position. On a tie the first corner found is kept.
        Vector3 lowest = physics::WorldVertices(body, shape)[0];
        for (const Vector3& v : physics::WorldVertices(body, shape)) {
          if (v.z < lowest.z) lowest = v;
        }
        // With land at 10 and the lowest corner at -2, the body goes to 10 + 2 - 0.5 = 11.5, which
        // puts that corner at 9.5. Moving straight up or down changes neither which corner is
        // lowest nor the land point below it.
        body.position.z = land.Sample(lowest.x, lowest.y).height - lowest.z - 0.5f;

        const std::set<physics::testing::TerrainPair> expected =
            physics::testing::BruteForceCrossings(body, shape, ground);
        // Without a crossing, two empty sets would agree and the comparison below would prove
        // nothing.
        ASSERT_FALSE(expected.empty());
        std::set<std::int32_t> expected_features;
        // Only the ground triangle of each pair is kept, so one crossed by several faces counts
        // once.
        for (const auto& pair : expected) expected_features.insert(pair.first);

        std::set<std::int32_t> features;
        for (const physics::Contact& c : physics::TerrainContacts(body, shape, land)) {
          features.insert(c.other_feature);
          // On the face it names and on the land, never beside the body.
          EXPECT_LT(physics::testing::DistanceToFace(body, shape, c.face, c.point), 1e-3) << "face " << c.face;
          EXPECT_LT(physics::testing::DistanceToGround(ground, c.other_feature, c.point), 1e-3);
          // Takes the contact point back into the shape's own axes, undoing first the body's
          // position and then its turn, so that it can be held against the shape's min and max.
          const Vector3 local = physics::TransformTransposed(body.orientation, physics::Minus(c.point, body.position));
          for (const auto& [value, low, high] :
               {std::tuple{local.x, shape.min.x, shape.max.x}, std::tuple{local.y, shape.min.y, shape.max.y},
                std::tuple{local.z, shape.min.z, shape.max.z}}) {
            EXPECT_GE(value, low - 1e-3f);
            EXPECT_LE(value, high + 1e-3f);
          }
        }
        // Set equality catches both a ground triangle the walk missed and one it reported without
        // a crossing.
        EXPECT_EQ(features, expected_features);

        physics::Contact first;
        ASSERT_TRUE(physics::FirstTerrainContact(body, shape, land, first));
        // Any of the crossed ground triangles will do, as the test does not fix which one is
        // reported first.
        EXPECT_EQ(expected_features.count(first.other_feature), 1u);
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::tools
