/*
 * Checks how keymap files are parsed into an ordered list of bindings, what a failed load leaves
 * behind, and how bindings are filtered afterwards. The tests write small keymap files to a
 * temporary folder, load them and compare the list as text made by Describe. The shared file is
 * read first and the vehicle's file after it, so the order of the text matters.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "settings/control_bindings.h"
#include "tests/app/test_helpers.h"

namespace quorvel::client {
namespace {

using KeymapFolder = testing::TempFolder;

// A compact picture of a binding: key, then what it drives.
std::string Describe(const ControlBinding& b) {
  std::string text = b.key + ":";
  // Parts are added only for fields that are set, so a binding that drives nothing reads as just
  // ":". std::to_string prints six decimals, hence values such as 1.000000 in the expected text.
  if (!b.control.empty()) text += b.control + (b.relative ? " relative " : " absolute ") + std::to_string(b.value);
  if (!b.action.empty()) text += (b.touchkey ? "touch " : "action ") + b.action;
  // Slot 0 means that the binding fires no weapon.
  if (b.action_index != 0) text += "slot " + std::to_string(b.action_index);
  return text;
}

// Keeps order and duplicates, so comparing the result also checks how many bindings there are and
// where each one stands.
std::vector<std::string> Describe(const ControlBindings& bindings) {
  std::vector<std::string> result;
  for (const ControlBinding& b : bindings.Bindings()) result.push_back(Describe(b));
  return result;
}

TEST(KeyMapTest, LinesBecomeBindings) {
  struct Case {
    const char* name;
    std::string shared;
    std::vector<std::string> expected;
  };
  // The second token of a line has no effect, which is why bind x k and bind y k count as the
  // same. Repeats are dropped for bind and action_key when key and action match, but kept for axes
  // and weapons, and a touchkey never merges with a bind. Keys are lowered in case, while actions
  // and weapon names keep theirs, so Mine matches no weapon. The control name is checked before
  // the mode: an unknown control skips the line without an error.
  const Case cases[] = {
      {"axis and axis_key alike",
       "axis x \"w\" moving_forward absolute 1\naxis_key x s moving_forward relative -0.5\n",
       {"w:moving_forward absolute 1.000000", "s:moving_forward relative -0.500000"}},
      {"unknown control ignored even with a bad mode", "axis_key x k steering sideways nonsense\n", {}},
      {"three tokens and unknown keywords ignored", "bind x k\n\nsomething x k jumpjet\n   \n", {}},
      {"same bind twice gives one", "bind x k jumpjet\nbind y k jumpjet\n", {"k:action jumpjet"}},
      {"same weapon twice gives two", "weapon_key x f mine\nweapon_key x f mine\n", {"f:slot 17", "f:slot 17"}},
      {"same axis twice gives two",
       "axis x a turning absolute 1\naxis x a turning absolute 1\n",
       {"a:turning absolute 1.000000", "a:turning absolute 1.000000"}},
      {"touchkey and bind of one key and action",
       "touchkey x tab looking_at_player_list\nbind x tab looking_at_player_list\n",
       {"tab:touch looking_at_player_list", "tab:action looking_at_player_list"}},
      {"action_key is bind", "action_key x k chat\nbind x k chat\n", {"k:action chat"}},
      {"keys lower case, prefixes too", "bind x \"Shift-CTRL-Q\" Quit_Game\n", {"shift-ctrl-q:action Quit_Game"}},
      {"weapon names are case-sensitive", "weapon_key x f Mine\n", {}},
      {"quoted names with a blank",
       "weapon_key x \"mouse1\" \"machine gun\"\nweapon_key x r \"repair beam\"\nweapon_key x m maser\n",
       {"mouse1:slot 8", "r:slot 9", "m:slot 19"}},
      {"CR LF line ends",
       "bind x k jumpjet\r\naxis x a turning relative 2\r\n",
       {"k:action jumpjet", "a:turning relative 2.000000"}},
      {"set_axis action kept whole",
       "bind x z \"set_axis \\\"zoom_level\\\" 0.5\"\n",
       {"z:action set_axis \"zoom_level\" 0.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeymapFolder folder;
    folder.Write("keymap", c.shared).Write("keymap_tank", "");
    ControlBindings bindings;
    bindings.LoadKeymaps(folder.path(), 0);
    EXPECT_EQ(Describe(bindings), c.expected);
  }
}

// Both files bind k to different actions, so neither entry replaces the other. Kind 0 reads
// keymap_tank and kind 1 keymap_scout, while kind 2 falls back to the tank file.
TEST(KeyMapTest, VehicleFileFollowsTheSharedOne) {
  KeymapFolder folder;
  folder.Write("keymap", "bind x k shared\n")
      .Write("keymap_tank", "bind x k tank\n")
      .Write("keymap_scout", "bind x k scout\n");
  struct Case {
    int kind;
    const char* last;
  };
  for (const Case& c : {Case{0, "k:action tank"}, Case{1, "k:action scout"}, Case{2, "k:action tank"}}) {
    SCOPED_TRACE(c.kind);
    ControlBindings bindings;
    bindings.LoadKeymaps(folder.path(), c.kind);
    EXPECT_EQ(Describe(bindings), (std::vector<std::string>{"k:action shared", c.last}));
  }
}

// A load that fails leaves the bindings of the last load that succeeded,
// not the part of the new files read before the failure.
TEST(KeyMapTest, ErrorsKeepTheLastBindings) {
  struct Case {
    const char* name;
    const char* shared;  // nullptr: no file
    const char* tank;
    std::string error;  // "@" stands for the folder
  };
  // Several cases put valid lines before the bad one, or the error in the second file, so that
  // something has already been read when the load fails. Errors about a value quote the line
  // without its line end, as the CR LF case shows.
  const Case cases[] = {
      {"shared file missing", nullptr, "", "Missing original key bindings: @keymap"},
      {"vehicle file missing", "bind x k chat\n", nullptr, "Missing original key bindings: @keymap_tank"},
      {"value not a number", "bind x k chat\naxis x \"a\" turning relative abc\nbind x j jumpjet\n", "",
       "Invalid original axis binding: axis x \"a\" turning relative abc"},
      {"value missing", "axis_key x a turning relative\n", "",
       "Invalid original axis binding: axis_key x a turning relative"},
      {"value out of range", "axis_key x a turning relative 1e99\r\n", "",
       "Invalid original axis binding: axis_key x a turning relative 1e99"},
      {"mode unknown", "bind x k chat\naxis x a turning sideways 1\n", "", "Unknown axis binding mode"},
      {"mode is case-sensitive", "", "axis x a turning Relative 1\n", "Unknown axis binding mode"},
      {"error in the vehicle file", "bind x k chat\n", "axis x a turning Relative 1\n", "Unknown axis binding mode"},
  };
  KeymapFolder last;
  last.Write("keymap", "bind x k last\n").Write("keymap_tank", "axis x a turning absolute 1\n");
  const std::vector<std::string> kept = {"k:action last", "a:turning absolute 1.000000"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeymapFolder folder;
    // A null pointer leaves the file out, which is an error, while an empty string writes an empty
    // file, which is valid.
    if (c.shared) folder.Write("keymap", c.shared);
    if (c.tank) folder.Write("keymap_tank", c.tank);
    std::string expected = c.error;
    if (const auto at = expected.find('@'); at != std::string::npos) {
      // Appending an empty name gives the path its closing separator, so the file name can follow
      // directly. The copy through iterators works whether u8string returns std::string or, as
      // from C++20 on, std::u8string.
      const auto prefix = (folder.path() / "").u8string();
      expected.replace(at, 1, std::string(prefix.begin(), prefix.end()));
    }
    ControlBindings bindings;
    bindings.LoadKeymaps(last.path(), 0);
    // Without this check, a first load that went wrong could make the final comparison say nothing
    // about the failed one.
    ASSERT_EQ(Describe(bindings), kept);
    try {
      bindings.LoadKeymaps(folder.path(), 0);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_EQ(Describe(bindings), kept);
  }
}

// Filtered bindings are emptied in place and not removed, so the list keeps its six entries and
// their positions. The touchkey filter also empties the bind on tab, although its action is the
// one named.
TEST(KeyMapTest, RetainTouchkeyActionsEmptiesEverythingElse) {
  KeymapFolder folder;
  folder
      .Write("keymap",
             "touchkey x tab looking_at_player_list\n"
             "bind x tab looking_at_player_list\n"
             "touchkey x c looking_at_carrying_list\n"
             "touchkey x m map\n"
             "axis x a turning absolute 1\n"
             "weapon_key x f mine\n")
      .Write("keymap_tank", "");
  ControlBindings bindings;
  bindings.LoadKeymaps(folder.path(), 0);
  bindings.RetainTouchkeyActions({"looking_at_player_list"});
  EXPECT_EQ(Describe(bindings),
            (std::vector<std::string>{"tab:touch looking_at_player_list", ":", ":", ":", ":", ":"}));

  // Loading again brings back the entries emptied above, so the second filter starts from the full
  // list.
  bindings.LoadKeymaps(folder.path(), 0);
  // With false, ordinary binds of a named action are kept next to touchkeys. Axes and weapon keys
  // carry no action and are emptied either way.
  bindings.RetainActions({"looking_at_player_list", "map"}, false);
  EXPECT_EQ(Describe(bindings),
            (std::vector<std::string>{"tab:touch looking_at_player_list", "tab:action looking_at_player_list", ":",
                                      "m:touch map", ":", ":"}));
}

}  // namespace
}  // namespace quorvel::client
