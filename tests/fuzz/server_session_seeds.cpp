// Writes the seed inputs of the server_session fuzz target into the folder
// given: the scripted server's spawn and docking as it sends them, then
// movement, chat, a death, a kill and translation tables at the wire's
// extremes, encoded as the scripted server encodes its messages.
//   server_session_seeds tests/fuzz/corpus/server_session
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/asset_file.h"
#include "data/land_grid.h"
#include "net/protocol/bit_writer.h"
#include "net/protocol/codec.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/server_message_encoder.h"
#include "tests/support/unique_temp_path.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_game_server/server_wire.h"
#include "tools/sample_data/sample_data_set.h"

namespace {

namespace fs = std::filesystem;
namespace fake = quorvel::tools::fake_server;
namespace protocol = quorvel::server::protocol;
namespace net = quorvel::client::net;
using Bytes = std::vector<std::uint8_t>;
using protocol::Vector3;

constexpr std::uint32_t kOwnPlayerId = 7;
constexpr std::uint32_t kRivalPlayerId = 8;
constexpr std::uint32_t kRespawnedVehicleId = 41;
constexpr std::uint32_t kMissileId = 60;

// What the player does in a chunk's frames (the fuzz target's bits 5-7).
enum Act { kNothing = 0, kMapOpen, kPlayerList, kCarryingList, kNextCamera, kDrive, kFire, kTarget };

// One seed input: chunks of a control byte, a 16-bit length and the bytes.
class Seed {
 public:
  /// `frame_time` 0..3: 20, 5, 100 or 700 ms a frame.
  Seed& Add(const Bytes& message, bool tcp = false, int frames = 1, Act act = kNothing, int frame_time = 0) {
    bytes_.push_back(static_cast<std::uint8_t>((tcp ? 1 : 0) | ((frames - 1) << 1) | (frame_time << 3) | (act << 5)));
    bytes_.push_back(static_cast<std::uint8_t>(message.size() >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(message.size()));
    bytes_.insert(bytes_.end(), message.begin(), message.end());
    return *this;
  }
  Seed& AddAll(const std::vector<Bytes>& messages, int frames = 1) {
    for (const Bytes& m : messages) Add(m, false, frames);
    return *this;
  }
  void Write(const fs::path& folder, const std::string& name) const {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    std::printf("%s: %zu bytes\n", name.c_str(), bytes_.size());
  }

 private:
  Bytes bytes_;
};

std::vector<Bytes> Take(net::testing::InMemoryLink& link) {
  std::vector<Bytes> taken(link.to_client_datagrams.begin(), link.to_client_datagrams.end());
  link.to_client_datagrams.clear();
  return taken;
}

// The scripted server's answer to a spawn request at its pad, and the docking
// it sends half a second later, as they leave it.
struct Captured {
  std::vector<Bytes> spawn;
  std::vector<Bytes> docking;
  fake::PlayPlaces places;
};

Captured CaptureSpawn(const fs::path& data) {
  auto link = std::make_shared<net::testing::InMemoryLink>();
  link->open = true;
  net::testing::InMemoryServerPort port(link);
  fake::ScenarioOptions options;
  fake::ParseScenario("play", options);
  options.map_name = quorvel::tools::kSampleMapName;
  options.data_folder = data;
  options.refuel_pad = true;
  fake::ScriptedServer server(port, options);
  server.Poll(1000);
  // The client's ordered spawn request: pad 33, a Tank.
  link->to_server_datagrams.push_back({37, 0, 1, 0, 14, 0, 0, 0, 0, fake::kPlaySpawnPadId, 0, 0, 0, 0});
  Captured captured;
  server.Poll(1020);
  captured.spawn = Take(*link);
  server.Poll(1020 + fake::kNewerDockAfterMs);
  captured.docking = Take(*link);
  const Bytes land = quorvel::client::data::ReadAssetFile(data / "maps" / options.map_name / "land");
  captured.places = fake::PlacePlay(quorvel::client::data::ParseLand(quorvel::client::data::BytesAsText(land)));
  return captured;
}

Vector3 V(const quorvel::client::physics::Vector3& v) { return {v.x, v.y, v.z}; }

// Encodes as the scripted server does, in the protocol state the client shares with it.
class Server {
 public:
  Server() {
    codec_.Decode(fake::Translation());
    codec_.Decode(fake::RefuelBehavior());
  }
  template <typename Message>
  Bytes Encode(std::uint8_t opcode, Message message) const {
    net::Packet packet;
    packet.opcode = opcode;
    packet.message = std::move(message);
    return protocol::testing::EncodeServerMessage(packet, codec_);
  }
  /// The TRANSLATION message, which the client's codec and this one both take.
  Bytes Translate(const protocol::TranslationTable& table) {
    const Bytes message = Encode(50, protocol::TranslationMessage{table});
    codec_.Decode(message);
    return message;
  }
  const protocol::TranslationTable& Table() const { return codec_.Table(); }

 private:
  protocol::Codec codec_;
};

net::EntityUpdate Moving(std::uint32_t id, Vector3 position, Vector3 velocity, Vector3 angles, Vector3 spin) {
  net::EntityUpdate u;
  u.entity_id = id;
  u.component_mask = 0x1Eu;  // position, velocity, angles, spin
  u.position = position;
  u.velocity = velocity;
  u.angles = angles;
  u.spin = spin;
  return u;
}

// The Hunter's missile (unit 8 of team 2) as it first appears, homing on the own vehicle.
net::EntityUpdate HomingMissile(Vector3 position, Vector3 velocity, Vector3 angles) {
  net::EntityUpdate missile = Moving(kMissileId, position, velocity, angles, {});
  missile.component_mask |= 1u | (1u << 5) | (1u << 8);
  missile.unit = 8;
  missile.team = 2;
  missile.definition_team = 2;
  missile.identity_flag = true;
  missile.health = 1.0f;
  missile.component8_value = fake::kPlayOwnVehicleId;
  return missile;
}

net::EntityUpdate Health(std::uint32_t id, float health) {
  net::EntityUpdate u;
  u.entity_id = id;
  u.component_mask = 1u << 5;
  u.health = health;
  return u;
}

net::Update Batch(std::uint32_t sequence, std::vector<net::EntityUpdate> updates) {
  net::Update batch;
  batch.sequence = sequence;
  batch.updates = std::move(updates);
  return batch;
}

protocol::VehicleStatistics OwnStatistics(float health) {
  protocol::VehicleStatistics s;
  s.present = true;
  s.health = health;
  s.energy = 0.8f;
  return s;
}

protocol::TransientArrayMessage Transient(std::uint32_t kind, std::optional<Vector3> at, std::uint32_t entity = 0,
                                          std::optional<std::uint32_t> trailing = std::nullopt) {
  protocol::TransientObject o;
  o.kind = kind;
  o.position = at;
  if (!at) o.first_value = entity;
  if (kind == 39) o.kind39_value = 0;
  o.trailing_value = trailing;
  protocol::TransientArrayMessage m;
  m.objects = {o};
  return m;
}

protocol::DeleteObjectMessage Deleted(std::uint32_t sequence, std::uint32_t id, std::uint32_t explosion) {
  protocol::DeleteObjectMessage m;
  m.sequence = sequence;
  m.objects = {{id, explosion}};
  return m;
}

// The Hostile Tank's angles with the vector rows of `selector` (the encoder
// knows only selector 0): code 1 on every axis, or the largest code.
Bytes AnglesWithSelector(const protocol::TranslationTable& table, std::uint32_t sequence, std::uint32_t selector,
                         bool largest) {
  protocol::BitWriter w;
  w.WriteU32(sequence);
  w.WriteBits(0, 1);
  w.WriteU8(1);
  w.WriteU32(fake::kPlayHostileTankId);
  w.WriteBits(0, 1);
  w.WriteBits(1u << 3, 10);
  w.WriteBits(selector, table[0].base_width);
  const protocol::Translation& rule = table[16 + 4 * selector + 2];
  w.WriteBits(0, rule.prefix_bits);
  const std::uint32_t code = largest ? (rule.base_width >= 32 ? 0xFFFFFFFFu : (1u << rule.base_width) - 1) : 1u;
  for (int axis = 0; axis < 3; ++axis) w.WriteBits(code, rule.base_width);
  return protocol::PackMessage(14, w);
}

// The spawn, as captured: the seeds below all start with it.
Seed Spawned(const Captured& c) {
  Seed seed;
  seed.AddAll(c.spawn, 2);
  return seed;
}

void WriteSeeds(const fs::path& folder, const Captured& c) {
  const Vector3 own = V(c.places.own_vehicle);
  const Vector3 tank = V(c.places.hostile_tank);
  const Vector3 hunter = V(c.places.hunter);
  Server server;

  Spawned(c).Add({}, false, 4, kNothing).Write(folder, "spawn");

  {
    Seed seed = Spawned(c);
    for (std::uint32_t i = 0; i < 12; ++i) {
      const float t = static_cast<float>(i);
      net::Update batch =
          Batch(1200 + 20 * i,
                {Moving(fake::kPlayHostileTankId, {tank.x - 2.0f * t, tank.y + t, tank.z}, {-50.0f, 25.0f, 0.0f},
                        {0.0f, 0.0f, 3.0f + 0.05f * t}, {0.0f, 0.0f, 0.5f}),
                 Moving(fake::kPlayHunterId, {hunter.x, hunter.y - 3.0f * t, hunter.z + 0.5f * t},
                        {0.0f, -75.0f, 12.5f}, {0.1f, 0.0f, -1.5f}, {0.0f, 0.2f, 0.0f}),
                 Moving(fake::kPlayOwnVehicleId, {own.x + 0.5f * t, own.y, own.z}, {12.5f, 0.0f, 0.0f}, {}, {})});
      batch.server_tick = 100 + i;
      batch.last_input_sequence = i;
      batch.last_input_tick = 99 + i;
      seed.Add(server.Encode(14, batch), false, 2, i % 2 == 0 ? kDrive : kNextCamera);
    }
    seed.Write(folder, "movement");
  }

  {
    Seed seed = Spawned(c);
    seed.AddAll(c.docking, 3);
    seed.Add({}, false, 4, kCarryingList);
    seed.Add(server.Encode(56, protocol::DockingMessage{1300, static_cast<std::int32_t>(fake::kRefuelPadId), false}),
             false, 3);
    seed.Add(server.Encode(56, protocol::DockingMessage{1320, -1, true}), false, 2);
    seed.Write(folder, "docking");
  }

  {
    Seed seed = Spawned(c);
    protocol::AddToRosterMessage rival;
    rival.player_id = kRivalPlayerId;
    rival.team = 2;
    rival.name = "Rival";
    seed.Add(server.Encode(26, rival), false, 1, kPlayerList);
    protocol::UpdateStatsMessage stats;
    stats.player_id = kRivalPlayerId;
    stats.team = 2;
    stats.kills = 3;
    seed.Add(server.Encode(28, stats), false, 1, kPlayerList);
    seed.Add(server.Encode(31, protocol::CommMessage{5, kRivalPlayerId, 0, 0, "good game"}), false, 2);
    seed.Add(server.Encode(31, protocol::CommMessage{5, kOwnPlayerId, 0, 0, "thanks"}), false, 2);
    seed.Add(server.Encode(31, protocol::CommMessage{5, 99, 0, 0, "who am I"}), false, 2);
    seed.Add(server.Encode(17, protocol::HudMessage{"Hold the uplink"}), false, 2);
    seed.Add(server.Encode(35, protocol::MotdMessage{"Welcome"}), true, 2, kPlayerList);
    seed.Write(folder, "chat");
  }

  {
    Seed seed = Spawned(c);
    seed.Add(server.Encode(13, Transient(5, std::nullopt, fake::kPlayHostileTankId, 0)), false, 1, kTarget);
    seed.Add(server.Encode(13, Transient(1, own)), false, 1);
    std::uint32_t sequence = 1400;
    for (const float health : {0.6f, 0.2f, 0.0f}) {
      net::Update batch = Batch(sequence, {Health(fake::kPlayOwnVehicleId, health)});
      batch.statistics = OwnStatistics(health);
      seed.Add(server.Encode(14, batch), false, 2);
      sequence += 20;
    }
    seed.Add(server.Encode(13, Transient(39, own)), false, 1);
    seed.Add(server.Encode(29, protocol::DeathNoticeMessage{kOwnPlayerId}), false, 1);
    protocol::UpdateStatsMessage stats;
    stats.player_id = kOwnPlayerId;
    stats.team = 1;
    stats.deaths = 1;
    seed.Add(server.Encode(28, stats), false, 1);
    seed.Add(server.Encode(21, Deleted(sequence, fake::kPlayOwnVehicleId, 1)), false, 3);
    protocol::TankMessage tank;
    tank.sequence = sequence + 100;
    tank.entity_id = kRespawnedVehicleId;
    tank.team = 1;
    tank.position = own;
    seed.Add(server.Encode(24, tank), false, 3);
    seed.Write(folder, "death");
  }

  {
    Seed seed = Spawned(c);
    seed.Add({}, false, 1, kTarget);
    seed.Add(server.Encode(13, Transient(5, std::nullopt, fake::kPlayOwnVehicleId, 0)), false, 2, kFire);
    // A missile from the Hunter, homing on the own vehicle, then gone.
    const net::EntityUpdate missile =
        HomingMissile({hunter.x - 20.0f, hunter.y, hunter.z + 5.0f}, {-200.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3.1f});
    seed.Add(server.Encode(14, Batch(1400, {missile})), false, 3);
    seed.Add(server.Encode(14, Batch(1420, {Moving(kMissileId, {own.x + 60.0f, own.y, own.z + 2.0f},
                                                   {-200.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3.1f}, {})})),
             false, 3);
    seed.Add(server.Encode(21, Deleted(1440, kMissileId, 1)), false, 1);
    std::uint32_t sequence = 1460;
    for (const float health : {0.5f, 0.0f}) {
      seed.Add(server.Encode(14, Batch(sequence, {Health(fake::kPlayHostileTankId, health)})), false, 2, kFire);
      sequence += 10;
    }
    seed.Add(server.Encode(13, Transient(39, tank)), false, 1);
    seed.Add(server.Encode(21, Deleted(1480, fake::kPlayHostileTankId, 2)), false, 2);
    seed.Add(server.Encode(29, protocol::DeathNoticeMessage{kRivalPlayerId}), false, 1);
    protocol::UpdateStatsMessage stats;
    stats.player_id = kOwnPlayerId;
    stats.team = 1;
    stats.kills = 1;
    stats.current_kills = 1;
    seed.Add(server.Encode(28, stats), false, 2, kPlayerList);
    seed.Write(folder, "kill");
  }
}

// Every vector row, and the health and energy rows, between `start` and
// `start - range`; then the Hostile Tank and the own vehicle at both ends of
// each row, its angles through every selector, and the own vehicle's health
// at `health` values in turn.
void WriteTableSeed(const fs::path& folder, const Captured& c, const std::string& name, double start, double range,
                    const std::vector<float>& healths) {
  Server server;
  protocol::TranslationTable table = server.Table();
  for (std::size_t row = 16; row < protocol::kTranslationRows; ++row) {
    table.rows[row].start = start;
    table.rows[row].range = range;
  }
  for (const std::size_t row : {5, 8}) {
    table.rows[row].start = start;
    table.rows[row].range = range;
  }
  Seed seed = Spawned(c);
  seed.Add(server.Translate(table), true, 1);
  std::uint32_t sequence = 1600;
  // The row's end as the server holds it in a float: beyond the range, an infinity.
  const auto end = [&](bool largest) {
    const double d = largest ? start - range : start;
    constexpr double kMax = std::numeric_limits<float>::max();
    const float value = d > kMax    ? std::numeric_limits<float>::infinity()
                        : d < -kMax ? -std::numeric_limits<float>::infinity()
                                    : static_cast<float>(d);
    return Vector3{value, value, value};
  };
  for (const bool largest : {false, true}) {
    const Vector3 v = end(largest);
    net::Update batch =
        Batch(sequence, {Moving(fake::kPlayHostileTankId, v, v, v, v), Moving(fake::kPlayOwnVehicleId, v, v, v, v)});
    seed.Add(server.Encode(14, batch), false, 2, largest ? kMapOpen : kTarget);
    sequence += 20;
    for (std::uint32_t selector = 1; selector <= 2; ++selector) {
      seed.Add(AnglesWithSelector(server.Table(), sequence, selector, largest), false, 2);
      sequence += 20;
    }
  }
  for (int round = 0; round < 3; ++round) {
    for (const float health : healths) {
      net::Update batch = Batch(sequence, {Health(fake::kPlayOwnVehicleId, health)});
      batch.statistics = OwnStatistics(health);
      seed.Add(server.Encode(14, batch), false, 1);
      sequence += 20;
    }
  }
  seed.Add(server.Encode(13, Transient(39, end(false))), false, 2);
  seed.Write(folder, name);
}

// A missile homing on the own vehicle, first near the middle of a table that
// spans the float's range, then at either end of it: its trail and its
// warning measure steps and distances past the range.
void WriteFarMissileSeed(const fs::path& folder, const Captured& c) {
  Server server;
  protocol::TranslationTable table = server.Table();
  constexpr double kLargest = std::numeric_limits<float>::max();
  for (std::size_t row = 16; row < 20; ++row) {
    table.rows[row].start = kLargest;
    table.rows[row].range = 2.0 * kLargest;
  }
  Seed seed = Spawned(c);
  seed.Add(server.Translate(table), true, 1);
  seed.Add(server.Encode(14, Batch(1700, {HomingMissile({0.0f, 0.0f, 0.0f}, {}, {})})), false, 3);
  constexpr float kEnd = std::numeric_limits<float>::max();
  std::uint32_t sequence = 1720;
  for (const float x : {kEnd, -kEnd, kEnd}) {
    seed.Add(server.Encode(14, Batch(sequence, {Moving(kMissileId, {x, x, x}, {}, {}, {})})), false, 4);
    sequence += 20;
  }
  seed.Write(folder, "missile_far");
}

// The other messages of a game in progress, once each, for the fuzzer to
// start from: the map's markers and strategic grid, ships, cargo, the
// uplinks, the clock, the rankings, the teams, sounds, hidden objects and
// every transient kind at the own vehicle.
void WriteAssortedSeed(const fs::path& folder, const Captured& c) {
  Server server;
  const Vector3 own = V(c.places.own_vehicle);
  Seed seed = Spawned(c);
  protocol::BeaconStatusMessage beacon;
  beacon.kind = 1;
  beacon.id = 5;
  beacon.team = 1;
  beacon.position = {own.x + 30.0f, own.y, own.z};
  beacon.title = "Rally";
  beacon.comment = "here";
  beacon.author = "Player";
  seed.Add(server.Encode(60, beacon), false, 1, kMapOpen);
  protocol::WarpStatusMessage warp;
  warp.cells.assign(36, 0);
  warp.cells[7] = 1;
  warp.cells[8] = 4;
  seed.Add(server.Encode(48, warp), false, 2, kMapOpen);
  protocol::SupplyShipInfoMessage supply;
  supply.ship_id = 70;
  supply.status = 1;
  supply.jobs[0] = {2, 3};
  seed.Add(server.Encode(45, supply), false, 1);
  seed.Add(server.Encode(39, protocol::ShipStatusMessage{71, 2, "Landing"}), false, 1);
  seed.Add(server.Encode(41, protocol::CarryingInfoMessage{kOwnPlayerId, true, 1, 2}), false, 1, kCarryingList);
  seed.Add(server.Encode(42, protocol::UplinkInfoMessage{1, fake::kPlayOwnVehicleId, 1}), false, 1);
  seed.Add(server.Encode(47, protocol::GameClockMessage{1, true, 600, 0}), false, 1);
  protocol::RankingTableMessage ranking;
  ranking.rows = {{1, 10.0f, "Ace", "gold"}, {2, -1.0f, "Rookie", ""}};
  seed.Add(server.Encode(80, ranking), true, 1, kPlayerList);
  protocol::TeamInfoMessage teams;
  teams.teams[0].value = 1;
  teams.teams[0].texts[1] = "Red";
  teams.teams[1].value = 2;
  teams.teams[1].texts[1] = "Blue";
  seed.Add(server.Encode(40, teams), false, 1);
  protocol::SpaceMapUpdateMessage space;
  space.pairs = {{1, -1}, {-128, 127}};
  seed.Add(server.Encode(44, space), false, 1, kMapOpen);
  seed.Add(server.Encode(49, protocol::ContinuousSoundMessage{3, true}), false, 1);
  seed.Add(server.Encode(62, protocol::LoadStatusMessage{"Loading"}), false, 1);
  seed.Add(server.Encode(78, protocol::BandwidthTierMessage{2, true}), false, 1);
  seed.Add(server.Encode(37, protocol::ReincarnateMessage{5, ""}), false, 1);
  seed.Add(server.Encode(20, protocol::HideObjectMessage{1300, {fake::kPlayHunterId}}), false, 1);
  for (std::uint32_t kind = 0; kind <= 39; ++kind) {
    seed.Add(server.Encode(
                 13, Transient(kind, own, 0, kind % 2 == 0 ? std::optional<std::uint32_t>(kind % 9) : std::nullopt)),
             false, 1);
  }
  seed.Add(server.Encode(61, protocol::BeaconDeleteMessage{5}), false, 1, kMapOpen);
  seed.Write(folder, "assorted");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: server_session_seeds FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  const fs::path data = quorvel::test_support::UniqueTempPath("server_session_seeds_data");
  quorvel::tools::WriteSampleDataFolder(data);
  const Captured captured = CaptureSpawn(data);
  WriteSeeds(folder, captured);
  WriteFarMissileSeed(folder, captured);
  WriteAssortedSeed(folder, captured);
  constexpr double kLargest = std::numeric_limits<float>::max();
  // Health as the server of the hit fade's report sent it: 3.4e38, then 2.7e36.
  WriteTableSeed(folder, captured, "table_largest", kLargest, 2.0 * kLargest, {3.4e38f, 2.7e36f});
  WriteTableSeed(folder, captured, "table_negative_largest", -kLargest, 0.0, {-3.4e38f});
  WriteTableSeed(folder, captured, "table_beyond", 1e39, 0.0, {1.0f});
  WriteTableSeed(folder, captured, "table_beyond_below", 1e39, 2e39, {1.0f, -1.0f});
  WriteTableSeed(folder, captured, "table_zero", 0.0, 0.0, {0.0f});
  WriteTableSeed(folder, captured, "table_tiny", 1e-45, 1e-45, {1e-45f, 0.0f});
  std::error_code ignored;
  fs::remove_all(data, ignored);
  return 0;
}
