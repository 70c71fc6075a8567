#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/collision_detection.h"
#include "physics/shape_pair.h"
#include "physics/shared_shape.h"
#include "physics/work_budget.h"
#include "tests/physics/shape_entry_builder.h"
#include "tests/physics/shape_fixtures.h"
#include "tests/physics/world_fixtures.h"

namespace quorvel::client::physics {
namespace {

using testing::At;
using testing::BoxShape;
using testing::DistanceToFace;
using testing::EntryNode;
using testing::EntryPolygon;
using testing::kOne;
using testing::ShapeEntryBuilder;

TEST(BodyContactsTest, TreeAndTrianglePairPathsAgree) {
  const CollisionShape big = BoxShape(1.0f, 1.2f, 0.8f);
  const CollisionShape small = BoxShape(0.5f, 0.3f, 0.6f);
  CollisionShape big_flat = big, small_flat = small;
  big_flat.nodes.clear();
  small_flat.nodes.clear();
  std::uint32_t seed = 99;
  const auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  int touching = 0;
  for (int pose = 0; pose < 200; ++pose) {
    SCOPED_TRACE(pose);
    const BodyState a =
        At({next() * 4.0f, next() * 4.0f, next() * 4.0f}, {next() * 6.0f, next() * 6.0f, next() * 6.0f});
    const BodyState b = At(Plus(a.position, {(next() - 0.5f) * 3.0f, (next() - 0.5f) * 3.0f, (next() - 0.5f) * 3.0f}),
                           {next() * 6.0f, next() * 6.0f, next() * 6.0f});
    // Seen from the smaller body: its own faces, the other body's triangles.
    const std::vector<Contact> tree = BodyContacts(b, small, a, big);
    const std::vector<Contact> flat = BodyContacts(b, small_flat, a, big_flat);
    EXPECT_EQ(tree.empty(), flat.empty());
    for (const std::vector<Contact>* list : {&tree, &flat}) {
      for (std::size_t n = 0; n < list->size(); ++n) {
        const Contact& c = (*list)[n];
        EXPECT_EQ(c.index, static_cast<std::int32_t>(n));
        EXPECT_EQ(c.kind, -1);
        EXPECT_LT(DistanceToFace(b, small, c.face, c.point), 1e-3);
        EXPECT_LT(DistanceToFace(a, big, c.other_feature, c.point), 1e-3);
      }
    }
    Contact first;
    EXPECT_EQ(FirstBodyContact(b, small, a, big, first), !tree.empty());
    if (!tree.empty()) ++touching;
  }
  EXPECT_GT(touching, 40);
}

TEST(BodyContactsTest, EqualBodiesReportFromTheFirstArgument) {
  // Two vehicles of one class: on a tie the second argument is the larger
  // body, so the first argument's face is negated into the normal and the
  // other body's face becomes the alternative.
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  const BodyState level = At({0.0f, 0.0f, 0.0f});
  const BodyState turned = At({1.5f, 0.25f, 0.125f}, {0.3f, 0.2f, 0.1f});
  struct Case {
    const char* name;
    const BodyState* first;
    const BodyState* second;
  };
  const Case cases[] = {
      {"level body first", &level, &turned},
      {"turned body first", &turned, &level},
  };
  const auto expect_near = [](const Vector3& got, const Vector3& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5) << what;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Contact> out;
    ASSERT_TRUE(CollideBodies(*c.first, box, *c.second, box, true, out));
    ASSERT_EQ(out.size(), 1u);
    const Contact& contact = out[0];
    EXPECT_EQ(contact.index, 0);
    EXPECT_LT(DistanceToFace(*c.first, box, contact.face, contact.point), 1e-3);
    EXPECT_LT(DistanceToFace(*c.second, box, contact.other_feature, contact.point), 1e-3);
    const Vector3 own =
        Transform(c.first->orientation, ShapeTriangle(box, static_cast<std::uint64_t>(contact.face)).normal);
    const Vector3 other =
        Transform(c.second->orientation, ShapeTriangle(box, static_cast<std::uint64_t>(contact.other_feature)).normal);
    expect_near(contact.face_normal, own, "face_normal");
    expect_near(contact.normal, Negated(own), "normal");
    expect_near(contact.alt_normal, other, "alt_normal");
  }
}

TEST(BodyContactsTest, OverlapFallbackForABodyInsideAnother) {
  // Moved off the origin so the +x ray does not run along a face diagonal,
  // which two triangles would both count.
  CollisionShape big = BoxShape(2.0f, 2.0f, 2.0f);
  for (Vector3& v : big.vertices) v = Plus(v, {0.0f, 0.25f, 0.125f});
  testing::FillNodeBounds(big);
  const CollisionShape small = BoxShape(0.5f, 0.5f, 0.5f);
  struct Case {
    const char* name;
    Vector3 small_at;
    bool overlap;
    Vector3 normal;  // from big towards small
  };
  const Case cases[] = {
      {"same centre", {0, 0, 0}, true, {0, 0, 1}},
      {"off centre inside", {1.0f, 0, 0}, true, {1, 0, 0}},
      {"outside", {3.0f, 0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Contact out;
    const BodyState a = At(c.small_at);
    const BodyState b = At({0, 0, 0});
    ASSERT_EQ(BodiesOverlap(a, small, b, big, out), c.overlap);
    EXPECT_EQ(PointInsideShape(a, b, big), c.overlap);
    if (!c.overlap) continue;
    EXPECT_EQ(out.face, -1);
    EXPECT_EQ(out.normal.x, c.normal.x);
    EXPECT_EQ(out.normal.z, c.normal.z);
    EXPECT_EQ(out.face_normal.x, -c.normal.x);
  }
}

// Within a sweep's memo an overlap asked again is answered from the memo:
// the same verdict and contact, bit for bit, for a share of the work the
// search charges, as the look-up costs that much less.
TEST(BodyContactsTest, KeptOverlapAnswersChargeAShareOfTheSearchesWork) {
  const CollisionShape big = BoxShape(1.0f, 1.2f, 0.8f);
  const CollisionShape small = BoxShape(0.5f, 0.3f, 0.6f);
  struct Case {
    const char* name;
    Vector3 small_at;
    bool overlap;
  };
  const Case cases[] = {
      {"faces crossing", {1.2f, 0.3f, 0.2f}, true},
      {"apart", {4.0f, 0.0f, 0.0f}, false},
      {"inside, by the coarse test", {0.1f, 0.1f, 0.05f}, true},
  };
  const auto same_bits = [](const Vector3& x, const Vector3& y) {
    return std::bit_cast<std::array<std::uint32_t, 3>>(x) == std::bit_cast<std::array<std::uint32_t, 3>>(y);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BodyState a = At({0.0f, 0.0f, 0.0f}, {0.1f, 0.2f, 0.3f});
    const BodyState b = At(c.small_at, {0.3f, 0.1f, 0.2f});
    Contact plain;
    ASSERT_EQ(FirstBodyContact(a, big, b, small, plain), c.overlap && c.small_at.x > 1.0f);
    WorkBudget budget{std::uint64_t{1} << 40, 0};
    const WorkBudgetScope scope(&budget);
    ASSERT_EQ(BodiesOverlap(a, big, b, small, plain), c.overlap);
    const std::uint64_t search_units = budget.spent;
    ASSERT_GT(search_units, 0u);
    const OverlapMemoScope memo;
    std::uint64_t kept_units = 0;
    for (int ask = 0; ask < 2; ++ask) {
      SCOPED_TRACE(ask == 0 ? "searched" : "kept");
      const std::uint64_t before = budget.spent;
      Contact out;
      EXPECT_EQ(BodiesOverlap(a, big, b, small, out), c.overlap);
      if (ask == 0) {
        EXPECT_EQ(budget.spent - before, search_units);
      } else {
        // The look-up costs less than the search, but never nothing: no less
        // than a quarter of it, so that a sweep whose memo answers the same
        // poses again and again still meets its budget within four times
        // the time their searches would take.
        kept_units = budget.spent - before;
        EXPECT_GT(kept_units, 0u);
        EXPECT_LT(kept_units, search_units);
        EXPECT_GE(4 * kept_units, search_units);
      }
      if (!c.overlap) continue;
      EXPECT_TRUE(same_bits(out.point, plain.point));
      EXPECT_TRUE(same_bits(out.normal, plain.normal));
      EXPECT_TRUE(same_bits(out.alt_normal, plain.alt_normal));
      EXPECT_TRUE(same_bits(out.face_normal, plain.face_normal));
      EXPECT_EQ(out.face, plain.face);
      EXPECT_EQ(out.other_feature, plain.other_feature);
      EXPECT_EQ(out.kind, plain.kind);
    }
    budget.limit = budget.spent + kept_units - 1;
    Contact out;
    EXPECT_THROW(BodiesOverlap(a, big, b, small, out), StepOutOfWork);
  }
}

// Within a sweep's memo an overlap is answered again only for the same
// shapes at the same poses: each case follows one that differs from it in
// one of the first body's position or orientation, or the second's position,
// orientation or shape, and the two answers differ.
// Bodies of one shared shape carry copies of its measured mesh: at one
// pose they share kept answers, as a pile of one model does. A mesh measured
// on its own has tables of its own and is searched again.
TEST(BodyContactsTest, KeptOverlapAnswersServeEveryBodyOfOneSharedShape) {
  const SharedShape model(BoxShape(1.5f, 1.5f, 1.5f));
  const CollisionMesh own = model.Measured();
  const CollisionMesh first = model.Measured();
  const CollisionMesh second = model.Measured();
  CollisionMesh apart;
  apart.Measure(*model);
  const BodyState a = At({0.0f, 0.0f, 0.0f}, {0.1f, 0.05f, 0.3f});
  const BodyState b = At({3.6f, 0.5f, 0.2f}, {0.0f, 0.02f, -0.2f});
  WorkBudget budget{std::uint64_t{1} << 40, 0};
  const WorkBudgetScope scope(&budget);
  const OverlapMemoScope memo;
  const auto charge = [&](const CollisionMesh& partner) {
    const std::uint64_t before = budget.spent;
    Contact out;
    EXPECT_FALSE(BodiesOverlap(a, *model, b, *model, out, &own, &partner));
    return budget.spent - before;
  };
  const std::uint64_t searched = charge(first);
  EXPECT_LT(4 * charge(second), searched + 4) << "kept for the second body of the model";
  EXPECT_EQ(charge(apart), searched);
}

TEST(BodyContactsTest, KeptOverlapAnswersTellShapesAndPosesApart) {
  const CollisionShape rod = BoxShape(3.0f, 0.2f, 0.2f);
  const CollisionShape block = BoxShape(2.5f, 2.5f, 2.5f);
  constexpr float kAcross = 1.5707964f;
  struct Case {
    const char* name;
    BodyState first;
    BodyState second;
    const CollisionShape* second_shape;
    bool overlap;
  };
  const Case cases[] = {
      {"end to end", At({0.0f, 0.0f, 0.0f}), At({5.5f, 0.0f, 0.0f}), &rod, true},
      {"the second turned", At({0.0f, 0.0f, 0.0f}), At({5.5f, 0.0f, 0.0f}, {0.0f, 0.0f, kAcross}), &rod, false},
      {"the second nearer", At({0.0f, 0.0f, 0.0f}), At({2.5f, 0.0f, 0.0f}, {0.0f, 0.0f, kAcross}), &rod, true},
      {"the first turned", At({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, kAcross}), At({2.5f, 0.0f, 0.0f}, {0.0f, 0.0f, kAcross}),
       &rod, false},
      {"a block for the second", At({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, kAcross}),
       At({2.5f, 0.0f, 0.0f}, {0.0f, 0.0f, kAcross}), &block, true},
      {"the first moved", At({0.0f, 20.0f, 0.0f}, {0.0f, 0.0f, kAcross}), At({2.5f, 0.0f, 0.0f}, {0.0f, 0.0f, kAcross}),
       &block, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Contact out;
    ASSERT_EQ(BodiesOverlap(c.first, rod, c.second, *c.second_shape, out), c.overlap);
  }
  const OverlapMemoScope memo;
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Contact out;
      EXPECT_EQ(BodiesOverlap(c.first, rod, c.second, *c.second_shape, out), c.overlap);
    }
  }
}

// The coarse test's box passes over a NaN corner, as std::fmin and std::fmax
// do: the other corners still make the box, and the faces still cross.
TEST(BodyContactsTest, CoarseOverlapBoxPassesOverANaNCorner) {
  CollisionShape broken = BoxShape(1.0f, 1.0f, 1.0f);
  broken.vertices[0] = {std::nanf(""), 0.0f, 0.0f};
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  EXPECT_TRUE(BodiesOverlapCoarse(At({0, 0, 0}), broken, At({1.2f, 0.3f, 0.2f}), box));
  EXPECT_FALSE(BodiesOverlapCoarse(At({0, 0, 0}), broken, At({5.0f, 0.3f, 0.2f}), box));
}

// While a scope lives the coarse test keeps world boxes by shape and pose:
// a box kept for one position, orientation or shape is never given for
// another, nor for a shape that changed between two scopes. Each case that
// overlaps follows one that does not and differs from it in one of these.
// The coarse test against its definition: some triangle of one body, in the
// world, crosses one of the other (TriangleCrossing, pair by pair), or a
// body's origin lies inside the other. Boxes, a wedge with a sliver face and
// a shape with a degenerate face, at poses from apart to deep inside, the
// sliver lying on the other's faces at times.
// The coarse test as defined: every world triangle pair tested in turn,
// then the smaller body's origin inside the larger.
bool CoarseOverlapPairByPair(const BodyState& a, const CollisionShape& sa, const BodyState& b,
                             const CollisionShape& sb) {
  const auto world = [](const BodyState& s, const CollisionShape& shape) {
    std::vector<Triangle> out;
    const std::vector<Vector3> v = WorldVertices(s, shape);
    for (const TriangleIndices& t : shape.triangles) {
      Triangle tri;
      tri.v0 = v[t.a];
      tri.v1 = v[t.b];
      tri.v2 = v[t.c];
      tri.normal = NormalizedOr(Cross(Minus(tri.v1, tri.v0), Minus(tri.v2, tri.v0)), {0.0f, 0.0f, 1.0f});
      out.push_back(tri);
    }
    return out;
  };
  for (const Triangle& ta : world(a, sa)) {
    for (const Triangle& tb : world(b, sb)) {
      Vector3 x;
      if (TriangleCrossing(ta, tb, x)) return true;
    }
  }
  return ShapeRadius(sa) < ShapeRadius(sb) ? PointInsideShape(a, b, sb) : PointInsideShape(b, a, sa);
}

TEST(BodyContactsTest, CoarseOverlapAnswersAsEveryTrianglePairTestedInTurn) {
  CollisionShape degenerate = BoxShape(0.9f, 0.4f, 0.7f);
  degenerate.vertices.push_back(degenerate.vertices[0]);
  degenerate.triangles.push_back({0, static_cast<std::uint32_t>(degenerate.vertices.size() - 1), 1});
  const CollisionShape shapes[] = {BoxShape(1.0f, 1.2f, 0.8f), BoxShape(0.5f, 0.3f, 0.6f), BoxShape(2.0f, 0.01f, 0.5f),
                                   degenerate};
  const auto defined = CoarseOverlapPairByPair;
  std::uint32_t seed = 5;
  const auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  int overlapping = 0;
  for (int pose = 0; pose < 6000; ++pose) {
    const CollisionShape& sa = shapes[pose % 4];
    const CollisionShape& sb = shapes[pose / 4 % 4];
    BodyState a = At({0.0f, 0.0f, 0.0f}, {next() * 6.3f, next() * 6.3f, next() * 6.3f});
    const float reach = 0.5f + 2.5f * next();
    BodyState b = At({(next() - 0.5f) * reach * 2.0f, (next() - 0.5f) * reach * 2.0f, (next() - 0.5f) * reach * 2.0f},
                     {next() * 6.3f, next() * 6.3f, next() * 6.3f});
    if (pose % 7 == 0) {
      // Faces lying on each other.
      b.euler = a.euler;
      b.orientation = a.orientation;
    }
    if (pose % 3 == 0) {
      // Far out on the map, where coordinates round coarser.
      const Vector3 far{1536.0f, -920.0f, 40.5f};
      a.position = Plus(a.position, far);
      b.position = Plus(b.position, far);
    }
    const bool expected = defined(a, sa, b, sb);
    ASSERT_EQ(BodiesOverlapCoarse(a, sa, b, sb), expected) << "pose " << pose;
    overlapping += expected ? 1 : 0;
  }
  EXPECT_GT(overlapping, 600);
  EXPECT_LT(overlapping, 5400);
}

TEST(BodyContactsTest, KeptWorldBoxesTellShapesAndPosesApart) {
  const CollisionShape cube = BoxShape(1.0f, 1.0f, 1.0f);
  const CollisionShape rod = BoxShape(3.0f, 0.2f, 0.2f);
  const CollisionShape stub = BoxShape(0.2f, 0.2f, 0.2f);
  const BodyState origin = At({0.0f, 0.0f, 0.0f});
  struct Case {
    const char* name;
    BodyState pose;
    const CollisionShape* shape;
    bool overlap;
  };
  const Case cases[] = {
      {"rod across", At({2.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.5707964f}), &rod, false},
      {"rod along", At({2.5f, 0.0f, 0.0f}), &rod, true},
      {"rod far", At({6.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.1f}), &rod, false},
      {"rod near", At({3.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.1f}), &rod, true},
      {"stub", At({3.0f, 0.5f, 0.0f}), &stub, false},
      {"rod for the stub", At({3.0f, 0.5f, 0.0f}), &rod, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(BodiesOverlapCoarse(origin, cube, c.pose, *c.shape), c.overlap);
  }
  {
    const OverlapMemoScope memo;
    for (int pass = 0; pass < 2; ++pass) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BodiesOverlapCoarse(origin, cube, c.pose, *c.shape), c.overlap);
      }
    }
  }
  CollisionShape changing = stub;
  const BodyState near = At({3.5f, 0.0f, 0.0f});
  {
    const OverlapMemoScope memo;
    EXPECT_FALSE(BodiesOverlapCoarse(origin, cube, near, changing));
  }
  changing = rod;
  {
    const OverlapMemoScope memo;
    EXPECT_TRUE(BodiesOverlapCoarse(origin, cube, near, changing));
  }
}

// The coarse test keeps each shape's world triangles at a pose while a
// sweep's memo lives: a rod across the cube's corner, its world box always
// over the cube's, so that the triangles are tested; each case differs from
// the one before in one position or orientation, and their answers differ.
// Two bodies of one shape at one pose share a side; more poses than are
// kept are asked, then asked again.
TEST(BodyContactsTest, KeptCoarseSidesTellPosesApart) {
  const CollisionShape cube = BoxShape(1.0f, 1.0f, 1.0f);
  const CollisionShape rod = BoxShape(3.0f, 0.2f, 0.2f);
  constexpr float kEighth = 0.7853982f;
  struct Case {
    const char* name;
    BodyState first;
    const CollisionShape* first_shape;
    BodyState second;
    const CollisionShape* second_shape;
    bool overlap;
  };
  const BodyState origin = At({0.0f, 0.0f, 0.0f});
  const Case cases[] = {
      {"rod through the corner", origin, &cube, At({2.0f, 2.0f, 0.0f}, {0.0f, 0.0f, kEighth}), &rod, true},
      {"rod turned past it", origin, &cube, At({2.0f, 2.0f, 0.0f}, {0.0f, 0.0f, -kEighth}), &rod, false},
      {"rod moved onto it", origin, &cube, At({0.9f, 0.9f, 0.0f}, {0.0f, 0.0f, -kEighth}), &rod, true},
      {"cube moved off", At({-0.5f, -0.5f, 0.0f}), &cube, At({0.9f, 0.9f, 0.0f}, {0.0f, 0.0f, -kEighth}), &rod, false},
      {"cube moved back onto it", At({0.3f, 0.3f, 0.0f}), &cube, At({0.9f, 0.9f, 0.0f}, {0.0f, 0.0f, -kEighth}), &rod,
       true},
      {"two rods crossed", At({0.9f, 0.9f, 0.0f}, {0.0f, 0.0f, kEighth}), &rod,
       At({0.9f, 0.9f, 0.0f}, {0.0f, 0.0f, -kEighth}), &rod, true},
      {"two rods side by side", At({0.9f, 0.9f, 0.0f}, {0.0f, 0.0f, -kEighth}), &rod,
       At({1.3f, 1.3f, 0.0f}, {0.0f, 0.0f, -kEighth}), &rod, false},
      {"cube inside a cube", At({0.1f, 0.2f, 0.1f}, {0.0f, 0.0f, 0.3f}), &cube,
       At({0.2f, 0.1f, 0.3f}, {0.1f, 0.2f, 0.0f}), &cube, true},
      {"rod beside the cube", At({0.1f, 0.2f, 0.1f}, {0.0f, 0.0f, 0.3f}), &cube,
       At({2.2f, 2.2f, 0.0f}, {0.0f, 0.0f, -kEighth}), &rod, false},
      {"rod along the cube", At({0.1f, 0.2f, 0.1f}, {0.0f, 0.0f, 0.3f}), &cube, At({2.5f, 0.2f, 0.1f}), &rod, true},
  };
  int overlapping = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(BodiesOverlapCoarse(c.first, *c.first_shape, c.second, *c.second_shape), c.overlap);
    overlapping += c.overlap ? 1 : 0;
  }
  ASSERT_GT(overlapping, 3);
  std::vector<bool> self;
  for (const Case& c : cases) self.push_back(BodiesOverlapCoarse(c.second, *c.second_shape, c.second, *c.second_shape));
  const OverlapMemoScope memo;
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(BodiesOverlapCoarse(c.first, *c.first_shape, c.second, *c.second_shape), c.overlap) << pass;
      EXPECT_EQ(BodiesOverlapCoarse(c.second, *c.second_shape, c.first, *c.first_shape), c.overlap) << pass;
      // One shape at one pose on both sides.
      EXPECT_EQ(BodiesOverlapCoarse(c.second, *c.second_shape, c.second, *c.second_shape),
                self[static_cast<std::size_t>(&c - cases)])
          << pass;
    }
  }
}

// The side found for the first body is never the one the second's
// overwrites: the oldest kept side, asked again beside a new pose.
TEST(BodyContactsTest, AKeptCoarseSideInUseIsNotOverwritten) {
  const CollisionShape cube = BoxShape(1.0f, 1.0f, 1.0f);
  const CollisionShape rod = BoxShape(3.0f, 0.2f, 0.2f);
  const BodyState cube_at = At({0.0f, 0.0f, 0.0f});
  const BodyState across = At({2.0f, 2.0f, 0.0f}, {0.0f, 0.0f, -0.7853982f});
  ASSERT_FALSE(BodiesOverlapCoarse(cube_at, cube, across, rod));
  const BodyState other = At({1.5f, 0.3f, 0.2f});  // its box over the cube's, so that sides are built
  // However many sides came after the cube's, one of these counts makes it
  // the next to be written.
  for (int later = 0; later < 24; ++later) {
    const OverlapMemoScope memo;
    BodiesOverlapCoarse(cube_at, cube, other, cube);
    for (int i = 1; i <= later; ++i) {
      BodiesOverlapCoarse(other, cube, At({1.5f, 0.3f + 0.1f * static_cast<float>(i), 0.2f}), cube);
    }
    EXPECT_FALSE(BodiesOverlapCoarse(cube_at, cube, across, rod)) << later;
  }
}

// A wide shape read from an entry: a floor triangle in z = 0 at the origin
// (the root) and, 100 units on, a roof triangle in z = 5 on its front side.
// Both normals are +z. The mesh also holds a two-corner and a one-corner
// polygon, which make no triangle.
CollisionShape WideShape(const std::vector<EntryNode>& nodes) {
  const std::vector<std::array<std::int32_t, 3>> vertices = {
      {-10 * kOne, -10 * kOne, 0},      {10 * kOne, -10 * kOne, 0},        {0, 10 * kOne, 0},
      {95 * kOne, -5 * kOne, 5 * kOne}, {105 * kOne, -5 * kOne, 5 * kOne}, {100 * kOne, 5 * kOne, 5 * kOne}};
  const std::vector<EntryPolygon> polygons = {{{0, 1, 2}}, {{3, 4, 5}}, {{0, 1}}, {{3}}};
  const auto bytes = ShapeEntryBuilder().Header("wide", {}).Mesh({}, {}).Mesh(vertices, polygons).Nodes(nodes).Bytes();
  CollisionShape shape;
  EXPECT_TRUE(ParseCollisionShape(bytes.data(), bytes.size(), shape, "wide"));
  return shape;
}

// A node without faces (an empty leaf, or one listing only polygons of fewer
// than three corners) has no box; its ancestors still cover their faces, so
// every contact below them is found.
TEST(BodyContactsTest, NodesWithoutFacesHideNoContact) {
  // An upright triangle in x = 0 with normal +x, read with a one-node tree.
  const std::vector<std::array<std::int32_t, 3>> blade_vertices = {{0, -kOne, -kOne}, {0, kOne, -kOne}, {0, 0, kOne}};
  const auto blade_bytes = ShapeEntryBuilder()
                               .Header("blade", {})
                               .Mesh({}, {})
                               .Mesh(blade_vertices, {{{0, 1, 2}}})
                               .Nodes({{0xFFFF, 0xFFFF, {0}, {}}})
                               .Bytes();
  CollisionShape blade;
  ASSERT_TRUE(ParseCollisionShape(blade_bytes.data(), blade_bytes.size(), blade, "blade"));

  constexpr std::uint16_t kNone = 0xFFFF;
  struct Case {
    const char* name;
    std::vector<EntryNode> nodes;
  };
  const Case cases[] = {
      {"every node has faces", {{1, kNone, {0}, {}}, {kNone, kNone, {1}, {}}}},
      {"an empty leaf in front of the roof", {{1, kNone, {0}, {}}, {2, kNone, {1}, {}}, {}}},
      {"an empty leaf behind the roof", {{1, kNone, {0}, {}}, {kNone, 2, {}, {1}}, {}}},
      {"a leaf of polygons without a triangle", {{1, kNone, {0}, {}}, {2, kNone, {1}, {}}, {kNone, kNone, {2}, {3}}}},
      {"two empty leaves, one below the other", {{1, kNone, {0}, {}}, {2, kNone, {1}, {}}, {kNone, 3, {}, {}}, {}}},
  };
  const CollisionShape plain = WideShape(cases[0].nodes);
  // The root's box spans both faces: x -10 to 105, y -10 to 10, z 0 to 5.
  EXPECT_EQ(plain.nodes[0].centre.x, 47.5f);
  EXPECT_EQ(plain.nodes[0].centre.z, 2.5f);
  EXPECT_EQ(plain.nodes[0].half_extents.x, 57.5f);
  EXPECT_EQ(plain.nodes[0].half_extents.y, 10.0f);
  EXPECT_FLOAT_EQ(plain.nodes[0].radius, std::sqrt(57.5f * 57.5f + 100.0f + 6.25f));
  const BodyState wide_at = At({0.0f, 0.0f, 0.0f});
  // The blade's edges from (100, +-1, 4) up to (100, 0, 6) pierce the roof at
  // y = -0.5 and y = 0.5; the walk stops at the first point in the roof.
  const BodyState blade_at = At({100.0f, 0.0f, 5.0f});
  // Pitched by 0.1 at height 5, a body point (x, z) stands at world height
  // 5 - x sin 0.1 + z cos 0.1: the roof (x 95 to 105) from +0.49 to -0.50
  // cuts the ground at world x 195 to 205, the floor stays 4 to 6 above it.
  const BodyState pitched = At({100.0f, 128.0f, 5.0f}, {0.0f, 0.1f, 0.0f});
  const Heightfield ground = testing::FlatGround();
  const std::vector<Contact> ground_expected = TerrainContacts(pitched, plain, ground);
  ASSERT_FALSE(ground_expected.empty());
  for (const Contact& c : ground_expected) {
    EXPECT_EQ(c.face, 1);
    EXPECT_NEAR(c.point.z, 0.0f, 1e-3);
    EXPECT_GT(c.point.x, 195.0f);
    EXPECT_LT(c.point.x, 205.0f);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CollisionShape wide = WideShape(c.nodes);
    ASSERT_EQ(wide.nodes.size(), c.nodes.size());
    // The empty nodes change neither the root's box nor the roof's.
    for (std::size_t n = 0; n < plain.nodes.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(wide.nodes[n].centre.x, plain.nodes[n].centre.x);
      EXPECT_EQ(wide.nodes[n].centre.z, plain.nodes[n].centre.z);
      EXPECT_EQ(wide.nodes[n].half_extents.x, plain.nodes[n].half_extents.x);
      EXPECT_EQ(wide.nodes[n].radius, plain.nodes[n].radius);
    }

    const std::vector<Contact> on_ground = TerrainContacts(pitched, wide, ground);
    EXPECT_EQ(on_ground.size(), ground_expected.size());
    for (std::size_t k = 0; k < std::min(on_ground.size(), ground_expected.size()); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(on_ground[k].face, ground_expected[k].face);
      EXPECT_EQ(on_ground[k].other_feature, ground_expected[k].other_feature);
      EXPECT_EQ(on_ground[k].point.x, ground_expected[k].point.x);
      EXPECT_EQ(on_ground[k].point.y, ground_expected[k].point.y);
    }

    const std::vector<Contact> pair = BodyContacts(wide_at, wide, blade_at, blade);
    EXPECT_EQ(pair.size(), 1u);
    if (pair.size() != 1u) continue;
    EXPECT_EQ(pair[0].point.x, 100.0f);
    EXPECT_EQ(pair[0].point.y, -0.5f);
    EXPECT_EQ(pair[0].point.z, 5.0f);
    EXPECT_EQ(pair[0].face, 1);
    EXPECT_EQ(pair[0].other_feature, 0);
    EXPECT_EQ(pair[0].normal.x, 1.0f);       // the blade's face
    EXPECT_EQ(pair[0].face_normal.z, 1.0f);  // the roof's
  }
}

// Like copies of two models at one point: the own body at one pose asks
// each model in turn, and both keep their answers, though the two keys
// differ only by the shape.
TEST(BodyContactsTest, KeptOverlapAnswersOfTwoModelsAtOnePoseBothStand) {
  const SharedShape tank(BoxShape(3.0f, 2.0f, 1.0f));
  const SharedShape scout(BoxShape(3.0f, 2.0f, 1.0f));
  const CollisionMesh own = tank.Measured();
  const CollisionMesh tank_mesh = tank.Measured();
  const CollisionMesh scout_mesh = scout.Measured();
  const BodyState a = At({1024.0f, 1024.0f, 4.0f}, {0.0f, 0.0f, 0.2f});
  const BodyState b = At({1030.5f, 1024.5f, 4.0f});
  WorkBudget budget{std::uint64_t{1} << 40, 0};
  const WorkBudgetScope scope(&budget);
  const OverlapMemoScope memo;
  const auto charge = [&](const SharedShape& model, const CollisionMesh& mesh) {
    const std::uint64_t before = budget.spent;
    Contact out;
    BodiesOverlap(a, *tank, b, *model, out, &own, &mesh);
    return budget.spent - before;
  };
  const std::uint64_t tank_searched = charge(tank, tank_mesh);
  const std::uint64_t scout_searched = charge(scout, scout_mesh);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_LT(4 * charge(tank, tank_mesh), tank_searched + 4);
    EXPECT_LT(4 * charge(scout, scout_mesh), scout_searched + 4);
  }
}

// Kept answers are the searches' own, bit for bit, whichever keys share a
// set: random asks among a few shapes and poses, many of them repeated and
// many sharing a position, against the same asks without a memo.
TEST(BodyContactsTest, KeptOverlapAnswersMatchTheSearchesOverRandomAsks) {
  const SharedShape models[3] = {SharedShape(BoxShape(3.0f, 2.0f, 1.0f)), SharedShape(BoxShape(3.0f, 2.0f, 1.0f)),
                                 SharedShape(BoxShape(1.5f, 1.5f, 1.5f))};
  const CollisionMesh meshes[3] = {models[0].Measured(), models[1].Measured(), models[2].Measured()};
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(seed >> 40) / 16777216.0f;
  };
  std::vector<BodyState> poses;
  for (int k = 0; k < 40; ++k) {
    // A few positions shared by several orientations: their keys hash alike.
    const float x = 1024.0f + 1.5f * static_cast<float>(k % 7), y = 1024.0f + 0.5f * static_cast<float>(k % 5);
    poses.push_back(At({x, y, 4.0f}, {0.3f * next(), 0.3f * next(), 6.3f * next()}));
  }
  struct Ask {
    std::size_t a, b, sa, sb;
  };
  std::vector<Ask> asks;
  for (int k = 0; k < 3000; ++k) {
    const auto pick = [&](std::size_t n) { return std::min(n - 1, static_cast<std::size_t>(next() * n)); };
    asks.push_back({pick(poses.size()), pick(poses.size()), pick(3), pick(3)});
  }
  const auto same_bits = [](const Contact& x, const Contact& y) {
    const auto bits = [](const Vector3& v) { return std::bit_cast<std::array<std::uint32_t, 3>>(v); };
    return bits(x.point) == bits(y.point) && bits(x.normal) == bits(y.normal) &&
           bits(x.alt_normal) == bits(y.alt_normal) && bits(x.face_normal) == bits(y.face_normal) && x.face == y.face &&
           x.other_feature == y.other_feature && x.kind == y.kind;
  };
  std::size_t overlaps = 0;
  std::vector<std::pair<bool, Contact>> searched;
  for (const Ask& ask : asks) {
    Contact out;
    const bool overlap = BodiesOverlap(poses[ask.a], *models[ask.sa], poses[ask.b], *models[ask.sb], out,
                                       &meshes[ask.sa], &meshes[ask.sb]);
    overlaps += overlap ? 1 : 0;
    searched.emplace_back(overlap, out);
  }
  ASSERT_GT(overlaps, asks.size() / 10);
  ASSERT_LT(overlaps, asks.size() - asks.size() / 10);
  WorkBudget budget{std::uint64_t{1} << 40, 0};
  const WorkBudgetScope scope(&budget);
  const OverlapMemoScope memo;
  for (std::size_t k = 0; k < asks.size(); ++k) {
    const Ask& ask = asks[k];
    Contact out;
    const bool overlap = BodiesOverlap(poses[ask.a], *models[ask.sa], poses[ask.b], *models[ask.sb], out,
                                       &meshes[ask.sa], &meshes[ask.sb]);
    ASSERT_EQ(overlap, searched[k].first) << "ask " << k;
    if (overlap) {
      ASSERT_TRUE(same_bits(out, searched[k].second)) << "ask " << k;
    }
  }
}

// Where the cheap inside answer holds, the search finds an overlap too:
// random pairs pushed apart from nearly one pose, as the push-apart loop
// asks, among boxes, a shared model with its mesh, and a box whose origin
// lies outside it.
TEST(BodyContactsTest, TheOriginInsideAnswerHoldsOnlyWhereTheSearchFindsAnOverlap) {
  CollisionShape offset = BoxShape(1.0f, 0.6f, 0.5f);
  for (Vector3& v : offset.vertices) v = Plus(v, {2.5f, 0.0f, 0.0f});
  testing::FillNodeBounds(offset);
  const SharedShape model(BoxShape(3.0f, 2.0f, 1.0f));
  const CollisionMesh mesh = model.Measured();
  const CollisionShape small = BoxShape(0.5f, 0.3f, 0.6f);
  const CollisionShape* shapes[] = {&*model, &offset, &small};
  std::uint64_t seed = 0x2545F4914F6CDD1Dull;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(seed >> 40) / 16777216.0f;
  };
  int inside = 0, overlapping = 0;
  for (int pair = 0; pair < 3000; ++pair) {
    const std::size_t sa = pair % 3, sb = pair / 3 % 3;
    const CollisionMesh* mesh_a = sa == 0 && pair % 2 == 0 ? &mesh : nullptr;
    const CollisionMesh* mesh_b = sb == 0 && pair % 2 == 0 ? &mesh : nullptr;
    const Vector3 direction = NormalizedOr({next() - 0.5f, next() - 0.5f, 0.3f * (next() - 0.5f)}, {1, 0, 0});
    const float distance = 0.01f * std::pow(1.2f, static_cast<float>(pair % 45));
    const Vector3 at{1024.0f + 0.2f * next(), 1024.0f + 0.2f * next(), 4.0f};
    const BodyState a = At(Plus(at, Scaled(direction, 0.5f * distance)), {0.1f * next(), 0.1f * next(), 6.3f * next()});
    const BodyState b =
        At(Minus(at, Scaled(direction, 0.5f * distance)), {0.1f * next(), 0.1f * next(), 6.3f * next()});
    Contact out;
    const bool overlap = BodiesOverlap(a, *shapes[sa], b, *shapes[sb], out, mesh_a, mesh_b);
    const bool origin_inside = OriginInsideOverlap(a, *shapes[sa], b, *shapes[sb]);
    ASSERT_TRUE(overlap || !origin_inside) << "pair " << pair;
    inside += origin_inside ? 1 : 0;
    overlapping += overlap ? 1 : 0;
  }
  EXPECT_GT(inside, 300);
  EXPECT_GT(overlapping, inside + 50) << "overlaps the inside answer misses";
}

// A convex solid from its outward triangles, its tree a chain of one node
// a triangle, each on the back side of the one before.
CollisionShape ConvexShape(std::vector<Vector3> vertices, std::vector<TriangleIndices> triangles) {
  CollisionShape shape;
  shape.vertices = std::move(vertices);
  shape.triangles = std::move(triangles);
  shape.min = shape.max = shape.vertices.front();
  for (const Vector3& v : shape.vertices) {
    shape.min = {std::min(shape.min.x, v.x), std::min(shape.min.y, v.y), std::min(shape.min.z, v.z)};
    shape.max = {std::max(shape.max.x, v.x), std::max(shape.max.y, v.y), std::max(shape.max.z, v.z)};
  }
  for (std::size_t k = 0; k < shape.triangles.size(); ++k) {
    ShapeNode node;
    node.triangles = {static_cast<std::uint32_t>(k)};
    node.back = k + 1 < shape.triangles.size() ? static_cast<std::int32_t>(k + 1) : -1;
    shape.nodes.push_back(node);
  }
  shape.sample_points = shape.vertices;
  shape.vertex_count = shape.vertices.size();
  testing::FillNodeBounds(shape);
  return shape;
}

// The overlap answer proven apart is the searches' own: pairs near the
// pose where the exact tests (the pair search, then the coarse test, itself
// against every triangle pair tested in turn) first find them apart, from a hair inside to a tenth of a unit outside,
// near the origin, near 1024 where the world's rounding is some 1e-4 and near 12000 where it is ten times that, each
// pair asked both ways round. Many are answered by the proofs (they charge less than the searches they stand for).
TEST(BodyContactsTest, OverlapsProvenApartAnswerAsTheExactTests) {
  const SharedShape tank(BoxShape(3.0f, 2.0f, 1.0f));
  const SharedShape cube(BoxShape(1.5f, 1.5f, 1.5f));
  const SharedShape wedge(
      ConvexShape({{-2.0f, -1.0f, -0.7f},
                   {2.2f, -1.0f, -0.7f},
                   {-2.0f, 1.3f, -0.7f},
                   {-2.0f, -1.0f, 0.9f},
                   {2.2f, -1.0f, 0.9f},
                   {-2.0f, 1.3f, 0.9f}},
                  {{0, 2, 1}, {3, 4, 5}, {0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {2, 0, 3}, {2, 3, 5}}));
  const SharedShape* models[] = {&tank, &cube, &wedge};
  const CollisionMesh meshes[] = {tank.Measured(), cube.Measured(), wedge.Measured()};
  std::uint64_t seed = 0x853C49E6748FEA9Bull;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(seed >> 40) / 16777216.0f;
  };
  WorkBudget budget{std::uint64_t{1} << 60, 0};
  const WorkBudgetScope scope(&budget);
  struct Answer {
    bool overlap = false;
    Contact contact;
    std::uint64_t units = 0;
  };
  const auto exact = [&](const BodyState& a, std::size_t sa, const BodyState& b, std::size_t sb) {
    Answer answer;
    const std::uint64_t before = budget.spent;
    answer.overlap = FirstBodyContact(a, **models[sa], b, **models[sb], answer.contact, &meshes[sa], &meshes[sb]);
    if (!answer.overlap) {
      answer.overlap = BodiesOverlapCoarse(a, **models[sa], b, **models[sb]);
      answer.contact = Contact{};
    }
    answer.units = budget.spent - before;
    return answer;
  };
  const auto asked = [&](const BodyState& a, std::size_t sa, const BodyState& b, std::size_t sb) {
    Answer answer;
    const std::uint64_t before = budget.spent;
    answer.overlap = BodiesOverlap(a, **models[sa], b, **models[sb], answer.contact, &meshes[sa], &meshes[sb]);
    answer.units = budget.spent - before;
    return answer;
  };
  const auto bits = [](const Vector3& v) { return std::bit_cast<std::array<std::uint32_t, 3>>(v); };
  const double offsets[] = {-1e-3, -1e-5, 0.0,  1e-6,   1e-5, 3e-5, 1e-4, 2e-4,
                            4e-4,  7e-4,  1e-3, 1.5e-3, 2e-3, 3e-3, 1e-2, 0.1};
  int asks = 0, proven = 0, overlaps = 0, near_misses = 0, unparted = 0;
  for (int pair = 0; pair < 400; ++pair) {
    SCOPED_TRACE(pair);
    const std::size_t sa = pair % 3, sb = pair / 3 % 3;
    const float centre = std::array{1024.0f, 0.0f, 12000.0f}[pair / 9 % 3];
    // Upright and turned about the vertical as vehicles stand, or any way.
    const float tilt = pair % 4 < 2 ? 0.02f : 6.3f;
    const BodyState a0 = At({centre + next(), centre + next(), 4.0f}, {tilt * next(), tilt * next(), 6.3f * next()});
    const Vector3 euler_b{tilt * next(), tilt * next(), 6.3f * next()};
    const Vector3 direction =
        NormalizedOr({next() - 0.5f, next() - 0.5f, (next() - 0.5f) * (tilt > 1.0f ? 1.0f : 0.3f)}, {1.0f, 0.0f, 0.0f});
    const auto b_at = [&](double distance) {
      return At({static_cast<float>(a0.position.x + direction.x * distance),
                 static_cast<float>(a0.position.y + direction.y * distance),
                 static_cast<float>(a0.position.z + direction.z * distance)},
                euler_b);
    };
    // Where the exact tests part them: overlapping at `in`, apart at `out`.
    double in = 0.0, out = 20.0;
    // One inside the other with both origins on a diagonal of a face: the
    // coarse test's ray through that diagonal may count it twice.
    if (!exact(a0, sa, b_at(in), sb).overlap) {
      ++unparted;
      continue;
    }
    ASSERT_FALSE(exact(a0, sa, b_at(out), sb).overlap);
    for (int halving = 0; halving < 40 && out - in > 1e-7; ++halving) {
      const double mid = 0.5 * (in + out);
      (exact(a0, sa, b_at(mid), sb).overlap ? in : out) = mid;
    }
    for (const double offset : offsets) {
      SCOPED_TRACE(offset);
      const BodyState b0 = b_at(out + offset);
      for (int order = 0; order < 2; ++order) {
        const BodyState& a = order == 0 ? a0 : b0;
        const BodyState& b = order == 0 ? b0 : a0;
        const std::size_t first = order == 0 ? sa : sb, second = order == 0 ? sb : sa;
        const Answer expected = exact(a, first, b, second);
        const Answer answer = asked(a, first, b, second);
        // The coarse test's own shortcuts (triangle pairs apart) too.
        ASSERT_EQ(BodiesOverlapCoarse(a, **models[first], b, **models[second]),
                  CoarseOverlapPairByPair(a, **models[first], b, **models[second]))
            << "order " << order;
        ASSERT_EQ(answer.overlap, expected.overlap) << "order " << order;
        if (expected.overlap && expected.contact.face >= 0) {
          ASSERT_EQ(bits(answer.contact.point), bits(expected.contact.point));
          ASSERT_EQ(bits(answer.contact.normal), bits(expected.contact.normal));
          ASSERT_EQ(answer.contact.face, expected.contact.face);
          ASSERT_EQ(answer.contact.other_feature, expected.contact.other_feature);
        }
        ++asks;
        proven += answer.units != expected.units ? 1 : 0;
        overlaps += expected.overlap ? 1 : 0;
        near_misses += !expected.overlap && offset > 0.0 && offset < 1e-2 ? 1 : 0;
      }
    }
  }
  EXPECT_LT(unparted, 40);
  EXPECT_GT(overlaps, asks / 10);
  EXPECT_GT(near_misses, asks / 2);
  EXPECT_GT(proven, asks / 3) << "of " << asks << " asks";
}

}  // namespace
}  // namespace quorvel::client::physics
