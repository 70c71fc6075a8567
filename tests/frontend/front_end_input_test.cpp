// Input scripts and the actions they produce.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/frontend/front_end_fixture.h"

namespace quorvel::client::frontend {
namespace {

using testing::Click;
using testing::FrontEndTest;
using testing::KeyPress;
using testing::PointerAt;
using testing::TeamsSnapshot;
using testing::Typed;

// A world point that lands exactly on entry-map pixel (mx, my) for a 342 x 343 land.
EntryPoint FlagAt(std::int32_t id, std::int32_t team, std::int32_t mx, std::int32_t my) {
  // The inverse of the page's mapping: map column 0 is at page x 291 and the top row at y 4, and
  // world y grows upward while rows grow downward. The halves put the point in the middle of its
  // pixel. For (400, 200), x = 109 + 0.5 = 109.5 and y = 343 - 196 - 0.5 = 146.5.
  return {id, team, static_cast<float>(mx - 291) + 0.5f, static_cast<float>(343 - (my - 4)) - 0.5f, 0.0f};
}

FrontEndSnapshot EntrySnapshot(std::int32_t own_team, std::vector<EntryPoint> points) {
  FrontEndSnapshot s = TeamsSnapshot(1, 1, own_team);
  // FlagAt is worked out for exactly this land size; with another one the flags would land on
  // other pixels.
  s.land_width = 342.0f;
  s.land_height = 343.0f;
  s.entry_points = std::move(points);
  return s;
}

// Helpers that bring the front end to a page and feed it events. The default time of 1000 lies
// after the 500 at which the snapshot is delivered.
class FrontEndInput : public FrontEndTest {
 protected:
  FrontEndAction Send(const ui::UiEvent& event, std::uint64_t now = 1000) { return front_end_.HandleInput(event, now); }
  // Returns only the action of the Enter key; the one from typing is dropped, so tests that care
  // about it send the two events themselves.
  FrontEndAction TypeAndEnter(const std::string& text) {
    Send(Typed(text));
    return Send(KeyPress(ui::kUiKeyEnter));
  }
  void ReachTeamsPage(const FrontEndSnapshot& snapshot) {
    front_end_.OnConnectionPhase(net::kStateReady, "", 0);
    front_end_.Update(snapshot, 500);
  }
  void ReachEntryPage(const FrontEndSnapshot& snapshot) {
    ReachTeamsPage(snapshot);
    front_end_.EnterTeamPages(true);
    // An ASSERT here returns from this helper only, so after a failure the test body still runs,
    // on the wrong page.
    ASSERT_EQ(front_end_.Page(), kPageEntry);
  }
};

TEST_F(FrontEndInput, AFullLoginScript) {
  Send(KeyPress(ui::kUiKeyBackspace));
  // The prompt starts with the 16 characters of "game.example.net". In all 41 backspaces are sent,
  // so the entry is surely empty and the surplus ones must do no harm; any leftover would show up
  // in the connect text below.
  for (int i = 0; i < 40; ++i) Send(KeyPress(ui::kUiKeyBackspace));
  FrontEndAction connect = TypeAndEnter("127.0.0.1:2700");
  EXPECT_EQ(connect.kind, kActionConnect);
  EXPECT_EQ(connect.text, "127.0.0.1:2700");
  EXPECT_EQ(connect.sound, kSoundClick);
  EXPECT_EQ(front_end_.Page(), kPageConnecting);
  EXPECT_EQ(front_end_.ServerLabel(), "127.0.0.1:2700");

  // The front end only returns actions and waits. The test plays the connection's part by
  // reporting each next phase, which is what moves it from one prompt to the next.
  front_end_.OnConnectionPhase(net::kStateEnterHandle, "", 0);
  const FrontEndAction typed = Send(Typed("pilot"));
  EXPECT_EQ(typed.kind, kActionNone);
  EXPECT_EQ(typed.sound, kSoundKeyPress);
  const FrontEndAction handle = Send(KeyPress(ui::kUiKeyEnter));
  EXPECT_EQ(handle.kind, kActionSubmitHandle);
  EXPECT_EQ(handle.text, "pilot");
  EXPECT_EQ(handle.sound, kSoundClick);
  // A submitted handle leads to the pending page, not straight to the password prompt; that one
  // opens when the phase arrives.
  EXPECT_EQ(front_end_.Page(), kPagePending);
  EXPECT_EQ(front_end_.HandleInUse(), "pilot");
  EXPECT_EQ(front_end_.AccountLabel(), "pilot");

  front_end_.OnConnectionPhase(net::kStateEnterPassword, "", 0);
  const FrontEndAction password = TypeAndEnter("hunter2");
  EXPECT_EQ(password.kind, kActionSubmitPassword);
  EXPECT_EQ(password.text, "hunter2");
  EXPECT_EQ(front_end_.Page(), kPagePending);
  EXPECT_FALSE(front_end_.Dialog().IsActive());
  EXPECT_EQ(front_end_.Dialog().Entry(), "") << "the dialog kept the password";

  // This prompt, too, must open empty, which the empty text submitted below confirms. An empty
  // handle is refused on the spot, but an empty password goes out.
  front_end_.OnConnectionPhase(net::kStateChoosePassword, "", 0);
  const FrontEndAction empty = Send(KeyPress(ui::kUiKeyEnter));
  EXPECT_EQ(empty.kind, kActionSubmitPassword) << "an empty password is the server's to refuse";
  EXPECT_EQ(empty.text, "");
}

TEST_F(FrontEndInput, RefusedAddressesAndHandlesKeepThePromptOpen) {
  // The prefilled address stays in the entry, so typing only adds the port. 70000 is above 65535,
  // and the refusal leaves the text in place to be corrected.
  Send(Typed(":70000"));  // appended to the label: "game.example.net:70000"
  const FrontEndAction refused = Send(KeyPress(ui::kUiKeyEnter));
  EXPECT_EQ(refused.kind, kActionNone);
  EXPECT_EQ(refused.sound, kSoundNone);
  EXPECT_EQ(front_end_.Page(), kPageServer);
  EXPECT_EQ(front_end_.StatusLine(), "Use a server address and a port from 1 to 65535");
  EXPECT_TRUE(front_end_.Dialog().IsActive());
  EXPECT_EQ(front_end_.Dialog().Entry(), "game.example.net:70000");

  front_end_.OnConnectionPhase(net::kStateEnterHandle, "", 0);
  // The new prompt must not inherit the refused address: its 22 characters would fit the limit of
  // 24, so the refusal here shows that the entry is empty.
  const FrontEndAction no_handle = Send(KeyPress(ui::kUiKeyEnter));
  EXPECT_EQ(no_handle.kind, kActionNone);
  EXPECT_EQ(front_end_.StatusLine(), "Enter a handle of 1 to 24 characters");
  EXPECT_EQ(front_end_.Page(), kPageHandle);
  EXPECT_TRUE(front_end_.Dialog().IsActive());
}

TEST_F(FrontEndInput, EscapeOnEachPage) {
  // One row is a way to reach a page, the action Escape must give there and the page it must leave
  // behind.
  struct Case {
    const char* name;
    std::function<void(FrontEnd&)> reach;
    std::uint32_t kind;
    std::int32_t page_after;
  };
  FrontEndSnapshot driving = TeamsSnapshot(1, 0, 1);
  // The vehicle is what decides on the pages after login: with one, Escape goes back to the game
  // and keeps the page; without one, it disconnects.
  driving.has_vehicle = true;
  const auto teams = [](FrontEnd& f, const FrontEndSnapshot& s) {
    f.OnConnectionPhase(net::kStateReady, "", 0);
    f.Update(s, 500);
  };
  // Before the game Escape takes back one step. It quits at the server prompt, drops a connection
  // that is being made or waited for, and returns from either password prompt to the handle. At
  // the handle prompt it does nothing.
  const Case cases[] = {
      {"server prompt quits", [](FrontEnd&) {}, kActionQuit, kPageServer},
      {"connecting disconnects", [](FrontEnd& f) { f.Connect("h"); }, kActionDisconnect, kPageServer},
      {"handle prompt stays", [](FrontEnd& f) { f.OnConnectionPhase(3, "", 0); }, kActionNone, kPageHandle},
      {"password back to handle", [](FrontEnd& f) { f.OnConnectionPhase(4, "", 0); }, kActionBackToHandle, kPageHandle},
      {"new password back to handle", [](FrontEnd& f) { f.OnConnectionPhase(5, "", 0); }, kActionBackToHandle,
       kPageHandle},
      {"waiting disconnects", [](FrontEnd& f) { f.OnConnectionPhase(6, "", 0); }, kActionDisconnect, kPageServer},
      {"loading disconnects", [](FrontEnd& f) { f.OnConnectionPhase(7, "", 0); }, kActionDisconnect, kPageServer},
      {"teams without a vehicle", [&](FrontEnd& f) { teams(f, TeamsSnapshot(1, 1, 0)); }, kActionDisconnect,
       kPageServer},
      {"teams with a vehicle", [&](FrontEnd& f) { teams(f, driving); }, kActionReturnToGame, kPageTeams},
      {"entry with a vehicle",
       [&](FrontEnd& f) {
         teams(f, driving);
         f.EnterTeamPages(true);
       },
       kActionReturnToGame, kPageEntry},
      {"credits without a vehicle",
       [&](FrontEnd& f) {
         teams(f, TeamsSnapshot(1, 1, 0));
         // 546 is the left edge of the credits button, so 586 lies inside it. The information
         // pages follow the same vehicle rule as the teams page.
         f.HandleInput(Click(546 + 40, 470), 600);
       },
       kActionDisconnect, kPageServer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Escape can change the page and the connection state, so each case gets its own front end;
    // only the assets are shared.
    FrontEnd fresh(assets_, "game.example.net", "");
    c.reach(fresh);
    const FrontEndAction action = fresh.HandleInput(KeyPress(ui::kUiKeyEscape), 1000);
    EXPECT_EQ(action.kind, c.kind);
    EXPECT_EQ(action.sound, kSoundNone);
    EXPECT_EQ(fresh.Page(), c.page_after);
    // Coming back to the server page must also open its prompt again, or the player could not
    // enter another address.
    if (c.page_after == kPageServer) {
      EXPECT_TRUE(fresh.Dialog().IsActive());
    }
  }
}

TEST_F(FrontEndInput, AFullTeamRefusesTheClickAndAPendingRequestBlocksTheNext) {
  // With a capacity of 8, red is full at 8 players and blue has one place left at 7. Own team 0
  // means that no team has been chosen yet.
  FrontEndSnapshot full = TeamsSnapshot(8, 7, 0);
  full.team_capacity = 8;
  ReachTeamsPage(full);
  // x = 100 falls in the left column, team 1, and x = 400 further down in the right one, team 2.
  const FrontEndAction refused = Send(Click(100, 200));
  EXPECT_EQ(refused.kind, kActionNone);
  EXPECT_EQ(refused.sound, kSoundNone);
  EXPECT_EQ(front_end_.TeamsMessage(), "The team you chose is full!  Select the other team.");
  // A refused click must not count as a request, or the valid choice that follows would be
  // blocked.
  EXPECT_FALSE(front_end_.IsTeamRequestPending());

  const FrontEndAction blue = Send(Click(400, 200));
  EXPECT_EQ(blue.kind, kActionChooseTeam);
  EXPECT_EQ(blue.value, 2);
  EXPECT_EQ(blue.sound, kSoundClick);
  EXPECT_EQ(Send(Click(400, 200)).kind, kActionNone) << "a second click while the first is pending";

  // Showing a result ends the pending request. Without this call the click below would be ignored,
  // as the second blue one was.
  front_end_.ShowTeamSwitchResult(17);
  // Red still has its 8 players, so only the changed capacity can let the click through.
  full.team_capacity = 0;
  front_end_.Update(full, 2000);
  const FrontEndAction unlimited = Send(Click(100, 200));
  EXPECT_EQ(unlimited.kind, kActionChooseTeam) << "capacity 0 sets no limit";
  EXPECT_EQ(unlimited.value, 1);
}

TEST_F(FrontEndInput, TheNearestFlagWithin30PixelsIsHit) {
  struct Case {
    const char* name;
    std::vector<EntryPoint> points;
    std::int32_t hit;
  };
  // All cases are hit at (400, 200). The flags at 412, 410 and 390 are 12, 10 and 10 pixels away,
  // those at rows 210 and 230 are 10 and 30 away, and the one at 369 is 31 away. The limit of 30
  // is inclusive, and a tie goes to the flag listed first.
  const Case cases[] = {
      {"10 beats 12", {FlagAt(5, 1, 412, 200), FlagAt(6, 1, 400, 210), FlagAt(7, 1, 369, 200)}, 6},
      {"12 alone", {FlagAt(5, 1, 412, 200), FlagAt(7, 1, 369, 200)}, 5},
      {"31 is too far", {FlagAt(7, 1, 369, 200)}, -1},
      {"30 is near enough", {FlagAt(8, 2, 400, 230)}, 8},
      {"equal distances: the earlier one", {FlagAt(9, 1, 410, 200), FlagAt(10, 1, 390, 200)}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each Update replaces the flags of the case before. The test never leaves the first page, so
    // the hit check works from the stored snapshot and not from the page shown.
    front_end_.Update(EntrySnapshot(1, c.points), 10);
    EXPECT_EQ(front_end_.HitEntryPoint(400, 200), c.hit);
  }
  // The flag is only 2 pixels from the point tested, well within reach, but 290 is left of the
  // map's first column at 291.
  front_end_.Update(EntrySnapshot(1, {FlagAt(5, 1, 292, 5)}), 10);
  EXPECT_EQ(front_end_.HitEntryPoint(290, 5), -1) << "outside the map";
  FrontEndSnapshot no_land = EntrySnapshot(1, {FlagAt(5, 1, 300, 20)});
  // The point tested is the flag's own pixel, so on a land of normal size this would be a hit.
  no_land.land_width = 0.0f;
  front_end_.Update(no_land, 10);
  EXPECT_EQ(front_end_.HitEntryPoint(300, 20), -1) << "no map: every flag lies off the page";
}

TEST_F(FrontEndInput, EntryClicksWaitForTheVehicleAndRefuseForeignFlags) {
  FrontEndSnapshot s = EntrySnapshot(1, {FlagAt(40, 1, 400, 200), FlagAt(41, 2, 500, 100)});
  // The wait includes its last moment: a click at 5000 is still refused, and the message goes away
  // with the Update at 5001.
  s.spawn_wait_until = 5000;
  ReachEntryPage(s);

  EXPECT_EQ(Send(Click(400, 200), 5000).kind, kActionNone);
  EXPECT_EQ(front_end_.EntryMessage(),
            "Your government is still processing your request for a new vehicle, please be patient...");
  front_end_.Update(s, 5000);
  EXPECT_NE(front_end_.EntryMessage(), "") << "kept until the wait time has passed";
  front_end_.Update(s, 5001);
  EXPECT_EQ(front_end_.EntryMessage(), "") << "the still-processing text expires by itself";

  // Flag 41 belongs to team 2 while the player is on team 1. This message replaces the waiting one
  // and is gone once an entry is accepted.
  EXPECT_EQ(Send(Click(500, 100), 6000).kind, kActionNone);
  EXPECT_EQ(front_end_.EntryMessage(),
            "That's not your base!  Choose an entry point by selecting a flag of your team color on the map.");

  // This click on the page sets the vehicle to 1, the number that the entry request below carries
  // as second_value beside the flag's id in value.
  const FrontEndAction scout_toggle = Send(Click(230, 180), 6000);
  EXPECT_EQ(scout_toggle.sound, kSoundClick);
  EXPECT_EQ(front_end_.Vehicle(), 1u);
  // Five pixels off in each direction is a distance of about 7, so the click still reaches flag
  // 40.
  const FrontEndAction entry = Send(Click(405, 195), 6000);
  EXPECT_EQ(entry.kind, kActionRequestEntry);
  EXPECT_EQ(entry.value, 40);
  EXPECT_EQ(entry.second_value, 1);
  EXPECT_EQ(entry.sound, kSoundClick);
  EXPECT_EQ(front_end_.EntryMessage(), "");

  // A pending spawn blocks clicks on its own, even though the wait time is long over at 7000.
  s.spawn_pending = true;
  front_end_.Update(s, 7000);
  EXPECT_EQ(Send(Click(400, 200), 7000).kind, kActionNone) << "a spawn request is outstanding";

  // The map toggle hides the entry map's flags from clicks.
  s.spawn_pending = false;
  // The pending flag has to be cleared first; otherwise the refusal below would not prove anything
  // about the map toggle.
  front_end_.Update(s, 7000);
  Send(KeyPress(ui::kUiKeyM), 7000);
  EXPECT_TRUE(front_end_.IsMapShown());
  EXPECT_EQ(Send(Click(400, 200), 7000).kind, kActionNone);
}

TEST_F(FrontEndInput, WithoutFocusOnlyThePointerIsFollowed) {
  ReachEntryPage(EntrySnapshot(1, {FlagAt(40, 1, 400, 200)}));
  Send(testing::Focus(false));
  Send(PointerAt(401, 201));
  EXPECT_EQ(front_end_.HoveredEntryPoint(), 40) << "pointer moves still update the hover state";
  // The click would be accepted with focus: the same one, at the same time of 9000, gives an entry
  // request at the end of this test.
  EXPECT_EQ(Send(Click(400, 200), 9000).kind, kActionNone);
  // Without a vehicle Escape would normally disconnect, so an unchanged page shows that the key
  // was dropped.
  EXPECT_EQ(Send(KeyPress(ui::kUiKeyEscape)).kind, kActionNone);
  EXPECT_EQ(front_end_.Page(), kPageEntry);
  Send(testing::Focus(true));
  EXPECT_EQ(Send(Click(400, 200), 9000).kind, kActionRequestEntry);
}

TEST_F(FrontEndInput, NavigationButtonsAndTheTeamlessEntryButton) {
  ReachTeamsPage(TeamsSnapshot(1, 1, 0));
  // Own team 0 again. The button is hit in its middle, so the missing team is the only reason for
  // the silence.
  const FrontEndAction none = Send(Click(8 + 43, 470));
  EXPECT_EQ(none.sound, kSoundNone) << "the entry button does nothing without a team";
  EXPECT_EQ(front_end_.Page(), kPageTeams);

  // The clicks from here on aim near the buttons' edges: 277 is this one's left edge, and 97 + 86
  // = 183 is just short of the next button at 187. Rows 463 and 476 both count as inside.
  const FrontEndAction stats = Send(Click(277, 463));
  EXPECT_EQ(stats.sound, kSoundClick);
  EXPECT_EQ(front_end_.Page(), kPageYourStats);
  Send(Click(97 + 86, 476));
  EXPECT_EQ(front_end_.Page(), kPageTeams);

  // The team is taken from the latest snapshot, so this Update alone brings the entry button to
  // life.
  front_end_.Update(TeamsSnapshot(1, 1, 2), 600);
  Send(Click(8, 470));
  EXPECT_EQ(front_end_.Page(), kPageEntry);
}

TEST_F(FrontEndInput, ChatLinesFromTheMessagePanel) {
  ReachTeamsPage(TeamsSnapshot(1, 1, 1));
  // The first Enter comes before any text and its action is not looked at. The second one sends
  // the line and empties the entry, without the click sound that other accepted actions give.
  Send(KeyPress(ui::kUiKeyEnter));
  Send(Typed("gg all"));
  const FrontEndAction chat = Send(KeyPress(ui::kUiKeyEnter));
  EXPECT_EQ(chat.kind, kActionSendChat);
  EXPECT_EQ(chat.text, "gg all");
  EXPECT_EQ(chat.sound, kSoundNone);
  EXPECT_TRUE(front_end_.Messages().entry.empty());
}

}  // namespace
}  // namespace quorvel::client::frontend
