/*
 * Drives the command console at three levels: whole command lines, the entry box that is typed
 * into, and the hotkey that opens the box. A line is split into a name and arguments, checked
 * against the registered command and passed to its handler, whose return value is the reply. The
 * box keeps the last reply, and the hotkey comes from key map files chosen by vehicle kind.
 * Built-in commands are present from construction, so tests add only what they need.
 */
#include "frontend/command_dialogue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/test_helpers.h"

namespace quorvel::client::ui {
namespace {

// "echo" replies with its argument count and the arguments joined by '|'.
void RegisterEcho(CommandDialogue& console) {
  // Accepts zero to three arguments, so one command can show both how a line was split and the
  // upper limit; "echo a b" replies "2:a|b".
  console.RegisterCommand("echo", 0, 3, "echo [a [b [c]]]", [](const std::vector<std::string>& args) {
    std::string reply = std::to_string(args.size()) + ":";
    for (std::size_t i = 0; i < args.size(); ++i) reply += (i == 0 ? "" : "|") + args[i];
    return reply;
  });
}

TEST(CommandDialogueTest, ExecuteCommandLineCases) {
  struct Case {
    const char* name;
    std::string line;
    std::string reply;
  };
  const std::string q = "\"";
  // Quotes and escapes have a meaning only in an argument that starts with a quote. In echo "ab"cd
  // the closing quote ends the first argument and "cd" starts the second. Parsing comes before the
  // count check, so an unclosed second argument of "debug" is reported although two are too many
  // anyway. The last two rows fix the length limit: 5 letters plus 506 blanks make 511 bytes and
  // run, one more is refused. The high-byte literals are split because "b" would otherwise be read
  // as part of the hex escape.
  const std::vector<Case> cases = {
      {"help lists every command in order", "help", "Commands: debug hello help echo"},
      {"help of a command", "help help", "Usage: help [command]"},
      {"help of a missing command", "help nope", "Unknown command: \"nope\""},
      {"too many", "hello there", "Too many arguments. Usage: hello"},
      {"not enough", "debug", "Not enough arguments. Usage: debug physics"},
      {"debug checks its word case-sensitively", "debug Physics", "Usage: debug physics"},
      {"blanks around", "  hello \t ", "Hello."},
      {"names are case-sensitive", "HELLO", "Unknown command: \"HELLO\""},
      {"empty line", "", "Unknown command: \"\""},
      {"blank line", " \t\r\n\v\f", "Unknown command: \"\""},
      {"quoted argument keeps its blank", "help \"x y\"", "Unknown command: \"x y\""},
      {"unclosed quote", "help \"abc", "Parse error at argument 1."},
      {"parse error wins over the count", "debug \"x\" \"abc\\", "Parse error at argument 2."},
      {"backslash last inside quotes", "echo \"a\\", "Parse error at argument 1."},
      {"closing quote needs no blank", "echo \"ab\"cd", "2:ab|cd"},
      {"escapes inside quotes", "echo \"a\\\"b\" \"c\\\\d\" \"\\x\"", "3:a\"b|c\\d|x"},
      {"bare arguments are literal", "echo a\\\"b c\"d", "2:a\\\"b|c\"d"},
      {"empty quoted argument", "echo \"\"", "1:"},
      {"quoted white space is kept", "echo \"a \tb\"", "1:a \tb"},
      {"the name is not unquoted", "echo\"x\"", "Unknown command: \"echo\"x\"\""},
      {"vertical tab separates", "echo\va\fb", "2:a|b"},
      {"high bytes are not white space",
       "echo a\x80"
       "b",
       "1:a\x80"
       "b"},
      {"four arguments for three", "echo 1 2 3 4", "Too many arguments. Usage: echo [a [b [c]]]"},
      {"511 bytes still parse", "hello" + std::string(506, ' '), "Hello."},
      {"512 bytes are refused", "hello" + std::string(507, ' '), "Command unrecognized."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new console for each case, since registering "echo" twice on one console would throw.
    CommandDialogue console;
    RegisterEcho(console);
    EXPECT_EQ(console.ExecuteCommandLine(c.line), c.reply);
  }
}

TEST(CommandDialogueTest, DebugPhysicsTogglesTheFlag) {
  CommandDialogue console;
  EXPECT_FALSE(console.PhysicsDebug());
  EXPECT_EQ(console.ExecuteCommandLine("debug physics"), "Physics debug: ON");
  EXPECT_TRUE(console.PhysicsDebug());
  // A wrong word must leave the flag alone, so it is still on here; the quoted form below counts
  // as the same word and switches it off.
  EXPECT_EQ(console.ExecuteCommandLine("debug Physics"), "Usage: debug physics");
  EXPECT_TRUE(console.PhysicsDebug());
  EXPECT_EQ(console.ExecuteCommandLine("debug \"physics\""), "Physics debug: OFF");
  EXPECT_FALSE(console.PhysicsDebug());
}

TEST(CommandDialogueTest, RegistrationErrorsAddNothing) {
  const auto ok = [](const std::vector<std::string>&) { return std::string("ok"); };
  struct Case {
    std::string name;
    std::uint32_t minimum;
    std::uint32_t maximum;
    bool with_handler;
  };
  // Each row breaks one rule: a name already taken, a blank, quote or line break in the name, an
  // empty name, a minimum above the maximum, or no handler.
  const std::vector<Case> cases = {
      {"peek", 0, 1, true},   // taken below, before the table runs
      {"hello", 0, 0, true},  // a built-in
      {"pe ek", 0, 1, true},  {"pe\"ek", 0, 1, true}, {"pe\tek", 0, 1, true}, {"pe\rek", 0, 1, true},
      {"pe\nek", 0, 1, true}, {"", 0, 0, true},       {"range", 2, 1, true},  {"nohandler", 0, 0, false},
  };
  CommandDialogue console;
  console.RegisterCommand("peek", 0, 1, "peek", ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      console.RegisterCommand(c.name, c.minimum, c.maximum, "usage", c.with_handler ? CommandHandler(ok) : nullptr);
      ADD_FAILURE() << "registered";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid or duplicate client command: " + c.name);
    }
  }
  // The three built-ins and "peek"; a rejected registration must not leave a partial entry behind.
  ASSERT_EQ(console.Commands().size(), 4u);
  EXPECT_FALSE(console.HasCommand("range"));
  // Case matters, and a maximum of the full unsigned range is fine.
  console.RegisterCommand("Hello", 0, 0xFFFFFFFFu, "Hello", ok);
  EXPECT_TRUE(console.HasCommand("Hello"));
  EXPECT_EQ(console.ExecuteCommandLine("help"), "Commands: debug hello help peek Hello");
}

TEST(CommandDialogueTest, HandlerExceptionsPassThrough) {
  CommandDialogue console;
  console.RegisterCommand("boom", 0, 0, "boom", [](const std::vector<std::string>&) -> std::string {
    throw std::runtime_error("handler failed");
  });
  EXPECT_THROW(console.ExecuteCommandLine("boom"), std::runtime_error);
  // The argument count is checked before the handler runs, so this line gets a reply instead of
  // the exception.
  EXPECT_EQ(console.ExecuteCommandLine("boom extra"), "Too many arguments. Usage: boom");
}

UiEvent ConsoleKey(std::int32_t key) {
  UiEvent e;
  e.kind = UiEventKind::kKey;
  e.key = key;
  e.down = true;
  return e;
}

UiEvent ConsoleText(const std::string& text) {
  UiEvent e;
  e.kind = UiEventKind::kText;
  e.text = text;
  return e;
}

TEST(CommandDialogueTest, EntryBoxRunsAcceptedLinesAndClearsOnCancel) {
  CommandDialogue console;
  // While the box is closed, events are left for others to handle and typed text is not collected.
  EXPECT_EQ(console.HandleKey(ConsoleText("x")), kTextDialogUnused);
  console.Open();
  ASSERT_TRUE(console.IsOpen());
  EXPECT_EQ(console.Dialog().Setup().prompt, "Enter command:");
  EXPECT_EQ(console.Dialog().Setup().max_length, 80);
  EXPECT_EQ(console.HandleKey(ConsoleText("hello")), kTextDialogChanged);
  EXPECT_EQ(console.HandleKey(ConsoleKey(kUiKeyEnter)), kTextDialogAccepted);
  EXPECT_FALSE(console.IsOpen());
  EXPECT_EQ(console.LastReply(), "Hello.");

  console.Open();
  // Opening the box clears the previous reply, so the "Hello." of the first command does not
  // linger.
  EXPECT_EQ(console.LastReply(), "");
  console.HandleKey(ConsoleText("help"));
  console.Open();  // already open: the entry stays
  EXPECT_EQ(console.Dialog().Entry(), "help");
  EXPECT_EQ(console.HandleKey(ConsoleKey(kUiKeyEscape)), kTextDialogCancelled);
  EXPECT_FALSE(console.IsOpen());
  // Cancelling closes the box without running the entry; the typed "help" would otherwise have
  // left the command list here.
  EXPECT_EQ(console.LastReply(), "");
}

class CommandHotkeyTest : public ::testing::Test {
 protected:
  // The shared "keymap" is combined with one file per vehicle kind: kind 0 takes "keymap_tank" and
  // kind 1 takes "keymap_scout". The loader keeps only the bindings for the command box.
  CommandHotkeyTest() {
    folder_.Write("keymap", "bind 0 enter command_dialogue\nbind 0 escape \"game_menu\"\n")
        .Write("keymap_tank", "axis_key 0 w moving_forward absolute 1\n")
        .Write("keymap_scout", "bind 0 f2 command_dialogue\n");
    console_.LoadKeyBindings(folder_.path(), 0);
  }

  // One press and release; true when the press opened the box.
  bool Press(const std::string& key, bool may_open = true, bool repeat = false) {
    // The clock moves on by 10 for the press and again for the release, so times keep growing. The
    // release follows every press, since a key still held would not trigger on the next call.
    const bool opened = console_.HandleHotkey(key, true, repeat, clock_ += 10, may_open);
    console_.HandleHotkey(key, false, false, clock_ += 10, may_open);
    return opened;
  }

  testing::TempFolder folder_;
  CommandDialogue console_;
  std::uint64_t clock_ = 1000;
};

TEST_F(CommandHotkeyTest, OnlyTheBoundKeyOpensAndOnlyWhenAllowed) {
  EXPECT_FALSE(Press("escape"));  // other actions of the key map are dropped
  EXPECT_FALSE(Press("w"));
  EXPECT_FALSE(Press("enter", false));
  EXPECT_FALSE(Press("enter", true, true));  // a repeat never opens
  EXPECT_FALSE(console_.IsOpen());
  EXPECT_TRUE(Press("enter"));
  EXPECT_TRUE(console_.IsOpen());
  console_.HandleKey(ConsoleText("hel"));
  EXPECT_FALSE(Press("enter"));  // open already: neither reopened nor cleared
  EXPECT_EQ(console_.Dialog().Entry(), "hel");
}

TEST_F(CommandHotkeyTest, AKeyHeldThroughAReleaseOpensAgainOnItsNextPress) {
  // Held down while the focus went: without the release its next press would be a repeat
  // of a held key and trigger nothing.
  EXPECT_TRUE(console_.HandleHotkey("enter", true, false, 10, true));
  // Closes the box without a key release reaching the hotkey side. An open box would refuse the
  // second press on its own and hide what is tested.
  console_.HandleKey(ConsoleKey(kUiKeyEscape));
  console_.ReleaseInput(20);
  EXPECT_TRUE(console_.HandleHotkey("enter", true, false, 30, true));
}

TEST_F(CommandHotkeyTest, VehicleKindPicksItsKeyMapAndAFailedLoadKeepsTheOldBindings) {
  console_.LoadKeyBindings(folder_.path(), 1);
  EXPECT_TRUE(Press("f2"));
  console_.HandleKey(ConsoleKey(kUiKeyEscape));

  testing::TempFolder broken;
  broken.Write("keymap", "bind 0 escape \"game_menu\"\n");  // no vehicle file
  EXPECT_THROW(console_.LoadKeyBindings(broken.path(), 0), std::runtime_error);
  EXPECT_FALSE(Press("escape"));
  // The shared file of the broken folder was readable, but the missing vehicle file made the load
  // fail. That "f2" still opens the box shows that the old bindings were not cleared before the
  // new ones were complete.
  EXPECT_TRUE(Press("f2"));
}

}  // namespace
}  // namespace quorvel::client::ui
