#include "physics/collision_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/physics/shape_fixtures.h"

namespace quorvel::client::physics {
namespace {

using testing::BoxShape;

TEST(CollisionMeshTest, HighestBodySurfaceCases) {
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  BodyState state;
  state.position = {0.0f, 0.0f, 5.0f};  // top at 6, bottom at 4
  struct Case {
    const char* name;
    Vector3 probe;
    bool found;
    float z;
  };
  const Case cases[] = {
      {"above the top", {0.3f, 0.2f, 10.0f}, true, 6.0f},
      {"inside: the bottom, normal turned up", {0.3f, 0.2f, 5.5f}, true, 4.0f},
      {"just under the top counts", {0.3f, 0.2f, 5.99995f}, true, 6.0f},
      {"on the top's edge", {1.0f, 0.2f, 10.0f}, true, 6.0f},
      {"largest float", {0.3f, 0.2f, std::numeric_limits<float>::max()}, true, 6.0f},
      {"below the box", {0.3f, 0.2f, 3.0f}, false, 0.0f},
      {"beside the box", {1.5f, 0.2f, 10.0f}, false, 0.0f},
  };
  for (bool cached : {false, true}) {
    CollisionMesh mesh;
    mesh.Measure(box);
    const SolidEntry body{7, state, &box, cached ? &mesh : nullptr};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Vector3 hit{-9.0f, -9.0f, -9.0f}, normal{-9.0f, -9.0f, -9.0f};
      ASSERT_EQ(HighestBodySurface(c.probe, body, hit, normal), c.found);
      if (!c.found) {
        EXPECT_EQ(hit.x, -9.0f);  // untouched
        continue;
      }
      EXPECT_EQ(hit.x, c.probe.x);
      EXPECT_EQ(hit.y, c.probe.y);
      EXPECT_FLOAT_EQ(hit.z, c.z);
      EXPECT_EQ(normal.z, 1.0f);
    }
  }
}

TEST(CollisionMeshTest, ShapelessAndEmptyBodiesFindNothing) {
  const SolidEntry no_shape{1, BodyState{}, nullptr, nullptr};
  Vector3 hit, normal;
  EXPECT_FALSE(HighestBodySurface({0, 0, 1}, no_shape, hit, normal));
  const CollisionShape empty;
  CollisionMesh mesh;
  mesh.Measure(empty);  // must not read a first vertex it does not have
  EXPECT_FALSE(mesh.valid);
  const SolidEntry body{1, BodyState{}, &empty, &mesh};
  EXPECT_FALSE(HighestBodySurface({0, 0, 1}, body, hit, normal));
}

TEST(CollisionMeshTest, ProbeKeepsPointsTheEdgeToleranceAcceptsFarOut) {
  // A small triangle (cross product 0.01): the probe's -0.001 edge tolerance
  // reaches barycentric -10, far beyond the shape's radius of 0.1. Worked by
  // hand: at (-0.5, 0.3) the three edge functions are 0.0003, 0.0003 and
  // -0.0005; at (5, 0) one is -0.0049.
  CollisionShape small;
  small.vertices = {{0.0f, 0.0f, 0.0f}, {0.1f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}};
  small.triangles = {{0, 1, 2}};
  CollisionMesh mesh;
  mesh.Measure(small);
  ASSERT_TRUE(mesh.valid);
  const SolidEntry cached{1, BodyState{}, &small, &mesh, mesh.ProbeReach(BodyState{})};
  const SolidEntry uncached{1, BodyState{}, &small, nullptr};
  struct Case {
    const char* name;
    Vector3 probe;
    bool found;
  };
  const Case cases[] = {
      {"far outside the radius, inside the tolerance", {-0.5f, 0.3f, 1.0f}, true},
      {"outside both", {5.0f, 0.0f, 1.0f}, false},
      {"far away", {500.0f, -300.0f, 1.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector3 hit, normal;
    EXPECT_EQ(HighestBodySurface(c.probe, cached, hit, normal), c.found);
    EXPECT_EQ(HighestBodySurface(c.probe, uncached, hit, normal), c.found);
  }
}

TEST(CollisionMeshTest, ProbeFindsWhatTheWorldTrianglesHoldAtAnyPose) {
  // The probe's reach from the shape's own figures holds only while the
  // world triangles are the shape's, turned: a stretched orientation, or
  // coordinates so coarse that rounding reshapes a small triangle, must not
  // cut the probe short. The uncached probe has no cut-off.
  const CollisionShape box = BoxShape(1.0f, 1.0f, 0.5f);
  BodyState stretched;
  stretched.orientation.m = {3.0, 0.0, 0.0, 0.0, 3.0, 0.0, 0.0, 0.0, 1.0};  // top spans x, y in [-3, 3]

  // A triangle 0.6 wide at 1e7, where floats are whole numbers: its world
  // corners round to (0, 0), (1, 0) and (0, 1) from the position.
  CollisionShape tiny;
  tiny.vertices = {{0.0f, 0.0f, 0.0f}, {0.6f, 0.0f, 0.0f}, {0.0f, 0.6f, 0.0f}};
  tiny.triangles = {{0, 1, 2}};
  BodyState far_out;
  far_out.position = {1e7f, 1e7f, 0.0f};

  struct Case {
    const char* name;
    const CollisionShape* shape;
    BodyState state;
    Vector3 probe;
    float height;
  };
  const Case cases[] = {
      {"stretched box, beyond its own radius", &box, stretched, {2.5f, -2.0f, 5.0f}, 0.5f},
      {"rounded-up triangle corner at large coordinates", &tiny, far_out, {1e7f + 1.0f, 1e7f, 1.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollisionMesh mesh;
    mesh.Measure(*c.shape);
    ASSERT_TRUE(mesh.valid);
    const double reach = mesh.ProbeReach(c.state);
    EXPECT_EQ(reach, std::numeric_limits<double>::infinity()) << "no rigid pose";
    const SolidEntry cached{1, c.state, c.shape, &mesh, reach};
    const SolidEntry uncached{1, c.state, c.shape, nullptr};
    Vector3 hit, normal;
    ASSERT_TRUE(HighestBodySurface(c.probe, uncached, hit, normal));
    EXPECT_EQ(hit.z, c.height);
    Vector3 cached_hit, cached_normal;
    ASSERT_TRUE(HighestBodySurface(c.probe, cached, cached_hit, cached_normal));
    EXPECT_EQ(cached_hit.z, hit.z);
  }

  // At a rigid pose the reach stands, and nothing beyond it is found.
  CollisionMesh mesh;
  mesh.Measure(box);
  const double reach = mesh.ProbeReach(BodyState{});
  EXPECT_LT(reach, 2.0);
  Vector3 hit, normal;
  EXPECT_FALSE(
      HighestBodySurface({static_cast<float>(reach), 0.0f, 5.0f}, {1, BodyState{}, &box, nullptr}, hit, normal));
}

TEST(CollisionMeshTest, MeasureValidity) {
  struct Case {
    const char* name;
    std::vector<Vector3> vertices;
    std::vector<TriangleIndices> triangles;
    bool valid;
    double max_sliver;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      // Legs 1 and 1, hypotenuse^2 2, cross 1: sliver 2 (above the initial 1).
      {"right triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, true, 2.0},
      // Longest edge^2 1, cross 0.001: ratio 1000.
      {"thin but allowed", {{0, 0, 0}, {1, 0, 0}, {0.5f, 0.001f, 0}}, {{0, 1, 2}}, true, 1.0 / double(0.001f)},
      {"too thin", {{0, 0, 0}, {1, 0, 0}, {0.5f, 0.0005f, 0}}, {{0, 1, 2}}, false, 1.0 / double(0.0005f)},
      {"degenerate", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}, false, 1.0},
      {"index out of range", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}}, false, 1.0},
      {"infinite vertex", {{0, 0, 0}, {1, 0, 0}, {0, inf, 0}}, {{0, 1, 2}}, false, 1.0},
      {"no triangles", {{0, 0, 0}}, {}, false, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollisionShape shape;
    shape.vertices = c.vertices;
    shape.triangles = c.triangles;
    CollisionMesh mesh;
    mesh.Measure(shape);
    EXPECT_EQ(mesh.valid, c.valid);
    EXPECT_NEAR(mesh.max_sliver, c.max_sliver, c.max_sliver * 1e-6);
    BodyState state;
    mesh.SetPose(state);
    EXPECT_EQ(mesh.rigid, c.valid);
    // Bad indices are skipped; every other triangle stays.
    std::size_t usable = 0;
    for (const TriangleIndices& t : c.triangles) usable += t.a < 3 && t.b < 3 && t.c < 3 && c.vertices.size() == 3;
    EXPECT_EQ(mesh.WorldTriangles(state, shape).size(), usable);
  }
}

// The figures the overlap proofs take their margins from: each face's
// longest edge squared over its cross product along every plane it is
// tested on, and how far a listed face lies off its node's plane.
TEST(CollisionMeshTest, ApartFiguresOfFacesOnTheirNodePlanes) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    CollisionShape shape;
    double sliver;
    double off_plane;
  };
  // A box whose top quad is folded: its second triangle's far corner 0.1
  // above the plane of the first, which the node lists both on.
  CollisionShape folded = BoxShape(3.0f, 2.0f, 1.0f);
  folded.vertices[7].z += 0.1f;
  // A node listing a side face on the top face's plane: seen along that
  // plane the side face has no area.
  CollisionShape edge_on = BoxShape(3.0f, 2.0f, 1.0f);
  edge_on.nodes[0].triangles.push_back(4);
  const Case cases[] = {
      // Faces 6 x 2: longest^2 40, cross 12.
      {"box", BoxShape(3.0f, 2.0f, 1.0f), 40.0 / 12.0, 0.0},
      {"folded top", folded, 40.0 / 12.0, 0.1},
      {"face seen edge on", edge_on, inf, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollisionMesh mesh;
    mesh.Measure(c.shape);
    ASSERT_TRUE(mesh.valid);
    if (std::isinf(c.sliver)) {
      EXPECT_EQ(mesh.faces->apart_sliver, inf);
    } else {
      EXPECT_NEAR(mesh.faces->apart_sliver, c.sliver, 0.05);
    }
    EXPECT_NEAR(mesh.faces->apart_off_plane, c.off_plane, 1e-3);
  }
  CollisionShape broken = BoxShape(1.0f, 1.0f, 1.0f);
  broken.triangles.push_back({0, 1, 99});
  CollisionMesh invalid;
  invalid.Measure(broken);
  EXPECT_EQ(invalid.faces->apart_sliver, inf) << "no proof for a mesh that is not valid";
}

TEST(CollisionMeshTest, PoseBoxAndRigidity) {
  const CollisionShape box = BoxShape(1.0f, 1.0f, 1.0f);
  CollisionMesh mesh;
  mesh.Measure(box);
  ASSERT_TRUE(mesh.valid);
  EXPECT_DOUBLE_EQ(mesh.max_sliver, 2.0);  // hypotenuse^2 8 over cross 4
  BodyState state;
  state.orientation = Matrix3::FromEuler({0.0f, 0.0f, 0.78539816339744831f});
  state.position = {10.0f, 0.0f, 0.0f};
  mesh.SetPose(state);
  ASSERT_TRUE(mesh.rigid);
  EXPECT_NEAR(mesh.world_max.x, 10.0 + std::sqrt(2.0), 1e-5);
  EXPECT_NEAR(mesh.world_min.y, -std::sqrt(2.0), 1e-5);
  EXPECT_EQ(mesh.world_max.z, 1.0f);
  // m = 10 + sqrt 2 (the largest box component): m / 65536 * 2 + 0.001.
  EXPECT_NEAR(mesh.error_bound, (10.0 + std::sqrt(2.0)) / 65536.0 * 2.0 + 0.001, 1e-9);

  CollisionMesh sheared;
  sheared.Measure(box);
  state.orientation = Matrix3{};
  state.orientation(0, 1) = 0.01;
  sheared.SetPose(state);
  EXPECT_FALSE(sheared.rigid);
  EXPECT_EQ(sheared.world_max.x, 0.0f);  // box left alone
}

TEST(CollisionMeshTest, ProbeAndCastCachesDoNotDependOnOrder) {
  const CollisionShape box = BoxShape(1.0f, 2.0f, 0.5f);
  BodyState state;
  state.position = {1.0f, 2.0f, 3.0f};
  state.orientation = Matrix3::FromEuler({0.1f, 0.2f, 0.3f});
  CollisionMesh probe_first, cast_first;
  probe_first.Measure(box);
  cast_first.Measure(box);
  const std::vector<Triangle> probe_a = probe_first.WorldTriangles(state, box);
  const std::vector<Triangle> cast_a = probe_first.CastTriangles(state, box);
  const std::vector<Triangle> cast_b = cast_first.CastTriangles(state, box);
  const std::vector<Triangle> probe_b = cast_first.WorldTriangles(state, box);
  ASSERT_EQ(probe_a.size(), 12u);
  ASSERT_EQ(cast_a.size(), 12u);
  for (std::size_t k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(probe_a[k].normal.x, probe_b[k].normal.x);
    EXPECT_EQ(probe_a[k].normal.z, probe_b[k].normal.z);
    EXPECT_EQ(cast_a[k].normal.x, cast_b[k].normal.x);
    EXPECT_EQ(cast_a[k].plane_offset, cast_b[k].plane_offset);
    EXPECT_TRUE(cast_a[k].has_plane);
    EXPECT_FALSE(probe_a[k].has_plane);
    // Probe normals are raw cross products: twice the face's area here.
    EXPECT_GT(Length(probe_a[k].normal), 1.5f);
    EXPECT_NEAR(Length(cast_a[k].normal), 1.0f, 1e-6);
  }
}

}  // namespace
}  // namespace quorvel::client::physics
