#include "world/model_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace quorvel::client {
namespace {

using physics::Vector3;
namespace environment = osk::renderer::environment;

const environment::Matrix3 kIdentity = environment::RotationFromAngles({0, 0, 0});

data::ShapePolygon Face(std::uint16_t texture, std::initializer_list<std::uint16_t> vertices) {
  data::ShapePolygon face;
  face.texture = texture;
  for (std::uint16_t v : vertices) face.corners.push_back({v, static_cast<float>(v), 0.5f});
  return face;
}

// A cube of side 2 around the origin, six quads.
data::ShapeMesh Cube() {
  data::ShapeMesh mesh;
  for (int k = 0; k < 8; ++k) {
    mesh.vertices.push_back({(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f});
  }
  mesh.polygons = {Face(0, {0, 2, 3, 1}), Face(0, {4, 5, 7, 6}), Face(0, {0, 1, 5, 4}),
                   Face(0, {2, 6, 7, 3}), Face(0, {0, 4, 6, 2}), Face(0, {1, 3, 7, 5})};
  return mesh;
}

TEST(ModelGeometryTest, MakeCopiesAndMeasures) {
  data::ShapeMesh mesh = Cube();
  mesh.polygons.push_back(Face(0, {0, 1}));  // two corners: no triangle
  mesh.polygons.push_back(Face(1, {0, 1, 2, 3, 4}));
  mesh.markers.push_back({"gun", 0, 0, 0});
  const auto model = MakeModelGeometry(mesh, {"a", "b"});
  EXPECT_EQ(model->triangle_count, 12u + 3u);
  EXPECT_EQ(model->faces.size(), 8u);
  EXPECT_TRUE(model->markers.empty());
  EXPECT_EQ(model->texture_names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(model->bounds_min.x, -1.0f);
  EXPECT_EQ(model->bounds_max.z, 1.0f);
  EXPECT_EQ(model->lods_built, 0);
  EXPECT_EQ(model->lod8, nullptr);

  const auto empty = MakeModelGeometry({}, {});
  EXPECT_EQ(empty->bounds_min.x, 0.0f);
  EXPECT_EQ(empty->bounds_max.x, 0.0f);
  EXPECT_EQ(BuildModelLod(*empty, 8), nullptr);
}

TEST(ModelGeometryTest, LodMergesVerticesOnTheGrid) {
  // A cube keeps every vertex on a grid of 8: not coarser.
  EXPECT_EQ(BuildModelLod(*MakeModelGeometry(Cube(), {"a"}), 8), nullptr);

  // A large triangle and a tiny one that falls into one cell.
  data::ShapeMesh mesh;
  mesh.vertices = {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}, {4, 4, 0}, {4.1f, 4, 0}, {4, 4.1f, 0}};
  mesh.polygons = {Face(0, {0, 1, 2}), Face(1, {3, 4, 5})};
  const auto model = MakeModelGeometry(mesh, {"a", "b"});
  const auto lod = BuildModelLod(*model, 8);
  ASSERT_NE(lod, nullptr);
  EXPECT_EQ(lod->triangle_count, 1u);
  ASSERT_EQ(lod->faces.size(), 1u);
  EXPECT_EQ(lod->faces[0].corners.size(), 3u);
  EXPECT_EQ(lod->faces[0].corners[1].u, 1.0f);
  EXPECT_EQ(lod->texture_names, model->texture_names);
  // Cells in first-met order; the tiny triangle's corners share one averaged vertex.
  ASSERT_EQ(lod->vertices.size(), 4u);
  EXPECT_FLOAT_EQ(lod->vertices[3].x, (4 + 4.1f + 4) / 3);
  EXPECT_FLOAT_EQ(lod->vertices[3].y, (4 + 4 + 4.1f) / 3);
  EXPECT_EQ(lod->bounds_max.x, 8.0f);
  EXPECT_EQ(lod->lod8, nullptr);

  // Everything collapses: nothing is left, so no version.
  data::ShapeMesh specks;
  specks.vertices = {{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}, {10, 10, 0}, {10.01f, 10, 0}, {10, 10.01f, 0}};
  specks.polygons = {Face(0, {0, 1, 2}), Face(0, {3, 4, 5})};
  EXPECT_EQ(BuildModelLod(*MakeModelGeometry(specks, {"a"}), 8), nullptr);

  // Fan of a quad on a grid of 4: corner order (0, k-1, k).
  data::ShapeMesh quad;
  quad.vertices = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {2, 2, 0.01f}, {2.1f, 2, 0}, {2, 2.1f, 0}};
  quad.polygons = {Face(0, {0, 1, 2, 3}), Face(0, {4, 5, 6})};
  const auto quad_lod = BuildModelLod(*MakeModelGeometry(quad, {"a"}), 4);
  ASSERT_NE(quad_lod, nullptr);
  ASSERT_EQ(quad_lod->faces.size(), 2u);
  EXPECT_EQ(quad_lod->faces[1].corners[0].vertex, 0);
  EXPECT_EQ(quad_lod->faces[1].corners[1].vertex, 2);
  EXPECT_EQ(quad_lod->faces[1].corners[2].vertex, 3);

  data::ShapeMesh broken = Cube();
  broken.polygons[0].corners[0].vertex = 40;
  const auto broken_model = MakeModelGeometry(broken, {"a"});
  EXPECT_THROW(BuildModelLod(*broken_model, 8), std::out_of_range);
}

// A cube of side 2 seen from the origin along +x: its projected size is
// 2r * 480 / (depth - r) with r = sqrt(3).
class SelectModelLodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = MakeModelGeometry(Cube(), {"a"});
    model_->lod8 = std::make_shared<ModelGeometry>();
    model_->lod4 = std::make_shared<ModelGeometry>();
    model_->lods_built = 1;
  }
  world::ModelInstance At(double projected_size, bool own = false) const {
    const double r = std::sqrt(3.0);
    const double depth = r + 2 * r * 480 / projected_size;
    return {model_, {static_cast<float>(depth), 0, 0, 0, 0, 0}, -1, static_cast<std::uint8_t>(own ? 1 : 0)};
  }
  std::shared_ptr<ModelGeometry> Select(double size, int setting, bool own = false) const {
    return SelectModelLod(model_, At(size, own), kIdentity, camera_, setting);
  }
  Camera camera_ = MakeLookAtCamera({0, 0, 0}, {10, 0, 0}, 640, 480);
  std::shared_ptr<ModelGeometry> model_;
};

TEST_F(SelectModelLodTest, Thresholds) {
  struct Case {
    double size;
    int setting;
    bool own;
    int expected;  // 0 full, 8 lod8, 4 lod4
  };
  const Case cases[] = {
      {40, 1, false, 0}, {20, 1, false, 8}, {10, 1, false, 4}, {33, 1, false, 0}, {31, 1, false, 8},
      {40, 2, false, 8}, {30, 2, false, 4}, {70, 2, false, 0}, {10, 0, false, 0}, {1, 0, false, 0},
      {10, 1, true, 0},  {2, 2, true, 0},   {10, 7, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " setting " << c.setting << " own " << c.own);
    const auto chosen = Select(c.size, c.setting, c.own);
    const auto expected = c.expected == 0 ? model_ : (c.expected == 8 ? model_->lod8 : model_->lod4);
    EXPECT_EQ(chosen, expected);
  }
  // Within the near plane the model counts as huge.
  world::ModelInstance close = At(10);
  close.pose.x = 1.9f;
  EXPECT_EQ(SelectModelLod(model_, close, kIdentity, camera_, 1), model_);
}

TEST_F(SelectModelLodTest, MissingVersionsFallBack) {
  model_->lod4.reset();
  EXPECT_EQ(Select(10, 1), model_->lod8);
  model_->lod8.reset();
  EXPECT_EQ(Select(10, 1), model_);
  EXPECT_EQ(Select(20, 1), model_);
}

TEST_F(SelectModelLodTest, VersionsAreBuiltOnceOnFirstNeed) {
  model_ = MakeModelGeometry(Cube(), {"a"});
  EXPECT_EQ(Select(40, 1), model_);
  EXPECT_EQ(model_->lods_built, 0);
  // The cube is not coarser on either grid, so both stay null and the full
  // model is drawn.
  EXPECT_EQ(Select(10, 1), model_);
  EXPECT_EQ(model_->lods_built, 1);
  EXPECT_EQ(model_->lod8, nullptr);
  model_->lod8 = std::make_shared<ModelGeometry>();
  // Not tried again once built.
  EXPECT_EQ(Select(20, 1), model_->lod8);
}

TEST(ModelCullingTest, Tolerance) {
  const Camera camera = MakeLookAtCamera({0, 0, 0}, {10, 0, 0}, 640, 480);
  const FrustumPlanes planes = BuildFrustumPlanes(camera, 640, 480);
  data::ShapeMesh box;
  box.vertices = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
  const auto model = MakeModelGeometry(box, {});
  struct Case {
    const char* name;
    world::ModelPose pose;
    bool outside;
  };
  // The near plane is x = 0.25; the box reaches pose.x + 0.5.
  const Case cases[] = {
      {"in front", {10, 0, 0, 0, 0, 0}, false},
      {"behind the near plane by 0.015", {0.25f - 0.5f - 0.015f, 0, 0, 0, 0, 0}, false},
      {"behind the near plane by 0.03", {0.25f - 0.5f - 0.03f, 0, 0, 0, 0, 0}, true},
      {"behind the camera", {-20, 0, 0, 0, 0, 0}, true},
      {"beyond the far plane", {10001, 0, 0, 0, 0, 0}, true},
      {"far to the left", {10, 40, 0, 0, 0, 0}, true},
      {"straddling the left edge", {10, 7.1f, 0, 0, 0, 0}, false},
      {"above", {10, 0, 20, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const world::ModelInstance instance{model, c.pose, -1, 0};
    EXPECT_EQ(IsModelOutsideFrustum(instance, kIdentity, planes), c.outside);
  }
  // A box around the camera straddles every plane.
  data::ShapeMesh huge;
  huge.vertices = {{-50000, -50000, -50000}, {50000, 50000, 50000}};
  EXPECT_FALSE(IsModelOutsideFrustum({MakeModelGeometry(huge, {}), {}, -1, 0}, kIdentity, planes));

  // A long rod across the view direction, turned to point along it, reaches back into view.
  data::ShapeMesh rod;
  rod.vertices = {{-0.1f, -30, -0.1f}, {0.1f, 30, 0.1f}};
  const world::ModelInstance turned{MakeModelGeometry(rod, {}), {-20, 0, 0, 0, 0, 0}, -1, 0};
  EXPECT_TRUE(IsModelOutsideFrustum(turned, kIdentity, planes));
  EXPECT_FALSE(IsModelOutsideFrustum(turned, environment::RotationFromAngles({0, 0, 1.5707964f}), planes));
}

}  // namespace
}  // namespace quorvel::client
