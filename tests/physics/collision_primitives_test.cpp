/*
 * Checks the small geometric functions of the collision code against values worked by hand: points
 * and segments against triangles, triangles taken from a shape, node boxes against planes,
 * normalizing, and a contact's starting values. Larger tests walk a table of cases under
 * SCOPED_TRACE, so a failure names its row. Make and Floor fill a Triangle field by field, without
 * going through ShapeTriangle, so a test can combine corners, normal and plane flag freely. The
 * tests share no state and need no order.
 */
#include "physics/collision_primitives.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::client::physics {
namespace {

// Stores what it is given and checks nothing, so the normal need not agree with the winding of the
// corners. The clockwise and slanted triangles below depend on that.
Triangle Make(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& normal, float plane_offset,
              bool has_plane) {
  Triangle t;
  t.v0 = v0;
  t.v1 = v1;
  t.v2 = v2;
  t.normal = normal;
  t.plane_offset = plane_offset;
  t.has_plane = has_plane;
  return t;
}

// The unit right triangle in z = 0.
Triangle Floor(bool has_plane = true) {
  // Without has_plane the normal and offset are still filled in; only the flag differs.
  return Make({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0.0f, has_plane);
}

TEST(CollisionPrimitivesTest, PointInTriangleSignedZeroOnEdges) {
  // Facing up, an edge point's edge function is +0: inside. Facing down
  // with the normal (-0, -0, -1) the same point's function is -0: outside.
  const Triangle up = Floor();
  // A sum of zeros is -0 only if every term is -0, so the zero components need their minus signs
  // too.
  const Triangle down = Make(up.v0, up.v1, up.v2, {-0.0f, -0.0f, -1.0f}, 0.0f, true);
  struct Case {
    const char* name;
    Vector3 p;
    bool in_up;
    bool in_down;
  };
  const Case cases[] = {
      {"interior", {0.25f, 0.25f, 0.0f}, true, true},           {"outside", {0.75f, 0.75f, 0.0f}, false, false},
      {"on the edge x = 0", {0.0f, 0.5f, 0.0f}, true, false},   {"on the edge y = 0", {0.5f, 0.0f, 0.0f}, true, false},
      {"above the interior", {0.25f, 0.25f, 3.0f}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PointInTriangle(c.p, up), c.in_up);
    // An ordinary comparison with zero treats -0 and +0 alike, so the two edge rows hold only
    // while the sign bit decides.
    EXPECT_EQ(PointInTriangle(c.p, down), c.in_down);
  }
  // Corners listed clockwise about the normal are reordered first.
  const Triangle clockwise = Make(up.v0, up.v2, up.v1, up.normal, 0.0f, true);
  EXPECT_TRUE(PointInTriangle({0.25f, 0.25f, 0.0f}, clockwise));
  EXPECT_FALSE(PointInTriangle({-0.25f, 0.25f, 0.0f}, clockwise));
}

TEST(CollisionPrimitivesTest, SegmentTriangle) {
  // Standing on the y = 0 plane: the x/y projection is a line.
  const Triangle wall =
      Make({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, 0.0f, false);
  struct Case {
    const char* name;
    Triangle triangle;
    Vector3 a, b;
    bool planar;
    bool hit;
    Vector3 point;
  };
  // Crossings follow from the signed distances of the two ends. Upwards through runs from z = -1
  // to 3, so it crosses a quarter of the way along. One end at distance 0 counts as a crossing,
  // two do not. The last two rows differ only in planar: it accepts a point far beside the wall,
  // while Floor, whose projection has area, still rejects one.
  const Case cases[] = {
      {"straight through", Floor(), {0.25f, 0.25f, 1.0f}, {0.25f, 0.25f, -1.0f}, false, true, {0.25f, 0.25f, 0.0f}},
      {"upwards through", Floor(), {0.5f, 0.25f, -1.0f}, {0.5f, 0.25f, 3.0f}, false, true, {0.5f, 0.25f, 0.0f}},
      {"start on the plane", Floor(), {0.25f, 0.25f, 0.0f}, {0.75f, 0.0f, -2.0f}, false, true, {0.25f, 0.25f, 0.0f}},
      {"end on the plane", Floor(), {0.25f, 0.25f, -2.0f}, {0.25f, 0.25f, 0.0f}, false, true, {0.25f, 0.25f, 0.0f}},
      {"lying in the plane", Floor(), {0.2f, 0.2f, 0.0f}, {0.3f, 0.3f, 0.0f}, false, false, {}},
      {"same side", Floor(), {0.2f, 0.2f, 1.0f}, {0.3f, 0.3f, 2.0f}, false, false, {}},
      {"crossing beside", Floor(), {2.0f, 2.0f, 1.0f}, {2.0f, 2.0f, -1.0f}, false, false, {}},
      {"crossing beside, planar", Floor(), {2.0f, 2.0f, 1.0f}, {2.0f, 2.0f, -1.0f}, true, false, {}},
      {"without a plane", Floor(false), {0.25f, 0.25f, 1.0f}, {0.25f, 0.25f, -3.0f}, true, true, {0.25f, 0.25f, 0.0f}},
      {"through a wall", wall, {0.2f, 1.0f, 0.2f}, {0.2f, -1.0f, 0.2f}, false, true, {0.2f, 0.0f, 0.2f}},
      {"beside a wall", wall, {5.0f, 1.0f, 5.0f}, {5.0f, -1.0f, 5.0f}, false, false, {}},
      // The projection of a wall is a line through every crossing point.
      {"beside a wall, planar", wall, {5.0f, 1.0f, 5.0f}, {5.0f, -1.0f, 5.0f}, true, true, {5.0f, 0.0f, 5.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector3 out{-9.0f, -9.0f, -9.0f};
    EXPECT_EQ(SegmentTriangle(c.a, c.b, c.triangle, out, c.planar), c.hit);
    if (c.hit) {
      EXPECT_FLOAT_EQ(out.x, c.point.x);
      EXPECT_FLOAT_EQ(out.y, c.point.y);
      EXPECT_FLOAT_EQ(out.z, c.point.z);
    } else {
      EXPECT_EQ(out.x, -9.0f) << "out is left alone on a miss";
    }
  }
}

TEST(CollisionPrimitivesTest, ShapeTriangleAndRadius) {
  CollisionShape shape;
  // Vertices 0, 3 and 4 lie on one line, which makes triangle 1 degenerate. Vertex 5 belongs to no
  // triangle and is there for the radius.
  shape.vertices = {{0.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 1.0f}, {0.0f, 2.0f, 1.0f},
                    {1.0f, 1.0f, 1.0f}, {3.0f, 3.0f, 1.0f}, {3.0f, 4.0f, 0.0f}};
  shape.triangles = {{0, 1, 2}, {0, 3, 4}, {2, 1, 0}};
  const Triangle t = ShapeTriangle(shape, 0);
  EXPECT_EQ(t.index, 0);
  EXPECT_TRUE(t.has_plane);
  // The raw cross product is (0, 0, 4), so a 1 here shows that the normal has unit length. The
  // offset solves normal . p + offset = 0 at z = 1, giving -1; reversing the corners turns both
  // signs.
  EXPECT_EQ(t.normal.z, 1.0f);
  EXPECT_EQ(t.plane_offset, -1.0f);
  const Triangle flipped = ShapeTriangle(shape, 2);
  EXPECT_EQ(flipped.index, 2);
  EXPECT_EQ(flipped.normal.z, -1.0f);
  EXPECT_EQ(flipped.plane_offset, 1.0f);
  // Collinear corners keep the zero cross product and a zero offset.
  const Triangle degenerate = ShapeTriangle(shape, 1);
  EXPECT_EQ(degenerate.normal.x, 0.0f);
  EXPECT_EQ(degenerate.normal.y, 0.0f);
  EXPECT_EQ(degenerate.normal.z, 0.0f);
  EXPECT_EQ(degenerate.plane_offset, 0.0f);

  // Measured from the origin over the vertices, used or not: vertex 5 gives sqrt(9 + 16) = 5, more
  // than the sqrt(19) of vertex 4.
  EXPECT_EQ(ShapeRadius(shape), 5.0f);
  EXPECT_EQ(ShapeRadius(CollisionShape{}), 0.0f);
}

TEST(CollisionPrimitivesTest, NodeStraddlesPlane) {
  struct Case {
    const char* name;
    Vector3 centre;
    Vector3 half;
    bool straddles;
  };
  // The plane has no end: the row at x = y = 5 straddles although it is far beside the triangle.
  // Touching is not straddling, since a box whose bottom is exactly at 0 gives false.
  const Case cases[] = {
      {"far above", {0.0f, 0.0f, 2.0f}, {1.0f, 1.0f, 1.0f}, false},
      {"sphere reaches, box does not", {0.0f, 0.0f, 1.5f}, {1.0f, 1.0f, 1.0f}, false},
      {"box reaches down", {0.0f, 0.0f, 0.5f}, {1.0f, 1.0f, 1.0f}, true},
      {"box reaches up", {5.0f, 5.0f, -0.5f}, {1.0f, 1.0f, 1.0f}, true},
      {"touching from above", {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, false},
      {"far below", {0.0f, 0.0f, -3.0f}, {1.0f, 1.0f, 1.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeNode node;
    node.centre = c.centre;
    node.half_extents = c.half;
    // Half the box's diagonal, sqrt(3) = 1.73 for these rows, so the sphere encloses the box. At
    // height 1.5 the sphere crosses the plane but the box ends at 0.5.
    node.radius = Length(c.half);
    EXPECT_EQ(NodeStraddlesPlane(node, Floor()), c.straddles);
  }
  // A slanted plane x + y = 0 (normal along (1, 1, 0)): the box corner
  // towards it decides.
  const float s = std::sqrt(0.5f);
  const Triangle slanted = Make({}, {}, {}, {s, s, 0.0f}, 0.0f, true);
  ShapeNode node;
  node.half_extents = {1.0f, 1.0f, 1.0f};
  // Along the slanted normal the box reaches 2 * sqrt(0.5) = 1.41 and the sphere 1.73. The centres
  // below are 1.20 and 1.48 from the plane, so the sphere reaches it both times and only the box
  // tells them apart.
  node.radius = Length(node.half_extents);
  node.centre = {1.2f, 0.5f, 0.0f};  // nearest corner (0.2, -0.5): below the plane
  EXPECT_TRUE(NodeStraddlesPlane(node, slanted));
  node.centre = {1.2f, 0.9f, 0.0f};  // nearest corner (0.2, -0.1): above it
  EXPECT_FALSE(NodeStraddlesPlane(node, slanted));
}

TEST(CollisionPrimitivesTest, NormalizeOrKeep) {
  const Vector3 zero = NormalizeOrKeep({0.0f, -0.0f, 0.0f});
  // A zero vector comes back as given, down to the sign of its zeros.
  EXPECT_TRUE(std::signbit(zero.y));
  const Vector3 tiny = NormalizeOrKeep({1e-30f, 0.0f, 0.0f});  // squares underflow in float, not in double
  // A length worked out in float would be 0, and the vector would then count as zero and keep its
  // tiny size.
  EXPECT_EQ(tiny.x, 1.0f);
  const Vector3 v = NormalizeOrKeep({0.0f, 3.0f, -4.0f});
  EXPECT_FLOAT_EQ(v.y, 0.6f);
  EXPECT_FLOAT_EQ(v.z, -0.8f);
}

TEST(CollisionPrimitivesTest, ContactStartsEmpty) {
  const Contact c;
  EXPECT_EQ(c.normal.z, 1.0f);
  EXPECT_EQ(c.alt_normal.z, 1.0f);
  EXPECT_EQ(c.face_normal.z, -1.0f);
  // The numbers start at -1 because 0 is a real index, as ShapeTriangle shows for a shape's first
  // triangle.
  EXPECT_EQ(c.face, -1);
  EXPECT_EQ(c.other_feature, -1);
  EXPECT_EQ(c.index, -1);
}

}  // namespace
}  // namespace quorvel::client::physics
