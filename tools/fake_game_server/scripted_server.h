#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fake_game_server/server_port.h"

namespace quorvel::server::protocol {
class Codec;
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
};

struct ScenarioOptions {
  Scenario scenario = Scenario::kReady;
  /// LOGIN_STATUS answers to successive LOGINs; the last one repeats.
  std::vector<std::uint32_t> login_statuses{8};
  std::string link_token = "link-token";
  std::string physics_version = "0.7.0-dev";
  std::string map_name = "testmap";
  /// The two versions VERSION_ERROR names.
  std::uint32_t rejected_version = 20106;
  std::uint32_t server_version = 20105;
};

/// Scenario names for the command line: "ready", "version-error",
/// "physics-mismatch", "new-world", "silence", "server-closes", "play", or "login-N"
/// (the ready path answering every LOGIN with status N), or
/// "login-N,M,..." for successive answers. False for anything else.
bool ParseScenario(std::string_view name, ScenarioOptions& out);

struct ClientLogin {
  std::uint32_t kind = 0;
  std::string handle;
  std::string password;
};

/// What the "play" scenario puts into the world: a Hunter and a hostile Tank
/// (models the sample data holds). Positions stay within -1..1, the range of
/// the server's translation table.
inline constexpr std::uint32_t kPlayHunterId = 30;
inline constexpr std::uint32_t kPlayHostileTankId = 31;
inline constexpr std::uint32_t kPlayOwnVehicleId = 40;
inline constexpr std::uint32_t kPlayFirstBatch = 1000;
inline constexpr std::uint32_t kPlaySpawnBatch = 1100;
/// A team request of the play scenario puts the player on that team and
/// gives the team a spawn pad.
inline constexpr std::uint32_t kPlaySpawnPadId = 33;
inline constexpr std::uint32_t kPlayTeamBatch = 1050;

/// A game server that plays one scenario to one client at a time.
class ScriptedServer {
 public:
  ScriptedServer(ServerPort& port, ScenarioOptions options);
  ~ScriptedServer();

  /// Reads everything the client sent and answers it. Never waits.
  void Poll(std::uint64_t now_ms);

  const std::vector<ClientLogin>& Logins() const { return logins_; }
  const std::vector<std::string>& ClientOptions() const { return client_options_; }
  int WantUpdatesCount() const { return want_updates_; }
  int WorldReadyCount() const { return world_ready_; }
  int InputCount() const { return inputs_; }
  /// Every datagram the client sent, in arrival order.
  const std::vector<std::vector<std::uint8_t>>& Datagrams() const { return datagrams_; }
  /// The bodies of the client's ordered requests (opcode first, record header removed),
  /// each once.
  const std::vector<std::vector<std::uint8_t>>& OrderedRequests() const { return ordered_requests_; }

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
  void SendOwnVehicle();
  void JoinTeam(std::uint32_t team);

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
  int world_ready_ = 0;
  int inputs_ = 0;
  std::vector<Bytes> datagrams_;
  std::vector<Bytes> ordered_requests_;
  std::vector<std::pair<std::uint8_t, std::uint16_t>> ordered_seen_;
  /// The client's view of the protocol, to encode entity messages as it reads them.
  std::unique_ptr<server::protocol::Codec> codec_;
  bool spawned_ = false;
};

}  // namespace quorvel::tools::fake_server
