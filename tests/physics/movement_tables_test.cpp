/*
 * Checks the parsers for movement tables, the loader that reads those tables from a data folder,
 * and the collision shape loader. Malformed text is mostly made by Complete and AllJetSettings,
 * which build a full table with one line swapped, dropped or added, and Parse sends it to the
 * parser under test. The loader tests get a fresh set of sample files each and damage one file at
 * a time. Names that contain a checksum are compared with one worked out here by a separate
 * method.
 */
#include "physics/movement_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "physics/collision_shape_loader.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/sample_data/sample_tables.h"
#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::client::physics {
namespace {

// Bit by bit, independent of the table-driven checksum under test.
std::uint32_t BitwiseCrc32(const std::vector<std::uint8_t>& bytes) {
  // CRC-32 starts from all ones and inverts the result at the end, so empty input gives 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    // Subtracting the low bit from zero gives a mask: all ones when the bit is set, 0 when it is
    // clear. The polynomial is therefore mixed in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Lower case without leading zeros, so 0x0000ab12 becomes "ab12". The expected names below rely on
// the loaders writing their checksums the same way.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

enum class Format { kCurve, kFeedback, kJet };

std::string Complete(const std::string& replace_key = "", const std::string& with = "") {
  const char* lines[] = {"abs_max_error 4", "mul_error 1", "abs_max_prime 40", "mul_prime 1", "abs_out 1.25",
                         "use_damper 1",    "raw 2 0 1",   "cor 2 0 1",        "err 2 1 0",   "prm 3 1 0.5 0"};
  std::string text = "title\n";
  for (const char* line : lines) {
    const std::string key = std::string(line).substr(0, std::string(line).find(' '));
    if (key == replace_key) {
      if (!with.empty()) text += with + "\n";
    } else {
      text += std::string(line) + "\n";
    }
  }
  return text;
}

std::string AllJetSettings(const std::string& extra = "", const std::string& drop = "") {
  const char* keys[] = {"max_xy_speed", "jet_abate_max", "tilt_err_mag",   "roll_err_mag",
                        "tilt_max",     "roll_max",      "roll_turn_fac",  "roll_strafe_fac",
                        "base_react",   "slope_react",   "degen_on_slope", "zero_push"};
  std::string text;
  for (const char* key : keys) {
    if (key != drop) text += std::string(key) + " 2\n";
  }
  return text + extra;
}

// The parsed values are thrown away; callers care only about the exception. Messages name the
// source "tables/t", while "t.pcw" shows up in the one about trailing data.
void Parse(Format format, const std::string& text) {
  TableTokens tokens(text, "t.pcw", "tables/t");
  Curve curve;
  FeedbackTable table;
  JetTables jets;
  switch (format) {
    case Format::kCurve:
      ParseAuthoredCurve(tokens, curve);
      break;
    case Format::kFeedback:
      ParseFeedbackTable(tokens, table);
      break;
    case Format::kJet:
      ParseJetSettings(tokens, jets);
      break;
  }
}

TEST(MovementTablesTest, EveryMalformedFileFailsWithItsReasonFileAndLine) {
  struct Case {
    const char* name;
    Format format;
    std::string text;
    std::string message;  // exact: reason, source and line
  };
  const Case cases[] = {
      {"empty curve file", Format::kCurve, "  \n\n", "Empty curve (tables/t)"},
      {"curve of one sample", Format::kCurve, "title\n1 0\n", "Invalid authored curve length (tables/t, line 2)"},
      {"curve count above the cap", Format::kCurve, "t\n4097\n", "Invalid authored curve length (tables/t, line 2)"},
      {"curve count not a number", Format::kCurve, "t\nmany\n", "Invalid authored curve length (tables/t, line 2)"},
      {"curve count past 32 bits", Format::kCurve, "t 99999999999 1 2",
       "Invalid authored curve length (tables/t, line 1)"},
      {"negative curve count wraps past the cap", Format::kCurve, "t -2 1 2",
       "Invalid authored curve length (tables/t, line 1)"},
      {"sample not a number", Format::kCurve, "t\n2\n0\nx\n", "Invalid authored curve sample (tables/t, line 4)"},
      {"sample missing at the end", Format::kCurve, "t\n3 0 1\n", "Invalid authored curve sample (tables/t, line 2)"},
      {"sample out of float range", Format::kCurve, "t 2 0 1e60", "Invalid authored curve sample (tables/t, line 1)"},
      {"sample not finite", Format::kCurve, "t 2 0 nan", "Invalid authored curve sample (tables/t, line 1)"},
      {"trailing number", Format::kCurve, "t\n2 0 1\n\n7\n", "Trailing authored curve data: t.pcw (tables/t, line 4)"},
      {"duplicate field", Format::kFeedback, Complete() + "raw 2 0 1\n",
       "Duplicate feedback field (tables/t, line 12)"},
      {"missing field", Format::kFeedback, Complete("abs_out"), "Incomplete feedback table (tables/t)"},
      {"empty feedback file", Format::kFeedback, "", "Incomplete feedback table (tables/t)"},
      {"error scale not positive", Format::kFeedback, Complete("abs_max_error", "abs_max_error 0"),
       "Incomplete feedback table (tables/t)"},
      {"rate scale not positive", Format::kFeedback, Complete("abs_max_prime", "abs_max_prime -1"),
       "Incomplete feedback table (tables/t)"},
      {"bad scalar", Format::kFeedback, Complete("mul_prime", "mul_prime x"),
       "Invalid feedback scalar (tables/t, line 5)"},
      {"bad setting", Format::kFeedback, Complete("abs_out", "abs_out 1e99"),
       "Invalid feedback setting (tables/t, line 6)"},
      {"unknown field", Format::kFeedback, "t\nbogus 1\n", "Unknown feedback field: bogus (tables/t, line 2)"},
      {"unknown field without a number", Format::kFeedback, "t\nbogus\n",
       "Invalid feedback setting (tables/t, line 2)"},
      {"bad curve in a table", Format::kFeedback, "t\nraw 5000\n", "Invalid authored curve length (tables/t, line 2)"},
      {"jet setting without a number", Format::kJet, "max_xy_speed fast\n",
       "Invalid jet misc setting (tables/t, line 1)"},
      {"jet setting twice", Format::kJet, AllJetSettings("tilt_max 1\n"),
       "Invalid jet misc setting (tables/t, line 13)"},
      {"unknown jet setting", Format::kJet, AllJetSettings("warp 1\n"),
       "Unknown jet misc setting: warp (tables/t, line 13)"},
      {"jet setting missing", Format::kJet, AllJetSettings("", "roll_max"), "Incomplete jet misc table (tables/t)"},
      {"speed limit not positive", Format::kJet, AllJetSettings("", "max_xy_speed") + "max_xy_speed 0\n",
       "Incomplete jet misc table (tables/t)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Parse(c.format, c.text);
      // Reached only when the parser did not throw. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      // The whole message is compared, so a change of wording, source or line number breaks the
      // case.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(MovementTablesTest, ValidFilesGiveExactlyTheirValues) {
  Curve curve;
  // Carriage returns and tabs separate values just as spaces do, and a curve may spread over
  // several lines: count 2, then samples 0 and 1.
  TableTokens pcw("title\r\n2\t0\r\n1\r\n", "a.pcw", "a");
  ParseAuthoredCurve(pcw, curve);
  EXPECT_EQ(curve, (Curve{0.0f, 1.0f}));

  FeedbackTable table;
  TableTokens atbl(Complete("use_damper", "use_damper 0.5"), "b.atbl", "b");
  ParseFeedbackTable(atbl, table);
  // The file says 0.5, so the flag is true for a fraction too; cutting the value down to an
  // integer first would give false.
  EXPECT_TRUE(table.use_damper);
  EXPECT_EQ(table.abs_max_prime, 40.0f);
  EXPECT_EQ(table.abs_out, 1.25f);
  // The line "prm 3 1 0.5 0" holds the count 3 and then the three samples.
  EXPECT_EQ(table.prm, (Curve{1.0f, 0.5f, 0.0f}));

  JetTables jets;
  // Set to something other than the file's 7, so a value that is read but dropped can be told from
  // one that is stored.
  jets.zero_push = 0.25f;
  TableTokens misc(AllJetSettings("", "zero_push") + "zero_push 7\n", "c.misc", "c");
  ParseJetSettings(misc, jets);
  EXPECT_EQ(jets.zero_push, 0.25f);  // accepted, value dropped
  EXPECT_EQ(jets.slope_react, 2.0f);
  EXPECT_TRUE(jets.degen_on_slope);
}

// GoogleTest makes a new fixture object for each test, so root_ is a new path every time and a
// test may damage its tables without touching another's.
class MovementTableFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { tools::WriteSampleMovementTables(root_); }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Read in binary mode so the checksum sees the bytes exactly as stored. A file that cannot be
  // opened gives an empty vector.
  std::vector<std::uint8_t> ReadTable(const std::string& name) {
    std::ifstream in(root_ / "tables" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void WriteTable(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    tools::WriteBinaryFile(root_ / "tables" / name, bytes);
  }

  std::filesystem::path root_ = test_support::UniqueTempPath("movement_tables");
};

// Floats are compared exactly, so the sample text must parse back to the very values of the
// built-in reference tables.
TEST_F(MovementTableFilesTest, SampleTablesLoadAsTheReferenceTablesNamedByChecksum) {
  const VehicleDefaults loaded = LoadMovementTables(root_);
  const VehicleDefaults reference = BuildReferenceVehicleDefaults();
  const JetTables& a = loaded.tank.jet_tables;
  const JetTables& b = reference.tank.jet_tables;
  EXPECT_EQ(a.fast_react.raw, b.fast_react.raw);
  EXPECT_EQ(a.slow_react.prm, b.slow_react.prm);
  EXPECT_EQ(a.jet_abate, b.jet_abate);
  EXPECT_EQ(a.speed_roll, b.speed_roll);
  EXPECT_EQ(a.base_react, b.base_react);
  EXPECT_EQ(loaded.physics_version, reference.physics_version);
  std::string expected = "standalone-tank-v1";
  // The configuration lists the files in the order of kMovementTableFiles, each as
  // ":name=checksum", so reordering that array changes the string as well.
  for (const char* name : kMovementTableFiles)
    expected += std::string(":") + name + "=" + Hex(BitwiseCrc32(ReadTable(name)));
  EXPECT_EQ(loaded.configuration, expected);
}

TEST_F(MovementTableFilesTest, OneChangedByteOfAnyFileChangesTheConfiguration) {
  const std::string before = LoadMovementTables(root_).configuration;
  for (const char* name : kMovementTableFiles) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> bytes = ReadTable(name);
    std::vector<std::uint8_t> changed = bytes;
    changed.back() = changed.back() == '\n' ? ' ' : '\n';  // white space only: still valid
    WriteTable(name, changed);
    EXPECT_NE(LoadMovementTables(root_).configuration, before);
    // The original bytes go back before the next name, so each pass differs from before by one
    // file only.
    WriteTable(name, bytes);
  }
}

TEST_F(MovementTableFilesTest, MissingOrOversizedTablesAreRefusedByName) {
  std::filesystem::remove(root_ / "tables" / "tank_jet_abate.pcw");
  // The inner handler checks the text and throws again, so EXPECT_THROW can check the type; it
  // also fails when nothing is thrown at all.
  EXPECT_THROW(
      {
        try {
          LoadMovementTables(root_);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Missing original movement table: tank_jet_abate.pcw");
          throw;
        }
      },
      std::runtime_error);
  // One byte over the limit, and only spaces. Parsing such a file would report an empty curve, so
  // the expected message also shows that the size is checked first.
  WriteTable("tank_jet_abate.pcw", std::vector<std::uint8_t>(kMaxMovementTableBytes + 1, ' '));
  EXPECT_THROW(
      {
        try {
          LoadMovementTables(root_);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Movement table too large: tank_jet_abate.pcw");
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(MovementTableFilesTest, ErrorNamesTheFileAndLine) {
  WriteTable("tank_jet_height.pcw", {'t', '\n', '2', '\n', '0', '\n', 'x', '\n'});
  try {
    LoadMovementTables(root_);
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    // The start and the end of the message are checked apart because the path between them changes
    // with the temporary folder.
    EXPECT_EQ(text.rfind("Invalid authored curve sample (", 0), 0u) << text;
    EXPECT_NE(text.find("tank_jet_height.pcw, line 4)"), std::string::npos) << text;
  }
}

// The two boxes differ in size, 1 against 3, so max.x tells which entry was loaded. The drawn
// shape is added to the archive first, so taking the first match would fail. "crate" has no entry
// ending in "_s" and falls back to its plain one.
TEST(CollisionShapeLoaderTest, PrefersTheCollisionEntryAndKeysItByChecksum) {
  const std::filesystem::path root = test_support::UniqueTempPath("collision_shapes");
  const std::vector<std::uint8_t> collision = tools::EncodeShape(tools::BoxShape("tank_1_s", "x", 1.0));
  const std::vector<std::uint8_t> drawn = tools::EncodeShape(tools::BoxShape("tank_1", "x", 3.0));
  tools::StoredZipWriter zip;
  zip.Add("tank_1", drawn);
  zip.Add("tank_1_s", collision);
  zip.Add("crate", drawn);
  zip.Add("broken", {1, 2, 3});
  tools::WriteBinaryFile(root / "shapes.zip", zip.Finish());

  const CollisionShape tank = LoadCollisionShape(root, "tank_1");
  // The name holds the entry actually used and the checksum of its encoded bytes, so a changed
  // shape gets a new name.
  EXPECT_EQ(tank.name, "tank_1_s:crc32=" + Hex(BitwiseCrc32(collision)));
  EXPECT_FLOAT_EQ(tank.max.x, 1.0f);
  EXPECT_EQ(LoadCollisionShape(root, "crate").name, "crate:crc32=" + Hex(BitwiseCrc32(drawn)));
  try {
    LoadCollisionShape(root, "broken");
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid collision shape: broken");
  }
  EXPECT_THROW(LoadCollisionShape(root, "missing"), std::runtime_error);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quorvel::client::physics
