// What the map screen reads from the session, copied once a frame.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "net/protocol/codec.h"
#include "net/session/game_session.h"
#include "renderer/frame_profiler.h"
#include "ui/map/map_screen.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {}  // namespace

// Entry k of the result comes from unit entry k of the message. Kinds past the end of the message
// keep 0, and entries beyond kUnitKinds are dropped.
std::array<std::int32_t, kUnitKinds> BuildTimesOf(const server::protocol::BehaviorMessage& behavior) {
  std::array<std::int32_t, kUnitKinds> times{};
  for (std::size_t k = 0; k < behavior.units.size() && k < times.size(); ++k) {
    const double ms = static_cast<double>(behavior.units[k].b) * 60.0 * 1000.0;
    // The clamp runs in double before the cast, because casting an out-of-range double to int32 is
    // undefined. NaN would pass through the clamp, hence the isfinite test. An entry of 1.5 gives
    // 90000.
    times[k] = std::isfinite(ms) ? static_cast<std::int32_t>(std::clamp(ms, 0.0, 2147483647.0)) : 0;
  }
  return times;
}

StrategicGrid GetStrategicGrid(const GameSession& session) {
  // Without world assets there is no land to measure, so callers get the default 6 by 6 grid of
  // unit size.
  if (!session.world_assets) return StrategicGrid{};
  const auto& land = session.world_assets->land;
  return MakeStrategicGrid(land.extent_x, land.extent_y, session.world_stats.value,
                           GridSideOf(session.world_stats.grid_columns), GridSideOf(session.world_stats.grid_rows));
}

std::string GridReference(const GameSession& session, float x, float y) {
  const auto [c, r] = GridCellOf(GetStrategicGrid(session), x, y);
  return GridCellName(c, r);
}

std::string TeamName(const GameSession& session, std::int32_t team) {
  // The second text of a team record is its name.
  const auto& records = session.team_info.teams;
  for (const auto& record : records) {
    // A matching record with an empty name is passed over, so teams 1 and 2 can still fall back to
    // the fixed names below.
    if (static_cast<std::int64_t>(record.value) == team && !record.texts[1].empty()) return record.texts[1];
  }
  if (team == 1) return "Crimson Federation";
  if (team == 2) return "Azure Alliance";
  return "Neutral";
}

MapSnapshot BuildMapSnapshot(const GameSession& session, std::uint64_t now) {
  // Booked with the HUD's snapshot: the frame's view snapshots.
  osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, osk::renderer::kTimerHudView);
  MapSnapshot m;
  // An id of 0 means the player has no living vehicle.
  m.own_vehicle = session.statistics.health > 0.0f ? session.own_vehicle_id : 0;
  m.local_team = session.LocalTeam();
  m.grid = GetStrategicGrid(session);
  m.cells.reserve(session.space_map.size());
  // Order matters: readers find a cell by its index, so no entry may be skipped or sorted here.
  for (const auto& [a, b] : session.space_map) m.cells.push_back({a, b});

  // The team number indexes the uplinks. For any other team the fields keep their defaults, and
  // user_id 0 then turns off both lookups below.
  if (m.local_team == 1 || m.local_team == 2) {
    const auto& uplink = session.uplinks[static_cast<std::size_t>(m.local_team)];
    m.uplink_team = ServerCount(uplink.slot, "uplink team");
    m.user_id = ServerCount(uplink.carrier, "uplink user id");
    m.uplink_state = ServerCount(uplink.state, "uplink state");
    m.user_team = m.local_team;
  }
  // A user found among the entities overrides the kind and the team set above. One that is not
  // found leaves kind 20, unless uplink state 1 makes it a supply ship.
  if (const Entity* user = m.user_id == 0 ? nullptr : session.entities.Find(m.user_id)) {
    m.user_kind = user->unit;
    m.user_team = user->team;
  } else if (m.uplink_state == 1) {
    m.user_kind = kSupplyShipKind;
  }
  if (m.user_id != 0) {
    // The table runs from player to vehicle, so the name takes a search by value. The first match
    // ends it, even if that player has no record and the name stays empty.
    for (const auto& [player, vehicle] : session.player_vehicles) {
      if (vehicle != m.user_id) continue;
      if (const auto record = session.players.find(player); record != session.players.end()) {
        m.user_name = record->second.name;
      }
      break;
    }
  }
  if (m.uplink_state == 3) m.commander_name = m.user_name;

  const StrategicGrid& g = m.grid;
  for (const auto& [id, name] : session.ship_status) {
    const auto status = session.supply_ships.find(id);
    const Entity* ship = session.entities.Find(id);
    // Written as a negated comparison so that a NaN health also drops the ship.
    if (status == session.supply_ships.end() || ship == nullptr || !(ship->health > 0.0f)) continue;
    // The second test keeps a client without a side from collecting ships whose team value is 0 as
    // its own.
    if (name.value != m.local_team || m.local_team <= 0) continue;
    MapShipEntry e;
    e.id = id;
    e.shield = ServerCount(status->second.value, "ship shield");
    e.status = ServerCount(status->second.status, "ship status");
    e.build_mode = ServerCount(status->second.mode, "ship build mode");
    e.name = name.text;
    const MotionPose pose = ship->Position();
    e.x = pose.position.x;
    e.y = pose.position.y;
    e.z = pose.position.z;
    std::tie(e.column, e.row) = GridCellOf(g, e.x, e.y);
    for (std::size_t i = 0; i < 4; ++i) {
      e.slots[i].kind = ServerCount(status->second.jobs[i].job, "ship slot kind");
      e.slots[i].remaining_ms = session.PlayerStat(id, static_cast<unsigned>(i), now);
    }
    m.ships.push_back(std::move(e));
  }

  // Until a BEHAVIOR message is held, the build times stay 0.
  if (const auto& behavior = session.Connection().Codec().Behavior()) m.build_ms = BuildTimesOf(*behavior);
  return m;
}

}  // namespace quorvel::client::ui
