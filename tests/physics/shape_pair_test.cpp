#include "physics/shape_pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "physics/collision_mesh.h"
#include "physics/work_budget.h"
#include "tests/physics/shape_fixtures.h"

namespace quorvel::client::physics {
namespace {

using testing::BoxShape;
using testing::FillNodeBounds;

struct Found {
  Vector3 point;
  std::int32_t i;
  std::int32_t j;
};

class RecordingSink : public ContactSink {
 public:
  explicit RecordingSink(bool stop) : stop_(stop) {}
  bool AddContact(const Vector3& x, const Vector3&, const Vector3&, std::int32_t i, std::int32_t j) override {
    found.push_back({x, i, j});
    return stop_;
  }
  std::vector<Found> found;

 private:
  bool stop_;
};

// The same contacts in the same order, bit for bit.
void ExpectSameContacts(const RecordingSink& a, const RecordingSink& b) {
  ASSERT_EQ(a.found.size(), b.found.size());
  for (std::size_t n = 0; n < a.found.size(); ++n) {
    EXPECT_EQ(a.found[n].i, b.found[n].i);
    EXPECT_EQ(a.found[n].j, b.found[n].j);
    EXPECT_EQ(std::memcmp(&a.found[n].point, &b.found[n].point, sizeof(Vector3)), 0);
  }
}

// Exactly one contact, at `point` bit for bit, between faces i and j.
void ExpectOneContact(const RecordingSink& sink, const Vector3& point, std::int32_t i, std::int32_t j) {
  ASSERT_EQ(sink.found.size(), 1u);
  EXPECT_EQ(sink.found[0].point.x, point.x);
  EXPECT_EQ(sink.found[0].point.y, point.y);
  EXPECT_EQ(sink.found[0].point.z, point.z);
  EXPECT_EQ(sink.found[0].i, i);
  EXPECT_EQ(sink.found[0].j, j);
}

// A shape of one node listing every triangle, the first one's plane its own.
CollisionShape OneNodeShape(std::vector<Vector3> vertices, std::vector<TriangleIndices> triangles) {
  CollisionShape shape;
  shape.vertices = std::move(vertices);
  shape.triangles = std::move(triangles);
  shape.nodes.resize(1);
  for (std::uint32_t t = 0; t < shape.triangles.size(); ++t) shape.nodes[0].triangles.push_back(t);
  FillNodeBounds(shape);
  return shape;
}

// One node whose plane, z = 0, is set by triangle 0, far from the origin;
// triangle 1, the face under test, has the corners given, off that plane.
CollisionShape FaceOffItsNodesPlane(const Vector3& a, const Vector3& b, const Vector3& c) {
  return OneNodeShape({{2.0f, 2.0f, 0.0f}, {3.0f, 2.0f, 0.0f}, {2.0f, 3.0f, 0.0f}, a, b, c}, {{0, 1, 2}, {3, 4, 5}});
}

ShapePair MakePair(const CollisionShape& first, const CollisionShape& second, const Vector3& euler,
                   const Vector3& offset, ContactSink& sink) {
  ShapePair pair;
  pair.first_shape = &first;
  pair.second_shape = &second;
  pair.rotation = Matrix3::FromEuler(euler);
  pair.translation = offset;
  pair.sink = &sink;
  return pair;
}

// A triangle of the second shape moved into the first frame, plane recomputed.
Triangle MovedTriangle(const ShapePair& pair, std::uint32_t k) {
  Triangle t = ShapeTriangle(*pair.second_shape, k);
  t.v0 = pair.ToFirstFrame(t.v0);
  t.v1 = pair.ToFirstFrame(t.v1);
  t.v2 = pair.ToFirstFrame(t.v2);
  t.normal = Transform(pair.rotation, t.normal);
  t.plane_offset = -Dot(t.normal, t.v0);
  return t;
}

double DistanceToPlane(const Triangle& t, const Vector3& p) {
  return std::fabs(static_cast<double>(t.normal.x) * (p.x - t.v0.x) + static_cast<double>(t.normal.y) * (p.y - t.v0.y) +
                   static_cast<double>(t.normal.z) * (p.z - t.v0.z));
}

TEST(ShapePairTest, TreeWalkAgreesWithEveryTrianglePair) {
  const CollisionShape first = BoxShape(1.0f, 1.5f, 0.75f);
  const CollisionShape second = BoxShape(0.6f, 0.4f, 1.1f);
  std::uint32_t seed = 12345;
  const auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  int poses_with_contacts = 0;
  for (int pose = 0; pose < 300; ++pose) {
    SCOPED_TRACE(pose);
    const Vector3 euler{next() * 6.28f, next() * 6.28f, next() * 6.28f};
    const Vector3 offset{(next() - 0.5f) * 4.0f, (next() - 0.5f) * 5.0f, (next() - 0.5f) * 3.5f};
    RecordingSink sink(false);
    const ShapePair pair = MakePair(first, second, euler, offset, sink);
    std::set<std::pair<std::int32_t, std::int32_t>> crossing_pairs;
    std::set<std::int32_t> crossing_second;
    for (std::uint32_t i = 0; i < first.triangles.size(); ++i) {
      for (std::uint32_t j = 0; j < second.triangles.size(); ++j) {
        Vector3 x;
        if (TriangleCrossing(ShapeTriangle(first, i), MovedTriangle(pair, j), x)) {
          crossing_pairs.insert({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
          crossing_second.insert(static_cast<std::int32_t>(j));
        }
      }
    }
    EXPECT_FALSE(pair.WalkNodePair(0, 0, 0));
    std::set<std::int32_t> found_second;
    for (const Found& f : sink.found) {
      EXPECT_TRUE(crossing_pairs.count({f.i, f.j})) << f.i << " " << f.j;
      EXPECT_LT(DistanceToPlane(ShapeTriangle(first, static_cast<std::uint32_t>(f.i)), f.point), 1e-4);
      EXPECT_LT(DistanceToPlane(MovedTriangle(pair, static_cast<std::uint32_t>(f.j)), f.point), 1e-4);
      found_second.insert(f.j);
    }
    EXPECT_EQ(found_second, crossing_second);
    if (!sink.found.empty()) ++poses_with_contacts;
  }
  EXPECT_GT(poses_with_contacts, 50);  // the poses really exercise crossings
}

// One pair carried from pose to pose, as a sweep's trials carry it: each
// walk finds its own pose's crossings (every triangle pair tried), and the
// measured meshes' faces, with the faces they rule out passed over, give
// the very contacts the shapes alone give, bit for bit.
TEST(ShapePairTest, OnePairMovedFromPoseToPoseFindsEachPosesCrossings) {
  const CollisionShape first = BoxShape(1.0f, 1.5f, 0.75f);
  const CollisionShape second = BoxShape(0.6f, 0.4f, 1.1f);
  CollisionMesh first_mesh, second_mesh;
  first_mesh.Measure(first);
  second_mesh.Measure(second);
  RecordingSink sink(false), plain_sink(false);
  ShapePair pair = MakePair(first, second, {}, {}, sink);
  pair.first_mesh = &first_mesh;
  pair.second_mesh = &second_mesh;
  ShapePair plain = MakePair(first, second, {}, {}, plain_sink);
  std::uint32_t seed = 777;
  const auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  int poses_with_contacts = 0;
  for (int pose = 0; pose < 100; ++pose) {
    SCOPED_TRACE(pose);
    const Vector3 euler{next() * 6.28f, next() * 6.28f, next() * 6.28f};
    const Vector3 offset{(next() - 0.5f) * 4.0f, (next() - 0.5f) * 5.0f, (next() - 0.5f) * 3.5f};
    pair.rotation = plain.rotation = Matrix3::FromEuler(euler);
    pair.translation = plain.translation = offset;
    sink.found.clear();
    plain_sink.found.clear();
    std::set<std::pair<std::int32_t, std::int32_t>> crossing_pairs;
    std::set<std::int32_t> crossing_second;
    for (std::uint32_t i = 0; i < first.triangles.size(); ++i) {
      for (std::uint32_t j = 0; j < second.triangles.size(); ++j) {
        Vector3 x;
        if (TriangleCrossing(ShapeTriangle(first, i), MovedTriangle(pair, j), x)) {
          crossing_pairs.insert({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
          crossing_second.insert(static_cast<std::int32_t>(j));
        }
      }
    }
    EXPECT_FALSE(pair.WalkNodePair(0, 0, 0));
    EXPECT_FALSE(plain.WalkNodePair(0, 0, 0));
    std::set<std::int32_t> found_second;
    for (const Found& f : sink.found) {
      EXPECT_TRUE(crossing_pairs.count({f.i, f.j})) << f.i << " " << f.j;
      found_second.insert(f.j);
    }
    EXPECT_EQ(found_second, crossing_second);
    ExpectSameContacts(sink, plain_sink);
    if (!sink.found.empty()) ++poses_with_contacts;
  }
  EXPECT_GT(poses_with_contacts, 20);
}

// The search's kept values (node centres, moved triangles, planes) belong to
// one search: a walk with the shapes far apart, then one with them near, finds
// the near pose's crossings. On a thread of its own, so the far walk is the
// first to fill the thread's memo.
TEST(ShapePairTest, AWalkAfterAFarOneFindsTheNearPosesCrossings) {
  const CollisionShape first = BoxShape(1.0f, 1.5f, 0.75f);
  const CollisionShape second = BoxShape(0.6f, 0.4f, 1.1f);
  CollisionMesh first_mesh, second_mesh;
  first_mesh.Measure(first);
  second_mesh.Measure(second);
  RecordingSink sink(false);
  ShapePair pair = MakePair(first, second, {0.3f, 0.2f, 0.1f}, {60.0f, 0.0f, 0.0f}, sink);
  pair.first_mesh = &first_mesh;
  pair.second_mesh = &second_mesh;
  std::thread([&] {
    EXPECT_FALSE(pair.WalkNodePair(0, 0, 0));
    EXPECT_TRUE(sink.found.empty());
    pair.translation = {0.5f, 0.3f, 0.2f};
    EXPECT_FALSE(pair.WalkNodePair(0, 0, 0));
  }).join();
  std::set<std::int32_t> crossing_second, found_second;
  for (std::uint32_t i = 0; i < first.triangles.size(); ++i) {
    for (std::uint32_t j = 0; j < second.triangles.size(); ++j) {
      Vector3 x;
      if (TriangleCrossing(ShapeTriangle(first, i), MovedTriangle(pair, j), x)) {
        crossing_second.insert(static_cast<std::int32_t>(j));
      }
    }
  }
  for (const Found& f : sink.found) found_second.insert(f.j);
  EXPECT_FALSE(crossing_second.empty());
  EXPECT_EQ(found_second, crossing_second);
}

TEST(ShapePairTest, PiercingTriangleGivesOneContactAtThePiercingPoint) {
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  const CollisionShape blade = OneNodeShape({{0.25f, 0.5f, 0.5f}, {0.5f, 0.5f, 1.5f}, {0.0f, 0.5f, 1.5f}}, {{0, 1, 2}});
  RecordingSink sink(false);
  const ShapePair pair = MakePair(box, blade, {}, {}, sink);
  EXPECT_FALSE(pair.WalkNodePair(0, 0, 0));
  // Edge v0-v1 meets z = 1 half way: (0.375, 0.5, 1); the top face's second
  // triangle holds the points with y > x.
  ExpectOneContact(sink, {0.375f, 0.5f, 1.0f}, 1, 0);
}

// A triangle off its node's plane is tested on that plane: its reach holds
// its corners' shadows there, beyond the box of its corners. The blade's edge
// meets the node's plane z = 0 inside the lifted triangle's shadow, so the
// walk reports that contact, though the blade stays below the lifted corners.
TEST(ShapePairTest, ATriangleOffItsNodesPlaneMeetsWhatCrossesItsShadow) {
  const CollisionShape blade =
      OneNodeShape({{0.25f, 0.5f, -0.5f}, {0.75f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, {{0, 1, 2}});
  // Triangle 1 lies on z = 1, above the node's plane.
  const CollisionShape lifted = FaceOffItsNodesPlane({0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f});
  CollisionMesh blade_mesh, lifted_mesh;
  blade_mesh.Measure(blade);
  lifted_mesh.Measure(lifted);
  RecordingSink sink(false);
  ShapePair pair = MakePair(blade, lifted, {}, {}, sink);
  pair.first_mesh = &blade_mesh;
  pair.second_mesh = &lifted_mesh;
  EXPECT_FALSE(pair.WalkNodePair(0, 0, 0));
  // The blade's edge (0.25, 0.5, -0.5)-(0.5, 0.5, 0.5) meets z = 0 half way,
  // at (0.375, 0.5, 0), where x + y < 1 puts it in the shadow.
  ExpectOneContact(sink, {0.375f, 0.5f, 0.0f}, 0, 1);
}

// A measured first shape keeps each face's inside test on the plane of the
// node that lists it, as the walk takes it without the mesh: a face tilted
// off that plane still holds a crossing in its shadow along the plane's
// normal, though not along its own.
TEST(ShapePairTest, AMeasuredFaceOffItsNodesPlaneHoldsWhatItsShadowHolds) {
  // Triangle 1 rises steeply in x above the node's plane.
  const CollisionShape tilted = FaceOffItsNodesPlane({0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 3.0f}, {0.0f, 1.0f, 1.0f});
  const CollisionShape blade =
      OneNodeShape({{0.25f, 0.5f, -0.5f}, {0.75f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, {{0, 1, 2}});
  CollisionMesh tilted_mesh;
  tilted_mesh.Measure(tilted);
  RecordingSink plain(false), measured(false);
  const ShapePair plain_pair = MakePair(tilted, blade, {}, {}, plain);
  ShapePair measured_pair = MakePair(tilted, blade, {}, {}, measured);
  measured_pair.first_mesh = &tilted_mesh;
  EXPECT_FALSE(plain_pair.WalkNodePair(0, 0, 0));
  EXPECT_FALSE(measured_pair.WalkNodePair(0, 0, 0));
  // The blade's edge meets z = 0 at (0.375, 0.5, 0), under triangle 1.
  ExpectOneContact(measured, {0.375f, 0.5f, 0.0f}, 1, 0);
  ExpectSameContacts(plain, measured);
}

// With both shapes measured, a walk passes over whole subtrees of the second
// shape that lie apart from the first's; with the first alone it tests each
// of their triangles. Both find the same contacts, bit for bit and in the
// same order, and charge the same units. The poses include boxes a hair
// apart, within the searches' margin, where nothing may be passed over.
TEST(ShapePairTest, PassingOverFarSubtreesFindsWhatTestingThemDoesForLessWork) {
  const CollisionShape first = BoxShape(1.0f, 1.5f, 0.75f);
  const CollisionShape second = BoxShape(0.6f, 0.4f, 1.1f);
  CollisionMesh first_mesh, second_mesh;
  first_mesh.Measure(first);
  second_mesh.Measure(second);
  std::vector<std::pair<Vector3, Vector3>> poses;
  for (const float gap : {0.0f, 1e-4f, 5e-4f, 0.01f}) {
    poses.push_back({{}, {1.6f + gap, 0.1f, 0.2f}});
    poses.push_back({{}, {0.3f, -1.9f - gap, -0.1f}});
    poses.push_back({{}, {-0.2f, 0.25f, 1.85f + gap}});
  }
  std::uint32_t seed = 4242;
  const auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int k = 0; k < 300; ++k) {
    const Vector3 euler{next() * 6.28f, next() * 6.28f, next() * 6.28f};
    poses.push_back({euler, {(next() - 0.5f) * 5.0f, (next() - 0.5f) * 6.0f, (next() - 0.5f) * 4.5f}});
  }
  int poses_with_contacts = 0;
  int poses_passed_over = 0;
  for (const bool stop : {false, true}) {
    for (std::size_t pose = 0; pose < poses.size(); ++pose) {
      SCOPED_TRACE(pose);
      RecordingSink sink(stop), tested_sink(stop);
      ShapePair pair = MakePair(first, second, poses[pose].first, poses[pose].second, sink);
      pair.first_mesh = &first_mesh;
      pair.second_mesh = &second_mesh;
      ShapePair tested = MakePair(first, second, poses[pose].first, poses[pose].second, tested_sink);
      tested.first_mesh = &first_mesh;
      WorkBudget budget{1u << 30, 0}, tested_budget{1u << 30, 0};
      bool stopped = false, tested_stopped = false;
      {
        const WorkBudgetScope scope(&budget);
        stopped = pair.WalkNodePair(0, 0, 0);
      }
      {
        const WorkBudgetScope scope(&tested_budget);
        tested_stopped = tested.WalkNodePair(0, 0, 0);
      }
      EXPECT_EQ(stopped, tested_stopped);
      EXPECT_LE(budget.spent, tested_budget.spent);
      if (budget.spent < tested_budget.spent) ++poses_passed_over;
      ExpectSameContacts(sink, tested_sink);
      if (!sink.found.empty()) ++poses_with_contacts;
    }
  }
  EXPECT_GT(poses_with_contacts, 100);
  EXPECT_GT(poses_passed_over, 100);
}

TEST(ShapePairTest, StoppingSinkEndsAtTheFirstContactAndFarShapesNeverReachIt) {
  const CollisionShape a = BoxShape(1.0f, 1.0f, 1.0f);
  const CollisionShape b = BoxShape(0.5f, 0.5f, 0.5f);
  RecordingSink stopping(true);
  EXPECT_TRUE(MakePair(a, b, {0.3f, 0.2f, 0.1f}, {1.2f, 0.1f, 0.2f}, stopping).WalkNodePair(0, 0, 0));
  EXPECT_EQ(stopping.found.size(), 1u);
  RecordingSink collecting(false);
  EXPECT_FALSE(MakePair(a, b, {0.3f, 0.2f, 0.1f}, {1.2f, 0.1f, 0.2f}, collecting).WalkNodePair(0, 0, 0));
  EXPECT_GT(collecting.found.size(), 1u);
  // Root radii are sqrt(3) and sqrt(0.75): 2.6 apart is beyond their sum.
  RecordingSink far(false);
  EXPECT_FALSE(MakePair(a, b, {}, {2.6f, 0.0f, 0.0f}, far).WalkNodePair(0, 0, 0));
  EXPECT_TRUE(far.found.empty());
}

TEST(ShapePairTest, BadNodeIndicesAndCyclicTreesEndTheWalk) {
  CollisionShape a = BoxShape(1.0f, 1.0f, 1.0f);
  a.nodes[5].back = 0;  // a cycle: only the depth bound ends the walk
  const CollisionShape b = BoxShape(0.5f, 0.5f, 0.5f);
  RecordingSink sink(false);
  const ShapePair pair = MakePair(a, b, {}, {0.0f, 0.0f, 5.0f}, sink);
  EXPECT_FALSE(pair.WalkNodePair(-1, 0, 0));
  EXPECT_FALSE(pair.WalkNodePair(0, 6, 0));
  EXPECT_FALSE(pair.WalkNodePair(0, 0, 12));
  Triangle far = ShapeTriangle(b, 0);
  far.v0.z -= 10.0f;  // below every face but the top: walks the cycle
  far.v1.z -= 10.0f;
  far.v2.z -= 10.0f;
  EXPECT_FALSE(pair.TestTriangleAgainstTree(0, far, far.normal, 0, 0));
  EXPECT_TRUE(sink.found.empty());
}

TEST(ShapePairTest, TriangleCrossingCases) {
  const auto make = [](Vector3 a, Vector3 b, Vector3 c) {
    CollisionShape s;
    s.vertices = {a, b, c};
    s.triangles = {{0, 1, 2}};
    return ShapeTriangle(s, 0);
  };
  const Triangle floor = make({-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
  struct Case {
    const char* name;
    Triangle other;
    bool crosses;
    Vector3 point;
  };
  const Case cases[] = {
      {"edge pierces", make({0, 0, -1}, {0, 0, 1}, {0.5f, 0, 1}), true, {0, 0, 0}},
      {"above", make({0, 0, 0.5f}, {0, 0, 1}, {0.5f, 0, 1}), false, {}},
      {"coplanar overlap", make({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}), false, {}},
      {"beside", make({5, 0, -1}, {5, 0, 1}, {5.5f, 0, 1}), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector3 out;
    ASSERT_EQ(TriangleCrossing(floor, c.other, out), c.crosses);
    if (c.crosses) {
      EXPECT_FLOAT_EQ(out.x, c.point.x);
      EXPECT_FLOAT_EQ(out.y, c.point.y);
      EXPECT_FLOAT_EQ(out.z, c.point.z);
    }
  }
}

TEST(ShapePairTest, WorldVerticesTurnThenMove) {
  CollisionShape s;
  s.vertices = {{1, 0, 0}, {0, 2, 0}};
  BodyState state;
  state.orientation = Matrix3::FromEuler({0.0f, 0.0f, 1.5707963267948966f});
  state.position = {10, 20, 30};
  const std::vector<Vector3> world = WorldVertices(state, s);
  ASSERT_EQ(world.size(), 2u);
  // A quarter turn about z takes x to y and y to -x.
  EXPECT_NEAR(world[0].x, 10.0f, 1e-5);
  EXPECT_NEAR(world[0].y, 21.0f, 1e-5);
  EXPECT_NEAR(world[1].x, 8.0f, 1e-5);
  EXPECT_NEAR(world[1].y, 20.0f, 1e-5);
  EXPECT_EQ(world[1].z, 30.0f);
}

}  // namespace
}  // namespace quorvel::client::physics
