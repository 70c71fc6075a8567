#pragma once

// Floods of valid messages for the scripted server, the connection tests and
// the fuzz seeds: one message (or one batch of them) sent again and again,
// far faster than valid play sends it, to show what each costs the client.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/land_grid.h"
#include "maths/vector3.h"

namespace quorvel::server::protocol {
class Codec;
}

namespace quorvel::tools::fake_server {

enum class MessageFlood {
  kWorldStats,      // WORLD_STATS of the map with an 8 x 8 grid, every 50 ms
  kWorldStatsSlow,  // the same, every second
  kPhysicsSession,  // the reference physics session, every 50 ms
  kBandwidthTier,   // 64 KB of BANDWIDTH_TIER replies every 50 ms
  kChatLineFeeds,   // a roster player with a 4095-byte name and tag, then chat of 4094 line feeds every 50 ms
  kChatLetters,     // the same player, then chat of 4095 letters and no blank every 50 ms
  kTanks,           // 4096 Tanks, 255 a batch every 50 ms
  kExplosions,      // 255 Tank explosions every 50 ms
  kWarpStatus,      // 20 WARP_STATUS of 64 cells (an 8 x 8 grid) every 50 ms, every cell warping in
  kIgnores,         // 20 datagrams of 768 IGNORE controls of a record the client has, every 4 ms
  kOldRecords,      // 20 datagrams packed with copies of a record the client has, every 4 ms
  kRanking,         // 1000 players and a 730-row ranking, then UPDATE_STATS as fast as the client reads
  kRosterChurn,     // 1000 players with 4095-byte names and tags, 25 leaving and joining again every 50 ms
  kMarkers,         // 1024 markers with about 10 KB of texts each, 32 sent again every 50 ms
  kMapTanks,      // 4096 Tanks ahead, 1024 of them again in UDP batches every 50 ms (the map open, the pointer moving)
  kMapContacts,   // 4096 units of every kind the map draws across the land, 1024 again in UDP batches every 50 ms
  kPhysicsAgain,  // 1024 Tanks ahead, then the login's physics session and BEHAVIOR as fast as the client reads
  kSkipAhead,     // the world's ordered stream skipped past its wrap, 700 IGNORE controls a datagram (skip_ahead.h)
};

inline constexpr MessageFlood kMessageFloods[] = {
    MessageFlood::kWorldStats,    MessageFlood::kWorldStatsSlow, MessageFlood::kPhysicsSession,
    MessageFlood::kBandwidthTier, MessageFlood::kChatLineFeeds,  MessageFlood::kChatLetters,
    MessageFlood::kTanks,         MessageFlood::kExplosions,     MessageFlood::kWarpStatus,
    MessageFlood::kIgnores,       MessageFlood::kOldRecords,     MessageFlood::kRanking,
    MessageFlood::kRosterChurn,   MessageFlood::kMarkers,        MessageFlood::kMapTanks,
    MessageFlood::kMapContacts,   MessageFlood::kPhysicsAgain,   MessageFlood::kSkipAhead};

/// "world-stats", "world-stats-slow", "physics-session", "bandwidth-tier",
/// "chat-line-feeds", "chat-letters", "tanks", "explosions", "warp-status",
/// "ignores", "old-records", "ranking", "roster-churn", "markers", "map-tanks",
/// "map-contacts", "physics-session-again", "skip-ahead".
const char* MessageFloodName(MessageFlood flood);
std::optional<MessageFlood> ParseMessageFlood(std::string_view name);

inline constexpr std::uint64_t kMessageFloodIntervalMs = 50;
inline constexpr std::uint64_t kSlowWorldStatsIntervalMs = 1000;
inline constexpr std::uint64_t kDatagramFloodIntervalMs = 4;
/// The time between two rounds of the flood.
std::uint64_t MessageFloodIntervalMs(MessageFlood flood);
/// The IGNORE and old-record floods: datagrams a round, and the IGNORE
/// controls one datagram holds (4 bytes each, a whole datagram).
inline constexpr int kFloodDatagramsPerRound = 20;
inline constexpr std::size_t kFloodIgnores = 768;
/// The roster floods' players: ids from kFloodFirstPlayerId, on both teams.
inline constexpr std::uint32_t kFloodPlayers = 1000;
inline constexpr std::uint32_t kFloodFirstPlayerId = 100;
/// Ranking rows, ids from 1, without names: as many as one TCP frame holds.
inline constexpr std::uint32_t kFloodRankingRows = 730;
/// UPDATE_STATS a round: as many as one poll of the client takes.
inline constexpr std::size_t kFloodStatsPerRound = 2048;
inline constexpr std::uint32_t kFloodChurnPerRound = 25;
/// Markers, ids from 0, each with three texts of kFloodMarkerText bytes.
inline constexpr std::uint32_t kFloodMarkers = 1024;
inline constexpr std::size_t kFloodMarkerText = 3380;
inline constexpr std::uint32_t kFloodMarkersPerRound = 32;

/// Whether a round waits, past its interval, until the client has read the
/// TCP bytes of the last: the floods whose rounds are large or come as fast
/// as the client reads.
bool PacedByReader(MessageFlood flood);

/// The strategic grid of the world floods and the warp flood (the world's
/// WORLD_STATS carries it, and every WARP_STATUS is read with it).
inline constexpr std::uint8_t kFloodGridSize = 8;
/// The grid the scenario's world announces under `flood`: kFloodGridSize, or the usual 6.
std::uint8_t FloodGridSize(std::optional<MessageFlood> flood);

/// BANDWIDTH_TIER replies per round: 64 KB of TCP frames of 8 bytes.
inline constexpr std::size_t kFloodTierBytes = 65536;
inline constexpr std::uint32_t kFloodTier = 2;
/// The longest text a protocol string holds.
inline constexpr std::size_t kFloodLongestText = 4095;
inline constexpr std::size_t kFloodLineFeeds = 4094;
/// The chat floods' sender, on the other team.
inline constexpr std::uint32_t kFloodPlayerId = 8;
/// The Tanks: ids from kFloodFirstTankId, a batch of kFloodBatch in turn,
/// standing on a square of kFloodTankSpacing apart ahead of the own vehicle.
inline constexpr std::uint32_t kFloodTanks = 4096;
inline constexpr std::uint32_t kFloodFirstTankId = 100;
inline constexpr float kFloodTankSpacing = 4.0f;
/// Entity updates and transient objects: the most one message holds.
inline constexpr std::size_t kFloodBatch = 255;
/// The map floods' units: ids from kFloodFirstTankId, kFloodMapRound of them
/// a round in datagrams of kFloodMapBatch (each within a datagram's limit).
inline constexpr std::uint32_t kFloodMapRound = 1024;
inline constexpr std::size_t kFloodMapBatch = 128;
/// The Tanks ahead of the physics-session flood.
inline constexpr std::uint32_t kFloodPhysicsTanks = 1024;
inline constexpr int kFloodWarpMessages = 20;
/// Every warp cell: a cloud (1) and its warp-in (4) at once.
inline constexpr std::uint8_t kFloodWarpCell = 5;

/// One message of a flood, whole, and whether it goes over TCP (framed by
/// the sender) or as a datagram of its own. The world floods go over TCP, as
/// the stress physics sessions do: this server sends each reliable record
/// once, and a client held up for seconds would lose one and wait for it
/// for ever.
struct FloodMessage {
  std::vector<std::uint8_t> bytes;
  bool tcp = false;
};

/// What one flood sends, round by round, encoded for a client whose codec
/// holds what `codec` holds (the translation table, BEHAVIOR and the grid).
class MessageFloodScript {
 public:
  /// The Tanks stand on `land` ahead of `own_vehicle`, the explosions go off
  /// around `hostile_tank`; `physics_version` is the physics session's.
  MessageFloodScript(MessageFlood flood, std::string map_name, std::string physics_version, client::data::LandGrid land,
                     client::physics::Vector3 own_vehicle, client::physics::Vector3 hostile_tank);

  MessageFlood Flood() const { return flood_; }
  /// An ordered record (header and message) the client has had delivered:
  /// what the IGNORE and old-record floods name. They send nothing without one.
  void SetDeliveredRecord(std::vector<std::uint8_t> record) { delivered_record_ = std::move(record); }
  /// The PHYSICS_SESSION and BEHAVIOR messages the login sent: what the
  /// physics-session-again flood sends again.
  void SetLoginMessages(std::vector<std::uint8_t> physics, std::vector<std::uint8_t> behavior) {
    login_physics_ = std::move(physics);
    login_behavior_ = std::move(behavior);
  }
  /// What goes out once, before the first round: the chat floods' roster
  /// player, the roster floods' players, the ranking, the markers.
  std::vector<FloodMessage> Start(const server::protocol::Codec& codec) const;
  /// One round. `stamp` is the Tanks' batch sequence, newer than every one sent
  /// before; a round of several batches numbers them on from it, up to LastStamp().
  std::vector<FloodMessage> Round(const server::protocol::Codec& codec, std::uint32_t stamp);
  /// The sequence of the last batch sent (Start's or a round's).
  std::uint32_t LastStamp() const { return last_stamp_; }
  /// Start's batches, numbered from `stamp`: the physics flood's Tanks.
  std::vector<FloodMessage> StartUnits(const server::protocol::Codec& codec, std::uint32_t stamp);

 private:
  MessageFlood flood_;
  std::string map_name_;
  std::string physics_version_;
  client::data::LandGrid land_;
  client::physics::Vector3 own_vehicle_;
  client::physics::Vector3 hostile_tank_;
  std::uint32_t next_tank_ = 0;
  std::vector<std::uint8_t> delivered_record_;
  std::uint32_t next_player_ = 0;  // the stats and churn floods' next player, from 0
  std::uint32_t next_marker_ = 0;
  std::uint32_t stats_round_ = 0;
  std::uint32_t next_unit_ = 0;  // the map floods' next unit, from 0
  std::uint32_t last_stamp_ = 0;
  std::vector<std::uint8_t> login_physics_;
  std::vector<std::uint8_t> login_behavior_;

  /// Units first..first + count - 1 (modulo the flood's units) in datagrams, numbered from `stamp`.
  std::vector<FloodMessage> UnitBatches(const server::protocol::Codec& codec, std::uint32_t first, std::uint32_t count,
                                        std::uint32_t stamp);
};

}  // namespace quorvel::tools::fake_server
