/*
 * Checks the JSON text that SceneReportText builds and the file that WriteSceneReport stores.
 * ReportFixture holds a small hand-made scene whose members a test may change before Text() turns
 * them into a report, so changes made after that call do not show in the text. Searches of the raw
 * text pin bytes, number format and line breaks, while ParseJson gives structure and member order.
 * The last test goes through the file system and passes the inputs directly.
 */
#include "app/scene_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/json_checker.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::client {
namespace {

using osk::testing::JsonValue;
using osk::testing::ParseJson;

// The first word has four different bytes, so hashing it in another byte order would give another
// CRC-32. The checksum argument is stored as given and not computed from the levels: the report
// shows it as source_crc32, next to the CRCs of the level words under mips.
data::Bitmap TwoLevelBitmap(std::uint32_t checksum) {
  data::Bitmap bitmap;
  bitmap.levels.push_back({2, 1, {0x11223344u, 0xFFFFFFFFu}});
  bitmap.levels.push_back({1, 1, {0u}});
  bitmap.checksum = checksum;
  return bitmap;
}

// A 2 x 2 land with one cell, three tags (a single one between two
// composites) and a small shape with an eye marker.
struct ReportFixture {
  ReportFixture() {
    options.map_name = "tiny";
    options.width = 480;
    options.height = 360;
    options.texture_seed = 7;
    options.vehicle_position = {1.0f, 2.0f, 3.0f};
    map.land.columns = 2;
    map.land.rows = 2;
    map.land.extent_x = 64.0f;
    map.land.extent_y = 32.0f;
    // Four heights match the 2 x 2 points. 0.1f has no exact binary value, which makes its
    // widening to double visible in the expected text.
    map.land.heights = {0.0f, 0.5f, 1.0f, 0.1f};
    map.land.cell_tags = {2};
    map.terrain_tags.resize(3);
    // This tag leaves base_layer and template_set untouched, so the 0 and 1 expected for it come
    // from their defaults.
    map.terrain_tags[0].layers = {{"a", 15, "a"}, {"b", 3, "b"}};
    map.terrain_tags[1].layers = {{"grass", 0, ""}};
    // The third string is the one reported as the texture. Here it differs from the first, so the
    // report must say c001 and not c.
    map.terrain_tags[2].layers = {{"c", 9, "c001"}, {"d", 6, "d"}};
    map.terrain_tags[2].base_layer = 1;
    map.terrain_tags[2].template_set = 3;
    map.scene_shape.name = "tank_1";
    map.scene_shape.texture_names = {"hull"};
    // The report writes second_mesh under the key "primary", and its markers there as "points".
    map.scene_shape.second_mesh.vertices = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    map.scene_shape.second_mesh.polygons = {{0, {{0, 0.0f, 0.0f}, {1, 1.0f, 0.0f}, {2, 0.0f, 0.25f}}}};
    map.scene_shape.second_mesh.markers = {{"eye", 0.0f, 0.5f, 2.0f}};
    map.scene_shape.node_count = 1;
    // Inserted against the alphabet, so finding alpha before zeta in the text shows sorting and
    // not insertion order.
    map.textures.Insert("zeta", TwoLevelBitmap(5));
    map.textures.Insert("alpha", TwoLevelBitmap(6));
    mesh.terrain_triangles = 18;
    mesh.border_triangles = 16;
    mesh.vehicle_triangles = 1;
  }

  // The parameter hides the member of the same name, hence this->. The pair {12, 3} comes back as
  // submitted_triangles and culled_triangles, and the null pointer goes with a report whose
  // movement is false and whose physics_ticks is 0.
  std::string Text(std::vector<std::uint32_t> pixels = {0x01020304u}) {
    this->pixels = std::move(pixels);
    return SceneReportText({options, map, mesh, camera, {12, 3}, 4, this->pixels, nullptr, {"C:/x/QuorvelClient.exe"}});
  }

  LaunchOptions options;
  data::WorldAssets map;
  world::WorldMesh mesh;
  Camera camera;
  std::vector<std::uint32_t> pixels;
};

// Keeps the order in which the parser stored the members, so comparing two lists checks the order
// of the keys as well as their presence.
std::vector<std::string> Keys(const JsonValue& object) {
  std::vector<std::string> keys;
  for (const auto& member : object.members) keys.push_back(member.first);
  return keys;
}

TEST(SceneReportTest, StaticReportHasTheFixedLayout) {
  ReportFixture f;
  const std::string text = f.Text();
  std::string error;
  const auto report = ParseJson(text, &error);
  // A fatal check, because the lines below dereference the parsed report.
  ASSERT_TRUE(report) << error;
  const std::vector<std::string> expected = {"map",
                                             "shape",
                                             "width",
                                             "height",
                                             "frames",
                                             "warp",
                                             "movement",
                                             "physics_ticks",
                                             "texture_seed",
                                             "color_bias",
                                             "image_crc32",
                                             "opened_files",
                                             "loaded_modules",
                                             "camera_matrix",
                                             "focal",
                                             "center",
                                             "vehicle",
                                             "euler",
                                             "materials",
                                             "primary",
                                             "linked",
                                             "hierarchy_nodes",
                                             "auxiliary_records",
                                             "terrain",
                                             "textures",
                                             "composites",
                                             "terrain_triangles",
                                             "border_triangles",
                                             "vehicle_triangles",
                                             "submitted_triangles",
                                             "culled_triangles"};
  EXPECT_EQ(Keys(*report), expected);
  EXPECT_FALSE(report->Find("movement")->boolean);
  EXPECT_EQ(report->Find("physics_ticks")->number, 0.0);
  // Line feeds stand only after the brace, before the marked members and at the end.
  EXPECT_EQ(text.rfind("{\n\"map\":\"tiny\",\"shape\":\"tank_1\",\"width\":480,", 0), 0u);
  for (const char* marked : {",\n\"loaded_modules\":", ",\n\"camera_matrix\":", ",\n\"materials\":", ",\n\"terrain\":",
                             ",\n\"textures\":", ",\n\"composites\":", ",\n\"terrain_triangles\":18,"}) {
    EXPECT_NE(text.find(marked), std::string::npos) << marked;
  }
  // One after the opening brace, seven before the marked members, one before the closing brace and
  // one at the end make 10, so a line break anywhere else fails here.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
  EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
  // CRC-32 of the bytes 04 03 02 01 (Python: zlib.crc32(bytes([4,3,2,1]))).
  EXPECT_EQ(report->Find("image_crc32")->text, "3914441734");
  EXPECT_EQ(report->Find("submitted_triangles")->number, 12.0);
  EXPECT_EQ(report->Find("culled_triangles")->number, 3.0);
}

TEST(SceneReportTest, NumbersTexturesAndCompositesAreWrittenAsSpecified) {
  ReportFixture f;
  f.camera.view[0][3] = 0.1f;  // a float widened: 17 digits show its double value
  const std::string text = f.Text();
  EXPECT_NE(text.find("\"camera_matrix\":[0,0,0,0.10000000149011612,"), std::string::npos);
  // The camera keeps its defaults for these. The centre does not follow the options: 480 x 360
  // would give 240,180.
  EXPECT_NE(text.find("\"focal\":480,\"center\":[320,240],"), std::string::npos);
  EXPECT_NE(text.find("\"terrain\":{\"width\":2,\"height\":2,\"extent\":[64,32],"
                      "\"heights\":[0,0.5,1,0.10000000149011612],\"tags\":[2]}"),
            std::string::npos);
  // Ascending names; each level's CRC-32 over its words as little-endian bytes:
  // zlib.crc32(bytes([0x44,0x33,0x22,0x11,0xff,0xff,0xff,0xff])) and of four zero bytes.
  EXPECT_NE(text.find("\"textures\":{\"alpha\":{\"source_crc32\":6,\"mips\":[[2,1,2552338013],[1,1,558161692]]},"
                      "\"zeta\":{\"source_crc32\":5,"),
            std::string::npos);
  // The single tag 1 is left out but still counted.
  EXPECT_NE(text.find("\"composites\":[{\"tag\":0,\"base_layer\":0,\"template_family\":1,\"layers\":[{\"texture\":"
                      "\"a\",\"mask\":15},{\"texture\":\"b\",\"mask\":3}]},{\"tag\":2,\"base_layer\":1,"
                      "\"template_family\":3,\"layers\":[{\"texture\":\"c001\",\"mask\":9},"),
            std::string::npos);
  // A face is a material index with corners, and a corner starts with its vertex index: {2, 0.0f,
  // 0.25f} is written as [2,0,0.25].
  EXPECT_NE(text.find("\"primary\":{\"vertices\":[[0,0,0],[1,0,0],[0,1,0]],\"faces\":[{\"material\":0,\"corners\":"
                      "[[0,0,0],[1,1,0],[2,0,0.25]]}],\"points\":[{\"name\":\"eye\",\"position\":[0,0.5,2]}]},"),
            std::string::npos);
}

// JSON has no literal for NaN or infinity, so null stands in their place and the text still
// parses. A finite neighbour in the same array stays a number.
TEST(SceneReportTest, NumbersThatAreNotFiniteAreNull) {
  ReportFixture f;
  f.map.textures.Insert("tab\tname", TwoLevelBitmap(1));
  f.map.textures.Insert("quote\"back\\slash", TwoLevelBitmap(3));
  f.map.colour_bias = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0f};
  // A negative infinity in a double, where the colour bias above covers float values.
  f.camera.focal = -std::numeric_limits<double>::infinity();
  const std::string text = f.Text();
  std::string error;
  const auto report = ParseJson(text, &error);
  ASSERT_TRUE(report) << error;
  EXPECT_NE(text.find("\"color_bias\":[null,null,1]"), std::string::npos);
  EXPECT_TRUE(report->Find("focal")->IsNull());
  const JsonValue* textures = report->Find("textures");
  EXPECT_NE(textures->Find("tab\tname"), nullptr);
  EXPECT_NE(textures->Find("quote\"back\\slash"), nullptr);
  // The fixture's alpha and zeta plus the two inserted here.
  EXPECT_EQ(textures->members.size(), 4u);
}

// Names keep their bytes: a control byte as a backslash, "u" and four
// lower-case digits (a tab is \u0009, never \t), a quote and a backslash
// escaped, and every byte from 128 up as stored, UTF-8 or not.
TEST(SceneReportTest, NamesAreWrittenByteForByte) {
  ReportFixture f;
  f.map.textures.Insert("tab\tname", TwoLevelBitmap(1));
  // A hex escape in a C++ literal runs on while hex digits follow. The space ends \xfe here; a
  // letter from a to f in its place would be read into the escape.
  f.map.textures.Insert("bad\xff\xfe utf8", TwoLevelBitmap(2));
  // Byte 127 is expected as stored: the escapes for control bytes do not extend to it.
  f.map.textures.Insert("caf\xc3\xa9\x7f", TwoLevelBitmap(3));
  f.map.scene_shape.second_mesh.markers.push_back({"\x80\x01\"\\", 0.0f, 0.0f, 0.0f});
  const std::string text = f.Text();
  for (const char* written : {"\"tab\\u0009name\":", "\"bad\xff\xfe utf8\":", "\"caf\xc3\xa9\x7f\":",
                              "{\"name\":\"\x80\\u0001\\\"\\\\\",\"position\""}) {
    SCOPED_TRACE(written);
    EXPECT_NE(text.find(written), std::string::npos);
  }
}

TEST(SceneReportTest, WritesOnlyWhenAskedAndMakesTheFolder) {
  ReportFixture f;
  // Set directly, since this test does not call Text(), which would otherwise fill the pixels.
  f.pixels = {0u};
  WriteSceneReport({f.options, f.map, f.mesh, f.camera, {}, 1, f.pixels, nullptr, {}});  // no path: nothing
  const std::filesystem::path folder = test_support::UniqueTempPath("scene_report");
  // Neither folder nor "nested" is made by the test, so the write has to create both levels.
  f.options.report_file = folder / "nested" / "report.json";
  WriteSceneReport({f.options, f.map, f.mesh, f.camera, {}, 1, f.pixels, nullptr, {}});
  std::stringstream text;
  {
    // The inner scope closes the file before remove_all, because Windows does not delete a file
    // that is held open this way.
    std::ifstream in(f.options.report_file, std::ios::binary);
    text << in.rdbuf();
  }
  std::string body = text.str();
  // Carriage returns are dropped so that the check does not depend on the line ends in the file.
  body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
  EXPECT_TRUE(ParseJson(body));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvel::client
