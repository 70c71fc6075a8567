#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/land_grid.h"
#include "maths/vector3.h"
#include "tools/fake_game_server/message_floods.h"
#include "tools/fake_game_server/server_port.h"
#include "tools/fake_game_server/skip_ahead.h"
#include "tools/fake_game_server/stress_sessions.h"

namespace quorvel::server::protocol {
class Codec;
}

namespace quorvel::client::net {
struct Update;
}

namespace quorvel::tools::fake_server {

enum class Scenario {
  kReady,            // the whole set-up up to Ready
  kVersionError,     // VERSION_ERROR answers the greeting
  kPhysicsMismatch,  // the physics session names another physics version
  kNewWorld,         // once Ready, a second WORLD_STATS: Ready, Loading world, Ready
  kSilence,          // after the login the server says nothing more
  kServerCloses,     // once Ready, the server ends the TCP connection
  kPlay,             // once Ready, entity updates; a spawn request gets the own vehicle
  kNewer,            // "play" as the newer server flavour sends it (see below)
  kFlood,            // "play" with a flood once Ready, then its updates on a sequenced stream (see below)
};

/// The newer flavour's link token: the relay's HELLO key, 64 hexadecimal digits.
inline constexpr char kNewerLinkToken[] = "5b1e0c3f9a7d2e4b6c8a0f1e3d5b7a9c2e4f6a8b0c1d3e5f7a9b2c4d6e8f0a1b";

struct ScenarioOptions {
  Scenario scenario = Scenario::kReady;
  /// LOGIN_STATUS answers to successive LOGINs; the last one repeats.
  std::vector<std::uint32_t> login_statuses{8};
  std::string link_token = "link-token";
  std::string physics_version = "0.7.0-dev";
  /// The physics session's visibility limit; 0 sends the first version, which has none.
  float maximum_visibility = 0.0f;
  /// "play": the unit kind of the vehicle a spawn request gets.
  std::uint8_t own_vehicle_unit = 0;
  std::string map_name = "testmap";
  /// "play", "newer" and "flood": the game data folder whose map `map_name` the
  /// server reads to stand its pads and vehicles on the land. Empty: flat land
  /// at height 0, kFlatLandExtent square.
  std::filesystem::path data_folder;
  /// The two versions VERSION_ERROR names.
  std::uint32_t rejected_version = 20106;
  std::uint32_t server_version = 20105;
  /// The play scenario also serves a player who chooses on the front end: it
  /// names its two teams (TEAM_INFO: team 1 "Red", team 2 "Blue") for the
  /// teams page, and its spawn pads are powered (identity flag) for the entry page.
  bool lobby = false;
  /// "play": the team also gets a refuelling pad stocked with weapons (kRefuelPadId),
  /// the rules let the Tank load them, and the spawned Tank docks on that pad.
  bool refuel_pad = false;
  /// The refuelling pad's team; 0: the team the player joined.
  std::uint32_t refuel_pad_team = 0;
  /// "play": the message of the day, sent once the client asks for updates; none when empty.
  std::string motd;
  /// "flood": false leaves out the burst; the game on the sequenced stream stays.
  bool flood_burst = true;
  /// The PLAYER message calls the player a guest; false: an account holder.
  bool guest = true;
  /// Not empty: a LOGIN that would be accepted with another password is
  /// answered with status 6 (invalid username or password) instead.
  std::string password;
  /// "play": this many spawn requests of a connection are refused (REINCARNATE
  /// code 5, the respawn cooldown) before one is granted.
  std::uint32_t refused_spawns = 0;
  /// "play": healths at the top of a float's range (see kExtremeHealthHigh).
  bool extreme_health = false;
  /// The physics session of the login; none: PhysicsSession's, every number 1.0.
  std::optional<StressSession> physics_session;
  /// "play": a physics session sent this long after the own vehicle's spawn,
  /// then the own vehicle respawned under it, as a server does when its
  /// physics change: the vehicle is deleted and a new one (kPlayRespawnedVehicleId)
  /// spawned in its place.
  std::optional<StressSession> later_physics_session;
  std::uint64_t later_physics_after_ms = 4000;
  /// "play": once the own vehicle is spawned, every update batch carries its
  /// position, velocity and angles (the spawn's, at rest), and one goes out
  /// every kOwnMotionIntervalMs.
  bool own_motion = false;
  /// "play": a flood of valid messages (message_floods.h), one round every
  /// MessageFloodIntervalMs from the own vehicle's first spawn on. The world
  /// floods and the warp flood announce their world with an 8 x 8 grid.
  std::optional<MessageFlood> message_flood;
};

/// Scenario names for the command line: "ready", "version-error",
/// "physics-mismatch", "new-world", "silence", "server-closes", "play", "newer", "flood", or "login-N"
/// (the ready path answering every LOGIN with status N), or
/// "login-N,M,..." for successive answers. False for anything else.
bool ParseScenario(std::string_view name, ScenarioOptions& out);

struct ClientLogin {
  std::uint32_t kind = 0;
  std::string handle;
  std::string password;
};

/// What the "play" scenario puts into the world: a Hunter and a hostile Tank.
inline constexpr std::uint32_t kPlayHunterId = 30;
inline constexpr std::uint32_t kPlayHostileTankId = 31;
inline constexpr std::uint32_t kPlayOwnVehicleId = 40;
inline constexpr std::uint32_t kPlayFirstBatch = 1000;
inline constexpr std::uint32_t kPlaySpawnBatch = 1100;
/// The own vehicle that replaces kPlayOwnVehicleId after a later physics session.
inline constexpr std::uint32_t kPlayRespawnedVehicleId = 41;
/// own_motion: the spacing of the own vehicle's update batches.
inline constexpr std::uint64_t kOwnMotionIntervalMs = 100;
/// A team request of the play scenario puts the player on that team and
/// gives the team a spawn pad.
inline constexpr std::uint32_t kPlaySpawnPadId = 33;
inline constexpr std::uint32_t kPlayTeamBatch = 1050;
/// The newer flavour docks the spawned vehicle on the team's pad and undocks
/// it again, these times after the spawn request.
inline constexpr std::uint32_t kNewerDockedBatch = 1150;
inline constexpr std::uint32_t kNewerUndockedBatch = 1160;
inline constexpr std::uint64_t kNewerDockAfterMs = 500;
inline constexpr std::uint64_t kNewerUndockAfterMs = 3000;

/// Where the play scenario stands its pads and vehicles on the map's land (see
/// PlacePlay). Positions are in eighths of a unit, the translation table's step.
struct PlayPlaces {
  client::physics::Vector3 spawn_pad;
  client::physics::Vector3 own_vehicle;
  client::physics::Vector3 hunter;
  client::physics::Vector3 hostile_tank;
  client::physics::Vector3 refuel_pad;
};
inline constexpr float kFlatLandExtent = 2048.0f;
/// A vehicle's centre above the land it is stood on: a little above where the
/// play session's Tank and the newer flavour's come to rest, about 1.5 above it
/// (their bodies reach 1.5 below).
inline constexpr float kPlayVehicleRest = 1.875f;
/// How far ahead of the own vehicle (along +x, where its zero heading points)
/// the Hunter and the hostile Tank stand, and how far to its left (+y). The
/// sample Tank is a 3-unit box: much farther than 100 it shrinks to a speck
/// in the cockpit's wide view.
inline constexpr float kPlayHunterAhead = 150.0f;
inline constexpr float kPlayHunterLeft = 25.0f;
inline constexpr float kPlayHostileTankAhead = 100.0f;
inline constexpr float kPlayHostileTankLeft = -10.0f;
/// The own vehicle's eye above the land, on the low side: its centre settles
/// 1 to 1.8 above the land (lower on a slope), and the eye is 2 above the centre.
inline constexpr float kPlayEyeAboveLand = 3.0f;
/// The sight line from that eye to a point a unit above the land under each
/// of the others passes at least this high over the land between: a line
/// that only grazes a slope is hidden by it once drawn.
inline constexpr float kPlaySightMargin = 1.0f;
/// The steepest rise per unit along x or y under the own vehicle, so that it
/// stands and looks about level.
inline constexpr float kPlayMostSlope = 0.05f;

/// The spawn pad on the land in the middle half of the map, nearest the point a
/// quarter of the way along x and half along y where the ground is about level
/// and from which the own vehicle, resting on the pad with zero heading, sees
/// the Hunter and the hostile Tank over the land; they rest ahead of it. The
/// refuel pad stands beside the spawn pad.
PlayPlaces PlacePlay(const client::data::LandGrid& land);
/// (x, y) on the translation table's grid of eighths, `above` over the land there.
client::physics::Vector3 RestingOn(const client::data::LandGrid& land, float x, float y, float above);
/// The land of the map `map_name` in the game data folder; flat land
/// (kFlatLandExtent square, height 0) when the folder is empty.
client::data::LandGrid ReadMapLand(const std::filesystem::path& data_folder, const std::string& map_name);

/// "play" and "newer", once the world is sent, send a PING_REQUEST to a client
/// they have heard nothing from for this long, and again as long as it stays quiet.
inline constexpr std::uint64_t kQuietClientPingMs = 5000;

/// The refuel pad variant of "play" adds this pad beside the spawn pad: what the Tank can carry (Mu), the fixed
/// mass and mass per unit of weapon slots 5..11, the pad's stock of them and
/// the spawned Tank's load. Slot 11 is loadable by the Tank's rules but not
/// offered at pads (weapon table 2), so the screen does not list it.
inline constexpr std::uint32_t kRefuelPadId = 34;
inline constexpr std::int32_t kRefuelTankCapacity = 500;
inline constexpr std::int32_t kRefuelFixedMass[7] = {20, 30, 10, 40, 15, 5, 60};
inline constexpr std::int32_t kRefuelUnitMass[7] = {5, 8, 2, 25, 10, 1, 3};
inline constexpr std::int32_t kRefuelPadStock[7] = {40, 0, 12, 5, 0, 9, 0};
inline constexpr std::int32_t kRefuelTankLoad[7] = {3, 0, 0, 0, 0, 0, 2};

/// The extreme-health variant of "play": TRANSLATION row 5 (health) has start
/// and range kExtremeHealthText, every entity comes with health kExtremeHealthHigh,
/// and once spawned the own vehicle's health drops to kExtremeHealthLow and
/// rises back in turn, one change every kExtremeHealthIntervalMs in an update
/// batch stamped that much later than the one before.
inline constexpr char kExtremeHealthText[] = "3.4e38";
inline constexpr float kExtremeHealthHigh = 3.4e38f;
inline constexpr float kExtremeHealthLow = 2.7e36f;
inline constexpr std::uint64_t kExtremeHealthIntervalMs = 150;

/// The flood scenario: once Ready, a burst of datagrams each full of one-byte
/// UDP_CONFIRM messages and a run of three-byte TCP frames each holding one;
/// then, every kFloodGameIntervalMs, an update batch on the sequenced stream
/// of opcode 14 whose entities ask for receipts, and a PING_REQUEST.
inline constexpr int kFloodDatagrams = 64;
inline constexpr std::size_t kFloodMessagesPerDatagram = 3072;
inline constexpr std::size_t kFloodTcpBytes = std::size_t{1} << 20;
inline constexpr std::uint64_t kFloodGameIntervalMs = 100;
inline constexpr std::uint8_t kFloodUpdateStream = 14;
/// Records in a row without an acknowledgement after which the server
/// restarts its sequenced stream (a client drops records five or more ahead).
inline constexpr std::size_t kFloodRestartAfter = 5;

/// One message of the flood scenario's game that the client answers: sent at
/// one server time, answered at another (0: not yet).
struct FloodExchange {
  std::uint32_t id = 0;  // the record's sequence, the batch's sequence or the ping's time
  std::uint64_t sent_at = 0;
  std::uint64_t answered_at = 0;
};

/// The skip-ahead session (message flood "skip-ahead"), from the own
/// vehicle's spawn on: the skip (skip_ahead.h) of the world's ordered stream,
/// and beside it, until the skip is over, a PING_REQUEST every second and an
/// update batch on the sequenced stream of opcode 14 every 100 ms whose
/// entities ask for receipts. The session ends kSkipAheadEndMs after the skip.
struct SkipAheadResult {
  bool ended = false;         // the session is over
  std::size_t datagrams = 0;  // the skip's
  std::size_t whole = 0;      // wholly acknowledged
  int most_tries = 0;
  std::uint64_t worst_ack_ms = 0;  // first send to the last acknowledgement
  std::uint64_t acks_heard = 0;    // of the skip's controls, copies' included
  std::uint64_t controls_sent = 0;
  /// Of the game's records, receipts and pings: how many, how many still
  /// unanswered, and the longest wait for an answer that came.
  std::size_t records = 0, records_unanswered = 0;
  std::size_t receipts = 0, receipts_unanswered = 0;
  std::size_t pings = 0, pings_unanswered = 0;
  std::uint64_t worst_record_ms = 0, worst_receipt_ms = 0, worst_ping_ms = 0;
  /// Wholly answered: every datagram acknowledged, none sent more than
  /// twice, every record, receipt and ping answered.
  bool Answered() const;
};
/// One line: "skip-ahead: answered" or "skip-ahead: not answered" (or
/// "unfinished" before the session's end), then the figures.
std::string SkipAheadLine(const SkipAheadResult& result);

/// A game server that plays one scenario to one client at a time.
///
/// The newer flavour ("newer") plays like "play" but speaks as that server
/// does: a 64-digit link token, no physics session (its BEHAVIOR carries the
/// movement), its streams announced as unreliable so that the world set-up
/// travels as plain datagram messages, control records packed in front of
/// them, 5-byte pings, 9-byte acknowledgements of the client's ordered
/// records, a spawn answered with REINCARNATE code 0, and DOCKING messages.
/// Its relay runs beside it (tools/fake_relay).
class ScriptedServer {
 public:
  ScriptedServer(ServerPort& port, ScenarioOptions options);
  ~ScriptedServer();

  /// Reads everything the client sent and answers it. Never waits.
  void Poll(std::uint64_t now_ms);

  const std::vector<ClientLogin>& Logins() const { return logins_; }
  const std::vector<std::string>& ClientOptions() const { return client_options_; }
  int WantUpdatesCount() const { return want_updates_; }
  /// The value of each want-updates message, in order.
  const std::vector<std::uint32_t>& WantUpdatesValues() const { return want_updates_values_; }
  int WorldReadyCount() const { return world_ready_; }
  /// Input datagrams taken; a client sends at most one a frame.
  int InputCount() const { return inputs_; }
  /// "play", "newer" and "flood": the own vehicle has been sent for a spawn request.
  bool Spawned() const { return spawned_; }
  /// The own vehicle's id: 0 before the spawn, kPlayRespawnedVehicleId after a respawn.
  std::uint32_t OwnVehicleId() const { return own_vehicle_id_; }
  /// extreme_health: changes of the own vehicle's health sent since its spawn.
  int HealthChanges() const { return health_changes_; }
  /// Every datagram the client sent, in arrival order.
  const std::vector<std::vector<std::uint8_t>>& Datagrams() const { return datagrams_; }
  /// The bodies of the client's ordered requests (opcode first, record header removed),
  /// each once.
  const std::vector<std::vector<std::uint8_t>>& OrderedRequests() const { return ordered_requests_; }

  /// "flood": the server time the flood went out (0 before it did).
  std::uint64_t FloodSentAt() const { return flood_sent_at_; }
  /// "flood": each update record with its acknowledgement, each update batch
  /// with its receipts, each PING_REQUEST with its PING, in the order sent.
  const std::vector<FloodExchange>& UpdateRecords() const { return update_records_; }
  const std::vector<FloodExchange>& UpdateReceipts() const { return update_receipts_; }
  const std::vector<FloodExchange>& PingRequests() const { return ping_requests_; }
  /// "flood": stream starts sent for the update stream.
  int StreamRestarts() const { return stream_restarts_; }
  /// message_flood: the rounds sent (skip-ahead: the skip's datagrams sent, first sends).
  int MessageFloodRounds() const { return message_flood_rounds_; }
  /// skip-ahead: the skip once started (null before), and the session's figures.
  const SkipAhead* Skip() const { return skip_.get(); }
  SkipAheadResult SkipAheadFigures() const;

 private:
  using Bytes = std::vector<std::uint8_t>;

  void OnTcpMessage(const Bytes& message);
  void OnDatagram(const Bytes& datagram);
  void OnLogin(const Bytes& message);
  void SendTcp(const Bytes& message);
  void SendWorld();
  Bytes NextRecord(const Bytes& message);
  void OnOrderedRequest(const Bytes& datagram);
  void SendPlayBatch();
  /// The own vehicle (TANK at `sequence`, then its first update); the first spawn
  /// starts the clock of the later physics session and of own_motion.
  void SendOwnVehicle(std::uint32_t sequence);
  void SendOwnHealth();
  /// A stamp for an update after the spawn: the server's clock since then,
  /// newer than every stamp sent before.
  std::uint32_t NextPlayStamp();
  /// The BEHAVIOR the login sends.
  Bytes LoginBehavior() const;
  /// own_motion: the own vehicle's position, velocity and angles in the batch.
  void AddOwnMotion(client::net::Update& batch) const;
  void SendLaterPhysicsSession();
  /// message_flood: the messages of one round (or of its start), those over TCP in one write.
  void SendFloodMessages(const std::vector<FloodMessage>& messages);
  Bytes StressPhysicsSession(StressSession session) const;
  Bytes PlayTranslation() const;
  /// Gives every entity of the batch that carries a health the scenario's.
  void SetPlayHealth(client::net::Update& batch) const;
  void JoinTeam(std::uint32_t team);
  bool Playing() const {
    return options_.scenario == Scenario::kPlay || options_.scenario == Scenario::kNewer || Flood();
  }
  bool Flood() const { return options_.scenario == Scenario::kFlood; }
  bool SkipAheadFlood() const { return options_.message_flood == MessageFlood::kSkipAhead; }
  /// Update batches travel on the sequenced stream of opcode 14.
  bool SequencedUpdates() const { return Flood() || SkipAheadFlood(); }
  void StartSkipAhead();
  void PlaySkipAhead();
  /// An update batch: a plain datagram, or in "flood" a record of the sequenced stream.
  void SendUpdateBatch(const client::net::Update& batch);
  void SendFlood();
  void SendFloodGame();
  void OnFloodAnswer(const Bytes& datagram);
  bool Newer() const { return options_.scenario == Scenario::kNewer; }
  std::uint8_t WorldGrid() const { return FloodGridSize(options_.message_flood); }
  void SendNewerWorld();
  void SendDocking(std::uint32_t sequence, std::uint32_t pad, bool docked);
  Bytes AckOf(std::uint8_t opcode, std::uint16_t sequence) const;

  ServerPort& port_;
  ScenarioOptions options_;
  Bytes tcp_buffer_;
  bool connected_ = false;
  bool silent_ = false;
  bool world_sent_ = false;
  std::uint16_t next_record_sequence_ = 1;
  std::vector<ClientLogin> logins_;
  std::vector<std::string> client_options_;
  std::vector<std::uint16_t> world_ready_sequences_;
  int want_updates_ = 0;
  std::vector<std::uint32_t> want_updates_values_;
  std::uint64_t now_ms_ = 0;
  std::uint64_t dock_at_ = 0;  ///< 0: nothing due
  std::uint64_t undock_at_ = 0;
  int world_ready_ = 0;
  int inputs_ = 0;
  std::vector<Bytes> datagrams_;
  std::vector<Bytes> ordered_requests_;
  std::vector<std::pair<std::uint8_t, std::uint16_t>> ordered_seen_;
  /// The client's view of the protocol, to encode entity messages as it reads them.
  std::unique_ptr<server::protocol::Codec> codec_;
  bool spawned_ = false;
  std::uint64_t last_heard_at_ = 0;
  std::uint64_t last_ping_at_ = 0;
  std::uint64_t flood_sent_at_ = 0;
  std::uint64_t next_flood_game_at_ = 0;
  std::uint16_t next_update_sequence_ = 1;
  std::uint32_t next_flood_batch_ = 0;
  std::size_t records_since_restart_ = 0;
  int stream_restarts_ = 0;
  std::vector<FloodExchange> update_records_;
  std::vector<FloodExchange> update_receipts_;
  std::vector<FloodExchange> ping_requests_;
  std::uint32_t spawns_refused_ = 0;
  std::uint64_t next_health_at_ = 0;  ///< 0: nothing due
  std::uint32_t health_batch_ = 0;    ///< the stamp of the last batch with the own vehicle's health
  bool health_low_ = false;
  int health_changes_ = 0;
  PlayPlaces places_{};
  std::uint32_t own_vehicle_id_ = 0;
  std::uint64_t spawned_at_ = 0;
  std::uint32_t last_play_stamp_ = 0;
  std::uint64_t later_physics_at_ = 0;    ///< 0: nothing due
  std::uint64_t next_own_motion_at_ = 0;  ///< 0: nothing due
  client::data::LandGrid land_;
  std::unique_ptr<MessageFloodScript> message_flood_;
  std::uint64_t next_message_flood_at_ = 0;  ///< 0: nothing due
  int message_flood_rounds_ = 0;
  std::unique_ptr<SkipAhead> skip_;
  std::uint64_t skip_started_at_ = 0;
  std::uint64_t next_skip_ping_at_ = 0;
  std::uint64_t next_skip_batch_at_ = 0;
  std::uint64_t skip_session_end_at_ = 0;  ///< 0: the skip is not over
};

}  // namespace quorvel::tools::fake_server
