/*
 * Checks the mods' INI reader from text to file: ParseModIni on strings, IsValidModId on single
 * ids, and ReadModIni on real files in a temporary folder. Refusals arrive as std::runtime_error,
 * and the tests compare the exact message, so rewording one breaks them. The parsing tests need no
 * disk; the file tests share a fixture that gives each test its own folder.
 */
#include "mods/host/mod_ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "data/asset_file.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::client {
namespace {

TEST(ModIni, ParsesAndRefusesLines) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> error;  // empty: parses
    ModIni expected;
  };
  const Case cases[] = {
      {"sections, comments, blanks and CR",
       "# c\r\n\n[mods]\r\n  b = true \r\n;x\n\ta=0\n[mod.a]\nk= v = w \n",
       std::nullopt,
       {{"mods", {{"a", "0"}, {"b", "true"}}}, {"mod.a", {{"k", "v = w"}}}}},
      {"section named again continues",
       "[s]\na=1\n[t]\n[s]\nb=2",
       std::nullopt,
       {{"s", {{"a", "1"}, {"b", "2"}}}, {"t", {}}}},
      {"section name kept unchanged", "[ s ]\na=\n", std::nullopt, {{" s ", {{"a", ""}}}}},
      {"key before any section", "\na=1\n", "Invalid INI line 2", {}},
      {"key in an empty-named section", "[]\na=1\n", "Invalid INI line 2", {}},
      {"line without equals", "[s]\n\n\nflag\n", "Invalid INI line 4", {}},
      {"byte-order mark before the first section", "\xEF\xBB\xBF[mod]\nid=a\n", "Invalid INI line 1", {}},
      {"duplicate key", "[s]\na=1\n[t]\na=1\n[s]\n a =2\n", "Duplicate INI key at line 6", {}},
      {"keys are case-sensitive", "[s]\na=1\nA=2\n", std::nullopt, {{"s", {{"A", "2"}, {"a", "1"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error) {
      try {
        ParseModIni(c.text);
        ADD_FAILURE() << "parsed";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), *c.error);
      }
    } else {
      EXPECT_EQ(ParseModIni(c.text), c.expected);
    }
  }
}

TEST(ModIni, IdsMatchTheirPattern) {
  struct Case {
    std::string id;
    bool valid;
  };
  // Lengths 1 to 64 pass. A digit may come first, a hyphen or dot may not, and path separators are
  // refused.
  const Case cases[] = {
      {"a", true},
      {"q3-compat_1.2", true},
      {std::string(64, 'x'), true},
      {"", false},
      {std::string(65, 'x'), false},
      {"Bad", false},
      {"-a", false},
      {".a", false},
      {"a b", false},
      {"a/b", false},
      {"a\\b", false},
      {"0_", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(IsValidModId(c.id), c.valid);
  }
}

class ModIniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = quorvel::test_support::UniqueTempPath(
        "mod_ini_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an aborted earlier run may have left behind.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path Write(const std::string& text) {
    auto path = folder_ / "mod.ini";
    // Binary mode keeps "\n" as one byte on every platform, so sizes stay exact. The temporary
    // stream closes at the end of this statement, before the path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path folder_;
};

// "[mod]\n" then one key whose value pads the file to the wanted size.
std::string IniOfSize(std::size_t size) {
  std::string text = "[mod]\nk=";
  // The size must be at least the 8 bytes already there, or the unsigned subtraction wraps around.
  // For 65536 it appends 65528 characters.
  text.append(size - text.size(), 'v');
  return text;
}

TEST_F(ModIniFile, ReadsAtMost64KiB) {
  const auto limit = ReadModIni(Write(IniOfSize(65536)), false);
  EXPECT_EQ(limit.at("mod").at("k").size(), 65536u - 8u);
  try {
    ReadModIni(Write(IniOfSize(65537)), false);
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Mod INI exceeds 64 KiB");
  }
}

TEST_F(ModIniFile, MissingFileIsEmptyOnlyWhenAllowed) {
  const auto missing = folder_ / "client-mods.ini";
  EXPECT_TRUE(ReadModIni(missing, true).empty());
  try {
    ReadModIni(missing, false);
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot read " + data::PathToUtf8(missing));
  }
  // A folder where the file should be is no missing file.
  EXPECT_THROW(ReadModIni(folder_, true), std::runtime_error);
}

}  // namespace
}  // namespace quorvel::client
