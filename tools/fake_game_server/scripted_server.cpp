/*
 * Plays the server's side of a connection from a fixed script, for one client at a time. Poll
 * drives it: it resets the per-client state when a client connects, sends what its timers have
 * due, then hands TCP messages and datagrams to their handlers. A login runs over TCP, a datagram
 * exchange then sets up the streams, the client's answer to the stream groups starts the world,
 * and its first message 57 starts play. The handlers share the clock of the last Poll, one codec
 * fed with the set-up messages before anything is encoded, and the sequence counters, whose order
 * of use is the order the client sees. The floods and the skip-ahead run add their traffic to the
 * same timers and log each exchange by the time it was sent and answered.
 */
#include "tools/fake_game_server/scripted_server.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include "data/asset_file.h"
#include "net/framing.h"
#include "net/protocol/codec.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/server_wire.h"

namespace quorvel::tools::fake_server {
namespace {

// The server's reliable stream: these four opcodes share the TRANSLATION
// stream, which is ordered, so the world set-up arrives in one sequence.
constexpr std::uint8_t kWorldGroup[] = {50, 86, 23, 22};
constexpr std::uint8_t kOrderedMode = 3;
constexpr std::uint8_t kSequencedMode = 1;
constexpr std::uint8_t kStreamStartOpcode = 4;
constexpr std::uint8_t kUdpConfirmOpcode = 77;
constexpr std::uint8_t kStreamUnreliable = 0;
constexpr std::uint8_t kWorldReadyOpcode = 51;
// Ordered requests of the play scenario: chat, spawn or team, RETARGET, weapon demand.
constexpr std::uint8_t kPlayRequestOpcodes[] = {32, 37, 38, 46};
constexpr std::uint8_t kUpdateArrayOpcode = 14;
constexpr std::uint8_t kTankOpcode = 24;
constexpr std::uint8_t kDeleteObjectOpcode = 21;
// Update components: position, velocity, angles.
constexpr std::uint32_t kMotionComponents = (1u << 1) | (1u << 2) | (1u << 3);
constexpr std::uint8_t kTeamInfoOpcode = 40;
constexpr std::uint8_t kMotdOpcode = 35;
constexpr int kRefuelPadUnit = 26;
constexpr int kSpawnPadUnit = 27;

namespace protocol = server::protocol;

// The mask 0x3F sets bits 0 to 5, one for each group of fields filled in here; a caller that adds
// another component has to set its bit too. A receipt is asked for by default, and a caller that
// wants none clears the flag afterwards.
client::net::EntityUpdate PlayEntity(std::uint32_t id, int unit, int team, protocol::Vector3 position) {
  client::net::EntityUpdate u;
  u.entity_id = id;
  u.ack_requested = true;
  u.component_mask = 0x3Fu;  // identity, position, velocity, angles, spin, health
  u.unit = unit;
  u.team = team;
  u.definition_team = team;
  u.position = position;
  u.velocity = protocol::Vector3{};
  u.angles = protocol::Vector3{};
  u.spin = protocol::Vector3{};
  u.health = 1.0f;
  return u;
}

// An entity the player sees: the identity flag makes the client draw it.
client::net::EntityUpdate SeenEntity(std::uint32_t id, int unit, int team, protocol::Vector3 position) {
  client::net::EntityUpdate u = PlayEntity(id, unit, team, position);
  u.identity_flag = true;
  return u;
}

// Weapon quantities of slots 5..11 against weapon table g.
void AddQuantities(client::net::EntityUpdate& u, std::int32_t g, const std::int32_t (&amounts)[7]) {
  // Added to the bits already set, so the entity keeps its position and health components.
  u.component_mask |= 1u << 6;
  u.weapon_table = g;
  for (std::size_t i = 0; i < 7; ++i) {
    // Table 2 does not hold slot 11.
    if (g == 2 && i == 6) continue;
    // The index is the slot less 5: amounts[0] goes to slot 5 and amounts[6] to slot 11.
    u.quantities[5 + i] = static_cast<std::uint32_t>(amounts[i]);
  }
}

// Reads the client's fields: big-endian integers and protocol strings.
class FieldReader {
 public:
  // The offset must not lie past the end of the bytes: the length checks subtract it from the size
  // without a sign, and a larger offset would wrap to a huge remainder.
  FieldReader(const Bytes& bytes, std::size_t offset) : bytes_(bytes), position_(offset) {}
  std::uint32_t U8() { return Take(1); }
  std::uint32_t U16() { return Take(2); }
  std::uint32_t U32() { return Take(4); }
  // A string is a 16-bit count and then that many bytes. One closing zero byte is dropped, so the
  // bytes 0 3 'a' 'b' 0 read as "ab", and a count of 0 gives an empty string.
  std::string String() {
    const std::uint32_t count = U16();
    if (bytes_.size() - position_ < count) throw std::runtime_error("short client string");
    std::string text(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + count));
    position_ += count;
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }

 private:
  // Checks the length before it moves, so a short message throws instead of being read past its
  // end. The bytes 1 and 44 taken together give 1 * 256 + 44 = 300.
  std::uint32_t Take(std::size_t n) {
    if (bytes_.size() - position_ < n) throw std::runtime_error("short client message");
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value = (value << 8) | bytes_[position_++];
    return value;
  }
  // Only a reference: the message has to outlive the reader, and a temporary may be passed only
  // where the reader ends with the same expression.
  const Bytes& bytes_;
  std::size_t position_;
};

using client::data::LandGrid;
using client::physics::Vector3;

// On the translation table's grid of eighths, so that TANK and the updates agree.
float OnPositionGrid(float v) { return std::round(v * 8.0f) / 8.0f; }

// The land stays at least `margin` below the straight line between the two
// points, sampled every half cell.
bool LandClearsSight(const LandGrid& land, const Vector3& from, const Vector3& to, float margin) {
  // Cells are taken as square, with the width along x used for both directions. With cells of 8
  // the step is 4, so points 20 apart give 5 samples, of which the four between the ends are
  // tested.
  const float step = land.extent_x / static_cast<float>(land.columns - 1) / 2.0f;
  const int samples = static_cast<int>(std::ceil(std::hypot(to.x - from.x, to.y - from.y) / step));
  // The two end points are left out. Points no more than one step apart have nothing between them
  // to test and count as in sight.
  for (int i = 1; i < samples; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(samples);
    const float x = from.x + (to.x - from.x) * t;
    const float y = from.y + (to.y - from.y) * t;
    // The sight line's height is interpolated with the same t as x and y, so land and line are
    // compared at one spot.
    if (land.HeightAt(x, y) + margin > from.z + (to.z - from.z) * t) return false;
  }
  return true;
}

// The larger rise per unit along x or along y across the cell around (x, y).
float SlopeAt(const LandGrid& land, float x, float y, float cell) {
  // Heights are read half a cell to each side, so the two points are one cell apart: a rise of 2
  // across a cell of 8 gives 0.25. The sign is dropped, since a fall is as steep as a rise.
  const float half = cell / 2.0f;
  return std::max(std::abs(land.HeightAt(x + half, y) - land.HeightAt(x - half, y)),
                  std::abs(land.HeightAt(x, y + half) - land.HeightAt(x, y - half))) /
         cell;
}

// Two columns and two rows are the fewest that work here: the cell width is the extent divided by
// columns - 1. They make four corner heights and a single cell with its one tag.
LandGrid FlatLand() {
  LandGrid land;
  land.columns = land.rows = 2;
  land.extent_x = land.extent_y = kFlatLandExtent;
  land.heights.assign(4, 0.0f);
  land.cell_tags.assign(1, 0);
  return land;
}

}  // namespace

// x and y are rounded before the height is read, so the height belongs to the point that is really
// sent. An x of 10.07 becomes 81 / 8 = 10.125. The height is rounded last, with `above` already
// added.
Vector3 RestingOn(const LandGrid& land, float x, float y, float above) {
  x = OnPositionGrid(x);
  y = OnPositionGrid(y);
  return {x, y, OnPositionGrid(land.HeightAt(x, y) + above)};
}

LandGrid ReadMapLand(const std::filesystem::path& data_folder, const std::string& map_name) {
  if (data_folder.empty()) return FlatLand();
  const std::vector<std::uint8_t> bytes = client::data::ReadAssetFile(data_folder / "maps" / map_name / "land");
  return client::data::ParseLand(client::data::BytesAsText(bytes));
}

// Tries spots one cell apart in the middle half of the land and keeps the one nearest to the start
// point (a quarter along x, half along y) that is flat enough and from which both other vehicles
// can be seen. If no spot passes, the start point itself is used, whatever its slope and sight.
PlayPlaces PlacePlay(const LandGrid& land) {
  const float cell = land.extent_x / static_cast<float>(land.columns - 1);
  const float x_first = land.extent_x * 0.25f;
  // The others stand ahead along x, so the scan stops early enough to keep them within the
  // three-quarter mark. On land too short for that, the maximum still leaves one column to try.
  const float x_last = std::max(x_first, land.extent_x * 0.75f - std::max(kPlayHunterAhead, kPlayHostileTankAhead));
  const float y_first = land.extent_y * 0.25f;
  const float y_last = land.extent_y * 0.75f;
  const float y_middle = land.extent_y * 0.5f;
  const auto places_at = [&](float x, float y) {
    PlayPlaces p;
    p.spawn_pad = RestingOn(land, x, y, 0.0f);
    p.own_vehicle = RestingOn(land, x, y, kPlayVehicleRest);
    p.hunter = RestingOn(land, x + kPlayHunterAhead, y + kPlayHunterLeft, kPlayVehicleRest);
    p.hostile_tank = RestingOn(land, x + kPlayHostileTankAhead, y + kPlayHostileTankLeft, kPlayVehicleRest);
    p.refuel_pad = RestingOn(land, x, y - 40.0f, 0.0f);
    return p;
  };
  // Sight of the others' lower part from the eye, not only of their tops.
  const auto sees = [&](const Vector3& eye, const Vector3& other) {
    // The others rest kPlayVehicleRest above the land; taking that off and adding 1 aims at a
    // point about 1 above the ground beneath them.
    return LandClearsSight(land, eye, {other.x, other.y, other.z - kPlayVehicleRest + 1.0f}, kPlaySightMargin);
  };
  PlayPlaces best = places_at(x_first, y_middle);
  float best_distance = std::numeric_limits<float>::infinity();
  for (float x = x_first; x <= x_last; x += cell) {
    for (float y = y_first; y <= y_last; y += cell) {
      const float distance = std::hypot(x - x_first, y - y_middle);
      // The cheap tests come before the sight lines, which sample the land many times. The
      // infinite starting distance lets the first good spot in, and of two equally near spots the
      // earlier one stays.
      if (distance >= best_distance || SlopeAt(land, x, y, cell) > kPlayMostSlope) continue;
      const PlayPlaces p = places_at(x, y);
      const Vector3 eye{p.spawn_pad.x, p.spawn_pad.y, p.spawn_pad.z + kPlayEyeAboveLand};
      if (sees(eye, p.hunter) && sees(eye, p.hostile_tank)) {
        best = p;
        best_distance = distance;
      }
    }
  }
  return best;
}

// Fills a local copy and writes `out` only on success, so a name that is refused leaves the
// caller's options untouched. "ready" takes the defaults as they are, and "login-6,8" gives the
// statuses 6 and then 8.
bool ParseScenario(std::string_view name, ScenarioOptions& out) {
  ScenarioOptions options;
  if (name == "ready") {
  } else if (name == "version-error") {
    options.scenario = Scenario::kVersionError;
  } else if (name == "physics-mismatch") {
    options.scenario = Scenario::kPhysicsMismatch;
    options.physics_version = "0.6.9";
  } else if (name == "new-world") {
    options.scenario = Scenario::kNewWorld;
  } else if (name == "silence") {
    options.scenario = Scenario::kSilence;
  } else if (name == "server-closes") {
    options.scenario = Scenario::kServerCloses;
  } else if (name == "play") {
    options.scenario = Scenario::kPlay;
  } else if (name == "flood") {
    options.scenario = Scenario::kFlood;
  } else if (name == "newer") {
    options.scenario = Scenario::kNewer;
    options.link_token = kNewerLinkToken;
  } else if (name.rfind("login-", 0) == 0) {
    options.login_statuses.clear();
    std::string_view rest = name.substr(6);
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = rest.substr(0, comma);
      std::uint32_t status = 0;
      const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), status);
      // The whole item has to be a number: "8x" stops short of its end, an empty item has no
      // digits and a value too large for 32 bits reports an error, and each refuses the whole
      // name.
      if (error != std::errc() || end != item.data() + item.size() || item.empty()) return false;
      options.login_statuses.push_back(status);
      // The last item has no comma after it. Without the test, npos + 1 would wrap to 0 and the
      // same item would be read again for ever.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (options.login_statuses.empty()) return false;
  } else {
    return false;
  }
  out = std::move(options);
  return true;
}

ScriptedServer::ScriptedServer(ServerPort& port, ScenarioOptions options)
    : port_(port), options_(std::move(options)), codec_(std::make_unique<protocol::Codec>()) {
  // Messages are encoded later with the tables the codec holds, so it has to decode the
  // translation, BEHAVIOR and the grid before the first one is sent.
  codec_->Decode(PlayTranslation());
  codec_->Decode(options_.refuel_pad ? RefuelBehavior() : Behavior());
  // The grid the world announces, with which the client reads WARP_STATUS.
  codec_->Decode(WorldStats(options_.map_name, WorldGrid(), WorldGrid()));
  if (Playing()) {
    land_ = ReadMapLand(options_.data_folder, options_.map_name);
    places_ = PlacePlay(land_);
  }
  // Built last, because it is given the land and the places that the block above fills in.
  if (options_.message_flood) {
    message_flood_ =
        std::make_unique<MessageFloodScript>(*options_.message_flood, options_.map_name, options_.physics_version,
                                             land_, places_.own_vehicle, places_.hostile_tank);
  }
}

ScriptedServer::~ScriptedServer() = default;

// Feeds both the server's own codec and the client, so that the two ends code updates with one
// table.
Bytes ScriptedServer::PlayTranslation() const {
  return options_.extreme_health ? Translation(kExtremeHealthText, kExtremeHealthText) : Translation();
}

// One step of the script. The handlers take their time from now_ms_, so everything sent in one
// call carries the same moment. Timers hold the time they are due, and 0 means switched off. The
// TCP stream is read before the datagrams.
void ScriptedServer::Poll(std::uint64_t now_ms) {
  now_ms_ = now_ms;
  if (!port_.ClientConnected()) {
    connected_ = false;
    return;
  }
  if (!connected_) {  // a new client: start the script again
    connected_ = true;
    silent_ = false;
    world_sent_ = false;
    // Record numbers start from 1 again for each connection. logins_ is not cleared, so a client
    // that connects again gets the next status of the scenario's list, not the first.
    next_record_sequence_ = 1;
    tcp_buffer_.clear();
    world_ready_sequences_.clear();
    ordered_seen_.clear();
    spawned_ = false;
    spawns_refused_ = 0;
    next_health_at_ = 0;
    health_low_ = false;
    dock_at_ = undock_at_ = 0;
    flood_sent_at_ = next_flood_game_at_ = 0;
    // Counted as heard and pinged now, so that the quiet-client ping waits its full time from the
    // connection.
    last_heard_at_ = last_ping_at_ = now_ms;
    next_update_sequence_ = 1;
    records_since_restart_ = 0;
    own_vehicle_id_ = 0;
    spawned_at_ = 0;
    last_play_stamp_ = 0;
    later_physics_at_ = next_own_motion_at_ = 0;
    next_message_flood_at_ = 0;
    skip_.reset();
    skip_started_at_ = next_skip_ping_at_ = next_skip_batch_at_ = skip_session_end_at_ = 0;
  }
  if (dock_at_ != 0 && now_ms >= dock_at_) {
    // Cleared before sending, so the docking goes out once.
    dock_at_ = 0;
    SendDocking(kNewerDockedBatch, options_.refuel_pad ? kRefuelPadId : kPlaySpawnPadId, true);
  }
  if (undock_at_ != 0 && now_ms >= undock_at_) {
    undock_at_ = 0;
    SendDocking(kNewerUndockedBatch, 0, false);
  }
  if (next_health_at_ != 0 && now_ms >= next_health_at_) {
    // The next time is counted from now, not from when this one was due, so a late poll sends one
    // change and does not catch up with a burst.
    next_health_at_ = now_ms + kExtremeHealthIntervalMs;
    SendOwnHealth();
  }
  if (later_physics_at_ != 0 && now_ms >= later_physics_at_) {
    later_physics_at_ = 0;
    SendLaterPhysicsSession();
  }
  if (next_own_motion_at_ != 0 && now_ms >= next_own_motion_at_) {
    next_own_motion_at_ = now_ms + kOwnMotionIntervalMs;
    // Left empty on purpose: SendUpdateBatch puts the own vehicle's motion into it through
    // AddOwnMotion.
    client::net::Update batch;
    batch.sequence = NextPlayStamp();
    SendUpdateBatch(batch);
  }
  // For a flood paced by its reader, bytes still unsent hold the round back. The timer stays due
  // meanwhile, so the round goes out on the first poll that finds the stream drained.
  if (next_message_flood_at_ != 0 && now_ms >= next_message_flood_at_ &&
      !(PacedByReader(message_flood_->Flood()) && port_.UnsentStream() != 0)) {
    next_message_flood_at_ = now_ms + MessageFloodIntervalMs(message_flood_->Flood());
    ++message_flood_rounds_;
    SendFloodMessages(message_flood_->Round(*codec_, NextPlayStamp()));
    // A round may number several batches on from the stamp it was given. Without taking over its
    // last number, the next stamp could repeat one already used.
    last_play_stamp_ = std::max(last_play_stamp_, message_flood_->LastStamp());
  }
  if (skip_) PlaySkipAhead();
  if (next_flood_game_at_ != 0 && now_ms >= next_flood_game_at_) {
    next_flood_game_at_ = now_ms + kFloodGameIntervalMs;
    SendFloodGame();
  }
  // A real server keeps talking: a client that held one long frame (a world
  // loaded on a starved machine) then finds traffic, not a silence it would
  // take for a lost connection. A client that talks (it pings every 2 s) is
  // never asked.
  if (Playing() && !Flood() && world_sent_ && !silent_ && now_ms >= last_heard_at_ + kQuietClientPingMs &&
      now_ms >= last_ping_at_ + kQuietClientPingMs) {
    // Without this a client that stays silent would be pinged on every poll once the quiet time
    // has passed.
    last_ping_at_ = now_ms;
    port_.SendDatagram(Newer() ? ShortPing(11, static_cast<std::uint32_t>(now_ms))
                               : Ping(11, static_cast<std::uint32_t>(now_ms)));
  }
  Bytes bytes;
  while (port_.ReceiveStream(bytes)) {
    last_heard_at_ = now_ms;
    // Stream reads do not follow message borders. The bytes gather here, whole frames are taken
    // out below, and the start of an unfinished frame waits for the next read.
    tcp_buffer_.insert(tcp_buffer_.end(), bytes.begin(), bytes.end());
    Bytes message;
    while (client::net::ExtractTcpFrame(tcp_buffer_, message)) {
      // Asked for each frame, since a login handled in this same loop can turn the silence on.
      // Frames are still taken out while silent, so the buffer does not fill up with them.
      if (!silent_) OnTcpMessage(message);
    }
  }
  Bytes datagram;
  while (port_.ReceiveDatagram(datagram)) {
    last_heard_at_ = now_ms;
    if (!silent_ && !datagram.empty()) OnDatagram(datagram);
  }
}

void ScriptedServer::SendTcp(const Bytes& message) { port_.SendStream(client::net::FrameTcpPayload(message)); }

void ScriptedServer::OnTcpMessage(const Bytes& message) {
  switch (message[0]) {
    case 19:  // greeting
      if (options_.scenario == Scenario::kVersionError) {
        SendTcp(VersionError(options_.rejected_version, options_.server_version));
        return;
      }
      SendTcp(HelloUdpPort(port_.UdpPort()));
      // The client has to bring this token back in its first datagram; OnDatagram confirms the
      // link only when the two match.
      SendTcp(HelloToken(options_.link_token));
      return;
    case 33:
      OnLogin(message);
      return;
    case 57: {
      // The count decides what starts: only the first request gets the new world, the play batch
      // and the floods, so a client that asks again does not set them off twice.
      ++want_updates_;
      if (message.size() >= 5) want_updates_values_.push_back(FieldReader(message, 1).U32());
      if (options_.scenario == Scenario::kNewWorld && want_updates_ == 1) {
        // Takes the next number of the world's ordered stream. After the usual four set-up records
        // this is record 5.
        port_.SendDatagram(NextRecord(WorldStats(options_.map_name + "-2", 6, 6)));
      } else if (options_.scenario == Scenario::kServerCloses) {
        port_.CloseClient();
      } else if (Playing() && want_updates_ == 1) {
        SendPlayBatch();
        // After the play batch, whose sequence the flood's own batches count on from.
        if (Flood()) SendFlood();
        if (!options_.motd.empty()) {
          client::net::Packet packet;
          packet.opcode = kMotdOpcode;
          packet.message = protocol::MotdMessage{options_.motd};
          port_.SendDatagram(protocol::testing::EncodeServerMessage(packet, *codec_));
        }
      }
      return;
    }
    case 84: {
      FieldReader reader(message, 1);
      client_options_.push_back(reader.String());
      return;
    }
    default:
      return;
  }
}

// Each login takes the next status of the list, and the last one repeats. With 6 and 8 listed, the
// first try gets 6 and each later one 8. The list must hold at least one status. Only 8 lets the
// client in; after another status the connection stays open for a new try.
void ScriptedServer::OnLogin(const Bytes& message) {
  FieldReader reader(message, 1);
  ClientLogin login;
  login.kind = reader.U8();
  login.handle = reader.String();
  login.password = reader.String();
  logins_.push_back(login);
  const auto& statuses = options_.login_statuses;
  std::uint32_t status = statuses[std::min(logins_.size(), statuses.size()) - 1];
  // A wrong password matters only where the script would accept the login and a password is set;
  // the acceptance then turns into status 6.
  if (status == 8 && !options_.password.empty() && login.password != options_.password) status = 6;
  SendTcp(LoginStatus(static_cast<std::uint8_t>(status)));
  if (status != 8) return;
  if (options_.scenario == Scenario::kSilence) {
    // The login is accepted first and everything after it ignored, so the client waits for a
    // session that does not start.
    silent_ = true;
    return;
  }
  // BEHAVIOR is larger than any datagram, so it travels over TCP.
  SendTcp(LoginBehavior());
  port_.SendDatagram(HelloSessionStart());
}

Bytes ScriptedServer::LoginBehavior() const {
  return Newer() ? NewerBehavior() : options_.refuel_pad ? RefuelBehavior() : Behavior();
}

// Numbers are given out by call, not by sending: the order of the calls is the order in which the
// client must deliver the records.
Bytes ScriptedServer::NextRecord(const Bytes& message) { return Record(message, next_record_sequence_++); }

Bytes ScriptedServer::StressPhysicsSession(StressSession session) const {
  protocol::PhysicsSessionSettings settings = StressSessionSettings(session);
  // The stress settings bring their own limits, but version and visibility come from the options,
  // as they do for the plain session.
  settings.vehicle_defaults.physics_version = options_.physics_version;
  settings.maximum_visibility = options_.maximum_visibility;
  return protocol::testing::EncodePhysicsSession(settings);
}

// Numbers the translation 1, the physics 2, the player 3 and WORLD_STATS 4, then sends 2 to 4
// ahead of 1. With a stress physics session over TCP the physics takes no number, and the player
// and WORLD_STATS become 2 and 3.
void ScriptedServer::SendWorld() {
  world_sent_ = true;
  const Bytes translation = NextRecord(PlayTranslation());
  Bytes later;
  const Bytes physics = options_.physics_session
                            ? StressPhysicsSession(*options_.physics_session)
                            : PhysicsSession(options_.physics_version, options_.maximum_visibility);
  if (options_.physics_session) {
    // Larger than a datagram, so it travels over TCP, which the client reads
    // first: it still comes before the world.
    SendTcp(physics);
  } else {
    later = NextRecord(physics);
  }
  // Handed over as bare messages, without a record header, so the flood can send them again
  // outside the ordered stream.
  if (message_flood_) message_flood_->SetLoginMessages(physics, LoginBehavior());
  const Bytes player = NextRecord(Player(7, options_.guest));
  // Delivered once the world is: what the IGNORE and old-record floods name.
  if (message_flood_) message_flood_->SetDeliveredRecord(player);
  for (const Bytes& record : {player, NextRecord(WorldStats(options_.map_name, WorldGrid(), WorldGrid()))}) {
    later.insert(later.end(), record.begin(), record.end());
  }
  // Everything after the first record goes out first, in one datagram, so the
  // client has to hold it until the first arrives.
  port_.SendDatagram(later);
  port_.SendDatagram(translation);
}

// The newer flavour's world set-up: plain messages, one to a datagram, the
// last behind a 5-byte PING_REQUEST.
void ScriptedServer::SendNewerWorld() {
  // Set before sending, as the guard in OnDatagram that keeps a repeated answer to the stream
  // groups from starting the world twice.
  world_sent_ = true;
  port_.SendDatagram(PlayTranslation());
  port_.SendDatagram(Player(7, options_.guest));
  Bytes stats = ShortPing(11, static_cast<std::uint32_t>(now_ms_));
  const Bytes world = WorldStats(options_.map_name, WorldGrid(), WorldGrid());
  stats.insert(stats.end(), world.begin(), world.end());
  port_.SendDatagram(stats);
}

void ScriptedServer::SendDocking(std::uint32_t sequence, std::uint32_t pad, bool docked) {
  client::net::Packet packet;
  packet.opcode = 56;
  packet.message = protocol::DockingMessage{sequence, static_cast<std::int32_t>(pad), docked};
  port_.SendDatagram(protocol::testing::EncodeServerMessage(packet, *codec_));
}

Bytes ScriptedServer::AckOf(std::uint8_t opcode, std::uint16_t sequence) const {
  return Newer() ? WrappedAck(opcode, sequence) : RecordAck(opcode, sequence);
}

void ScriptedServer::SendPlayBatch() {
  client::net::Packet packet;
  packet.opcode = kUpdateArrayOpcode;
  client::net::Update batch;
  batch.sequence = kPlayFirstBatch;
  batch.updates = {SeenEntity(kPlayHunterId, 8, 2, places_.hunter),
                   SeenEntity(kPlayHostileTankId, 0, 2, places_.hostile_tank)};
  SendUpdateBatch(batch);
  if (!options_.lobby) return;
  protocol::TeamInfoMessage teams;
  teams.teams[0].value = 1;
  teams.teams[0].texts[1] = "Red";
  teams.teams[1].value = 2;
  teams.teams[1].texts[1] = "Blue";
  packet.opcode = kTeamInfoOpcode;
  packet.message = teams;
  port_.SendDatagram(protocol::testing::EncodeServerMessage(packet, *codec_));
}

void ScriptedServer::SetPlayHealth(client::net::Update& batch) const {
  if (!options_.extreme_health) return;
  for (client::net::EntityUpdate& u : batch.updates) {
    // Bit 5 is the health component. An update without it carries no health, so there is nothing
    // to replace.
    if (u.component_mask & (1u << 5)) u.health = kExtremeHealthHigh;
  }
}

// Works on a copy, so the caller's batch stays as it was. Health is replaced and the own motion
// added first; then the batch goes out plain, or as a numbered record on the update stream with
// its acknowledgement and receipt logged as awaited.
void ScriptedServer::SendUpdateBatch(const client::net::Update& in) {
  client::net::Update batch = in;
  SetPlayHealth(batch);
  AddOwnMotion(batch);
  client::net::Packet packet;
  packet.opcode = kUpdateArrayOpcode;
  packet.message = batch;
  const Bytes message = protocol::testing::EncodeServerMessage(packet, *codec_);
  if (!SequencedUpdates()) {
    port_.SendDatagram(message);
    return;
  }
  // A real server restarts a sequenced stream whose last records all went
  // unacknowledged: the client drops records five or more ahead of the one
  // it waits for, so without a restart it would never take one again.
  Bytes datagram;
  const auto unacknowledged = [](const FloodExchange& record) { return record.answered_at == 0; };
  // The count since the last restart is tested first. It makes sure that the log holds that many
  // records to look back on, and that all of them were sent after the restart, so one dead stretch
  // does not restart the stream on every batch.
  if (records_since_restart_ >= kFloodRestartAfter &&
      std::all_of(update_records_.end() - static_cast<std::ptrdiff_t>(kFloodRestartAfter), update_records_.end(),
                  unacknowledged)) {
    // The restart names the number of the record that follows it in the same datagram, high byte
    // first: 300 is written as 1 and 44.
    datagram = {kStreamStartOpcode, kFloodUpdateStream, static_cast<std::uint8_t>(next_update_sequence_ >> 8),
                static_cast<std::uint8_t>(next_update_sequence_ & 0xFF)};
    records_since_restart_ = 0;
    ++stream_restarts_;
  }
  const Bytes record = Record(message, next_update_sequence_);
  datagram.insert(datagram.end(), record.begin(), record.end());
  // The third value is the time of the answer, 0 until OnFloodAnswer fills it in.
  update_records_.push_back({next_update_sequence_, now_ms_, 0});
  // A batch none of whose entities asks for a receipt gets none.
  if (std::any_of(batch.updates.begin(), batch.updates.end(),
                  [](const client::net::EntityUpdate& u) { return u.ack_requested; })) {
    // Logged under the batch's sequence, which receipts name, and not under the record number,
    // which acknowledgements name.
    update_receipts_.push_back({batch.sequence, now_ms_, 0});
  }
  ++records_since_restart_;
  ++next_update_sequence_;
  port_.SendDatagram(datagram);
}

void ScriptedServer::SendFlood() {
  flood_sent_at_ = now_ms_;
  next_flood_game_at_ = now_ms_ + kFloodGameIntervalMs;
  next_flood_batch_ = kPlayFirstBatch + 1;
  // The timer and the batch number are set before this, so the game goes on with or without the
  // burst.
  if (!options_.flood_burst) return;
  // The round brackets make kFloodMessagesPerDatagram copies of the one-byte message; braces would
  // make a datagram of two bytes.
  for (int i = 0; i < kFloodDatagrams; ++i) port_.SendDatagram(Bytes(kFloodMessagesPerDatagram, kUdpConfirmOpcode));
  const Bytes frame = client::net::FrameTcpPayload(Bytes{kUdpConfirmOpcode});
  Bytes stream;
  // The loop stops at the first size that reaches kFloodTcpBytes, so it overshoots by less than
  // one frame, and this room is enough without growing again.
  stream.reserve(kFloodTcpBytes + frame.size());
  while (stream.size() < kFloodTcpBytes) stream.insert(stream.end(), frame.begin(), frame.end());
  port_.SendStream(stream);
}

// The game after the flood: the two entities again, asking for receipts, and a ping.
void ScriptedServer::SendFloodGame() {
  client::net::Update batch;
  batch.sequence = next_flood_batch_++;
  batch.updates = {SeenEntity(kPlayHunterId, 8, 2, places_.hunter),
                   SeenEntity(kPlayHostileTankId, 0, 2, places_.hostile_tank)};
  SendUpdateBatch(batch);
  const auto time = static_cast<std::uint32_t>(now_ms_);
  // The time sent is also the ping's id: the client echoes it, and OnFloodAnswer finds the entry
  // by it.
  ping_requests_.push_back({time, now_ms_, 0});
  port_.SendDatagram(Ping(11, time));
}

// Acknowledgements of update records, receipts of batches and pings.
void ScriptedServer::OnFloodAnswer(const Bytes& datagram) {
  // Only an entry still open is marked, so a repeated answer does not change the time of the
  // first.
  const auto answer = [this](std::vector<FloodExchange>& exchanges, std::uint32_t id) {
    for (FloodExchange& exchange : exchanges) {
      if (exchange.id == id && exchange.answered_at == 0) exchange.answered_at = now_ms_;
    }
  };
  if (datagram[0] == 2 && datagram.size() >= 5 && datagram[1] == 1 && datagram[2] == kFloodUpdateStream) {
    // The acknowledged number sits in bytes 3 and 4: the answer 2, 1, stream, 1, 44 closes record
    // 300.
    answer(update_records_, FieldReader(datagram, 3).U16());
  } else if (datagram[0] == 12 && datagram.size() >= 5) {
    answer(ping_requests_, FieldReader(datagram, 1).U32());
  } else if (datagram[0] == 16 && datagram.size() >= 6) {
    answer(update_receipts_, FieldReader(datagram, 2).U32());
  }
}

// The skip starts where the world's ordered stream stands.
void ScriptedServer::StartSkipAhead() {
  skip_ = std::make_unique<SkipAhead>(kWorldGroup[0], next_record_sequence_);
  skip_started_at_ = now_ms_;
  // Both are due at once, so the first ping and batch go out with the first step of the skip.
  next_skip_ping_at_ = next_skip_batch_at_ = now_ms_;
}

void ScriptedServer::PlaySkipAhead() {
  if (!skip_->Over()) {
    const std::size_t sent = skip_->Datagrams().size();
    const Bytes due = skip_->Due(now_ms_);
    if (!due.empty()) port_.SendDatagram(due);
    // The list grows only when a new datagram was made; sending an old one again is not counted as
    // a round.
    if (skip_->Datagrams().size() > sent) ++message_flood_rounds_;
  }
  if (skip_->Over()) {
    // Done once, on the first poll that finds the skip over. The end time leaves kSkipAheadEndMs
    // for late answers, and the world's stream goes on from where the skip left its numbers.
    if (skip_session_end_at_ == 0) {
      skip_session_end_at_ = skip_->OverAt() + kSkipAheadEndMs;
      next_record_sequence_ = skip_->NextSequence();
    }
    return;
  }
  // Pings and batches run on beside the skip: their answers show whether the client still keeps up
  // while it works through the controls.
  if (now_ms_ >= next_skip_ping_at_) {
    next_skip_ping_at_ = now_ms_ + kSkipAheadPingMs;
    const auto time = static_cast<std::uint32_t>(now_ms_);
    ping_requests_.push_back({time, now_ms_, 0});
    port_.SendDatagram(Ping(11, time));
  }
  if (now_ms_ >= next_skip_batch_at_) {
    next_skip_batch_at_ = now_ms_ + kSkipAheadBatchMs;
    client::net::Update batch;
    batch.sequence = NextPlayStamp();
    batch.updates = {SeenEntity(kPlayHunterId, 8, 2, places_.hunter),
                     SeenEntity(kPlayHostileTankId, 0, 2, places_.hostile_tank)};
    SendUpdateBatch(batch);
  }
}

// Worked out afresh from the logs on each call, so it can be asked for while the skip still runs.
// Without a skip the result stays at its defaults.
SkipAheadResult ScriptedServer::SkipAheadFigures() const {
  SkipAheadResult r;
  if (!skip_) return r;
  r.ended = skip_session_end_at_ != 0 && now_ms_ >= skip_session_end_at_;
  r.datagrams = skip_->DatagramCount();
  r.acks_heard = skip_->AcksHeard();
  for (const SkipAheadDatagram& d : skip_->Datagrams()) {
    r.most_tries = std::max(r.most_tries, d.tries);
    // Each try sends all of the datagram's controls again, so one sent twice counts 2 *
    // kSkipAheadControls.
    r.controls_sent += static_cast<std::uint64_t>(d.tries) * kSkipAheadControls;
    // Not acknowledged yet: its tries count above, but it is neither whole nor part of the worst
    // time.
    if (d.acknowledged_at == 0) continue;
    ++r.whole;
    r.worst_ack_ms = std::max(r.worst_ack_ms, d.acknowledged_at - d.first_sent_at);
  }
  // What the game sent from the skip's start until it was over.
  const std::uint64_t until = skip_->Over() ? skip_->OverAt() : now_ms_;
  const auto count = [&](const std::vector<FloodExchange>& exchanges, std::size_t& all, std::size_t& unanswered,
                         std::uint64_t& worst) {
    for (const FloodExchange& e : exchanges) {
      // The logs also hold exchanges from before the skip and after it, which would blur its
      // figures.
      if (e.sent_at < skip_started_at_ || e.sent_at > until) continue;
      ++all;
      if (e.answered_at == 0) {
        ++unanswered;
      } else {
        worst = std::max(worst, e.answered_at - e.sent_at);
      }
    }
  };
  count(update_records_, r.records, r.records_unanswered, r.worst_record_ms);
  count(update_receipts_, r.receipts, r.receipts_unanswered, r.worst_receipt_ms);
  count(ping_requests_, r.pings, r.pings_unanswered, r.worst_ping_ms);
  return r;
}

// Each datagram may be sent again once, but nothing else may stay open. The test for 0 datagrams
// keeps a skip that sent nothing from passing because 0 equals 0.
bool SkipAheadResult::Answered() const {
  return whole == datagrams && datagrams != 0 && most_tries <= 2 && records_unanswered == 0 &&
         receipts_unanswered == 0 && pings_unanswered == 0;
}

// Pairs are printed as answered out of all: 10 records with 2 unanswered read as 8/10. snprintf
// cuts the text to the buffer and still ends it.
std::string SkipAheadLine(const SkipAheadResult& r) {
  char line[512];
  std::snprintf(line, sizeof line,
                "skip-ahead: %s datagrams=%zu/%zu most_tries=%d worst_ack_ms=%llu acks=%llu of_controls_sent=%llu "
                "records=%zu/%zu worst_record_ms=%llu receipts=%zu/%zu worst_receipt_ms=%llu pings=%zu/%zu "
                "worst_ping_ms=%llu",
                !r.ended       ? "unfinished"
                : r.Answered() ? "answered"
                               : "not answered",
                r.whole, r.datagrams, r.most_tries, static_cast<unsigned long long>(r.worst_ack_ms),
                static_cast<unsigned long long>(r.acks_heard), static_cast<unsigned long long>(r.controls_sent),
                r.records - r.records_unanswered, r.records, static_cast<unsigned long long>(r.worst_record_ms),
                r.receipts - r.receipts_unanswered, r.receipts, static_cast<unsigned long long>(r.worst_receipt_ms),
                r.pings - r.pings_unanswered, r.pings, static_cast<unsigned long long>(r.worst_ping_ms));
  return line;
}

// Stamps follow the clock in milliseconds from the spawn batch's sequence, kPlaySpawnBatch + 40,
// and always rise. 100 ms after the spawn the first call gives kPlaySpawnBatch + 140; a second
// call in the same millisecond gives one more, not the same again.
std::uint32_t ScriptedServer::NextPlayStamp() {
  const auto clock = static_cast<std::uint32_t>(kPlaySpawnBatch + 40 + (now_ms_ - spawned_at_));
  last_play_stamp_ = std::max(clock, last_play_stamp_ + 1);
  return last_play_stamp_;
}

void ScriptedServer::AddOwnMotion(client::net::Update& batch) const {
  if (!options_.own_motion || own_vehicle_id_ == 0) return;
  auto own = std::find_if(batch.updates.begin(), batch.updates.end(),
                          [this](const client::net::EntityUpdate& u) { return u.entity_id == own_vehicle_id_; });
  if (own == batch.updates.end()) {
    client::net::EntityUpdate motion;
    motion.entity_id = own_vehicle_id_;
    // insert may move the entries, so the iterator is taken from what it returns.
    own = batch.updates.insert(batch.updates.end(), motion);
  }
  // Bits are added, not replaced, so an entry that already carries health keeps it. The vehicle is
  // reported standing at its place with no speed.
  own->component_mask |= kMotionComponents;
  own->position = places_.own_vehicle;
  own->velocity = protocol::Vector3{};
  own->angles = protocol::Vector3{};
}

// The new physics first, over TCP, which the client reads before the
// datagrams of the same moment; then the vehicle built under the old physics
// goes and a new one takes its place.
void ScriptedServer::SendLaterPhysicsSession() {
  SendTcp(StressPhysicsSession(*options_.later_physics_session));
  const std::uint32_t stamp = NextPlayStamp();
  client::net::Packet packet;
  packet.opcode = kDeleteObjectOpcode;
  protocol::DeleteObjectMessage deleted;
  deleted.sequence = stamp;
  deleted.objects = {{own_vehicle_id_, 0}};
  packet.message = deleted;
  port_.SendDatagram(protocol::testing::EncodeServerMessage(packet, *codec_));
  // Changed only after the delete is built with the old id. It is not 0, so SendOwnVehicle skips
  // its first-spawn part and does not start the timers and floods again.
  own_vehicle_id_ = kPlayRespawnedVehicleId;
  // The new vehicle's TANK is 20 newer than the delete and its first batch 60 newer, so neither
  // looks older than what removed the old one.
  SendOwnVehicle(stamp + 20);
}

void ScriptedServer::SendOwnVehicle(std::uint32_t sequence) {
  spawned_ = true;
  // An id of 0 means no vehicle has been sent to this client yet; the timers and floods start only
  // then.
  if (own_vehicle_id_ == 0) {
    own_vehicle_id_ = kPlayOwnVehicleId;
    // Must come before the stamps drawn below, which count from this time.
    spawned_at_ = now_ms_;
    // The later session is due at 1 at the earliest, since a due time of 0 would read as switched
    // off.
    if (options_.later_physics_session)
      later_physics_at_ = std::max<std::uint64_t>(now_ms_ + options_.later_physics_after_ms, 1);
    if (options_.own_motion) next_own_motion_at_ = now_ms_ + kOwnMotionIntervalMs;
    if (SkipAheadFlood()) {
      StartSkipAhead();
    } else if (message_flood_) {
      SendFloodMessages(message_flood_->Start(*codec_));
      SendFloodMessages(message_flood_->StartUnits(*codec_, NextPlayStamp()));
      last_play_stamp_ = std::max(last_play_stamp_, message_flood_->LastStamp());
      next_message_flood_at_ = now_ms_ + MessageFloodIntervalMs(message_flood_->Flood());
    }
  }
  protocol::TankMessage tank;
  tank.sequence = sequence;
  tank.vehicle_type = options_.own_vehicle_unit == 1 ? 1 : 0;
  tank.entity_id = own_vehicle_id_;
  tank.team = 1;
  tank.position = places_.own_vehicle;
  client::net::Packet packet;
  packet.opcode = kTankOpcode;
  packet.message = tank;
  port_.SendDatagram(protocol::testing::EncodeServerMessage(packet, *codec_));

  client::net::Update batch;
  batch.sequence = sequence + 40;
  // Keeps later stamps above this batch, whose sequence may run ahead of the clock.
  last_play_stamp_ = std::max(last_play_stamp_, batch.sequence);
  client::net::EntityUpdate own = PlayEntity(own_vehicle_id_, options_.own_vehicle_unit, 1, places_.own_vehicle);
  // No receipt is asked for, so with sequenced updates this batch adds nothing to the receipts
  // awaited.
  own.ack_requested = false;
  if (options_.refuel_pad) AddQuantities(own, 0, kRefuelTankLoad);
  batch.updates = {own};
  SendUpdateBatch(batch);
  if (options_.extreme_health) {
    // SendOwnHealth numbers its batches on from this one.
    health_batch_ = batch.sequence;
    next_health_at_ = now_ms_ + kExtremeHealthIntervalMs;
  }
}

// The TCP messages are framed and joined into one write, in their order. Datagrams go out as they
// are met, so one listed after a TCP message is still sent before it.
void ScriptedServer::SendFloodMessages(const std::vector<FloodMessage>& messages) {
  Bytes stream;
  for (const FloodMessage& message : messages) {
    if (!message.tcp) {
      port_.SendDatagram(message.bytes);
      continue;
    }
    const Bytes frame = client::net::FrameTcpPayload(message.bytes);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  if (!stream.empty()) port_.SendStream(stream);
}

// The own vehicle's health alone, low and high in turn.
void ScriptedServer::SendOwnHealth() {
  health_low_ = !health_low_;
  ++health_changes_;
  health_batch_ += static_cast<std::uint32_t>(kExtremeHealthIntervalMs);
  client::net::EntityUpdate own;
  own.entity_id = own_vehicle_id_;
  own.component_mask = 1u << 5;
  own.health = health_low_ ? kExtremeHealthLow : kExtremeHealthHigh;
  client::net::Update batch;
  batch.sequence = health_batch_;
  batch.updates = {own};
  AddOwnMotion(batch);
  client::net::Packet packet;
  packet.opcode = kUpdateArrayOpcode;
  packet.message = batch;
  port_.SendDatagram(protocol::testing::EncodeServerMessage(packet, *codec_));
}

// The header is the opcode, a 16-bit sequence and a 16-bit length that counts the 5 header bytes
// too; the caller has checked that those 5 are there. A length of 7 leaves 2 bytes, so the body is
// the opcode and those 2. A length that does not fit the datagram leaves the opcode alone.
void ScriptedServer::OnOrderedRequest(const Bytes& datagram) {
  const std::uint8_t opcode = datagram[0];
  const auto sequence = static_cast<std::uint16_t>((datagram[1] << 8) | datagram[2]);
  const std::size_t length = (std::size_t{datagram[3]} << 8) | datagram[4];
  // Acknowledged before the check for repeats: a client that sends a request again may have missed
  // the first acknowledgement, and would go on sending it without one.
  port_.SendDatagram(AckOf(opcode, sequence));
  for (const auto& seen : ordered_seen_) {
    if (seen.first == opcode && seen.second == sequence) return;
  }
  ordered_seen_.emplace_back(opcode, sequence);
  Bytes body{opcode};
  if (length >= 5 && length <= datagram.size())
    body.insert(body.end(), datagram.begin() + 5, datagram.begin() + static_cast<std::ptrdiff_t>(length));
  ordered_requests_.push_back(body);
  // A spawn request (37 with kind 0) gets the own vehicle; a team request
  // (kind 1, then the team) a place on the team and its spawn pad.
  if (opcode == 37 && body.size() > 1 && body[1] == 0 && !spawned_ && spawns_refused_ < options_.refused_spawns) {
    // Counted up to options_.refused_spawns; with 2 set, the third request passes on to the spawn
    // below.
    ++spawns_refused_;
    client::net::Packet packet;
    packet.opcode = 37;
    packet.message = protocol::ReincarnateMessage{5, ""};
    port_.SendDatagram(protocol::testing::EncodeServerMessage(packet, *codec_));
    return;
  }
  if (opcode == 37 && body.size() > 1 && body[1] == 0 && !spawned_) {
    if (Newer()) {
      // Accepted in the newer flavour's words: code 0.
      client::net::Packet packet;
      packet.opcode = 37;
      packet.message = protocol::ReincarnateMessage{0, ""};
      port_.SendDatagram(protocol::testing::EncodeServerMessage(packet, *codec_));
    }
    SendOwnVehicle(kPlaySpawnBatch);
    if (options_.refuel_pad) dock_at_ = now_ms_ + kNewerDockAfterMs;
    if (Newer()) {
      dock_at_ = now_ms_ + kNewerDockAfterMs;
      undock_at_ = now_ms_ + kNewerUndockAfterMs;
    }
  }
  // Six bytes are the opcode, the kind and a 32-bit team, which starts at byte 2. Teams other than
  // 1 and 2 are ignored.
  if (opcode == 37 && body.size() >= 6 && body[1] == 1) {
    FieldReader reader(body, 2);
    const std::uint32_t team = reader.U32();
    if (team == 1 || team == 2) JoinTeam(team);
  }
}

// Puts player 7, the player sent with the world, on the team in three messages: the roster entry,
// the stats with the same team, and a batch with the team's spawn pad.
void ScriptedServer::JoinTeam(std::uint32_t team) {
  client::net::Packet packet;
  packet.opcode = 26;
  protocol::AddToRosterMessage roster;
  roster.player_id = 7;
  roster.team = team;
  roster.name = "Player";
  packet.message = roster;
  port_.SendDatagram(protocol::testing::EncodeServerMessage(packet, *codec_));

  packet.opcode = 28;
  protocol::UpdateStatsMessage stats;
  stats.player_id = 7;
  stats.team = team;
  packet.message = stats;
  port_.SendDatagram(protocol::testing::EncodeServerMessage(packet, *codec_));

  packet.opcode = kUpdateArrayOpcode;
  client::net::Update batch;
  batch.sequence = kPlayTeamBatch;
  batch.updates = {PlayEntity(kPlaySpawnPadId, kSpawnPadUnit, static_cast<int>(team), places_.spawn_pad)};
  batch.updates.front().identity_flag = options_.lobby;
  if (options_.refuel_pad) {
    // A pad team of 0 in the options means the team the player joins.
    const std::uint32_t pad_team = options_.refuel_pad_team != 0 ? options_.refuel_pad_team : team;
    client::net::EntityUpdate pad =
        PlayEntity(kRefuelPadId, kRefuelPadUnit, static_cast<int>(pad_team), places_.refuel_pad);
    AddQuantities(pad, 2, kRefuelPadStock);
    batch.updates.push_back(pad);
  }
  // On the sequenced stream a plain batch would read as a broken record.
  if (SequencedUpdates()) {
    SendUpdateBatch(batch);
    return;
  }
  // This way does not pass through SendUpdateBatch, so the health has to be replaced here.
  SetPlayHealth(batch);
  packet.message = batch;
  port_.SendDatagram(protocol::testing::EncodeServerMessage(packet, *codec_));
}

// Each datagram is kept before it is looked at, even one that nothing answers. In play the ordered
// requests are taken out first, because they share one header and handler; the rest goes by its
// first byte.
void ScriptedServer::OnDatagram(const Bytes& datagram) {
  datagrams_.push_back(datagram);
  if (Playing() && datagram.size() >= 5) {
    for (const std::uint8_t opcode : kPlayRequestOpcodes) {
      if (datagram[0] == opcode) {
        OnOrderedRequest(datagram);
        return;
      }
    }
  }
  switch (datagram[0]) {
    case 19:  // link HELLO with the token
      if (datagram.size() > 1 && datagram[1] == 1) {
        FieldReader reader(datagram, 2);
        if (reader.String() == options_.link_token) port_.SendDatagram(Bytes{77});
      }
      return;
    case 3: {  // stream request
      // A route names a stream by its opcode, the first of the world group standing for the whole
      // group. The newer flavour asks for no order there, as its world goes out as plain messages
      // without numbers.
      std::vector<std::pair<std::uint8_t, std::uint8_t>> routes = {
          {kWorldGroup[0], Newer() ? kStreamUnreliable : kOrderedMode}};
      if (SequencedUpdates()) routes.emplace_back(kFloodUpdateStream, kSequencedMode);
      port_.SendDatagram(StreamGroups({Bytes(std::begin(kWorldGroup), std::end(kWorldGroup))}, routes));
      return;
    }
    case 2:  // the client's answer to the stream groups starts the world
      if (SequencedUpdates()) OnFloodAnswer(datagram);
      // The second byte tells the two uses of opcode 2 apart: 1 acknowledges a record of the
      // stream in byte 2, 0 answers the stream groups and starts the world below.
      if (skip_ && datagram.size() == 5 && datagram[1] == 1) {
        skip_->OnAck(datagram[2], static_cast<std::uint16_t>((datagram[3] << 8) | datagram[4]), now_ms_);
      }
      if (datagram.size() < 2 || datagram[1] != 0 || world_sent_) return;
      if (Newer()) {
        SendNewerWorld();
      } else {
        SendWorld();
      }
      return;
    case kWorldReadyOpcode: {
      if (datagram.size() < 5) return;
      const auto sequence = static_cast<std::uint16_t>((datagram[1] << 8) | datagram[2]);
      // Each copy is acknowledged, but world_ready_ counts a sequence once, so a resend does not
      // pass for a second world.
      port_.SendDatagram(AckOf(kWorldReadyOpcode, sequence));
      bool seen = false;
      for (const std::uint16_t s : world_ready_sequences_) seen = seen || s == sequence;
      if (!seen) {
        world_ready_sequences_.push_back(sequence);
        ++world_ready_;
      }
      return;
    }
    case 11: {  // PING_REQUEST: echo its time
      FieldReader reader(datagram, 1);
      const std::uint32_t time = reader.U32();
      port_.SendDatagram(Newer() ? ShortPing(12, time) : Ping(12, time));
      return;
    }
    case 9:
    case 10:
      ++inputs_;
      return;
    case 12:  // PING answering a PING_REQUEST
    case 16:  // receipts
      if (SequencedUpdates()) OnFloodAnswer(datagram);
      return;
    default:
      return;
  }
}

}  // namespace quorvel::tools::fake_server
