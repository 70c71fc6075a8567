/*
 * Fills a session in memory so that the map and HUD code can read it without a server. The
 * constructor writes the land, players, uplink, ship report and pump counts, then sends the first
 * units through Add, the same entity update route that later calls use. Tests change the public
 * session and then call Hud or Map, which build a new snapshot each time and keep none. The free
 * functions turn grid cells into pixels and make the events sent there.
 */
#include "tests/ui/map/map_session_fixture.h"

#include <memory>

namespace quorvel::client::ui::testing {
namespace {

PlayerRecord Player(std::uint32_t id, std::uint32_t team, std::string name) {
  PlayerRecord p;
  p.player_id = id;
  p.team = team;
  p.name = std::move(name);
  return p;
}

}  // namespace

MapSession::MapSession() : session("no_data_folder") {
  session.world_assets = std::make_unique<data::WorldAssets>();
  session.world_assets->land.extent_x = 1000.0f;
  session.world_assets->land.extent_y = 1000.0f;
  session.world_stats.grid_columns = 4;
  session.world_stats.grid_rows = 4;
  session.world_stats.value = 0.8f;
  session.local_player_id = 7;
  session.players[7] = Player(7, 1, "Me");
  session.players[8] = Player(8, 1, "Ally");
  session.players[9] = Player(9, 2, "Rival");
  session.players[9].kills = 7;
  session.players[9].deaths = 2;
  session.players[9].current_kills = 3;
  session.own_vehicle_id = 100;
  session.player_vehicles[7] = 100;
  session.player_vehicles[8] = 101;
  session.player_vehicles[9] = 200;
  session.uplinks[1] = {1, 100, 3};
  session.ship_status[812] = {812, 1, "Endeavour"};
  server::protocol::SupplyShipInfoMessage status;
  status.ship_id = 812;
  status.value = 75;
  status.status = 0;
  status.jobs = {{{25, 60000}, {26, 1000}, {40, 0}, {40, 0}}};
  status.mode = 1;
  session.supply_ships[812] = status;
  // Equal to the default time of Hud and Map, so a default snapshot shows the first job with its
  // full 60000.
  session.supply_times[812] = 1000;
  session.space_map.assign(16, {0, 0});
  Add({{100, 0, 1, 500.0f, 500.0f}, {812, 21, 1, 400.0f, 600.0f}});
}

// Each call is one batch with the next sequence number, so a later batch counts as newer. Giving
// an id that exists updates that unit, which is how a test moves the ship.
void MapSession::Add(const std::vector<MapThing>& things) {
  net::Update batch;
  batch.sequence = ++sequence_;
  for (const MapThing& t : things) {
    net::EntityUpdate& u = batch.updates.emplace_back();
    u.entity_id = static_cast<std::uint32_t>(t.id);
    u.component_mask = 1u | 2u | 32u | 128u;
    u.unit = t.type;
    u.team = t.team;
    u.definition_team = t.team;
    u.identity_flag = true;
    u.position = server::protocol::Vector3{t.x, t.y, 0.0f};
    u.health = t.health;
    u.energy = 1.0f;
  }
  session.entities.ApplyBatch(batch, 100);
}

// The factor 4 is the row count of the constructor's grid. Column and row must be 0 to 3, and a
// test that enlarges the grid has to write space_map itself.
void MapSession::SetPumps(std::int32_t column, std::int32_t row, std::int8_t team1, std::int8_t team2) {
  session.space_map[static_cast<std::size_t>(column) * 4 + static_cast<std::size_t>(row)] = {team1, team2};
}

HudSnapshot MapSession::Hud(std::uint64_t now) const {
  HudRules rules;
  rules.max_hit_points.fill(100.0f);
  return BuildHudSnapshotWithRules(session, &rules, HudActions{}, 0.0f, now, true, false, nullptr);
}

UiPoint CellCentreOnScreen(std::int32_t column, std::int32_t row) {
  // View (282, 17)-(598, 333): 316 pixels for 1000 units, north at the top.
  const double wx = 100.0 + (column + 0.5) * 200.0;
  // World y grows northwards and screen y downwards, hence 1000 - wy below. Cell (2, 3) has its
  // centre at world (600, 800), which gives pixel (471, 80) after the fractions are cut.
  const double wy = 100.0 + (row + 0.5) * 200.0;
  return {282 + static_cast<std::int32_t>(wx * 316.0 / 1000.0),
          17 + static_cast<std::int32_t>((1000.0 - wy) * 316.0 / 1000.0)};
}

UiEvent Click(std::int32_t x, std::int32_t y) { return Press(kUiKeyMouse1, x, y); }

UiEvent Press(std::int32_t key, std::int32_t x, std::int32_t y) {
  UiEvent e;
  e.kind = UiEventKind::kKey;
  e.key = key;
  e.down = true;
  e.x = x;
  e.y = y;
  return e;
}

UiEvent Move(std::int32_t x, std::int32_t y) {
  UiEvent e;
  e.kind = UiEventKind::kPointerMove;
  e.x = x;
  e.y = y;
  return e;
}

}  // namespace quorvel::client::ui::testing
