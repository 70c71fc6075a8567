/*
 * Checks how a world's assets become a drawable mesh: land cells and border tiles, a sky box,
 * composite terrain textures, shape triangles and model instances. Some tests load a sample world
 * for its counts and layout; others build a tiny land in memory and alter it to reach one rule or
 * one refusal. The order of triangles matters: land cells come first, then border tiles, then
 * shapes, while the sky has a list of its own. Test bitmaps carry their level's number in the
 * pixel index, so a result shows which level was read.
 */
#include "world/world_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "tests/support/sample_world.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"
#include "world/model_geometry.h"

namespace quorvel::client::world {
namespace {

using physics::Vector3;

// Compares without tolerance, so it suits only points that come out of the arithmetic exactly. The
// test that turns a shape uses EXPECT_NEAR instead.
void ExpectPoint(const Vector3& p, float x, float y, float z) {
  EXPECT_EQ(p.x, x);
  EXPECT_EQ(p.y, y);
  EXPECT_EQ(p.z, z);
}

// A palette whose index n is the colour 0xFF0000nn, so a pixel shows its index.
data::Palette IndexPalette() {
  data::Palette palette{};
  for (std::uint32_t c = 0; c < 256; ++c) palette[c] = 0xFF000000u | c;
  return palette;
}

// Levels from side `largest` down, halving; every index of level n is fill + n.
data::Bitmap MakeBitmap(std::uint32_t largest, std::size_t level_count, std::uint8_t fill) {
  // MakeBitmap(8, 4, 0x20), for example, gives sides 8, 4, 2, 1 holding 0x20 to 0x23. The pixels
  // are what IndexPalette gives for those indices, so colours and index planes agree.
  data::Bitmap bitmap;
  std::uint32_t side = largest;
  for (std::size_t n = 0; n < level_count; ++n) {
    const std::size_t pixels = std::size_t{side} * side;
    const auto index = static_cast<std::uint8_t>(fill + n);
    bitmap.levels.push_back({side, side, std::vector<std::uint32_t>(pixels, 0xFF000000u | index)});
    bitmap.index_planes.emplace_back(pixels, index);
    side = std::max(1u, side / 2);
  }
  return bitmap;
}

// A small map with a flat 3 x 3 land, every cell using tag 0.
data::WorldAssets SmallAssets() {
  data::WorldAssets assets;
  assets.palette = IndexPalette();
  assets.land.columns = 3;
  assets.land.rows = 3;
  assets.land.extent_x = 20;
  assets.land.extent_y = 20;
  // Three by three vertices need 9 heights but enclose only 2 x 2 cells, hence 4 tags. With an
  // extent of 20 the vertices stand 10 apart.
  assets.land.heights.assign(9, 1.0f);
  assets.land.cell_tags.assign(4, 0);
  assets.terrain_tags.push_back({{{"plain", 0, ""}}, 0, 1});
  assets.textures.Insert("plain", MakeBitmap(4, 1, 7));
  return assets;
}

// Returns the message of the exception that the build throws. When the build succeeds no message
// comes back, so a comparison with an expected text fails as it should. The exception's type is
// not checked here.
std::string Failure(const data::TerrainTag& tag, const data::WorldAssets& assets) {
  try {
    BuildCompositeTerrainTexture(tag, assets);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Each test writes its own folder: the tests may run in parallel processes.
class SampleMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    quorvel::testing::LoadSampleWorld(
        assets_, quorvel::test_support::UniqueTempPath(std::string("quorvel_world_mesh_") + info->name()));
  }
  // GoogleTest makes a new fixture for each test, so a test may change these assets without
  // affecting another.
  data::WorldAssets assets_;
};

TEST_F(SampleMapTest, TriangleCountsAndLayout) {
  const data::WorldAssets& assets = assets_;
  const WorldMesh mesh = BuildWorldMesh(assets, {});
  const auto side = static_cast<std::uint64_t>(tools::kSampleLandSide);
  const std::uint64_t cells = (side - 1) * (side - 1);
  // Eight border tiles of 33 x 33 vertices.
  EXPECT_EQ(mesh.border_triangles, 8u * 2048u);
  // A tile of 33 x 33 vertices has 32 * 32 cells of two triangles each, which makes 2048. The
  // border count is part of the terrain count, not an addition to it.
  EXPECT_EQ(mesh.terrain_triangles, 2 * cells + mesh.border_triangles);
  EXPECT_EQ(mesh.sky.size(), 64u);
  std::uint64_t shape_triangles = 0;
  for (const auto& polygon : assets.scene_shape.second_mesh.polygons) {
    // A polygon of n corners fans into n - 2 triangles. The test on the size also keeps the
    // unsigned subtraction from wrapping for fewer than two corners.
    if (polygon.corners.size() > 2) shape_triangles += polygon.corners.size() - 2;
  }
  // Without this, a sample world with an empty shape would pass the next check as 0 == 0.
  EXPECT_GT(shape_triangles, 0u);
  EXPECT_EQ(mesh.vehicle_triangles, shape_triangles);
  EXPECT_EQ(mesh.triangles.size(), mesh.terrain_triangles + mesh.vehicle_triangles);
  // One grid belongs to the land and eight to the border tiles. Triangles refer to them by numbers
  // from 1; sky and shape triangles carry 0.
  ASSERT_EQ(mesh.lighting_grids.size(), 9u);

  // The first cell is split along P00-P11 and lit by the land's grid.
  const WorldTriangle& first = mesh.triangles[0];
  const Vector3 p11 = assets.land.VertexPosition(1, 1);
  ExpectPoint(first.position[0], 0, 0, assets.land.heights[0]);
  ExpectPoint(first.position[2], p11.x, p11.y, p11.z);
  EXPECT_EQ(first.texture, "@terrain/" + std::to_string(assets.land.cell_tags[0]));
  EXPECT_EQ(first.lighting_grid, 1);

  // One composite per used tag, none for an unused one.
  const std::set<std::int32_t> used(assets.land.cell_tags.begin(), assets.land.cell_tags.end());
  EXPECT_EQ(mesh.textures.Textures().size(), used.size());
  for (std::int32_t tag : used) EXPECT_NE(mesh.textures.Find("@terrain/" + std::to_string(tag)), nullptr);

  // Border tiles carry their own grid numbers and texture.
  std::set<std::int32_t> grids;
  // The border triangles start right after the land's two per cell and run to the end of the
  // terrain.
  for (std::uint64_t k = 2 * cells; k < mesh.terrain_triangles; ++k) {
    grids.insert(mesh.triangles[k].lighting_grid);
    EXPECT_EQ(mesh.triangles[k].texture, "cdtex/dark_marble");
  }
  EXPECT_EQ(grids, (std::set<std::int32_t>{2, 3, 4, 5, 6, 7, 8, 9}));

  // The bounds reach as far as the sky box: its roof is at 3990, and it extends one land extent
  // beyond the land on each side.
  EXPECT_EQ(mesh.bounds_max.z, 3990.0f);
  EXPECT_EQ(mesh.bounds_min.x, -static_cast<float>(tools::kSampleLandExtent));
  EXPECT_EQ(mesh.bounds_max.x, 2.0f * tools::kSampleLandExtent);
}

TEST_F(SampleMapTest, FrameTruncationAndInstances) {
  data::WorldAssets& assets = assets_;
  WorldMesh mesh = BuildWorldMesh(assets, {});
  // Terrain comes first in the list, so cutting it to the terrain count drops just the shape
  // triangles.
  mesh.triangles.resize(mesh.terrain_triangles);
  // With the cached geometry gone, the first AddModelInstance has to build it again, and the
  // second has to share the result.
  assets.scene_shape.geometry.reset();
  mesh.AddModelInstance(assets.scene_shape, {1, 2, 3, 0, 0, 0}, 2, true);
  mesh.AddModelInstance(assets.scene_shape, {}, -1, false);
  ASSERT_EQ(mesh.instances.size(), 2u);
  ASSERT_NE(assets.scene_shape.geometry, nullptr);
  EXPECT_EQ(mesh.instances[0].geometry, assets.scene_shape.geometry);
  EXPECT_EQ(mesh.instances[1].geometry, assets.scene_shape.geometry);
  EXPECT_EQ(mesh.instances[0].own_vehicle, 1);
  EXPECT_EQ(mesh.instances[0].team, 2);
  // The owners are the shape asset and the two instances. Once the instances are cleared, the
  // asset still holds the geometry, so it need not be rebuilt.
  EXPECT_EQ(assets.scene_shape.geometry.use_count(), 3);
  mesh.instances.clear();
  EXPECT_EQ(assets.scene_shape.geometry.use_count(), 1);

  const std::size_t composites = mesh.textures.Textures().size();
  WorldMesh moved = std::move(mesh);
  EXPECT_EQ(moved.textures.Textures().size(), composites);
  EXPECT_EQ(moved.triangles.size(), moved.terrain_triangles);
}

TEST(WorldMeshTest, LandCellsAlternateTheirDiagonal) {
  data::WorldAssets assets = SmallAssets();
  // Each height equals its vertex number, counted along x first, so a corner's z tells which
  // vertex was used: column 1, row 1 is 1 * 3 + 1 = 4.
  assets.land.heights = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  assets.land.cell_tags = {0, 0, 0, 0};
  // Cells follow each other along x with two triangles each, so cell (1, 0), the second, owns
  // triangles 2 and 3. Its diagonal joins P01 and P10, where even cells join P00 and P11.
  const WorldMesh mesh = BuildWorldMesh(assets, {});
  // Cell (1, 0) is odd: (P01, P00, P10), then (P10, P11, P01).
  const WorldTriangle& odd = mesh.triangles[2];
  ExpectPoint(odd.position[0], 10, 10, 4);
  ExpectPoint(odd.position[1], 10, 0, 1);
  ExpectPoint(odd.position[2], 20, 0, 2);
  // u grows with x while v runs against y: P01 has (0, 0), P10 has (1, 1), and P00 further down
  // has (0, 1).
  EXPECT_EQ(odd.uv[0], (std::array<float, 2>{0, 0}));
  EXPECT_EQ(odd.uv[2], (std::array<float, 2>{1, 1}));
  const WorldTriangle& odd2 = mesh.triangles[3];
  ExpectPoint(odd2.position[1], 20, 10, 5);
  // Cell (0, 0) second triangle: (P01, P00, P11).
  const WorldTriangle& even2 = mesh.triangles[1];
  ExpectPoint(even2.position[0], 0, 10, 3);
  EXPECT_EQ(even2.uv[1], (std::array<float, 2>{0, 1}));
  EXPECT_EQ(mesh.textures.Textures().size(), 1u);
  EXPECT_NE(mesh.textures.Find("@terrain/0"), nullptr);
}

TEST(WorldMeshTest, BadLandIndicesAreRefused) {
  struct Case {
    const char* name;
    void (*spoil)(data::WorldAssets&);
    bool invalid_argument;  // else out of range
  };
  // A tag or cell index that points outside its list gives out_of_range; heights that do not fit
  // the sides give invalid_argument. With 4000 columns, 3 rows would need 12000 heights and there
  // are 9.
  const Case cases[] = {
      {"tag beyond the list", [](data::WorldAssets& a) { a.land.cell_tags[3] = 1; }, false},
      {"negative tag", [](data::WorldAssets& a) { a.land.cell_tags[0] = -1; }, false},
      {"too few cell tags", [](data::WorldAssets& a) { a.land.cell_tags.pop_back(); }, false},
      {"too few heights", [](data::WorldAssets& a) { a.land.heights.pop_back(); }, true},
      {"sides beyond the heights", [](data::WorldAssets& a) { a.land.columns = 4000; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data::WorldAssets assets = SmallAssets();
    c.spoil(assets);
    if (c.invalid_argument) {
      EXPECT_THROW(BuildWorldMesh(assets, {}), std::invalid_argument);
    } else {
      EXPECT_THROW(BuildWorldMesh(assets, {}), std::out_of_range);
    }
  }
}

TEST(WorldMeshTest, SkyNumbering) {
  data::WorldAssets assets = SmallAssets();
  // The two extents differ so that a mix-up of x and y shows. The box spans -100 to 200 and -200
  // to 400, and four steps a side make tiles of 75 by 150.
  assets.land.extent_x = 100;
  assets.land.extent_y = 200;
  const std::vector<WorldTriangle> sky = BuildSkyBox(assets);
  ASSERT_EQ(sky.size(), 64u);
  // Roof first: the tile at (-ex, -ey) is 29, the one at (x3, y3) is 20.
  ExpectPoint(sky[0].position[0], -100, -200, 3990);
  EXPECT_EQ(sky[0].texture, "aurora029");
  EXPECT_EQ(sky[1].texture, "aurora029");
  EXPECT_EQ(sky[2].texture, "aurora025");  // one step along y
  // Roof tiles are numbered 29 + i - 4 * j for step i along x and j along y. The last, i = j = 3,
  // is 29 + 3 - 12 = 20 and starts at triangle 2 * (4 * 3 + 3) = 30.
  EXPECT_EQ(sky[8].texture, "aurora030");  // one step along x
  ExpectPoint(sky[30].position[0], 125, 250, 3990);
  EXPECT_EQ(sky[30].texture, "aurora020");
  EXPECT_EQ(sky[0].uv[0], (std::array<float, 2>{0.001f, 0.999f}));
  EXPECT_EQ(sky[0].lighting_grid, 0);
  // Then per step east, west, south, north.
  EXPECT_EQ(sky[32].texture, "aurora008");
  ExpectPoint(sky[32].position[0], 200, -200, -10);
  ExpectPoint(sky[32].position[1], 200, -200, 3990);
  ExpectPoint(sky[32].position[2], 200, -50, 3990);
  // Turned right once: the last uv comes first.
  EXPECT_EQ(sky[32].uv[0], (std::array<float, 2>{0.999f, 0.999f}));
  EXPECT_EQ(sky[32].uv[1], (std::array<float, 2>{0.001f, 0.999f}));
  EXPECT_EQ(sky[34].texture, "aurora016");
  ExpectPoint(sky[34].position[0], -100, 400, -10);
  EXPECT_EQ(sky[34].uv[0], (std::array<float, 2>{0.001f, 0.001f}));
  EXPECT_EQ(sky[36].texture, "aurora012");
  EXPECT_EQ(sky[38].texture, "aurora004");
  ExpectPoint(sky[38].position[0], 200, 400, -10);
  // The north wall runs against x: its first tile goes from 200 to 200 - 75 = 125.
  ExpectPoint(sky[39].position[2], 125, 400, -10);
  EXPECT_EQ(sky[38].uv[0], (std::array<float, 2>{0.999f, 0.001f}));
  EXPECT_EQ(sky[63].texture, "aurora001");

  std::set<std::string> names;
  for (const WorldTriangle& t : sky) names.insert(t.texture);
  // There are 32 different names from 001 to 032, so no number is left out. The zero padding makes
  // the set's text order the numeric order.
  EXPECT_EQ(names.size(), 32u);
  EXPECT_EQ(*names.begin(), "aurora001");
  EXPECT_EQ(*names.rbegin(), "aurora032");
}

TEST(WorldMeshTest, CompositeSelection) {
  data::WorldAssets assets = SmallAssets();
  // The base has one larger level than the layer, so its 8 x 8 image is level 1, not level 0.
  // "short" ends at side 2 and lacks the 1 x 1 level.
  assets.textures.Insert("base", MakeBitmap(16, 5, 0x10));
  assets.textures.Insert("layer", MakeBitmap(8, 4, 0x20));
  assets.textures.Insert("short", MakeBitmap(8, 3, 0x20));
  data::Bitmap mask = MakeBitmap(8, 4, 0);
  // The mask picks the low nibble from the layer, the high one from the base.
  for (auto& plane : mask.index_planes) std::fill(plane.begin(), plane.end(), 0x0F);
  // The name begins with the template set, which is the tag's last field, and ends with the
  // template number in three digits.
  assets.textures.Insert("1template006", std::move(mask));
  assets.textures.Insert("2template006", MakeBitmap(16, 4, 0));

  // Mask 4 uses template 6.
  const data::TerrainTag tag{{{"base", 0, ""}, {"layer", 4, ""}}, 0, 1};
  const data::Bitmap composite = BuildCompositeTerrainTexture(tag, assets);
  ASSERT_EQ(composite.levels.size(), 4u);
  ASSERT_EQ(composite.index_planes.size(), 4u);
  EXPECT_EQ(composite.levels[0].width, 8u);
  // At n = 3 the base gives 0x14 & 0xF0 = 0x10 and the layer 0x23 & 0x0F = 0x03, so the composite
  // holds 0x13. Images are paired by size, not by level number.
  for (std::size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    // Base level n + 1 holds 0x11 + n, layer level n holds 0x20 + n.
    const auto expected = static_cast<std::uint8_t>(((0x11 + n) & 0xF0) | ((0x20 + n) & 0x0F));
    EXPECT_EQ(composite.index_planes[n].front(), expected);
    EXPECT_EQ(composite.index_planes[n].back(), expected);
    EXPECT_EQ(composite.levels[n].pixels.front(), 0xFF000000u | expected);
  }

  // One layer: that bitmap unchanged, whatever its level count.
  const data::Bitmap single = BuildCompositeTerrainTexture({{{"short", 0, ""}}, 0, 1}, assets);
  EXPECT_EQ(single.levels.size(), 3u);
  EXPECT_EQ(single.index_planes[2].front(), 0x22);

  EXPECT_EQ(Failure({{{"base", 0, ""}, {"short", 4, ""}}, 0, 1}, assets),
            "Composite layer has no original level-3 image");
  // The refused values are both ends of a four-bit mask, 0 and 15, and two values that do not fit
  // in four bits.
  for (std::int32_t bad : {0, 15, -3, 16}) {
    EXPECT_EQ(Failure({{{"base", 0, ""}, {"layer", bad, ""}}, 0, 1}, assets),
              "Degenerate composite mask is outside the qualified subset")
        << bad;
  }
  // Template set 2 has a template of the wrong size.
  EXPECT_EQ(Failure({{{"base", 0, ""}, {"layer", 4, ""}}, 0, 2}, assets), "Composite texture/mask dimensions disagree");
  // No template of set 3, no bitmap named "missing", no layer 5.
  EXPECT_THROW(BuildCompositeTerrainTexture({{{"base", 0, ""}, {"layer", 4, ""}}, 0, 3}, assets), std::out_of_range);
  EXPECT_THROW(BuildCompositeTerrainTexture({{{"base", 0, ""}, {"missing", 4, ""}}, 0, 1}, assets), std::out_of_range);
  EXPECT_THROW(BuildCompositeTerrainTexture({{{"base", 0, ""}, {"layer", 4, ""}}, 5, 1}, assets), std::out_of_range);

  // A level whose index plane is missing cannot be merged.
  data::Bitmap no_planes = MakeBitmap(8, 4, 0x20);
  // All four levels stay and only the last plane goes, so the bitmap fails on its dimensions and
  // not on a missing level 3.
  no_planes.index_planes.pop_back();
  assets.textures.Insert("no_planes", std::move(no_planes));
  EXPECT_EQ(Failure({{{"base", 0, ""}, {"no_planes", 4, ""}}, 0, 1}, assets),
            "Composite texture/mask dimensions disagree");
}

TEST(WorldMeshTest, ShapeTrianglesFanAndTeamNames) {
  WorldMesh mesh;
  data::ShapeAsset shape;
  shape.texture_names = {"plain", "s2top"};
  shape.second_mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0.5f, 0}};
  shape.second_mesh.polygons.push_back({1, {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 1}, {4, 0.5f, 0.5f}}});
  shape.second_mesh.polygons.push_back({0, {{0, 0, 0}, {1, 1, 0}}});
  // Turned a quarter about z and moved.
  const float quarter = static_cast<float>(std::acos(-1.0) / 2);
  // Team -1 leaves the texture name as it is. The five corners fan out from corner 0, so all three
  // triangles start at the shape's origin, which moves to (10, 20, 30).
  mesh.AddShapeTriangles(shape, {10, 20, 30, 0, 0, quarter}, -1);
  ASSERT_EQ(mesh.triangles.size(), 3u);
  for (const WorldTriangle& t : mesh.triangles) {
    EXPECT_NEAR(t.position[0].x, 10, 1e-6);
    EXPECT_NEAR(t.position[0].y, 20, 1e-6);
    EXPECT_EQ(t.texture, "s2top");
    EXPECT_EQ(t.lighting_grid, 0);
  }
  // (1, 0, 0) turns to (0, 1, 0).
  EXPECT_NEAR(mesh.triangles[0].position[1].x, 10, 1e-6);
  EXPECT_NEAR(mesh.triangles[0].position[1].y, 21, 1e-6);
  EXPECT_EQ(mesh.triangles[2].uv[2], (std::array<float, 2>{0.5f, 0.5f}));

  WorldMesh teamed;
  teamed.AddShapeTriangles(shape, {}, 1);
  teamed.AddShapeTriangles(shape, {}, 0);
  // Team 1 appends R and team 0 appends G. Index 3 is the first triangle of the second call, as
  // each call adds three.
  EXPECT_EQ(teamed.triangles[0].texture, "s2topR");
  EXPECT_EQ(teamed.triangles[3].texture, "s2topG");

  shape.second_mesh.polygons[0].corners[2].vertex = 9;
  EXPECT_THROW(WorldMesh().AddShapeTriangles(shape, {}, -1), std::out_of_range);
  // The vertex is put back first, so that the second exception can come only from texture 2, one
  // past the two names.
  shape.second_mesh.polygons[0].corners[2].vertex = 2;
  shape.second_mesh.polygons[0].texture = 2;
  EXPECT_THROW(WorldMesh().AddShapeTriangles(shape, {}, -1), std::out_of_range);
}

TEST(WorldMeshTest, VisibilityDistance) {
  WorldMesh mesh;
  mesh.bounds_max = {300, 400, 0};
  const Camera camera = MakeLookAtCamera({300, 400, 0}, {0, 0, 0}, 640, 480);
  struct Case {
    float maximum;
    float fraction;
    float expected;
  };
  // The results fit 100 + f * (limit - 100) with f held to 0..1: 100 + 0.5 * 150 = 175. A maximum
  // of 0 takes 501 as the limit, the 500 from (300, 400, 0) to the origin plus one, and a limit
  // below 100 still gives 100.
  const Case cases[] = {
      {250, 0.5f, 175}, {250, 2, 250}, {250, -1, 100},    {50, 0.7f, 100},
      {50, 1, 100},     {0, 1, 501},   {0, 0.5f, 300.5f}, {0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.maximum << " " << c.fraction);
    EXPECT_NEAR(mesh.VisibilityDistance(camera, c.maximum, c.fraction), c.expected, 1e-3);
  }
  EXPECT_EQ(mesh.VisibilityDistance(camera, 250, std::nanf("")), 100.0f);
}

}  // namespace
}  // namespace quorvel::client::world
