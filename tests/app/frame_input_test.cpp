/*
 * Runs ProcessFrameInput one frame at a time and compares the service calls it makes and the
 * action values it returns with fixed expectations. Key events go into ControlBindings before the
 * frame, joystick buttons arrive as a bit mask inside the frame, and RecordingInputServices turns
 * the resulting calls into lines of text. FrameInputState lives across frames and carries the
 * previous joystick mask, so the order of frames within a test matters. Tests change the frame or
 * the services between calls and clear the recorded lines to look at one frame alone. Clocks are
 * millisecond values passed by hand, so nothing waits for real time.
 */
#include "app/frame_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/test_helpers.h"

namespace quorvel::client {
namespace {

// Records every service call as one line, in order.
class RecordingInputServices : public FrameInputServices {
 public:
  // Queries leave no line here: HasCommand, OwnVehicle and MinimumThrustRequired just answer from
  // the fields below, and a targeting name that is refused is not recorded either.
  std::vector<std::string> calls;
  std::vector<std::string> commands{"echo", "say"};
  std::vector<std::string> targeting{"next_target"};
  // Empty stands for having no vehicle, which is how the distress test takes it away.
  std::optional<OwnVehicleReport> own;
  std::optional<bool> thrust_required;

  // Matches the whole name. "say hello" is not in the list but "say" is, so a line with arguments
  // can run only when the question is asked with its first word.
  bool HasCommand(const std::string& name) override {
    return std::find(commands.begin(), commands.end(), name) != commands.end();
  }
  std::string ExecuteCommandLine(const std::string& line) override {
    calls.push_back("command " + line);
    // The bare "echo" is the one line with an empty reply, which lets a test see that an empty
    // reply posts no notice.
    return line == "echo" ? "" : "reply of " + line;
  }
  void PostHudNotice(const std::string& text) override { calls.push_back("notice " + text); }
  void PostHudMessage(const std::string& text) override { calls.push_back("message " + text); }
  void OpenChatEntry(std::uint64_t) override { calls.push_back("chat entry"); }
  void OpenGameMenu(std::uint64_t) override { calls.push_back("game menu"); }
  void ToggleMap(std::uint64_t) override { calls.push_back("map"); }
  void OpenHelp(std::uint64_t) override { calls.push_back("help"); }
  void OpenCommandDialogue(std::uint64_t) override { calls.push_back("console"); }
  void SendDropRequest(bool deploy) override { calls.push_back(deploy ? "deploy" : "drop"); }
  // Returning false without a line lets the caller try its next rule, and a test can tell an
  // unknown name by the absence of any call.
  bool ExecuteTargeting(const std::string& action, std::uint64_t) override {
    const bool known = std::find(targeting.begin(), targeting.end(), action) != targeting.end();
    if (known) calls.push_back("target " + action);
    return known;
  }
  std::optional<OwnVehicleReport> OwnVehicle() override { return own; }
  // Gives "chat destination/player text", so "chat 4/1 ..." means destination 4 and player 1.
  void SendChat(const std::string& text, int destination, int player) override {
    calls.push_back("chat " + std::to_string(destination) + "/" + std::to_string(player) + " " + text);
  }
  void UpdateTargetSelector() override { calls.push_back("selector"); }
  void RepeatMenuKey(std::uint64_t) override { calls.push_back("menu repeat"); }
  void UpdateDockScreen() override { calls.push_back("dock"); }
  void DriveDockKeys(bool free, std::uint64_t) override { calls.push_back(free ? "dock keys" : "dock release"); }
  std::optional<bool> MinimumThrustRequired() override { return thrust_required; }
  void UpdateMods(bool free, std::uint64_t) override { calls.push_back(free ? "mods free" : "mods"); }

  // The calls other than the fixed tail of every frame.
  std::vector<std::string> ActionCalls() const {
    // Drops the lines that come from the frame itself and not from a key. The comparison is on the
    // full line, so a new per-frame service call has to be added here or the exact lists in the
    // tests stop matching.
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      if (c != "selector" && c != "dock" && c != "dock keys" && c != "dock release" && c != "mods" &&
          c != "mods free" && c != "menu repeat") {
        out.push_back(c);
      }
    }
    return out;
  }
};

class FrameInputTest : public ::testing::Test {
 protected:
  // Sets up a state in which nothing is refused: input free, connection ready and a vehicle
  // present. Each test then takes away the one condition it is about. The f1 line carries two
  // levels of escaping: the file holds a quoted action with backslash-escaped quotes inside it, so
  // loading it also exercises the unescaping.
  FrameInputTest() {
    folder_
        .Write("keymap",
               "bind 0 f1 \"distress \\\"Need help\\\"\"\n"
               "bind 0 f2 distress\n"
               "bind 0 f3 \"echo\"\n"
               "bind 0 f4 \"say hello\"\n"
               "bind 0 f5 next_target\n"
               "bind 0 f6 nearest_enemy\n"
               "bind 0 f7 add_target_to_watch_list\n"
               "bind 0 f8 deploy_cargo\n"
               "bind 0 f9 battlefield_map\n"
               "bind 0 f10 main_menu\n"
               "bind 0 f11 message_mode\n"
               "bind 0 joy3 help_screen\n"
               "bind 0 v activate_voice\n"
               "bind 0 x rm_rf_anything\n"
               "axis x joy1 upward_thrust absolute 1\n"
               "axis x w moving_forward absolute 1\n")
        .Write("keymap_tank", "");
    bindings_.LoadKeymaps(folder_.path(), 0);
    frame_.game_input_free = true;
    frame_.connection_state = kConnectionReady;
    // Hull 0.504 is deliberately not a whole percentage: the messages below expect it as 50%.
    services_.own = OwnVehicleReport{"C4", 0.504f, 0.25f, std::nullopt, {false, false}, 1};
  }

  ControlBindings::Actions Frame(std::uint64_t clock) {
    return ProcessFrameInput(state_, frame_, preferences_, bindings_, services_, clock);
  }
  // Both edges happen before the frame runs, so the key is already up when ProcessFrameInput
  // looks. The action must therefore come from the queued press and not from the held keys.
  void Press(const char* key, std::uint64_t clock) {
    bindings_.HandleKey(key, true, clock);
    bindings_.HandleKey(key, false, clock);
  }

  testing::TempFolder folder_;
  ControlBindings bindings_;
  FrameInputState state_;
  FrameInputFrame frame_;
  InputPreferences preferences_;
  RecordingInputServices services_;
};

TEST(FrameInputParts, JoystickEdgesAndDistressTexts) {
  // The old mask holds joy1 and joy3, the new one joy3 and joy4. Joy3 is in both and gives no
  // edge; the others come out lowest button first, with false for a release.
  EXPECT_EQ(JoystickButtonEdges(0b0101, 0b1100),
            (std::vector<std::pair<std::string, bool>>{{"joy1", false}, {"joy4", true}}));
  // The top bit, 31, is button 32, so the scan has to cover the full width of the mask.
  EXPECT_EQ(JoystickButtonEdges(0, 0x80000000u), (std::vector<std::pair<std::string, bool>>{{"joy32", true}}));
  EXPECT_TRUE(JoystickButtonEdges(7, 7).empty());

  // The custom text counts only when a non-empty, closed quotation follows the word, with or
  // without a space before it. Anything else falls back to the standard text.
  const std::pair<const char*, const char*> texts[] = {
      {"distress", "Distress call"},
      {"distress ", "Distress call"},
      {"distress \"Need help\"", "Need help"},
      {"distress\"a \\\"b\\\" c\"", "a \"b\" c"},
      {"distress \"unterminated", "Distress call"},
      {"distress \"\"", "Distress call"},
      {"distress words without quotes", "Distress call"},
      {"distressed \"x\"", "Distress call"},  // the rest starts with "ed"
  };
  for (const auto& [action, expected] : texts) EXPECT_EQ(DistressText(action), expected) << action;

  // The uplink flags are indexed by team minus one. With local team 2 the first flag is the
  // enemy's uplink and the second the own one, so both sentences appear.
  OwnVehicleReport own{"B7", 0.76f, 0.1f, "Ore", {true, true}, 2};
  EXPECT_EQ(DistressMessage("Help", own),
            "Help in B7: 76% hull, 10% fuel. Carrying Ore. Carrying enemy uplink! Carrying uplink.");
  // Without cargo its sentence disappears altogether. Team 1 now makes the first flag the own
  // uplink, so the same flag that read as the enemy's above gives the plain sentence.
  own.cargo.reset();
  own.carries_uplink = {true, false};
  own.local_team = 1;
  EXPECT_EQ(DistressMessage("Help", own), "Help in B7: 76% hull, 10% fuel. Carrying uplink.");
}

TEST_F(FrameInputTest, JoystickButtonsPressOnceAndReleaseWhenInputIsBlocked) {
  frame_.joystick_buttons = 0b101;  // joy1 (jet axis key) and joy3 (help)
  Frame(100);
  EXPECT_EQ(bindings_.HeldKeys().count("joy1"), 1u);
  EXPECT_EQ(services_.ActionCalls(), std::vector<std::string>{"help"});
  services_.calls.clear();
  Frame(150);  // still held: no second press
  EXPECT_TRUE(services_.ActionCalls().empty());
  EXPECT_EQ(state_.joystick_buttons, 0b101u);

  // Game input blocked: every held button counts as up in the first such frame.
  frame_.game_input_free = false;
  // The mask in the frame is still 0b101, but the stored mask becomes 0, and that is what releases
  // joy1 in the bindings.
  Frame(200);
  EXPECT_EQ(bindings_.HeldKeys().count("joy1"), 0u);
  EXPECT_EQ(state_.joystick_buttons, 0u);
  frame_.game_input_free = true;
  services_.calls.clear();
  // The stored mask was 0, so the button that was held all along counts as newly pressed and help
  // opens a second time.
  Frame(250);
  EXPECT_EQ(services_.ActionCalls(), std::vector<std::string>{"help"});

  // Scripted controls also take the joystick away.
  frame_.script_controls_active = true;
  Frame(300);
  EXPECT_EQ(state_.joystick_buttons, 0u);
}

TEST_F(FrameInputTest, ActionsRunByTheFirstMatchingRule) {
  // Ten presses are handled in one frame and their calls come out in press order. F6 and x leave
  // no line, and f4 leaves two because its reply is posted as a notice.
  for (const char* key : {"f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "x"}) Press(key, 10);
  Frame(20);
  EXPECT_EQ(services_.ActionCalls(), (std::vector<std::string>{
                                         "command echo",  // empty reply: no notice
                                         "command say hello", "notice reply of say hello", "target next_target",
                                         // "nearest_enemy" is not a targeting name here, nor anything else
                                         "message Watch lists are inactive in the original client build", "deploy",
                                         "map", "game menu", "chat entry",
                                         // "rm_rf_anything" is no console command: ignored
                                     }));
  // A console command wins over the names of the list.
  services_.commands.push_back("battlefield_map");
  services_.calls.clear();
  Press("f9", 30);
  Frame(40);
  EXPECT_EQ(services_.ActionCalls(),
            (std::vector<std::string>{"command battlefield_map", "notice reply of battlefield_map"}));
  // Cargo and targeting need the connection ready.
  frame_.connection_state = 7;
  services_.calls.clear();
  Press("f8", 50);
  Press("f5", 50);
  Frame(60);
  EXPECT_TRUE(services_.ActionCalls().empty());
}

TEST_F(FrameInputTest, DistressIsSpacedBy3000MsAndNeedsAVehicle) {
  Press("f1", 10000);
  Frame(10000);
  // 12999 - 10000 is 2999 ms and is refused; 13000 is exactly 3000 ms after the first call and
  // passes. It also shows that the refused press did not restart the spacing.
  Press("f2", 12999);
  Frame(12999);  // too soon
  EXPECT_EQ(services_.ActionCalls().size(), 1u);
  Press("f2", 13000);
  Frame(13000);
  EXPECT_EQ(services_.ActionCalls(), (std::vector<std::string>{"chat 4/1 Need help in C4: 50% hull, 25% fuel.",
                                                               "chat 4/1 Distress call in C4: 50% hull, 25% fuel."}));
  services_.calls.clear();
  services_.own.reset();
  Press("f2", 20000);
  Frame(20000);
  frame_.connection_state = 3;
  // A default report still counts as having a vehicle, so the connection state is the sole reason
  // for this refusal.
  services_.own = OwnVehicleReport{};
  Press("f2", 30000);
  Frame(30000);
  EXPECT_TRUE(services_.ActionCalls().empty());
  // Those refusals did not move the spacing.
  frame_.connection_state = kConnectionReady;
  // This is 1000 ms after the last refusal but 18000 ms after the last message sent at 13000, so
  // it passes only if refusals leave the stored time alone.
  Press("f2", 31000);
  Frame(31000);
  EXPECT_EQ(services_.ActionCalls().size(), 1u);
}

TEST_F(FrameInputTest, MenusZeroEveryActionButTheJetAndVoiceNoticesOncePerPress) {
  bindings_.HandleKey("w", true, 10);
  frame_.joystick_buttons = 0b1;  // jet full
  ControlBindings::Actions actions = Frame(20);
  EXPECT_NE(actions[2], 0.0f);
  EXPECT_NE(actions[5], 0.0f);
  frame_.game_menu_open = true;
  frame_.game_input_free = false;
  frame_.joystick_buttons = 0;
  // Gives the jet control a value that no key produces, so the 0.6 below can only be the control's
  // own value kept through the menu.
  bindings_.SetControl("upward_thrust", 0.6f);
  actions = Frame(30);
  // The test has not released w, so the zero comes from the open menu and not from a key going up.
  EXPECT_FLOAT_EQ(actions[2], 0.0f);
  EXPECT_FLOAT_EQ(actions[5], 0.6f);
  EXPECT_EQ(services_.calls.back(), "mods");
  EXPECT_NE(std::find(services_.calls.begin(), services_.calls.end(), "menu repeat"), services_.calls.end());

  // The script's array replaces the bindings'.
  frame_.game_menu_open = false;
  frame_.script_controls_active = true;
  frame_.script_actions[2] = 0.25f;
  // Game input is still blocked from the menu part, so this also shows that the script's values do
  // not depend on it.
  actions = Frame(40);
  EXPECT_FLOAT_EQ(actions[2], 0.25f);

  services_.calls.clear();
  bindings_.HandleKey("v", true, 50);
  // Two frames pass with v held and give one message; the release at 70 is what allows the second
  // one at 80.
  Frame(50);
  Frame(60);
  bindings_.HandleKey("v", false, 70);
  Frame(70);
  bindings_.HandleKey("v", true, 80);
  Frame(80);
  EXPECT_EQ(services_.ActionCalls(), (std::vector<std::string>{"message Voice service is unavailable on this server",
                                                               "message Voice service is unavailable on this server"}));
}

}  // namespace
}  // namespace quorvel::client
