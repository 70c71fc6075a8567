// The page machine: connection states, connecting, team results, the delayed
// entry switch, the flag animation and the action record's wiping.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/frontend/front_end_fixture.h"

namespace quorvel::client::frontend {
namespace {

using testing::FrontEndTest;
using testing::KeyPress;
using testing::TeamsSnapshot;
using testing::Typed;

// No OnConnectionPhase call comes first, so these are the values a newly built front end holds.
// The address prompt is already open and filled with the server label, which the player can accept
// or edit.
TEST_F(FrontEndTest, StartsOnTheServerPromptWithTheServerLabel) {
  EXPECT_EQ(front_end_.Page(), kPageServer);
  EXPECT_TRUE(front_end_.Dialog().IsActive());
  EXPECT_EQ(front_end_.Dialog().Setup().prompt, "Enter Server Internet Address:");
  EXPECT_EQ(front_end_.Dialog().Setup().max_length, 40);
  EXPECT_EQ(front_end_.Dialog().Setup().width, 220);
  EXPECT_EQ(front_end_.Dialog().Entry(), "game.example.net");
  EXPECT_EQ(front_end_.PromptLines()[0], "Enter the Internet address of a game server");
}

// One front end walks through the whole table, so a row starts from whatever the row before it
// left behind. That is why "linking keeps the page" and "a state above 9" repeat the expectations
// of their predecessor. Moving or inserting a row can change what its neighbours should expect.
TEST_F(FrontEndTest, ConnectionStatesLeadThroughThePages) {
  struct Step {
    const char* name;
    net::ConnectionState state;
    // Handed over with the state. The failed row is the only one to set it, and there it must come
    // back as the status line of the server page.
    const char* failure;
    std::uint32_t login_status;
    std::int32_t page;
    const char* status;
    const char* dialog_prompt;  // nullptr: the dialog is closed
    bool masked;
    const char* first_line;
  };
  // State 3 occurs several times but never in two rows running, because a state that merely
  // repeats is ignored. With login status 0 it opens the handle page with an empty status line,
  // with 6 or 7 it adds the rejection text. Logging in keeps the first line of the password page
  // before it, while loading clears it.
  const Step steps[] = {
      {"connecting", 1, "", 0, kPageConnecting, "Connecting to server...", nullptr, false,
       "Enter the Internet address of a game server"},
      {"linking keeps the page", 2, "", 0, kPageConnecting, "Connecting to server...", nullptr, false,
       "Enter the Internet address of a game server"},
      {"handle", 3, "", 0, kPageHandle, "", "Enter Your Handle", false, "Welcome to Quorvel!"},
      {"password", 4, "", 0, kPagePassword, "", "Enter Password", true,
       "Enter your password for this handle, or hit <esc>."},
      {"rejected login", 3, "", 6, kPageHandle, "Login was not accepted. Choose a handle and try again.",
       "Enter Your Handle", false, "Welcome to Quorvel!"},
      {"new handle", 5, "", 0, kPageNewPassword, "", "New Account: Enter Password", true, "This is a new handle. "},
      {"logging in", 6, "", 0, kPagePending, "Waiting for server...", nullptr, false, "This is a new handle. "},
      {"loading", 7, "", 0, kPageLoading, "Loading world...", nullptr, false, ""},
      {"ready", 8, "", 0, kPageTeams, "", nullptr, false, ""},
      {"failed", 9, "Connection refused", 0, kPageServer, "Connection refused", "Enter Server Internet Address:", false,
       "Enter the Internet address of a game server"},
      {"disconnected", 0, "", 0, kPageServer, "", "Enter Server Internet Address:", false,
       "Enter the Internet address of a game server"},
      {"a state above 9 is only remembered", 12, "", 0, kPageServer, "", "Enter Server Internet Address:", false,
       "Enter the Internet address of a game server"},
      {"rejection statuses 5 and 7 too", 3, "", 7, kPageHandle,
       "Login was not accepted. Choose a handle and try again.", "Enter Your Handle", false, "Welcome to Quorvel!"},
  };
  for (const Step& s : steps) {
    // Adds the row's name to any failure below, since the line number alone would not tell which
    // step broke.
    SCOPED_TRACE(s.name);
    front_end_.OnConnectionPhase(s.state, s.failure, s.login_status);
    EXPECT_EQ(front_end_.Page(), s.page);
    EXPECT_EQ(front_end_.StatusLine(), s.status);
    EXPECT_EQ(front_end_.PromptLines()[0], s.first_line);
    // The expected prompt doubles as the expected open flag. A closed dialog's setup is not
    // compared, as it may still hold the values of the last prompt.
    EXPECT_EQ(front_end_.Dialog().IsActive(), s.dialog_prompt != nullptr);
    if (s.dialog_prompt != nullptr) {
      EXPECT_EQ(front_end_.Dialog().Setup().prompt, s.dialog_prompt);
      EXPECT_EQ(front_end_.Dialog().Setup().masked != 0, s.masked);
    }
  }
}

// The front end reacts to a change of state, not to the state itself, so the caller may report the
// same state again and again. Without that rule each report would reopen the prompt and wipe what
// the player has typed.
TEST_F(FrontEndTest, AStateIsActedOnOnlyWhenItFirstShowsUp) {
  front_end_.OnConnectionPhase(net::kStateEnterHandle, "", 0);
  front_end_.HandleInput(Typed("pilot"), 10);
  // Status 6 gives the rejection text when the handle state is newly reached. Here the state is
  // the same as before, so neither the text nor a fresh prompt may appear.
  front_end_.OnConnectionPhase(net::kStateEnterHandle, "", 6);
  EXPECT_EQ(front_end_.Dialog().Entry(), "pilot") << "a repeated state reopened the prompt";
  EXPECT_EQ(front_end_.StatusLine(), "");

  // After Connect the connection's own Connecting state must not redo the page.
  front_end_.Connect("h:2700");
  // A marker text: it survives only if the following Connecting state is taken as already handled
  // by Connect. The linking state after it is new, so that one writes the normal status over the
  // marker.
  front_end_.SetMessage("shown while connecting");
  front_end_.OnConnectionPhase(net::kStateConnecting, "", 0);
  EXPECT_EQ(front_end_.StatusLine(), "shown while connecting");
  front_end_.OnConnectionPhase(net::kStateLinkingUdp, "", 0);
  EXPECT_EQ(front_end_.StatusLine(), "Connecting to server...");
}

TEST_F(FrontEndTest, WelcomeBackWhenAnAccountLabelIsKnown) {
  // The third constructor argument is the account label. When it is not empty it picks the
  // "Welcome back" line and prefills the handle prompt, so the test builds its own front end on
  // the fixture's assets.
  FrontEnd known(assets_, "h", "Ace");
  known.OnConnectionPhase(net::kStateEnterHandle, "", 0);
  EXPECT_EQ(known.PromptLines()[0], "Welcome back to Quorvel!");
  EXPECT_EQ(known.Dialog().Entry(), "Ace");
}

TEST_F(FrontEndTest, ConnectStartsAFreshConnectingPage) {
  front_end_.OnConnectionPhase(net::kStateReady, "", 0);
  // Fills in a team, a roster and a teams message first, so that the checks after Connect prove a
  // reset and not just untouched defaults. SetMessage reaches the teams line because the ready
  // state has opened the teams page.
  front_end_.Update(TeamsSnapshot(2, 1, 1), 100);
  front_end_.SetMessage("old teams text");
  front_end_.Connect("other.example.net:2700");
  EXPECT_EQ(front_end_.Page(), kPageConnecting);
  EXPECT_EQ(front_end_.ServerLabel(), "other.example.net:2700");
  EXPECT_EQ(front_end_.HandleInUse(), "");
  EXPECT_EQ(front_end_.TeamsMessage(), "");
  EXPECT_EQ(front_end_.StatusLine(), "Connecting to server...");
  EXPECT_FALSE(front_end_.Dialog().IsActive());
  // Connect must also drop the last snapshot, or the team and roster of the old server would stay
  // in view until the new one sends its own.
  EXPECT_EQ(front_end_.Snapshot().own_team, 0);
  EXPECT_TRUE(front_end_.Snapshot().roster.empty());
  EXPECT_EQ(front_end_.Snapshot().chat_label, "ALL");
}

// Whatever the code, a result ends the pending request, so the player can choose again. The
// message changes only for the codes that have a text: 11 and 3 leave it alone.
TEST_F(FrontEndTest, TeamSwitchResultsSetTheTeamsMessage) {
  struct Case {
    std::int32_t code;
    const char* message;  // nullptr: unchanged
  };
  const Case cases[] = {
      {2, "The team you chose is full!  Select the other team."},
      {12, "Blue has more players than red, join the red team."},
      {13, "Red has more players than blue, join the blue team."},
      {14, "Game would be too imbalanced.  Stay with the team you are on."},
      {15, "No team switching allowed for this game."},
      {17, "You have changed teams successfully..."},
      {18, "This server is not accessible to you."},
      {11, nullptr},
      {3, nullptr},
  };
  front_end_.OnConnectionPhase(net::kStateReady, "", 0);
  front_end_.Update(TeamsSnapshot(1, 1, 0), 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Set anew in each round, because the text of the previous code would otherwise still be there
    // and an unchanged message could not be told from a wrong one.
    front_end_.SetMessage("before");
    front_end_.HandleInput(testing::Click(100, 200), 20);
    // An assertion, not an expectation: if the click started no request, the later check that the
    // request has ended would pass without proving anything.
    ASSERT_TRUE(front_end_.IsTeamRequestPending());
    front_end_.ShowTeamSwitchResult(c.code);
    EXPECT_FALSE(front_end_.IsTeamRequestPending());
    EXPECT_EQ(front_end_.TeamsMessage(), c.message != nullptr ? c.message : "before");
  }
}

TEST_F(FrontEndTest, AConfirmedTeamOpensTheEntryPageFiveSecondsLater) {
  front_end_.OnConnectionPhase(net::kStateReady, "", 0);
  front_end_.Update(TeamsSnapshot(1, 1, 0), 900);
  // The confirmation at 1000 sets the own team at once and schedules the page switch for 1000 +
  // 5000 = 6000. Update carries it out, so 5999 still shows the teams page and 6000 the entry
  // page. A switch time of 0 means that none is scheduled.
  front_end_.OnTeamChosen(1, 1000);
  EXPECT_EQ(front_end_.Snapshot().own_team, 1);
  front_end_.Update(TeamsSnapshot(1, 1, 1), 5999);
  EXPECT_EQ(front_end_.Page(), kPageTeams);
  front_end_.Update(TeamsSnapshot(1, 1, 1), 6000);
  EXPECT_EQ(front_end_.Page(), kPageEntry);
  EXPECT_EQ(front_end_.EntrySwitchTime(), 0u);

  // Only from the teams page: a page change meanwhile cancels the switch.
  front_end_.EnterTeamPages(false);
  // This switch would be due at 7000 + 5000 = 12000, the very time of the Update below. The
  // disconnect in between has moved to the server page, so that Update must clear the time without
  // opening the entry page.
  front_end_.OnTeamChosen(2, 7000);
  front_end_.OnConnectionPhase(net::kStateDisconnected, "", 0);
  front_end_.Update(TeamsSnapshot(1, 1, 2), 12000);
  EXPECT_EQ(front_end_.Page(), kPageServer);
  EXPECT_EQ(front_end_.EntrySwitchTime(), 0u);

  // A confirmation away from the teams page schedules nothing.
  FrontEnd other(assets_, "h", "");
  // This front end is still on the server page it started on.
  other.OnTeamChosen(1, 50);
  EXPECT_EQ(other.EntrySwitchTime(), 0u);
}

// The argument asks for the entry page, but with own team 0 in the snapshot the call falls back to
// the teams page. Once Update has brought team 2, the same call goes through, with -1 standing for
// no entry point under the pointer.
TEST_F(FrontEndTest, EnterTeamPagesNeedsATeamForTheEntryPage) {
  front_end_.Update(TeamsSnapshot(0, 0, 0), 1);
  front_end_.EnterTeamPages(true);
  EXPECT_EQ(front_end_.Page(), kPageTeams);
  front_end_.Update(TeamsSnapshot(0, 0, 2), 2);
  front_end_.EnterTeamPages(true);
  EXPECT_EQ(front_end_.Page(), kPageEntry);
  EXPECT_EQ(front_end_.HoveredEntryPoint(), -1);
}

TEST_F(FrontEndTest, SetMessageGoesToTheLineOfTheCurrentPage) {
  front_end_.SetMessage("status text");
  EXPECT_EQ(front_end_.StatusLine(), "status text");
  front_end_.OnConnectionPhase(net::kStateReady, "", 0);
  front_end_.SetMessage("teams text");
  EXPECT_EQ(front_end_.TeamsMessage(), "teams text");
  // Supplies the team without which EnterTeamPages(true) would stay on the teams page and the next
  // message would land on the wrong line.
  front_end_.Update(TeamsSnapshot(0, 0, 1), 1);
  front_end_.EnterTeamPages(true);
  front_end_.SetMessage("entry text");
  EXPECT_EQ(front_end_.EntryMessage(), "entry text");
  // Each page keeps its own text, so a message for the entry page does not disturb the one left on
  // the teams page.
  EXPECT_EQ(front_end_.TeamsMessage(), "teams text");
}

TEST_F(FrontEndTest, TheFlagAnimationStepsAtMostOnceEvery80Ms) {
  struct Tick {
    std::uint64_t now;
    std::uint32_t step;
  };
  // The first call only starts the clock; time running back counts as no time.
  const Tick ticks[] = {{1000, 0}, {1079, 0}, {1080, 1}, {1500, 2}, {1400, 2},
                        {1479, 2}, {1480, 3}, {1560, 4}, {5000, 5}};
  for (const Tick& t : ticks) {
    SCOPED_TRACE(t.now);
    // From 1080 to 1500 more than five intervals pass, yet the step rises by one: missed steps are
    // not made up. The call at 1400 runs backwards, so it adds no step but becomes the new base,
    // which makes 1480 the next step and not 1580.
    front_end_.AdvanceSpinner(t.now);
    EXPECT_EQ(front_end_.AnimationStep(), t.step);
  }
  // Starts from step 5, last moved at 5000. The calls at 5080, 5160, 5240, 5320 and 5400 give 6,
  // 7, 8, 9 and 0.
  for (int i = 0; i < 5; ++i) front_end_.AdvanceSpinner(5080 + 80 * i);
  EXPECT_EQ(front_end_.AnimationStep(), 0u) << "the step wraps after 9";
}

TEST(FrontEndActionRecord, LetsGoOfItsTextOnlyAfterOverwritingIt) {
  FrontEndAction action(kActionSubmitPassword, kSoundClick);
  action.text = "hunter2";
  FrontEndAction moved(std::move(action));
  EXPECT_EQ(moved.text, "hunter2");
  // The short text sat in the record's own buffer: nothing of it may stay there.
  const char* stale = action.text.data();  // NOLINT(bugprone-use-after-move): the moved-from record is checked
  EXPECT_TRUE(action.text.empty());
  // Goes by capacity and not by size: the size is already 0, so leftover characters would lie
  // beyond it.
  EXPECT_TRUE(std::all_of(stale, stale + action.text.capacity(), [](char c) { return c == '\0'; }));

  FrontEndAction assigned;
  // These 37 characters need a heap buffer in the usual string implementations, so the assignment
  // covers replacing a long text with a short one, next to the short move above.
  assigned.text = "a much longer secret than fits inline";
  assigned = std::move(moved);
  EXPECT_EQ(assigned.text, "hunter2");
  EXPECT_EQ(assigned.kind, kActionSubmitPassword);
  EXPECT_TRUE(moved.text.empty());  // NOLINT(bugprone-use-after-move): so is the one moved from here
}

}  // namespace
}  // namespace quorvel::client::frontend
