// A scripted game server on 127.0.0.1 for trying the client by hand:
//   fake_game_server --scenario ready --port 2627 [--udp-port N] [--duration-ms N] [--map NAME] [--data FOLDER]
// The play scenarios read the map's land from the game data folder FOLDER to
// stand their vehicles on it.
// The newer flavour ("--scenario newer") also runs its relay on a UDP port of
// its own (--relay-port N, else one the system picks), for the compatibility
// mod's relay_port setting.
// --physics-session NAME sends one of the stress physics sessions at the login,
// --physics-session-later NAME one mid-game followed by a respawn, and
// --own-motion the own vehicle's motion in every update batch.
// --message-flood NAME floods the client with one valid message from the own
// vehicle's spawn on (tools/fake_game_server/message_floods.h); "skip-ahead"
// plays the skip-ahead session instead and prints its figures in a line that
// begins "skip-ahead: " once it has ended, or when the client leaves first.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_relay/relay_script.h"

namespace {

using quorvel::tools::fake_server::LoopbackServerSockets;
using quorvel::tools::fake_server::ParseMessageFlood;
using quorvel::tools::fake_server::ParseScenario;
using quorvel::tools::fake_server::ParseStressSession;
using quorvel::tools::fake_server::ScenarioOptions;
using quorvel::tools::fake_server::ScriptedServer;
namespace fake_relay = quorvel::fake_relay;

constexpr const char* kUsage =
    "Usage: fake_game_server [--scenario NAME] [--port N] [--udp-port N] [--relay-port N] [--duration-ms N]\n"
    "       [--map NAME] [--data FOLDER] [--physics-session NAME] [--physics-session-later NAME]\n"
    "       [--physics-session-after-ms N] [--own-motion] [--message-flood NAME]\n"
    "Scenarios: ready, version-error, physics-mismatch, new-world, silence, server-closes,\n"
    "play, newer (the newer server flavour with its relay), flood (play with a burst of\n"
    "datagrams and TCP frames once ready, then updates on a sequenced stream),\n"
    "login-N[,M...] (LOGIN answers in turn). Listens on 127.0.0.1 only.\n"
    "Physics sessions: reference, long-step, largest, negative-tiny, negative-large.\n"
    "--physics-session sends one at the login instead of the plain session;\n"
    "--physics-session-later sends one N ms (default 4000) after the own vehicle's\n"
    "spawn, then deletes that vehicle and spawns a new one in its place;\n"
    "--own-motion (play) puts the own vehicle's position, velocity and angles in every\n"
    "update batch, and sends one every 100 ms once it is spawned.\n"
    "--message-flood NAME (play) sends, from the own vehicle's spawn on, again and again:\n"
    "  world-stats       WORLD_STATS of the map with an 8 x 8 grid, every 50 ms\n"
    "  world-stats-slow  the same, every second\n"
    "  physics-session   the reference physics session, every 50 ms\n"
    "  bandwidth-tier    64 KB of BANDWIDTH_TIER replies every 50 ms\n"
    "  chat-line-feeds   a player with a 4095-byte name and tag, then chat lines of\n"
    "                    4094 line feeds from that player every 50 ms\n"
    "  chat-letters      the same player, then chat lines of 4095 letters every 50 ms\n"
    "  tanks             4096 Tanks, 255 a batch every 50 ms\n"
    "  explosions        255 Tank explosions every 50 ms\n"
    "  warp-status       20 WARP_STATUS of 64 cells (an 8 x 8 grid) every 50 ms\n"
    "  ignores           20 datagrams of 768 IGNORE controls of a record the client has,\n"
    "                    every 4 ms\n"
    "  old-records       20 datagrams packed with copies of a record the client has,\n"
    "                    every 4 ms\n"
    "  ranking           1000 players and a 730-row ranking, then UPDATE_STATS, 2048 at\n"
    "                    a time, as fast as the client reads them\n"
    "  roster-churn      1000 players with 4095-byte names and tags, then 25 of them\n"
    "                    leaving and joining again every 50 ms\n"
    "  markers           1024 markers with three texts of 3380 bytes each, then 32 of\n"
    "                    them sent again every 50 ms\n"
    "  map-tanks         4096 enemy Tanks ahead, 1024 in turn every 50 ms in datagrams\n"
    "                    of 128 (for a client with the map screen open)\n"
    "  map-contacts      4096 enemy units of 11 kinds the map shows, spread over the\n"
    "                    whole land, 1024 in turn every 50 ms in datagrams of 128\n"
    "  physics-session-again  1024 enemy Tanks ahead, then the login's physics session\n"
    "                    and BEHAVIOR again, as fast as the client reads them\n"
    "  skip-ahead        the world's ordered stream skipped past its wrap by IGNORE\n"
    "                    controls, 700 a datagram, stop and wait: a datagram not wholly\n"
    "                    acknowledged within 300 ms is sent again, 5 tries in all;\n"
    "                    meanwhile a PING_REQUEST every second and update batches on a\n"
    "                    sequenced stream every 100 ms that ask for receipts. The\n"
    "                    session ends 5 s after the skip, and a line beginning\n"
    "                    \"skip-ahead: answered\" (or \"not answered\") gives its figures\n"
    "The ranking, roster-churn, markers and physics-session-again floods send a round\n"
    "only once the client has read the last.\n";

unsigned long ParseNumber(const char* text, unsigned long maximum) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value > maximum) {
    std::fputs(kUsage, stderr);
    std::exit(2);
  }
  return value;
}

// The relay's counts, every few seconds and at the end.
void PrintRelay(const fake_relay::ScriptedRelay& relay) {
  std::printf("relay: hellos=%d refused_hellos=%d samples=%d keepalives=%d bad_tags=%d unknown=%d\n", relay.hellos,
              relay.refused_hellos, relay.samples, relay.keepalives, relay.bad_tags, relay.unknown);
  std::fflush(stdout);
}

}  // namespace

// A stress physics session by name, or the usage and exit code 2.
quorvel::tools::fake_server::StressSession StressSessionOrUsage(const char* name) {
  const auto session = ParseStressSession(name);
  if (!session) {
    std::fputs(kUsage, stderr);
    std::exit(2);
  }
  return *session;
}

int main(int argc, char** argv) {
  ScenarioOptions options;
  ScenarioOptions physics;  // the physics and flood options, kept across --scenario
  std::string map_name;
  std::filesystem::path data_folder;
  unsigned long tcp_port = 2627;
  unsigned long udp_port = 0;
  unsigned long relay_port = 0;
  unsigned long duration_ms = 0;  // 0: run until killed
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--own-motion") {
      physics.own_motion = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    const char* value = argv[++i];
    if (arg == "--scenario") {
      if (!ParseScenario(value, options)) {
        std::fputs(kUsage, stderr);
        return 2;
      }
    } else if (arg == "--port") {
      tcp_port = ParseNumber(value, 65535);
    } else if (arg == "--udp-port") {
      udp_port = ParseNumber(value, 65535);
    } else if (arg == "--relay-port") {
      relay_port = ParseNumber(value, 65535);
    } else if (arg == "--map") {
      map_name = value;
    } else if (arg == "--data") {
      data_folder = value;
    } else if (arg == "--duration-ms") {
      duration_ms = ParseNumber(value, 86400000);
    } else if (arg == "--physics-session") {
      physics.physics_session = StressSessionOrUsage(value);
    } else if (arg == "--physics-session-later") {
      physics.later_physics_session = StressSessionOrUsage(value);
    } else if (arg == "--physics-session-after-ms") {
      physics.later_physics_after_ms = ParseNumber(value, 86400000);
    } else if (arg == "--message-flood") {
      physics.message_flood = ParseMessageFlood(value);
      if (!physics.message_flood) {
        std::fputs(kUsage, stderr);
        return 2;
      }
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!map_name.empty()) options.map_name = map_name;
  options.physics_session = physics.physics_session;
  options.later_physics_session = physics.later_physics_session;
  options.later_physics_after_ms = physics.later_physics_after_ms;
  options.own_motion = physics.own_motion;
  options.message_flood = physics.message_flood;
  options.data_folder = data_folder;
  try {
    LoopbackServerSockets sockets(static_cast<std::uint16_t>(tcp_port), static_cast<std::uint16_t>(udp_port));
    ScriptedServer server(sockets, options);
    // The relay: a UDP socket of its own that answers whoever last wrote to it.
    std::unique_ptr<LoopbackServerSockets> relay_sockets;
    fake_relay::RelayScriptOptions relay_options;
    relay_options.expected_link_key = fake_relay::LinkKeyFromToken(options.link_token);
    fake_relay::ScriptedRelay relay(relay_options);
    if (options.scenario == quorvel::tools::fake_server::Scenario::kNewer) {
      relay_sockets = std::make_unique<LoopbackServerSockets>(0, static_cast<std::uint16_t>(relay_port));
      std::printf("relay on 127.0.0.1 udp %u\n", relay_sockets->UdpPort());
    }
    std::printf("listening on 127.0.0.1 tcp %u udp %u\n", sockets.TcpPort(), sockets.UdpPort());
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::milliseconds next_relay_report{5000};
    bool skip_reported = false;
    bool client_seen = false;
    for (;;) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (duration_ms != 0 && static_cast<unsigned long>(elapsed.count()) >= duration_ms) break;
      server.Poll(static_cast<std::uint64_t>(elapsed.count()));
      // The skip-ahead session's verdict: at its end, or when the client left before it.
      const bool client_connected = sockets.ClientConnected();
      if (server.Skip() && !skip_reported && (server.SkipAheadFigures().ended || (client_seen && !client_connected))) {
        skip_reported = true;
        std::printf("%s\n", quorvel::tools::fake_server::SkipAheadLine(server.SkipAheadFigures()).c_str());
        std::fflush(stdout);
      }
      client_seen = client_seen || client_connected;
      std::vector<std::uint8_t> datagram;
      while (relay_sockets && relay_sockets->ReceiveDatagram(datagram)) {
        for (const auto& answer : relay.Receive(datagram)) relay_sockets->SendDatagram(answer);
      }
      if (relay_sockets && elapsed >= next_relay_report) {
        next_relay_report += std::chrono::seconds(5);
        PrintRelay(relay);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (relay_sockets) PrintRelay(relay);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fake_game_server: %s\n", error.what());
    return 1;
  }
  return 0;
}
