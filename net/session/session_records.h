#pragma once

// Records the session keeps about players, chat and the own vehicle, and the
// function types through which the interface, the client log and the mods
// observe and steer the session.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "net/protocol/server_messages.h"
#include "net/server_connection.h"

namespace quorvel::client {

struct Entity;

using ActionArray = net::ActionArray;
/// Receives every line posted to the HUD log (the client log in a run).
using LogSink = std::function<void(const std::string&)>;
using PacketObserver = std::function<void(const net::Packet&)>;
/// Position error of a reconciliation (world units) and the session time.
using SampleCallback = std::function<void(float, std::uint64_t)>;
/// Session events 1..6 (see GameSession) and the session time.
using SessionEventHook = std::function<void(unsigned, std::uint64_t)>;
using TimeHook = std::function<void(std::uint64_t)>;
using InputActionsHook = std::function<void(ActionArray&, std::uint64_t)>;
/// Own entity, batch, applied component mask, statistics-current flag; true: handled.
using OwnerUpdateHook = std::function<bool(const Entity&, const net::Update&, unsigned, bool)>;
using EntityFilter = std::function<bool(const Entity&)>;

enum SessionEvent : unsigned {
  kEventConnectionStarted = 1,
  kEventSessionEnded = 2,
  kEventWorldDropped = 3,
  kEventWorldLoaded = 4,
  kEventVehicleSpawned = 5,
  kEventVehicleLost = 6,
};

/// A roster entry: the fields of ADD_TO_ROSTER in their order.
using PlayerRecord = server::protocol::AddToRosterMessage;

enum : std::uint32_t {
  kChatPosted = 1,  // a line the client posted itself
  kChatPlayer = 5,  // a player's message
  kChatNotice = 8,  // a local notice
};

/// One line of the HUD's chat log.
struct ChatEntry {
  std::uint32_t kind = kChatPosted;
  std::uint32_t sender_player_id = 0;
  std::int32_t value = 0;
  std::uint32_t value2 = 0;
  std::string text;
  std::string sender_name;
  std::string sender_text;
  std::int32_t sender_team = 0;
};

struct NumberedHudMessage {
  std::uint64_t number = 0;
  std::string text;
};

/// Whether the own vehicle sits on a pad, and the batch sequence of the
/// DOCKING message that said so.
struct DockingState {
  bool docked = false;
  std::int32_t pad = -1;  // -1: none
  std::uint32_t sequence = 0;

  static DockingState FromMessage(bool docked, std::int32_t pad, std::uint32_t sequence);
  /// An own-vehicle update newer than the DOCKING message and without a reset
  /// (mask bit 9) means the vehicle has left the pad.
  void NoteOwnUpdate(std::uint32_t update_sequence, std::uint32_t update_mask);
};

/// Limits on maps keyed by server ids, so a server cannot grow them without end.
inline constexpr std::size_t kMaxPlayers = 1024;
inline constexpr std::size_t kMaxMarkers = 1024;
inline constexpr std::size_t kMaxShips = 1024;

/// Counters of the session; the first five are printed by the session report.
struct SessionCounters {
  std::uint64_t spawns = 0;
  std::uint64_t deaths = 0;
  std::uint64_t connections = 0;
  std::uint64_t worlds = 0;
  std::uint64_t own_batches = 0;
  /// New server ids refused because their map was full.
  std::uint64_t refused_players = 0;
  std::uint64_t refused_markers = 0;
  std::uint64_t refused_cargo = 0;
  std::uint64_t refused_ships = 0;
  std::uint64_t refused_vehicles = 0;
  /// Server data the prediction went on without (an entity without
  /// collision body, an own vehicle without prediction).
  std::uint64_t refused_world_data = 0;
  /// Own-vehicle poses the prediction held rather than pass a float's range.
  std::uint64_t held_poses = 0;
  /// Frames where the prediction's work budget stopped its steps; what they
  /// left is dropped (the prediction's "dropped_time_ms").
  std::uint64_t simulation_cuts = 0;
  /// How far the own vehicle's prediction trailed the clock at a frame's
  /// end, at most.
  std::uint64_t prediction_lag_ms = 0;
  /// Entities whose collision body a frame put off (kMaxNewBodiesPerFrame),
  /// counted once for each frame they waited (not reported: logged once).
  std::uint64_t deferred_bodies = 0;
  /// Copies the prediction met standing because their reported motion was
  /// beyond the session's reach (NetworkWorld::TakeStandingCopies; not
  /// reported: logged once).
  std::uint64_t standing_copies = 0;
  /// World changes (WORLD_STATS, PHYSICS_SESSION) whose map load or prediction
  /// rebuild a later one of the same frame took over.
  std::uint64_t coalesced_worlds = 0;
  /// Maps loaded and prediction worlds built (not reported: "worlds" counts
  /// the server's world changes).
  std::uint64_t map_loads = 0;
  std::uint64_t prediction_builds = 0;
  /// PHYSICS_SESSIONs equal to the one in force, which kept the prediction world (not reported).
  std::uint64_t kept_physics_sessions = 0;
  /// World changes that kept the map already loaded (the same map, its files unchanged).
  std::uint64_t kept_maps = 0;
  /// Sorts of the roster order: one at the end of each poll whose messages changed
  /// it (not reported).
  std::uint64_t roster_sorts = 0;
};

}  // namespace quorvel::client
