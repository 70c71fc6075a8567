// The processor side of the Direct3D 9 backend: device words, vertex
// placement and fog, and the projection and clipping of world meshes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "renderer/d3d9/d3d9_geometry.h"

namespace osk::renderer {
namespace {

TEST(D3d9GeometryTest, DeviceWordsAndErrorText) {
  EXPECT_EQ(SwapRedBlue(0xFF0000FFu), 0xFFFF0000u);  // opaque red, texture order -> device order
  // The bytes 0x11 and 0x33 change places, while alpha 0x80 and green 0x22 stay. Swapping twice
  // gives the first word back.
  EXPECT_EQ(SwapRedBlue(0x80112233u), 0x80332211u);
  // The index is repeated in all three colour bytes under an opaque alpha, so the order of red and
  // blue cannot alter it.
  EXPECT_EQ(IndexTexel(7), 0xFF070707u);
  EXPECT_EQ(IndexTexel(255), 0xFFFFFFFFu);
  // D3DERR_INVALIDCALL is 0x8876086C.
  EXPECT_EQ(Dx9ErrorText("DX9 draw", static_cast<std::int32_t>(0x8876086Cu)), "DX9 draw (DX9 -2005530516)");
  // The sign decides: this status is not zero but it is positive, which marks a success code, so
  // it must not throw.
  EXPECT_NO_THROW(ThrowIfDx9Failed(0x08760878, "DX9 present"));
  try {
    ThrowIfDx9Failed(-1, "DX9 clear");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "DX9 clear (DX9 -1)");
  }
}

TEST(D3d9GeometryTest, PrimitiveCountsDropPartialPrimitives) {
  // The second argument is the primitive kind: 4 takes three vertices each, 2 takes two and 1
  // takes one. Division drops the remainder, so 7 / 3 gives 2.
  EXPECT_EQ(PrimitiveCount(7, 4), 2u);  // 7 vertices as triangles: 2 triangles
  EXPECT_EQ(PrimitiveCount(2, 4), 0u);
  EXPECT_EQ(PrimitiveCount(5, 2), 2u);
  EXPECT_EQ(PrimitiveCount(7, 1), 7u);
}

TEST(D3d9GeometryTest, FogFactorTable) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    float z;
    float rhw;
    std::uint32_t specular;
    float expected;
  };
  // With fog from 10 to 20 the factor is (20 - depth) / 10, held between 0 and 1, where 1 means no
  // fog. Depth 15 gives 0.5, depth 25 gives -0.5 and is raised to 0, depth 5 gives 1.5 and is
  // lowered to 1. Mode 1 instead takes the top byte of the specular word, 0x80 / 255.
  const Case cases[] = {
      {"off", 0, 15.0f, 1.0f, 0, 1.0f},
      {"per vertex", 1, 15.0f, 1.0f, 0x80000000u, 128.0f / 255.0f},
      {"linear z at start", 2, 10.0f, 1.0f, 0, 1.0f},
      {"linear z half way", 2, 15.0f, 1.0f, 0, 0.5f},
      {"linear z past end", 2, 25.0f, 1.0f, 0, 0.0f},
      {"linear z before start", 2, 5.0f, 1.0f, 0, 1.0f},
      {"linear 1/rhw half way", 3, 0.0f, 1.0f / 15.0f, 0, 0.5f},
      {"linear 1/rhw without rhw", 3, 0.0f, 0.0f, 0, 1.0f},  // depth 1
      {"unknown mode reads z", 9, 15.0f, 1.0f, 0, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackendDrawState state;
    state.fog_mode = c.mode;
    state.fog_start = 10.0f;
    state.fog_end = 20.0f;
    Vertex vertex;
    vertex.z = c.z;
    vertex.rhw = c.rhw;
    vertex.specular = c.specular;
    EXPECT_FLOAT_EQ(FogFactor(vertex, state), c.expected);
    // The device vertex carries the same factor in fu, so both routes must agree in each case.
    EXPECT_FLOAT_EQ(ToDeviceVertex(vertex, state, {640, 480, 0}).fu, c.expected);
  }
}

TEST(D3d9GeometryTest, WidescreenPlacement) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    bool world;
    float x, y;
    float expected_x, expected_y;
  };
  // At 16:9 interface positions shrink to three quarters about the middle: x 0 becomes 320 - 320 x
  // 0.75 = 80, and y 480 becomes 360. At 16:10 the factor is 5/6, so y 480 becomes 400. The world
  // layer keeps x at 100 in this case and scales y alone, 240 to 180.
  const Case cases[] = {
      {"interface corner, 16:9", 1, false, 0, 0, 80, 0},
      {"interface far corner, 16:9", 1, false, 640, 480, 560, 360},
      {"interface, 16:10", 2, false, 640, 480, 640.0f - 320.0f / 6.0f, 400},
      {"world layer about the anchor, 16:9", 1, true, 100, 240, 100, 180},
      {"4:3 leaves positions alone", 0, false, 12.5f, 7.25f, 12.5f, 7.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackendDrawState state;
    state.world_layer = c.world ? 1 : 0;
    state.widescreen_anchor = 0.5f;
    Vertex vertex;
    vertex.x = c.x;
    vertex.y = c.y;
    const Dx9Vertex out = ToDeviceVertex(vertex, state, {640, 480, c.mode});
    EXPECT_FLOAT_EQ(out.x, c.expected_x);
    EXPECT_FLOAT_EQ(out.y, c.expected_y);
  }
}

TEST(D3d9GeometryTest, DeviceVertexCarriesLightmapCoordinateAndDropsSpecularOfPaletteDraws) {
  Vertex vertex{1, 2, 0.25f, 4, 0xFF102030u, 0xFFFF0000u, 0.5f, 0.75f};
  BackendDrawState state;
  // Without perspective the device gets rhw 1 whatever the vertex holds; with it, further down,
  // the 4 passes through.
  state.perspective = 0;
  Dx9Vertex out = ToDeviceVertex(vertex, state, {640, 480, 0});
  EXPECT_EQ(out.rhw, 1.0f);
  EXPECT_EQ(out.specular, 0xFFFF0000u);
  // The specular word is also read as two 16-bit coordinates in units of 1/65535: the low half
  // 0x0000 gives lu 0 and the high half 0xFFFF gives lv 1.
  EXPECT_FLOAT_EQ(out.lu, 0.0f);
  EXPECT_FLOAT_EQ(out.lv, 1.0f);
  state.perspective = 1;
  // A lightmap id other than 0 makes this a palette draw. Its specular word is a coordinate and
  // not a colour, so the device vertex gets 0 there.
  state.lightmap = 3;
  out = ToDeviceVertex(vertex, state, {640, 480, 0});
  EXPECT_EQ(out.rhw, 4.0f);
  EXPECT_EQ(out.specular, 0u);
  EXPECT_EQ(out.diffuse, 0xFF102030u);
  EXPECT_FLOAT_EQ(out.tu, 0.5f);
  EXPECT_FLOAT_EQ(out.tv, 0.75f);
}

// World space is camera space: x right, y depth, z up.
WorldCamera IdentityCamera() {
  WorldCamera camera;
  camera.right = {1, 0, 0, 0};
  camera.forward = {0, 1, 0, 0};
  camera.up = {0, 0, 1, 0};
  camera.focal = 480.0f;
  camera.centre_x = 320.0f;
  camera.centre_y = 240.0f;
  camera.near_plane = 0.25f;
  camera.far_plane = 10000.0f;
  return camera;
}

ProjectedTriangles Project(const std::array<Vertex, 3>& corners, bool palette = false,
                           const WorldCamera& camera = IdentityCamera()) {
  ProjectedTriangles out;
  // The palette flag changes how the specular word is interpolated at a cut: as four colour bytes
  // or as two 16-bit coordinates.
  ProjectMeshTriangle(camera, 640, 480, palette, {&corners[0], &corners[1], &corners[2]}, out);
  return out;
}

TEST(D3d9GeometryTest, DepthIsLinearOverFourteenThousand) {
  const std::array<Vertex, 3> corners{Vertex{0, 7000, 0, 1, 0xFF123456u, 0xAB000001u, 0.25f, 0.5f}, Vertex{10, 7000, 0},
                                      Vertex{0, 7000, 10}};
  const ProjectedTriangles out = Project(corners);
  ASSERT_EQ(out.count, 3u);
  // Depth is divided by 14000, so 7000 gives z 0.5, and rhw is the inverse of that, 2.
  EXPECT_FLOAT_EQ(out.vertices[0].z, 0.5f);
  EXPECT_FLOAT_EQ(out.vertices[0].rhw, 2.0f);
  // A point on the view axis lands on the camera centre plus 0.125 in both directions.
  EXPECT_FLOAT_EQ(out.vertices[0].x, 320.125f);
  EXPECT_FLOAT_EQ(out.vertices[0].y, 240.125f);
  // A whole triangle keeps its words and texture coordinate as they were.
  EXPECT_EQ(out.vertices[0].color, 0xFF123456u);
  EXPECT_EQ(out.vertices[0].specular, 0xAB000001u);
  EXPECT_EQ(out.vertices[0].u, 0.25f);
  EXPECT_FLOAT_EQ(out.vertices[1].x, 10.0f / 7000.0f * 480.0f + 320.125f);
  // World z points up and screen y points down, so the height is subtracted.
  EXPECT_FLOAT_EQ(out.vertices[2].y, 240.125f - 10.0f / 7000.0f * 480.0f);

  WorldCamera camera = IdentityCamera();
  // The default far plane of 10000 would drop these triangles before their depth could be checked.
  camera.far_plane = 20000.0f;
  for (const float depth : {0.995f * 14000.0f, 14000.0f, 19000.0f}) {
    SCOPED_TRACE(depth);
    const ProjectedTriangles distant =
        Project({Vertex{0, depth, 0}, Vertex{10, depth, 0}, Vertex{0, depth, 10}}, false, camera);
    ASSERT_EQ(distant.count, 3u);
    // z stops at 0.995. Depth 13930 reaches that value exactly, while 14000 and 19000 would give 1
    // and about 1.36 and are held back.
    EXPECT_FLOAT_EQ(distant.vertices[0].z, 0.995f);
  }
}

TEST(D3d9GeometryTest, TrianglesOutsideOnePlaneAreDropped) {
  struct Case {
    const char* name;
    std::array<Vertex, 3> corners;
  };
  const float nan = std::nanf("");
  // In each ordinary case all three corners lie outside the same plane, so nothing is left to cut.
  // Comparisons with a NaN are false, so the last case checks that such corners do not pass as
  // inside.
  const Case cases[] = {
      {"behind the near plane", {Vertex{0, 0.1f, 0}, Vertex{1, 0.2f, 0}, Vertex{0, 0.1f, 1}}},
      {"behind the camera", {Vertex{0, -5, 0}, Vertex{1, -5, 0}, Vertex{0, -5, 1}}},
      {"beyond the far plane", {Vertex{0, 10001, 0}, Vertex{1, 10001, 0}, Vertex{0, 10001, 1}}},
      {"left of the view", {Vertex{-100, 10, 0}, Vertex{-90, 10, 0}, Vertex{-100, 10, 1}}},
      {"above the view", {Vertex{0, 10, 100}, Vertex{1, 10, 100}, Vertex{0, 10, 90}}},
      {"not a number", {Vertex{nan, nan, nan}, Vertex{nan, 1, 0}, Vertex{0, nan, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Project(c.corners).count, 0u);
  }
}

TEST(D3d9GeometryTest, LeftEdgeCutRoundsInterpolatedColours) {
  // At depth 10 the left plane lies at x = -6.6796875, screen x -0.5; A is
  // twice as far out, so both cuts fall half way and the colours land on
  // 127.5, which rounds up.
  const std::array<Vertex, 3> corners{Vertex{-13.359375f, 10, 0, 1, 0xFF000000u, 0x00000000u, 0, 0},
                                      Vertex{0, 10, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0},
                                      Vertex{0, 10, 1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1}};
  const ProjectedTriangles out = Project(corners);
  // One corner is outside, so the left edge turns the triangle into a polygon of four corners,
  // which is two triangles or six vertices.
  ASSERT_EQ(out.count, 6u);
  // Polygon: cut C-A, cut A-B, B, C; fanned from its first vertex.
  const Vertex& cut_ca = out.vertices[0];
  const Vertex& cut_ab = out.vertices[1];
  EXPECT_FLOAT_EQ(cut_ca.x, -0.5f);
  // C is at height 1 and A at 0, so the cut lies at 0.5, or 24 pixels above the axis at depth 10.
  EXPECT_FLOAT_EQ(cut_ca.y, 240.125f - 0.5f / 10.0f * 480.0f);
  EXPECT_EQ(cut_ca.color, 0xFF808080u);
  EXPECT_EQ(cut_ca.specular, 0x80808080u);
  EXPECT_FLOAT_EQ(cut_ca.u, 0.5f);
  EXPECT_FLOAT_EQ(cut_ca.v, 0.5f);
  EXPECT_FLOAT_EQ(cut_ab.x, -0.5f);
  EXPECT_FLOAT_EQ(cut_ab.y, 240.125f);
  EXPECT_EQ(cut_ab.color, 0xFF808080u);
  EXPECT_FLOAT_EQ(out.vertices[2].x, 320.125f);
  EXPECT_EQ(out.vertices[2].color, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(out.vertices[2].z, 10.0f / 14000.0f);
  // The second triangle is polygon corners 0, 2 and 3: vertex 3 repeats the first cut, and vertex
  // 5 is C, 48 pixels up.
  EXPECT_FLOAT_EQ(out.vertices[3].x, cut_ca.x);
  EXPECT_FLOAT_EQ(out.vertices[5].y, 240.125f - 48.0f);
}

TEST(D3d9GeometryTest, PaletteCutsRebuildTheLightmapCoordinate) {
  // Lightmap u runs 0 -> 65535 from A to B; the cut half way gives 32767.5,
  // rounded up.
  const std::array<Vertex, 3> corners{Vertex{-13.359375f, 10, 0, 1, 0xFFFFFFFFu, 0x00000000u, 0, 0},
                                      Vertex{0, 10, 0, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0},
                                      Vertex{0, 10, 1, 1, 0xFFFFFFFFu, 0x0000FFFFu, 1, 1}};
  const ProjectedTriangles out = Project(corners, true);
  ASSERT_EQ(out.count, 6u);
  // Each 16-bit half is interpolated as one number: 32767.5 rounds to 0x8000. Blending byte by
  // byte would give 0x80808080, a different coordinate.
  EXPECT_EQ(out.vertices[1].specular, 0x80008000u);  // cut A-B: u and v half way
  EXPECT_EQ(out.vertices[0].specular, 0x00008000u);  // cut C-A: u half way, v 0
  EXPECT_EQ(out.vertices[2].specular, 0xFFFFFFFFu);
}

TEST(D3d9GeometryTest, NearPlaneAndTwoEdgesClipIntoOneFan) {
  // B is behind the camera; A lies beyond the left and top edges, C beyond
  // the right and bottom ones.
  const std::array<Vertex, 3> corners{Vertex{-60, 20, 40}, Vertex{0, -5, 0}, Vertex{70, 30, -50}};
  // B has depth -5, and dividing by a negative depth would mirror it on the screen, so the near
  // plane has to cut it off before projection.
  const ProjectedTriangles out = Project(corners);
  ASSERT_GT(out.count, 0u);
  ASSERT_EQ(out.count % 3, 0u);
  EXPECT_LE(out.count / 3, 14u);  // at most a 16-gon
  for (std::size_t i = 0; i < out.count; ++i) {
    SCOPED_TRACE(i);
    const Vertex& v = out.vertices[i];
    // The view ends half a pixel outside the first and last pixel centres, at -0.5 and 639.5. The
    // small tolerance is for float rounding at the cuts.
    EXPECT_GE(v.x, -0.5f - 1e-3f);
    EXPECT_LE(v.x, 639.5f + 1e-3f);
    EXPECT_GE(v.y, -0.5f - 1e-3f);
    EXPECT_LE(v.y, 479.5f + 1e-3f);
    // Where the near plane cuts, depth is 0.25, so no z may be smaller than 0.25 / 14000.
    EXPECT_GE(v.z, 0.25f / 14000.0f - 1e-9f);
    // A fan: every triangle starts at the polygon's first vertex.
    if (i % 3 == 0) {
      EXPECT_EQ(v.x, out.vertices[0].x);
      EXPECT_EQ(v.y, out.vertices[0].y);
    }
  }
}

}  // namespace
}  // namespace osk::renderer
