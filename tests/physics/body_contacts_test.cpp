#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/collision_detection.h"
#include "tests/physics/shape_fixtures.h"

namespace quorvel::client::physics {
namespace {

using testing::At;
using testing::BoxShape;
using testing::DistanceToFace;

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

}  // namespace
}  // namespace quorvel::client::physics
