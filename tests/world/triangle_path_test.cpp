/*
 * Follows a world triangle from its corners through the camera's view and polygon clipping into
 * the batch for its texture, and checks the counts kept on the way. The fixture hands its own
 * camera, mesh, assets, statistics and batches to one draw context by pointer, so a draw changes
 * the very members that a test then reads. Loops over cases clear statistics and batches first, so
 * that the numbers belong to one case. Expected screen positions rest on x * 320 / depth + 320 +
 * 1/8.
 */
#include "world/triangle_path.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/support/recording_backend.h"
#include "world/model_geometry.h"
#include "world/scene_renderer.h"

namespace quorvel::client::world {
namespace {

using osk::renderer::testing::RecordingBackend;
using physics::Vector3;

// Camera space equals world space: right x, depth y, up z; 640 x 480.
Camera IdentityCamera() {
  Camera camera;
  camera.view[0][0] = 1.0;
  camera.view[1][1] = 1.0;
  camera.view[2][2] = 1.0;
  camera.focal = 320.0;
  camera.centre_x = 320.0;
  camera.centre_y = 240.0;
  camera.near_plane = 0.25f;
  camera.far_plane = 10000.0f;
  return camera;
}

class TrianglePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend_.Initialize(640, 480));
    renderer_.texture_ids["rock"] = {7, 1, 0};
    context_.camera = &camera_;
    context_.mesh = &mesh_;
    context_.renderer = &renderer_;
    context_.stats = &stats_;
    context_.assets = &assets_;
    context_.batches = &batches_;
  }

  void Draw(const std::array<Vector3, 3>& corners, int pass = 1) {
    WorldTriangle triangle;
    triangle.position = corners;
    triangle.uv = {{{0, 0}, {1, 0}, {0, 1}}};
    triangle.texture = "rock";
    context_.pass = pass;
    DrawWorldTriangle(context_, triangle);
  }

  // The key is the id of "rock" and 0. Looking it up with [] inserts an empty batch when there is
  // none, so a test that expects batches_ to be empty must not call this first.
  const TriangleBatch& Batch() { return batches_[{7, 0}]; }

  // The backend is declared before the renderer because members are built in this order and
  // renderer_ is constructed from backend_.
  RecordingBackend backend_;
  SceneRenderer renderer_{backend_};
  Camera camera_ = IdentityCamera();
  WorldMesh mesh_;
  data::WorldAssets assets_;
  SceneDrawStats stats_;
  TriangleBatches batches_;
  TriangleDrawContext context_;
};

// Expected polygons from a separate Sutherland-Hodgman script over the same planes.
TEST_F(TrianglePathTest, ClippingAtTheLeftEdge) {
  struct Case {
    const char* name;
    std::array<Vector3, 3> corners;
    // The clipped polygon is drawn as a fan, so the drawn count is the vertex count less two: 4
    // gives 2, 5 gives 3.
    std::size_t vertices;
    std::uint32_t drawn;
  };
  const Case cases[] = {
      {"one corner out", {{{-30, 10, 0}, {0, 10, 0}, {0, 10, 1}}}, 4, 2},
      {"left and bottom crossed", {{{-30, 10, -9}, {1, 10, -7}, {0, 10, 1}}}, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ClipVertex> polygon;
    for (const Vector3& p : c.corners) polygon.push_back({p.x, p.y, p.z, 0, 0, 0, 0});
    const std::vector<ClipVertex> clipped = ClipPolygon(polygon, camera_, 640, 480);
    ASSERT_EQ(clipped.size(), c.vertices);
    // The first two points lie on the left plane, r = -10.01953 at depth 10.
    EXPECT_NEAR(clipped[0].r, -10.01953, 1e-4);
    EXPECT_NEAR(clipped[1].r, -10.01953, 1e-4);

    stats_ = {};
    batches_.clear();
    Draw(c.corners);
    EXPECT_EQ(stats_.triangles_clipped, 1u);
    EXPECT_EQ(stats_.submitted_triangles, c.drawn);
    EXPECT_EQ(stats_.culled_triangles, 0u);
    ASSERT_EQ(Batch().size(), 3u * c.drawn);
    // r * focal / d + centre_x + 1/8 = -10.01953125 * 32 + 320 + 0.125.
    EXPECT_NEAR(Batch()[0].x, -0.5f, 1e-3);
  }
  // The first case's cut point: t = 3206.25 / 9600 along the edge from (0, 10, 1).
  std::vector<ClipVertex> polygon = {{-30, 10, 0, 1, 0, 0, 0}, {0, 10, 0, 0, 0, 0, 0}, {0, 10, 1, 0, 1, 0, 0}};
  // The output starts on the edge from the last corner to the first, so clipped[0] is the cut
  // there: 10.01953125 / 30 = 0.333984375 of the way. Height and v fall from 1 while u rises from
  // 0.
  const auto clipped = ClipPolygon(polygon, camera_, 640, 480);
  EXPECT_FLOAT_EQ(clipped[0].up, 1.0f - 0.333984375f);
  EXPECT_FLOAT_EQ(clipped[0].u, 0.333984375f);
  EXPECT_FLOAT_EQ(clipped[0].v, 1.0f - 0.333984375f);
}

TEST_F(TrianglePathTest, BehindTheNearPlaneIsCulled) {
  // The depths 0.2, 0.1 and -5 all lie short of the near plane at 0.25, so clipping leaves
  // nothing.
  Draw({{{0, 0.2f, 0}, {1, 0.1f, 0}, {0, -5, 1}}});
  EXPECT_EQ(stats_.culled_triangles, 1u);
  EXPECT_EQ(stats_.submitted_triangles, 0u);
  EXPECT_TRUE(batches_.empty());
}

TEST_F(TrianglePathTest, DegenerateTrianglesAreCulled) {
  // The three corners lie on one line at the same depth, so the triangle has no area.
  Draw({{{0, 10, 0}, {1, 10, 0}, {2, 10, 0}}});
  EXPECT_EQ(stats_.culled_triangles, 1u);
  EXPECT_TRUE(batches_.empty());
}

TEST_F(TrianglePathTest, DepthAndReciprocal) {
  struct Case {
    const char* name;
    float depth;
    int pass;
    bool drawn;
    float z;
  };
  // The expected depths fit z = depth / 14000 capped at 0.995: 7000 gives 0.5, and 13930 gives
  // exactly the cap. Pass 0 still draws beyond the far plane at 10000, pass 1 does not.
  const Case cases[] = {
      {"sky beyond the far plane", 20000, 0, true, 0.995f},
      {"world beyond the far plane", 20000, 1, false, 0},
      {"half way", 7000, 1, true, 0.5f},
      {"clamp starts", 13930, 0, true, 0.995f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stats_ = {};
    batches_.clear();
    const float d = c.depth;
    // The sides grow with the depth, so the triangle covers the same 3.2 pixels (320 / 100) in
    // each case and only the depth differs.
    Draw({{{0, d, 0}, {d / 100, d, 0}, {0, d, d / 100}}}, c.pass);
    EXPECT_EQ(stats_.submitted_triangles, c.drawn ? 1u : 0u);
    if (!c.drawn) continue;
    ASSERT_EQ(Batch().size(), 3u);
    EXPECT_FLOAT_EQ(Batch()[0].z, c.z);
    EXPECT_FLOAT_EQ(Batch()[0].rhw, 1.0f / c.z);
    EXPECT_EQ(Batch()[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(Batch()[0].specular, 0u);
  }
}

// Triangles far out, as the sky box of a land near the float limit has them,
// give only vertices the backend takes, whatever float clipping loses.
TEST_F(TrianglePathTest, TrianglesFarOutGiveDrawableVertices) {
  constexpr float kTop = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    std::array<Vector3, 3> corners;
    double eye_shift;  // of the camera along x
  };
  const Case cases[] = {
      {"through the near plane from 1e8 behind", {{{-3e7f, -1e8f, 0}, {1e8f, 1e8f, 0}, {0, 1e8f, 1e8f}}}, 0.0},
      {"across the float range", {{{-kTop, 10, 0}, {kTop, 10, 0}, {0, 10, kTop}}}, 0.0},
      {"on the near plane, across the float range", {{{-kTop, 0.25f, -1}, {kTop, 0.25f, -1}, {0, 1e38f, kTop}}}, 0.0},
      {"past the float range from the eye", {{{kTop, 10, -1}, {-kTop, 10, -1}, {-kTop / 2, 10, 5}}}, -kTop / 2},
  };
  // The batches are drawn with texture id 7 below, so the backend is given a one-pixel image under
  // that id.
  ASSERT_TRUE(backend_.UploadTexture(7, {{1, 1, {0xFF808080u}}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    batches_.clear();
    stats_ = {};
    camera_ = IdentityCamera();
    // This puts the eye at x = eye_shift. In the last case a corner at the float limit then lies
    // 1.5 times that limit from the eye, which only a double can hold.
    camera_.view[0][3] = -c.eye_shift;
    Draw(c.corners, 0);
    EXPECT_GT(stats_.submitted_triangles, 0u);
    for (const auto& [key, batch] : batches_) {
      ASSERT_FALSE(batch.empty());
      EXPECT_TRUE(backend_.Draw(batch.data(), static_cast<std::uint32_t>(batch.size()), key.first,
                                osk::renderer::BackendDrawState{}, 4))
          << backend_.LastError();
    }
  }
}

// The first coordinate fills the low 16 bits and the second the high 16, so (1.2, 0.5) gives
// 0xFFFF below 0x8000.
TEST(LightmapPackingTest, ClampsAndRoundsHalfAway) {
  // 0.5 * 65535 = 32767.5 rounds up; 1.2 clamps to 1; -0.3 to 0.
  EXPECT_EQ(PackLightmapCoordinate(1.2f, 0.5f), 0x8000FFFFu);
  EXPECT_EQ(PackLightmapCoordinate(-0.3f, 1.0f), 0xFFFF0000u);
}

TEST_F(TrianglePathTest, ModelTrianglesTakeTheTeamTextures) {
  renderer_.texture_ids["ramp1R"] = {8, 1, 0};
  // The plain name is registered too, under id 9, so a lookup that ignored the team would fill the
  // wrong batch instead of the one for id 8.
  renderer_.texture_ids["ramp1"] = {9, 1, 0};
  data::ShapeMesh shape;
  shape.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  data::ShapePolygon quad;
  quad.texture = 1;
  for (std::uint16_t k = 0; k < 4; ++k) quad.corners.push_back({k, 0, 0});
  data::ShapePolygon line;  // two corners: no triangle
  line.corners = {{0, 0, 0}, {1, 0, 0}};
  shape.polygons = {quad, line};
  const auto model = MakeModelGeometry(shape, {"rock", "ramp1"});
  ModelInstance instance{model, {0, 10, 0, 0, 0, 0}, 1, 0};
  AppendModelTriangles(context_, *model, instance, osk::renderer::environment::RotationFromAngles({0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(stats_.model_triangles_expanded, 2u);
  EXPECT_EQ(stats_.submitted_triangles, 2u);
  // Team 1 takes the table's first column.
  ASSERT_EQ(batches_.count(std::pair<TextureId, std::int32_t>{8, 0}), 1u);
  EXPECT_EQ((batches_.at({8, 0}).size()), 6u);
}

}  // namespace
}  // namespace quorvel::client::world
