#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "physics/collision_detection.h"
#include "physics/shape_pair.h"
#include "tests/physics/shape_fixtures.h"
#include "tests/physics/terrain_brute_force.h"

namespace quorvel::client::physics {
namespace {

using testing::AllGroundTriangles;
using testing::At;
using testing::BoxShape;
using testing::BruteForceCrossings;
using testing::DistanceToFace;
using testing::DistanceToGround;
using testing::GroundTriangle;
using Pair = testing::TerrainPair;

// A 6 x 6 point land, 10 x 10 wide, with a bumpy surface and border tiles.
Heightfield BumpyLand() {
  std::vector<float> heights;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) heights.push_back(static_cast<float>((c * 7 + r * 3) % 5) * 0.4f);
  }
  return HeightfieldFromRows(6, 6, 10.0f, 10.0f, heights, "bumpy");
}

class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : seed_(seed) {}
  float Next() {  // [0, 1)
    seed_ = seed_ * 1664525u + 1013904223u;
    return static_cast<float>(seed_ >> 8) / 16777216.0f;
  }

 private:
  std::uint32_t seed_;
};

TEST(TerrainContactsTest, AgreeWithEveryCellTriangleAgainstEveryFace) {
  const Heightfield land = BumpyLand();
  const std::vector<GroundTriangle> ground = AllGroundTriangles(land);
  const CollisionShape with_tree = BoxShape(0.9f, 0.6f, 0.5f);
  CollisionShape flat = with_tree;
  flat.nodes.clear();
  Lcg random(7);
  int touching = 0, across_tiles = 0;
  for (int pose = 0; pose < 120; ++pose) {
    SCOPED_TRACE(pose);
    // Every fourth pose straddles the land's edge, where border tiles join.
    const float x = pose % 4 == 0 ? -1.0f + random.Next() * 2.0f : random.Next() * 10.0f;
    const float y = random.Next() * 10.0f;
    const float z = land.Sample(x, y).height + (random.Next() - 0.5f) * 2.0f;
    const BodyState body = At({x, y, z}, {random.Next() * 6.0f, random.Next() * 6.0f, random.Next() * 6.0f});
    const std::set<Pair> expected = BruteForceCrossings(body, flat, ground);

    // Without a tree: one contact for each crossing pair, and no other.
    const std::vector<Contact> contacts = TerrainContacts(body, flat, land);
    std::set<Pair> found;
    for (std::size_t n = 0; n < contacts.size(); ++n) {
      const Contact& c = contacts[n];
      EXPECT_EQ(c.index, static_cast<std::int32_t>(n));
      EXPECT_TRUE(c.kind == 0 || c.kind == 1);
      EXPECT_TRUE(found.insert({c.other_feature, c.face}).second) << "pair reported twice";
      EXPECT_LT(DistanceToFace(body, flat, c.face, c.point), 1e-3);
      EXPECT_LT(DistanceToGround(ground, c.other_feature, c.point), 1e-3);
      if (c.other_feature >= 50) ++across_tiles;  // the 6 x 6 land has features 0..49
    }
    EXPECT_EQ(found, expected);

    // With a tree: the same terrain triangles are touched, by real crossings.
    const std::vector<Contact> walked = TerrainContacts(body, with_tree, land);
    std::set<std::int32_t> features, expected_features;
    for (const Pair& p : expected) expected_features.insert(p.first);
    for (std::size_t n = 0; n < walked.size(); ++n) {
      const Contact& c = walked[n];
      EXPECT_EQ(c.index, static_cast<std::int32_t>(n));
      features.insert(c.other_feature);
      EXPECT_LT(DistanceToFace(body, with_tree, c.face, c.point), 1e-3);
      EXPECT_LT(DistanceToGround(ground, c.other_feature, c.point), 1e-3);
      // The face's own normal, turned into the world, and its opposite.
      const Vector3 n_face =
          Transform(body.orientation, ShapeTriangle(with_tree, static_cast<std::uint64_t>(c.face)).normal);
      EXPECT_NEAR(c.face_normal.z, n_face.z, 1e-6);
      EXPECT_NEAR(c.normal.z, -n_face.z, 1e-6);
    }
    EXPECT_EQ(features, expected_features);

    Contact first, first_walked;
    EXPECT_EQ(FirstTerrainContact(body, flat, land, first), !expected.empty());
    EXPECT_EQ(FirstTerrainContact(body, with_tree, land, first_walked), !expected.empty());
    if (!expected.empty()) {
      ++touching;
      EXPECT_EQ(expected.count({first.other_feature, first.face}), 1u);
      EXPECT_EQ(expected_features.count(first_walked.other_feature), 1u);
    }
  }
  EXPECT_GT(touching, 40);
  EXPECT_GT(across_tiles, 0);
}

// The search keeps a shape's faces for the next search of the same shape:
// two shapes of as many triangles, searched in turn at each pose, each give
// their own crossings.
TEST(TerrainContactsTest, ShapesSearchedInTurnEachGiveTheirOwnCrossings) {
  const Heightfield land = BumpyLand();
  const std::vector<GroundTriangle> ground = AllGroundTriangles(land);
  CollisionShape shapes[2] = {BoxShape(0.9f, 0.6f, 0.5f), BoxShape(0.4f, 1.2f, 0.7f)};
  for (CollisionShape& shape : shapes) shape.nodes.clear();
  Lcg random(11);
  int touching = 0;
  for (int pose = 0; pose < 20; ++pose) {
    SCOPED_TRACE(pose);
    const float x = 1.0f + random.Next() * 8.0f;
    const float y = 1.0f + random.Next() * 8.0f;
    const float z = land.Sample(x, y).height + (random.Next() - 0.5f);
    const BodyState body = At({x, y, z}, {random.Next() * 6.0f, random.Next() * 6.0f, random.Next() * 6.0f});
    for (const CollisionShape& shape : shapes) {
      std::set<Pair> found;
      for (const Contact& c : TerrainContacts(body, shape, land)) found.insert({c.other_feature, c.face});
      EXPECT_EQ(found, BruteForceCrossings(body, shape, ground));
      if (!found.empty()) ++touching;
    }
  }
  EXPECT_GT(touching, 10);
}

TEST(TerrainContactsTest, BodyFrameCellsMatchTheWorldCells) {
  const Heightfield land = BumpyLand();
  const BodyState body = At({3.1f, 4.7f, 1.3f}, {0.4f, 1.1f, 2.5f});
  for (std::int32_t r = 1; r < 4; ++r) {
    for (std::int32_t c = 1; c < 5; ++c) {
      SCOPED_TRACE(c * 10 + r);
      const auto world = land.CellTriangles(c, r);
      const auto local = CellTrianglesLocal(body, land, 1, 1, c, r);
      for (int t = 0; t < 2; ++t) {
        const Triangle& w = world[static_cast<std::size_t>(t)];
        const Triangle& l = local[static_cast<std::size_t>(t)];
        EXPECT_EQ(l.index, w.index);
        EXPECT_TRUE(l.has_plane);
        const Vector3 back[3] = {Plus(body.position, Transform(body.orientation, l.v0)),
                                 Plus(body.position, Transform(body.orientation, l.v1)),
                                 Plus(body.position, Transform(body.orientation, l.v2))};
        const Vector3 expected[3] = {w.v0, w.v1, w.v2};
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(back[k].x, expected[k].x, 1e-5);
          EXPECT_NEAR(back[k].y, expected[k].y, 1e-5);
          EXPECT_NEAR(back[k].z, expected[k].z, 1e-5);
        }
        // Away from the ground, as the world cell's normal.
        const Vector3 n = Transform(body.orientation, l.normal);
        EXPECT_NEAR(n.x, w.normal.x, 1e-5);
        EXPECT_NEAR(n.y, w.normal.y, 1e-5);
        EXPECT_NEAR(n.z, w.normal.z, 1e-5);
        EXPECT_NEAR(Dot(l.normal, l.v1) + l.plane_offset, 0.0f, 1e-5);
      }
    }
  }
}

TEST(TerrainContactsTest, ShapelessBodyTouchesThroughItsSamplePoints) {
  // Flat ground at height 2.
  const Heightfield ground = HeightfieldFromRows(3, 3, 8.0f, 8.0f, std::vector<float>(9, 2.0f), "flat");
  CollisionShape points;  // no vertices, no triangles
  points.sample_points = {{0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, -0.4f}, {0.0f, 0.0f, -1.0f}};
  struct Case {
    const char* name;
    float z;
    bool touches;
    std::int32_t face;
  };
  const Case cases[] = {
      {"all above", 3.5f, false, -1},
      {"second point exactly on the ground", 2.4f, true, 1},
      {"third point below", 2.9f, true, 2},
      {"all below: the first in order", 0.5f, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyState body = At({3.0f, 3.0f, c.z});
    EXPECT_TRUE(TileContacts(body, points, ground).empty());
    EXPECT_TRUE(TerrainContacts(body, points, ground).empty());
    Contact contact;
    ASSERT_EQ(FirstTerrainContact(body, points, ground, contact), c.touches);
    if (!c.touches) continue;
    EXPECT_EQ(contact.face, c.face);
    const float x = c.face == 1 ? 3.5f : 3.0f;
    EXPECT_EQ(contact.point.x, x);
    EXPECT_EQ(contact.point.y, 3.0f);
    EXPECT_EQ(contact.point.z, 2.0f);
    EXPECT_EQ(contact.normal.z, 1.0f);
    EXPECT_EQ(contact.alt_normal.z, 1.0f);
    EXPECT_EQ(contact.face_normal.z, -1.0f);
    EXPECT_TRUE(contact.other_feature == 0 || contact.other_feature == 1);
  }
  // Nothing to test against an invalid terrain.
  Contact contact;
  EXPECT_FALSE(FirstTerrainContact(At({0.0f, 0.0f, -5.0f}), points, Heightfield(), contact));
}

TEST(TerrainContactsTest, FaceThroughFlatGroundGivesItsContacts) {
  // A box half sunk into flat ground at height 0 touches it with its four
  // side faces only; every contact lies on the ground line of a side face.
  const Heightfield ground = HeightfieldFromRows(5, 5, 8.0f, 8.0f, std::vector<float>(25, 0.0f), "flat");
  const CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  const BodyState body = At({3.3f, 3.7f, 0.1f});
  const std::vector<Contact> contacts = TerrainContacts(body, box, ground);
  ASSERT_FALSE(contacts.empty());
  for (const Contact& c : contacts) {
    EXPECT_NEAR(c.point.z, 0.0f, 1e-6);
    EXPECT_GE(c.face, 4);  // faces 0..3 are the top and the bottom
    EXPECT_NEAR(c.face_normal.z, 0.0f, 1e-6);
    EXPECT_NEAR(c.alt_normal.z, 1.0f, 1e-6);
  }
  const BodyState lifted = At({3.3f, 3.7f, 0.6f});
  EXPECT_TRUE(TerrainContacts(lifted, box, ground).empty());
  Contact c;
  EXPECT_FALSE(FirstTerrainContact(lifted, box, ground, c));
}

// Root: a small and a large floor triangle in z = 0 (normal +z); its front child holds a wall
// in x = 0 above the floor, its back child a wall in x = 0.5 reaching from
// below the floor to above it, so that a walk into the wrong child shows.
CollisionShape SplitShape() {
  CollisionShape shape;
  shape.vertices = {{-5, -5, 0},       {5, -5, 0},       {0, 5, 0},     // floor
                    {0, -1, 1},        {0, 1, 1},        {0, 0, 3},     // front wall
                    {0.5f, -1, -1.5f}, {0.5f, 1, -1.5f}, {0.5f, 0, 3},  // back wall
                    {-0.5f, -1, 0},    {0.5f, -1, 0},    {0, 1, 0}};    // small floor
  shape.triangles = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}};
  shape.nodes.resize(3);
  shape.nodes[0].triangles = {3, 0};
  shape.nodes[0].front = 1;
  shape.nodes[0].back = 2;
  shape.nodes[1].triangles = {1};
  shape.nodes[2].triangles = {2};
  testing::FillNodeBounds(shape);
  return shape;
}

Triangle Flat(Vector3 v0, Vector3 v1, Vector3 v2, Vector3 normal) {
  Triangle t;
  t.v0 = v0;
  t.v1 = v1;
  t.v2 = v2;
  t.normal = normal;
  t.plane_offset = -Dot(normal, v0);
  t.has_plane = true;
  return t;
}

TEST(TerrainContactsTest, TreeWalkTakesTheSidesTheTriangleReaches) {
  const CollisionShape shape = SplitShape();
  const BodyState body;  // at the origin, unturned: body frame = world
  struct Expected {
    std::int32_t face, kind, sub_index;
    Vector3 point;
  };
  struct Case {
    const char* name;
    Triangle ground;
    std::vector<Expected> contacts;
  };
  const Case cases[] = {
      // Wholly in front of the floor's plane: only the front wall is tried;
      // its edge from (0, 0, 3) to (0, -1, 1) passes z = 2 at y = -0.5.
      {"above the root plane", Flat({-2, -2, 2}, {2, -2, 2}, {0, 2, 2}, {0, 0, 1}), {{1, 0, 2, {0.0f, -0.5f, 2.0f}}}},
      // Standing across the floor: the small floor's edge 2-0 passes y = 0
      // at x = -0.25; the ground's edge 0-2 meets z = 0 at x = -2 + 2/6,
      // inside the large floor, which settles the root; then the front wall
      // (its bottom edge meets y = 0), then the back wall (the ground's edge
      // 0-1 meets x = 0.5 inside it).
      {"across the root plane",
       Flat({-2, 0, -1}, {2, 0, -1}, {0, 0, 5}, {0, 1, 0}),
       {{3, 0, 2, {-0.25f, 0.0f, 0.0f}},
        {0, 1, 0, {-2.0f + 2.0f / 6.0f, 0.0f, 0.0f}},
        {1, 0, 0, {0.0f, 0.0f, 1.0f}},
        {2, 1, 0, {0.5f, 0.0f, -1.0f}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Contact> out;
    TerrainTriangleTest test;
    test.state = &body;
    test.shape = &shape;
    test.triangle = c.ground;
    test.feature = 77;
    test.out = &out;
    EXPECT_FALSE(test.CollectNodeContacts(0, 0));
    ASSERT_EQ(out.size(), c.contacts.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(out[k].face, c.contacts[k].face);
      EXPECT_EQ(out[k].kind, c.contacts[k].kind);
      EXPECT_EQ(out[k].sub_index, c.contacts[k].sub_index);
      EXPECT_EQ(out[k].other_feature, 77);
      EXPECT_EQ(out[k].index, -1);
      EXPECT_NEAR(out[k].point.x, c.contacts[k].point.x, 1e-6);
      EXPECT_NEAR(out[k].point.y, c.contacts[k].point.y, 1e-6);
      EXPECT_NEAR(out[k].point.z, c.contacts[k].point.z, 1e-6);
    }
    // The first-contact form stops at the first of them.
    std::vector<Contact> first;
    test.out = &first;
    test.stop_at_first = true;
    EXPECT_TRUE(test.CollectNodeContacts(0, 0));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].face, c.contacts[0].face);
  }
}

TEST(TerrainContactsTest, MalformedTreeEndsTheWalk) {
  // A cycle through the root and an index past the end of the node list.
  const Heightfield ground = HeightfieldFromRows(5, 5, 8.0f, 8.0f, std::vector<float>(25, 0.0f), "flat");
  CollisionShape box = BoxShape(0.5f, 0.5f, 0.5f);
  box.nodes[5].back = 0;
  box.nodes[2].front = 40;
  box.triangles.push_back({0, 1, 99});  // names a vertex the shape lacks
  box.nodes[3].triangles.push_back(12);
  const BodyState body = At({3.3f, 3.7f, 0.1f});
  EXPECT_FALSE(TerrainContacts(body, box, ground).empty());
  Contact c;
  EXPECT_TRUE(FirstTerrainContact(body, box, ground, c));
}

}  // namespace
}  // namespace quorvel::client::physics
