// Writes the seed inputs of the server_session fuzz target into the folder
// given: the scripted server's spawn and docking as it sends them, then
// movement, chat, a death, a kill and translation tables at the wire's
// extremes, encoded as the scripted server encodes its messages; then every
// message in the state where it counts, at reference values and at the
// codec's extremes: physics sessions and BEHAVIOR mid-game with Tank and
// Scout respawns, the statistics' rows, texts of every byte value, ids never
// seen, the map's markers and grids, the player and marker tables filled, the
// own vehicle's far jump and return, a flood of world changes in one frame, and
// the scripted server's floods of world changes, of the longest chat and of
// lines for the log.
//   server_session_seeds tests/fuzz/corpus/server_session
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "net/framing.h"
#include "net/protocol/bit_writer.h"
#include "net/protocol/codec.h"
#include "net/protocol/physics_session.h"
#include "net/session/session_records.h"
#include "physics/movement_tuning.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/server_message_encoder.h"
#include "tests/support/unique_temp_path.h"
#include "tools/fake_game_server/message_floods.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/fake_game_server/server_wire.h"
#include "tools/fake_game_server/stress_sessions.h"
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
  /// Messages sent back to back over TCP in one chunk, each in its frame; the
  /// target hands a chunk longer than one message can be to the stream as it is.
  Seed& AddStream(const std::vector<Bytes>& messages, int frames = 1, Act act = kNothing) {
    Bytes stream;
    for (const Bytes& m : messages) {
      const Bytes frame = net::FrameTcpPayload(m);
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    if (stream.size() <= net::kMaxTcpPayload || stream.size() > 0xFFFF) {
      std::fprintf(stderr, "a stream chunk of %zu bytes\n", stream.size());
      std::exit(1);
    }
    return Add(stream, true, frames, act);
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
  /// A BEHAVIOR message, which from then on shapes the weapon statistics.
  Bytes Behave(const protocol::BehaviorMessage& behavior) {
    const Bytes message = Encode(36, protocol::Boxed<protocol::BehaviorMessage>(behavior));
    codec_.Decode(message);
    return message;
  }
  const protocol::TranslationTable& Table() const { return codec_.Table(); }
  const protocol::Codec& Codec() const { return codec_; }
  const protocol::BehaviorMessage& Behavior() const { return *codec_.Behavior(); }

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

// The vehicle types of a TANK message.
constexpr std::uint32_t kTank = 0;
constexpr std::uint32_t kScout = 1;
constexpr float kLargestFloat = std::numeric_limits<float>::max();
// The largest and smallest values a 16.16 field holds.
constexpr double kFixedTop = 2147483647.0 / 65536.0;
constexpr double kFixedBottom = -32768.0;
// The ids a server may send that the client has never seen.
constexpr std::uint32_t kOddIds[] = {0, 0x7FFFFFFFu, 0xFFFFFFFFu};
// Server clocks at the wrap of a 32-bit millisecond count.
constexpr std::uint32_t kOddClocks[] = {0xFFFFFFFFu, 0x80000000u};

// `length` bytes running through every byte value in turn, starting at `first`;
// a text of the longest length ends in a non-zero byte, as it must.
std::string EveryByte(std::size_t length, std::uint8_t first = 0) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(static_cast<std::uint8_t>(first + i));
  if (length == 4096 && text.back() == '\0') text.back() = '\x01';
  return text;
}

// The own vehicle, `vanished`, goes; a Tank and then a Scout take its place at
// `at`, each driven, fired and driven again through long frames.
void Respawns(Seed& seed, Server& server, std::uint32_t vanished, Vector3 at, std::uint32_t sequence) {
  std::uint32_t id = kRespawnedVehicleId;
  for (const std::uint32_t type : {kTank, kScout}) {
    seed.Add(server.Encode(21, Deleted(sequence, vanished, 1)), false, 2);
    protocol::TankMessage tank;
    tank.sequence = sequence + 20;
    tank.vehicle_type = type;
    tank.entity_id = id;
    tank.team = 1;
    tank.position = at;
    tank.angles = {0.0f, 0.0f, 0.5f};
    seed.Add(server.Encode(24, tank), false, 4, kDrive);
    net::Update batch = Batch(sequence + 40, {Moving(id, {at.x + 1.0f, at.y, at.z}, {25.0f, 0.0f, 0.0f}, {}, {})});
    batch.server_tick = 200;
    batch.last_input_sequence = 3;
    batch.last_input_tick = 199;
    seed.Add(server.Encode(14, batch), false, 4, kFire, 2);
    seed.Add({}, false, 4, kDrive, 3);
    vanished = id++;
    sequence += 100;
  }
}

using fake::kLargestTuning;
using fake::SetEveryJet;
using fake::SetEveryNumber;
using fake::SetLimits;
using quorvel::client::physics::MovementTuning;

// A physics session sent mid-game over TCP, then the own vehicle replaced by
// a Tank and by a Scout that drive under it.
void WritePhysicsSeed(const fs::path& folder, const Captured& c, const std::string& name,
                      const protocol::PhysicsSessionSettings& settings, std::uint32_t version) {
  Server server;
  Seed seed = Spawned(c);
  seed.Add({}, false, 2, kDrive);
  seed.Add(protocol::testing::EncodePhysicsSession(settings, version), true, 2, kDrive);
  Respawns(seed, server, fake::kPlayOwnVehicleId, V(c.places.own_vehicle), 2000);
  seed.Write(folder, name);
}

// A physics session at reference values in the middle of play and no
// respawn after it: the vehicle in play is predicted and drawn on under it.
void WriteKeptVehicleSeed(const fs::path& folder, const Captured& c, const protocol::PhysicsSessionSettings& settings) {
  Seed seed = Spawned(c);
  seed.Add({}, false, 1, kNextCamera);
  seed.Add({}, false, 2, kDrive);
  seed.Add(protocol::testing::EncodePhysicsSession(settings, protocol::kPhysicsSessionV2), true, 4, kDrive);
  seed.Add({}, false, 4, kDrive, 2);
  seed.Write(folder, "physics_session_kept_vehicle");
}

// In the chase view, the own vehicle put (reset bit) at the largest float,
// then at the lowest, then home under the usual table: the view comes back.
void WriteFarJumpSeed(const fs::path& folder, const Captured& c) {
  Server server;
  const protocol::TranslationTable usual = server.Table();
  protocol::TranslationTable full = usual;
  for (std::size_t row = 16; row < protocol::kTranslationRows; ++row) {
    full.rows[row].start = kLargestFloat;
    full.rows[row].range = 2.0 * kLargestFloat;
  }
  const auto reset_to = [](Vector3 at) {
    net::EntityUpdate u;
    u.entity_id = fake::kPlayOwnVehicleId;
    u.component_mask = (1u << 1) | (1u << 9);  // position, reset
    u.position = at;
    return u;
  };
  Seed seed = Spawned(c);
  seed.Add({}, false, 1, kNextCamera);
  seed.Add(server.Translate(full), true, 1, kDrive);
  std::uint32_t sequence = 1600;
  for (const float end : {kLargestFloat, -kLargestFloat}) {
    seed.Add(server.Encode(14, Batch(sequence, {reset_to({end, end, end})})), false, 2, kDrive);
    sequence += 20;
  }
  seed.Add(server.Translate(usual), true, 1, kDrive);
  seed.Add(server.Encode(14, Batch(sequence, {reset_to(V(c.places.own_vehicle))})), false, 4, kDrive);
  seed.Add({}, false, 4, kDrive, 2);
  seed.Write(folder, "far_jump_and_back");
}

void WritePhysicsSeeds(const fs::path& folder, const Captured& c) {
  const protocol::PhysicsSessionSettings settings = fake::ReferenceSession();
  WritePhysicsSeed(folder, c, "physics_reference", settings, protocol::kPhysicsSessionV2);
  WritePhysicsSeed(folder, c, "physics_reference_v1", settings, protocol::kPhysicsSessionV1);
  WriteKeptVehicleSeed(folder, c, settings);

  // Every number at the largest the codec takes, the longest tick, the
  // farthest sight and a configuration text of every byte value.
  protocol::PhysicsSessionSettings largest = settings;
  largest.step_ms = 550;
  largest.vehicle_defaults.configuration = EveryByte(4096, 1);
  for (MovementTuning* m : {&largest.vehicle_defaults.tank, &largest.vehicle_defaults.scout}) {
    SetEveryNumber(*m, 1e12, kLargestTuning, 2);
  }
  SetEveryJet(largest, kLargestTuning);
  largest.factor_a = largest.factor_b = kLargestTuning;
  largest.maximum_visibility = 1e6f;
  WritePhysicsSeed(folder, c, "physics_largest", largest, protocol::kPhysicsSessionV2);

  // Every number at the most negative the codec takes, but the limits, which
  // it wants positive: those at the smallest positive value, gravity 0; the
  // nearest sight, the Tank's curves at their longest. The tick stays the
  // reference one: at 1 ms the prediction's sweeps of such a vehicle take
  // minutes a frame (physics_tiniest has the shortest tick).
  protocol::PhysicsSessionSettings lowest = settings;
  constexpr double kTinyWide = std::numeric_limits<double>::denorm_min();
  constexpr float kTinyNarrow = std::numeric_limits<float>::denorm_min();
  SetEveryNumber(lowest.vehicle_defaults.tank, -1e12, -kLargestTuning, 128);
  SetEveryNumber(lowest.vehicle_defaults.scout, -1e12, -kLargestTuning, 2);
  for (MovementTuning* m : {&lowest.vehicle_defaults.tank, &lowest.vehicle_defaults.scout}) {
    SetLimits(*m, kTinyWide, kTinyNarrow, 0.0);
  }
  SetEveryJet(lowest, -kLargestTuning);
  lowest.factor_a = lowest.factor_b = -kLargestTuning;
  lowest.maximum_visibility = 100.0f;
  WritePhysicsSeed(folder, c, "physics_most_negative", lowest, protocol::kPhysicsSessionV2);

  // Every number at the smallest magnitude above zero.
  protocol::PhysicsSessionSettings tiniest = settings;
  tiniest.step_ms = 1;
  for (MovementTuning* m : {&tiniest.vehicle_defaults.tank, &tiniest.vehicle_defaults.scout}) {
    SetEveryNumber(*m, kTinyWide, kTinyNarrow, 2);
  }
  SetEveryJet(tiniest, kTinyNarrow);
  tiniest.factor_a = tiniest.factor_b = kTinyNarrow;
  WritePhysicsSeed(folder, c, "physics_tiniest", tiniest, protocol::kPhysicsSessionV1);
}

// Every field of a BEHAVIOR at `byte`, `fixed` and `word` by its type.
protocol::BehaviorMessage EveryBehaviorField(std::uint32_t byte, float fixed, std::uint32_t word) {
  protocol::BehaviorMessage b;
  b.first = byte;
  b.respawn_delay = b.value_b = b.value_c = b.targeting_range = fixed;
  b.values_a.fill(fixed);
  b.values_d.fill(fixed);
  b.tail_a.fill(fixed);
  b.tail_b.fill(fixed);
  b.tail_c.fill(fixed);
  b.counts_a.fill(word);
  b.counts_b.fill(word);
  b.bytes.fill(byte);
  for (auto& table : b.weapon_tables) {
    for (protocol::WeaponSlot& slot : table) {
      slot.available = byte;
      slot.flags.fill(byte);
      slot.value = fixed;
      slot.counts.fill(word);
      slot.values.fill(fixed);
    }
  }
  for (protocol::UnitEntry& unit : b.units) unit = {fixed, fixed, word};
  for (protocol::BehaviorEntry& e : b.entries) e = {fixed, fixed, word, word, {fixed, fixed, fixed}, word, word};
  for (protocol::BehaviorItemList& list : b.item_lists) list.value = fixed;
  return b;
}

// The BEHAVIOR the session began with, but every slot of every table enabled
// with every statistic, and a respawn wait and targeting range of its own.
protocol::BehaviorMessage EverySlotBehavior(const protocol::BehaviorMessage& base) {
  protocol::BehaviorMessage b = base;
  b.respawn_delay = 3.0f;
  b.targeting_range = 800.0f;
  for (auto& table : b.weapon_tables) {
    for (protocol::WeaponSlot& slot : table) {
      slot.available = 1;
      slot.flags.fill(1);
      slot.value = 1.0f;
    }
  }
  return b;
}

// An update of an entity's weapon statistics of table `table`: every slot
// offered, loaded and carrying `quantity`.
net::EntityUpdate Armed(std::uint32_t id, std::int32_t table, std::uint32_t quantity) {
  net::EntityUpdate u;
  u.entity_id = id;
  u.component_mask = (1u << 5) | (1u << 6) | (1u << 7);
  u.health = 0.5f;
  u.energy = 0.5f;
  u.weapon_table = table;
  u.weapon_flag3_mask = 0x1FFFu;
  u.weapon_flag2_slots = 0x1FFFu;
  u.quantities.fill(quantity);
  if (table == 1) u.table1_slot1_value = quantity;
  return u;
}

protocol::VehicleStatistics SlotStatistics(std::uint32_t table, float value) {
  protocol::VehicleStatistics s;
  s.present = true;
  s.weapon_table = table;
  s.weapon_mask = 0x1FFFu;
  s.health = s.energy = s.slot4_value = s.slot1_value = value;
  return s;
}

// Weapon statistics of every table for the own vehicle and the Hostile Tank,
// with the own vehicle's statistics at each of `values`, through the HUD, the
// lists and the target.
void AddArmedUpdates(Seed& seed, Server& server, std::uint32_t& sequence, const std::vector<float>& values,
                     std::uint32_t quantity) {
  const Act acts[] = {kCarryingList, kTarget, kPlayerList, kFire};
  std::size_t turn = 0;
  for (std::int32_t table = 0; table < 4; ++table) {
    for (const float value : values) {
      net::Update batch = Batch(sequence, {Armed(fake::kPlayOwnVehicleId, table, quantity),
                                           Armed(fake::kPlayHostileTankId, table, quantity)});
      batch.statistics = SlotStatistics(static_cast<std::uint32_t>(table), value);
      seed.Add(server.Encode(14, batch), false, 2, acts[turn++ % 4]);
      sequence += 20;
    }
  }
}

// A BEHAVIOR mid-game, armed updates under it, then the own vehicle's death
// and its replacement by a Tank and a Scout.
void WriteBehaviorSeed(const fs::path& folder, const Captured& c, const std::string& name,
                       const protocol::BehaviorMessage& behavior) {
  Server server;
  Seed seed = Spawned(c);
  seed.Add(server.Behave(behavior), true, 2, kCarryingList);
  std::uint32_t sequence = 2000;
  AddArmedUpdates(seed, server, sequence, {1.0f, 0.0f}, 3);
  seed.Add(server.Encode(13, Transient(5, std::nullopt, fake::kPlayHostileTankId, 0)), false, 2, kTarget);
  net::Update death = Batch(sequence, {Health(fake::kPlayOwnVehicleId, 0.0f)});
  seed.Add(server.Encode(14, death), false, 2);
  seed.Add(server.Encode(29, protocol::DeathNoticeMessage{kOwnPlayerId}), false, 2, kNothing, 3);
  Respawns(seed, server, fake::kPlayOwnVehicleId, V(c.places.own_vehicle), sequence + 100);
  seed.Write(folder, name);
}

void WriteBehaviorSeeds(const fs::path& folder, const Captured& c) {
  const Server start;
  WriteBehaviorSeed(folder, c, "behavior_reference", EverySlotBehavior(start.Behavior()));

  // Every field at its top: the item lists as long as one message carries.
  protocol::BehaviorMessage top = EveryBehaviorField(255, static_cast<float>(kFixedTop), 0xFFFFFFFFu);
  const std::size_t base = start.Encode(36, protocol::Boxed<protocol::BehaviorMessage>(top)).size();
  constexpr std::size_t kItemBytes = 7 * 4;
  std::size_t room = (net::kMaxTcpPayload - base) / kItemBytes;
  for (protocol::BehaviorItemList& list : top.item_lists) {
    const std::size_t items = std::min<std::size_t>(room, 128);
    protocol::BehaviorItem item;
    item.values.fill(static_cast<float>(kFixedTop));
    item.id = 0xFFFFFFFFu;
    list.items.assign(items, item);
    room -= items;
  }
  WriteBehaviorSeed(folder, c, "behavior_top", top);
  WriteBehaviorSeed(folder, c, "behavior_bottom", EveryBehaviorField(0, static_cast<float>(kFixedBottom), 0));
}

// Under a BEHAVIOR with every slot enabled, a TRANSLATION that sets rows 5, 8,
// 13 and 14 (the statistics' health, energy, slot-4 and slot-1 values) to
// `start` and `range` and row 7 (weapon quantities) to `quantity_bits`; then
// armed updates with the statistics at each of `values` and quantities at the
// row's largest.
void WriteSlotRowsSeed(const fs::path& folder, const Captured& c, const std::string& name, double start, double range,
                       std::uint32_t quantity_bits, const std::vector<float>& values) {
  Server server;
  Seed seed = Spawned(c);
  seed.Add(server.Behave(EverySlotBehavior(server.Behavior())), true, 1);
  protocol::TranslationTable table = server.Table();
  for (const std::size_t row : {5, 8, 13, 14}) {
    table.rows[row].start = start;
    table.rows[row].range = range;
  }
  table.rows[7].prefix_bits = quantity_bits;
  table.rows[7].maximum_width = 0;
  table.rows[7].base_width = quantity_bits;
  seed.Add(server.Translate(table), true, 1);
  std::uint32_t sequence = 2000;
  const std::uint32_t quantity = quantity_bits >= 32 ? 0xFFFFFFFFu : (1u << quantity_bits) - 1;
  AddArmedUpdates(seed, server, sequence, values, quantity);
  seed.Write(folder, name);
}

// A Scout for the own vehicle: it replaces the Tank, drives, docks, fires,
// dies and comes back.
// World stats of the sample map, each with a physics session behind it, more
// than one TCP message holds, in one chunk: a frame takes them all at once.
// The game then goes on in the last world.
void WriteWorldFloodSeed(const fs::path& folder, const Captured& c) {
  std::vector<Bytes> flood;
  std::size_t framed = 0;
  while (framed <= net::kMaxTcpPayload) {
    for (const Bytes& message :
         {fake::WorldStats(quorvel::tools::kSampleMapName, 8, 8), fake::PhysicsSession("0.7.0-dev")}) {
      framed += net::FrameTcpPayload(message).size();
      flood.push_back(message);
    }
  }
  Spawned(c).AddStream(flood, 2).Add({}, false, 2, kDrive).Write(folder, "world_flood");
}

void WriteScoutSeed(const fs::path& folder, const Captured& c) {
  Server server;
  const Vector3 own = V(c.places.own_vehicle);
  Seed seed = Spawned(c);
  protocol::TankMessage scout;
  scout.sequence = 2000;
  scout.vehicle_type = kScout;
  scout.entity_id = kRespawnedVehicleId;
  scout.team = 1;
  scout.position = own;
  scout.statistics = OwnStatistics(1.0f);
  seed.Add(server.Encode(24, scout), false, 3, kDrive);
  for (std::uint32_t i = 0; i < 4; ++i) {
    const float t = static_cast<float>(i);
    net::Update batch = Batch(2020 + 20 * i, {Moving(kRespawnedVehicleId, {own.x + 2.0f * t, own.y, own.z},
                                                     {50.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.1f * t}, {})});
    batch.server_tick = 300 + i;
    batch.last_input_sequence = i;
    batch.last_input_tick = 299 + i;
    seed.Add(server.Encode(14, batch), false, 2, i % 2 == 0 ? kDrive : kNextCamera);
  }
  seed.Add(server.Encode(56, protocol::DockingMessage{2100, static_cast<std::int32_t>(fake::kRefuelPadId), true}),
           false, 3, kCarryingList);
  seed.Add(server.Encode(56, protocol::DockingMessage{2120, -1, false}), false, 2, kFire);
  seed.Add(server.Encode(14, Batch(2140, {Health(kRespawnedVehicleId, 0.0f)})), false, 2);
  Respawns(seed, server, kRespawnedVehicleId, own, 2200);
  seed.Write(folder, "scout");
}

// Texts of every byte value at the longest length the codec takes (over TCP)
// and shorter (in datagrams), in every message that carries one; the server's
// end of the session, with such a text, last.
void WriteTextsSeed(const fs::path& folder, const Captured& c) {
  Server server;
  Seed seed = Spawned(c);
  const std::string longest = EveryByte(4096);
  const std::string shorter = EveryByte(256, 128);
  for (const std::string* text : {&shorter, &longest}) {
    const bool tcp = text == &longest;
    seed.Add(server.Encode(31, protocol::CommMessage{5, kOwnPlayerId, -32768, 0xFFFFFFFFu, *text}), tcp, 1);
    seed.Add(server.Encode(31, protocol::CommMessage{-32768, 0xFFFFFFFFu, 32767, 0, *text}), tcp, 1);
    seed.Add(server.Encode(17, protocol::HudMessage{*text}), tcp, 1);
    seed.Add(server.Encode(35, protocol::MotdMessage{*text}), tcp, 1, kPlayerList);
    seed.Add(server.Encode(62, protocol::LoadStatusMessage{*text}), tcp, 1);
    seed.Add(server.Encode(39, protocol::ShipStatusMessage{71, -32768, *text}), tcp, 1);
    seed.Add(server.Encode(37, protocol::ReincarnateMessage{255, *text}), tcp, 2);
  }
  protocol::TeamInfoMessage teams;
  for (std::size_t t = 0; t < 2; ++t) {
    teams.teams[t].value = 255;
    for (std::size_t i = 0; i < 5; ++i) teams.teams[t].texts[i] = EveryByte(256, static_cast<std::uint8_t>(i * 51));
  }
  seed.Add(server.Encode(40, teams), true, 1, kPlayerList);
  protocol::RankingTableMessage ranking;
  ranking.rows = {{kOwnPlayerId, static_cast<float>(kFixedTop), longest, EveryByte(256, 7)}};
  seed.Add(server.Encode(80, ranking), true, 2, kPlayerList);
  seed.Add(server.Encode(65, protocol::SessionEndMessage{true, longest}), true, 2);
  seed.Write(folder, "texts_every_byte");
}

// The roster and statistics for ids at the ends of their range, teams at
// 0xFFFF and names and second texts of every byte value, 4096 bytes each.
void WriteRosterSeed(const fs::path& folder, const Captured& c) {
  Server server;
  Seed seed = Spawned(c);
  std::uint8_t first = 0;
  for (const std::uint32_t id : kOddIds) {
    protocol::AddToRosterMessage add;
    add.player_id = id;
    add.value = 0xFFFFFFFFu;
    add.team = 0xFFFF;
    add.kills = add.deaths = 0xFFFF;
    add.ranking_id = 0xFFFFFFFFu;
    add.name = EveryByte(4096, first);
    add.second_text = EveryByte(4096, static_cast<std::uint8_t>(first + 128));
    first = static_cast<std::uint8_t>(first + 85);
    seed.Add(server.Encode(26, add), true, 1, kPlayerList);
  }
  for (const std::uint32_t id : {kOddIds[0], kOddIds[1], kOddIds[2], kOwnPlayerId}) {
    for (const double score : {kFixedTop, kFixedBottom}) {
      protocol::UpdateStatsMessage stats;
      stats.player_id = id;
      stats.team = 0xFFFF;
      stats.kills = stats.deaths = stats.current_kills = 0xFFFF;
      stats.first_score = stats.second_score = static_cast<float>(score);
      stats.ranking_id = 0xFFFFFFFFu;
      seed.Add(server.Encode(28, stats), false, 1, kPlayerList);
    }
    seed.Add(server.Encode(31, protocol::CommMessage{5, id, 0, 0, "hello"}), false, 1);
  }
  protocol::RankingTableMessage ranking;
  for (const std::uint32_t id : kOddIds) ranking.rows.push_back({id, static_cast<float>(kFixedBottom), "r", "l"});
  seed.Add(server.Encode(80, ranking), true, 2, kPlayerList);
  for (const std::uint32_t id : kOddIds) {
    seed.Add(server.Encode(27, protocol::RemoveFromRosterMessage{id}), false, 1, kPlayerList);
  }
  seed.Write(folder, "roster_extremes");
}

// Every message that names a player or an entity, for ids never seen and
// at server clocks about to wrap.
void WriteUnseenIdsSeed(const fs::path& folder, const Captured& c) {
  Server server;
  Seed seed = Spawned(c);
  const Vector3 own = V(c.places.own_vehicle);
  for (const std::uint32_t clock : kOddClocks) {
    for (const std::uint32_t id : kOddIds) {
      seed.Add(server.Encode(29, protocol::DeathNoticeMessage{id}), false, 1);
      protocol::UpdateStatsMessage stats;
      stats.player_id = id;
      stats.team = 0xFFFF;
      seed.Add(server.Encode(28, stats), false, 1);
      seed.Add(server.Encode(30, protocol::BirthNoticeMessage{id, id}), false, 1);
      seed.Add(server.Encode(41, protocol::CarryingInfoMessage{id, true, 255, 255}), false, 1, kCarryingList);
      seed.Add(server.Encode(42, protocol::UplinkInfoMessage{id % 3, id, clock}), false, 1);
      seed.Add(server.Encode(56, protocol::DockingMessage{clock, static_cast<std::int32_t>(id), id != 0}), false, 1);
      seed.Add(server.Encode(13, Transient(5, std::nullopt, id, 255)), false, 1, kTarget);
      protocol::DeleteObjectMessage deleted;
      deleted.sequence = clock;
      deleted.objects = {{id, 255}};
      seed.Add(server.Encode(21, deleted), false, 1);
    }
    seed.Add(server.Encode(20, protocol::HideObjectMessage{clock, {kOddIds[0], kOddIds[1], kOddIds[2]}}), false, 1);
    seed.Add(server.Encode(14, Batch(clock, {Moving(kOddIds[2], own, {}, {}, {})})), false, 2, kTarget);
  }
  seed.Add(server.Encode(42, protocol::UplinkInfoMessage{255, 0xFFFFFFFFu, 0xFFFFFFFFu}), false, 2, kMapOpen);
  seed.Write(folder, "unseen_ids");
}

// Markers at both ends of a 16.16 position, with long texts, of every kind and
// of teams that are and are not the player's; the space map with 1500 pairs and
// the warp grid with every cell at 255.
void WriteMapSeed(const fs::path& folder, const Captured& c) {
  Server server;
  Seed seed = Spawned(c);
  std::int32_t id = std::numeric_limits<std::int32_t>::min();
  for (const std::int32_t kind : {0, 1, 2, 3, -1}) {
    for (const double at : {kFixedTop, kFixedBottom}) {
      protocol::BeaconStatusMessage beacon;
      beacon.kind = kind;
      beacon.id = id;
      beacon.team = kind == -1 ? 255 : 1;
      beacon.value_a = beacon.value_b = beacon.value_c = id;
      beacon.position = {static_cast<float>(at), static_cast<float>(-at), static_cast<float>(at)};
      // The longest texts on the first kind only: one message holds 10240 bytes.
      const std::size_t longest = kind == 0 ? 4096 : 64;
      beacon.title = EveryByte(longest, 3);
      beacon.comment = EveryByte(longest * 3 / 4, 100);
      beacon.author = EveryByte(longest / 2, 200);
      seed.Add(server.Encode(60, beacon), true, 1, kMapOpen);
      id = id == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : id - 1;
    }
  }
  seed.Add({}, false, 3, kMapOpen, 2);
  seed.Add({}, false, 1, kTarget);
  protocol::SpaceMapUpdateMessage space;
  for (int i = 0; i < 1500; ++i) space.pairs.emplace_back(static_cast<std::int8_t>(i), static_cast<std::int8_t>(-i));
  seed.Add(server.Encode(44, space), false, 2, kMapOpen);
  protocol::WarpStatusMessage warp;
  warp.values = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  warp.cells.assign(36, 255);
  seed.Add(server.Encode(48, warp), false, 2, kMapOpen);
  seed.Add(server.Encode(61, protocol::BeaconDeleteMessage{0xFFFFFFFFu}), false, 1, kMapOpen);
  seed.Add(server.Encode(61, protocol::BeaconDeleteMessage{0x80000000u}), false, 1, kMapOpen);
  seed.Write(folder, "map_extremes");
}

// The player table filled past its limit in one run of messages over TCP,
// with the player list shown.
void WriteFullRosterSeed(const fs::path& folder, const Captured& c) {
  Server server;
  Seed seed = Spawned(c);
  std::vector<Bytes> roster;
  for (std::uint32_t id = 100; id <= 100 + quorvel::client::kMaxPlayers; ++id) {
    protocol::AddToRosterMessage add;
    add.player_id = id;
    add.team = 1 + id % 2;
    add.name = "P" + std::to_string(id);
    roster.push_back(server.Encode(26, add));
  }
  seed.AddStream(roster, 2, kPlayerList);
  seed.Add({}, false, 2, kPlayerList);
  seed.Write(folder, "roster_full");
}

// The marker table filled past its limit in one run of messages over TCP,
// with the map shown.
void WriteFullMarkersSeed(const fs::path& folder, const Captured& c) {
  Server server;
  const Vector3 own = V(c.places.own_vehicle);
  Seed seed = Spawned(c);
  std::vector<Bytes> markers;
  for (std::int32_t id = 0; id <= static_cast<std::int32_t>(quorvel::client::kMaxMarkers); ++id) {
    protocol::BeaconStatusMessage beacon;
    beacon.kind = id % 4;
    beacon.id = id;
    beacon.team = 1;
    beacon.position = {own.x + static_cast<float>(id % 64), own.y + static_cast<float>(id / 64), own.z};
    markers.push_back(server.Encode(60, beacon));
  }
  seed.AddStream(markers, 2, kMapOpen);
  seed.Add({}, false, 2, kTarget);
  seed.Write(folder, "markers_full");
}

// The scripted server's message floods (message_floods.h), a few rounds each,
// over TCP as it sends them: several messages in one chunk, so that they all
// arrive before the next frame.
std::vector<Bytes> FloodRounds(fake::MessageFloodScript& flood, const Server& server, int rounds) {
  std::vector<Bytes> messages;
  for (int i = 0; i < rounds; ++i) {
    for (fake::FloodMessage& m : flood.Round(server.Codec(), 0)) messages.push_back(std::move(m.bytes));
  }
  return messages;
}

void WriteFloodSeeds(const fs::path& folder, const Captured& c, const quorvel::client::data::LandGrid& land) {
  Server server;
  const auto script = [&](fake::MessageFlood flood) {
    return fake::MessageFloodScript(flood, quorvel::tools::kSampleMapName, "0.7.0-dev", land, c.places.own_vehicle,
                                    c.places.hostile_tank);
  };

  {
    // World changes back to back (between them a message of the day of the
    // longest text, as a burst over TCP would hold), then the map shown.
    fake::MessageFloodScript world = script(fake::MessageFlood::kWorldStats);
    const Bytes motd = server.Encode(35, protocol::MotdMessage{std::string(fake::kFloodLongestText, 'M')});
    std::vector<Bytes> burst;
    for (int i = 0; i < 3; ++i) {
      burst.push_back(motd);
      burst.push_back(FloodRounds(world, server, 1).front());
    }
    Seed seed = Spawned(c);
    seed.AddStream(burst, 2, kDrive);
    seed.Add({}, false, 1, kMapOpen);
    seed.Write(folder, "flood_world_stats");
  }

  {
    // The sender with the longest name and tag, then chat lines of the
    // longest text: line feeds, then letters with no blank.
    fake::MessageFloodScript feeds = script(fake::MessageFlood::kChatLineFeeds);
    fake::MessageFloodScript letters = script(fake::MessageFlood::kChatLetters);
    Seed seed = Spawned(c);
    seed.Add(feeds.Start(server.Codec()).front().bytes, true, 1, kPlayerList);
    std::vector<Bytes> lines = FloodRounds(feeds, server, 2);
    lines.push_back(FloodRounds(letters, server, 1).front());
    seed.AddStream(lines, 2, kPlayerList);
    seed.Add(lines.back(), true, 2, kDrive);
    seed.Write(folder, "flood_chat_longest");
  }

  {
    // Lines for the log by the thousand: bandwidth tier replies, then the
    // other messages that post a line, load status and spawn replies.
    fake::MessageFloodScript tiers = script(fake::MessageFlood::kBandwidthTier);
    std::vector<Bytes> replies = FloodRounds(tiers, server, 1);
    replies.resize(1300);
    Seed seed = Spawned(c);
    seed.AddStream(replies, 2, kDrive);
    std::vector<Bytes> lines;
    for (int i = 0; i < 700; ++i) {
      lines.push_back(server.Encode(62, protocol::LoadStatusMessage{"Loading"}));
      lines.push_back(server.Encode(37, protocol::ReincarnateMessage{5, ""}));
    }
    seed.AddStream(lines, 2, kDrive);
    seed.Write(folder, "flood_log_lines");
  }

  {
    // Datagrams of IGNORE controls, then datagrams packed with copies, of
    // the PLAYER record the world delivered (sequence 3): answered in turn.
    const Bytes delivered = fake::Record(fake::Player(7), 3);
    fake::MessageFloodScript ignores = script(fake::MessageFlood::kIgnores);
    fake::MessageFloodScript copies = script(fake::MessageFlood::kOldRecords);
    ignores.SetDeliveredRecord(delivered);
    copies.SetDeliveredRecord(delivered);
    Seed seed = Spawned(c);
    for (int i = 0; i < 6; ++i) seed.Add(ignores.Round(server.Codec(), 0).front().bytes, false, 1, kDrive);
    for (int i = 0; i < 6; ++i) seed.Add(copies.Round(server.Codec(), 0).front().bytes, false, 1, kDrive);
    seed.Add({}, false, 4, kDrive);
    seed.Write(folder, "flood_answers");
  }

  {
    // The players and the ranking, then their stats changing by the thousand.
    fake::MessageFloodScript ranking = script(fake::MessageFlood::kRanking);
    std::vector<Bytes> start;
    for (fake::FloodMessage& m : ranking.Start(server.Codec())) start.push_back(std::move(m.bytes));
    Seed seed = Spawned(c);
    const std::vector<Bytes> players(start.begin(), start.end() - 1);
    seed.AddStream(std::vector<Bytes>(players.begin(), players.begin() + 500), 1, kPlayerList);
    seed.AddStream(std::vector<Bytes>(players.begin() + 500, players.end()), 1, kPlayerList);
    std::vector<Bytes> stats = FloodRounds(ranking, server, 1);
    stats.resize(1000);
    stats.insert(stats.begin(), start.back());
    seed.AddStream(stats, 2, kPlayerList);
    seed.AddStream(std::vector<Bytes>(stats.begin() + 1, stats.end()), 2, kDrive);
    seed.Write(folder, "flood_ranking");
  }

  {
    // Players of the longest name and tag leaving and joining, the player list open.
    fake::MessageFloodScript churn = script(fake::MessageFlood::kRosterChurn);
    std::vector<Bytes> players;
    for (fake::FloodMessage& m : churn.Start(server.Codec())) players.push_back(std::move(m.bytes));
    Seed seed = Spawned(c);
    constexpr std::size_t kPerChunk = 7;  // 8 KB each
    for (std::size_t first = 0; first < 56; first += kPerChunk) {
      seed.AddStream(std::vector<Bytes>(players.begin() + static_cast<std::ptrdiff_t>(first),
                                        players.begin() + static_cast<std::ptrdiff_t>(first + kPerChunk)),
                     1, kPlayerList);
    }
    std::vector<Bytes> round = FloodRounds(churn, server, 1);
    round.resize(2 * kPerChunk);
    for (int i = 0; i < 3; ++i) seed.AddStream(round, 1, kPlayerList);
    seed.Add({}, false, 2, kPlayerList);
    seed.Write(folder, "flood_roster_churn");
  }

  {
    // Markers of about 10 KB of texts, then the same sent again, the map open.
    fake::MessageFloodScript markers = script(fake::MessageFlood::kMarkers);
    std::vector<Bytes> all;
    for (fake::FloodMessage& m : markers.Start(server.Codec())) all.push_back(std::move(m.bytes));
    Seed seed = Spawned(c);
    constexpr std::size_t kPerChunk = 6;  // 10 KB each
    for (std::size_t first = 0; first < 48; first += kPerChunk) {
      seed.AddStream(std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                        all.begin() + static_cast<std::ptrdiff_t>(first + kPerChunk)),
                     1, first % 12 == 0 ? kMapOpen : kTarget);
    }
    for (int i = 0; i < 2; ++i) seed.AddStream(std::vector<Bytes>(all.begin(), all.begin() + kPerChunk), 1, kMapOpen);
    seed.Add({}, false, 2, kTarget);
    seed.Write(folder, "flood_markers");
  }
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
  WritePhysicsSeeds(folder, captured);
  WriteBehaviorSeeds(folder, captured);
  // The statistics' rows as the session starts with them, at both ends of a
  // float with 32-bit quantities, and at the smallest float with 1-bit ones.
  WriteSlotRowsSeed(folder, captured, "slot_rows_reference", 1.0, 2.0, 16, {1.0f, 0.5f, 0.0f, -1.0f});
  WriteSlotRowsSeed(folder, captured, "slot_rows_largest", kLargest, 2.0 * kLargest, 32,
                    {kLargestFloat, -kLargestFloat, 0.0f});
  WriteSlotRowsSeed(folder, captured, "slot_rows_tiny", 1e-45, 1e-45, 1, {1e-45f, 0.0f});
  WriteFarJumpSeed(folder, captured);
  WriteScoutSeed(folder, captured);
  WriteTextsSeed(folder, captured);
  WriteRosterSeed(folder, captured);
  WriteUnseenIdsSeed(folder, captured);
  WriteMapSeed(folder, captured);
  WriteFullRosterSeed(folder, captured);
  WriteFullMarkersSeed(folder, captured);
  WriteWorldFloodSeed(folder, captured);
  WriteFloodSeeds(folder, captured, fake::ReadMapLand(data, quorvel::tools::kSampleMapName));
  std::error_code ignored;
  fs::remove_all(data, ignored);
  return 0;
}
