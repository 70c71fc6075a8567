/*
 * Drives an InfoPages object with clicks, keys and server packets, then reads back its state or
 * the pixels it drew. Times are passed in as milliseconds, so typing effects and timeouts run
 * without waiting. Selecting the statistics page queues a request that TakeStatsRequest hands out
 * once, and OnStatsReply files the answer under handle and kind. Draw does more than paint: it
 * also expires a request that got no answer, and the briefing tests draw before they use link
 * areas. The documents are written to the fixture's own folder, so the expected pages and links
 * follow from the texts there.
 */
#include "frontend/info_pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/protocol/server_messages.h"
#include "net/session/game_session.h"
#include "tests/frontend/front_end_fixture.h"
#include "tests/ui/ui_test_folder.h"

namespace quorvel::client::frontend {
namespace {

using testing::Click;
using testing::KeyPress;
using testing::PointerAt;
using testing::Typed;

namespace protocol = server::protocol;

// Lays the pairs out as key, zero byte, value, zero byte: {"kills", "3"} becomes 8 bytes. The
// default id is the one the page takes as statistics; passing another builds a reply it must
// ignore.
net::Packet StatsReply(const std::vector<std::pair<std::string, std::string>>& pairs, std::uint32_t id = 3) {
  protocol::StringValueMessage message;
  message.id = id;
  for (const auto& [key, value] : pairs) {
    message.bytes.insert(message.bytes.end(), key.begin(), key.end());
    message.bytes.push_back(0);
    message.bytes.insert(message.bytes.end(), value.begin(), value.end());
    message.bytes.push_back(0);
  }
  return {54, message};
}

// The tests use this packet as the sign of a new world, so its content does not matter.
net::Packet WorldStats() { return {22, protocol::WorldStatsMessage{}}; }

net::Packet Player(bool guest) { return {23, protocol::PlayerMessage{7, guest}}; }

// Both edges of the rectangle belong to it, and it must lie inside the canvas because nothing is
// clipped here. Index 0 counts as not drawn.
bool Inked(const ui::UiCanvas& canvas, const ui::UiRect& rect) {
  for (std::int32_t y = rect.y0; y <= rect.y1; ++y) {
    for (std::int32_t x = rect.x0; x <= rect.x1; ++x) {
      if (canvas.Indices()[static_cast<std::size_t>(y) * canvas.Width() + x] != 0) return true;
    }
  }
  return false;
}

// One pixel of the exact palette index is enough, so a letter is found without knowing its shape.
bool HasColour(const ui::UiCanvas& canvas, const ui::UiRect& rect, std::uint8_t colour) {
  for (std::int32_t y = rect.y0; y <= rect.y1; ++y) {
    for (std::int32_t x = rect.x0; x <= rect.x1; ++x) {
      if (canvas.Indices()[static_cast<std::size_t>(y) * canvas.Width() + x] == colour) return true;
    }
  }
  return false;
}

class InfoPagesTest : public ::testing::Test {
 protected:
  InfoPagesTest() : assets_(folder_.Root()), pages_(assets_), canvas_(assets_.Palette(), 640, 480, false) {
    // The links cover both ways to name a target. "repair.html" has no folder and takes that of
    // its document, giving bases/repair.html, while "utility/skypump.html" is used as it stands.
    // The latter is never written, which makes it the missing document.
    WriteDoc("bases/energy.html",
             "<HEAD NEXT=\"bases/repair.html\" AUG=\"unit/energy\"><TITLE>Power</TITLE></HEAD>"
             "Feeds <A HREF=\"repair.html\">pads</A> and <A HREF=\"utility/skypump.html\">pumps</A>.");
    WriteDoc("bases/repair.html", "<HEAD PREV=\"energy.html\"><TITLE>Repair</TITLE></HEAD>Mends.");
    // 300 letters without a space can only be wrapped inside the word. They make four lines, so a
    // full line holds between 75 and 99 letters.
    WriteDoc("vehicles/tank.html", "<HEAD><TITLE>Tank</TITLE></HEAD>" + std::string(300, 'w'));
  }

  void WriteDoc(const std::string& path, const std::string& text) {
    const std::filesystem::path file = folder_.Root() / "docs" / path;
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a page reads it.
    std::ofstream(file, std::ios::binary) << text;
  }

  std::uint8_t Ramp(std::int32_t ramp, double level) const { return ui::UiColorRamp(assets_.Palette(), ramp, level); }

  // Members are built in this order whatever the initialiser list says: the assets need the
  // folder, and the pages and the canvas need the assets. Moving one up would hand out an object
  // that does not exist yet.
  ui::testing::UiTestFolder folder_{testing::PointerPicture()};
  ui::UiAssets assets_;
  InfoPages pages_;
  ui::UiCanvas canvas_;
};

TEST_F(InfoPagesTest, StatisticsPageAsksAgainOnEveryVisit) {
  EXPECT_EQ(pages_.Page(), kInfoCredits);
  pages_.SelectPage(kInfoStatistics, "Bob", 1000);
  // Taking the request also clears it, so a caller that polls every frame sends it once. A visit
  // always starts with the current figures, hence the true.
  EXPECT_EQ(pages_.TakeStatsRequest(), (StatsRequest{"Bob", true}));
  EXPECT_FALSE(pages_.TakeStatsRequest().has_value());
  EXPECT_EQ(pages_.StatusText(), "Requesting Refresh");
  EXPECT_EQ(pages_.RequestTime(), 1000u);

  // "Overall" asks for the overall figures; a second click before the take replaces the first.
  EXPECT_TRUE(pages_.HandleInput(Click(500, 435), 1100));
  EXPECT_TRUE(pages_.HandleInput(Click(400, 435), 1150));
  EXPECT_EQ(pages_.TakeStatsRequest(), (StatsRequest{"Bob", false}));
  // No button lies here, so the page reports the click as not its own.
  EXPECT_FALSE(pages_.HandleInput(Click(300, 435), 1200));

  pages_.SelectPage(kInfoStatistics, "Bob", 1300);
  // The overall figures were chosen last, but a new visit goes back to the current ones.
  EXPECT_TRUE(pages_.ShowsCurrent());
  EXPECT_EQ(pages_.TakeStatsRequest(), (StatsRequest{"Bob", true}));
}

TEST_F(InfoPagesTest, RepliesFillTheStoreAndAWorldDropsOnlyCurrentFigures) {
  pages_.SelectPage(kInfoStatistics, "Bob", 1000);
  // A reply without $TYPE, or with an empty one, is filed as current; "overall stat" files it as
  // overall. This one matches the handle and kind on show, so it also answers the open request.
  pages_.OnStatsReply(StatsReply({{"$NAME", "Bob"}, {"kills", "3"}}), 1200);
  EXPECT_EQ(pages_.StatusText(), "Refresh Recieved");
  EXPECT_EQ(pages_.RequestTime(), 0u);
  EXPECT_EQ(pages_.StatusTime(), 1200u);

  // Another kind or handle is stored silently: only the typing restarts.
  pages_.OnStatsReply(StatsReply({{"$NAME", "Bob"}, {"$TYPE", "overall stat"}, {"kills", "40"}}), 1300);
  pages_.OnStatsReply(StatsReply({{"$NAME", "Cy"}, {"$TYPE", ""}}), 1350);
  pages_.OnStatsReply(StatsReply({{"$NAME", "Dee"}}, 4), 1360);  // another id: not statistics
  EXPECT_EQ(pages_.StatusText(), "Refresh Recieved");
  EXPECT_EQ(pages_.StatusTime(), 1350u);
  // Bob current, Bob overall and Cy current. Dee's reply had the wrong id, so it was not stored
  // and did not move the status time to 1360.
  ASSERT_EQ(pages_.StatsStore().size(), 3u);
  // Index 2 because the "$" pairs are stored too, in the order in which they arrived.
  EXPECT_EQ(pages_.StatsStore().at({"Bob", false}).at(2).second, "40");
  EXPECT_TRUE(pages_.StatsStore().contains({"Cy", true}));

  // A second reply replaces the first completely.
  pages_.OnStatsReply(StatsReply({{"$NAME", "Bob"}, {"deaths", "1"}}), 1400);
  EXPECT_EQ(pages_.StatsStore().at({"Bob", true}), (StatsPairs{{"$NAME", "Bob"}, {"deaths", "1"}}));

  pages_.RequestRefresh(1500);
  // An empty name means failure: the open request ends and the stored figures stay as they were.
  pages_.OnStatsReply(StatsReply({{"$NAME", ""}}), 1600);
  EXPECT_EQ(pages_.StatusText(), "Refresh Failed!");
  EXPECT_EQ(pages_.RequestTime(), 0u);
  EXPECT_EQ(pages_.StatsStore().size(), 3u);

  pages_.RequestRefresh(1700);
  pages_.OnStatsReply(WorldStats(), 1800);
  // Bob's and Cy's current figures belong to the old world and go, Bob's overall figures stay. The
  // status and the request not yet taken are cleared as well.
  EXPECT_EQ(pages_.StatsStore().size(), 1u);
  EXPECT_TRUE(pages_.StatsStore().contains({"Bob", false}));
  EXPECT_EQ(pages_.StatusText(), "");
  EXPECT_EQ(pages_.RequestTime(), 0u);
  EXPECT_FALSE(pages_.TakeStatsRequest().has_value());

  pages_.OnStatsReply(Player(true), 1900);
  EXPECT_TRUE(pages_.IsGuest());
  pages_.Reset();
  EXPECT_FALSE(pages_.IsGuest());
  EXPECT_TRUE(pages_.StatsStore().empty());
  EXPECT_EQ(pages_.StatsHandle(), "");
  // Reset forgets the player's data but leaves the selected page alone.
  EXPECT_EQ(pages_.Page(), kInfoStatistics);
}

TEST_F(InfoPagesTest, RepliesForOtherHandlesAreBounded) {
  std::vector<std::string> logged;
  pages_.SetLogSink([&logged](const std::string& line) { logged.push_back(line); });
  pages_.SelectPage(kInfoStatistics, "me", 1000);
  pages_.OnStatsReply(StatsReply({{"$NAME", "me"}}), 1001);  // the oldest, but on show
  const std::size_t others = InfoPages::kMaxStoredStats + 5;
  for (std::size_t i = 0; i < others; ++i) {
    pages_.OnStatsReply(StatsReply({{"$NAME", "p" + std::to_string(i)}}), 1002 + i);
  }
  EXPECT_EQ(pages_.StatsStore().size(), InfoPages::kMaxStoredStats);
  // "me" and the kMaxStoredStats + 5 others are 6 more than the store can hold. "me" is the oldest
  // but on show and therefore spared, so p0 to p5 go and p6 is the oldest of the rest.
  EXPECT_EQ(pages_.DroppedStatsReplies(), 6u);
  // Six replies were dropped but one line logged, so a flood of replies does not flood the log.
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_TRUE(pages_.StatsStore().contains({"me", true}));
  EXPECT_FALSE(pages_.StatsStore().contains({"p5", true}));
  EXPECT_TRUE(pages_.StatsStore().contains({"p6", true}));
  // A refreshed reply counts as new and outlives older ones.
  pages_.OnStatsReply(StatsReply({{"$NAME", "p6"}}), 5000);
  // The store is full, so this reply pushes one out. p6 was refreshed just before, which leaves p7
  // as the oldest.
  pages_.OnStatsReply(StatsReply({{"$NAME", "new"}}), 5001);
  EXPECT_TRUE(pages_.StatsStore().contains({"p6", true}));
  EXPECT_FALSE(pages_.StatsStore().contains({"p7", true}));
}

TEST_F(InfoPagesTest, StatusLineTypesOutAndTimesOut) {
  pages_.SelectPage(kInfoStatistics, "Bob", 1000);
  pages_.OnStatsReply(StatsReply({{"$NAME", "Bob"}}), 2000);
  ASSERT_EQ(pages_.StatusText(), "Refresh Recieved");
  // Letters are cells of 6 by 10 pixels starting at x 382. "Refresh Recieved" has 16 of them, so
  // the last is letter 15, from x 472 to 477.
  const auto letter = [](std::int32_t i) { return ui::UiRect{382 + 6 * i, 410, 387 + 6 * i, 419}; };
  struct Case {
    std::uint64_t at;
    bool first;
    bool second;
    bool last;
  };
  // Letter i shows once more than 25 * (i + 1) ms have passed since the status time of 2000: the
  // first at 2026, the second at 2051 and the last at 2401, each with the millisecond before it as
  // the counter-check.
  const Case cases[] = {
      {2000, false, false, false}, {2025, false, false, false}, {2026, true, false, false},
      {2051, true, true, false},   {2400, true, true, false},   {2401, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    pages_.Draw(canvas_, nullptr, c.at);
    EXPECT_EQ(Inked(canvas_, letter(0)), c.first);
    EXPECT_EQ(Inked(canvas_, letter(1)), c.second);
    EXPECT_EQ(Inked(canvas_, letter(15)), c.last);
  }
  // Settled letters are drawn at 0.8 of ramp 6; a letter 100 ms in is at half.
  pages_.Draw(canvas_, nullptr, 2000 + 25 + 600);
  EXPECT_TRUE(HasColour(canvas_, letter(0), Ramp(6, 0.8)));
  // Earlier than the draw before it, so the brightness must follow from the time passed in and not
  // from what was drawn last.
  pages_.Draw(canvas_, nullptr, 2000 + 25 + 100);
  EXPECT_TRUE(HasColour(canvas_, letter(0), Ramp(6, 0.5)));

  // The limit is 10000 ms and must be exceeded: 20000 is still waiting, 20001 has failed. The
  // failure text then types out from the time of that draw.
  pages_.RequestRefresh(10000);
  pages_.Draw(canvas_, nullptr, 20000);
  EXPECT_EQ(pages_.StatusText(), "Requesting Refresh");
  pages_.Draw(canvas_, nullptr, 20001);
  EXPECT_EQ(pages_.StatusText(), "Refresh Failed!");
  EXPECT_EQ(pages_.RequestTime(), 0u);
  EXPECT_EQ(pages_.StatusTime(), 20001u);
}

TEST_F(InfoPagesTest, StatisticsLayoutStopsAtTheControlText) {
  pages_.SelectPage(kInfoStatistics, "Bob", 1000);
  pages_.OnStatsReply(StatsReply({{"$NAME", "x"}, {"$TYPE", ""}}), 1001);
  pages_.OnStatsReply(
      StatsReply({{"$NAME", "Bob"}, {"$TYPE", "current game stat"}, {"a", "1"}, {"$CTRL", "note"}, {"b", "2"}}), 1002);
  pages_.Draw(canvas_, nullptr, 1002);
  const std::uint8_t row = Ramp(6, 0.8);
  EXPECT_TRUE(HasColour(canvas_, {55, 60, 60, 69}, row));    // key a, first row: "$" pairs are skipped
  EXPECT_TRUE(HasColour(canvas_, {205, 60, 210, 69}, row));  // its value
  // Rows are 10 pixels apart, so the control text takes the row at y 70 and pair b would have come
  // at y 80.
  EXPECT_TRUE(Inked(canvas_, {55, 70, 80, 79}));             // the control text
  EXPECT_FALSE(Inked(canvas_, {55, 80, 400, 100}));          // and nothing after it
}

TEST_F(InfoPagesTest, SquadFormTyping) {
  pages_.SelectPage(kInfoSquads, "Bob", 0);
  EXPECT_TRUE(pages_.HandleInput(Click(40, 60), 0));  // "Form A Squad"
  EXPECT_EQ(pages_.SquadAction(), 1);
  EXPECT_TRUE(pages_.HandleInput(Click(300, 95), 0));  // field 0
  EXPECT_EQ(pages_.SquadField(), 0);
  // The two control characters and both bytes of the accented letter are dropped. Of the remaining
  // 32 characters the field takes 24: "ab" and 22 of the 30 n.
  EXPECT_TRUE(pages_.HandleInput(Typed("ab\x01\x7f\xC3\xA9" + std::string(30, 'n')), 0));
  EXPECT_EQ(pages_.SquadFields()[0], "ab" + std::string(22, 'n'));
  EXPECT_TRUE(pages_.HandleInput(KeyPress(ui::kUiKeyBackspace), 0));
  EXPECT_EQ(pages_.SquadFields()[0].size(), 23u);

  EXPECT_TRUE(pages_.HandleInput(KeyPress(ui::kUiKeyTab), 0));
  EXPECT_TRUE(pages_.HandleInput(Typed(std::string(70, 'c')), 0));
  EXPECT_EQ(pages_.SquadFields()[1].size(), 70u);
  // Tab wraps round: three presses from field 1 arrive at field 0.
  for (int i = 0; i < 3; ++i) pages_.HandleInput(KeyPress(ui::kUiKeyTab), 0);
  EXPECT_EQ(pages_.SquadField(), 0);

  EXPECT_TRUE(pages_.HandleInput(KeyPress(ui::kUiKeyEnter), 0));
  // Enter acts like "Okay!": it leaves the field and shows the answer. With no field selected the
  // page then refuses typed text, so the caller can use it elsewhere.
  EXPECT_EQ(pages_.SquadField(), -1);
  EXPECT_EQ(pages_.SquadMessage(), "Squad services are not available on this server.");
  EXPECT_FALSE(pages_.HandleInput(Typed("zz"), 0));  // no field: not for this page

  // "Clear" empties the fields and the answer but keeps the selected field.
  EXPECT_TRUE(pages_.HandleInput(Click(300, 150), 0));  // field 1
  EXPECT_TRUE(pages_.HandleInput(Click(280, 305), 0));
  EXPECT_EQ(pages_.SquadField(), 1);
  EXPECT_EQ(pages_.SquadFields()[0], "");
  EXPECT_EQ(pages_.SquadMessage(), "");
  EXPECT_TRUE(pages_.HandleInput(Click(220, 305), 0));  // "Okay!"
  EXPECT_EQ(pages_.SquadField(), -1);
  EXPECT_EQ(pages_.SquadMessage(), "Squad services are not available on this server.");

  // The 70-character charter shows its last 62 characters and the caret, inside its box.
  pages_.HandleInput(Click(300, 150), 0);
  pages_.HandleInput(Typed(std::string(70, 'c')), 0);
  pages_.Draw(canvas_, nullptr, 0);
  // 62 letters of 6 pixels run from x 209 to 580 and the caret cell ends at 586. From 587 on no
  // text colour may appear, whereas all 70 letters would have reached x 628.
  EXPECT_TRUE(Inked(canvas_, {209, 142, 209 + 6 * 62 + 5, 151}));
  EXPECT_FALSE(HasColour(canvas_, {209 + 6 * 63, 142, 590, 151}, Ramp(17, 0.8)));
}

TEST_F(InfoPagesTest, GuestsCannotUseTheForm) {
  pages_.OnStatsReply(Player(true), 0);
  pages_.SelectPage(kInfoSquads, "guest", 0);
  EXPECT_TRUE(pages_.HandleInput(Click(40, 60), 0));
  // The same points hit a field and the "Okay!" button in the typing test above. For a guest they
  // are not taken, so no field can be selected.
  EXPECT_FALSE(pages_.HandleInput(Click(300, 95), 0));
  EXPECT_EQ(pages_.SquadField(), -1);
  EXPECT_FALSE(pages_.HandleInput(Click(220, 305), 0));
  pages_.Draw(canvas_, nullptr, 0);
  // No form boxes: the guest text starts at y 75 instead.
  EXPECT_FALSE(HasColour(canvas_, {205, 88, 590, 110}, Ramp(17, 0.2)));
  EXPECT_TRUE(Inked(canvas_, {205, 75, 590, 84}));
}

TEST_F(InfoPagesTest, BriefingOpensTheFirstDocumentOnceAndFollowsLinks) {
  pages_.SelectPage(kInfoUnitsBriefing, "Bob", 0);
  EXPECT_EQ(pages_.Document().path, "bases/energy.html");
  EXPECT_EQ(pages_.Document().entity_type, 25);
  pages_.Draw(canvas_, nullptr, 0);

  // "Feeds pads and pumps.": runs "Feeds ", "pads", " and ", "pumps" and ".".
  const std::vector<BriefingLinkArea>& links = pages_.Links();
  // An assertion, because the lines below index the list and would read past its end if a link
  // were missing.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].target, "bases/repair.html");
  // "Feeds " is 6 letters, so "pads" starts 36 pixels after the margin at 52 and its 4 letters
  // cover x 88 to 111. "pumps" follows 15 letters in and covers 142 to 171.
  EXPECT_EQ(links[0].area, (ui::UiRect{52 + 36, 288, 52 + 36 + 23, 297}));
  EXPECT_EQ(links[1].target, "utility/skypump.html");
  EXPECT_EQ(links[1].area, (ui::UiRect{52 + 6 * 15, 288, 52 + 6 * 20 - 1, 297}));
  EXPECT_TRUE(HasColour(canvas_, links[0].area, Ramp(6, 0.8)));
  EXPECT_TRUE(HasColour(canvas_, {52, 288, 52 + 35, 297}, Ramp(1, 0.8)));
  // x 100 lies within "pads". The pointer only marks the link, and the next draw shows it at full
  // brightness instead of 0.8.
  pages_.HandleInput(PointerAt(100, 292), 0);
  pages_.Draw(canvas_, nullptr, 0);
  EXPECT_TRUE(HasColour(canvas_, links[0].area, Ramp(6, 1.0)));

  // A link to a missing document throws and leaves the page as it was.
  EXPECT_THROW(pages_.HandleInput(Click(150, 292), 0), std::runtime_error);
  EXPECT_EQ(pages_.Document().path, "bases/energy.html");

  EXPECT_TRUE(pages_.HandleInput(Click(100, 292), 0));
  EXPECT_EQ(pages_.Document().path, "bases/repair.html");
  EXPECT_TRUE(pages_.HandleInput(KeyPress(ui::kUiKeyRight), 0));  // no next link: stays
  EXPECT_EQ(pages_.Document().path, "bases/repair.html");
  EXPECT_TRUE(pages_.HandleInput(KeyPress(ui::kUiKeyLeft), 0));
  EXPECT_EQ(pages_.Document().path, "bases/energy.html");

  // Later visits keep the document in view.
  pages_.HandleInput(Click(600, 210), 0);  // the next button: no next link
  // The click above started from bases/energy.html, whose NEXT names bases/repair.html. That makes
  // the document in view differ from the first one, so the check after this round trip can tell
  // keeping from reopening.
  pages_.SelectPage(kInfoCredits, "Bob", 0);
  pages_.SelectPage(kInfoUnitsBriefing, "Bob", 0);
  EXPECT_EQ(pages_.Document().path, "bases/repair.html");

  // The vehicles category: 300 letters make four lines; the keys scroll them.
  EXPECT_TRUE(pages_.HandleInput(Click(20, 20), 0));
  EXPECT_EQ(pages_.Category(), 2u);
  EXPECT_EQ(pages_.Document().lines.size(), 4u);
  EXPECT_THROW(pages_.HandleInput(Click(200, 20), 0), std::runtime_error);  // utility: no document here
  // Opening the document failed, so the category must not have moved on without it.
  EXPECT_EQ(pages_.Category(), 2u);
}

TEST_F(InfoPagesTest, ResourcesAndCreditsPagesDraw) {
  pages_.SelectPage(kInfoTeamResources, "Bob", 0);
  // Without a session there are no units to count, yet the page must still draw its summary boxes.
  pages_.Draw(canvas_, nullptr, 0);
  EXPECT_TRUE(Inked(canvas_, {12, 223, 142, 264}));  // the first summary box

  GameSession session("no-data-folder");
  session.local_player_id = 4;
  session.players[4].team = 1;
  // The team is looked up through the local player's entry, so the id and the key in players must
  // agree. The check stops the test early if they do not.
  ASSERT_EQ(session.LocalTeam(), 1);
  net::Update batch;
  batch.sequence = 5;
  net::EntityUpdate& tank = batch.updates.emplace_back();
  tank.entity_id = 9;
  tank.component_mask = 1;
  tank.unit = 0;
  tank.team = 1;
  tank.identity_flag = true;
  session.entities.ApplyBatch(batch, 1);
  pages_.Draw(canvas_, &session, 0);
  // Four letters of 6 pixels are 24 wide, hence 254 to 277. The percentage below has six
  // characters and so spans 36 pixels.
  EXPECT_TRUE(HasColour(canvas_, {254, 142, 254 + 23, 151}, Ramp(15, 0.9)));  // "Tank" in the team's colour
  EXPECT_TRUE(Inked(canvas_, {530, 142, 530 + 35, 151}));                     // 100.00 percent

  pages_.SelectPage(kInfoCredits, "Bob", 0);
  EXPECT_NO_THROW(pages_.Draw(canvas_, nullptr, 0));
}

}  // namespace
}  // namespace quorvel::client::frontend
