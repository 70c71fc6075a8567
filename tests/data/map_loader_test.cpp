/*
 * Loads whole maps from a sample data folder on disk and checks the world that comes out. For each
 * fixture test a fresh folder is written, the test may change or remove files in it, and
 * LoadWorldAssets fills a WorldAssets from it. The checks cover the order in which files are
 * opened, which pack or setting wins, the random texture choices for a seed, and what stands in
 * for absent data. ApplyClientParams and SkyFogColour are also called directly, without any files.
 */
#include "data/map_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

#include "data/world_assets.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client::data {
namespace {

class MapLoaderTest : public ::testing::Test {
 protected:
  // The test's own name goes into the path, which tells the folders apart. Anything already there
  // is removed before writing, because several tests depend on exactly which files exist.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = quorvel::test_support::UniqueTempPath(std::string("quorvel_map_loader_") + info->name());
    std::filesystem::remove_all(root_);
    tools::WriteSampleDataFolder(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Replaces the whole file, in binary mode so that line breaks reach the loader as written. The
  // parent folder must exist, since opening a stream does not create it. The stream closes on
  // return, so a load that follows sees the full text.
  void WriteText(const std::filesystem::path& relative, const std::string& text) {
    std::ofstream out(root_ / relative, std::ios::binary | std::ios::trunc);
    out << text;
  }

  // Loads into a new world with seed 1 and returns the failure's message, or an empty string on
  // success. Exceptions other than std::runtime_error are passed on and fail the test.
  std::string LoadFailure(const std::string& map, const std::string& model) {
    WorldAssets world;
    try {
      LoadWorldAssets(world, root_, map, model, 1);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "";
  }

  std::filesystem::path root_;
};

TEST_F(MapLoaderTest, LoadsTheSampleMapInOrder) {
  WorldAssets world;
  LoadWorldAssets(world, root_, "melee", "tank_2", 1);

  // The loader reports absolute paths with dots folded, so the expected ones are built the same
  // way.
  const std::filesystem::path base = std::filesystem::absolute(root_).lexically_normal();
  const std::vector<std::filesystem::path> expected_files = {base / "palette0",
                                                             base / "bitmaps" / "load_screen.zip",
                                                             base / "bitmaps" / "base.zip",
                                                             base / "bitmaps" / "landscape.zip",
                                                             base / "bitmaps" / "skies.zip",
                                                             base / "bitmaps" / "res_640x480.zip",
                                                             base / "shapes.zip",
                                                             base / "maps" / "melee" / "land",
                                                             base / "maps" / "melee" / "tagmap2",
                                                             base / "maps" / "melee" / "start_script",
                                                             base / "client_params"};
  // The order is part of the check: bitmap packs opened later take precedence, as TheLastPackWins
  // shows.
  EXPECT_EQ(world.opened_files, expected_files);

  EXPECT_EQ(world.land.columns, 129u);
  EXPECT_EQ(world.land.rows, 129u);
  EXPECT_EQ(world.land.extent_x, 2048.0f);
  EXPECT_EQ(world.scene_shape.name, "tank_2");

  // Seed 1 draws 41, 18467, 6334, 26500, 19169, 15724 (worked with a short script of the
  // generator); the flagged brownmud family draws none.
  struct Case {
    std::size_t tag;
    std::vector<std::string> textures;
    std::uint32_t base_layer;
    std::uint32_t template_set;
  };
  // The six draws are used up in tag order: two each for tags 2 and 3, one for the Gdt layer of
  // tag 4 and one for the darkrock layer of tag 6. One more or one fewer draw early on would shift
  // the choices after it.
  const Case cases[] = {
      {0, {"grass"}, 0, 1},
      {1, {"rock"}, 0, 1},
      {2, {"1silt002", "3grass004"}, 0, 1},
      {3, {"3grass003", "1silt001", "rock"}, 0, 1},
      {4, {"brownmud001", "Gdt002"}, 0, 1},  // Gdt004 lies after a gap: two members
      {5, {"brownmud003"}, 0, 1},            // single tags are not resolved
      {6, {"rock", "darkrock005"}, 1, 3},
  };
  // Stops here on a wrong count, because the loop indexes the tags without a check. The assertion
  // on the layers below protects the inner loop in the same way.
  ASSERT_EQ(world.terrain_tags.size(), 7u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const TerrainTag& tag = world.terrain_tags[c.tag];
    ASSERT_EQ(tag.layers.size(), c.textures.size());
    for (std::size_t l = 0; l < c.textures.size(); ++l) EXPECT_EQ(tag.layers[l].texture_name, c.textures[l]);
    EXPECT_EQ(tag.base_layer, c.base_layer);
    EXPECT_EQ(tag.template_set, c.template_set);
  }
  // The name from the tag map is kept beside the chosen one: this layer was written as 1silt001
  // and drawn as 1silt002.
  EXPECT_EQ(world.terrain_tags[2].layers[0].written_name, "1silt001");

  // Scene textures with team variants, the world mesh's texture, the terrain layers and
  // templates, and the 32 sky bitmaps.
  std::vector<std::string> expected = {
      "1silt001",  "1silt002",     "1template002", "1template007", "1template009", "1template013",      "3grass003",
      "3grass004", "3template013", "Gdt002",       "brownmud001",  "brownmud003",  "cdtex/dark_marble", "darkrock005",
      "grass",     "ramp1",        "ramp1G",       "ramp1R",       "rock",         "tankbody"};
  // Numbers are padded to three digits: 7 gives aurora007 and 12 gives aurora012.
  for (int n = 1; n <= 32; ++n) expected.push_back("aurora0" + std::string(n < 10 ? "0" : "") + std::to_string(n));
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> names;
  for (const auto& [name, bitmap] : world.textures.Textures()) names.push_back(name);
  // The lists must match exactly, 20 names and 32 sky bitmaps, so loading a texture that nothing
  // uses fails as well. The store is walked in name order, hence the sort.
  EXPECT_EQ(names, expected);

  // Missing from every pack: placeholders (checksum 0). Sky bitmaps keep every level.
  EXPECT_EQ(world.textures.Find("ramp1G")->checksum, 0u);
  EXPECT_NE(world.textures.Find("1template013")->checksum, 0u);
  EXPECT_NE(world.textures.Find("3template013")->checksum, 0u);
  EXPECT_NE(world.textures.Find("1template007")->checksum, 0u);
  EXPECT_EQ(world.textures.Find("aurora001")->levels.size(), 4u);  // side 8: 8, 4, 2, 1

  // From the sample client parameters; the sky comes from the start script.
  EXPECT_EQ(world.hit_fade_time_ms, 250);
  EXPECT_EQ(world.death_fade_time_ms, 300);
  EXPECT_EQ(world.death_fade_colour, (ColourTriple{4.5f, 1.0f, 1.0f}));
  // Without client_params this would be 0.25, so the value shows that the file was read.
  EXPECT_EQ(world.zoom_gear_volume, 0.3f);
  EXPECT_EQ(world.colour_bias, (ColourTriple{1.0f, 1.25f, 1.0f}));
  EXPECT_EQ(world.sky_name, "aurora");
  EXPECT_EQ(world.fog_colour, 0xFF0016F4u);
}

// The sample packs without two corner templates that the map's composites use.
class MissingTemplateTest : public MapLoaderTest {
 protected:
  // The base class must run first: it empties the folder and writes the full set, and the packs
  // are then written again without the two templates. In the other order the full packs would
  // replace them.
  void SetUp() override {
    MapLoaderTest::SetUp();
    tools::WriteSampleBitmapPacks(root_, false);
  }
};

TEST_F(MissingTemplateTest, AbsentTemplatesBecomePlaceholders) {
  WorldAssets world;
  LoadWorldAssets(world, root_, "melee", "tank_1", 1);
  for (const char* name : {"1template013", "3template013"}) {
    SCOPED_TRACE(name);
    const Bitmap* bitmap = world.textures.Find(name);
    ASSERT_NE(bitmap, nullptr);
    // A placeholder is recognised by its checksum of 0, and has a single level one pixel wide. The
    // map still loads.
    EXPECT_EQ(bitmap->checksum, 0u);
    ASSERT_EQ(bitmap->levels.size(), 1u);
    EXPECT_EQ(bitmap->levels[0].width, 1u);
  }
  EXPECT_NE(world.textures.Find("1template007")->checksum, 0u);
}

TEST_F(MapLoaderTest, TheLastPackWins) {
  WorldAssets world;
  LoadWorldAssets(world, root_, "melee", "crate", 1);
  // "crate" is index 60 in "base" and 61 in "res_640x480".
  EXPECT_EQ(world.textures.Find("crate")->levels.at(0).pixels.at(0), world.palette[61]);
}

TEST_F(MapLoaderTest, WithoutOptionalFilesTheDefaultsHold) {
  std::filesystem::remove(root_ / "maps" / "melee" / "start_script");
  std::filesystem::remove(root_ / "client_params");
  WorldAssets world;
  LoadWorldAssets(world, root_, "melee", "tank_1", 7);
  // The full load opens 11 files; the two removed here are optional and are left out of the list.
  EXPECT_EQ(world.opened_files.size(), 9u);
  EXPECT_EQ(world.sky_name, "aurora");
  EXPECT_EQ(world.fog_colour, 0xFF0016F4u);
  EXPECT_EQ(world.hit_fade_time_ms, 300);
  EXPECT_EQ(world.hit_fade_colour, (ColourTriple{2.5f, 1.5f, 1.0f}));
  EXPECT_EQ(world.zoom_ambient_volume, 0.1f);
  EXPECT_EQ(world.zoom_gear_volume, 0.25f);
}

// Both files name a sky, and client_params wins over the start script.
TEST_F(MapLoaderTest, ClientParamsOverrideTheStartScriptSky) {
  WriteText("maps/melee/start_script", "sky_names \"sunset\"\n");
  WriteText("client_params", "sky_name rainsky\n");
  WorldAssets world;
  LoadWorldAssets(world, root_, "melee", "tank_2", 1);
  EXPECT_EQ(world.sky_name, "rainsky");
  EXPECT_EQ(world.fog_colour, 0xFF8F8F8Fu);
  // No pack holds the rainsky bitmaps, so they exist as placeholders. The aurora bitmaps were not
  // asked for at all, so the lookup below gives null.
  for (const char* name : {"rainsky001", "rainsky032"}) EXPECT_EQ(world.textures.Find(name)->checksum, 0u) << name;
  EXPECT_EQ(world.textures.Find("aurora001"), nullptr);
}

TEST_F(MapLoaderTest, UnknownSkyHasWhiteFogAndQuotedNamesKeepBlanks) {
  // On disk the first line reads sky_names "night \"sky\"": the quotes keep the blank and the
  // backslashes keep the inner quotes. The second line has no value and leaves the name alone.
  WriteText("maps/melee/start_script", "sky_names \"night \\\"sky\\\"\"\nsky_names\n");
  // The sample parameters are emptied so that they cannot override the start script's sky.
  WriteText("client_params", "");
  WorldAssets world;
  LoadWorldAssets(world, root_, "melee", "tank_2", 1);
  EXPECT_EQ(world.sky_name, "night \"sky\"");
  EXPECT_EQ(world.fog_colour, 0xFFFFFFFFu);
  EXPECT_NE(world.textures.Find("night \"sky\"032"), nullptr);
}

TEST_F(MapLoaderTest, ACellTagBeyondTheTagMapFails) {
  // The sample land uses tags 0 to 6: six tags leave tag 6 out of range.
  WriteText("maps/melee/tagmap2", "grass\nrock\ngrass\ngrass\ngrass\ngrass\n");
  EXPECT_EQ(LoadFailure("melee", "tank_2"), "Terrain tag index is out of range");
  // Seven lines cover tags 0 to 6, the smallest map that this land accepts.
  WriteText("maps/melee/tagmap2", "grass\nrock\ngrass\ngrass\ngrass\ngrass\ngrass\n");
  EXPECT_EQ(LoadFailure("melee", "tank_2"), "");
}

TEST_F(MapLoaderTest, BadNamesFailBeforeAnyFileIsRead) {
  // The palette is the first file a load opens. With it gone, a complaint about a name shows that
  // the names were checked earlier, and the last call below shows that good names do get as far as
  // the missing file.
  std::filesystem::remove(root_ / "palette0");
  EXPECT_EQ(LoadFailure("a/b", "tank_2"), "Expected a single asset name: a/b");
  EXPECT_EQ(LoadFailure("melee", "x:y"), "Expected a single asset name: x:y");
  EXPECT_EQ(LoadFailure("..", "tank_2"), "Expected a single asset name: ..");
  // rfind with position 0 finds the text only at the very start, so this checks the beginning of
  // the message whatever path follows.
  EXPECT_EQ(LoadFailure("melee", "tank_2").rfind("Cannot open asset: ", 0), 0u);
}

// The tag map is opened after the palette, packs and land, so this load fails midway. The caller's
// world must still be the earlier one, with the same texture generation and all seven tags.
TEST_F(MapLoaderTest, AMissingRequiredFileFailsAndLeavesThePreviousWorld) {
  WorldAssets world;
  LoadWorldAssets(world, root_, "melee", "tank_2", 1);
  const std::uint64_t generation = world.textures.Generation();
  std::filesystem::remove(root_ / "maps" / "melee" / "tagmap2");
  EXPECT_THROW(LoadWorldAssets(world, root_, "melee", "tank_2", 1), std::runtime_error);
  EXPECT_EQ(world.textures.Generation(), generation);
  EXPECT_EQ(world.terrain_tags.size(), 7u);
  EXPECT_EQ(LoadFailure("other", "tank_2").rfind("Cannot open asset: ", 0), 0u);
}

TEST_F(MapLoaderTest, EveryLoadHasANewGenerationAndTheSameChoices) {
  WorldAssets first;
  WorldAssets second;
  LoadWorldAssets(first, root_, "melee", "tank_2", 5);
  LoadWorldAssets(second, root_, "melee", "tank_2", 5);
  // The generation differs for each load even when the content is the same, so a holder of older
  // textures can notice the change. The choices depend only on the seed.
  EXPECT_NE(first.textures.Generation(), second.textures.Generation());
  for (std::size_t t = 0; t < first.terrain_tags.size(); ++t) {
    for (std::size_t l = 0; l < first.terrain_tags[t].layers.size(); ++l) {
      EXPECT_EQ(first.terrain_tags[t].layers[l].texture_name, second.terrain_tags[t].layers[l].texture_name);
    }
  }
  EXPECT_EQ(first.land.heights, second.land.heights);
}

// An unknown model does not fail the load. The shape keeps the requested name but uses the "Tile
// Zero" texture, which here is a real bitmap and not a placeholder.
TEST_F(MapLoaderTest, AModelMissingFromTheShapesIsTheTileZeroCube) {
  WorldAssets world;
  LoadWorldAssets(world, root_, "melee", "ghost", 1);
  EXPECT_EQ(world.scene_shape.name, "ghost");
  EXPECT_EQ(world.scene_shape.texture_names, (std::vector<std::string>{"Tile Zero"}));
  EXPECT_NE(world.textures.Find("Tile Zero")->checksum, 0u);  // held by "base"
}

TEST(ClientParams, ValuesAreCheckedByKey) {
  struct Case {
    const char* text;
    const char* failure;  // empty: accepted
  };
  // Both ends of a range are accepted: 0 to 1 for volumes, 0 to 16 for bias and colours; times
  // must not be negative. Words, nan, inf and a missing value fail with the text for their key.
  // Nan needs care, because every ordering comparison with it is false and a plain test for too
  // low or too high would let it through. Unknown keys are skipped without looking at their value.
  const Case cases[] = {
      {"zoom_gear_volume 1", ""},
      {"zoom_gear_volume 1.01", "Invalid client zoom volume"},
      {"zoom_ambient_volume nan", "Invalid client zoom volume"},
      {"zoom_gear_volume", "Invalid client zoom volume"},
      {"zoom_ambient_volume -0.1", "Invalid client zoom volume"},
      {"bias_g 16", ""},
      {"bias_g -0.5", "Invalid client color bias"},
      {"bias_r 16.5", "Invalid client color bias"},
      {"hitfade_time -1", "Invalid client fade duration"},
      {"deadfade_time soon", "Invalid client fade duration"},
      {"hitfade_time 0", ""},
      {"hitfade_red_g 17", "Invalid client fade color"},
      {"deadfade_b inf", "Invalid client fade color"},
      {"hitfade_x 99", ""},  // not a colour key: ignored
      {"unknown_key nonsense", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new world for each row, so no value carries over from the one before.
    WorldAssets world;
    std::string failure;
    try {
      ApplyClientParams(c.text, world);
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure, c.failure);
  }
}

TEST(ClientParams, LaterLinesWinAndColourKeysSetTheirChannel) {
  WorldAssets world;
  ApplyClientParams("hitfade_r 3\n# hitfade_r 9\nhitfade_red_g 0.5\ndeadfade_b 7\nhitfade_r 4\ndeadfade_time 20\n",
                    world);
  // Red is 4 from the later line, green 0.5 through hitfade_red_g, and blue keeps its default of
  // 1. The commented line with 9 has no effect.
  EXPECT_EQ(world.hit_fade_colour, (ColourTriple{4.0f, 0.5f, 1.0f}));
  // Only blue was set; 5 and 1 are the defaults.
  EXPECT_EQ(world.death_fade_colour, (ColourTriple{5.0f, 1.0f, 7.0f}));
  EXPECT_EQ(world.death_fade_time_ms, 20);
}

TEST(SkyFog, TableAndDefault) {
  EXPECT_EQ(SkyFogColour("2starysky"), 0xFF500706u);
  EXPECT_EQ(SkyFogColour("sunset"), 0xFF812A09u);
  // Names must match exactly, including case; any other name, even an empty one, gets the default.
  EXPECT_EQ(SkyFogColour("Sunset"), 0xFFFFFFFFu);
  EXPECT_EQ(SkyFogColour(""), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace quorvel::client::data
