// The information pages inside the front end: navigation, statistics requests
// and the squads form's hold on the keyboard.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "net/protocol/server_messages.h"
#include "tests/frontend/front_end_fixture.h"

namespace quorvel::client::frontend {
namespace {

using testing::Click;
using testing::KeyPress;
using testing::Typed;

// Keeps its own members instead of using FrontEndTest, because this front end is created with the
// name "Ace", which the statistics request has to carry.
class FrontEndInfo : public ::testing::Test {
 protected:
  FrontEndInfo() : assets_(folder_.Root()), front_end_(assets_, "game.example.net", "Ace") {
    front_end_.OnConnectionPhase(net::kStateReady, "", 0);
    front_end_.Update(testing::TeamsSnapshot(1, 1, 1), 500);
  }

  FrontEndAction Send(const ui::UiEvent& event, std::uint64_t now = 1000) { return front_end_.HandleInput(event, now); }
  // The navigation buttons: 2 squads, 3 your stats, 4 team stats, 5 units info, 6 credits.
  FrontEndAction Navigate(int button, std::uint64_t now = 1000) {
    // Left edges of the buttons, indexed without a range check. Adding 40 lands inside the button:
    // Navigate(3) clicks at 277 + 40 = 317. Entries 0 and 1 are the entry and teams buttons.
    constexpr std::int32_t kX[7] = {8, 97, 187, 277, 367, 457, 546};
    return Send(Click(kX[button] + 40, 470), now);
  }

  ui::testing::UiTestFolder folder_{testing::PointerPicture()};
  ui::UiAssets assets_;
  FrontEnd front_end_;
};

TEST_F(FrontEndInfo, StatisticsPageAsksForTheAccountsFigures) {
  const FrontEndAction asked = Navigate(3);
  EXPECT_EQ(front_end_.Page(), kPageYourStats);
  EXPECT_EQ(front_end_.Info().Page(), kInfoStatistics);
  EXPECT_EQ(asked.kind, kActionRequestStatistics);
  EXPECT_EQ(asked.text, "Ace");
  // Opening the page asks with value 1; the click at (500, 435) below asks again with 0.
  EXPECT_EQ(asked.value, 1);
  EXPECT_EQ(asked.sound, kSoundClick);

  const FrontEndAction overall = Send(Click(500, 435));
  EXPECT_EQ(overall.kind, kActionRequestStatistics);
  EXPECT_EQ(overall.value, 0);
  EXPECT_EQ(Send(Click(300, 300)).kind, kActionNone);

  // A reply lands through the observer's call; a new connection forgets it.
  server::protocol::StringValueMessage reply{3, {'$', 'N', 'A', 'M', 'E', 0, 'A', 'c', 'e', 0}};
  // The reply's bytes are the key $NAME and the value Ace, each ended by a zero byte, and they
  // make one entry in the store.
  front_end_.Info().OnStatsReply({54, reply}, 1100);
  EXPECT_EQ(front_end_.Info().StatsStore().size(), 1u);
  front_end_.Connect("other.example.net");
  EXPECT_TRUE(front_end_.Info().StatsStore().empty());
}

TEST_F(FrontEndInfo, SquadFieldsTakeTheKeyboardFromTheChatLine) {
  // Unlike the statistics page, opening the squads page sends no request.
  EXPECT_EQ(Navigate(2).kind, kActionNone);
  EXPECT_EQ(front_end_.Info().Page(), kInfoSquads);
  EXPECT_EQ(Send(Click(40, 60)).sound, kSoundClick);  // "Form A Squad"
  Send(Click(300, 95));                               // "Squad Name"
  // Typed text goes to the field clicked last, so both clicks above must come first. The chat
  // entry is checked below to prove that the text did not land there as well.
  const FrontEndAction typed = Send(Typed("Wolves"));
  EXPECT_EQ(typed.kind, kActionNone);
  EXPECT_EQ(typed.sound, kSoundKeyPress);
  EXPECT_EQ(front_end_.Info().SquadFields()[0], "Wolves");
  EXPECT_TRUE(front_end_.Messages().entry.empty());
  // Enter answers in the form instead of sending a chat line.
  EXPECT_EQ(Send(KeyPress(ui::kUiKeyEnter)).kind, kActionNone);
  EXPECT_EQ(front_end_.Info().SquadMessage(), "Squad services are not available on this server.");
}

TEST_F(FrontEndInfo, BriefingFailuresReachTheCallerAndPagesDraw) {
  EXPECT_THROW(Navigate(5), std::runtime_error);  // no "docs" in this folder
  // The page has already changed when the exception comes out, so a caller that catches it is left
  // on the units page without a document.
  EXPECT_EQ(front_end_.Page(), kPageUnitsInfo);
  const std::filesystem::path doc = folder_.Root() / "docs" / "bases" / "energy.html";
  std::filesystem::create_directories(doc.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the page reads it.
  std::ofstream(doc, std::ios::binary) << "<HEAD><TITLE>Power</TITLE></HEAD>Cells.";
  // Clicking the button of the page already shown loads the document again.
  Navigate(5);
  EXPECT_EQ(front_end_.Info().Document().title, "Power");

  ui::UiCanvas canvas(assets_.Palette(), 640, 480, false);
  // Navigate stands outside the no-throw check, so button 5 relies on the file written above.
  for (int button = 2; button <= 6; ++button) {
    SCOPED_TRACE(button);
    Navigate(button);
    EXPECT_NO_THROW(front_end_.Draw(canvas, testing::TeamsSnapshot(1, 1, 1), 2000, true));
  }
  // The loop ended on the credits page, so this call must work whichever page is current.
  EXPECT_NO_THROW(front_end_.DrawUnitsInfo(canvas, true));
}

}  // namespace
}  // namespace quorvel::client::frontend
