#pragma once

// The session trace (--trace): JSON Lines, one object per line, keys in a
// fixed order and no blanks. The packet observer writes one line per server
// message, the frame its "slow_frame", owner, "refuel_rows" and
// "projectile_samples" lines, the session script one line per command.
// Lines go out only while the stream is good; a failed stream quietly stops
// receiving them. Numbers use the stream's default format; a value that is
// not finite is written as null.

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "app/session_report.h"
#include "net/session/entity_table.h"
#include "net/session/game_session.h"
#include "net/session/target_selector.h"

namespace quorvel::client {

inline constexpr std::size_t kMaxTracedProjectileUpdates = 64;
inline constexpr std::size_t kMaxTracedProjectileSamples = 32;

/// Writes `line` (an object without its line feed) and a line feed while the stream is good.
void WriteTraceLine(std::ostream& trace, const std::string& line);

/// Entity units traced as projectiles: 5 to 18 and 22.
bool IsTracedProjectileUnit(std::int32_t unit);

/// The packet line of one server message, its keys chosen by the message's kind.
std::string PacketTraceLine(std::uint64_t time, const net::Packet& packet, const EntityTable& table);

std::string SlowFrameTraceLine(std::uint64_t time, std::uint64_t frame_ms, const char* ui_state);

/// What one owner line holds.
struct OwnerTraceValues {
  std::uint64_t time = 0;
  std::int32_t owner = 0;
  Vector3 position;
  float health = 0.0f;
  double correction = 0.0;
  std::size_t entities = 0;
  const char* ui_state = "";
  ActionArray actions{};  // as sent
  float requested_jet = 0.0f;
  Vector3 velocity;
  bool sleeping = false;
  bool docked = false;
  std::int32_t support = -1;
  std::uint64_t tick = 0;
  std::uint64_t mutation_forced_pose = 0;
};
std::string OwnerTraceLine(const OwnerTraceValues& values);

std::string RefuelRowsTraceLine(std::uint64_t time, std::int32_t pad, std::int32_t selection,
                                const std::array<std::int32_t, 5>& rows);

/// Projectile entities of the table in id order, at most 32, presented at server time `server_time`.
std::string ProjectileSamplesTraceLine(std::uint64_t time, double server_time, const EntityTable& table);

/// The packet observer's calls into parts of the interface; each default
/// does nothing, for a run that does not have that part yet.
class PacketObserverRoutes {
 public:
  virtual ~PacketObserverRoutes() = default;
  virtual void CountPacket(const net::Packet& /*packet*/, std::int32_t /*own_entity*/, std::uint64_t /*now*/) {}
  virtual void OnStatsReply(const net::Packet& /*packet*/, std::uint64_t /*now*/) {}
  virtual void OnTeamChosen(std::int32_t /*team*/, std::uint64_t /*now*/) {}
  virtual void ShowTeamSwitchResult(std::uint32_t /*code*/) {}
  /// A new world is announced: the map images, held input, the console's
  /// dialog, the HUD's message state and the map screen start afresh.
  virtual void ResetInterfaceForNewWorld(std::uint64_t /*now*/) {}
  /// "Loading world..." is due: the frame draws and presents it once this
  /// poll's messages are applied, however many worlds they announced.
  virtual void RequestLoadingScreen(std::uint64_t /*now*/) {}
  virtual void SetEffectsActive(bool /*active*/) {}
  virtual void EffectsOnPacket(const net::Packet& /*packet*/, std::uint64_t /*now*/) {}
};

/// The body of the session's packet observer: runs before the session
/// applies each decoded server message.
struct ObservePacket {
  GameSession& session;
  const std::uint64_t& frame_clock_ms;
  bool& team_switch_pending;
  TargetSelector& target_selector;
  std::int32_t& target_id;
  bool& map_open;
  bool& world_ready;
  int& screen_mode;
  PacketCounts& packet_counts;
  std::ostream* trace = nullptr;  // the session trace, or null
  std::function<std::uint64_t()> session_clock;
  PacketObserverRoutes& routes;
  void operator()(const net::Packet& packet) const;
};

}  // namespace quorvel::client
