// The map images (visual, altitude, slope) and the model previews.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "data/palette_mip_tables.h"
#include "renderer/backend.h"
#include "tests/support/recording_backend.h"
#include "tests/support/sample_world.h"
#include "tests/support/unique_temp_path.h"
#include "tests/ui/ui_test_folder.h"
#include "ui/map/map_images.h"
#include "ui/ui_assets.h"
#include "world/scene_renderer.h"
#include "world/world_mesh.h"

namespace quorvel::client::ui {
namespace {

// Mip tables where A stands (a, b) for (a + b) / 2 with error (a - b) mod 5 - 2, and
// B for max(a, b) with error -((a + b) mod 3); entry (a, b) at key a + 256 b.
std::vector<std::uint8_t> SyntheticMipTables() {
  // Each entry takes two bytes, the resulting index and then a signed error, and table B follows
  // the whole of table A.
  std::vector<std::uint8_t> t(data::kPaletteMipTablesBytes);
  for (int b = 0; b < 256; ++b) {
    for (int a = 0; a < 256; ++a) {
      const std::size_t key = static_cast<std::size_t>(a) + 256 * static_cast<std::size_t>(b);
      t[2 * key] = static_cast<std::uint8_t>((a + b) / 2);
      // C++ `%` keeps the sign of its left side, so the extra + 5 and second % 5 make the
      // remainder 0..4 and the error -2..2. For (3, 7): -4 % 5 is -4, plus 5 gives 1, so the error
      // is -1, beside the index 5.
      t[2 * key + 1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(((a - b) % 5 + 5) % 5 - 2));
      // Skips table A, two bytes per entry. For (3, 7) B then holds the index 7 and the error -(10
      // % 3) = -1.
      const std::size_t bkey = 2 * data::kPaletteMipTableEntries + 2 * key;
      t[bkey] = static_cast<std::uint8_t>(std::max(a, b));
      t[bkey + 1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(-((a + b) % 3)));
    }
  }
  return t;
}

// Tables that keep the first index of every pair without error: the halved image is its top-left pixel.
std::vector<std::uint8_t> FirstIndexMipTables() {
  // The vector starts zeroed and the loop writes just the even bytes, so every error stays 0.
  std::vector<std::uint8_t> t(data::kPaletteMipTablesBytes);
  // One loop fills both tables in a row; key % 256 gets a back out of a + 256 b.
  for (std::size_t key = 0; key < 2 * data::kPaletteMipTableEntries; ++key) {
    t[2 * key] = static_cast<std::uint8_t>(key % 256);
  }
  return t;
}

TEST(MapImages, HalvePaletteImageCarriesTheTablesErrors) {
  const std::vector<std::uint8_t> tables = SyntheticMipTables();
  // Expected values from an independent script of the halving rule.
  const struct {
    // A 4 x 4 image by rows, the 2 x 2 image expected from it, and the one index left after
    // halving that again.
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> half;
    std::uint8_t single;
  } cases[] = {
      {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}, {37, 57, 117, 137}, 92},
      {{200, 3, 77, 9, 5, 250, 18, 64, 33, 33, 180, 1, 7, 90, 45, 128}, {175, 77, 48, 109}, 117},
  };
  // The second halving takes the result of the first, so a wrong first step usually shows up in
  // both checks.
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> half = HalvePaletteImage(c.in, 4, tables.data());
    EXPECT_EQ(half, c.half);
    EXPECT_EQ(HalvePaletteImage(half, 2, tables.data()), std::vector<std::uint8_t>{c.single});
  }
  // Three indices cannot fill an image of side 2, and the call has to refuse them rather than read
  // past the end.
  EXPECT_THROW(HalvePaletteImage({1, 2, 3}, 2, tables.data()), std::invalid_argument);
}

// Samples the height function at the grid's vertices, row by row from y = 0. The last column and
// row lie exactly on the extent, so Land(11, 11, 100) has 121 heights 10 apart, around 10 x 10
// cells. With a single column or row the coordinate becomes 0 / 0, so the height function passed
// for such a land must ignore its arguments.
data::LandGrid Land(std::uint32_t columns, std::uint32_t rows, float extent, float (*height)(float x, float y)) {
  data::LandGrid land;
  land.columns = columns;
  land.rows = rows;
  land.extent_x = extent;
  land.extent_y = extent;
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      land.heights.push_back(height(extent * static_cast<float>(c) / static_cast<float>(columns - 1),
                                    extent * static_cast<float>(r) / static_cast<float>(rows - 1)));
    }
  }
  return land;
}

TEST(MapImages, SlopeOfFlatAndRampLands) {
  const data::LandGrid flat = Land(11, 11, 100.0f, [](float, float) { return 5.0f; });
  const data::LandGrid ramp = Land(11, 11, 100.0f, [](float x, float) { return 0.5f * x; });
  const data::LandGrid diagonal = Land(11, 11, 100.0f, [](float x, float y) { return 0.3f * x + 0.4f * y; });
  // Slope is the angle from level as a share of a right angle: atan(0.5) is 0.4636, times 2 / pi
  // gives 0.295.
  const double ramp_slope = std::atan(0.5) * 2.0 / std::numbers::pi;
  // The gradient (0.3, 0.4) has length sqrt(0.09 + 0.16) = 0.5, so the diagonal land must be
  // exactly as steep as the ramp, whatever its direction.
  const double diagonal_slope = std::atan(0.5) * 2.0 / std::numbers::pi;  // gradient length 0.5
  // One point inside a cell, one exactly on a vertex and one close to the south edge, whose window
  // of 0.5 still stays on the land.
  for (const auto& [x, y] : {std::pair{45.3f, 52.1f}, std::pair{10.0f, 10.0f}, std::pair{71.9f, 3.3f}}) {
    EXPECT_EQ(LandSlopeAt(flat, x, y, 0.5f), 0.0f);
    EXPECT_NEAR(LandSlopeAt(ramp, x, y, 0.5f), ramp_slope, 1e-5) << x << "," << y;
    EXPECT_NEAR(LandSlopeAt(diagonal, x, y, 0.5f), diagonal_slope, 1e-5) << x << "," << y;
  }
  // A window without area has no normal.
  EXPECT_EQ(LandSlopeAt(ramp, 45.0f, 45.0f, 0.0f), 0.0f);
  // Past the edge the land wraps: the ramp meets its own start, a cliff.
  const float edge = LandSlopeAt(ramp, 0.0f, 50.0f, 0.5f);
  // The height drops from nearly 50 to 0 across the seam, so the result must exceed the ramp's own
  // slope; 1 is a vertical wall and the upper limit.
  EXPECT_GT(edge, ramp_slope);
  EXPECT_LE(edge, 1.0f);
  // Lands without cells and bad windows give 0, never a division by zero.
  EXPECT_EQ(LandSlopeAt(Land(1, 11, 100.0f, [](float, float) { return 1.0f; }), 5.0f, 5.0f, 0.5f), 0.0f);
  // An extent of 0 gives cells of no size, although the grid has enough columns and rows.
  EXPECT_EQ(LandSlopeAt(Land(11, 11, 0.0f, [](float, float) { return 1.0f; }), 5.0f, 5.0f, 0.5f), 0.0f);
  EXPECT_EQ(LandSlopeAt(ramp, std::nanf(""), 5.0f, 0.5f), 0.0f);
  // The window is far larger than the whole land of 100.
  EXPECT_EQ(LandSlopeAt(ramp, 5.0f, 5.0f, 1.0e9f), 0.0f);
}

// Ramps whose float normals overflow (heights or cells near the float limit)
// keep their slope: atan of the gradient, worked in long double.
TEST(MapImages, SlopeOfRampsNearTheFloatLimit) {
  struct Case {
    const char* name;
    float extent;
    float gradient;  // height rise per unit of x
    float base;      // the height at x = 0
  };
  // Every height fits a float, but values computed from them may not. Cells of 1e36 give products
  // near 1e72, and a rise from -3e38 to 3e38 is 6e38, while a float ends near 3.4e38.
  const Case cases[] = {
      {"cells of 1e36", 1e37f, 0.5f, 0.0f},
      {"the largest extent, flat", 1.7e38f, 0.0f, 5.0f},
      {"heights from -3e38 to 3e38", 100.0f, 6e36f, -3e38f},
      {"heights to the float limit", 1e3f, 3.4e35f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data::LandGrid land;
    land.columns = 11;
    land.rows = 11;
    land.extent_x = c.extent;
    land.extent_y = c.extent;
    for (std::uint32_t r = 0; r < 11; ++r) {
      for (std::uint32_t k = 0; k < 11; ++k) {
        // The product is taken in long double because gradient times extent can pass the float
        // range before the base brings it back: 6e36 * 100 = 6e38, and -3e38 added gives 3e38 at k
        // = 10.
        land.heights.push_back(static_cast<float>(c.base + static_cast<long double>(c.gradient) * c.extent * k / 10));
      }
    }
    const long double expected =
        std::atan(static_cast<long double>(c.gradient)) * 2.0L / std::numbers::pi_v<long double>;
    // Position and window scale with the extent. The window is half a cell, and the point is far
    // enough inside that no case touches the wrapped edges.
    const float slope = LandSlopeAt(land, 0.453f * c.extent, 0.521f * c.extent, 0.05f * c.extent);
    EXPECT_NEAR(slope, static_cast<double>(expected), 1e-5);
  }
}

TEST(MapImages, AltitudeAndSlopeImages) {
  const UiPalette& ui = testing::SampleUiPalette();
  const data::Palette& world = ui.colours;
  data::Bitmap altitude;
  data::Bitmap slope;
  // A flat land has no range of heights to spread over the ramp, and both images must then use the
  // first entry of their ramps throughout.
  BuildHeightMapImages(Land(11, 11, 100.0f, [](float, float) { return 5.0f; }), world, ui, altitude, slope);
  ASSERT_EQ(altitude.levels.size(), 1u);
  ASSERT_EQ(altitude.index_planes[0].size(), 256u * 256u);
  // ASSERT stops at the first wrong pixel; EXPECT could report 65536 failures.
  for (const std::uint8_t i : altitude.index_planes[0]) ASSERT_EQ(i, UiColorRamp(ui, 3, 0.001));
  for (const std::uint8_t i : slope.index_planes[0]) ASSERT_EQ(i, UiColorRamp(ui, 2, 0.01));
  EXPECT_EQ(altitude.levels[0].pixels[0], world[altitude.index_planes[0][0]]);

  // A ramp rising northwards: image row 0 is the north edge.
  BuildHeightMapImages(Land(11, 11, 100.0f, [](float, float y) { return 0.5f * y; }), world, ui, altitude, slope);
  // The 28 steps from lowest to highest. The order matters, since the loop below picks a step by
  // its position here.
  const std::vector<std::uint8_t> altitude_ramp{
      UiColorRamp(ui, 3, 0.001), UiColorRamp(ui, 4, 0.001), UiColorRamp(ui, 6, 0.001), UiColorRamp(ui, 3, 0.08),
      UiColorRamp(ui, 4, 0.08),  UiColorRamp(ui, 6, 0.08),  UiColorRamp(ui, 3, 0.16),  UiColorRamp(ui, 4, 0.16),
      UiColorRamp(ui, 6, 0.16),  UiColorRamp(ui, 3, 0.24),  UiColorRamp(ui, 4, 0.24),  UiColorRamp(ui, 6, 0.24),
      UiColorRamp(ui, 4, 0.31),  UiColorRamp(ui, 4, 0.39),  UiColorRamp(ui, 4, 0.47),  UiColorRamp(ui, 4, 0.54),
      UiColorRamp(ui, 4, 0.62),  UiColorRamp(ui, 4, 0.7),   UiColorRamp(ui, 4, 0.77),  UiColorRamp(ui, 18, 0.54),
      UiColorRamp(ui, 18, 0.62), UiColorRamp(ui, 18, 0.7),  UiColorRamp(ui, 18, 0.77), UiColorRamp(ui, 18, 0.85),
      UiColorRamp(ui, 18, 0.93), UiColorRamp(ui, 18, 1.0),  UiColorRamp(ui, 1, 0.95),  UiColorRamp(ui, 1, 1.0)};
  // Here a counts pixel rows up from the south edge, so it lands on image row 255 - a. The heights
  // 0..50 split into 28 bands of about 1.786. For a = 100, z is 19.53 and 19.53 / 1.786 = 10.9, so
  // row 155 shows step 10. Column 17 stands for all columns, as the height does not depend on x.
  for (std::uint32_t a = 0; a < 256; ++a) {
    const double z = 0.5 * (a * 100.0 / 256.0);
    const std::size_t expected = a == 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(z / (50.0 / 28.0)), 27);
    ASSERT_EQ(altitude.index_planes[0][(255 - a) * 256 + 17], altitude_ramp[expected]) << a;
  }
  // Slope 0.295 of a right angle: entry 6 of the slope ramp, away from the wrapped edge rows.
  for (std::uint32_t row = 0; row < 255; ++row) {
    ASSERT_EQ(slope.index_planes[0][row * 256 + 100], UiColorRamp(ui, 2, 0.46)) << row;
  }

  // A land without cells shows the first entries.
  BuildHeightMapImages(data::LandGrid{}, world, ui, altitude, slope);
  EXPECT_EQ(altitude.index_planes[0][1000], UiColorRamp(ui, 3, 0.001));
  EXPECT_EQ(slope.index_planes[0][1000], UiColorRamp(ui, 2, 0.01));
}

TEST(MapImages, VisualImageFromASyntheticFrame) {
  const UiPalette& ui = testing::SampleUiPalette();
  data::Palette world{};
  // Entries 2v and 2v + 1 share the grey v, so 40 and 41 hold (20, 20, 20) as well as the two
  // entries set below. The lookup must still settle on 10, the lowest of them.
  for (std::size_t i = 0; i < world.size(); ++i) {
    const auto v = static_cast<std::uint32_t>(i / 2);
    world[i] = 0xFF000000u | v | v << 8 | v << 16;
  }
  const std::uint32_t shared = 0xFF141414u;  // (20, 20, 20), listed at 10 and 20
  world[10] = shared;
  world[20] = shared;
  world[5] = 0xFFFFFFFFu;
  const std::vector<std::uint8_t> tables = FirstIndexMipTables();

  std::vector<std::uint32_t> frame(std::size_t{640} * 480, shared);
  // First row and second column of the centre square, so this becomes pixel 1 of the image. It
  // differs from the shared colour by one step of blue.
  frame[112 * 640 + 193] = 0xFF141415u;  // nearest: the first of the equal colours
  frame[0] = 0xFFFFFFFFu;                // outside the square: ignored
  PaletteLookupCache cache(world);
  const data::Bitmap dark = BuildVisualMapImage(frame, world, ui, tables.data());
  ASSERT_EQ(dark.index_planes[0].size(), 256u * 256u);
  for (const std::uint8_t i : dark.index_planes[0]) ASSERT_EQ(i, 10) << "a dark map keeps its colours";
  // The pixel shows the palette's colour and not the frame's slightly different one.
  EXPECT_EQ(dark.levels[0].pixels[1], shared);

  std::fill(frame.begin(), frame.end(), 0xFFFFFFFFu);
  const data::Bitmap bright = BuildVisualMapImage(frame, world, ui, tables.data());
  // White is entry 5 of the world palette, so the expected index is what the 0.35 shade row makes
  // of 5. The next check makes sure that shading changes the index at all; otherwise an unshaded
  // image would pass too.
  const std::uint8_t shaded = UiShadeRow(ui, 0.35f)[5];
  EXPECT_NE(shaded, 5);
  EXPECT_EQ(bright.index_planes[0][4321], shaded) << "a bright map is brought down to 0.35";
  EXPECT_EQ(bright.levels[0].pixels[4321], world[shaded]);
}

TEST(MapImages, LookupCacheKeepsTheFirstOfDuplicateColours) {
  data::Palette palette{};
  // The values run in steps of 3 and spill into the second byte from entry 86 on, so all entries
  // differ until entry 7 is made equal to entry 3.
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 3);
  palette[7] = palette[3];
  PaletteLookupCache cache(palette);
  // The cache already holds the palette's own colours, so looking those up must not make it grow.
  const std::size_t seeded = cache.Size();
  EXPECT_EQ(cache.Lookup(palette[3]), 3);
  EXPECT_EQ(cache.Lookup(0x00000009u), 3) << "alpha is not part of the key";
  EXPECT_EQ(cache.Size(), seeded);
  EXPECT_EQ(cache.Lookup(0xFF000001u), 0) << "equal distance: the first entry";
  // The repeat is answered from the entry stored by the first lookup, so the size grows by one and
  // not by two.
  EXPECT_EQ(cache.Lookup(0xFF000001u), 0);
  EXPECT_EQ(cache.Size(), seeded + 1);
  // 0xF0 is 240 = 3 * 80, an exact match.
  EXPECT_EQ(NearestPaletteIndex(palette, 0xFF0000F0u), 80);
}

TEST(MapImages, ImageForTypeAndTheVisualCamera) {
  MapImageSet set;
  // An empty set gives null, so callers must be ready for a type without an image.
  EXPECT_EQ(set.ImageForType(0), nullptr);
  set.visual = testing::MakeBitmap(2, 2, {1, 2, 3, 4});
  set.slope = testing::MakeBitmap(2, 2, {5, 6, 7, 8});
  EXPECT_EQ(set.ImageForType(5), &set.visual);
  EXPECT_EQ(set.ImageForType(2), &set.slope);
  EXPECT_EQ(set.ImageForType(1), nullptr);

  // The land's corners land on the corners of the centre square x 192..447, y 112..367.
  const Camera camera = VisualMapCamera(1000.0f);
  EXPECT_NEAR(camera.view[1][3], 999.2 * 0.9999993, 1e-3);
  const ProjectedPoint north_west = ProjectPoint({0.0f, 1000.0f, 0.0f}, camera);
  const ProjectedPoint south_east = ProjectPoint({1000.0f, 0.0f, 0.0f}, camera);
  EXPECT_NEAR(north_west.screen_x, 192.0, 0.2);
  EXPECT_NEAR(north_west.screen_y, 112.0, 0.2);
  EXPECT_NEAR(south_east.screen_x, 448.0, 0.2);
  EXPECT_NEAR(south_east.screen_y, 368.0, 0.2);
}

TEST(MapImages, PreviewCameraSwingsAndTurns) {
  const std::vector<physics::Vector3> model{{3.0f, 0.0f, 0.0f}, {0.0f, -4.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
  // The radius of 4 is the length of (0, -4, 0), the vertex farthest from the origin. The focal
  // length sets half the width, 85, against the tangent of 36 degrees, about 117. The centre's y
  // of 33.5 is 10 pixels above half the height, 43.5.
  const PreviewView at0 = MakePreviewCamera(model, 0, 170, 87);
  EXPECT_FLOAT_EQ(at0.radius, 4.0f);
  EXPECT_NEAR(at0.camera.focal, 85.0 / std::tan(0.6283185), 1e-9);
  EXPECT_EQ(at0.camera.centre_x, 85.0);
  EXPECT_EQ(at0.camera.centre_y, 33.5);
  EXPECT_FLOAT_EQ(at0.camera.near_plane, 0.01f);
  EXPECT_EQ(at0.yaw, 0.0f);
  EXPECT_NEAR(MakePreviewCamera(model, 1125, 170, 87).yaw, std::numbers::pi / 2.0, 1e-6);
  // The eye is farthest at 0 and nearest half a swing later.
  const double k = 8.0 / (170.0 * 1.2);
  const double m = k * (85.0 / std::tan(0.6283185)) * 1.75;
  const double z = std::tan(0.3926991) * m;
  const double far = k * 75.0 + m;
  const double near = std::max(m - k * 75.0, 2.0);
  EXPECT_NEAR(std::fabs(at0.camera.view[1][3]), std::hypot(far, z), 1e-3);
  EXPECT_NEAR(std::fabs(MakePreviewCamera(model, 4500, 170, 87).camera.view[1][3]), std::hypot(near, z), 1e-3);
  EXPECT_NO_THROW(MakePreviewCamera({}, 0, 170, 87)) << "a model without extent";
}

class MapImageRendering : public ::testing::Test {
 protected:
  MapImageRendering() : assets_(folder_.Root()) {
    presentation_.Initialize(640, 480);
    tables_ = FirstIndexMipTables();
  }

  // The order of these members matters: assets_ is built from folder_.Root(), so the folder must
  // be constructed first, and it is destroyed after the assets. The tests' renderers keep a bare
  // pointer into tables_, which must not be resized while they are in use.
  testing::UiTestFolder folder_;
  UiAssets assets_;
  osk::renderer::testing::RecordingBackend presentation_;
  std::vector<std::uint8_t> tables_;
};

TEST_F(MapImageRendering, VisualImageIsBuiltOncePerWorld) {
  data::WorldAssets world;
  quorvel::testing::LoadSampleWorld(world, quorvel::test_support::UniqueTempPath("map_images_world"));
  const world::WorldMesh mesh = world::BuildWorldMesh(world, {});
  // The world is drawn on a backend of its own, apart from presentation_, so its list of calls
  // shows whether the map was rendered again.
  osk::renderer::testing::RecordingBackend world_backend;
  world_backend.Initialize(640, 480);
  world::SceneRenderer scene(world_backend);
  scene.PrepareWorld(world, mesh, true, false);  // as the frame has done before
  UiImageRenderer renderer(presentation_, assets_);
  renderer.mip_tables = tables_.data();
  RenderVisualMapImage(renderer, world, mesh, scene);
  ASSERT_NE(renderer.map_images.ImageForType(0), nullptr);
  ASSERT_NE(renderer.map_images.ImageForType(1), nullptr);
  ASSERT_NE(renderer.map_images.ImageForType(2), nullptr);
  EXPECT_EQ(renderer.map_images.world_generation, world.textures.Generation());
  const std::size_t calls = world_backend.Calls().size();
  RenderVisualMapImage(renderer, world, mesh, scene);
  EXPECT_EQ(world_backend.Calls().size(), calls) << "the same world is not rendered again";
  // The reset drops the images and sets the recorded generation back to 0, so the next call has to
  // render although the world is the same.
  ResetVisualMapImage(renderer);
  EXPECT_EQ(renderer.map_images.ImageForType(2), nullptr);
  EXPECT_EQ(renderer.map_images.world_generation, 0u);
  RenderVisualMapImage(renderer, world, mesh, scene);
  EXPECT_GT(world_backend.Calls().size(), calls);
  EXPECT_NE(renderer.map_images.ImageForType(1), nullptr);
}

TEST_F(MapImageRendering, ModelPreviewDrawsItsBackdropUnderTheModel) {
  data::WorldAssets world;
  quorvel::testing::LoadSampleWorld(world, quorvel::test_support::UniqueTempPath("map_preview_world"));
  UiImageRenderer renderer(presentation_, assets_);
  // Set before the first preview, and expected to arrive at the preview's own renderer as its
  // texture filtering.
  renderer.SetSceneOption(2);
  osk::renderer::Backend* first =
      RenderModelPreview(renderer, world, world.scene_shape, 1, 0, 170, 87, "entry_grid", 0.0f, 0.0f);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(renderer.ready);
  EXPECT_EQ(renderer.preview_renderer->texture_filtering, 2u);
  auto* preview = dynamic_cast<osk::renderer::testing::RecordingBackend*>(first);
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->HasTexture(kEntryGridTextureId));
  const osk::renderer::testing::RecordingBackend::Call* quad = nullptr;
  for (const auto& call : preview->Calls()) {
    // Keeps the last matching draw. The pointer refers to a recorded call, so it is read before
    // the second preview below records more.
    if (call.operation == "Draw" && call.texture == kEntryGridTextureId) quad = &call;
  }
  ASSERT_NE(quad, nullptr);
  ASSERT_EQ(quad->vertices.size(), 6u);
  // The quad covers the full 170 x 87 pixels, moved half a pixel up and left: from -0.5 to 169.5
  // across and to 86.5 down. Its six vertices make two triangles.
  EXPECT_EQ(quad->vertices[0].x, -0.5f);
  EXPECT_EQ(quad->vertices[2].x, 169.5f);
  EXPECT_EQ(quad->vertices[2].y, 86.5f);
  EXPECT_EQ(quad->vertices[2].u, 1.0f);
  EXPECT_EQ(quad->vertices[2].v, 1.0f);
  // The backdrop leaves the depth buffer alone, so it cannot hide a model drawn after it.
  EXPECT_EQ(quad->state.depth_write, 0);
  EXPECT_EQ(RenderModelPreview(renderer, world, world.scene_shape, 1, 500, 170, 87, "entry_grid", 0.0f, 0.0f), first)
      << "the first call's backend stays";
}

}  // namespace
}  // namespace quorvel::client::ui
