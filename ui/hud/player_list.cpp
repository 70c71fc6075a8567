/*
 * Copies the roster out of the session into a list snapshot and draws it, either as two team
 * columns or as one list of the local team with cargo and uplink details. A PlayerListFit measured
 * from the canvas and font comes first, BuildListSnapshot then keeps the rows and text that fit
 * it, and the Draw functions lay out the result. The fit and the drawing work out the same
 * positions separately, so a change to a row start, column or gap has to be made on both sides.
 */
#include "ui/hud/player_list.h"

#include <algorithm>
#include <cstdio>

#include "net/session/game_session.h"
#include "net/session/target_selector.h"
#include "ui/hud/radar.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

// A record whose value equals the team wins; without one, the team's place in the list, counted
// from 1, decides.
std::string TeamName(const GameSession& session, std::uint32_t team) {
  for (const auto& record : session.team_info.teams) {
    if (record.value == team) return record.texts[0];
  }
  return session.team_info.teams[team - 1].texts[0];
}

constexpr std::int32_t kFirstListRowY = 50;

// Rows of a cell's height from kFirstListRowY that start above `bottom`.
std::int32_t ListRowsAbove(std::int32_t bottom, std::int32_t cell_height) {
  // Rounds up, because a row that starts above the bottom counts even if it is cut off: bottom 480
  // and height 12 give (430 + 11) / 12 = 36 rows, the last at y 470. DrawTeamColumn and
  // DrawCarryingList stop by the same rule.
  if (cell_height <= 0 || bottom <= kFirstListRowY) return 0;
  return (bottom - kFirstListRowY + cell_height - 1) / cell_height;
}

// What a list shows of a roster text, noted when that is less than the text.
std::string ShownRosterText(const std::string& text, std::int32_t x, std::int32_t y, std::int32_t right,
                            const PlayerListFit& fit) {
  std::string shown = ShownText(text, x, y, right, fit.bottom, fit.cell.width, fit.cell.height);
  if (shown.size() < text.size()) NoteCutRosterText(text.size(), shown.size());
  return shown;
}

// Every player in the roster order; with a fit, those the list shows, cut to what it shows of them.
PlayerListSnapshot BuildListSnapshot(const GameSession& session, const PlayerListFit* fit) {
  PlayerListSnapshot s;
  s.team_names[1] = TeamName(session, 1);
  s.team_names[2] = TeamName(session, 2);
  s.local_player = session.local_player_id;
  s.local_team = session.LocalTeam();
  s.has_vehicle = session.own_vehicle_id != 0;
  // Rows taken so far per team, compared with the fit's rows to find where the next one goes.
  std::array<std::int32_t, 3> rows{};
  for (const std::int32_t id : session.roster_order) {
    // Stops once no team has room left. PlayerListFitOf gives team 0 no rows, so that team counts
    // as full from the start.
    if (fit != nullptr && rows[0] >= fit->rows[0] && rows[1] >= fit->rows[1] && rows[2] >= fit->rows[2]) break;
    const auto record = session.players.find(id);
    if (record == session.players.end()) {
      NoteSkippedRosterId(id);
      continue;
    }
    PlayerListEntry e;
    e.id = id;
    e.team = ServerCount(record->second.team, "player team");
    if (fit == nullptr) {
      e.name = record->second.name;
      e.tag = record->second.second_text;
    } else {
      // No list draws the rows of a team past its bottom, nor of a team beyond 2.
      if (e.team > 2) continue;
      const auto t = static_cast<std::size_t>(e.team);
      if (rows[t] >= fit->rows[t]) continue;
      // The row's y uses the count before the increment, so a team's third player at height 12
      // gets 50 + 2 * 12 = 74. Players skipped above must not reach this line, or they would leave
      // a gap in the measurement.
      const std::int32_t y = kFirstListRowY + rows[t]++ * fit->cell.height;
      const std::string& name = record->second.name;
      e.name = ShownRosterText(name, fit->row_x[t], y, fit->right[t], *fit);
      // The uncut length is kept so that DrawPlayerRow can place the tag where it would follow the
      // whole name.
      e.name_length = TextLength(name);
      // Has to match the tag position in DrawPlayerRow: a name of 10 at cell width 7 puts the tag
      // 73 pixels after the row start.
      const auto tag_x = fit->row_x[t] + static_cast<std::int32_t>((TextLength(name) + 0.5) * fit->cell.width);
      e.tag = ShownRosterText(record->second.second_text, tag_x, y, fit->right[t], *fit);
    }
    // counter1 and counter2 become the ratio in PlayerScoreText, while current_kills is the number
    // printed before it.
    e.counter1 = ServerCount(record->second.kills, "kill count");
    e.counter2 = ServerCount(record->second.deaths, "death count");
    e.kills = ServerCount(record->second.current_kills, "kill count");
    const auto vehicle = session.player_vehicles.find(id);
    if (vehicle == session.player_vehicles.end()) {
      // A player without a vehicle entry is still listed; in_play stays false, which dims the row
      // and leaves out its details.
      s.entries.push_back(std::move(e));
      continue;
    }
    e.in_play = true;
    e.vehicle = vehicle->second;
    if (const auto carry = session.cargo.find(id); carry != session.cargo.end() && carry->second.carrying) {
      const std::uint32_t cargo = carry->second.item;
      // Values 0 to 11 have a cargo name, 13 has its own text, and 12 or anything above 13 reads
      // "Unknown".
      e.cargo_text = cargo == 13 ? "ENEMY CARGO (LOCKED)"
                                 : (cargo <= 11 ? std::string(CargoTypeName(static_cast<int>(cargo))) : "Unknown");
    }
    const std::int32_t t = s.local_team;
    // The opposing team is found as 3 - t, which works for teams 1 and 2 alone. Vehicle -1, drawn
    // as "(dead)", gets no uplink text.
    if ((t == 1 || t == 2) && e.vehicle != -1) {
      const auto& own = session.uplinks[static_cast<std::size_t>(t)];
      const auto& other = session.uplinks[static_cast<std::size_t>(3 - t)];
      // The own uplink is tested first, and a state other than 2 or 3 leaves the text empty.
      if (static_cast<std::int64_t>(own.carrier) == e.vehicle) {
        if (own.state == 2) e.uplink_text = "Uplink: IDLE";
        if (own.state == 3) e.uplink_text = "Uplink: ACTIVE";
      } else if (static_cast<std::int64_t>(other.carrier) == e.vehicle) {
        e.uplink_text = "Enemy Uplink";
      }
    }
    s.entries.push_back(std::move(e));
  }
  return s;
}

// The list's glyph cell and the canvas's bottom edge.
PlayerListFit FitOnCanvas(const UiCanvas& canvas, UiAssets& assets) {
  PlayerListFit fit;
  fit.cell = assets.GlyphSizeOrZero(1);
  // The clip's y1 is the last row inside it, so the first row below is one more.
  fit.bottom = canvas.Clip().y1 + 1;
  return fit;
}

}  // namespace

PlayerListFit PlayerListFitOf(const UiCanvas& canvas, UiAssets& assets) {
  PlayerListFit fit = FitOnCanvas(canvas, assets);
  const UiRect& clip = canvas.Clip();
  const auto w = static_cast<std::int32_t>(canvas.Width());
  const std::int32_t a = w / 2;
  const std::int32_t rows = ListRowsAbove(fit.bottom, fit.cell.height);
  fit.rows = {0, rows, rows};
  fit.row_x = {0, 20, a + 20};
  // A column ends at its half of the canvas or at the clip's edge, whichever comes first. A fully
  // visible canvas 640 wide gives 320 and 640.
  fit.right = {0, std::min(a, clip.x1 + 1), std::min(w, clip.x1 + 1)};
  return fit;
}

PlayerListFit CarryingListFitOf(const UiCanvas& canvas, UiAssets& assets) {
  PlayerListFit fit = FitOnCanvas(canvas, assets);
  const UiRect& clip = canvas.Clip();
  const auto w = static_cast<std::int32_t>(canvas.Width());
  const std::int32_t gap = CarryingListGap(w, fit.cell.width);
  // The same start as in DrawCarryingList: width 640 and cell width 7 give gap 100 and x = (640 -
  // 455 - 100) / 2, cut to 42.
  const auto x = static_cast<std::int32_t>((w - 65 * fit.cell.width - gap) * 0.5);
  // All three teams get the same values, so the local team need not be known here. The snapshot
  // may therefore hold other teams' rows, which DrawCarryingList skips.
  fit.rows.fill(ListRowsAbove(fit.bottom, fit.cell.height));
  fit.row_x.fill(x);
  fit.right.fill(std::min(w, clip.x1 + 1));
  return fit;
}

PlayerListSnapshot BuildPlayerListSnapshot(const GameSession& session) { return BuildListSnapshot(session, nullptr); }

PlayerListSnapshot BuildPlayerListSnapshot(const GameSession& session, const PlayerListFit& fit) {
  return BuildListSnapshot(session, &fit);
}

std::string PlayerScoreText(const PlayerListEntry& e) {
  char text[64];
  // A second counter of 0 drops the ratio and with it the division. Kills 3 with counters 10 and 4
  // read " 3 2.50".
  if (e.counter2 != 0) {
    std::snprintf(text, sizeof text, "%2d %4.2f", e.kills, static_cast<double>(e.counter1) / e.counter2);
  } else {
    std::snprintf(text, sizeof text, "%2d", e.kills);
  }
  return text;
}

std::int32_t DrawPlayerRow(UiCanvas& canvas, UiAssets& assets, const PlayerListEntry& e, std::int32_t local_player,
                           std::int32_t x, std::int32_t y, bool detailed, std::int32_t gap) {
  const UiGlyphSize cell = assets.GlyphSizeOrZero(1);
  const UiPalette& palette = canvas.Palette();
  const bool local = e.id == local_player;
  // Brightness tells the local player from the others and players in play from those who are not.
  double level = e.in_play ? (local ? 1.0 : 0.75) : (local ? 0.5 : 0.25);
  std::int32_t ramp = TeamRamp(e.team);
  if (detailed && e.in_play && (!e.cargo_text.empty() || !e.uplink_text.empty())) {
    // In the detailed list a carrier's row leaves its team ramp, so that name, score and details
    // stand out together.
    ramp = 18;
    level = local ? 0.95 : 0.75;
  }
  const std::uint8_t colour = UiColorRamp(palette, ramp, level);
  canvas.DrawColoredText(assets, 1, x, y, e.name, colour);
  // name_length is 0 for an uncut name, so the larger value is the length of the whole name in
  // both cases.
  const std::int32_t name_length = std::max(TextLength(e.name), e.name_length);
  canvas.DrawColoredText(assets, 1, x + static_cast<std::int32_t>((name_length + 0.5) * cell.width), y, e.tag,
                         UiColorRamp(palette, 6, 0.75));
  canvas.DrawColoredText(assets, 1, x + 27 * cell.width, y, PlayerScoreText(e), colour);
  if (detailed && e.in_play) {
    std::int32_t v = x + gap + 36 * cell.width;
    if (e.vehicle == -1) {
      canvas.DrawColoredText(assets, 1, v, y, "(dead)", UiColorRamp(palette, 1, 0.85));
      // Moves the details seven cells on, past the six characters of "(dead)" and a blank.
      v = x + gap + 43 * cell.width;
    }
    if (!e.cargo_text.empty()) {
      canvas.DrawColoredText(assets, 1, v, y, e.cargo_text, colour);
      v += 17 * cell.width;
    }
    canvas.DrawColoredText(assets, 1, v, y, e.uplink_text, colour);
  }
  return cell.height;
}

std::int32_t DrawTeamColumn(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& s, std::int32_t team,
                            std::int32_t column_x, std::int32_t width, std::int32_t row_x) {
  const UiGlyphSize cell = assets.GlyphSizeOrZero(1);
  // The clamp keeps the index inside the three names whatever team is passed; the builder leaves
  // name 0 empty.
  const std::string& name = s.team_names[static_cast<std::size_t>(std::clamp(team, 0, 2))];
  canvas.DrawColoredText(assets, 1, column_x + static_cast<std::int32_t>((width - cell.width * TextLength(name)) * 0.5),
                         30, name, UiColorRamp(canvas.Palette(), TeamRamp(team), 0.85));
  const std::int32_t bottom = canvas.Clip().y1 + 1;
  std::int32_t y = kFirstListRowY;
  std::int32_t drawn = 0;
  for (const PlayerListEntry& e : s.entries) {
    if (e.team != team) continue;
    // The height test matters too: with a height of 0, y would not advance and the bottom would
    // not be reached.
    if (y >= bottom || cell.height <= 0) break;  // the rest would be drawn below the screen
    y += DrawPlayerRow(canvas, assets, e, s.local_player, row_x, y, false, 0);
    ++drawn;
  }
  return drawn;
}

std::int32_t DrawPlayerList(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& s) {
  const auto a = static_cast<std::int32_t>(canvas.Width() / 2);
  return DrawTeamColumn(canvas, assets, s, 1, 0, a, 20) + DrawTeamColumn(canvas, assets, s, 2, a, a, a + 20);
}

std::int32_t CarryingListGap(std::int32_t canvas_width, std::int32_t cell_width) {
  // Holds back 40 pixels as side margins and gives the details what remains, up to 100. Width 640
  // and cell width 8 leave 640 - 520 - 40 = 80; a canvas too narrow gets 0.
  const std::int32_t gap = std::clamp(canvas_width - 65 * cell_width - 40, 0, 100);
  return gap <= 1 ? 0 : gap;
}

std::int32_t DrawCarryingList(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& s) {
  // Nothing is drawn without an own vehicle. The team test also protects the index into team_names
  // below.
  if (!s.has_vehicle || s.local_team < 0 || s.local_team > 2) return 0;
  const UiGlyphSize cell = assets.GlyphSizeOrZero(1);
  const auto w = static_cast<std::int32_t>(canvas.Width());
  const std::string& name = s.team_names[static_cast<std::size_t>(s.local_team)];
  canvas.DrawColoredText(assets, 1, static_cast<std::int32_t>((w - cell.width * TextLength(name)) * 0.5), 30, name,
                         UiColorRamp(canvas.Palette(), TeamRamp(s.local_team), 0.85));
  const std::int32_t row_width = w - 65 * cell.width;
  const std::int32_t gap = CarryingListGap(w, cell.width);
  const auto x = static_cast<std::int32_t>((row_width - gap) * 0.5);
  const std::int32_t bottom = canvas.Clip().y1 + 1;
  std::int32_t y = kFirstListRowY;
  std::int32_t drawn = 0;
  for (const PlayerListEntry& e : s.entries) {
    if (e.team != s.local_team) continue;
    if (y >= bottom || cell.height <= 0) break;  // the rest would be drawn below the screen
    y += DrawPlayerRow(canvas, assets, e, s.local_player, x, y, true, gap);
    ++drawn;
  }
  return drawn;
}

}  // namespace quorvel::client::ui
