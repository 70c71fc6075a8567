/*
 * Checks the rules for asset names, the choice of team textures and the numbering of names, then
 * loads models through a catalog built on a generated data folder. The catalog keeps a parsed
 * model and hands out references to it, while the textures go into the WorldAssets passed with the
 * call. The fixture tests look at that split: one catalog serves several worlds, and a later world
 * must still get the model's full set of textures.
 */
#include "data/asset_catalog.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "data/asset_names.h"
#include "data/map_loader.h"
#include "data/world_assets.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client::data {
namespace {

TEST(CheckAssetName, AcceptsOnlyASinglePlainName) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // The explicit length of 3 keeps the zero byte in the name; a plain literal would stop at it and
  // test "a" instead.
  const Case cases[] = {
      {"melee", true},        {"tank_2", true},     {"Tile Zero", true},
      {"a.b", true},          {"", false},          {".", false},
      {"..", false},          {"a/b", false},       {"a\\b", false},
      {"c:x", false},         {"x:", false},        {std::string("a\0b", 3), false},
      {"line\nbreak", false}, {"tab\there", false}, {"del\x7f", false},
      {"dot.", false},        {"space ", false},    {"..hidden", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accepted) {
      EXPECT_NO_THROW(CheckAssetName(c.name));
    } else {
      try {
        CheckAssetName(c.name);
        // Reaching this line means the name was let through. ADD_FAILURE records that without
        // ending the loop, so the other names are still tried.
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& error) {
        // what() ends at a NUL byte, so compare up to the first one.
        EXPECT_EQ(std::string(error.what()), ("Expected a single asset name: " + c.name).c_str());
      }
    }
  }
}

TEST(TeamTextureName, FirstRowHoldingTheNameDecides) {
  struct Case {
    const char* name;
    int team;
    const char* result;
  };
  // The starting name may itself be a team variant: padtankB with team 1 gives padtankR. A name in
  // no row, such as grass, comes back unchanged.
  const Case cases[] = {
      {"gn1", 2, "blue_crest"},  // the red_crest row comes before the pulse row
      {"gn1", 1, "red_crest"},  {"padtankB", 1, "padtankR"},  {"padtankB", 0, "padtankG"},      {"ramp1", 7, "ramp1G"},
      {"mine1R", 3, "mine1"},   {"pulseblue", 1, "pulsered"}, {"back holesG", 2, "back holes"}, {"grass", 1, "grass"},
      {"grass", 2, "grass"},    {"grass", 0, "grass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " team " + std::to_string(c.team));
    EXPECT_EQ(TeamTextureName(c.name, c.team), c.result);
  }
}

TEST(NumberedAssetName, PadsToThreeDigitsAndKeepsLongerNumbers) {
  EXPECT_EQ(NumberedAssetName("aurora", 1), "aurora001");
  EXPECT_EQ(NumberedAssetName("1template", 12), "1template012");
  EXPECT_EQ(NumberedAssetName("Gdt", 999), "Gdt999");
  EXPECT_EQ(NumberedAssetName("1silt", 1000), "1silt1000");
  EXPECT_EQ(NumberedAssetName("", 0), "000");
}

class AssetCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = quorvel::test_support::UniqueTempPath(std::string("quorvel_asset_catalog_") + info->name());
    // Clears what a broken-off run may have left; remove_all does not mind a path that does not
    // exist.
    std::filesystem::remove_all(root_);
    tools::WriteSampleDataFolder(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

std::vector<std::string> Names(const TextureSet& set) {
  std::vector<std::string> names;
  for (const auto& entry : set.Order()) names.push_back(entry.get().first);
  return names;
}

TEST_F(AssetCatalogTest, ModelsAreParsedOnceAndTheirTexturesReachEachWorld) {
  AssetCatalog catalog(root_);
  EXPECT_TRUE(catalog.HasShape("tank_1"));
  EXPECT_FALSE(catalog.HasShape("ghost"));

  WorldAssets first;
  const ShapeAsset& tank = catalog.LoadModel("tank_1", first);
  EXPECT_EQ(tank.name, "tank_1");
  // "ramp1" brings its team variants; "ramp1G" is in no pack and gets the placeholder.
  EXPECT_EQ(Names(first.textures), (std::vector<std::string>{"ramp1", "ramp1G", "ramp1R", "tankbody"}));
  // A placeholder bitmap has checksum 0, which is how it is told here from a texture read out of a
  // pack.
  EXPECT_EQ(first.textures.Find("ramp1G")->checksum, 0u);
  EXPECT_NE(first.textures.Find("ramp1R")->checksum, 0u);
  // The same address means the catalog handed out the model it already holds.
  EXPECT_EQ(&catalog.LoadModel("tank_1", first), &tank);
  EXPECT_EQ(first.textures.Textures().size(), 4u);

  WorldAssets second;  // a newer texture set
  EXPECT_EQ(&catalog.LoadModel("tank_1", second), &tank);
  // A kept model still has to bring its textures into a world that has none of them; otherwise
  // this second set would be empty.
  EXPECT_EQ(Names(second.textures), Names(first.textures));
}

TEST_F(AssetCatalogTest, AMissingModelIsTheTileZeroCubeAndBadNamesFail) {
  AssetCatalog catalog(root_);
  WorldAssets world;
  const ShapeAsset& ghost = catalog.LoadModel("ghost", world);
  EXPECT_EQ(ghost.name, "ghost");
  ASSERT_NE(world.textures.Find("Tile Zero"), nullptr);
  EXPECT_NE(world.textures.Find("Tile Zero")->checksum, 0u);
  // Malformed names are refused instead of getting the cube that stands in for a missing model.
  for (const char* bad : {"a/b", "x:y", ".", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(catalog.LoadModel(bad, world), std::runtime_error);
  }
  // The last pack wins for models too.
  catalog.LoadModel("crate", world);
  EXPECT_EQ(world.textures.Find("crate")->levels.at(0).pixels.at(0), world.palette[61]);
}

TEST_F(AssetCatalogTest, AMissingPackFailsConstruction) {
  std::filesystem::remove(root_ / "bitmaps" / "skies.zip");
  // No model is asked for, so the missing pack must be noticed by the constructor itself.
  EXPECT_THROW(AssetCatalog catalog(root_), std::runtime_error);
}

}  // namespace
}  // namespace quorvel::client::data
