// How each decoded server message changes the session.

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "data/asset_file.h"
#include "data/map_loader.h"
#include "net/protocol/physics_session.h"
#include "net/session/game_session.h"
#include "net/session/network_world.h"

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;

// Turns each decoded server message into changes of the session's tables and flags. ApplyPacket
// picks the handler by message type: world, physics, roster, own vehicle and batch messages are
// finished there, and the rest goes on to HandleOther, which also queues the packet for
// TakePendingPackets. World and physics changes do not build the prediction world themselves; they
// set `prediction_pending_`, and BuildPendingPrediction builds it later from the entity table.
// Roster changes likewise only note that the order is stale until SortRoster runs. Sequence
// numbers decide whether vehicle states, batches, docking and statistics are still fresh enough to
// apply.
constexpr std::uint8_t kOpcodeMatchChange = 63;

// The pointer leads into a function-local static map, so it stays valid for later use. A code
// without an entry, such as 3, gives null, and the caller then shows the number instead.
const std::string* ReincarnateText(std::uint32_t code) {
  static const std::map<std::uint32_t, std::string> texts = {
      {0, "Unknown spawn request"},
      {1, "No team selected"},
      {2, "That team is full"},
      {4, "Returned to entry map"},
      {5, "Respawn cooldown is still active"},
      {6, "You already have a vehicle"},
      {7, "Cannot determine a launch position"},
      {8, "Select the correct team first"},
      {9, "Cannot launch from that pad"},
      {10, "That pad has no power"},
      {11, "Spawn accepted"},
      {12, "Join red to balance the teams"},
      {13, "Join blue to balance the teams"},
      {14, "Remain on your current team"},
      {15, "Team change is not permitted"},
      {16, "Invalid spawn selection"},
      {17, "Team change accepted"},
      {18, "Server access denied"},
  };
  const auto at = texts.find(code);
  return at == texts.end() ? nullptr : &at->second;
}

/// Inserts or overwrites; a new key past the limit is refused and counted.
template <typename Map, typename Value>
bool PutBounded(Map& map, std::int32_t key, Value&& value, std::size_t limit, std::uint64_t& refused) {
  // The lookup comes before the limit check so that a full map still takes updates of the keys it
  // holds; only growth is refused.
  const auto at = map.find(key);
  if (at != map.end()) {
    at->second = std::forward<Value>(value);
    return true;
  }
  if (map.size() >= limit) {
    // This is the caller's counter, passed by reference, so every table can count its own
    // refusals.
    ++refused;
    return false;
  }
  map.emplace(key, std::forward<Value>(value));
  return true;
}

// The wire carries unsigned ids while the tables are keyed by signed ones. Distinct ids stay
// distinct, but the upper half turns negative: 0xFFFFFFFF becomes -1. Code here must therefore
// compare ids with 0 for "none" and not test for positive values.
std::int32_t Id(std::uint32_t wire_id) { return static_cast<std::int32_t>(wire_id); }

}  // namespace

void GameSession::HandlePacket(const net::Packet& packet, std::uint64_t now_ms) {
  // A message handled alone has none behind it, so nothing may be put off in favour of a later
  // world change.
  world_change_ahead_ = false;
  ApplyPacket(packet, now_ms);
  BuildPendingPrediction(now_ms);
  SortRoster();
}

void GameSession::ApplyPacket(const net::Packet& packet, std::uint64_t now_ms) {
  // The observer sees the packet before any state changes, and also sees those that are refused or
  // ignored further down.
  if (packet_observer) packet_observer(packet);
  const auto& message = packet.message;

  if (const auto* stats = std::get_if<protocol::WorldStatsMessage>(&message)) {
    LoadWorld(*stats, now_ms);
    return;
  }
  // Both the opcode and the undecoded form are required. The packet ends here and is not queued as
  // pending.
  if (packet.opcode == kOpcodeMatchChange && std::holds_alternative<protocol::RawMessage>(message)) {
    warp_status = {};
    PostHudMessage("Server is changing the match");
    return;
  }
  if (const auto* physics = std::get_if<protocol::Boxed<protocol::PhysicsSessionSettings>>(&message)) {
    // The same session again changes nothing the prediction world was built
    // from: it keeps its bodies, its own vehicle and its history. A world built
    // or pending is always the loaded map's: a new map drops it.
    const bool same = physics_settings && protocol::SamePhysicsSession(*physics_settings, **physics);
    // Stored only after the comparison above, which needs the previous settings. Without a loaded
    // world this is all that happens, and LoadWorld marks the prediction as pending once a map
    // arrives.
    physics_settings = **physics;
    if (same && world_assets && (network_world || prediction_pending_)) {
      ++counters.kept_physics_sessions;
      return;
    }
    if (world_assets) {
      // Built once no later change of the poll replaces it; a wreck stays one.
      if (network_world && network_world->Wrecked()) prediction_wrecked_ = true;
      // Must run before the reset below, while the prediction world whose refusals it collects
      // still exists.
      TakePredictionRefusals();
      network_world.reset();
      prediction_pending_ = true;
      if (world_change_ahead_) NoteCoalescedWorld();
    }
    return;
  }
  if (const auto* player = std::get_if<protocol::PlayerMessage>(&message)) {
    local_player_id = Id(player->local_player_id);
    return;
  }
  // The roster's order is sorted once at the end of the poll (SortRoster).
  if (const auto* add = std::get_if<protocol::AddToRosterMessage>(&message)) {
    const std::int32_t id = Id(add->player_id);
    const auto known = players.find(id);
    if (known != players.end()) {
      // The key has to be taken before the record is overwritten, because NoteRosterKey decides
      // from the old and the new key whether the player moves.
      const RosterKey before = RosterKeyOf(known->second);
      known->second = *add;
      NoteRosterKey(id, before, RosterKeyOf(known->second));
    } else {
      // A refused player returns before touching the order or the ties, so `players`,
      // `roster_order` and `roster_ties_` keep holding the same ids.
      if (!PutBounded(players, id, *add, kMaxPlayers, counters.refused_players)) return;
      roster_order.push_back(id);
      roster_ties_[id] = ++highest_tie_;
      roster_changed_ = true;
    }
    // Applies to a player already known as well: being added again forgets the vehicle and cargo
    // noted for that id.
    player_vehicles.erase(id);
    cargo.erase(id);
    return;
  }
  if (const auto* table = std::get_if<protocol::RankingTableMessage>(&message)) {
    // The order so far breaks the ties of the new ranks.
    SortRoster();
    lowest_tie_ = 0;
    // Starts at -1 because the loop increments first. Three players get ties 0, 1 and 2, and the
    // next to join gets 3; with an empty roster the next one gets 0.
    highest_tie_ = -1;
    for (const std::int32_t id : roster_order) roster_ties_[id] = ++highest_tie_;
    ranking = table->rows;
    rank_values_.clear();
    rank_values_.reserve(ranking.size());
    for (const auto& row : ranking) rank_values_.emplace(row.id, row.value);  // the first row of an id holds
    roster_changed_ = !roster_order.empty();
    return;
  }
  if (const auto* stats = std::get_if<protocol::UpdateStatsMessage>(&message)) {
    const std::int32_t id = Id(stats->player_id);
    // Markers are stored for the own team only, so a team change makes them stale. The test stands
    // before the record update below, while the player's record still has the old team.
    if (id == local_player_id && static_cast<int>(stats->team) != LocalTeam()) markers.clear();
    if (const auto at = players.find(id); at != players.end()) {
      PlayerRecord& record = at->second;
      // The ranking id is part of what changes here, so the rank can move even when both scores
      // stay the same.
      const RosterKey before = RosterKeyOf(record);
      record.team = stats->team;
      record.kills = stats->kills;
      record.deaths = stats->deaths;
      record.current_kills = stats->current_kills;
      record.first_score = stats->first_score;
      record.second_score = stats->second_score;
      record.ranking_id = stats->ranking_id;
      NoteRosterKey(id, before, RosterKeyOf(record));
    }
    return;
  }
  if (const auto* remove = std::get_if<protocol::RemoveFromRosterMessage>(&message)) {
    const std::int32_t id = Id(remove->player_id);
    players.erase(id);
    player_vehicles.erase(id);
    cargo.erase(id);
    roster_ties_.erase(id);
    // Taking one id out leaves the others in their relative order, so no new sort is requested.
    roster_order.erase(std::remove(roster_order.begin(), roster_order.end(), id), roster_order.end());
    return;
  }
  if (const auto* birth = std::get_if<protocol::BirthNoticeMessage>(&message)) {
    PutBounded(player_vehicles, Id(birth->player_id), Id(birth->value), kMaxPlayers, counters.refused_vehicles);
    return;
  }
  if (const auto* tank = std::get_if<protocol::TankMessage>(&message)) {
    HandleOwnVehicle(*tank, now_ms);
    return;
  }
  if (const auto* batch = std::get_if<net::Update>(&message)) {
    HandleBatch(*batch, now_ms);
    return;
  }
  HandleOther(packet, now_ms);
}

// Reuses or loads the map's assets around a full world reset, then leaves the prediction to be
// built later. Suppose one poll brings changes to A and then B, so `poll_map_` is B. The message
// for A already loads B's files while `map_name` reads A; the message for B finds `loaded_map_`
// equal to B and `map_checked_in_poll_` set, and keeps the assets without stamping the files
// again.
void GameSession::LoadWorld(const protocol::WorldStatsMessage& message, std::uint64_t now_ms) {
  // Within one poll every world change takes the poll's last map. A change to
  // the map already loaded keeps its assets while its files are unchanged:
  // the load gives the same assets again, play only adds models to them, and
  // a frame that finds the same load prepared keeps its scene too. A flood of
  // world changes thus costs no load or scene build per message.
  const std::string& target = poll_map_.empty() ? message.map_name : poll_map_;
  std::unique_ptr<data::WorldAssets> kept;
  std::unique_ptr<data::AssetCatalog> kept_catalog;
  // Assets whose texture set was taken out or replaced are not the load's any more.
  if (world_assets && asset_catalog && loaded_map_ == target &&
      world_assets->textures.Generation() == loaded_textures_ &&
      (map_checked_in_poll_ == target || data::StampFiles(world_assets->opened_files) == loaded_files_)) {
    // Held in locals across ResetWorld and handed back afterwards, so the reset does not find them
    // in the session.
    kept = std::move(world_assets);
    kept_catalog = std::move(asset_catalog);
  }
  // Has to be recorded now: `kept` is moved from further down and would be null by the time the
  // HUD message is decided.
  const bool loading = kept == nullptr;
  ResetWorld(true);
  // The assets were out of the session during the reset, so the drop is announced here, ahead of
  // kEventWorldLoaded.
  if (kept) EmitSessionEvent(kEventWorldDropped);
  ScheduleRespawn(now_ms);
  map_name = message.map_name;
  world_stats = message;
  ++counters.worlds;
  if (kept) {
    world_assets = std::move(kept);
    asset_catalog = std::move(kept_catalog);
    ++counters.kept_maps;
  } else {
    // Loaded into a local first. If the load throws, `world_assets` does not receive a half-filled
    // set, and `loaded_map_` is not changed to the new target.
    auto loaded = std::make_unique<data::WorldAssets>();
    data::LoadWorldAssets(*loaded, data_folder, target, "tank_2", 1);
    ++counters.map_loads;
    // The stamps and the texture generation are taken straight after the load, as the reference
    // that the next world change compares against before it keeps these assets.
    loaded_files_ = data::StampFiles(loaded->opened_files);
    loaded_textures_ = loaded->textures.Generation();
    world_assets = std::move(loaded);
    asset_catalog = std::make_unique<data::AssetCatalog>(data_folder);
    loaded_map_ = target;
  }
  // Outside a poll that has a map of its own this stays unset, so the next change checks the files
  // on disk again.
  if (!poll_map_.empty()) map_checked_in_poll_ = target;
  if (world_change_ahead_) NoteCoalescedWorld();
  // Without physics settings there is nothing to build yet; the physics message sets the flag when
  // it arrives.
  prediction_pending_ = physics_settings.has_value();
  connection->WorldLoaded(connection->WorldGeneration());
  EmitSessionEvent(kEventWorldLoaded);
  // A kept map was not loaded: a flood of world changes would post it again and again.
  if (loading) PostHudMessage("Loaded " + map_name);
}

// Requires both `world_assets` and `physics_settings`, which are dereferenced unchecked.
// BuildPendingPrediction tests them before calling.
void GameSession::CreateNetworkWorld() {
  ++counters.prediction_builds;
  network_world = std::make_unique<NetworkWorld>(*world_assets, data_folder, *physics_settings, provider_movement);
}

void GameSession::PredictOwnVehicleAfresh(std::uint64_t now_ms, bool wrecked) {
  // A new world starts without bodies, and an assignment that repeats the
  // own id changes nothing: unless predicted here, the own vehicle would go
  // undrawn until its next spawn. A wreck stays one.
  const Entity* own = own_vehicle_id != 0 ? entities.Find(own_vehicle_id) : nullptr;
  // Without an own vehicle in the table the new prediction world simply starts empty, and the next
  // assignment fills it.
  if (own == nullptr) return;
  network_world->CreatePredictedPlayer(*own, statistics, now_ms);
  if (wrecked || own->health <= 0.0f) network_world->ReleaseWreck();
}

void GameSession::BuildPendingPrediction(std::uint64_t now_ms) {
  if (!prediction_pending_) return;
  // Cleared before the build, so one that throws is not tried again by the next call.
  prediction_pending_ = false;
  if (!world_assets || !physics_settings) return;
  CreateNetworkWorld();
  // The exchange uses up the wreck mark, so it applies to this one rebuild and not to a later
  // vehicle.
  PredictOwnVehicleAfresh(now_ms, std::exchange(prediction_wrecked_, false));
}

void GameSession::StoreStatistics(const std::optional<protocol::VehicleStatistics>& block, std::uint32_t sequence) {
  if (!block) return;
  // Only a block older than the stored one is dropped. With sequence 10 stored, 9 is ignored and
  // 11 replaces it. The first block is taken whatever its number.
  if (has_statistics && IsSequenceNewer(statistics_sequence, sequence)) return;
  statistics = *block;
  statistics_sequence = sequence;
  has_statistics = true;
}

void GameSession::HandleOwnVehicle(const protocol::TankMessage& message, std::uint64_t now_ms) {
  if (!entities.IsNewerBatch(message.sequence)) return;
  // The table is updated first and then searched, because the prediction below is created from the
  // table's entity and not from the message.
  entities.ApplyOwnState(message, now_ms);
  const std::int32_t id = Id(message.entity_id);
  const Entity* entity = entities.Find(id);
  if (entity == nullptr) return;
  StoreStatistics(message.statistics, message.sequence);
  vehicle_assigned = true;
  spawn_pending = false;
  // A repeated assignment of the same vehicle refreshes state and statistics but stops here, so it
  // causes no second spawn event, message or prediction body.
  if (id == own_vehicle_id) return;
  own_vehicle_id = id;
  // The wreck mark belonged to the previous vehicle; left set, a pending build would turn the new
  // one into a wreck.
  prediction_wrecked_ = false;
  player_vehicles[local_player_id] = id;
  docking = {};
  local_player_died = false;
  // A pending prediction counts as ready, since it will be built before use. With neither, physics
  // or world data has not arrived yet.
  if (!network_world && !prediction_pending_) {
    throw std::runtime_error("Server spawned a player before physics/world bootstrap completed");
  }
  if (message.vehicle_type > 1) {
    throw std::runtime_error("Unimplemented owned controller: " + std::to_string(message.vehicle_type));
  }
  // A prediction still to be built predicts the own vehicle when it is.
  if (network_world) network_world->CreatePredictedPlayer(*entity, statistics, now_ms);
  EmitSessionEvent(kEventVehicleSpawned);
  ++counters.spawns;
  PostHudMessage("Spawned " + std::string(EntityTypeName(static_cast<int>(message.vehicle_type))));
}

void GameSession::HandleBatch(const net::Update& batch, std::uint64_t now_ms) {
  if (!world_assets || !entities.IsNewerBatch(batch.sequence)) return;
  const std::vector<std::int32_t> ids = entities.ApplyBatch(batch, now_ms);
  if (!ids.empty()) {
    // Receipts name the ids ApplyBatch returned and go out before the own-vehicle checks, so
    // batches are acknowledged even when the player has no vehicle.
    connection->SendReceipts(batch.sequence, std::vector<std::uint32_t>(ids.begin(), ids.end()));
  }
  // Stored before the prediction is corrected, since ApplyAuthoritativeState below is given
  // `statistics`.
  StoreStatistics(batch.statistics, batch.sequence);
  if ((!network_world && !prediction_pending_) || own_vehicle_id == 0) return;
  // A mod that handles the own vehicle works on the prediction itself.
  if (owner_update_hook) BuildPendingPrediction(now_ms);

  const auto own_id = static_cast<std::uint32_t>(own_vehicle_id);
  // A first pass over the own updates, so that `docking` is settled before its result is copied to
  // the entity and the prediction reads it.
  for (const net::EntityUpdate& update : batch.updates) {
    if (update.entity_id == own_id) docking.NoteOwnUpdate(batch.sequence, update.component_mask);
  }
  Entity* own = entities.Find(own_vehicle_id);
  if (own == nullptr) return;
  own->docked = docking.docked;

  constexpr std::uint32_t kResetBit = 1u << 9;
  unsigned applied_mask = 0;
  for (const net::EntityUpdate& update : batch.updates) {
    if (update.entity_id != own_id) continue;
    for (int bit = 0; bit < kEntityComponents; ++bit) {
      const std::uint32_t flag = 1u << bit;
      // A component counts only if this batch was the one that last wrote it. With mask 0b101,
      // where component 2 already holds newer data, `applied_mask` becomes 0b001.
      if ((update.component_mask & flag) != 0 && own->component_sequences[bit] == batch.sequence) applied_mask |= flag;
    }
    // This bit is judged against the entity's newest sequence as a whole: a batch older than that
    // does not contribute it.
    if ((update.component_mask & kResetBit) != 0 && !IsSequenceNewer(own->newest_sequence, batch.sequence)) {
      applied_mask |= kResetBit;
    }
  }
  // True only when this batch brought a block and StoreStatistics accepted it; a block refused as
  // older leaves it false.
  const bool statistics_current =
      batch.statistics.has_value() && has_statistics && statistics_sequence == batch.sequence;

  if (!network_world) {
    // A later world change of this poll builds the prediction afresh from the
    // table, which this batch has updated.
    ++counters.own_batches;
    return;
  }
  // Has to be a copy, because `after` is a reference, and the comparison needs the values from
  // before the state was applied.
  const PredictionCounters before = network_world->Counters();
  const bool handled = owner_update_hook && owner_update_hook(*own, batch, applied_mask, statistics_current);
  if (!handled) network_world->ApplyAuthoritativeState(*own, batch, statistics, now_ms, statistics_current);
  const PredictionCounters& after = network_world->Counters();
  // A sample is reported for a correction made without a history miss. Corrections going from 4 to
  // 5 with misses still at 2 report the error; misses going to 3 as well report nothing.
  if (sample_callback && after.corrections > before.corrections && after.history_misses == before.history_misses) {
    sample_callback(static_cast<float>(after.last_position_error), now_ms);
  }
  if (own->health <= 0.0f) network_world->ReleaseWreck();
  ++counters.own_batches;
}

void GameSession::HandleOther(const net::Packet& packet, std::uint64_t now_ms) {
  const auto& message = packet.message;
  const auto* deleted = std::get_if<protocol::DeleteObjectMessage>(&message);
  // Deletes and hides come first because the checks below ask the table whether the own vehicle
  // and the deleted objects are still there.
  if (deleted) entities.ApplyDeletes(*deleted, now_ms);
  if (const auto* hidden = std::get_if<protocol::HideObjectMessage>(&message)) entities.ApplyHides(*hidden, now_ms);

  if (const auto* death = std::get_if<protocol::DeathNoticeMessage>(&message)) {
    const std::int32_t id = Id(death->player_id);
    player_vehicles.erase(id);
    cargo.erase(id);
    // The flag makes repeated notices count as one death; HandleOwnVehicle clears it when a new
    // vehicle is assigned.
    if (id == local_player_id && !local_player_died) {
      local_player_died = true;
      ++counters.deaths;
    }
  }

  if (own_vehicle_id != 0 && entities.Find(own_vehicle_id) == nullptr) {
    // Emitted before the id is cleared, so a hook can still read which vehicle was lost.
    EmitSessionEvent(kEventVehicleLost);
    own_vehicle_id = 0;
    docking = {};
    vehicle_assigned = false;
    spawn_pending = false;
    ScheduleRespawn(now_ms);
    // Only the player's body goes. The prediction world stays for the next spawn, which needs the
    // same map and physics.
    if (network_world) network_world->DropPredictedPlayer();
    PostHudMessage("Vehicle removed. Select a pad to respawn.");
  }

  if (deleted) {
    for (const auto& object : deleted->objects) {
      const std::int32_t id = Id(object.entity_id);
      // An object still in the table was not removed by this delete, so its ship records stay too.
      if (entities.Find(id) != nullptr) continue;
      ship_status.erase(id);
      supply_times.erase(id);
      supply_ships.erase(id);
    }
  }

  if (const auto* comm = std::get_if<protocol::CommMessage>(&message)) {
    HandleChatLine(*comm);
  } else if (const auto* motd_message = std::get_if<protocol::MotdMessage>(&message)) {
    motd = motd_message->text;
  } else if (const auto* hud = std::get_if<protocol::HudMessage>(&message)) {
    hud_text = hud->text;
    // The counter keeps rising while old entries are dropped, so a number is not reused when the
    // list is trimmed.
    hud_messages.push_back({++hud_message_counter, hud->text});
    while (hud_messages.size() > kMaxHudMessages) hud_messages.pop_front();
  } else if (const auto* load = std::get_if<protocol::LoadStatusMessage>(&message)) {
    PostHudMessage(load->text);
  } else if (const auto* tier = std::get_if<protocol::BandwidthTierMessage>(&message)) {
    tier_pending = false;
    // The request is settled either way, but the stored tier changes only for an accepted value
    // from 0 to 4.
    if (tier->accepted && tier->tier <= 4) bandwidth_tier = tier->tier;
    PostHudMessage(std::string(tier->accepted ? "Bandwidth tier accepted: " : "Bandwidth tier denied: ") +
                   std::to_string(tier->tier));
  } else if (const auto* teams = std::get_if<protocol::TeamInfoMessage>(&message)) {
    team_info = *teams;
  } else if (const auto* space = std::get_if<protocol::SpaceMapUpdateMessage>(&message)) {
    space_map = space->pairs;
  } else if (const auto* warp = std::get_if<protocol::WarpStatusMessage>(&message)) {
    warp_status = *warp;
  } else if (const auto* beacon = std::get_if<protocol::BeaconStatusMessage>(&message)) {
    if (beacon->team == LocalTeam()) {
      PutBounded(markers, beacon->id, static_cast<const protocol::MapMarker&>(*beacon), kMaxMarkers,
                 counters.refused_markers);
    }
  } else if (const auto* beacon_delete = std::get_if<protocol::BeaconDeleteMessage>(&message)) {
    markers.erase(Id(beacon_delete->marker_id));
  } else if (const auto* reply = std::get_if<protocol::ReincarnateMessage>(&message)) {
    // Code 11 accepts the spawn, so the request stays pending until the vehicle itself arrives in
    // HandleOwnVehicle. Any other answer ends the wait.
    if (reply->code != 11) spawn_pending = false;
    if (!reply->text.empty()) {
      PostHudMessage(reply->text);
    } else if (const std::string* text = ReincarnateText(reply->code)) {
      PostHudMessage(*text);
    } else {
      PostHudMessage("Spawn/team response " + std::to_string(reply->code));
    }
  } else if (const auto* carrying = std::get_if<protocol::CarryingInfoMessage>(&message)) {
    PutBounded(cargo, Id(carrying->player_id), *carrying, kMaxPlayers, counters.refused_cargo);
  } else if (const auto* supply = std::get_if<protocol::SupplyShipInfoMessage>(&message)) {
    const std::int32_t id = Id(supply->ship_id);
    // The time is written only when the ship was stored, so a refused ship leaves no entry in
    // `supply_times`.
    if (PutBounded(supply_ships, id, *supply, kMaxShips, counters.refused_ships)) supply_times[id] = now_ms;
  } else if (const auto* ship = std::get_if<protocol::ShipStatusMessage>(&message)) {
    const std::int32_t id = Id(ship->entity_id);
    PutBounded(ship_status, id, *ship, kMaxShips, counters.refused_ships);
    // A status message supersedes the supply information for the same ship, so that record and its
    // time go together.
    supply_ships.erase(id);
    supply_times.erase(id);
  } else if (const auto* uplink = std::get_if<protocol::UplinkInfoMessage>(&message)) {
    if (uplink->slot < 3) uplinks[uplink->slot] = *uplink;
  } else if (const auto* clock = std::get_if<protocol::GameClockMessage>(&message)) {
    game_clock = *clock;
    game_clock_time = now_ms;
  } else if (const auto* dock = std::get_if<protocol::DockingMessage>(&message)) {
    HandleDocking(*dock);
  }
  // Reached by every message that gets through this method, including types it has no branch for;
  // those that ApplyPacket finishes itself are not queued.
  QueuePending(packet);
}

void GameSession::HandleChatLine(const protocol::CommMessage& message) {
  ChatEntry entry;
  entry.kind = static_cast<std::uint32_t>(message.kind);
  entry.sender_player_id = message.sender_player_id;
  entry.value = message.value;
  entry.value2 = message.value2;
  entry.text = message.text;
  // The name, text and team are copied from the roster as it is now, so the entry stays as it was
  // when the sender later leaves or changes team.
  if (const auto sender = players.find(Id(message.sender_player_id)); sender != players.end()) {
    entry.sender_name = sender->second.name;
    entry.sender_text = sender->second.second_text;
    entry.sender_team = static_cast<std::int32_t>(sender->second.team);
  } else if (message.kind == static_cast<std::int32_t>(kChatPlayer)) {
    entry.sender_name = "Unkown Player";
  }
  // Must precede the move on the next line, which empties the entry.
  AppendTextLine(entry.sender_name.empty() ? message.text : entry.sender_name + ": " + message.text);
  AppendChatEntry(std::move(entry));
}

void GameSession::HandleDocking(const protocol::DockingMessage& message) {
  if (own_vehicle_id == 0 || !entities.IsNewerBatch(message.sequence)) return;
  // An undocked state has no pad, so only a docked one compares pads.
  const bool changed = message.docked != docking.docked || (message.docked && message.pad != docking.pad);
  // Replaced even when nothing visible changed, so the newer sequence is remembered; `changed` was
  // worked out beforehand from the old state.
  docking = DockingState::FromMessage(message.docked, message.pad, message.sequence);
  if (Entity* own = entities.Find(own_vehicle_id)) own->docked = docking.docked;
  if (!changed) return;
  if (!docking.docked) {
    PostHudMessage("Undocked");
  } else if (docking.pad < 0) {
    // A negative pad means docked without a pad number to show.
    PostHudMessage("Landed");
  } else {
    PostHudMessage("Docked at pad #" + std::to_string(docking.pad));
  }
}

void GameSession::QueuePending(const net::Packet& packet) {
  pending_packets.push_back(packet);
  // Trims in blocks, since erasing from the front of a vector shifts all that remains. The 2049th
  // packet drops the 1024 oldest and leaves 1025, so the next trim is 1024 packets away.
  if (pending_packets.size() > kMaxPendingPackets) {
    pending_packets.erase(pending_packets.begin(),
                          pending_packets.begin() + static_cast<std::ptrdiff_t>(kPendingPacketsDropped));
  }
}

}  // namespace quorvel::client
