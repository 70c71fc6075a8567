/*
 * Checks KeyName against a table of Windows virtual key codes: keys the game uses get a fixed
 * lower-case name or their character, and other codes get an empty string. In ClientWindowTest a
 * key without a name makes no event, so a new name here also means new input for the game.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "renderer/window/window_event.h"

namespace osk::renderer {
namespace {

struct Case {
  const char* name;
  std::uint32_t key;
  std::string expected;
};

TEST(KeyNameTest, NamesTheGameKeysAndNothingElse) {
  // Ranges are tested at both ends and just outside: 64 and 91 around the letters, 124 after f12.
  // The last row, 321, has 65 as its low byte, so code that cut the value to a byte would wrongly
  // answer "a".
  const Case cases[] = {
      {"first letter", 65, "a"},
      {"last letter", 90, "z"},
      {"digit zero", 48, "0"},
      {"digit nine", 57, "9"},
      {"pad zero", 96, "num_0"},
      {"pad nine", 105, "num_9"},
      {"f1", 112, "f1"},
      {"f4", 115, "f4"},
      {"f10 has two digits", 121, "f10"},
      {"f12", 123, "f12"},
      {"f13 unnamed", 124, ""},
      {"backspace", 8, "backspace"},
      {"tab", 9, "tab"},
      {"return", 13, "enter"},
      {"shift", 16, "shift"},
      {"control", 17, "ctrl"},
      {"menu", 18, "alt"},
      {"pause", 19, "pause"},
      {"escape", 27, "escape"},
      {"space is one blank", 32, " "},
      {"page up", 33, "page_up"},
      {"page down", 34, "page_down"},
      {"end", 35, "end"},
      {"home", 36, "home"},
      {"left", 37, "left"},
      {"up", 38, "up"},
      {"right", 39, "right"},
      {"down", 40, "down"},
      {"insert", 45, "insert"},
      {"delete", 46, "delete"},
      {"pad plus", 107, "num_plus"},
      {"pad minus", 109, "num_minus"},
      {"equals", 187, "="},
      {"comma", 188, ","},
      {"period", 190, "."},
      {"back quote", 192, "`"},
      {"left bracket", 219, "["},
      {"right bracket", 221, "]"},
      {"zero key code", 0, ""},
      {"left button code", 1, ""},
      {"between digits and letters", 64, ""},
      {"after z", 91, ""},  // the Windows key
      {"pad multiply", 106, ""},
      {"pad decimal", 110, ""},
      {"minus key", 189, ""},
      {"slash", 191, ""},
      {"backslash", 220, ""},
      {"out of byte range", 65 + 256, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyName(c.key), c.expected);
  }
}

}  // namespace
}  // namespace osk::renderer
