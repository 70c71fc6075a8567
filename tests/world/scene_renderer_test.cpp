/*
 * Checks the scene renderer through a recording backend: each fixture test fills a small world,
 * prepares it and mostly draws it from a fixed camera, then compares the recorded calls, the
 * returned statistics and the renderer's own fields with values worked out by hand. PrepareWorld
 * comes before the first draw, because it assigns the texture ids and builds the terrain mesh and
 * lightmaps that a frame refers to. The fixture shares one backend, one set of assets and one mesh
 * between its helpers and the test body. The recording grows until ClearCalls, so a test clears it
 * just before the step whose calls it counts.
 */
#include "world/scene_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/asset_names.h"
#include "tests/support/recording_backend.h"
#include "world/model_geometry.h"

namespace quorvel::client::world {
namespace {

using osk::renderer::testing::RecordingBackend;
using physics::Vector3;
using Call = RecordingBackend::Call;

// A solid bitmap of `side` down to 1 with palette-index planes unless `planes` is false.
data::Bitmap SolidBitmap(std::uint32_t side, std::uint8_t index, bool planes = true) {
  data::Bitmap bitmap;
  // A side of 8 gives levels of 8, 4, 2 and 1. Halving 1 as an integer gives 0, which ends the
  // loop, and a side of 0 would give no level at all.
  for (std::uint32_t s = side; s >= 1; s /= 2) {
    bitmap.levels.push_back({s, s, std::vector<std::uint32_t>(std::size_t{s} * s, 0xFF000000u | index)});
    // The planes run parallel to the levels, one of equal size for each. Without them the bitmap
    // has colours but no palette indices, which is what makes lit terrain fall back to unlit
    // drawing in TerrainWithoutPaletteIndicesIsDrawnUnlit.
    if (planes) bitmap.index_planes.emplace_back(std::size_t{s} * s, index);
  }
  bitmap.checksum = 1;
  return bitmap;
}

// Makes a right triangle in the plane z = 0 with its right angle at (x, y) and both legs of length
// `size`. The grid number counts from 1, so 1 means lighting_grids[0], and 0 means unlit. With the
// default size the expected chunk follows from the corner alone: Flat(20, 1) spans x 20 to 21,
// which is column 1 of cells 16 wide and column 2 of cells 8 wide.
WorldTriangle Flat(float x, float y, const std::string& texture, std::int32_t grid, float size = 1.0f) {
  WorldTriangle t;
  t.position = {Vector3{x, y, 0.0f}, Vector3{x + size, y, 0.0f}, Vector3{x, y + size, 0.0f}};
  t.uv = {{{0, 0}, {1, 0}, {0, 1}}};
  t.texture = texture;
  t.lighting_grid = grid;
  return t;
}

// A camera at `eye` looking along +y, z up, 640 x 480.
Camera AxisCamera(float x, float y, float z) {
  Camera camera;
  const double eye[3] = {x, y, z};
  const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) camera.view[r][k] = axes[r][k];
    // The fourth element is minus the row's dot product with the eye, so the eye itself maps to
    // zero. An eye at (1, 100, 10) gives -1, -100 and -10.
    camera.view[r][3] = -(axes[r][0] * eye[0] + axes[r][1] * eye[1] + axes[r][2] * eye[2]);
  }
  // With the focal length equal to half the width, a point as far to the side as it is ahead lands
  // on the screen's edge: 320 + 320 * 1 = 640.
  camera.focal = 320.0;
  camera.centre_x = 320.0;
  camera.centre_y = 240.0;
  camera.near_plane = 0.25f;
  camera.far_plane = 10000.0f;
  return camera;
}

// A camera high above (x, y) looking straight down, north (+y) up on screen.
Camera DownCamera(float x, float y, float height) {
  // The rows give right = px - x, depth = height - pz and up = py - y for a point (px, py, pz).
  // From (32, 32, 100) the point (20, 10, 3) becomes (-12, 97, -22). The elements not set here,
  // the screen centre and the near plane stay at the Camera's defaults, which
  // EachModelIsDrawnWithItsOwnCamera relies on.
  Camera camera;
  camera.view[0][0] = 1.0;
  camera.view[0][3] = -x;
  camera.view[1][2] = -1.0;
  camera.view[1][3] = height;
  camera.view[2][1] = 1.0;
  camera.view[2][3] = -y;
  camera.focal = 320.0;
  camera.far_plane = 10000.0f;
  return camera;
}

// A 64 x 64 map with one lighting grid of 5 x 5 vertices, map textures "rock"
// and "sky", and the mesh's own composites "@terrain/0" and "@terrain/1".
class SmallWorld : public ::testing::Test {
 protected:
  // Builds flat land whose 5 vertices per side over 64 units are 16 apart, hence 25 heights and 4
  // x 4 = 16 cell tags. The palette is a grey ramp, so entry 3 is 0xFF030303.
  void SetUp() override {
    ASSERT_TRUE(backend_.Initialize(640, 480));
    for (int i = 0; i < 256; ++i) assets_.palette[static_cast<std::size_t>(i)] = 0xFF000000u | (i * 0x010101u);
    assets_.land.columns = 5;
    assets_.land.rows = 5;
    assets_.land.extent_x = 64.0f;
    assets_.land.extent_y = 64.0f;
    assets_.land.heights.assign(25, 0.0f);
    assets_.land.cell_tags.assign(16, 0);
    assets_.terrain_tags.resize(2);
    assets_.terrain_tags[1].layers.resize(2);  // tag 1 is a composite
    // Both sets are filled against name order, "sky" before "rock" and "@terrain/1" before
    // "@terrain/0". The ids expected in the tests therefore come from sorting by name and not from
    // the order of insertion.
    assets_.textures.Insert("sky", SolidBitmap(8, 3));
    assets_.textures.Insert("rock", SolidBitmap(8, 10));
    mesh_.textures.Insert("@terrain/1", SolidBitmap(8, 21));
    mesh_.textures.Insert("@terrain/0", SolidBitmap(8, 20));
    mesh_.lighting_grids.push_back(BuildLightingGrid(assets_.land, 0.0f, 0.0f));
  }

  // Makes the whole triangle list count as terrain. The size must be taken after the move, when
  // the mesh holds the new list. A test that needs other world triangles sets the two fields
  // itself, as BigBatchesAreDrawnInSlices does.
  void SetTerrain(std::vector<WorldTriangle> terrain) {
    mesh_.triangles = std::move(terrain);
    mesh_.terrain_triangles = mesh_.triangles.size();
  }

  // Returns the matching calls in recorded order. The pointers lead into the backend's own list,
  // so they must be used before that list is cleared or grows.
  std::vector<const Call*> CallsOf(const std::string& operation) const {
    std::vector<const Call*> out;
    for (const Call& call : backend_.Calls()) {
      if (call.operation == operation) out.push_back(&call);
    }
    return out;
  }

  // Terrain mode 3 and model mode 2 draw from meshes held by the backend, which shows up as
  // DrawMesh. Tests of the processor path override these two modes, whose other values are
  // tabulated in TerrainModes and OwnVehicleAndCulledModels.
  SceneDrawOptions FrameOptions() const {
    SceneDrawOptions options;
    options.clear = 1;
    options.fog = 1;
    options.apply_color_bias = 1;
    options.terrain_mode = 3;
    options.model_mode = 2;
    return options;
  }

  RecordingBackend backend_;
  data::WorldAssets assets_;
  WorldMesh mesh_;
};

// Compares a copy of the ids from a forced preparation with those after an unforced one over the
// same world. The second preparation must record no backend call whatsoever.
TEST_F(SmallWorld, PreparingTwiceUploadsNothingAndKeepsIds) {
  SetTerrain({Flat(1, 1, "@terrain/0", 1), Flat(20, 1, "@terrain/1", 1)});
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  const auto ids = renderer.texture_ids;
  // Each set in name order: the map's first, then the mesh's.
  EXPECT_EQ(ids.at("rock").id, 1u);
  // Ids start at 1 and run through the map's set before the mesh's begins. One sort over both sets
  // would put the "@" names first, since "@" comes before the letters.
  EXPECT_EQ(ids.at("sky").id, 2u);
  EXPECT_EQ(ids.at("@terrain/0").id, 3u);
  EXPECT_EQ(ids.at("@terrain/1").id, 4u);
  // Lit terrain names get only the palette-index version.
  EXPECT_EQ(ids.at("@terrain/0").color_uploaded, 0u);
  EXPECT_FALSE(backend_.HasTexture(3));
  EXPECT_TRUE(backend_.HasIndexedTexture(3));

  backend_.ClearCalls();
  renderer.PrepareWorld(assets_, mesh_, false, false);
  EXPECT_TRUE(backend_.Calls().empty());
  EXPECT_EQ(renderer.texture_ids.size(), ids.size());
  for (const auto& [name, texture] : ids) EXPECT_EQ(renderer.texture_ids.at(name).id, texture.id) << name;
}

// Separates the two ways an id is given. An unforced preparation leaves known ids alone and
// appends, while a forced one releases the lot and numbers again from 1.
TEST_F(SmallWorld, ForcedReloadReleasesAndRestartsIdsInNameOrder) {
  SetTerrain({Flat(1, 1, "@terrain/0", 1)});
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  // A texture met later (a model's) is appended with the next id.
  assets_.textures.Insert("crate", SolidBitmap(4, 60));
  // Four ids are taken, so "crate" becomes 5 although its name sorts before "rock".
  renderer.PrepareWorld(assets_, mesh_, false, false);
  EXPECT_EQ(renderer.texture_ids.at("crate").id, 5u);

  backend_.ClearCalls();
  renderer.PrepareWorld(assets_, mesh_, true, false);
  // Five releases match the five ids in use. On renumbering, "crate" takes 1 and pushes "rock" to
  // 2, "sky" to 3 and the mesh's two textures to 4 and 5. The lightmap and the terrain mesh are
  // also created afresh.
  EXPECT_EQ(CallsOf("ReleaseTexture").size(), 5u);
  EXPECT_EQ(renderer.texture_ids.at("crate").id, 1u);
  EXPECT_EQ(renderer.texture_ids.at("rock").id, 2u);
  EXPECT_EQ(renderer.texture_ids.at("sky").id, 3u);
  EXPECT_EQ(renderer.texture_ids.at("@terrain/0").id, 4u);
  EXPECT_EQ(renderer.texture_ids.at("@terrain/1").id, 5u);
  EXPECT_EQ(CallsOf("CreateLightmap").size(), 1u);
  EXPECT_EQ(CallsOf("CreateMesh").size(), 1u);
}

// Chunk cells are 16 wide with material grids (4 per side) and 8 without.
TEST_F(SmallWorld, ChunkKeysAndMaterialGroups) {
  SetTerrain({
      Flat(1, 1, "@terrain/1", 1),   // cell (0, 0) of both sizes
      Flat(20, 1, "@terrain/0", 1),  // 16-cell column 1, 8-cell column 2
      Flat(2, 2, "@terrain/0", 1),   // cell (0, 0)
      Flat(40, 40, "rock", 0),       // unlit: a chunk of its own, no group
      Flat(3, 3, "@terrain/1", 1),   // joins the first chunk
      Flat(60, 1, "@terrain/0", 1),  // 16-cell column 3
  });
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  ASSERT_EQ(renderer.terrain_materials, 1u);
  const TextureId t0 = renderer.texture_ids.at("@terrain/0").id;
  const TextureId t1 = renderer.texture_ids.at("@terrain/1").id;
  const TextureId rock = renderer.texture_ids.at("rock").id;
  // One terrain chunk as it should come out: its vertex range, three vertices to a triangle, then
  // its texture, grid and cell.
  struct Expected {
    std::int32_t first, count;
    TextureId texture;
    std::int32_t grid, column, row;
  };
  // Key (grid, column, row, texture).
  const std::vector<Expected> with_materials = {
      {0, 3, rock, 0, 2, 2}, {3, 3, t0, 1, 0, 0}, {6, 6, t1, 1, 0, 0}, {12, 3, t0, 1, 1, 0}, {15, 3, t0, 1, 3, 0}};
  // Used for both layouts. The fatal size check leaves just this lambda and not the test, but it
  // does keep the loop from indexing past a shorter list.
  const auto check = [&](const std::vector<Expected>& expected) {
    ASSERT_EQ(renderer.terrain_ranges.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      SCOPED_TRACE(k);
      const TerrainChunk& chunk = renderer.terrain_ranges[k];
      EXPECT_EQ(chunk.first_vertex, expected[k].first);
      EXPECT_EQ(chunk.vertex_count, expected[k].count);
      EXPECT_EQ(chunk.texture, expected[k].texture);
      EXPECT_EQ(chunk.lighting_grid, expected[k].grid);
      EXPECT_EQ(chunk.column, expected[k].column);
      EXPECT_EQ(chunk.row, expected[k].row);
    }
  };
  // Grid 0 sorts first, so "rock" leads although it was fourth in the input. The first and fifth
  // triangles share cell (0, 0) and "@terrain/1", which gives that chunk 6 vertices from 6 on.
  check(with_materials);
  // Cell (0, 0)'s two chunks draw as one group; the others alone.
  ASSERT_EQ(renderer.material_groups.size(), 3u);
  // The group starts at the first of its two chunks and adds their counts: 3 + 6 = 9. Its bounds
  // run from the corner of Flat(1, 1) to the far end of Flat(3, 3), hence 1 and 4.
  EXPECT_EQ(renderer.material_groups[0].first_vertex, 3);
  EXPECT_EQ(renderer.material_groups[0].vertex_count, 9);
  EXPECT_EQ(renderer.material_groups[0].min[0], 1.0f);
  EXPECT_EQ(renderer.material_groups[0].max[0], 4.0f);
  EXPECT_EQ(renderer.material_groups[1].first_vertex, 12);
  EXPECT_EQ(renderer.material_groups[2].first_vertex, 15);

  // The lightmap's material grid names the last triangle of each cell.
  backend_.ClearCalls();
  // Turning seam blending off changes both the sort key and the cell size, so the vertices need
  // another order. Even an unforced preparation must then rebuild the mesh as well as the
  // lightmap.
  renderer.terrain_seam_blending = 0;
  renderer.PrepareWorld(assets_, mesh_, false, false);
  EXPECT_EQ(CallsOf("CreateLightmap").size(), 1u);
  EXPECT_EQ(CallsOf("CreateMesh").size(), 1u);
  EXPECT_EQ(renderer.terrain_materials, 0u);
  EXPECT_TRUE(renderer.material_groups.empty());
  // Key (texture, grid, column, row), 8 x 8 cells.
  check({{0, 3, rock, 0, 5, 5}, {3, 3, t0, 1, 0, 0}, {6, 3, t0, 1, 2, 0}, {9, 3, t0, 1, 7, 0}, {12, 6, t1, 1, 0, 0}});
}

// Here the terrain has the layout without materials from the start, because the backend cannot
// draw them. Switching seam blending off later leaves the vertex order as it was, so the mesh
// stays and the lightmap alone is created again.
TEST_F(SmallWorld, WithoutMaterialSupportSeamBlendingRebuildsOnlyTheLightmaps) {
  SetTerrain({Flat(1, 1, "@terrain/0", 1)});
  // Set before the first preparation, which is where the renderer settles whether terrain
  // materials are used.
  backend_.SetTerrainMaterials(false);
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  EXPECT_EQ(renderer.terrain_materials, 0u);
  backend_.ClearCalls();
  renderer.terrain_seam_blending = 0;
  renderer.PrepareWorld(assets_, mesh_, false, false);
  EXPECT_EQ(CallsOf("CreateLightmap").size(), 1u);
  EXPECT_TRUE(CallsOf("CreateMesh").empty());
}

// A triangle marks the cell it falls in, found by dividing by the spacing of 16. Flat(33, 50)
// gives column 2 and row 3, so index 3 * 4 + 2 = 14.
TEST_F(SmallWorld, MaterialGridCells) {
  // 5 x 5 vertices over 64: lighting cells of 16.
  SetTerrain({Flat(1, 1, "@terrain/0", 1), Flat(2, 2, "@terrain/1", 1), Flat(33, 50, "@terrain/0", 1),
              Flat(-30, 1, "@terrain/1", 1)});
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  ASSERT_EQ(renderer.lightmaps.size(), 1u);
  // Read the lightmap back through a draw of its material grid: the recording
  // backend keeps what it was given.
  const TextureId t0 = renderer.texture_ids.at("@terrain/0").id;
  const TextureId t1 = renderer.texture_ids.at("@terrain/1").id;
  const auto& lightmap = backend_.Lightmap(renderer.lightmaps[0]);
  // The cells hold positions in this list and not texture ids: 0 stands for "@terrain/0" and 1 for
  // "@terrain/1". A cell without a terrain triangle keeps -1.
  EXPECT_EQ(lightmap.materials, (std::vector<TextureId>{t0, t1}));
  std::vector<std::int32_t> cells(16, -1);
  cells[0] = 1;  // the later triangle of cell (0, 0) wins; (-30, 1) clamps there too
  cells[3 * 4 + 2] = 0;
  EXPECT_EQ(lightmap.cells, cells);
}

// Both triangles ask for lighting grid 1, but "@terrain/0" has no index planes to light. It gets
// its colour version uploaded and is drawn with lightmap 0, and it must not drop out of the frame.
TEST_F(SmallWorld, TerrainWithoutPaletteIndicesIsDrawnUnlit) {
  data::TextureSet textures;
  textures.Insert("@terrain/0", SolidBitmap(8, 20, false));
  textures.Insert("@terrain/1", SolidBitmap(8, 21));
  mesh_.textures = std::move(textures);
  SetTerrain({Flat(1, 1, "@terrain/0", 1), Flat(30, 1, "@terrain/1", 1)});
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  EXPECT_EQ(renderer.texture_ids.at("@terrain/0").color_uploaded, 1u);
  backend_.ClearCalls();
  const SceneDrawStats stats = renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), false, FrameOptions());
  EXPECT_EQ(stats.submitted_triangles, 2u);
  // Starting from false makes the test fail too when the texture is not drawn at all.
  bool unlit = false;
  for (const Call* call : CallsOf("DrawMesh")) {
    if (call->texture == renderer.texture_ids.at("@terrain/0").id) unlit = call->state.lightmap == 0;
  }
  EXPECT_TRUE(unlit);
  // The processor path agrees.
  SceneDrawOptions processor = FrameOptions();
  processor.terrain_mode = 0;
  EXPECT_EQ(renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), false, processor).submitted_triangles, 2u);
}

// Fixes the order of one frame's calls. The lightmap is refreshed before anything is drawn with
// it, the sky goes down first and without depth so that the terrain covers it, and the camera is
// set before the first mesh draw that uses it.
TEST_F(SmallWorld, FrameCallSequence) {
  // Without material grids: chunks of 8 keyed (texture, grid, column, row).
  SetTerrain({Flat(1, 1, "rock", 0), Flat(17, 1, "rock", 0), Flat(33, 1, "rock", 0), Flat(1, 20, "sky", 0),
              Flat(1, 40, "@terrain/0", 1), Flat(40, 40, "@terrain/0", 1), Flat(1, 60, "@terrain/0", 1)});
  mesh_.sky = {Flat(-100, -100, "sky", 0, 300.0f)};
  SceneRenderer renderer(backend_);
  // Selects the layout sorted by texture first. That puts chunks of one texture next to each other
  // in the mesh, so that neighbouring visible ones can be joined into a single draw.
  renderer.terrain_seam_blending = 0;
  renderer.PrepareWorld(assets_, mesh_, true, false);
  backend_.ClearCalls();
  const SceneDrawStats stats = renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 200), false, FrameOptions());

  std::vector<std::string> operations;
  for (const Call& call : backend_.Calls()) operations.push_back(call.operation);
  EXPECT_EQ(operations, (std::vector<std::string>{"UpdateLightmap", "Clear", "Draw", "SetWorldCamera", "DrawMesh",
                                                  "DrawMesh", "DrawMesh"}));
  const auto& calls = backend_.Calls();
  ASSERT_EQ(calls.size(), 7u);
  // The recording keeps a Clear's colour in `count`.
  EXPECT_EQ(calls[1].count, 0xFF6E8B9Bu);
  // The sky: clamped, no depth writes, no fog.
  EXPECT_EQ(calls[2].texture, renderer.texture_ids.at("sky").id);
  EXPECT_EQ(calls[2].state.address_u, 3u);
  EXPECT_EQ(calls[2].state.depth_write, 0u);
  EXPECT_EQ(calls[2].state.fog_mode, 0u);
  // The three rock chunks lie back to back and draw as one run, so do the lit ones.
  EXPECT_EQ(calls[4].texture, renderer.texture_ids.at("rock").id);
  // Three chunks of 3 vertices give one run of 9 from vertex 0. "sky" follows at 9 with 3, and the
  // three lit chunks start at 12 with another 9, so seven chunks take three draws.
  EXPECT_EQ(calls[4].first, 0u);
  EXPECT_EQ(calls[4].count, 9u);
  EXPECT_EQ(calls[4].state.lightmap, 0u);
  EXPECT_EQ(calls[4].state.depth_write, 1u);
  EXPECT_EQ(calls[4].state.fog_mode, 2u);
  EXPECT_EQ(calls[4].state.fog_end, 0.4f);
  EXPECT_EQ(calls[4].state.fog_color, 0xFF0016F4u);
  EXPECT_EQ(calls[5].first, 9u);
  EXPECT_EQ(calls[5].count, 3u);
  EXPECT_EQ(calls[6].texture, renderer.texture_ids.at("@terrain/0").id);
  EXPECT_EQ(calls[6].first, 12u);
  EXPECT_EQ(calls[6].count, 9u);
  EXPECT_EQ(calls[6].state.lightmap, renderer.lightmaps[0]);
  EXPECT_EQ(stats.terrain_chunks, 7u);
  // Seven terrain triangles and at least one from the sky, whose single triangle reaches beyond
  // the top of the view and may be cut into more.
  EXPECT_GE(stats.submitted_triangles, 8u);
}

// The four triangles lie in rows 0 to 3 of the 16-wide cells, so their groups are stored at
// vertices 0, 3, 6 and 9. The draw order has to follow the distance from the camera and not this
// storage order.
TEST_F(SmallWorld, MaterialGroupsDrawFrontToBack) {
  SetTerrain({Flat(1, 1, "@terrain/0", 1), Flat(1, 20, "@terrain/0", 1), Flat(1, 40, "@terrain/0", 1),
              Flat(1, 60, "@terrain/0", 1)});
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  ASSERT_EQ(renderer.material_groups.size(), 4u);
  backend_.ClearCalls();
  // Looking south along -y from beyond the north edge: the last group is nearest.
  Camera camera = AxisCamera(1, 100, 10);
  // Negating the right and forward rows turns the camera half a turn about the vertical axis.
  // Flipping one of them alone would mirror the picture.
  for (int k = 0; k < 3; ++k) {
    camera.view[0][k] = -camera.view[0][k];
    camera.view[1][k] = -camera.view[1][k];
  }
  // The fourth elements belong to the old directions and must be worked out again from the same
  // eye (1, 100, 10). The forward row becomes (0, -1, 0) with 100, so the triangle at y = 60 is
  // about 40 away and the one at y = 1 about 99.
  camera.view[0][3] = -(camera.view[0][0] * 1 + camera.view[0][1] * 100 + camera.view[0][2] * 10);
  camera.view[1][3] = -(camera.view[1][0] * 1 + camera.view[1][1] * 100 + camera.view[1][2] * 10);
  renderer.DrawFrame(assets_, mesh_, camera, false, FrameOptions());
  std::vector<std::uint32_t> firsts;
  for (const Call* call : CallsOf("DrawMesh")) firsts.push_back(call->first);
  EXPECT_EQ(firsts, (std::vector<std::uint32_t>{9, 6, 3, 0}));
}

// The cases are consecutive frames of one renderer, so the order of the table matters: each count
// depends on the lights of the row before. Removing the last light still costs one update, because
// the lightmap has to lose its glow.
TEST_F(SmallWorld, LightmapsRefreshOnlyWhenLightsChange) {
  SetTerrain({Flat(1, 1, "@terrain/0", 1)});
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  renderer.lights = {{10, 10, 5, 1.0f, 2.0f, 8.0f}};
  const Camera camera = DownCamera(32, 32, 100);
  struct Case {
    const char* name;
    std::vector<DynamicLight> lights;
    std::size_t updates;
  };
  // NaN is not equal to itself, so a light holding one looks changed in each frame and the
  // lightmap is refreshed again even when nothing moved.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"first frame", {{10, 10, 5, 1.0f, 2.0f, 8.0f}}, 1},
      {"same lights", {{10, 10, 5, 1.0f, 2.0f, 8.0f}}, 0},
      {"moved light", {{11, 10, 5, 1.0f, 2.0f, 8.0f}}, 1},
      {"no lights", {}, 1},
      {"no lights again", {}, 0},
      {"NaN light", {{nan, 10, 5, 1.0f, 2.0f, 8.0f}}, 1},
      {"NaN light again", {{nan, 10, 5, 1.0f, 2.0f, 8.0f}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer.lights = c.lights;
    backend_.ClearCalls();
    renderer.DrawFrame(assets_, mesh_, camera, false, FrameOptions());
    EXPECT_EQ(CallsOf("UpdateLightmap").size(), c.updates);
  }
}

TEST_F(SmallWorld, AWorldWithoutLightingGridsLeavesPaletteAndLightmapsAlone) {
  mesh_.lighting_grids.clear();
  SetTerrain({Flat(1, 1, "rock", 0)});
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  // Raises both flags by hand, as a settings change would. With no lighting grid there is nothing
  // to shade, so the frame must send neither the palette shades nor a lightmap.
  renderer.palette_dirty = 1;
  renderer.lightmaps_dirty = 1;
  backend_.ClearCalls();
  renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), false, FrameOptions());
  EXPECT_TRUE(CallsOf("SetPaletteShades").empty());
  EXPECT_TRUE(CallsOf("UpdateLightmap").empty());
}

TEST_F(SmallWorld, ColourBiasAndCompositeAddressing) {
  SetTerrain({Flat(1, 1, "@terrain/1", 0), Flat(30, 1, "@terrain/0", 0)});
  mesh_.lighting_grids.clear();
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  const TextureId composite = renderer.texture_ids.at("@terrain/1").id;
  // "@terrain/1" is a composite because terrain tag 1 has two layers. "@terrain/0", whose tag has
  // none, is addressed like an ordinary texture.
  EXPECT_EQ(renderer.composite_textures, (std::set<TextureId>{composite}));
  struct Case {
    std::uint32_t filtering;
    std::uint32_t composite_address;
  };
  // Filtering 1 samples the nearest texel both ways with anisotropy 1, and there the composite
  // uses address mode 1 like the rest. With 0 and 2 it gets 3, the value that clamps the sky.
  for (const Case& c : {Case{0, 3}, Case{1, 1}, Case{2, 3}}) {
    SCOPED_TRACE(c.filtering);
    renderer.texture_filtering = c.filtering;
    backend_.ClearCalls();
    // A bias away from neutral makes the frame end with TintFrame. FrameCallSequence asks for the
    // bias as well but leaves its value untouched, and records no such call.
    assets_.colour_bias = {1.0f, 1.25f, 1.0f};
    renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), false, FrameOptions());
    for (const Call* call : CallsOf("DrawMesh")) {
      EXPECT_EQ(call->state.address_u, call->texture == composite ? c.composite_address : 1u);
      EXPECT_EQ(call->state.min_linear, c.filtering != 1 ? 1u : 0u);
      EXPECT_EQ(call->state.mag_linear, c.filtering == 2 ? 1u : 0u);
      EXPECT_EQ(call->state.anisotropy, c.filtering == 1 ? 1u : 16u);
    }
    EXPECT_EQ(backend_.Calls().back().operation, "TintFrame");
  }
}

TEST_F(SmallWorld, TerrainModes) {
  SetTerrain({Flat(1, 1, "rock", 0), Flat(20, 1, "@terrain/0", 1)});
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  const Camera camera = DownCamera(32, 32, 100);
  struct Case {
    std::uint32_t mode;
    std::size_t draw_meshes;
    std::size_t draws;
    std::uint32_t submitted;
  };
  // Mode 0 sends the triangles from the processor, one Draw per texture. Mode 1 counts them as
  // submitted but draws nothing, mode 2 skips the terrain altogether, and mode 3 draws the stored
  // mesh.
  const Case cases[] = {{0, 0, 2, 2}, {1, 0, 0, 2}, {2, 0, 0, 0}, {3, 2, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SceneDrawOptions options = FrameOptions();
    options.terrain_mode = c.mode;
    options.terrain_only = 1;
    backend_.ClearCalls();
    EXPECT_EQ(renderer.DrawFrame(assets_, mesh_, camera, false, options).submitted_triangles, c.submitted);
    EXPECT_EQ(CallsOf("DrawMesh").size(), c.draw_meshes);
    EXPECT_EQ(CallsOf("Draw").size(), c.draws);
  }
}

// A slice must end on a whole triangle. 65535 is the largest 16-bit count and divides by 3, giving
// 21845 triangles, which leaves 1489 triangles or 4467 vertices for the second draw.
TEST_F(SmallWorld, BigBatchesAreDrawnInSlices) {
  // 23334 small triangles in front of the camera: 70002 vertices.
  std::vector<WorldTriangle> many;
  for (int k = 0; k < 23334; ++k) {
    WorldTriangle t = Flat(0, 0, "rock", 0);
    // The triangles sit 10 units ahead and close to the middle of the view, so none is clipped and
    // the vertex count stays exact. They share one texture and thus one batch.
    const float x = -2.0f + 0.001f * static_cast<float>(k % 100);
    t.position = {Vector3{x, 10, 0}, Vector3{x + 0.5f, 10, 0}, Vector3{x, 10, 0.5f}};
    many.push_back(t);
  }
  mesh_.triangles = std::move(many);
  // With no terrain among them, the triangles take the processor path and appear as Draw calls.
  mesh_.terrain_triangles = 0;
  mesh_.vehicle_triangles = 0;
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  backend_.ClearCalls();
  const SceneDrawStats stats = renderer.DrawFrame(assets_, mesh_, AxisCamera(0, 0, 0), false, FrameOptions());
  EXPECT_EQ(stats.submitted_triangles, 23334u);
  std::vector<std::uint32_t> counts;
  for (const Call* call : CallsOf("Draw")) counts.push_back(call->count);
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{65535, 4467}));
}

// A box model with the sample tank's team texture on one face.
std::shared_ptr<ModelGeometry> TankGeometry() {
  // An open box, 2 units each way, standing on z = 0. Its four quads make 8 triangles, the figure
  // behind the model counts in the tests below.
  data::ShapeMesh shape;
  shape.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}};
  const auto face = [](std::uint16_t texture, const std::vector<std::uint16_t>& corners) {
    data::ShapePolygon polygon;
    polygon.texture = texture;
    for (const std::uint16_t c : corners) polygon.corners.push_back({c, 0.5f, 0.5f});
    return polygon;
  };
  shape.polygons = {face(0, {0, 1, 2, 3}), face(1, {4, 5, 6, 7}), face(0, {0, 1, 5, 4}), face(0, {2, 3, 7, 6})};
  return MakeModelGeometry(shape, {"tankbody", "ramp1"});
}

// Team -1 is variant 0, which keeps the model's own texture names, and teams 0 to 2 are variants 1
// to 3. The variants differ in the textures of their index ranges and not in the mesh, so four
// instances need one upload.
TEST_F(SmallWorld, FourTeamVariantsShareOneMesh) {
  for (const char* name : {"tankbody", "ramp1", "ramp1R", "ramp1G"}) {
    assets_.textures.Insert(name, SolidBitmap(4, 100));
  }
  SetTerrain({Flat(1, 1, "rock", 0)});
  std::shared_ptr<ModelGeometry> tank = TankGeometry();
  for (std::int32_t team = -1; team <= 2; ++team) {
    mesh_.instances.push_back({tank, {10.0f * static_cast<float>(team + 2), 10, 0, 0, 0, 0}, team, 0});
  }
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  backend_.ClearCalls();
  const SceneDrawStats stats = renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), false, FrameOptions());
  EXPECT_EQ(stats.model_mesh_uploads, 1u);
  EXPECT_EQ(CallsOf("CreateMesh").size(), 1u);
  EXPECT_EQ(stats.model_instances, 4u);
  EXPECT_EQ(stats.model_triangles, 4u * 8u);

  // The map has a single entry because the instances share one geometry. The reference is good
  // until the next preparation drops that entry.
  const ModelMeshes& meshes = renderer.model_meshes.begin()->second;
  for (int variant = 0; variant < 4; ++variant) {
    SCOPED_TRACE(variant);
    std::set<TextureId> expected;
    for (const std::string& name : tank->texture_names) {
      const std::string drawn = variant == 0 ? name : data::TeamTextureName(name, variant - 1);
      expected.insert(renderer.texture_ids.at(drawn).id);
    }
    std::set<TextureId> got;
    std::int32_t indices = 0;
    for (const ModelMeshRange& range : meshes.variants[variant]) {
      got.insert(range.texture);
      indices += range.index_count;
    }
    EXPECT_EQ(got, expected);
    // A variant has to cover the whole model: 8 triangles of 3 indices.
    EXPECT_EQ(indices, 8 * 3);
  }
  std::set<MeshId> drawn_meshes;
  for (const Call* call : CallsOf("DrawMesh")) {
    if (call->mesh != renderer.terrain_mesh) drawn_meshes.insert(call->mesh);
  }
  EXPECT_EQ(drawn_meshes, (std::set<MeshId>{meshes.mesh}));

  // A second frame creates nothing; a dropped geometry loses its mesh at the
  // next preparation, not before.
  backend_.ClearCalls();
  EXPECT_EQ(renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), false, FrameOptions()).model_mesh_uploads, 0u);
  mesh_.instances.clear();
  // The weak pointer shows that the renderer keeps no ownership of the geometry. Once the
  // instances and `tank` let go, it expires while its mesh entry is still in the map.
  const std::weak_ptr<ModelGeometry> watch = tank;
  tank.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(renderer.model_meshes.size(), 1u);
  backend_.ClearCalls();
  renderer.PrepareWorld(assets_, mesh_, false, false);
  EXPECT_TRUE(renderer.model_meshes.empty());
  EXPECT_EQ(CallsOf("ReleaseMesh").size(), 1u);
}

// Models are drawn from a shared mesh in its own coordinates, so their placing is folded into the
// camera sent before the draw. A stale camera would put one model where another stands.
TEST_F(SmallWorld, EachModelIsDrawnWithItsOwnCamera) {
  for (const char* name : {"tankbody", "ramp1", "ramp1R", "ramp1G"}) assets_.textures.Insert(name, SolidBitmap(4, 100));
  SetTerrain({Flat(1, 1, "rock", 0)});
  const auto tank = TankGeometry();
  const float quarter_turn = 1.5707964f;
  mesh_.instances.push_back({tank, {20, 10, 3, 0, 0, quarter_turn}, -1, 0});
  mesh_.instances.push_back({tank, {40, 44, 0, 0, 0, 0}, -1, 0});
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  backend_.ClearCalls();
  renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), false, FrameOptions());

  // The view from (32, 32, 100) straight down has the rows right (1, 0, 0, -32),
  // forward (0, 0, -1, 100) and up (0, 1, 0, -32). Each row c of a model's camera
  // is c R with c . position added to its fourth element: the quarter turn R
  // takes x to y and y to -x.
  using Row = std::array<float, 4>;
  struct Expected {
    Row right, forward, up;
  };
  const Expected turned{{0, -1, 0, -32 + 20}, {0, 0, -1, 100 - 3}, {1, 0, 0, -32 + 10}};
  const Expected straight{{1, 0, 0, -32 + 40}, {0, 0, -1, 100 - 0}, {0, 1, 0, -32 + 44}};
  std::vector<const Expected*> order;  // by texture (tankbody, ramp1), then by instance
  // Draws are grouped by texture, and within a texture they follow the instances: turned,
  // straight, turned, straight, four in all.
  for (int texture = 0; texture < 2; ++texture) order.insert(order.end(), {&turned, &straight});

  const osk::renderer::WorldCamera* camera = nullptr;
  std::size_t drawn = 0;
  for (const Call& call : backend_.Calls()) {
    // Remembers the latest camera, since that is the one in force for a following DrawMesh.
    if (call.operation == "SetWorldCamera") camera = &call.camera;
    if (call.operation != "DrawMesh" || call.mesh == renderer.terrain_mesh) continue;
    ASSERT_LT(drawn, order.size());
    ASSERT_NE(camera, nullptr);
    SCOPED_TRACE(drawn);
    const Expected& want = *order[drawn++];
    const Row* got[3] = {&camera->right, &camera->forward, &camera->up};
    const Row* rows[3] = {&want.right, &want.forward, &want.up};
    // The tolerance is needed because the cosine of a float quarter turn is close to 0 but not
    // exactly 0.
    for (int r = 0; r < 3; ++r) {
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR((*got[r])[k], (*rows[r])[k], 1e-5f) << "row " << r << " " << k;
    }
    EXPECT_EQ(camera->focal, 320.0f);
    EXPECT_EQ(camera->centre_x, 320.0f);
    EXPECT_EQ(camera->centre_y, 240.0f);
    EXPECT_EQ(camera->near_plane, 0.25f);
    EXPECT_EQ(camera->far_plane, 10000.0f);
  }
  // The check inside the loop stops on a draw too many, and this one catches a draw too few.
  EXPECT_EQ(drawn, order.size());
}

TEST_F(SmallWorld, AModelThatCannotBeDrawnIsLeftOutAndLoggedOnce) {
  SetTerrain({Flat(1, 1, "rock", 0)});
  // Its textures were never added to the map's set.
  mesh_.instances.push_back({TankGeometry(), {20, 20, 0, 0, 0, 0}, -1, 0});
  std::vector<std::string> lines;
  SceneRenderer renderer(backend_, [&lines](const std::string& line) { lines.push_back(line); });
  renderer.PrepareWorld(assets_, mesh_, true, false);
  // Three frames in two model modes give six attempts. Each is counted, but the log line is
  // written for the first one alone.
  for (int frame = 0; frame < 3; ++frame) {
    for (const std::uint32_t mode : {0u, 2u}) {
      SceneDrawOptions options = FrameOptions();
      options.model_mode = mode;
      EXPECT_NO_THROW(renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), false, options));
    }
  }
  ASSERT_EQ(lines.size(), 1u);
  // The text after the colon is the message of the exception thrown by the standard library's map
  // lookup, so its wording comes from the library and not from the renderer.
  EXPECT_EQ(lines[0], "Model left out of the scene: invalid map<K, T> key");
  EXPECT_EQ(renderer.skipped_model_draws, 6u);
}

// A place whose camera the backend would refuse (not a number, or far enough
// out that a row passes a float's range) leaves its model out, counted and
// logged once; the frame and the other models go on.
TEST_F(SmallWorld, AModelWhoseCameraTheBackendRefusesIsLeftOut) {
  for (const char* name : {"tankbody", "ramp1", "ramp1R", "ramp1G"}) assets_.textures.Insert(name, SolidBitmap(4, 100));
  SetTerrain({Flat(1, 1, "rock", 0)});
  const auto tank = TankGeometry();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  mesh_.instances.push_back({tank, {nan, nan, nan, 0, 0, 0}, -1, 0});
  mesh_.instances.push_back({tank, {20, 10, 3, 0, 0, 0}, -1, 0});
  std::vector<std::string> lines;
  SceneRenderer renderer(backend_, [&lines](const std::string& line) { lines.push_back(line); });
  renderer.PrepareWorld(assets_, mesh_, true, false);
  for (int frame = 0; frame < 2; ++frame) {
    backend_.ClearCalls();
    EXPECT_NO_THROW(renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), false, FrameOptions()));
    // One DrawMesh would be the terrain alone. A second shows that the model after the NaN one was
    // still drawn.
    EXPECT_GT(CallsOf("DrawMesh").size(), 1u) << "the terrain and the other model";
  }
  EXPECT_EQ(renderer.unusable_model_cameras, 2u);
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{"A model lies beyond the renderer's reach of the view; it is left out of the scene"}));
}

// Draws the good model alone and then behind a failing one, in each model mode. The two frames
// must match in statistics and in drawn vertices, so whatever the failing model had added by the
// time it threw has to be taken back.
TEST_F(SmallWorld, AModelThatFailsPartWayLeavesNoTrianglesAndNoCounts) {
  for (const char* name : {"tankbody", "ramp1", "ramp1R", "ramp1G"}) assets_.textures.Insert(name, SolidBitmap(4, 100));
  SetTerrain({Flat(1, 1, "rock", 0)});
  // The tank's faces, then one naming a texture the model does not have: the
  // processor path has made the first faces' triangles when it fails.
  const std::shared_ptr<ModelGeometry> good = TankGeometry();
  auto broken = std::make_shared<ModelGeometry>(*good);
  data::ShapePolygon last = broken->faces.back();
  // The geometry has two texture names, so index 9 has no name. The face is added last, after four
  // good ones, so the failure comes when work has been done. The extra quad adds two to the
  // triangle count.
  last.texture = 9;
  broken->faces.push_back(last);
  broken->triangle_count += 2;
  const ModelInstance drawn{good, {40, 20, 0, 0, 0, 0}, -1, 0};
  const ModelInstance failing{broken, {20, 20, 0, 0, 0, 0}, -1, 0};

  struct Frame {
    SceneDrawStats stats;
    std::vector<std::vector<std::uint8_t>> draws;  // the bytes of each Draw's vertices
    std::size_t mesh_draws = 0;
  };
  // Makes a new renderer for each frame, so that the log starts empty and no earlier failure
  // suppresses a line.
  const auto draw_frame = [&](std::uint32_t model_mode, std::vector<ModelInstance> instances) {
    mesh_.instances = std::move(instances);
    std::vector<std::string> lines;
    SceneRenderer renderer(backend_, [&lines](const std::string& line) { lines.push_back(line); });
    renderer.PrepareWorld(assets_, mesh_, true, false);
    backend_.ClearCalls();
    SceneDrawOptions options = FrameOptions();
    options.model_mode = model_mode;
    Frame frame;
    frame.stats = renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), false, options);
    for (const Call* call : CallsOf("Draw")) {
      // Compares the vertices as bytes, so even a difference in the last bit of a coordinate
      // shows.
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(call->vertices.data());
      frame.draws.emplace_back(bytes, bytes + call->vertices.size() * sizeof(osk::renderer::Vertex));
    }
    frame.mesh_draws = CallsOf("DrawMesh").size();
    // One instance should log nothing and two should log one line, for the failing model.
    EXPECT_EQ(lines.size(), mesh_.instances.size() - 1);
    return frame;
  };
  for (const std::uint32_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    const Frame alone = draw_frame(mode, {drawn});
    const Frame both = draw_frame(mode, {failing, drawn});
    EXPECT_EQ(alone.stats.model_instances, 1u);
    EXPECT_EQ(both.stats.model_instances, 1u);
    EXPECT_EQ(both.stats.model_triangles, alone.stats.model_triangles);
    EXPECT_EQ(both.stats.submitted_triangles, alone.stats.submitted_triangles);
    EXPECT_EQ(both.stats.model_triangles_expanded, alone.stats.model_triangles_expanded);
    EXPECT_EQ(both.stats.culled_triangles, alone.stats.culled_triangles);
    EXPECT_EQ(both.stats.triangles_clipped, alone.stats.triangles_clipped);
    EXPECT_EQ(both.draws, alone.draws);
    EXPECT_EQ(both.mesh_draws, alone.mesh_draws);
  }
}

// A rejected model costs its 8 triangles without being expanded. Mode 2 without the own vehicle
// rejects two, hence 16 culled. Mode 0 does not test the far model against the view, so it rejects
// just the own vehicle: 8 culled with it and 8 clipped from the far model, after expanding 2 * 8 =
// 16.
TEST_F(SmallWorld, OwnVehicleAndCulledModels) {
  for (const char* name : {"tankbody", "ramp1", "ramp1R", "ramp1G"}) assets_.textures.Insert(name, SolidBitmap(4, 100));
  SetTerrain({Flat(1, 1, "rock", 0)});
  const auto tank = TankGeometry();
  mesh_.instances.push_back({tank, {32, 32, 0, 0, 0, 0}, -1, 1});      // own vehicle
  mesh_.instances.push_back({tank, {5000, 5000, 0, 0, 0, 0}, -1, 0});  // far outside
  mesh_.instances.push_back({tank, {20, 20, 0, 0, 0, 0}, -1, 0});
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  struct Case {
    std::uint32_t model_mode;
    bool own;
    std::uint32_t rejected;
    std::uint32_t culled;
    std::uint32_t expanded;
  };
  // Unculled on the processor, the far model's triangles are clipped away one by one.
  const Case cases[] = {{2, false, 2, 16, 0}, {2, true, 1, 8, 0}, {1, true, 1, 8, 16}, {0, false, 1, 16, 16}};
  for (const Case& c : cases) {
    // Packs the case into one number: 21 is mode 2 with the own vehicle drawn.
    SCOPED_TRACE(c.model_mode * 10 + (c.own ? 1 : 0));
    SceneDrawOptions options = FrameOptions();
    options.model_mode = c.model_mode;
    const SceneDrawStats stats = renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), c.own, options);
    // Counts the instances looked at, the rejected ones included.
    EXPECT_EQ(stats.model_instances, 3u);
    EXPECT_EQ(stats.models_rejected, c.rejected);
    EXPECT_EQ(stats.culled_triangles, c.culled);
    EXPECT_EQ(stats.model_triangles_expanded, c.expanded);
  }
}

// Rendering an image on the side borrows the renderer's settings and the backend's targets. The
// test gives both recognisable values first and compares them afterwards, once after success and
// once after an exception.
TEST_F(SmallWorld, OffscreenImageRestoresSettingsAndTargets) {
  SetTerrain({Flat(1, 1, "@terrain/0", 1)});
  RecordingBackend small;
  ASSERT_TRUE(small.Initialize(320, 200));
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);
  renderer.texture_filtering = 2;
  renderer.anisotropy = 4;
  renderer.dynamic_lighting = 0;
  renderer.lights = {{1, 2, 3, 1, 1, 2}};
  backend_.Clear(0xFF112233u, 1.0f, true, true);
  std::vector<std::uint32_t> before;
  ASSERT_TRUE(backend_.ReadPixels(before));

  const std::vector<std::uint32_t> image = renderer.RenderOffscreenImage(assets_, mesh_, DownCamera(32, 32, 100));
  EXPECT_EQ(image.size(), 640u * 480u);
  std::vector<std::uint32_t> after;
  ASSERT_TRUE(backend_.ReadPixels(after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(backend_.LogicalWidth(), 640u);
  EXPECT_EQ(renderer.texture_filtering, 2u);
  EXPECT_EQ(renderer.anisotropy, 4u);
  EXPECT_EQ(renderer.dynamic_lighting, 0u);
  EXPECT_EQ(renderer.lights.size(), 1u);
  // The image may have been shaded with other settings and lights than the next frame, so both
  // flags must be left set for that frame to shade again.
  EXPECT_EQ(renderer.lightmaps_dirty, 1u);
  EXPECT_EQ(renderer.palette_dirty, 1u);

  // A drawing failure (a lightmap missing for the mesh's second grid) still
  // restores everything and passes on.
  mesh_.lighting_grids.push_back(mesh_.lighting_grids[0]);
  EXPECT_THROW(renderer.RenderOffscreenImage(assets_, mesh_, DownCamera(32, 32, 100)), std::out_of_range);
  ASSERT_TRUE(backend_.ReadPixels(after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(renderer.texture_filtering, 2u);
  EXPECT_EQ(renderer.dynamic_lighting, 0u);
  EXPECT_EQ(renderer.lights.size(), 1u);

  // Whatever the main backend's size.
  SceneRenderer other(small);
  // Drops the extra grid again so that the new renderer starts from a consistent mesh. The image
  // measures 640 x 480 = 307200 pixels even though its backend is 320 x 200, and the backend's own
  // size comes back afterwards.
  mesh_.lighting_grids.pop_back();
  other.PrepareWorld(assets_, mesh_, true, false);
  EXPECT_EQ(other.RenderOffscreenImage(assets_, mesh_, DownCamera(32, 32, 100)).size(), 307200u);
  EXPECT_EQ(small.LogicalWidth(), 320u);
}

// Moves on by 3 ticks at each reading, the first giving 5003. A section timed between two readings
// therefore lasts at least 3 ticks, and the check for more than zero does not depend on the speed
// of the machine.
class ManualClock final : public osk::renderer::ProfileClock {
 public:
  std::int64_t Now() override { return now += 3; }
  std::int64_t Frequency() override { return 1000; }
  std::int64_t now = 5000;
};

TEST_F(SmallWorld, ProfilerSectionsAndSceneBlock) {
  for (const char* name : {"tankbody", "ramp1", "ramp1R", "ramp1G"}) assets_.textures.Insert(name, SolidBitmap(4, 100));
  SetTerrain({Flat(1, 1, "rock", 0), Flat(20, 1, "@terrain/0", 1)});
  mesh_.sky = {Flat(-100, -100, "sky", 0, 300.0f)};
  mesh_.instances.push_back({TankGeometry(), {20, 20, 0, 0, 0, 0}, -1, 0});
  SceneRenderer renderer(backend_);
  renderer.PrepareWorld(assets_, mesh_, true, false);

  // The steady clock's count goes into the name to keep runs from sharing a folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("quorvel_scene_profile_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(folder);
  ManualClock clock;
  osk::renderer::FrameProfiler profiler(&clock);
  osk::renderer::ProfileOptions profile;
  profile.enabled = true;
  profile.delay_ms = 0;
  profile.sample_every = 1;
  ASSERT_TRUE(profiler.Open(folder / "profile.jsonl", {}, profile, 640, 480, {}));
  // Ending a frame here leaves a current record open, which the draw below fills.
  profiler.EndFrame(true);
  ASSERT_NE(profiler.current, nullptr);
  // A marker value: drawing sets its own categories and must put this one back.
  profiler.draw_category = 3;
  // The renderer finds the profiler through this global. It is cleared right after the draw, since
  // the profiler is a local object and the pointer must not outlive it.
  osk::renderer::g_frameProfiler = &profiler;
  SceneDrawOptions options = FrameOptions();
  options.timing = 1;
  const SceneDrawStats stats = renderer.DrawFrame(assets_, mesh_, DownCamera(32, 32, 100), false, options);
  osk::renderer::g_frameProfiler = nullptr;

  const osk::renderer::FrameRecord& record = *profiler.current;
  EXPECT_EQ(record.cpu_calls[osk::renderer::kTimerModelClip], 2u);  // sky and world passes
  EXPECT_EQ(record.cpu_calls[osk::renderer::kTimerTerrainSubmit], 1u);
  EXPECT_GT(record.cpu_ticks[osk::renderer::kTimerModelClip], 0u);
  EXPECT_EQ(profiler.draw_category, 3u);
  EXPECT_GE(stats.transform_ms, 0.0);
  EXPECT_GE(stats.draw_ms, 0.0);

  osk::renderer::FrameSceneStats scene;
  // A field that DrawFrame's statistics do not supply. It must still be 9 after the copy, which
  // shows that CopySceneStats merges into the block and does not reset it.
  scene.entities = 9;
  CopySceneStats(stats, scene);
  EXPECT_EQ(scene.entities, 9u);
  EXPECT_EQ(scene.model_instances, 1u);
  EXPECT_EQ(scene.model_triangles, 8u);
  EXPECT_EQ(scene.terrain_chunks, stats.terrain_chunks);
  EXPECT_EQ(scene.model_mesh_uploads, 1u);
  // Closed before the folder is removed, because Windows does not normally delete a file that is
  // still open.
  profiler.Close("test");
  std::filesystem::remove_all(folder);
}

TEST(SceneSettingsTest, GraphicsPreferences) {
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(64, 48));
  SceneRenderer renderer(backend);
  struct Case {
    std::int32_t model_lod;
    std::int32_t expected;
  };
  // 0, 1 and 2 pass through unchanged. Anything outside them becomes 2, below as well as above:
  // both 7 and -1 give 2.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{7, 2}, Case{-1, 2}}) {
    SceneGraphicsSettings settings;
    settings.model_lod = c.model_lod;
    renderer.ApplyGraphicsSettings(settings);
    EXPECT_EQ(renderer.lod_setting, c.expected) << c.model_lod;
  }
  // Changing the level of detail has no bearing on shading, so the five calls above must not have
  // asked for new lightmaps.
  EXPECT_EQ(renderer.lightmaps_dirty, 0u);
  SceneGraphicsSettings settings;
  settings.palette_shading = false;
  renderer.ApplyGraphicsSettings(settings);
  EXPECT_EQ(renderer.lightmaps_dirty, 1u);
  EXPECT_EQ(renderer.palette_dirty, 1u);
  // Reset by hand so that the next check sees the effect of terrain shading by itself. The palette
  // setting stays off from before and is thus no change, which is why its flag remains 0.
  renderer.lightmaps_dirty = 0;
  renderer.palette_dirty = 0;
  settings.terrain_shading = false;
  renderer.ApplyGraphicsSettings(settings);
  EXPECT_EQ(renderer.lightmaps_dirty, 1u);
  EXPECT_EQ(renderer.palette_dirty, 0u);
}

}  // namespace
}  // namespace quorvel::client::world
