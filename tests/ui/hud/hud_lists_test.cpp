#include <gtest/gtest.h>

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
  session.player_vehicles = {{1, 100}, {2, 200}, {3, 300}, {4, -1}};
  session.cargo[2] = {2, true, 555, 13};
  session.cargo[1] = {1, true, 556, 5};
  session.cargo[3] = {3, true, 557, 12};
  session.uplinks[1] = {1, 100, 3};
  session.uplinks[2] = {2, 200, 2};
  std::string logged;
  SetUiFaultLog([&](const std::string& text) { logged += text + "\n"; });
  const std::uint64_t skipped = SkippedRosterIds();
  const std::uint64_t bounded = BoundedServerValues();
  const PlayerListSnapshot s = BuildPlayerListSnapshot(session);
  EXPECT_EQ(SkippedRosterIds() - skipped, 1u) << "roster id 99 has no record";
  EXPECT_EQ(BoundedServerValues() - bounded, 3u) << "Mate's three counts";
  std::string first_faults;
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
  EXPECT_EQ(PlayerScoreText(s.entries[0]), " 3 2.25");
  EXPECT_EQ(s.entries[1].cargo_text, "ENEMY CARGO (LOCKED)");
  EXPECT_EQ(s.entries[1].uplink_text, "Enemy Uplink");
  EXPECT_EQ(s.entries[1].counter1, 2147483647);
  EXPECT_EQ(s.entries[1].counter2, 2147483647);
  EXPECT_EQ(s.entries[1].kills, 2147483647);
  EXPECT_EQ(PlayerScoreText(s.entries[1]), "2147483647 1.00");
  EXPECT_EQ(s.entries[2].cargo_text, "Unknown");
  EXPECT_EQ(s.entries[3].vehicle, -1);
  EXPECT_TRUE(s.entries[3].in_play);
  EXPECT_EQ(PlayerScoreText(s.entries[3]), " 0");
  session.player_vehicles.erase(2);
  const PlayerListSnapshot out = BuildPlayerListSnapshot(session);
  EXPECT_FALSE(out.entries[1].in_play);
  EXPECT_EQ(out.entries[1].cargo_text, "");
}

TEST(PlayerLists, DrawingRowsAndTheCarryingGap) {
  testing::UiTestFolder folder;
  UiAssets assets(folder.Root());
  const UiGlyphSize cell = assets.GlyphSize(1);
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
  const std::int32_t dead_x = x + 100 + 36 * cell.width;
  int drawn = 0;
  for (int yy = 50; yy < 50 + cell.height; ++yy) {
    for (int xx = dead_x; xx < dead_x + 6 * cell.width; ++xx) {
      drawn += canvas.Coverage()[static_cast<std::size_t>(yy) * 640 + static_cast<std::size_t>(xx)] != 0;
    }
  }
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(DrawPlayerRow(canvas, assets, dead, 1, 0, 200, false, 0), cell.height);
}

TEST(NetStatistics, RatesAndResets) {
  Hud hud;
  hud.UpdateNetStatistics(1000, 0);
  EXPECT_DOUBLE_EQ(hud.incoming_kbits, 0.0);
  hud.UpdateNetStatistics(3000, 4000);
  hud.UpdateNetStatistics(6000, 12800);
  EXPECT_DOUBLE_EQ(hud.incoming_kbits, 20.0);
  hud.UpdateNetStatistics(8000, 12800);  // 3000 is the newest sample at least 5 s old
  EXPECT_EQ(hud.byte_samples.front().time, 3000u);
  hud.UpdateNetStatistics(8000, 100);  // the counter restarted
  EXPECT_EQ(hud.byte_samples.size(), 1u);
  EXPECT_DOUBLE_EQ(hud.incoming_kbits, 0.0);
  hud.debug_overlay = true;
  hud.UpdateNetStatistics(9000, 200);
  hud.UpdateNetStatistics(500, 300);  // the clock went back
  EXPECT_EQ(hud.byte_samples.size(), 1u);
  EXPECT_DOUBLE_EQ(hud.average_fps, 0.0);
  EXPECT_GE(hud.incoming_kbits, 0.0);

  Hud steady;
  steady.debug_overlay = true;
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
  EXPECT_EQ(hud.HandleMessageKey(EqualsKey(true, true), 0), 1);
  EXPECT_EQ(hud.HandleMessageKey(EqualsKey(false, false), 0), 1);
  EXPECT_TRUE(hud.debug_overlay);
  UiEvent other = EqualsKey(true, false);
  other.key = kUiKeyHome;
  EXPECT_EQ(hud.HandleMessageKey(other, 0), 0);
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
  EXPECT_NEAR(origin.depth, std::sqrt(f * f + 0.09 * f * f), 1e-3);
  // The radius-0 model is looked at from 512 / (27.2 / 0.01) - 0.8 units.
  const ProjectedPoint near = ProjectPoint({0.0f, 0.0f, 0.0f}, zero);
  EXPECT_LT(near.depth, 0.0f + 1.0f);
}

}  // namespace
}  // namespace quorvel::client::ui
