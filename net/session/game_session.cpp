/*
 * Runs the client's side of a game session, from connecting through applying packets to closing
 * after a failure. Tick polls the connection, applies its packets in order, then sorts the roster
 * and logs limits that were met. Update moves entities and prediction to the frame's time. An
 * exception in either becomes a connection failure, which EndFailedSession turns into a world
 * reset, a session-ended event and a message. ResetWorld drops the state of one world and
 * ClearRoster that of one server's players; counters and logs outlive both.
 */
#include "net/session/game_session.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "net/protocol/codec.h"
#include "net/session/network_world.h"
#include "renderer/frame_profiler.h"

namespace quorvel::client {
namespace {

constexpr std::uint64_t kMaxElapsed = 2147483647;  // 2^31 - 1
constexpr float kDefaultRespawnSeconds = 60.0f;

// A start later than now gives 0 instead of a huge unsigned difference: now 100 and since 150
// yield 0. The cap keeps the result small enough for the callers' signed arithmetic.
std::uint64_t Elapsed(std::uint64_t now, std::uint64_t since) {
  return now > since ? std::min(now - since, kMaxElapsed) : 0;
}

}  // namespace

DockingState DockingState::FromMessage(bool docked, std::int32_t pad, std::uint32_t sequence) {
  return docked ? DockingState{true, pad, sequence} : DockingState{};
}

// Bit 9 is the motion reset. Docked at sequence 200, an update at 200 or before changes nothing,
// one at 201 without the bit undocks, and one at 201 with it leaves the docking as it is.
void DockingState::NoteOwnUpdate(std::uint32_t update_sequence, std::uint32_t update_mask) {
  if (docked && IsSequenceNewer(update_sequence, sequence) && (update_mask & (1u << 9)) == 0) {
    *this = DockingState{};
  }
}

server::protocol::VehicleStatistics GameSession::DefaultStatistics() {
  server::protocol::VehicleStatistics s;
  s.health = 1.0f;
  s.energy = 1.0f;
  return s;
}

GameSession::GameSession(std::filesystem::path data_folder_in)
    : connection(std::make_unique<net::ServerConnection>()), data_folder(std::move(data_folder_in)) {}

GameSession::GameSession(std::filesystem::path data_folder_in, net::TransportFactory factory)
    : connection(std::make_unique<net::ServerConnection>(std::move(factory))), data_folder(std::move(data_folder_in)) {}

GameSession::~GameSession() = default;

std::vector<net::Packet> GameSession::PollConnection(std::uint64_t now_ms) { return connection->Poll(now_ms); }

// Stamps the event with the stored `now`, not a time from the caller, so `now` must be current
// before an event is sent.
void GameSession::EmitSessionEvent(unsigned event) {
  if (session_event_hook) session_event_hook(event, now);
}

void GameSession::EndLiveSession() {
  if (!live) return;
  // Cleared before the event goes out, so a hook that calls back finds the session over and the
  // event isn't sent twice.
  live = false;
  EmitSessionEvent(kEventSessionEnded);
}

void GameSession::ClearRoster() {
  players.clear();
  roster_order.clear();
  ranking.clear();
  rank_values_.clear();
  roster_ties_.clear();
  // Both bounds restart with roster_ties_, since a tie number has meaning only against the others
  // given out beside it.
  lowest_tie_ = 0;
  highest_tie_ = 0;
  roster_changed_ = false;
  local_player_id = 0;
  bandwidth_tier = 1;
  tier_pending = false;
  motd.clear();
}

// Tears the old session down before opening the new one. The world is reset before the session
// ends, so vehicle-lost and world-dropped events come ahead of session-ended.
void GameSession::Connect(const net::ServerConnectionSettings& settings, std::uint64_t now_ms) {
  ++counters.connections;
  connection->Reset();
  // No floor is kept, because another connection's sequences have no relation to the old ones and
  // might all be refused.
  ResetWorld(false);
  EndLiveSession();
  ClearRoster();
  // The next server names its own teams.
  team_info = {};
  // Set after the teardown, so the old session's closing events carry its own last time and the
  // new one's start carries now_ms.
  now = now_ms;
  physics_settings.reset();
  provider_movement = false;
  chat_destination = 3;
  chat_player = 0;
  connection->Connect(settings, now_ms);
  // Set before the event, so its hook sees a live session. EndFailedSession also acts only while
  // this is set.
  live = true;
  EmitSessionEvent(kEventConnectionStarted);
  PostHudMessage("Connecting to " + settings.host + ":" + std::to_string(settings.port));
}

// The same teardown as in Connect, but team_info and physics_settings stay until the next Connect.
void GameSession::Disconnect() {
  connection->Reset();
  ResetWorld(false);
  EndLiveSession();
  ClearRoster();
}

void GameSession::Tick(std::uint64_t now_ms) {
  now = now_ms;
  try {
    // Inside the try block, so an exception from the hook fails the session as a bad packet would.
    if (live && tick_hook) tick_hook(now_ms);
    const std::vector<net::Packet> packets = PollConnection(now_ms);
    // A poll takes everything queued, so a flood of world changes arrives in
    // one: each is applied in its order, but only the last one's map is
    // loaded, and the prediction is built once no later change follows.
    std::size_t last_change = packets.size();
    // A first pass that applies nothing and only finds the last world change; packets.size()
    // stands for none. Later stats overwrite poll_map_, leaving the last map named in the poll.
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const auto& message = packets[i].message;
      if (const auto* stats = std::get_if<server::protocol::WorldStatsMessage>(&message)) {
        last_change = i;
        poll_map_ = stats->map_name;
      } else if (std::holds_alternative<server::protocol::Boxed<server::protocol::PhysicsSessionSettings>>(message)) {
        last_change = i;
      }
    }
    const bool any_change = last_change != packets.size();
    for (std::size_t i = 0; i < packets.size(); ++i) {
      // What came before the end in the same read goes with the attempt: no
      // map is loaded for it, no receipt sent, no mod told of it.
      if (net::HasEnded(connection->State())) break;
      // With changes at 2 and 5 among 8 packets, 0 to 4 are applied with world_change_ahead_ set
      // and 5 without it; a pending prediction is built before 6. With no change in the poll, it
      // may be built before the first packet.
      if (!any_change || i > last_change) BuildPendingPrediction(now_ms);
      world_change_ahead_ = any_change && i < last_change;
      ApplyPacket(packets[i], now_ms);
    }
    world_change_ahead_ = false;
    // Covers a world change in the last packet, after which the loop has no further turn to build
    // in.
    BuildPendingPrediction(now_ms);
  } catch (const std::exception& error) {
    // Only marks the connection as failed. The steps below still run, and EndFailedSession closes
    // the session at the end.
    connection->Fail(error.what());
  }
  // Once a poll, however many of its messages changed the order.
  SortRoster();
  // Cleared again because an exception may have left the loop with the flag set.
  world_change_ahead_ = false;
  poll_map_.clear();
  // A later poll looks at the map's files again.
  map_checked_in_poll_.clear();
  TakePredictionRefusals();
  NoteDeferredPolls();
  NoteIcmpReports();
  // Last, so that it catches both a failure from the handler above and one the connection found by
  // itself.
  EndFailedSession();
}

// Closes the session at once, unlike the handler in Tick: Update has no later step that would do
// so.
void GameSession::Fail(const std::string& reason) {
  connection->Fail(reason);
  EndFailedSession();
}

void GameSession::EndFailedSession() {
  // The `live` test makes this run once per failure, since EndLiveSession clears it while the
  // connection may stay failed.
  if (connection->State() != net::kStateFailed || !live) return;
  // Copied first, before the hooks run by the two calls below can change the connection.
  std::string text = connection->FailureText();
  ResetWorld(false);
  EndLiveSession();
  PostHudMessage(std::move(text));
}

void GameSession::Update(std::uint64_t now_ms) {
  now = now_ms;
  // The server's data drives what this advances: its errors end the session,
  // as the tick's do, never the frame that called.
  try {
    {
      osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, osk::renderer::kTimerReplicaAdvance);
      entities.Interpolate(now_ms, own_vehicle_id);
    }
    NoteHeldMotions();
    if (network_world && connection->State() == net::kStateReady) {
      osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, osk::renderer::kTimerPredictionAdvance);
      // Handed over after Interpolate and before Advance, so the prediction works with this
      // frame's entities and not the last frame's.
      network_world->ReplaceEntities(entities.Entities());
      network_world->Advance(now_ms, docking.docked);
      TakePredictionRefusals();
    }
    if (live && post_tick_hook) {
      osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, osk::renderer::kTimerSimulationExtension);
      post_tick_hook(now_ms);
    }
  } catch (const std::exception& error) {
    Fail(error.what());
  }
}

// With keep_batch_floor set, batches up to the newest sequence seen stay refused in the next
// world. Chat, text log and roster are left alone.
void GameSession::ResetWorld(bool keep_batch_floor) {
  // Sent before the clearing, while the vehicle and the assets are still there for a hook to look
  // at. Each is sent only if there was something to lose, so a second reset sends nothing.
  if (own_vehicle_id != 0) EmitSessionEvent(kEventVehicleLost);
  if (world_assets) EmitSessionEvent(kEventWorldDropped);
  entities.Clear(keep_batch_floor);
  // Must come before network_world is destroyed, or the tallies not yet collected would go with
  // it.
  TakePredictionRefusals();
  network_world.reset();
  prediction_pending_ = false;
  prediction_wrecked_ = false;
  world_assets.reset();
  asset_catalog.reset();
  own_vehicle_id = 0;
  player_vehicles.clear();
  supply_ships.clear();
  ship_status.clear();
  cargo.clear();
  markers.clear();
  supply_times.clear();
  uplinks = {};
  game_clock = {};
  space_map.clear();
  warp_status = {};
  hud_text.clear();
  hud_messages.clear();
  world_stats = {};
  has_statistics = false;
  statistics = DefaultStatistics();
  docking = {};
  pending_packets.clear();
  map_name.clear();
  vehicle_assigned = false;
  spawn_pending = false;
  local_player_died = false;
  respawn_ready_time = 0;
}

// Adds the prediction's tallies to the session's own, which outlive it, and logs the first case of
// each kind. Without a prediction it does nothing.
void GameSession::TakePredictionRefusals() {
  if (!network_world) return;
  DataRefusals refusals = network_world->TakeRefusals();
  counters.refused_world_data += refusals.count;
  const std::uint64_t held = network_world->TakeHeldPoses();
  counters.held_poses += held;
  if (held != 0 && !held_poses_logged_) {
    // Neither Connect nor ResetWorld clears this flag or its siblings, so each notice comes once
    // per session object. It's set even with no log sink.
    held_poses_logged_ = true;
    if (log_sink) log_sink("The own vehicle's predicted pose would pass a float's range; it is held where it was");
  }
  // A peak and not a sum, hence the maximum where the other tallies are added.
  counters.prediction_lag_ms = std::max(counters.prediction_lag_ms, network_world->Counters().max_lag_ms);
  const std::uint64_t deferred = network_world->TakeDeferredBodies();
  counters.deferred_bodies += deferred;
  if (deferred != 0 && !deferred_bodies_logged_) {
    deferred_bodies_logged_ = true;
    if (log_sink)
      log_sink("More vehicles appeared at once than a frame gives bodies; the rest get theirs in the next frames");
  }
  const std::uint64_t standing = network_world->TakeStandingCopies();
  counters.standing_copies += standing;
  if (standing != 0 && !standing_copies_logged_) {
    standing_copies_logged_ = true;
    if (log_sink) {
      log_sink(
          "The server reported an entity moving faster than this physics session lets anything move; the "
          "prediction meets it standing where it is reported");
    }
  }
  const std::size_t cut_bodies = network_world->CutFrameBodies();
  const std::uint64_t cut = network_world->TakeCutFrames();
  counters.simulation_cuts += cut;
  if (cut != 0 && !simulation_cuts_logged_) {
    simulation_cuts_logged_ = true;
    // What the world held, not a guess at the cause: a crowd of bodies and a
    // physics session's extremes both make the searches dear.
    if (log_sink) {
      log_sink("The prediction's steps outran their work budget among " + std::to_string(cut_bodies) + " bodies at " +
               std::to_string(network_world->Settings().step_ms) +
               " ms a step; the own vehicle is held and the time it cannot simulate is dropped");
    }
  }
  constexpr std::size_t kMaxLoggedRefusals = 64;
  for (std::string& text : refusals.texts) {
    // Repeats and texts past the 64th are not logged, though refusals.count above has included
    // them. This bounds both the log and the set.
    if (logged_refusals_.size() >= kMaxLoggedRefusals || logged_refusals_.contains(text)) continue;
    if (log_sink) log_sink("Server data refused: " + text);
    // Moved only after the log line has used it.
    logged_refusals_.insert(std::move(text));
  }
}

// Counts each case but logs only the first.
void GameSession::NoteCoalescedWorld() {
  ++counters.coalesced_worlds;
  if (coalescing_logged_) return;
  coalescing_logged_ = true;
  if (log_sink) {
    log_sink(
        "The server changed the world more than once before a frame; the last change's map is loaded and its "
        "prediction built once");
  }
}

// Gives each connection limit its own flag, so meeting one doesn't silence the notice for another.
void GameSession::NoteDeferredPolls() {
  const net::ConnectionStatistics& statistics = connection->Statistics();
  if (!answer_deferral_logged_ && statistics.deferred_answers != 0) {
    answer_deferral_logged_ = true;
    if (log_sink) {
      log_sink(
          "The server asks for more acknowledgements and replies than one frame sends; the rest are read and "
          "answered in the next frames");
    }
  }
  if (!slow_answers_logged_ && statistics.slow_answer_polls != 0) {
    slow_answers_logged_ = true;
    if (log_sink) {
      log_sink(
          "Reading and answering the server's traffic takes this machine longer than a frame's share; the rest are "
          "answered in the next frames");
    }
  }
  if (!send_queue_logged_ && statistics.send_thread.queue_full != 0) {
    send_queue_logged_ = true;
    if (log_sink) {
      log_sink(
          "Datagrams wait to be sent faster than this machine sends them; those beyond the send queue are "
          "dropped");
    }
  }
  // Returns early, so a check added below this line would be skipped on most polls.
  if (deferral_logged_ || statistics.deferred_polls == 0) return;
  deferral_logged_ = true;
  if (log_sink) log_sink("Server traffic exceeds what one frame reads; the rest waits for the next frames");
}

void GameSession::NoteHeldMotions() {
  // Clearing the entity table leaves its counters running, so the count stays above zero once
  // raised; the flag stops a log line every frame.
  if (held_motions_logged_ || entities.Counters().held_motions == 0) return;
  held_motions_logged_ = true;
  if (log_sink) log_sink("An entity's motion would pass a float's range; it is drawn where it was");
}

void GameSession::NoteIcmpReports() {
  const net::ConnectionStatistics& statistics = connection->Statistics();
  if (icmp_reports_logged_ || (statistics.icmp_reports == 0 && statistics.icmp_report_stops == 0)) return;
  icmp_reports_logged_ = true;
  if (log_sink) log_sink("The game's datagrams meet ICMP error reports; each is passed over and counted");
}

// The exchange leaves an empty list behind, so a packet is handed out once.
std::vector<net::Packet> GameSession::TakePendingPackets() { return std::exchange(pending_packets, {}); }

// Appends first and trims from the front, so the oldest lines make room for the newest.
void GameSession::AppendTextLine(std::string text) {
  text_log.push_back(std::move(text));
  while (text_log.size() > kMaxTextLog) text_log.pop_front();
}

void GameSession::AppendChatEntry(ChatEntry entry) {
  chat_log.push_back(std::move(entry));
  while (chat_log.size() > kMaxChatLog) chat_log.pop_front();
}

// Goes to the log sink, the chat log and the text log. The entry takes a copy because the text is
// moved only in the last call.
void GameSession::PostHudMessage(std::string text) {
  if (log_sink) log_sink(text);
  ChatEntry entry;
  entry.kind = kChatPosted;
  entry.text = text;
  AppendChatEntry(std::move(entry));
  AppendTextLine(std::move(text));
}

// Unlike PostHudMessage, this skips the log sink and marks the entry as a notice.
void GameSession::PostHudNotice(std::string text) {
  ChatEntry entry;
  entry.kind = kChatNotice;
  entry.text = text;
  AppendChatEntry(std::move(entry));
  AppendTextLine(std::move(text));
}

// Gives 0 while the local player has no record, as after ClearRoster.
int GameSession::LocalTeam() const {
  const auto at = players.find(local_player_id);
  return at == players.end() ? 0 : static_cast<int>(at->second.team);
}

// The playout time of the last Interpolate, so it stands still between frames and is 0 from a
// world reset until the next one.
double GameSession::ServerTime() const { return entities.LastPlayoutTime().value_or(0.0); }

int GameSession::CountdownRemaining(std::uint64_t now_ms) const {
  // Signed, so an overrun goes negative and is clamped: 60000 with 45000 ms elapsed leaves 15000,
  // and with 70000 elapsed gives 0.
  const std::int64_t left =
      static_cast<std::int64_t>(game_clock.value_b) - static_cast<std::int64_t>(Elapsed(now_ms, game_clock_time));
  return left < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max()));
}

int GameSession::PlayerStat(int ship_id, unsigned index, std::uint64_t now_ms) const {
  const auto ship = supply_ships.find(ship_id);
  if (ship == supply_ships.end() || index > 3) return 0;
  std::int64_t value = ship->second.jobs[index].value;
  // Only job 0 counts down, and only once a supply time is known: 8000 stored and 3000 ms elapsed
  // give 5000. The other jobs return their stored value, clamped to an int's range from 0.
  if (index == 0) {
    if (const auto time = supply_times.find(ship_id); time != supply_times.end()) {
      value -= static_cast<std::int64_t>(Elapsed(now_ms, time->second));
    }
  }
  return value < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

void GameSession::ScheduleRespawn(std::uint64_t now_ms) {
  float seconds = kDefaultRespawnSeconds;
  const auto& behavior = connection->Codec().Behavior();
  // A negative or NaN delay fails this test and leaves the default of 60 seconds. A delay of 5.5
  // at 10000 makes the respawn ready at 15500.
  if (behavior && behavior->respawn_delay >= 0.0f) seconds = behavior->respawn_delay;
  respawn_ready_time = now_ms + static_cast<std::uint64_t>(1000.0 * static_cast<double>(seconds));
}

float GameSession::TargetRange() const {
  const auto& behavior = connection->Codec().Behavior();
  // Until the behavior data has come, the huge value acts as no limit.
  return behavior ? behavior->targeting_range : 1e30f;
}

GameSession::RosterKey GameSession::RosterKeyOf(const PlayerRecord& player) const {
  RosterKey key;
  // A player whose ranking_id has no entry keeps the key's default rank.
  if (const auto rank = rank_values_.find(player.ranking_id); rank != rank_values_.end()) key.rank = rank->second;
  key.second = player.second_score;
  key.first = player.first_score;
  return key;
}

namespace {

// Whether a player of key `a` goes before one of key `b`.
template <typename Key>
bool Precedes(const Key& a, const Key& b) {
  // Higher values go first at each level. SortRoster's comparator repeats this order before its
  // tie-breaks, so the two must change together.
  if (a.rank != b.rank) return a.rank > b.rank;
  if (a.second != b.second) return a.second > b.second;
  return a.first > b.first;
}

}  // namespace

// Call it with the player's key from before and after a change. Ties sort upwards from 0: if A
// rises, then B rises, then C falls to the same key, they get 1, 2 and -1 and stand as C, untied
// players, A, B.
void GameSession::NoteRosterKey(std::int32_t id, const RosterKey& before, const RosterKey& after) {
  // Sorting after this change alone would keep the player's place among the
  // players of its new key: in front of them when it came down to them, behind
  // them when it rose to them.
  if (Precedes(after, before)) {
    roster_ties_[id] = ++highest_tie_;
  } else if (Precedes(before, after)) {
    roster_ties_[id] = --lowest_tie_;
  } else {
    // An unchanged key keeps its tie and asks for no sort.
    return;
  }
  roster_changed_ = true;
}

// Builds each key once up front, so the comparisons need no map lookups. Runs only after
// NoteRosterKey has reported a change.
void GameSession::SortRoster() {
  if (!roster_changed_) return;
  roster_changed_ = false;
  ++counters.roster_sorts;
  struct Keyed {
    RosterKey key;
    std::int64_t tie = 0;
    std::uint32_t at = 0;  // the place before the sort: ids without a tie keep their order
    std::int32_t id = 0;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(roster_order.size());
  for (std::size_t i = 0; i < roster_order.size(); ++i) {
    Keyed entry;
    entry.id = roster_order[i];
    entry.at = static_cast<std::uint32_t>(i);
    // An id without a player record sorts by the default key instead of being dropped, so the
    // roster keeps its length.
    if (const auto player = players.find(entry.id); player != players.end()) entry.key = RosterKeyOf(player->second);
    if (const auto tie = roster_ties_.find(entry.id); tie != roster_ties_.end()) entry.tie = tie->second;
    keyed.push_back(entry);
  }
  // The place before the sort decides last: no two entries compare equal, so
  // this sort orders them as a stable one would.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.key.rank != b.key.rank) return a.key.rank > b.key.rank;
    if (a.key.second != b.key.second) return a.key.second > b.key.second;
    if (a.key.first != b.key.first) return a.key.first > b.key.first;
    if (a.tie != b.tie) return a.tie < b.tie;
    return a.at < b.at;
  });
  // Writes back ids only; the ties stay in roster_ties_ and go on deciding later sorts.
  for (std::size_t i = 0; i < keyed.size(); ++i) roster_order[i] = keyed[i].id;
}

}  // namespace quorvel::client
