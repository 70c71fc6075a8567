// The real client with a session mod loaded from its mods folder: a test mod
// that takes in and hands back every packet, one whose packet callback
// throws, and the compatibility mod against the scripted server of the newer
// flavour with its relay, all over loopback sockets.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mods/host/sdk_build.h"
#include "renderer/platform_services.h"
#include "tests/app/client_child_process_win32.h"
#include "tests/app/served_scenario_win32.h"
#include "tests/app/test_helpers.h"
#include "tests/support/network_share_win32.h"
#include "tests/support/unique_temp_path.h"
#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_relay/relay_script.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client {
namespace {

namespace fs = std::filesystem;
namespace fake = tools::fake_server;

using testing::ReadBytes;

// The summary line the client prints: to standard output, or into its log
// while the launcher variable is set.
bool SummaryShows(const std::string& output, const std::string& counts) {
  return std::regex_search(output, std::regex("Session: [1-9][0-9]* frames, " + counts + "\\.\n"));
}

// A scripted server (and, for the newer flavour, its relay) answering on a
// thread of its own until stopped.
class ServingPeers {
 public:
  ServingPeers(const std::string& scenario_name, const fs::path& data_folder) {
    fake::ScenarioOptions scenario;
    if (!fake::ParseScenario(scenario_name, scenario)) throw std::logic_error("unknown scenario");
    scenario.map_name = tools::kSampleMapName;
    scenario.data_folder = data_folder;
    server_ = std::make_unique<fake::ScriptedServer>(sockets_, scenario);
    fake_relay::RelayScriptOptions relay_options;
    relay_options.expected_link_key = fake_relay::LinkKeyFromToken(scenario.link_token);
    relay_ = std::make_unique<fake_relay::ScriptedRelay>(relay_options);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ServingPeers() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::uint16_t TcpPort() const { return sockets_.TcpPort(); }
  std::uint16_t RelayPort() const { return relay_sockets_.UdpPort(); }
  /// Asks `predicate` about the server and the relay between two polls.
  template <typename Predicate>
  bool Holds(Predicate&& predicate) const {
    const std::lock_guard lock(mutex_);
    return predicate(*server_, *relay_);
  }
  const fake::ScriptedServer& Server() const { return *server_; }
  const fake_relay::ScriptedRelay& Relay() const { return *relay_; }

 private:
  void Serve() {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> datagram;
    while (!stop_) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      {
        const std::lock_guard lock(mutex_);
        server_->Poll(static_cast<std::uint64_t>(ms.count()));
        while (relay_sockets_.ReceiveDatagram(datagram)) {
          for (const auto& answer : relay_->Receive(datagram)) relay_sockets_.SendDatagram(answer);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  fake::LoopbackServerSockets sockets_;
  fake::LoopbackServerSockets relay_sockets_;
  std::unique_ptr<fake::ScriptedServer> server_;
  std::unique_ptr<fake_relay::ScriptedRelay> relay_;
  mutable std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ClientModSession : public ClientFolderTest {
 protected:
  ClientModSession() : ClientFolderTest("client_mod_session") {}
  void SetUp() override {
    ClientFolderTest::SetUp();
    fs::create_directories(root_ / "mods");
  }

  // The redelivering test mod as package "r".
  void AddRedeliverMod() {
    const fs::path package = root_ / "mods" / "r";
    fs::create_directories(package);
    fs::copy_file(fs::path(QUORVEL_TEST_MOD_DIR) / "test_mod_7.dll", package / "test_mod_7.dll");
    std::ofstream(package / "mod.ini", std::ios::binary)
        << "[mod]\nid=r\napi=2\nbuild=" << QUORVEL_SDK_BUILD << "\nversion=1.0\ndll=test_mod_7.dll\n";
  }

  // Ends the session once `done` holds; the client's own end is for a hang.
  ProcessResult Play(const ServingPeers& peers, const fs::path& mods_dir, const std::string& session_mod,
                     const std::string& selection, const std::function<bool()>& done) {
    std::ofstream(root_ / "client-mods.ini", std::ios::binary) << selection;
    return RunClientUntil({L"--data",        (root_ / "data").wstring(),
                           L"--user-dir",    (root_ / "player").wstring(),
                           L"--connect",     L"127.0.0.1",
                           L"--port",        std::to_wstring(peers.TcpPort()),
                           L"--name",        L"Tester",
                           L"--password",    L"secret-word",
                           L"--team",        L"1",
                           L"--spawn",       L"0",
                           L"--duration-ms", std::to_wstring(kHangBoundMs),
                           L"--mods-dir",    mods_dir.wstring(),
                           L"--mods-config", (root_ / "client-mods.ini").wstring(),
                           L"--mods-log",    ModLog().wstring(),
                           L"--session-mod", std::wstring(session_mod.begin(), session_mod.end())},
                          done);
  }

  bool ModLogHolds(const std::vector<std::string>& lines) const { return FileHoldsAll(ModLog(), lines); }

  fs::path ModLog() const { return root_ / "client-mods.log"; }
  std::string ClientLog() const { return ReadBytes(root_ / "player" / "client.log"); }
};

// A mod that consumes every packet and hands it back keeps the session whole.
TEST_F(ClientModSession, RedeliveringSessionModKeepsTheSessionWorking) {
  AddRedeliverMod();
  ServingPeers peers("play", root_ / "data");
  PlayedFramesAfterSpawn played(kFramesToPlay);
  const ProcessResult r = Play(peers, root_ / "mods", "r", "[mods]\nr=true\n", [&] {
    return peers.Holds([&](const auto& server, const auto&) { return played(server); });
  });
  peers.Stop();

  EXPECT_EQ(r.exit_code, 0u) << r.err << ClientLog();
  EXPECT_TRUE(SummaryShows(r.out + ClientLog(), "1 spawns, 0 deaths, 4 live entities")) << r.out << ClientLog();
  ASSERT_FALSE(peers.Server().Logins().empty());
  EXPECT_EQ(peers.Server().Logins().front().handle, "Tester");
  // The team and spawn requests went out through the mod.
  const auto& requests = peers.Server().OrderedRequests();
  EXPECT_GE(std::count_if(requests.begin(), requests.end(), [](const auto& body) { return body[0] == 37; }), 2)
      << requests.size();
  const std::string log = ReadBytes(ModLog());
  EXPECT_NE(log.find("[r][info] loaded as session provider"), std::string::npos) << log;
  EXPECT_NE(log.find("[r][info] shutdown"), std::string::npos) << log;
  // Nothing the mod asked of the host was refused.
  for (const char* refused : {"[r][info] deliver", "[r][info] movement", "[r][info] send", "[r][info] readiness",
                              "[r][info] policy", "[error]"}) {
    EXPECT_EQ(log.find(refused), std::string::npos) << refused << "\n" << log;
  }
}

TEST_F(ClientModSession, ThrowingPacketCallbackFailsTheConnectionWithItsText) {
  AddRedeliverMod();
  ServingPeers peers("play", root_ / "data");
  const ProcessResult r = Play(peers, root_ / "mods", "r", "[mods]\nr=true\n[mod.r]\nthrow_at=3\n", [&] {
    return ModLogHolds({"[r][error] callback failed: relay lost"}) &&
           FileHoldsAll(root_ / "player" / "client.log", {"Session mod r: relay lost"});
  });
  peers.Stop();

  EXPECT_EQ(r.exit_code, 1u) << r.out << r.err;
  EXPECT_NE(ClientLog().find("Session mod r: relay lost"), std::string::npos) << ClientLog();
  const std::string log = ReadBytes(ModLog());
  EXPECT_NE(log.find("[r][error] callback failed: relay lost"), std::string::npos) << log;
}

// The compatibility mod as the build packages it, against the newer flavour:
// it links and binds the relay over loopback, converts every packet, commits
// readiness, spawns and keeps sending tagged vehicle samples.
TEST_F(ClientModSession, CompatibilityModPlaysTheNewerFlavourThroughItsRelay) {
  ServingPeers peers("newer", root_ / "data");
  const fs::path mods_dir = osk::renderer::ExecutableDirectory() / "mods";
  // Every line but the last comes while the session runs.
  const std::vector<std::string> lines{
      "Q3ServerCompat initialized; voze-vuvedi-v2, relay port " + std::to_string(peers.RelayPort()) +
          ", optional UI capabilities disabled",
      "loaded as session provider",
      "Session begin: waiting for authenticated HELLO key",
      "Binding relay at 127.0.0.1:" + std::to_string(peers.RelayPort()),
      "Relay bound; server tick rate 20",
      "Applied server jump impulse=120.000000 acceleration=30.000000",
      "Applied server Tank/Scout BEHAVIOR and support geometry",
      "World loaded: " + std::string(tools::kSampleMapName),
      "Daze session bootstrap ready",
      "Owned vehicle 40 spawned",
      "Diagnostic docking sequence=1150 docked=1 support=33 relay_sleep=0 wake=0",
      "Diagnostic docking sequence=1160 docked=0 support=-1 relay_sleep=0 wake=0",
      "Relay sent=",
      "Session end: ",
  };
  std::vector<std::string> logged;
  for (auto line = lines.begin(); line + 1 != lines.end(); ++line)
    logged.push_back("][q3.server_compat][info] " + *line);
  const ProcessResult r = Play(peers, mods_dir, "q3.server_compat",
                               "[mods]\nq3.server_compat=true\n[mod.q3.server_compat]\ndiagnostics=1\nrelay_port=" +
                                   std::to_string(peers.RelayPort()) + "\n",
                               [&] {
                                 return ModLogHolds(logged) && peers.Holds([](const auto&, const auto& relay) {
                                   return relay.keepalives >= 3 && relay.samples >= 5;
                                 });
                               });
  peers.Stop();

  EXPECT_EQ(r.exit_code, 0u) << r.err << ClientLog();
  EXPECT_TRUE(SummaryShows(r.out + ClientLog(), "1 spawns, 0 deaths, 4 live entities")) << r.out << ClientLog();
  EXPECT_EQ(peers.Server().WantUpdatesValues(), std::vector<std::uint32_t>{101});
  const fake_relay::ScriptedRelay& relay = peers.Relay();
  // One bind, by the first HELLO. Under load the mod may send that HELLO again
  // (every bind_retry_ms) before it has read the answer: a repeat keeps the
  // HELLO's nonce, where a new bind would bring a new one.
  ASSERT_GE(relay.hellos, 1);
  EXPECT_TRUE(std::all_of(relay.hello_nonces.begin(), relay.hello_nonces.end(),
                          [&](const auto& nonce) { return nonce == relay.hello_nonces.front(); }));
  EXPECT_EQ(relay.refused_hellos, 0);
  EXPECT_EQ(relay.bad_tags, 0);
  EXPECT_EQ(relay.unknown, 0);
  // A keepalive each second and a sample each frame (at most send_hz) once
  // ready and spawned; frames under Wine may come slowly.
  EXPECT_GE(relay.keepalives, 3);
  EXPECT_GE(relay.samples, 5);
  ASSERT_FALSE(relay.sample_log.empty());
  EXPECT_EQ(relay.sample_log.front().sequence, 1u);
  EXPECT_EQ(relay.sample_log.back().sequence, relay.sample_log.size());

  const std::string log = ReadBytes(ModLog());
  for (const std::string& line : lines) {
    EXPECT_NE(log.find("][q3.server_compat][info] " + line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
  EXPECT_EQ(log.find("[warning]"), std::string::npos) << log;
  const std::string bound = "][q3.server_compat][info] Relay bound; server tick rate 20";
  EXPECT_EQ(log.find(bound), log.rfind(bound)) << "bound more than once\n" << log;
  // The relay's secrets reach no log.
  EXPECT_EQ(log.find(fake::kNewerLinkToken), std::string::npos);
  EXPECT_EQ(ClientLog().find(fake::kNewerLinkToken), std::string::npos);
}

// The whole install on a network share: the client started from it with its
// data beside it, its player folder there, and the compatibility mod loaded
// from the share's mods folder, hashing the client it runs in.
TEST_F(ClientModSession, WholeInstallOnAShare) {
  const test_support::TestShare share;
  ASSERT_TRUE(share.IsReady()) << "no network share could be made";
  const fs::path game = share.Unc() / "Game";
  fs::create_directories(game / "player" / "mods");
  fs::copy_file(ClientProgram(), game / "QuorvelClient.exe");
  tools::WriteSampleDataFolder(game / "data");
  fs::copy(osk::renderer::ExecutableDirectory() / "mods" / "q3.server_compat",
           game / "player" / "mods" / "q3.server_compat");

  ServingPeers peers("newer", root_ / "data");
  std::ofstream(game / "player" / "client-mods.ini", std::ios::binary)
      << "[session]\nprovider=q3.server_compat\n[mods]\nq3.server_compat=true\n[mod.q3.server_compat]\nrelay_port="
      << peers.RelayPort() << "\n";
  PlayedFramesAfterSpawn played(kFramesToPlay);
  const ProcessResult r = RunClientUntil(
      {L"--user-dir", (game / "player").wstring(), L"--connect", L"127.0.0.1", L"--port",
       std::to_wstring(peers.TcpPort()), L"--name", L"Tester", L"--password", L"secret-word", L"--team", L"1",
       L"--spawn", L"0", L"--duration-ms", std::to_wstring(kHangBoundMs)},
      [&] {
        return peers.Holds([&](const auto& server, const auto& relay) {
          return played(server) && relay.hellos >= 1;
        }) && FileHoldsAll(game / "player" / "client-mods.log",
                           {"][q3.server_compat][info] Relay bound; server tick rate 20"});
      },
      game / "QuorvelClient.exe");
  peers.Stop();

  const std::string client_log = ReadBytes(game / "player" / "client.log");
  EXPECT_EQ(r.exit_code, 0u) << r.err << client_log;
  EXPECT_TRUE(SummaryShows(r.out + client_log, "1 spawns, 0 deaths, 4 live entities")) << r.out << client_log;
  EXPECT_GE(peers.Relay().hellos, 1);
  EXPECT_EQ(peers.Relay().refused_hellos, 0);
  const std::string log = ReadBytes(game / "player" / "client-mods.log");
  EXPECT_NE(log.find("][q3.server_compat][info] loaded as session provider"), std::string::npos) << log;
  EXPECT_NE(log.find("][q3.server_compat][info] Relay bound; server tick rate 20"), std::string::npos) << log;
  EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
}

}  // namespace
}  // namespace quorvel::client
