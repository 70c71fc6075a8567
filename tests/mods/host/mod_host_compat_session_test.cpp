// The compatibility mod as the session provider of a whole session against
// the scripted server of the newer flavour, with the scripted relay on a real
// loopback UDP socket: linked, bound, converted, ready, spawned, docked and
// undocked, sampled; and nothing of its secrets left in the log or the state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mods/q3_server_compat/compat_entry.h"
#include "net/framing.h"
#include "tests/mods/host/mod_host_fixture.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/loopback_server_sockets.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_game_server/server_wire.h"
#include "tools/fake_relay/relay_script.h"

namespace quorvel::client {
namespace {

namespace fake = tools::fake_server;
using Bytes = std::vector<std::uint8_t>;

constexpr char kCompatId[] = "q3.server_compat";

#ifdef _WIN32
ModLoader CompatLoader() { return SystemModLoader(); }
#else
// The library's own export stands in for the DLL.
ModLoader CompatLoader() {
  return [](const std::filesystem::path& path) -> std::unique_ptr<ModLibrary> {
    if (path.filename() != "Q3ServerCompat.dll") throw std::runtime_error("DLL load failed (Windows 126)");
    return std::make_unique<FakeLibrary>(&::QuorvelModQuery);
  };
}
#endif

std::string Hex(const fake_relay::Key& key) {
  std::string text;
  for (const std::uint8_t byte : key) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

class CompatSession : public ModHostFixture {
 protected:
  CompatSession()
      : port_(link_),
        server_(port_, NewerOptions()),
        relay_sockets_(std::make_unique<fake::LoopbackServerSockets>()),
        relay_port_(relay_sockets_->UdpPort()),
        relay_(RelayOptions()) {}

  static fake::ScenarioOptions NewerOptions() {
    fake::ScenarioOptions options;
    EXPECT_TRUE(fake::ParseScenario("newer", options));
    options.map_name = "melee";
    options.data_folder = testing::SampleDataFolder();
    return options;
  }
  static fake_relay::RelayScriptOptions RelayOptions() {
    fake_relay::RelayScriptOptions options;
    options.expected_link_key = fake_relay::LinkKeyFromToken(fake::kNewerLinkToken);
    return options;
  }

  void SelectCompat() {
#ifdef _WIN32
    options_.mods_root = QUORVEL_EXAMPLE_MODS_ROOT;
#else
    const auto package = options_.mods_root / kCompatId;
    std::filesystem::create_directories(package);
    std::ofstream(package / "Q3ServerCompat.dll", std::ios::binary) << "MZ";
    std::ofstream(package / "mod.ini", std::ios::binary)
        << "[mod]\nid=" << kCompatId << "\napi=2\nbuild=" << ModSdkBuild()
        << "\nversion=0.1.0\ndll=Q3ServerCompat.dll\n";
#endif
    options_.session_mod_id = kCompatId;
    std::ofstream(options_.selection_file, std::ios::binary)
        << "[mods]\n"
        << kCompatId << "=true\n[mod." << kCompatId << "]\nrelay_port=" << relay_port_ << "\ndiagnostics=1\n";
    host_ = CreateModHost(session_, data_folder_, CompatLoader());
    host_->SelectMods(options_);
    ASSERT_EQ(Record(kCompatId).status, "loaded as session provider");
  }

  void Connect() {
    net::ServerConnectionSettings settings;
    settings.timeout_ms = 5000;
    session_.Connect(settings, now_);
  }

  void ServeRelay() {
    Bytes datagram;
    while (relay_sockets_ && relay_sockets_->ReceiveDatagram(datagram)) {
      for (const Bytes& answer : relay_.Receive(datagram)) relay_sockets_->SendDatagram(answer);
    }
  }

  void Frame() {
    server_.Poll(now_);
    ServeRelay();
    session_.Tick(now_);
    session_.ProcessInput(actions_, now_);
    session_.Update(now_);
    session_.TakePendingPackets();
    now_ += 20;
  }

  template <typename Done>
  bool RunUntil(Done done, int frames = 1000) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  std::string Failure() { return session_.Connection().FailureText(); }

  // Lines begin with the tick: "[tick][id][level] text".
  bool LoggedInfo(const std::string& text) {
    const auto lines = LogLines();
    const std::string ending = std::string("][") + kCompatId + "][info] " + text;
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(ending); });
  }

  bool LoggedContaining(const std::string& part) {
    const auto lines = LogLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }

  net::testing::InMemoryServerPort port_;
  fake::ScriptedServer server_;
  // Null while the relay is not listening; its port stays the same.
  std::unique_ptr<fake::LoopbackServerSockets> relay_sockets_;
  std::uint16_t relay_port_;
  fake_relay::ScriptedRelay relay_;
  ActionArray actions_{};
  std::uint64_t now_ = 1;
};

TEST_F(CompatSession, PlaysTheNewerFlavourThroughTheRelay) {
  SelectCompat();
  Connect();
  ASSERT_TRUE(RunUntil([&] { return session_.Connection().State() == net::kStateReady; })) << Failure();
  // The readiness the mod committed is the value the server is asked for.
  ASSERT_TRUE(RunUntil([&] { return server_.WantUpdatesCount() > 0; }));
  EXPECT_EQ(server_.WantUpdatesValues(), std::vector<std::uint32_t>{101});
  EXPECT_TRUE(session_.provider_movement);
  EXPECT_EQ(session_.map_name, "melee");
  EXPECT_EQ(relay_.hellos, 1);
  EXPECT_EQ(relay_.refused_hellos, 0);
  ASSERT_TRUE(relay_.link_key.has_value());
  EXPECT_EQ(Hex(*relay_.link_key), fake::kNewerLinkToken);

  session_.RequestSpawn(3, 0);
  ASSERT_TRUE(RunUntil([&] { return session_.own_vehicle_id != 0; })) << Failure();
  // Docked on the pad at once, undocked three seconds later; samples meanwhile.
  ASSERT_TRUE(RunUntil([&] { return LoggedContaining("Diagnostic docking sequence=1160"); })) << Failure();
  ASSERT_TRUE(RunUntil([&] { return relay_.samples >= 300; })) << Failure();
  EXPECT_EQ(session_.Connection().State(), net::kStateReady) << Failure();
  EXPECT_EQ(relay_.bad_tags, 0);
  EXPECT_GE(relay_.keepalives, 3);
  EXPECT_EQ(session_.own_vehicle_id, static_cast<std::int32_t>(fake::kPlayOwnVehicleId));
  EXPECT_FALSE(session_.docking.docked);
  // The wrapped acknowledgements reached the client's sender: nothing waits.
  EXPECT_EQ(session_.Connection().Statistics().ordered_pending, 0u);
  for (std::size_t i = 1; i < relay_.sample_log.size(); ++i) {
    ASSERT_EQ(relay_.sample_log[i].sequence, relay_.sample_log[i - 1].sequence + 1);
  }

  const std::string port = std::to_string(relay_port_);
  for (const std::string& line : std::vector<std::string>{
           "Session begin: waiting for authenticated HELLO key",
           "Applied server Tank/Scout BEHAVIOR and support geometry",
           "Binding relay at 127.0.0.1:" + port,
           "Relay bound; server tick rate 20",
           "Applied server jump impulse=120.000000 acceleration=30.000000",
           "World loaded: melee",
           "Daze session bootstrap ready",
           "Owned vehicle 40 spawned",
           "Diagnostic docking sequence=1150 docked=1 support=33 relay_sleep=0 wake=0",
           "Diagnostic docking sequence=1160 docked=0 support=-1 relay_sleep=0 wake=0",
       }) {
    EXPECT_TRUE(LoggedInfo(line)) << line;
  }
  EXPECT_TRUE(LoggedContaining("Diagnostic body_lock active=1"));
  EXPECT_TRUE(LoggedContaining("Diagnostic body_lock active=0"));
  EXPECT_TRUE(LoggedContaining("][q3.server_compat][info] Relay sent="));
  EXPECT_FALSE(LoggedContaining("[error]"));

#ifndef _WIN32  // the DLL's state is its own under Windows
  const q3compat::CompatModState* state = q3compat::CompatState();
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->bound);
  EXPECT_EQ(state->session_key, relay_.SessionKey());
#endif

  session_.Disconnect();
  EXPECT_TRUE(LoggedContaining("][q3.server_compat][info] Session end: "));
  // The link token, link key and session key never reached the log, and are
  // gone from the state once the session ended.
  EXPECT_FALSE(LoggedContaining(fake::kNewerLinkToken));
  EXPECT_FALSE(LoggedContaining(Hex(relay_.SessionKey())));
#ifndef _WIN32
  EXPECT_EQ(state->link_key, q3compat::RelayKey{});
  EXPECT_EQ(state->session_key, q3compat::RelayKey{});
  EXPECT_TRUE(state->pending_hello.empty());
#endif
}

// The relay starts listening two seconds after the first HELLO: the
// port-unreachable reports of the HELLOs before do not end the session, the
// HELLO goes out again every bind_retry_ms, and the first one heard binds.
TEST_F(CompatSession, BindsARelayThatStartsListeningLate) {
  relay_sockets_.reset();
  SelectCompat();
  Connect();
  const std::string binding = "Binding relay at 127.0.0.1:" + std::to_string(relay_port_);
  ASSERT_TRUE(RunUntil([&] { return LoggedInfo(binding); })) << Failure();
  // The frame that opened the socket and sent the first HELLO ran at now_ - 20.
  const std::uint64_t listen_at = now_ - 20 + 2000;
  ASSERT_TRUE(RunUntil([&] { return now_ >= listen_at; })) << Failure();
  EXPECT_FALSE(LoggedContaining("[error]")) << Failure();
  ASSERT_EQ(relay_.hellos, 0);
  relay_sockets_ = std::make_unique<fake::LoopbackServerSockets>(0, relay_port_);

  ASSERT_TRUE(RunUntil([&] { return session_.Connection().State() == net::kStateReady; })) << Failure();
  EXPECT_GE(relay_.hellos, 1);
  EXPECT_EQ(relay_.refused_hellos, 0);
  EXPECT_TRUE(LoggedInfo("Relay bound; server tick rate 20"));
  EXPECT_FALSE(LoggedContaining("[error]"));
}

// The relay stops listening for a second while the link is bound: samples and
// keepalives meet port-unreachable reports, and none of them ends the session.
TEST_F(CompatSession, KeepsItsLinkWhileTheRelayIsAwayForASecond) {
  SelectCompat();
  Connect();
  ASSERT_TRUE(RunUntil([&] { return session_.Connection().State() == net::kStateReady; })) << Failure();
  session_.RequestSpawn(3, 0);
  ASSERT_TRUE(RunUntil([&] { return relay_.samples >= 20; })) << Failure();
  relay_sockets_.reset();
  const std::uint64_t back_at = now_ + 1000;
  ASSERT_TRUE(RunUntil([&] { return now_ >= back_at; }));
  EXPECT_FALSE(LoggedContaining("[error]")) << Failure();
  const int samples_before = relay_.samples;
  relay_sockets_ = std::make_unique<fake::LoopbackServerSockets>(0, relay_port_);
  ASSERT_TRUE(RunUntil([&] { return relay_.samples >= samples_before + 20; })) << Failure();
  EXPECT_EQ(relay_.bad_tags, 0);
  EXPECT_EQ(session_.Connection().State(), net::kStateReady) << Failure();
  EXPECT_FALSE(LoggedContaining("[error]"));
}

// A datagram longer than the mod's receive buffer from the relay's own
// address is dropped and counted; the session goes on.
TEST_F(CompatSession, DropsAndCountsAnOverlongRelayDatagram) {
  SelectCompat();
  Connect();
  ASSERT_TRUE(RunUntil([&] { return session_.Connection().State() == net::kStateReady; })) << Failure();
  const std::string first_drop =
      "[host][warning] Mod socket dropped a datagram longer than the receive buffer of 1400 bytes; later ones are "
      "counted";
  EXPECT_FALSE(LoggedContaining(first_drop));
  relay_sockets_->SendDatagram(Bytes(1401, 0x51));
  relay_sockets_->SendDatagram(Bytes(1401, 0x52));
  session_.RequestSpawn(3, 0);
  ASSERT_TRUE(RunUntil([&] { return relay_.samples >= 20; })) << Failure();
  EXPECT_TRUE(LoggedContaining(first_drop));
  EXPECT_EQ(session_.Connection().State(), net::kStateReady) << Failure();
  EXPECT_EQ(relay_.bad_tags, 0);
  EXPECT_FALSE(LoggedContaining("[error]"));

  session_.Disconnect();
  EXPECT_TRUE(LoggedContaining("[host][warning] Mod socket dropped 2 datagrams longer than the receive buffer"));
}

// A failure the mod reports from inside its packet hook (fail_session) is the
// one the player reads: the read stops there, and the host adds no rejection
// of its own.
TEST_F(CompatSession, AFailureTheModReportsInsideItsHookStands) {
  SelectCompat();
  Connect();
  ASSERT_TRUE(RunUntil([&] { return session_.Connection().State() == net::kStateReady; })) << Failure();
  link_->calls_after_close = 0;
  // A reset notice is one byte long; then a message the mod would deliver.
  for (const Bytes& message : {Bytes{63, 0}, fake::HelloToken("late")}) {
    const Bytes frame = net::FrameTcpPayload(message);
    link_->to_client_stream.insert(link_->to_client_stream.end(), frame.begin(), frame.end());
  }
  session_.Tick(now_);
  EXPECT_EQ(Failure(), "Invalid Daze reset notification");
  EXPECT_EQ(session_.text_log.back(), "Invalid Daze reset notification");
  EXPECT_TRUE(LoggedContaining("[q3.server_compat][error] Invalid Daze reset notification"));
  EXPECT_FALSE(LoggedContaining("Packet callback rejected incoming packet"));
  EXPECT_EQ(link_->calls_after_close, 0) << "a closed socket was read or written";
}

// The newer server's last words through the mod: at Ready, or answering the
// stored credentials, one read holds a message and then the server's end.
// The player reads the server's text; the mod log holds no error of the mod.
struct CompatEndCase {
  const char* id;
  bool at_login;  // else once Ready with the first batch in
  Bytes (*before)(const server::protocol::Codec&);
  Bytes end;
  const char* text;
};

Bytes CompatReceiptBatch(const server::protocol::Codec& codec) {
  net::EntityUpdate update = testing::Thing(fake::kPlayHostileTankId, 0, 2, {8.0f, 16.0f, 2.0f});
  update.ack_requested = true;
  return server::protocol::testing::EncodeServerMessage(testing::MakePacket(14, testing::Batch(5000, {update})), codec);
}
Bytes CompatMissingMap(const server::protocol::Codec&) { return fake::WorldStats("nosuchmap", 6, 6); }

constexpr char kKickedByAdmin[] = "Kicked by an administrator: team killing";
constexpr char kRestartForUpdate[] =
    "Server rejected this client version (20106, 20105). Restart Quorvel to check for updates.";

const CompatEndCase kCompatEndCases[] = {
    {"SessionEndAfterABatch", false, CompatReceiptBatch, fake::SessionEnd(kKickedByAdmin), kKickedByAdmin},
    {"SessionEndAfterAMissingMap", false, CompatMissingMap, fake::SessionEnd(kKickedByAdmin), kKickedByAdmin},
    {"VersionErrorAfterABatch", false, CompatReceiptBatch, fake::VersionError(20106, 20105), kRestartForUpdate},
    {"VersionErrorAfterAMissingMap", false, CompatMissingMap, fake::VersionError(20106, 20105), kRestartForUpdate},
    {"LoginStatus6AfterABatch", true, CompatReceiptBatch, fake::LoginStatus(6), "Invalid username or password"},
    {"LoginStatus6AfterAMissingMap", true, CompatMissingMap, fake::LoginStatus(6), "Invalid username or password"},
};

class CompatServerEnd : public CompatSession, public ::testing::WithParamInterface<CompatEndCase> {};

TEST_P(CompatServerEnd, ThePlayerReadsTheServersText) {
  const CompatEndCase& c = GetParam();
  SelectCompat();
  int handled = 0;
  session_.packet_observer = [&](const net::Packet&) { ++handled; };
  net::ServerConnectionSettings settings;
  settings.handle = "Pilot";
  settings.password = "secret";
  settings.timeout_ms = 5000;
  session_.Connect(settings, now_);
  if (c.at_login) {
    ASSERT_TRUE(RunUntil([&] { return session_.Connection().State() == net::kStateLoggingIn; })) << Failure();
  } else {
    ASSERT_TRUE(RunUntil([&] { return session_.entities.Entities().size() == 2; })) << Failure();
  }
  ASSERT_FALSE(LoggedContaining("[error]"));
  const int handled_before = handled;
  const std::uint64_t worlds = session_.counters.worlds;
  link_->calls_after_close = 0;

  // One read holds both; the server is not polled again.
  for (const Bytes& message : {c.before(session_.Connection().Codec()), c.end}) {
    const Bytes frame = net::FrameTcpPayload(message);
    link_->to_client_stream.insert(link_->to_client_stream.end(), frame.begin(), frame.end());
  }
  session_.Tick(now_);
  EXPECT_EQ(Failure(), c.text);
  ASSERT_FALSE(session_.text_log.empty());
  EXPECT_EQ(session_.text_log.back(), c.text);
  EXPECT_EQ(handled, handled_before) << "what came before the end was handled";
  EXPECT_EQ(session_.counters.worlds, worlds);

  // The mod's later ticks, the host's hooks and a timeout change nothing.
  for (int i = 0; i < 3; ++i) Frame();
  now_ += 30000;
  Frame();
  EXPECT_EQ(Failure(), c.text);
  EXPECT_EQ(session_.text_log.back(), c.text);
  EXPECT_FALSE(LoggedContaining("[error]"));
  EXPECT_EQ(link_->calls_after_close, 0) << "a closed socket was read or written";
}

INSTANTIATE_TEST_SUITE_P(Cases, CompatServerEnd, ::testing::ValuesIn(kCompatEndCases),
                         [](const ::testing::TestParamInfo<CompatEndCase>& info) { return info.param.id; });

}  // namespace
}  // namespace quorvel::client
