#pragma once

// The client's running game: the connection to one server and everything the
// client knows about the world it is connected to. Main thread only.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/asset_catalog.h"
#include "data/asset_file.h"
#include "data/world_assets.h"
#include "net/protocol/server_messages.h"
#include "net/server_connection.h"
#include "net/session/entity_table.h"
#include "net/session/session_records.h"

namespace quorvel::client {

class NetworkWorld;
struct LocalSessionPolicy;

class GameSession {
 public:
  static constexpr std::size_t kMaxTextLog = 128;
  static constexpr std::size_t kMaxChatLog = 100;
  static constexpr std::size_t kMaxHudMessages = 100;
  static constexpr std::size_t kMaxPendingPackets = 2048;
  static constexpr std::size_t kPendingPacketsDropped = 1024;

  explicit GameSession(std::filesystem::path data_folder);
  /// For tests and other transports: every connect gets a transport from the factory.
  GameSession(std::filesystem::path data_folder, net::TransportFactory factory);
  virtual ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  void Connect(const net::ServerConnectionSettings& settings, std::uint64_t now);
  void Disconnect();
  /// Receives and applies everything the server sent; never throws for the server's data.
  void Tick(std::uint64_t now);
  /// Ends the connection failed with `reason`, as a map that cannot be loaded does:
  /// the world goes and the reason is posted.
  void Fail(const std::string& reason);
  /// Interpolates the other entities and runs the post-tick hook; what fails
  /// there fails the connection with its text, as in Tick.
  void Update(std::uint64_t now);
  /// Applies one message as a poll of its own: a world change it brings is
  /// loaded and its prediction built before it returns.
  void HandlePacket(const net::Packet& packet, std::uint64_t now);
  void ResetWorld(bool keep_batch_floor);
  std::vector<net::Packet> TakePendingPackets();

  void PostHudMessage(std::string text);
  void PostHudNotice(std::string text);

  int LocalTeam() const;
  double ServerTime() const;
  int CountdownRemaining(std::uint64_t now) const;
  int PlayerStat(int ship_id, unsigned index, std::uint64_t now) const;
  net::ServerConnection& Connection() { return *connection; }
  const net::ServerConnection& Connection() const { return *connection; }
  void EmitSessionEvent(unsigned event);
  void ScheduleRespawn(std::uint64_t now);
  /// Puts `roster_order` in display order after the messages that changed it,
  /// as sorting after each of them would have; every poll does so once at its end.
  void SortRoster();
  /// The BEHAVIOR targeting range, 1e30 before any BEHAVIOR.
  float TargetRange() const;

  // Requests, chat and input.
  ActionArray ProcessInput(const ActionArray& actions, std::uint64_t now);
  /// Destination 0: the remembered one, or a "/word" prefix of the text.
  void SendChat(const std::string& text, int destination, int value);
  std::string ChatDestinationLabel() const;
  /// The ordered-request road; posts a notice instead before the connection is Ready.
  void SendRequest(const std::vector<std::uint8_t>& bytes);
  void RequestTeam(int team);
  void RequestSpawn(int pad_id, int vehicle);
  void SendBeaconModify(const server::protocol::MapMarker& marker, bool update);
  void SendBeaconRequest(const server::protocol::MapMarker& marker);
  void SetBandwidthTier(int tier);

  // The session-provider mod's control.
  /// Before readiness and spawn only: the provider's movement replaces the server's physics session.
  void ConfigureMovement(const server::protocol::PhysicsSessionSettings& settings);
  void ApplyLocalSessionPolicy(const LocalSessionPolicy& policy);

  // Hooks: the run installs the first three, the mod host the rest.
  PacketObserver packet_observer;
  SampleCallback sample_callback;
  LogSink log_sink;
  SessionEventHook session_event_hook;
  TimeHook tick_hook;
  TimeHook post_tick_hook;
  InputActionsHook input_actions_hook;
  OwnerUpdateHook owner_update_hook;
  EntityFilter targetable_filter;
  EntityFilter visible_filter;

  std::unique_ptr<net::ServerConnection> connection;
  std::filesystem::path data_folder;
  std::unique_ptr<data::WorldAssets> world_assets;
  std::unique_ptr<data::AssetCatalog> asset_catalog;
  /// The own vehicle's prediction; exists while both the map and the physics settings are known.
  std::unique_ptr<NetworkWorld> network_world;
  std::optional<server::protocol::PhysicsSessionSettings> physics_settings;
  EntityTable entities;
  server::protocol::VehicleStatistics statistics = DefaultStatistics();
  server::protocol::GameClockMessage game_clock;
  server::protocol::WorldStatsMessage world_stats;
  std::vector<std::pair<std::int8_t, std::int8_t>> space_map;
  server::protocol::WarpStatusMessage warp_status;
  server::protocol::TeamInfoMessage team_info;
  DockingState docking;
  std::map<std::int32_t, server::protocol::MapMarker> markers;
  std::map<std::int32_t, std::uint64_t> supply_times;
  std::string hud_text;
  std::string motd;
  std::uint64_t game_clock_time = 0;
  std::array<server::protocol::UplinkInfoMessage, 3> uplinks{};
  std::map<std::int32_t, PlayerRecord> players;
  /// Player ids in display order, sorted at the end of each poll (nothing
  /// reads it while a poll's messages are applied).
  std::vector<std::int32_t> roster_order;
  std::vector<server::protocol::RankingRow> ranking;
  std::map<std::int32_t, std::int32_t> player_vehicles;
  std::map<std::int32_t, server::protocol::CarryingInfoMessage> cargo;
  std::map<std::int32_t, server::protocol::SupplyShipInfoMessage> supply_ships;
  std::map<std::int32_t, server::protocol::ShipStatusMessage> ship_status;
  std::int32_t local_player_id = 0;
  std::int32_t own_vehicle_id = 0;
  std::int32_t chat_destination = 3;
  std::int32_t chat_player = 0;
  std::uint32_t bandwidth_tier = 1;
  bool tier_pending = false;
  std::string map_name;
  std::deque<std::string> text_log;
  std::deque<ChatEntry> chat_log;
  std::deque<NumberedHudMessage> hud_messages;
  std::uint64_t hud_message_counter = 0;
  std::vector<net::Packet> pending_packets;
  SessionCounters counters;
  std::uint32_t statistics_sequence = 0;
  bool has_statistics = false;
  bool vehicle_assigned = false;
  bool spawn_pending = false;
  bool local_player_died = false;
  std::uint64_t respawn_ready_time = 0;
  bool provider_movement = false;
  bool live = false;
  std::uint64_t now = 0;

  static server::protocol::VehicleStatistics DefaultStatistics();

 protected:
  /// Where Tick takes the decoded packets from: the connection, or a test's script.
  virtual std::vector<net::Packet> PollConnection(std::uint64_t now_ms);

 private:
  /// What a player sorts by in the roster: its ranking row's value (-1
  /// without one), then its second score, then its first, larger first.
  struct RosterKey {
    float rank = -1.0f;
    float second = 0.0f;
    float first = 0.0f;
  };
  RosterKey RosterKeyOf(const PlayerRecord& player) const;
  /// A player's key changed: the order changes unless the key compares equal.
  void NoteRosterKey(std::int32_t id, const RosterKey& before, const RosterKey& after);

  void EndLiveSession();
  /// After a failure of the connection: the world goes, the failure text is posted.
  void EndFailedSession();
  void ClearRoster();
  void AppendTextLine(std::string text);
  void AppendChatEntry(ChatEntry entry);
  /// One message of a poll; `world_change_ahead_` tells whether a later one
  /// of the same poll changes the world or the physics session again.
  void ApplyPacket(const net::Packet& packet, std::uint64_t now_ms);
  void LoadWorld(const server::protocol::WorldStatsMessage& message, std::uint64_t now_ms);
  void HandleOwnVehicle(const server::protocol::TankMessage& message, std::uint64_t now_ms);
  void HandleBatch(const net::Update& batch, std::uint64_t now_ms);
  void HandleOther(const net::Packet& packet, std::uint64_t now_ms);
  void HandleChatLine(const server::protocol::CommMessage& message);
  void HandleDocking(const server::protocol::DockingMessage& message);
  void StoreStatistics(const std::optional<server::protocol::VehicleStatistics>& block, std::uint32_t sequence);
  void QueuePending(const net::Packet& packet);
  void CreateNetworkWorld();
  /// The own vehicle, if any, predicted in a prediction world just built; a
  /// wreck (`wrecked`, or no health left) stays one.
  void PredictOwnVehicleAfresh(std::uint64_t now_ms, bool wrecked);
  /// Builds the prediction world a world change left to be built, and
  /// predicts the own vehicle in it.
  void BuildPendingPrediction(std::uint64_t now_ms);
  /// Counts a world change whose load or rebuild a later one of the same
  /// poll takes over, and logs that once per session object.
  void NoteCoalescedWorld();
  /// Counts what the prediction refused of the server's data and logs each
  /// reason once per session object; counts the own poses it held and logs
  /// that once.
  void TakePredictionRefusals();
  /// Logs once per session object that a Poll left server traffic for later,
  /// and once that the answers' bound did.
  void NoteDeferredPolls();
  /// Logs once per session object that the datagram reads met ICMP reports.
  void NoteIcmpReports();
  /// Logs once per session object that an entity's motion was held.
  void NoteHeldMotions();

  /// The value of each ranking id (its first row), rebuilt when a ranking table arrives.
  std::unordered_map<std::uint32_t, float> rank_values_;
  /// Among players of equal keys the order that sorting after every message
  /// would have left: a player whose key fell goes before the others of its
  /// new key (a tie below every other), one whose key rose or who joined after
  /// them (one above every other). A ranking table renumbers them in the order it found.
  std::unordered_map<std::int32_t, std::int64_t> roster_ties_;
  std::int64_t lowest_tie_ = 0;
  std::int64_t highest_tie_ = 0;
  bool roster_changed_ = false;
  std::set<std::string> logged_refusals_;
  bool deferral_logged_ = false;
  bool answer_deferral_logged_ = false;
  bool slow_answers_logged_ = false;
  bool send_queue_logged_ = false;
  bool icmp_reports_logged_ = false;
  bool held_motions_logged_ = false;
  bool held_poses_logged_ = false;
  bool simulation_cuts_logged_ = false;
  bool deferred_bodies_logged_ = false;
  bool standing_copies_logged_ = false;
  bool coalescing_logged_ = false;
  /// The prediction world is to be built afresh before its next use: a world
  /// change asked for it and no message has needed it since.
  bool prediction_pending_ = false;
  bool world_change_ahead_ = false;
  // The prediction world a pending build replaces held the own vehicle as a wreck.
  bool prediction_wrecked_ = false;
  /// The map of the last WORLD_STATS of the poll being handled: every world
  /// change of that poll loads it, once.
  std::string poll_map_;
  /// `world_assets` were loaded from this map, or its files found unchanged,
  /// during the poll being handled; empty otherwise.
  std::string map_checked_in_poll_;
  /// The map `world_assets` hold, their files as the load found them and the
  /// generation of the texture set it gave.
  std::string loaded_map_;
  std::vector<data::FileStamp> loaded_files_;
  std::uint64_t loaded_textures_ = 0;
};

}  // namespace quorvel::client
