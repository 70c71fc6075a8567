/*
 * Feeds script text to the input script parser and compares the resulting rows, or the exact error
 * message, with what is expected. ParseInputScript takes the text and a name, and its errors end
 * in that name and a line number, so the tests pin down where parsing stopped as well as why.
 * ReadInputScript takes a path instead and is checked with an empty path, a missing file and a
 * file whose second row is bad.
 */
#include "app/input_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client {
namespace {

TEST(InputScriptTest, EveryBadRowFailsWithItsReasonAndLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // empty: accepted
  };
  // Ends in a line feed so that it can be joined to more text: ok + ok is two rows, both at time
  // 0.
  const std::string ok = "0 0 1 0 0.3 0 0 0\n";
  const Case cases[] = {
      {"blank lines and comments are skipped", "\n  # note\n\t\n" + ok, ""},
      {"equal times are allowed", ok + ok, ""},
      {"the last allowed time", "3600000 0 0 0 0 0 0 0", ""},
      {"carriage returns are white space", "10 -1 1 -1 1 -1 1 1\r\n", ""},
      {"time after the hour", "3600001 0 0 0 0 0 0 0",
       "Input script timestamps must increase within one hour (s, line 1)"},
      {"time going back", "500 0 0 0 0 0 0 0\n400 0 0 0 0 0 0 0",
       "Input script timestamps must increase within one hour (s, line 2)"},
      {"a ninth value", "# header\n0 0 0 0 0 0 0 0 0",
       "Input script timestamps must increase within one hour (s, line 2)"},
      {"seven values", "0 0 0 0 0 0 0", "Invalid input script row (s, line 1)"},
      {"a word for a value", "0 0 fast 0 0 0 0 0", "Invalid input script row (s, line 1)"},
      {"a control past one", "0 0 1.5 0 0 0 0 0", "Input script controls must be finite normalized values (s, line 1)"},
      {"a control below minus one", "0 0 0 0 0 -1.01 0 0",
       "Input script controls must be finite normalized values (s, line 1)"},
      {"negative jet", "0 0 0 0 -0.1 0 0 0", "Jet and jump must be nonnegative (s, line 1)"},
      {"negative jump", "0 0 0 0 0 0 0 -1", "Jet and jump must be nonnegative (s, line 1)"},
      {"a value out of float range", "0 1e60 0 0 0 0 0 0", "Invalid input script row (s, line 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outcomes are checked: accepted text fails the case if a message was expected, and a
    // refusal fails it if the message was empty.
    try {
      ParseInputScript(c.text, "s");
      EXPECT_EQ(c.message, "");
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(InputScriptTest, RowsBecomeNumberedInputs) {
  const auto rows = ParseInputScript(
      "# t turn move strafe jet tilt roll jump\n40 0.5 1 0 0.3 0 0 0\n\n80 0 0 -0.25 1 0.5 -0.5 1\n", "s");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].sequence, 1u);
  EXPECT_EQ(rows[1].sequence, 2u);
  EXPECT_EQ(rows[0].tick, 0u);
  EXPECT_EQ(rows[1].time_ms, 80u);
  // The values compared here are exact in binary, so float equality holds; the jet value 0.3 would
  // not be.
  EXPECT_EQ(rows[0].controls.turn, 0.5f);
  EXPECT_EQ(rows[1].controls.strafe, -0.25f);
  EXPECT_EQ(rows[1].controls.roll, -0.5f);
  EXPECT_EQ(rows[1].controls.jump, 1.0f);
}

TEST(InputScriptTest, RowCountIsCappedBeforeTheRowIsKept) {
  std::string text;
  // Each row is 16 characters: eight digits, seven spaces and a line feed.
  text.reserve(kMaxInputScriptRows * 16 + 16);
  for (std::size_t i = 0; i < kMaxInputScriptRows; ++i) text += "0 0 0 0 0 0 0 0\n";
  EXPECT_EQ(ParseInputScript(text, "s").size(), kMaxInputScriptRows);
  text += "# a comment does not count\n0 0 0 0 0 0 0 0\n";
  try {
    ParseInputScript(text, "s");
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Input script too large (s, line 100002)");
  }
}

TEST(InputScriptTest, FilesAreReadWholeAndAnEmptyPathMeansNoScript) {
  EXPECT_TRUE(ReadInputScript({}).empty());
  const std::filesystem::path missing = test_support::UniqueTempPath("no_script");
  try {
    ReadInputScript(missing);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot read input script (", 0), 0u) << e.what();
  }
  const std::filesystem::path file = test_support::UniqueTempPath("script");
  // Time falls from 40 to 20 on the second row, so the error shows that reading went past the
  // first line.
  const std::string text = "40 0 1 0 0.3 0 0 0\n20 0 0 0 0 0 0 0\n";
  tools::WriteBinaryFile(file, {text.begin(), text.end()});
  try {
    ReadInputScript(file);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(file.filename().string()), std::string::npos) << message;
    EXPECT_NE(message.find("line 2)"), std::string::npos) << message;
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace quorvel::client
