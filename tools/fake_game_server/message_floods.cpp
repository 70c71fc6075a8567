/*
 * Builds the encoded messages of each flood and maps flood names to values and back. A
 * MessageFloodScript gives the opening messages through Start and StartUnits, then one batch of
 * messages for each call of Round. Cursors kept in the script let a round carry on where the last
 * one stopped and wrap at the end of the set. Nothing is sent here: each FloodMessage holds its
 * bytes and a flag, true for TCP and false for a datagram, and the interval and pacing functions
 * tell the caller how to space the rounds.
 */
#include "tools/fake_game_server/message_floods.h"

#include <iterator>
#include <string>
#include <utility>

#include "net/framing.h"
#include "net/incoming_streams.h"
#include "net/protocol/codec.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_game_server/server_wire.h"
#include "tools/fake_game_server/stress_sessions.h"

namespace quorvel::tools::fake_server {
namespace {

namespace protocol = server::protocol;

struct NamedFlood {
  MessageFlood flood;
  const char* name;
};

// Read in both directions, by MessageFloodName and ParseMessageFlood. A flood left out of it
// cannot be chosen by name and has an empty name.
constexpr NamedFlood kFloodNames[] = {{MessageFlood::kWorldStats, "world-stats"},
                                      {MessageFlood::kWorldStatsSlow, "world-stats-slow"},
                                      {MessageFlood::kPhysicsSession, "physics-session"},
                                      {MessageFlood::kBandwidthTier, "bandwidth-tier"},
                                      {MessageFlood::kChatLineFeeds, "chat-line-feeds"},
                                      {MessageFlood::kChatLetters, "chat-letters"},
                                      {MessageFlood::kTanks, "tanks"},
                                      {MessageFlood::kExplosions, "explosions"},
                                      {MessageFlood::kWarpStatus, "warp-status"},
                                      {MessageFlood::kIgnores, "ignores"},
                                      {MessageFlood::kOldRecords, "old-records"},
                                      {MessageFlood::kRanking, "ranking"},
                                      {MessageFlood::kRosterChurn, "roster-churn"},
                                      {MessageFlood::kMarkers, "markers"},
                                      {MessageFlood::kMapTanks, "map-tanks"},
                                      {MessageFlood::kMapContacts, "map-contacts"},
                                      {MessageFlood::kPhysicsAgain, "physics-session-again"},
                                      {MessageFlood::kSkipAhead, "skip-ahead"}};

constexpr std::uint8_t kTierReplyOpcode = 78;
constexpr std::uint8_t kChatLineOpcode = 31;
constexpr std::uint8_t kRosterOpcode = 26;
constexpr std::uint8_t kTransientsOpcode = 13;
constexpr std::uint8_t kWarpOpcode = 48;
constexpr std::uint8_t kTankBatchOpcode = 14;
constexpr std::uint8_t kRemoveFromRosterOpcode = 27;
constexpr std::uint8_t kUpdateStatsOpcode = 28;
constexpr std::uint8_t kBeaconStatusOpcode = 60;
constexpr std::uint8_t kRankingTableOpcode = 80;
constexpr std::uint8_t kIgnoreOpcode = 1;
// A player's own chat line.
constexpr std::int32_t kPlayerChatKind = 5;
// The transient kind of an explosion; its value the exploding unit (a Tank).
constexpr std::uint32_t kExplosionTransient = 39;
// Also the unit kind given to the Tanks of the unit floods, so the explosions and those units name
// the same kind.
constexpr std::uint32_t kExplodingUnit = 0;
// The team of the flood's units and of the chat floods' player.
constexpr int kFloodersTeam = 2;
// The Tanks stand in a square of kTankColumns a side, this far ahead of the own vehicle.
constexpr std::uint32_t kTankColumns = 64;
// Added to the own vehicle's x, so "ahead" here means towards larger x, whichever way the vehicle
// faces.
constexpr float kTanksAhead = 20.0f;
// The explosions go off in a square of 16 a side around the hostile Tank, this far apart, above the land.
constexpr std::uint32_t kExplosionColumns = 16;
constexpr float kExplosionSpacing = 4.0f;
constexpr float kExplosionAbove = 2.0f;
// The kinds the map-contacts flood spreads over the land, in turn.
constexpr std::int32_t kMapContactKinds[] = {0, 1, 19, 20, 25, 26, 27, 29, 30, 32, 33};
// 64 columns by 64 rows make 4096 places, one for each unit the usage text promises.
constexpr std::uint32_t kMapContactColumns = 64;

// The opcode is not worked out from the message: the caller must pass the pair that belongs
// together.
std::vector<std::uint8_t> EncodeFlood(const protocol::Codec& codec, std::uint8_t opcode,
                                      protocol::ServerMessage message) {
  client::net::Packet packet;
  packet.opcode = opcode;
  packet.message = std::move(message);
  return protocol::testing::EncodeServerMessage(packet, codec);
}

// The roster floods' players: on both teams, the churn's with the longest name and tag.
protocol::AddToRosterMessage FloodPlayer(std::uint32_t index, bool longest) {
  protocol::AddToRosterMessage player;
  player.player_id = kFloodFirstPlayerId + index;
  // Even indexes go to team 1, odd ones to team 2. The ranking flood uses the same formula, so its
  // updates keep each player on the team they joined.
  player.team = 1 + index % 2;
  player.kills = index % 7;
  // Ids start at 1 and wrap at the number of rows, so each player points at a row that Start puts
  // in the ranking table. With 730 rows, index 729 gets 730 and index 730 gets 1 again.
  player.ranking_id = 1 + index % kFloodRankingRows;
  if (longest) {
    // One letter repeated to the full length, chosen by index: 0 gives all A, 27 gives all B.
    player.name = std::string(kFloodLongestText, static_cast<char>('A' + index % 26));
    player.second_text = std::string(kFloodLongestText, 'T');
  } else {
    player.name = "Flooder " + std::to_string(index);
    player.second_text = "F";
  }
  return player;
}

// Everything follows from the id and the given position, so sending a marker again repeats the
// same content under the same id.
protocol::BeaconStatusMessage FloodMarker(std::uint32_t id, client::physics::Vector3 near) {
  protocol::BeaconStatusMessage marker;
  marker.kind = static_cast<std::int32_t>(id % 4);
  marker.id = static_cast<std::int32_t>(id);
  marker.team = 1;
  // Rows of 32 markers, 8 units apart, starting at the given position: id 33 is column 1, row 1,
  // so it stands 8 further along both x and y. The height is copied, not taken from the land.
  marker.position = {near.x + static_cast<float>(id % 32) * 8.0f, near.y + static_cast<float>(id / 32) * 8.0f, near.z};
  marker.title = std::string(kFloodMarkerText, static_cast<char>('a' + id % 26));
  marker.comment = std::string(kFloodMarkerText, 'c');
  marker.author = std::string(kFloodMarkerText, 'w');
  return marker;
}

}  // namespace

const char* MessageFloodName(MessageFlood flood) {
  for (const NamedFlood& named : kFloodNames) {
    if (named.flood == flood) return named.name;
  }
  return "";
}

std::optional<MessageFlood> ParseMessageFlood(std::string_view name) {
  for (const NamedFlood& named : kFloodNames) {
    if (name == named.name) return named.flood;
  }
  return std::nullopt;
}

// The time between two rounds. For the floods that PacedByReader names it is only a lower bound,
// since those also wait for the client to read; this is why ranking and physics-session-again can
// use the short datagram interval.
std::uint64_t MessageFloodIntervalMs(MessageFlood flood) {
  switch (flood) {
    case MessageFlood::kWorldStatsSlow:
      return kSlowWorldStatsIntervalMs;
    case MessageFlood::kIgnores:
    case MessageFlood::kOldRecords:
    case MessageFlood::kRanking:
    case MessageFlood::kPhysicsAgain:
      return kDatagramFloodIntervalMs;
    default:
      return kMessageFloodIntervalMs;
  }
}

// For these a new round may go out only once the client has read the last; otherwise a slow client
// would let the unsent TCP bytes pile up without limit.
bool PacedByReader(MessageFlood flood) {
  return flood == MessageFlood::kRanking || flood == MessageFlood::kRosterChurn || flood == MessageFlood::kMarkers ||
         flood == MessageFlood::kPhysicsAgain;
}

// An empty optional equals none of the floods, so without a flood the grid is the plain 6. The
// floods listed here build their messages with kFloodGridSize, and the size announced elsewhere
// has to agree with that.
std::uint8_t FloodGridSize(std::optional<MessageFlood> flood) {
  const bool grid = flood == MessageFlood::kWorldStats || flood == MessageFlood::kWorldStatsSlow ||
                    flood == MessageFlood::kWarpStatus;
  return grid ? kFloodGridSize : 6;
}

// Keeps its own copies of the land and both positions, so the units stay around the place where
// the own vehicle stood at construction, even if it moves later.
MessageFloodScript::MessageFloodScript(MessageFlood flood, std::string map_name, std::string physics_version,
                                       client::data::LandGrid land, client::physics::Vector3 own_vehicle,
                                       client::physics::Vector3 hostile_tank)
    : flood_(flood),
      map_name_(std::move(map_name)),
      physics_version_(std::move(physics_version)),
      land_(std::move(land)),
      own_vehicle_(own_vehicle),
      hostile_tank_(hostile_tank) {}

// Encodes count units, starting at index first and wrapping at the size of the set, as datagrams
// of at most kFloodMapBatch units. Each batch takes the next stamp: three batches from stamp 10
// carry 10, 11 and 12, and last_stamp_ ends at 12. The caller must continue after last_stamp_, or
// stamps would be used twice.
std::vector<FloodMessage> MessageFloodScript::UnitBatches(const protocol::Codec& codec, std::uint32_t first,
                                                          std::uint32_t count, std::uint32_t stamp) {
  const bool spread = flood_ == MessageFlood::kMapContacts;
  const std::uint32_t units = flood_ == MessageFlood::kPhysicsAgain ? kFloodPhysicsTanks : kFloodTanks;
  std::vector<FloodMessage> messages;
  client::net::Update batch;
  const auto send = [&] {
    // Keeps the closing call below from sending an empty batch when count is a multiple of the
    // batch size, as with 1024 units at 128 each.
    if (batch.updates.empty()) return;
    batch.sequence = last_stamp_ = stamp++;
    messages.push_back({EncodeFlood(codec, kTankBatchOpcode, batch), false});
    batch.updates.clear();
  };
  for (std::uint32_t n = 0; n < count; ++n) {
    // The index decides entity id, kind and place, so a unit that comes round again is the same
    // one at the same spot.
    const std::uint32_t i = (first + n) % units;
    client::net::EntityUpdate unit;
    unit.entity_id = kFloodFirstTankId + i;
    unit.component_mask = 0x23u;  // identity, position, health
    unit.identity_flag = true;
    unit.team = unit.definition_team = kFloodersTeam;
    unit.health = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    if (spread) {
      // A square of kMapContactColumns a side over the whole land.
      unit.unit = kMapContactKinds[i % std::size(kMapContactKinds)];
      const float side = static_cast<float>(kMapContactColumns);
      // The half puts a unit in the middle of its cell, never on the land's edge. Unit 65 is
      // column 1, row 1 and stands at 1.5/64 of the extent in both directions.
      x = (static_cast<float>(i % kMapContactColumns) + 0.5f) / side * land_.extent_x;
      y = (static_cast<float>(i / kMapContactColumns % kMapContactColumns) + 0.5f) / side * land_.extent_y;
    } else {
      unit.unit = static_cast<std::int32_t>(kExplodingUnit);
      x = own_vehicle_.x + kTanksAhead + static_cast<float>(i % kTankColumns) * kFloodTankSpacing;
      // Taking off half the columns centres the rows on the own vehicle: unit 0 is in row -32,
      // unit 65 in row -31. The division i / kTankColumns must stay an integer one, or the rows
      // would slant.
      y = own_vehicle_.y +
          (static_cast<float>(i / kTankColumns) - static_cast<float>(kTankColumns / 2)) * kFloodTankSpacing;
    }
    unit.position = RestingOn(land_, x, y, kPlayVehicleRest);
    batch.updates.push_back(unit);
    if (batch.updates.size() == kFloodMapBatch) send();
  }
  // Sends the last batch when it is not full.
  send();
  return messages;
}

std::vector<FloodMessage> MessageFloodScript::StartUnits(const protocol::Codec& codec, std::uint32_t stamp) {
  // The map floods bring their units round by round: all 4096 at once would
  // overrun a socket's buffer before the own vehicle's spawn that follows.
  if (flood_ != MessageFlood::kPhysicsAgain) return {};
  // Brings all of this flood's Tanks in at once, because its rounds repeat only the login messages
  // and never add units.
  return UnitBatches(codec, 0, kFloodPhysicsTanks, stamp);
}

// The messages that must be with the client before the first round, such as the players whom later
// chat lines, scores and removals refer to. Floods that need no preparation get an empty list. All
// of these go over TCP, which keeps them in order.
std::vector<FloodMessage> MessageFloodScript::Start(const protocol::Codec& codec) const {
  std::vector<FloodMessage> messages;
  switch (flood_) {
    case MessageFlood::kChatLineFeeds:
    case MessageFlood::kChatLetters: {
      protocol::AddToRosterMessage player;
      // The same id is the sender in every chat line of Round, so the line can be tied to this
      // name and tag.
      player.player_id = kFloodPlayerId;
      player.team = kFloodersTeam;
      player.name = std::string(kFloodLongestText, 'W');
      player.second_text = std::string(kFloodLongestText, 'M');
      messages.push_back({EncodeFlood(codec, kRosterOpcode, player), true});
      break;
    }
    case MessageFlood::kRanking:
    case MessageFlood::kRosterChurn: {
      const bool longest = flood_ == MessageFlood::kRosterChurn;
      for (std::uint32_t i = 0; i < kFloodPlayers; ++i) {
        messages.push_back({EncodeFlood(codec, kRosterOpcode, FloodPlayer(i, longest)), true});
      }
      // Only the ranking flood goes on to the table; the churn needs just its players.
      if (longest) break;
      protocol::RankingTableMessage ranking;
      // Counts from 1 because FloodPlayer hands out ranking ids from 1 up to and including
      // kFloodRankingRows.
      for (std::uint32_t id = 1; id <= kFloodRankingRows; ++id) {
        ranking.rows.push_back({id, static_cast<float>(id % 100), "", ""});
      }
      messages.push_back({EncodeFlood(codec, kRankingTableOpcode, ranking), true});
      break;
    }
    case MessageFlood::kMarkers:
      for (std::uint32_t id = 0; id < kFloodMarkers; ++id) {
        messages.push_back({EncodeFlood(codec, kBeaconStatusOpcode, FloodMarker(id, own_vehicle_)), true});
      }
      break;
    default:
      break;
  }
  return messages;
}

// Makes one round and moves the flood's cursor on, so calling it has an effect even if the result
// is thrown away. The stamp matters only to the floods that send unit batches. An empty result
// means there is nothing to send this time.
std::vector<FloodMessage> MessageFloodScript::Round(const protocol::Codec& codec, std::uint32_t stamp) {
  switch (flood_) {
    case MessageFlood::kWorldStats:
    case MessageFlood::kWorldStatsSlow:
      return {{WorldStats(map_name_, kFloodGridSize, kFloodGridSize), true}};
    case MessageFlood::kPhysicsSession: {
      protocol::PhysicsSessionSettings settings = StressSessionSettings(StressSession::kReference);
      // The stress settings come with their own physics version; it is replaced by the one given
      // to the script so that both name the same version.
      settings.vehicle_defaults.physics_version = physics_version_;
      return {{protocol::testing::EncodePhysicsSession(settings), true}};
    }
    case MessageFlood::kBandwidthTier: {
      const std::vector<std::uint8_t> reply =
          EncodeFlood(codec, kTierReplyOpcode, protocol::BandwidthTierMessage{kFloodTier, true});
      // Measured with the TCP framing included, so the round's total on the wire stays within
      // kFloodTierBytes. If a frame took 16 bytes, 65536 bytes would hold 4096 copies; a remainder
      // is dropped.
      const std::size_t frame = client::net::FrameTcpPayload(reply).size();
      return std::vector<FloodMessage>(kFloodTierBytes / frame, FloodMessage{reply, true});
    }
    case MessageFlood::kChatLineFeeds:
    case MessageFlood::kChatLetters: {
      const std::string text = flood_ == MessageFlood::kChatLineFeeds ? std::string(kFloodLineFeeds, '\n')
                                                                      : std::string(kFloodLongestText, 'W');
      return {{EncodeFlood(codec, kChatLineOpcode, protocol::CommMessage{kPlayerChatKind, kFloodPlayerId, 0, 0, text}),
               true}};
    }
    case MessageFlood::kTanks: {
      client::net::Update batch;
      batch.sequence = stamp;
      // next_tank_ carries over between rounds and wraps at the end: starting at 4000 of 4096, 255
      // steps send 4000 to 4095, then 0 to 158, and leave the cursor at 159.
      for (std::size_t i = 0; i < kFloodBatch; ++i, next_tank_ = (next_tank_ + 1) % kFloodTanks) {
        client::net::EntityUpdate tank;
        tank.entity_id = kFloodFirstTankId + next_tank_;
        tank.component_mask = 0x23u;  // identity, position, health
        tank.identity_flag = true;
        tank.unit = static_cast<std::int32_t>(kExplodingUnit);
        tank.team = tank.definition_team = kFloodersTeam;
        const float column = static_cast<float>(next_tank_ % kTankColumns);
        // Centres the rows on the own vehicle as UnitBatches does, so the same index gives the
        // same place in both.
        const float row = static_cast<float>(next_tank_ / kTankColumns) - static_cast<float>(kTankColumns / 2);
        tank.position = RestingOn(land_, own_vehicle_.x + kTanksAhead + column * kFloodTankSpacing,
                                  own_vehicle_.y + row * kFloodTankSpacing, kPlayVehicleRest);
        tank.health = 1.0f;
        batch.updates.push_back(tank);
      }
      // One large batch over TCP, unlike the map floods, which cut theirs to fit datagrams.
      return {{EncodeFlood(codec, kTankBatchOpcode, batch), true}};
    }
    case MessageFlood::kExplosions: {
      protocol::TransientArrayMessage explosions;
      for (std::uint32_t i = 0; i < kFloodBatch; ++i) {
        protocol::TransientObject o;
        o.kind = kExplosionTransient;
        o.kind39_value = kExplodingUnit;
        const float half = static_cast<float>(kExplosionColumns) / 2.0f;
        // Offsets run from -32 to +28 around the hostile Tank: number 0 lies at -32 in both
        // directions, number 254 is column 14, row 15 and lies at +24 and +28.
        o.position = RestingOn(
            land_, hostile_tank_.x + (static_cast<float>(i % kExplosionColumns) - half) * kExplosionSpacing,
            hostile_tank_.y + (static_cast<float>(i / kExplosionColumns) - half) * kExplosionSpacing, kExplosionAbove);
        explosions.objects.push_back(o);
      }
      std::vector<std::uint8_t> bytes = EncodeFlood(codec, kTransientsOpcode, explosions);
      // Has to be read before the bytes are moved into the result, since the vector's size cannot
      // be relied on afterwards.
      const bool tcp = bytes.size() > client::net::kMaxDatagramSize;
      return {{std::move(bytes), tcp}};
    }
    case MessageFlood::kWarpStatus: {
      protocol::WarpStatusMessage warp;
      // One value for each cell of the square grid; the count must match the size FloodGridSize
      // gives for this flood.
      warp.cells.assign(std::size_t{kFloodGridSize} * kFloodGridSize, kFloodWarpCell);
      return std::vector<FloodMessage>(kFloodWarpMessages, FloodMessage{EncodeFlood(codec, kWarpOpcode, warp), false});
    }
    case MessageFlood::kIgnores: {
      // Without a delivered record there is nothing to refer to, so the round stays empty; the
      // check also guards the reads of the record's first bytes below.
      if (delivered_record_.size() < client::net::kReliableHeaderSize) return {};
      std::vector<std::uint8_t> datagram;
      for (std::size_t i = 0; i < kFloodIgnores; ++i) {
        // Each control is four bytes: the opcode, then the first three bytes of the delivered
        // record. 768 of them fill 3072 bytes.
        datagram.insert(datagram.end(),
                        {kIgnoreOpcode, delivered_record_[0], delivered_record_[1], delivered_record_[2]});
      }
      return std::vector<FloodMessage>(kFloodDatagramsPerRound, FloodMessage{datagram, false});
    }
    case MessageFlood::kOldRecords: {
      // An empty record must not get past this line: the loop below would add nothing each time
      // and never end.
      if (delivered_record_.size() < client::net::kReliableHeaderSize) return {};
      std::vector<std::uint8_t> datagram;
      // Packs whole copies only, as many as fit in one datagram; a cut copy at the end could not
      // be read as a record.
      while (datagram.size() + delivered_record_.size() <= client::net::kMaxDatagramSize) {
        datagram.insert(datagram.end(), delivered_record_.begin(), delivered_record_.end());
      }
      return std::vector<FloodMessage>(kFloodDatagramsPerRound, FloodMessage{datagram, false});
    }
    case MessageFlood::kRanking: {
      // Every one changes a player's score, so each one moves the order.
      std::vector<FloodMessage> messages;
      // Feeds every figure below, so a player's numbers differ from those of the round before.
      // Index 3 in round 5 gets 26 kills, a score of 44 and, with 730 rows, ranking id 9.
      ++stats_round_;
      for (std::size_t i = 0; i < kFloodStatsPerRound; ++i, next_player_ = (next_player_ + 1) % kFloodPlayers) {
        protocol::UpdateStatsMessage stats;
        stats.player_id = kFloodFirstPlayerId + next_player_;
        stats.team = 1 + next_player_ % 2;
        stats.kills = (next_player_ * 7 + stats_round_) % 100;
        stats.deaths = stats_round_ % 50;
        stats.first_score = static_cast<float>((next_player_ * 13 + stats_round_) % 1000);
        stats.ranking_id = 1 + (next_player_ + stats_round_) % kFloodRankingRows;
        messages.push_back({EncodeFlood(codec, kUpdateStatsOpcode, stats), true});
      }
      return messages;
    }
    case MessageFlood::kRosterChurn: {
      std::vector<FloodMessage> messages;
      for (std::uint32_t i = 0; i < kFloodChurnPerRound; ++i, next_player_ = (next_player_ + 1) % kFloodPlayers) {
        // The removal has to come before the new entry for the same id; the other way round, the
        // player would end up gone. Both travel over TCP, so the order holds.
        messages.push_back({EncodeFlood(codec, kRemoveFromRosterOpcode,
                                        protocol::RemoveFromRosterMessage{kFloodFirstPlayerId + next_player_}),
                            true});
        messages.push_back({EncodeFlood(codec, kRosterOpcode, FloodPlayer(next_player_, true)), true});
      }
      return messages;
    }
    case MessageFlood::kMarkers: {
      std::vector<FloodMessage> messages;
      for (std::uint32_t i = 0; i < kFloodMarkersPerRound; ++i, next_marker_ = (next_marker_ + 1) % kFloodMarkers) {
        // The ids are those Start already sent, so a round repeats existing markers and the number
        // of markers does not grow.
        messages.push_back({EncodeFlood(codec, kBeaconStatusOpcode, FloodMarker(next_marker_, own_vehicle_)), true});
      }
      return messages;
    }
    case MessageFlood::kMapTanks:
    case MessageFlood::kMapContacts: {
      std::vector<FloodMessage> messages = UnitBatches(codec, next_unit_, kFloodMapRound, stamp);
      // Moves on by a whole round whatever the batch size: with 4096 units and 1024 a round, the
      // cursor goes 0, 1024, 2048, 3072 and back to 0, so four rounds show every unit.
      next_unit_ = (next_unit_ + kFloodMapRound) % kFloodTanks;
      return messages;
    }
    case MessageFlood::kPhysicsAgain:
      // Both larger than a datagram: over TCP, as the login sent them.
      if (login_physics_.empty()) return {};
      // The physics session goes first and BEHAVIOR after it. Both are the bytes kept from the
      // login, so nothing is encoded again.
      return {{login_physics_, true}, {login_behavior_, true}};
    case MessageFlood::kSkipAhead:
      // Not in rounds: the scripted server plays it (skip_ahead.h).
      return {};
  }
  // Reached only by a value that has no case above, since every case returns.
  return {};
}

}  // namespace quorvel::tools::fake_server
