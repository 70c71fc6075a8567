/*
 * Checks how the HUD turns session data into player list text, pixels and row counts, and also
 * covers network statistics, the overlay key and the model preview camera. The list tests fill a
 * GameSession, build a PlayerListSnapshot from it, then inspect its entries or draw them on a 640
 * by 480 canvas and compare pixels. A snapshot can also be built with a fit taken from the canvas
 * and font, which cuts it to what the screen shows. Fault counters and the fault log outlive a
 * single test, so they are compared as differences and the log callback is removed after use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/session/game_session.h"
#include "tests/ui/ui_test_folder.h"
#include "ui/hud/hud.h"
#include "ui/hud/hud_diagnostics.h"
#include "ui/hud/player_list.h"
#include "ui/ui_assets.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

// The counts default to zero, so a test names only those it checks. `current` becomes the
// snapshot's `kills`, while `kills` and `deaths` feed the ratio in the score text.
PlayerRecord Roster(std::uint32_t id, std::uint32_t team, std::string name, std::uint32_t kills = 0,
                    std::uint32_t deaths = 0, std::uint32_t current = 0) {
  PlayerRecord p;
  p.player_id = id;
  p.team = team;
  p.name = std::move(name);
  p.kills = kills;
  p.deaths = deaths;
  p.current_kills = current;
  return p;
}

TEST(PlayerLists, SnapshotFromTheRoster) {
  GameSession session("no_data_folder");
  session.local_player_id = 1;
  session.own_vehicle_id = 100;
  session.team_info.teams[0].value = 1;
  session.team_info.teams[0].texts[0] = "Reds";
  session.team_info.teams[1].value = 2;
  session.team_info.teams[1].texts[0] = "Blues";
  session.players[1] = Roster(1, 1, "Me", 9, 4, 3);
  // The largest counts the wire carries.
  session.players[2] = Roster(2, 1, "Mate", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  session.players[3] = Roster(3, 2, "Foe");
  session.players[4] = Roster(4, 1, "Ghost");
  session.roster_order = {1, 2, 99, 3, 4};  // 99 has no record
  // Player 4 has a vehicle entry of -1, which differs from having no entry: the first still counts
  // as in play, the second does not.
  session.player_vehicles = {{1, 100}, {2, 200}, {3, 300}, {4, -1}};
  session.cargo[2] = {2, true, 555, 13};
  session.cargo[1] = {1, true, 556, 5};
  session.cargo[3] = {3, true, 557, 12};
  session.uplinks[1] = {1, 100, 3};
  session.uplinks[2] = {2, 200, 2};
  std::string logged;
  // The callback holds a reference to the local `logged`, so it must be unset before this test
  // returns. Up to that point the checks are EXPECT, not ASSERT, because a failed ASSERT would
  // return early and leave the reference dangling.
  SetUiFaultLog([&](const std::string& text) { logged += text + "\n"; });
  // Both counters run on across tests in the same process, so their values before the build are
  // kept and only the growth is checked.
  const std::uint64_t skipped = SkippedRosterIds();
  const std::uint64_t bounded = BoundedServerValues();
  const PlayerListSnapshot s = BuildPlayerListSnapshot(session);
  EXPECT_EQ(SkippedRosterIds() - skipped, 1u) << "roster id 99 has no record";
  EXPECT_EQ(BoundedServerValues() - bounded, 3u) << "Mate's three counts";
  std::string first_faults;
  // A fault is logged only when its counter was still zero, so the expected text depends on
  // whether an earlier test already raised it. Mate's three bounded counts give one line, and it
  // comes first because id 2 precedes 99 in the roster order.
  if (bounded == 0) first_faults += "Interface held a server value in range: kill count\n";
  if (skipped == 0) first_faults += "Player list skipped a roster id without a player record: 99\n";
  EXPECT_EQ(logged, first_faults);
  SetUiFaultLog(nullptr);
  EXPECT_EQ(s.team_names[1], "Reds");
  EXPECT_EQ(s.team_names[2], "Blues");
  EXPECT_EQ(s.local_team, 1);
  EXPECT_TRUE(s.has_vehicle);
  ASSERT_EQ(s.entries.size(), 4u);
  EXPECT_EQ(s.entries[0].cargo_text, "Gun Turret");
  EXPECT_EQ(s.entries[0].uplink_text, "Uplink: ACTIVE");
  EXPECT_EQ(s.entries[0].kills, 3);
  // The 3 is the current kill count; the ratio is 9 kills / 4 deaths = 2.25.
  EXPECT_EQ(PlayerScoreText(s.entries[0]), " 3 2.25");
  EXPECT_EQ(s.entries[1].cargo_text, "ENEMY CARGO (LOCKED)");
  EXPECT_EQ(s.entries[1].uplink_text, "Enemy Uplink");
  // 0xFFFFFFFF does not fit a signed 32-bit count, so it is held at 2147483647 instead of turning
  // into -1. Kills and deaths are held alike, which makes the ratio 1.00.
  EXPECT_EQ(s.entries[1].counter1, 2147483647);
  EXPECT_EQ(s.entries[1].counter2, 2147483647);
  EXPECT_EQ(s.entries[1].kills, 2147483647);
  EXPECT_EQ(PlayerScoreText(s.entries[1]), "2147483647 1.00");
  EXPECT_EQ(s.entries[2].cargo_text, "Unknown");
  EXPECT_EQ(s.entries[3].vehicle, -1);
  EXPECT_TRUE(s.entries[3].in_play);
  // With zero deaths there is no ratio to divide out, so the text ends after the count.
  EXPECT_EQ(PlayerScoreText(s.entries[3]), " 0");
  // The cargo record of player 2 stays in the session; losing the vehicle entry alone must empty
  // the cargo text.
  session.player_vehicles.erase(2);
  const PlayerListSnapshot out = BuildPlayerListSnapshot(session);
  EXPECT_FALSE(out.entries[1].in_play);
  EXPECT_EQ(out.entries[1].cargo_text, "");
}

TEST(PlayerLists, DrawingRowsAndTheCarryingGap) {
  testing::UiTestFolder folder;
  UiAssets assets(folder.Root());
  const UiGlyphSize cell = assets.GlyphSize(1);
  // 65 cells of 6 pixels take 390 and leave 250; less 40 that is 210, which is capped at 100.
  EXPECT_EQ(CarryingListGap(640, 6), 100);
  EXPECT_EQ(CarryingListGap(640, 9), 15);  // 65 cells leave 55 pixels, less 40
  EXPECT_EQ(CarryingListGap(431, 6), 0);   // a gap of 1 counts as none

  PlayerListSnapshot s;
  s.local_player = 1;
  s.local_team = 1;
  s.team_names[1] = "Reds";
  PlayerListEntry dead;
  dead.id = 1;
  dead.team = 1;
  dead.name = "Me";
  dead.in_play = true;
  s.entries.push_back(dead);
  UiCanvas none(assets.Palette(), 640, 480, true);
  DrawCarryingList(none, assets, s);  // no own vehicle: nothing
  for (const std::uint8_t v : none.Coverage()) ASSERT_EQ(v, 0);

  s.has_vehicle = true;
  UiCanvas canvas(assets.Palette(), 640, 480, true);
  DrawCarryingList(canvas, assets, s);
  // "(dead)" starts at x + gap + 36 cells with x = (640 - 65 w - gap) / 2.
  const std::int32_t x = (640 - 65 * cell.width - 100) / 2;
  // The fixed 100 is the capped gap, so it holds for cells up to 7 pixels wide. At 6 pixels x is
  // (640 - 390 - 100) / 2 = 75 and the text starts at 75 + 100 + 216 = 391.
  const std::int32_t dead_x = x + 100 + 36 * cell.width;
  int drawn = 0;
  // Scans the box of the first row, which starts at y 50, over the six cells of "(dead)". Any
  // covered pixel is enough, so the test does not depend on glyph shapes.
  for (int yy = 50; yy < 50 + cell.height; ++yy) {
    for (int xx = dead_x; xx < dead_x + 6 * cell.width; ++xx) {
      drawn += canvas.Coverage()[static_cast<std::size_t>(yy) * 640 + static_cast<std::size_t>(xx)] != 0;
    }
  }
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(DrawPlayerRow(canvas, assets, dead, 1, 0, 200, false, 0), cell.height);
}

TEST(PlayerLists, ShownTextKeepsWhatItsColumnShows) {
  struct Case {
    const char* name;
    std::string text;
    std::int32_t x, right, bottom, cell_width;
    std::string shown;
  };
  const std::string e_acute = "\xC3\xA9";
  // Cells are counted per byte, so the two-byte e_acute takes two. From 20 to 320 there are 300 /
  // 6 = 50 cells: 48 letters and e_acute fill them and the "b" is cut, while after 49 letters the
  // sequence straddles the edge and is kept whole rather than split into invalid UTF-8.
  const Case cases[] = {
      {"a short name, whole", "Pilot", 20, 320, 480, 6, "Pilot"},
      {"50 cells from 20 to 320", std::string(60, 'a'), 20, 320, 480, 6, std::string(50, 'a')},
      {"a cell that starts inside counts", std::string(3, 'a'), 20, 21, 480, 6, "a"},
      {"a sequence at the edge stays whole", std::string(49, 'a') + e_acute + "b", 20, 320, 480, 6,
       std::string(49, 'a') + e_acute},
      {"a sequence that fits stays", std::string(48, 'a') + e_acute + "b", 20, 320, 480, 6,
       std::string(48, 'a') + e_acute},
      {"each line cut, the lines below the bottom gone", "abc\ndefg\nhi", 20, 38, 70, 6, "abc\ndef\n"},
      {"a line starting at the bottom goes, its break stays", "ab\ncd", 20, 320, 60, 6, "ab\n"},
      {"a row below the bottom shows nothing", "ab", 20, 320, 50, 6, ""},
      {"no room right of the row", "ab\ncd", 20, 20, 480, 6, "\n"},
      {"no font draws nothing", "ab", 20, 320, 480, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownText(c.text, c.x, 50, c.right, c.bottom, c.cell_width, 10), c.shown) << c.name;
  }
}

// A roster of valid names draws the same pixels from the lists' fitted
// snapshots as from the whole one; one of 1000 players with 4095-byte names
// and tags copies the rows on the screen, cut to their columns, and draws the
// same within each column.
TEST(PlayerLists, AFittedListCopiesAndDrawsWhatItShows) {
  testing::UiTestFolder folder;
  UiAssets assets(folder.Root());
  const UiGlyphSize cell = assets.GlyphSize(1);
  const auto roster = [](int players, const std::string& name, const std::string& tag) {
    auto session = std::make_unique<GameSession>("no_data_folder");
    session->local_player_id = 1;
    session->own_vehicle_id = 100;
    for (int i = 1; i <= players; ++i) {
      const std::string number = std::to_string(i);
      // The number replaces the end of the name, so names differ but keep one length: "Pilot0"
      // becomes "1Pilot" and "12Pilo". The std::min stops the unsigned subtraction from wrapping
      // if the number is longer than the name. Odd ids join team 2 and even ids team 1, which
      // splits the roster evenly.
      PlayerRecord p = Roster(static_cast<std::uint32_t>(i), 1 + static_cast<std::uint32_t>(i % 2),
                              number + name.substr(0, name.size() - std::min(name.size(), number.size())), 3, 1, 2);
      p.second_text = tag;
      session->players[i] = p;
      session->roster_order.push_back(i);
      session->player_vehicles[i] = 100 + i;
    }
    return session;
  };
  struct Drawn {
    std::vector<std::uint8_t> indices;
    std::int32_t rows;
  };
  // Each call draws on a fresh canvas, so no pixels of an earlier list can hide a difference. The
  // indices are copied out because the canvas ends with the call.
  const auto draw = [&](bool carrying, const PlayerListSnapshot& s) {
    UiCanvas canvas(assets.Palette(), 640, 480, true);
    const std::int32_t rows = carrying ? DrawCarryingList(canvas, assets, s) : DrawPlayerList(canvas, assets, s);
    return Drawn{canvas.Indices(), rows};
  };
  const UiCanvas screen(assets.Palette(), 640, 480, true);
  // Rounds up, so a last row that is only partly on the screen counts. With 12-pixel cells, (430 +
  // 11) / 12 gives 36 rows, though only 35 fit whole.
  const std::int32_t rows_shown = (480 - 50 + cell.height - 1) / cell.height;

  for (const bool carrying : {false, true}) {
    SCOPED_TRACE(carrying ? "carrying list" : "player list");
    const PlayerListFit fit = carrying ? CarryingListFitOf(screen, assets) : PlayerListFitOf(screen, assets);
    const auto valid = roster(40, "Pilot0", "[T]");
    const Drawn whole = draw(carrying, BuildPlayerListSnapshot(*valid));
    const Drawn fitted = draw(carrying, BuildPlayerListSnapshot(*valid, fit));
    EXPECT_EQ(fitted.indices, whole.indices) << "valid names draw as they did";
    // Each team has 20 players; the carrying list's return value matches one team's rows, the
    // player list's matches both.
    EXPECT_EQ(fitted.rows, carrying ? 20 : 40);

    const auto flood = roster(1000, std::string(4095, 'W'), std::string(4095, 'T'));
    const std::uint64_t cut = CutRosterTexts();
    const PlayerListSnapshot shown = BuildPlayerListSnapshot(*flood, fit);
    EXPECT_EQ(shown.entries.size(), 2u * static_cast<std::size_t>(rows_shown)) << "the screen's rows of each team";
    EXPECT_EQ(CutRosterTexts() - cut, 2 * shown.entries.size()) << "each name cut, and each tag to nothing";
    for (const PlayerListEntry& e : shown.entries) {
      const auto t = static_cast<std::size_t>(e.team);
      const std::int32_t room = fit.right[t] - fit.row_x[t];
      // Rounded up because a cell that starts inside the column is still shown: 300 pixels at 6
      // per cell keep 50, and 301 would keep 51.
      ASSERT_EQ(TextLength(e.name), (room + cell.width - 1) / cell.width);
      // The uncut length survives in `name_length` even though `name` itself is shortened.
      ASSERT_EQ(e.name_length, 4095);
      ASSERT_TRUE(e.tag.empty());
    }
    const Drawn all = draw(carrying, BuildPlayerListSnapshot(*flood));
    const Drawn few = draw(carrying, shown);
    EXPECT_EQ(few.rows, carrying ? rows_shown : 2 * rows_shown);
    EXPECT_EQ(all.rows, few.rows) << "no list draws a row below the screen";
    // Within its column each row draws as the whole name did; only the first
    // team's names no longer run on into the second team's column.
    const std::size_t columns = carrying ? 640 : 320;
    for (std::size_t y = 0; y < 480; ++y) {
      for (std::size_t x = 0; x < columns; ++x) ASSERT_EQ(few.indices[y * 640 + x], all.indices[y * 640 + x]);
    }
  }
}

TEST(NetStatistics, RatesAndResets) {
  Hud hud;
  hud.UpdateNetStatistics(1000, 0);
  EXPECT_DOUBLE_EQ(hud.incoming_kbits, 0.0);
  hud.UpdateNetStatistics(3000, 4000);
  hud.UpdateNetStatistics(6000, 12800);
  // The sample at 1000 is exactly 5 s old: 12800 bytes * 8 / 1024 = 100 kbits, over 5 s is 20. A
  // divisor of 1000 would give 20.48.
  EXPECT_DOUBLE_EQ(hud.incoming_kbits, 20.0);
  hud.UpdateNetStatistics(8000, 12800);  // 3000 is the newest sample at least 5 s old
  EXPECT_EQ(hud.byte_samples.front().time, 3000u);
  // Same time but fewer bytes, so the falling counter alone must discard the history; a difference
  // against the old samples would be negative.
  hud.UpdateNetStatistics(8000, 100);  // the counter restarted
  EXPECT_EQ(hud.byte_samples.size(), 1u);
  EXPECT_DOUBLE_EQ(hud.incoming_kbits, 0.0);
  hud.debug_overlay = true;
  hud.UpdateNetStatistics(9000, 200);
  // The byte count still rises here, so only the earlier time can cause the reset, which also
  // clears the frame rate.
  hud.UpdateNetStatistics(500, 300);  // the clock went back
  EXPECT_EQ(hud.byte_samples.size(), 1u);
  EXPECT_DOUBLE_EQ(hud.average_fps, 0.0);
  EXPECT_GE(hud.incoming_kbits, 0.0);

  Hud steady;
  steady.debug_overlay = true;
  // Calls 20 ms apart mean 1000 / 20 = 50 frames per second, and equal intervals leave no
  // deviation.
  for (std::uint64_t t = 0; t <= 3000; t += 20) steady.UpdateNetStatistics(t, t);
  EXPECT_DOUBLE_EQ(steady.average_fps, 50.0);
  EXPECT_DOUBLE_EQ(steady.fps_deviation, 0.0);
}

UiEvent EqualsKey(bool down, bool repeat) {
  UiEvent e;
  e.kind = UiEventKind::kKey;
  e.key = kUiKeyEquals;
  e.down = down;
  e.repeat = repeat;
  return e;
}

TEST(DebugOverlayKey, TogglesOnPressOnly) {
  Hud hud;
  EXPECT_EQ(hud.HandleMessageKey(EqualsKey(true, false), 0), 1);
  EXPECT_TRUE(hud.debug_overlay);
  // Repeats and releases return 1, as handled, yet leave the overlay alone; otherwise holding the
  // key would make it flicker.
  EXPECT_EQ(hud.HandleMessageKey(EqualsKey(true, true), 0), 1);
  EXPECT_EQ(hud.HandleMessageKey(EqualsKey(false, false), 0), 1);
  EXPECT_TRUE(hud.debug_overlay);
  UiEvent other = EqualsKey(true, false);
  other.key = kUiKeyHome;
  EXPECT_EQ(hud.HandleMessageKey(other, 0), 0);
  // While text is being entered, one keystroke arrives as both a text and a key event. The text
  // goes into the entry once, and the key press must neither toggle the overlay nor add a second
  // "=".
  hud.message_panel.entry_active = true;
  UiEvent typed;
  typed.kind = UiEventKind::kText;
  typed.text = "=";
  hud.HandleMessageKey(typed, 0);
  hud.HandleMessageKey(EqualsKey(true, false), 0);
  EXPECT_TRUE(hud.debug_overlay);
  EXPECT_EQ(hud.message_panel.entry, "=");
}

TEST(ModelPreview, CameraFitsTheModel) {
  const Camera zero = ModelPreviewCamera({{0.0f, 0.0f, 0.0f}}, 64.0f, 109, 30);
  EXPECT_DOUBLE_EQ(zero.focal, 512.0);
  EXPECT_DOUBLE_EQ(zero.centre_x, 109.0);
  EXPECT_DOUBLE_EQ(zero.centre_y, 57.0);  // trunc(30 + 27.2)
  EXPECT_FLOAT_EQ(zero.near_plane, 0.01f);
  // Radius 2: g = 27.2, f = 512 / 13.6 - 0.8; the eye sits at (-f, 0, 0.3 f).
  const Camera two = ModelPreviewCamera({{0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}, 64.0f, 0, 0);
  const double f = 512.0 / 13.6 - 0.8;
  const ProjectedPoint origin = ProjectPoint({0.0f, 0.0f, 0.0f}, two);
  // The distance from eye to origin is f * sqrt(1 + 0.3 * 0.3): f is about 36.85, so the depth is
  // about 38.47.
  EXPECT_NEAR(origin.depth, std::sqrt(f * f + 0.09 * f * f), 1e-3);
  // The radius-0 model is looked at from 512 / (27.2 / 0.01) - 0.8 units.
  const ProjectedPoint near = ProjectPoint({0.0f, 0.0f, 0.0f}, zero);
  // A radius of 0 is replaced by 0.01 so that nothing divides by zero. The formula then gives
  // about 0.19 - 0.8 = -0.61, and the depth stays below 1.
  EXPECT_LT(near.depth, 0.0f + 1.0f);
}

}  // namespace
}  // namespace quorvel::client::ui
