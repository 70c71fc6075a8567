#include "ui/hud/player_list.h"

#include <algorithm>
#include <cstdio>

#include "net/session/game_session.h"
#include "net/session/target_selector.h"
#include "ui/hud/radar.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

std::string TeamName(const GameSession& session, std::uint32_t team) {
  for (const auto& record : session.team_info.teams) {
    if (record.value == team) return record.texts[0];
  }
  return session.team_info.teams[team - 1].texts[0];
}

}  // namespace

PlayerListSnapshot BuildPlayerListSnapshot(const GameSession& session) {
  PlayerListSnapshot s;
  s.team_names[1] = TeamName(session, 1);
  s.team_names[2] = TeamName(session, 2);
  s.local_player = session.local_player_id;
  s.local_team = session.LocalTeam();
  s.has_vehicle = session.own_vehicle_id != 0;
  for (const std::int32_t id : session.roster_order) {
    const auto record = session.players.find(id);
    if (record == session.players.end()) {
      NoteSkippedRosterId(id);
      continue;
    }
    PlayerListEntry e;
    e.id = id;
    e.team = ServerCount(record->second.team, "player team");
    e.name = record->second.name;
    e.tag = record->second.second_text;
    e.counter1 = ServerCount(record->second.kills, "kill count");
    e.counter2 = ServerCount(record->second.deaths, "death count");
    e.kills = ServerCount(record->second.current_kills, "kill count");
    const auto vehicle = session.player_vehicles.find(id);
    if (vehicle == session.player_vehicles.end()) {
      s.entries.push_back(std::move(e));
      continue;
    }
    e.in_play = true;
    e.vehicle = vehicle->second;
    if (const auto carry = session.cargo.find(id); carry != session.cargo.end() && carry->second.carrying) {
      const std::uint32_t cargo = carry->second.item;
      e.cargo_text = cargo == 13 ? "ENEMY CARGO (LOCKED)"
                                 : (cargo <= 11 ? std::string(CargoTypeName(static_cast<int>(cargo))) : "Unknown");
    }
    const std::int32_t t = s.local_team;
    if ((t == 1 || t == 2) && e.vehicle != -1) {
      const auto& own = session.uplinks[static_cast<std::size_t>(t)];
      const auto& other = session.uplinks[static_cast<std::size_t>(3 - t)];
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

std::string PlayerScoreText(const PlayerListEntry& e) {
  char text[64];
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
  double level = e.in_play ? (local ? 1.0 : 0.75) : (local ? 0.5 : 0.25);
  std::int32_t ramp = TeamRamp(e.team);
  if (detailed && e.in_play && (!e.cargo_text.empty() || !e.uplink_text.empty())) {
    ramp = 18;
    level = local ? 0.95 : 0.75;
  }
  const std::uint8_t colour = UiColorRamp(palette, ramp, level);
  canvas.DrawColoredText(assets, 1, x, y, e.name, colour);
  canvas.DrawColoredText(assets, 1, x + static_cast<std::int32_t>((TextLength(e.name) + 0.5) * cell.width), y, e.tag,
                         UiColorRamp(palette, 6, 0.75));
  canvas.DrawColoredText(assets, 1, x + 27 * cell.width, y, PlayerScoreText(e), colour);
  if (detailed && e.in_play) {
    std::int32_t v = x + gap + 36 * cell.width;
    if (e.vehicle == -1) {
      canvas.DrawColoredText(assets, 1, v, y, "(dead)", UiColorRamp(palette, 1, 0.85));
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

void DrawTeamColumn(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& s, std::int32_t team,
                    std::int32_t column_x, std::int32_t width, std::int32_t row_x) {
  const UiGlyphSize cell = assets.GlyphSizeOrZero(1);
  const std::string& name = s.team_names[static_cast<std::size_t>(std::clamp(team, 0, 2))];
  canvas.DrawColoredText(assets, 1, column_x + static_cast<std::int32_t>((width - cell.width * TextLength(name)) * 0.5),
                         30, name, UiColorRamp(canvas.Palette(), TeamRamp(team), 0.85));
  std::int32_t y = 50;
  for (const PlayerListEntry& e : s.entries) {
    if (e.team != team) continue;
    y += DrawPlayerRow(canvas, assets, e, s.local_player, row_x, y, false, 0);
  }
}

void DrawPlayerList(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& s) {
  const auto a = static_cast<std::int32_t>(canvas.Width() / 2);
  DrawTeamColumn(canvas, assets, s, 1, 0, a, 20);
  DrawTeamColumn(canvas, assets, s, 2, a, a, a + 20);
}

std::int32_t CarryingListGap(std::int32_t canvas_width, std::int32_t cell_width) {
  const std::int32_t gap = std::clamp(canvas_width - 65 * cell_width - 40, 0, 100);
  return gap <= 1 ? 0 : gap;
}

void DrawCarryingList(UiCanvas& canvas, UiAssets& assets, const PlayerListSnapshot& s) {
  if (!s.has_vehicle || s.local_team < 0 || s.local_team > 2) return;
  const UiGlyphSize cell = assets.GlyphSizeOrZero(1);
  const auto w = static_cast<std::int32_t>(canvas.Width());
  const std::string& name = s.team_names[static_cast<std::size_t>(s.local_team)];
  canvas.DrawColoredText(assets, 1, static_cast<std::int32_t>((w - cell.width * TextLength(name)) * 0.5), 30, name,
                         UiColorRamp(canvas.Palette(), TeamRamp(s.local_team), 0.85));
  const std::int32_t row_width = w - 65 * cell.width;
  const std::int32_t gap = CarryingListGap(w, cell.width);
  const auto x = static_cast<std::int32_t>((row_width - gap) * 0.5);
  std::int32_t y = 50;
  for (const PlayerListEntry& e : s.entries) {
    if (e.team != s.local_team) continue;
    y += DrawPlayerRow(canvas, assets, e, s.local_player, x, y, true, gap);
  }
}

}  // namespace quorvel::client::ui
