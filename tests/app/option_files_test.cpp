/*
 * Checks how ParseOptions expands an option file named by --config. A fixture gives each test its
 * own folder; the tests write small files there, parse a command line that names one, and compare
 * the resulting LaunchOptions or the text of the exception.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/options.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::client {
namespace {

namespace fs = std::filesystem;

// Acts as a standard input already at its end: returns false and leaves the character unset.
bool EmptyStdin(char&) { return false; }

class OptionFiles : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    folder_ = quorvel::test_support::UniqueTempPath(std::string("quorvel_option_files_") + info->name());
    // Clears what an earlier run may have left if it ended before TearDown.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Written in binary so the test controls every line ending.
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    // The unnamed stream closes at the end of this statement, so the bytes are on file before the
    // parser opens it. Writing a name again replaces the old content.
    std::ofstream(path, std::ios::binary) << bytes;
    // The arguments are plain strings, while C++20's u8string holds char8_t, hence the cast. The
    // temporary lives until the returned string has copied it.
    return reinterpret_cast<const char*>(path.u8string().c_str());
  }

  static LaunchOptions Parse(const std::vector<std::string>& args) {
    LaunchOptions options;
    ParseOptions(options, args, EmptyStdin);
    return options;
  }

  // Only runtime_error becomes text; another exception type escapes and fails the test. The fixed
  // text for no exception matches none of the expected messages.
  static std::string ErrorText(const std::vector<std::string>& args) {
    try {
      Parse(args);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no exception";
  }

  fs::path folder_;
};

TEST_F(OptionFiles, SkipsCommentsAndBlankLinesAndUnquotesValues) {
  const std::string file = Write("client.cfg",
                                 "# a comment line\n"
                                 "\n"
                                 "   \t \n"
                                 "width 800\n"
                                 "data \"C:/My Games/data\"\n");
  const LaunchOptions o = Parse({"--config", file});
  EXPECT_EQ(o.width, 800u);
  EXPECT_EQ(o.data_folder, fs::path(u8"C:/My Games/data"));
}

// A file's options act as if typed where --config stands, and the later one wins: 800 then 1024
// gives 1024, and the reverse order gives 800.
TEST_F(OptionFiles, TakeEffectAtTheirPlaceOnTheCommandLine) {
  const std::string file = Write("width.cfg", "width 800\n");
  EXPECT_EQ(Parse({"--config", file, "--width", "1024"}).width, 1024u);
  EXPECT_EQ(Parse({"--width", "1024", "--config", file}).width, 800u);
}

TEST_F(OptionFiles, ReadTokensLikeTheQuotedStringExtractor) {
  struct Case {
    const char* name;
    std::string line;
    std::string data_folder;
  };
  // The literals are escaped for C++ first: the third case's file holds data "a\b". Inside quotes
  // a backslash is dropped and the next character kept, giving ab; outside quotes it stays, so
  // C:\x is unchanged.
  const std::vector<Case> cases = {
      {"hash after a value is data", "data #x\n", "#x"},
      {"escaped backslashes", "data \"C:\\\\Games\\\\x\"\n", "C:\\Games\\x"},
      {"single backslash escapes the next character", "data \"a\\b\"\n", "ab"},
      {"escaped quote inside quotes", "data \"say \\\"hi\\\"\"\n", "say \"hi\""},
      {"unquoted token keeps backslashes", "data C:\\x\n", "C:\\x"},
      {"carriage return ends the line too", "data plain\r\n", "plain"},
      {"last line without a line feed", "data end", "end"},
      {"empty quotes are a token", "data \"\"\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("tokens.cfg", c.line);
    EXPECT_EQ(Parse({"--config", file}).data_folder, fs::path(c.data_folder));
  }
}

TEST_F(OptionFiles, CarryMultiValueOptionsAndModeSwitches) {
  const std::string file = Write("scene.cfg",
                                 "static\r\n"
                                 "center 100 50.5\r\n"
                                 "obstacle rock 1 2 3 0 0 0\r\n"
                                 "name \"Ann Lee\"\r\n");
  const LaunchOptions o = Parse({"--config", file});
  EXPECT_TRUE(o.static_scene);
  // Multiplayer is on by default, so this shows that static in a file turns it off.
  EXPECT_FALSE(o.multiplayer);
  EXPECT_EQ(o.centre_x, 100.0);
  EXPECT_EQ(o.centre_y, 50.5);
  ASSERT_EQ(o.obstacles.size(), 1u);
  EXPECT_EQ(o.obstacles[0].z, 3.0f);
  EXPECT_EQ(o.game.connection_settings.handle, "Ann Lee");
}

TEST_F(OptionFiles, ReportErrors) {
  // other.cfg is never written, so the expected text also shows that nesting is refused before the
  // inner file is opened.
  const std::string recursive = Write("recursive.cfg", "width 800\nconfig other.cfg\n");
  const std::string nested = Write("nested.cfg", "hidden --config nested.cfg\n");
  const std::string unknown = Write("unknown.cfg", "bogus 1\n");
  const std::string dashed = Write("dashed.cfg", "--width 800\n");
  const std::string missing = Write("missing.cfg", "width\n");
  const std::string open = Write("open.cfg", "data \"open\n");
  const std::string escaped_end = Write("escaped_end.cfg", "data \"a\\");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string text;
  };
  // In the missing value case 800 follows on the command line, yet width must not take it: an
  // option's values have to come from its own file.
  const std::vector<Case> cases = {
      {"file that cannot be opened",
       {"--config", reinterpret_cast<const char*>((folder_ / "absent.cfg").u8string().c_str())},
       "Cannot open client config"},
      {"config as first word", {"--config", recursive}, "Recursive config is unsupported"},
      {"config as a later token", {"--config", nested}, "Recursive config is unsupported"},
      {"unknown word", {"--config", unknown}, "Unknown option: --bogus"},
      {"dashes are added again", {"--config", dashed}, "Unknown option: ----width"},
      {"value missing at the end of the file", {"--config", missing, "800"}, "Missing value for --width"},
      {"config without a file", {"--config"}, "Missing value for --config"},
      {"a quote left open drops its token", {"--config", open}, "Missing value for --data"},
      {"an escape at the end drops its token", {"--config", escaped_end}, "Missing value for --data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorText(c.args), c.text);
  }
}

}  // namespace
}  // namespace quorvel::client
