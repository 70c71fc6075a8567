/*
 * Checks the two 131072-byte mip tables at three points: the lookup check that turns a bad
 * resource into a fixed error text, the builder's output for the sample palette, and the tables
 * the program hands out. One helper walks the 256 by 256 colour pairs of both tables, so built and
 * carried tables must meet the same rules. Outside Windows the last test has to register tables
 * before it can fetch them.
 */
#include "data/palette_mip_tables.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/mip_tables/palette_mip_table_builder.h"
#include "tools/sample_data/sample_palette.h"

namespace quorvel::client::data {
namespace {

std::string ErrorOf(const PaletteMipTablesLookup& lookup) {
  try {
    CheckPaletteMipTables(lookup);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(PaletteMipTables, LookupFailuresHaveTheirFixedTexts) {
  // Only the address of this byte matters. Rows below claim up to 262145 bytes behind it, so the
  // check must not read further through the pointer.
  const std::uint8_t byte = 0;
  struct Case {
    const char* name;
    PaletteMipTablesLookup lookup;
    std::string error;
  };
  const Case cases[] = {
      {"absent", {false, 0, nullptr}, "Original palette mip tables are missing"},
      {"one byte short", {true, 262143, &byte}, "Original palette mip tables are missing"},
      {"one byte long", {true, 262145, &byte}, "Original palette mip tables are missing"},
      {"not loadable", {true, 262144, nullptr}, "Cannot read original palette mip tables"},
      {"present", {true, 262144, &byte}, "no error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.lookup), c.error);
  }
  EXPECT_EQ(CheckPaletteMipTables({true, 262144, &byte}), &byte);
}

// The properties every table the program carries must have.
void ExpectMipTableProperties(const std::uint8_t* tables) {
  for (int table = 0; table < 2; ++table) {
    const std::uint8_t* t = tables + std::ptrdiff_t{table} * 131072;
    for (int a = 0; a < 256; ++a) {
      // A colour paired with itself must give itself with no error. For a = 3 the key is 3 | 3 <<
      // 8 = 771, so the colour is byte 1542 and the error byte 1543.
      const std::ptrdiff_t diagonal = a | a << 8;
      ASSERT_EQ(t[2 * diagonal], a) << "table " << table << " diagonal " << a;
      ASSERT_EQ(t[2 * diagonal + 1], 0) << "table " << table << " diagonal " << a;
      for (int b = 0; b < 256; ++b) {
        const std::ptrdiff_t key = a | b << 8;
        const std::ptrdiff_t mirror = b | a << 8;
        ASSERT_EQ(t[2 * key], t[2 * mirror]) << table << " " << a << " " << b;
        ASSERT_EQ(t[2 * key + 1], t[2 * mirror + 1]) << table << " " << a << " " << b;
        // The second byte is a signed error in two's complement.
        const int stored = t[2 * key + 1];
        // A stored 147 becomes 147 - 256 = -109, the lowest error table 1 may hold.
        const int error = stored < 128 ? stored : stored - 256;
        if (table == 0) {
          ASSERT_GE(error, 0);
          ASSERT_LE(error, 108);
        } else {
          ASSERT_GE(error, -109);
          ASSERT_LE(error, 0);
        }
      }
    }
  }
}

TEST(PaletteMipTables, BuiltTablesHaveTheRequiredProperties) {
  const std::vector<std::uint8_t> tables = tools::BuildPaletteMipTables(tools::SamplePaletteBytes());
  ASSERT_EQ(tables.size(), kPaletteMipTablesBytes);
  ExpectMipTableProperties(tables.data());
  // Black (0) and the white end of the grey ramp (18) average to mid grey: table 0 picks a
  // colour no brighter, table 1 one no darker, both from the grey ramp of the sample palette.
  const std::size_t key = 0 | 18 << 8;
  // The key is 18 * 256 = 4608, so the two tables are read at bytes 9216 and 131072 + 9216 =
  // 140288.
  EXPECT_GE(tables[2 * key], 1);
  EXPECT_LE(tables[2 * key], 18);
  EXPECT_GE(tables[131072 + 2 * key], 1);
  EXPECT_LE(tables[131072 + 2 * key], 18);
  EXPECT_LE(tables[2 * key], tables[131072 + 2 * key]);
}

TEST(PaletteMipTables, ProgramTablesAreTheOnesBuiltForTheInterfacePalette) {
  // Static, because the address registered below stays registered after the test body returns.
  static const std::vector<std::uint8_t> built = tools::BuildPaletteMipTables(tools::SamplePaletteBytes());
#ifndef _WIN32
  // Clearing comes first, so that the throw is seen with no tables registered.
  SetNativePaletteMipTables(nullptr, 0);
  EXPECT_THROW(GetPaletteMipTables(), std::runtime_error);
  SetNativePaletteMipTables(built.data(), built.size());
#endif
  const std::uint8_t* tables = GetPaletteMipTables();
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(GetPaletteMipTables(), tables);  // used in place, never copied
  ExpectMipTableProperties(tables);
#ifdef QUORVEL_MIP_TABLES_FROM_SAMPLE_PALETTE
  EXPECT_EQ(std::vector<std::uint8_t>(tables, tables + kPaletteMipTablesBytes), built);
#endif
}

}  // namespace
}  // namespace quorvel::client::data
