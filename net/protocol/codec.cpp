// Layouts of the server messages after the opcode byte (types of
// bit_reader.h; entity messages in entity_update.h, BEHAVIOR in
// behavior_message.h, opcode 86 in physics_session.h):
//   2 ACK: uint8 kind; 0: uint32 value; 1: uint8 stream, uint16 sequence;
//          2: uint32 value, uint8 stream, uint16 sequence
//   3 stream groups: uint32 time; uint32 value; count(87) groups {string,
//          count(87) x count(86) opcode}; count(87) routes {count(86) opcode,
//          count(3) mode}
//   11, 12 PING: uint32 time; [uint32 value]
//   17 HUD, 35 MOTD, 62 LOAD_STATUS: string
//   19 HELLO: uint8 kind; 0: uint32; 1: uint16 port, uint16 n <= 64, n strings;
//          2: string token
//   20 HIDE: uint32 sequence; uint8 n < 128; n uint32
//   21 DELETE: uint32 sequence; uint8 n; n {uint32 id, uint8}
//   22 WORLD_STATS: string map; uint8 columns; uint8 rows; fixed16
//   23 PLAYER: uint32; bool8
//   26 ADD_TO_ROSTER: uint32 id; uint32; uint16 team; uint16; string name;
//          string; uint16 kills; uint16 deaths; fixed16; uint32 ranking id
//   27, 29, 61: uint32
//   28 UPDATE_STATS: uint32 id; uint32; uint16 team; uint16; uint16 kills;
//          uint16 deaths; uint16 current kills; 2 fixed16; uint32 ranking id
//   30 BIRTH: 2 uint32
//   31 COMM: i16 kind; uint32 sender; i16; uint32; string
//   34 LOGIN_STATUS: bool8 flag; uint8 status
//   37 REINCARNATE: uint8 code; [string]
//   39 SHIP_STATUS: uint32 id; i16; string
//   40 TEAM_INFO: 2 x {uint8, 5 strings}
//   41 CARRYING: uint32 player; bool8; uint8; uint8 item
//   42 UPLINK: uint8 slot; uint32 carrier; uint32 state
//   44 SPACE_MAP: count(4096) pairs of int8
//   45 SUPPLY_SHIP: 3 uint32; 4 x 2 uint32; uint8 mode
//   47 GAME_CLOCK: uint32; bool8; 2 uint32
//   48 WARP_STATUS: 3 uint32; rows x columns bytes, row by row
//   49 CONTINUOUS_SOUND: uint32; bool8
//   50 TRANSLATION: 28 rows (translation.h)
//   54 STRING_VALUE: uint32 id; count(10240) bytes
//   55 VERSION_ERROR: 2 uint32
//   56 DOCKING: uint32 sequence; i32 pad; bool8
//   60 BEACON_STATUS: uint32 kind; uint32 id; uint32; vector16; 3 strings;
//          2 uint32; uint8 team
//   65 SESSION_END: uint8 flag; string when the flag is set
//   78 BANDWIDTH_TIER: uint32; bool8
//   80 RANKING_TABLE: count(1999) rows {uint32 id; fixed16; 2 strings}
// Every layout is followed by 0..7 zero bits; other opcodes are raw.

#include "net/protocol/codec.h"

#include <algorithm>

#include "net/protocol/protocol_errors.h"

namespace quorvel::server::protocol {
namespace {

using client::net::Packet;

AckMessage ReadAck(BitReader& r) {
  AckMessage m;
  m.kind = r.ReadU8();
  switch (m.kind) {
    case 0:
      m.value = r.ReadU32();
      break;
    case 1:
      m.stream_opcode = r.ReadU8();
      m.sequence = r.ReadU16();
      break;
    case 2:
      m.value = r.ReadU32();
      m.stream_opcode = r.ReadU8();
      m.sequence = r.ReadU16();
      break;
    default:
      throw DecodeError("Unknown ACK subcommand");
  }
  return m;
}

StreamGroupsMessage ReadStreamGroups(BitReader& r) {
  StreamGroupsMessage m;
  m.time = r.ReadU32();
  m.value = r.ReadU32();
  const std::uint32_t groups = ReadCount(r, 87);
  for (std::uint32_t g = 0; g < groups; ++g) {
    r.ReadString();
    StreamGroup group;
    const std::uint32_t members = ReadCount(r, 87);
    for (std::uint32_t i = 0; i < members; ++i) group.opcodes.push_back(static_cast<std::uint8_t>(ReadCount(r, 86)));
    m.groups.push_back(std::move(group));
  }
  const std::uint32_t routes = ReadCount(r, 87);
  for (std::uint32_t i = 0; i < routes; ++i) {
    StreamRoute route;
    route.opcode = static_cast<std::uint8_t>(ReadCount(r, 86));
    route.mode = static_cast<std::uint8_t>(ReadCount(r, 3));
    m.routes.push_back(route);
  }
  return m;
}

HelloMessage ReadHello(BitReader& r) {
  HelloMessage m;
  m.kind = r.ReadU8();
  if (m.kind == 0) {
    m.value = r.ReadU32();
  } else if (m.kind == 1) {
    m.udp_port = r.ReadU16();
    const std::uint32_t count = r.ReadU16();
    if (count > 64) throw DecodeError("Too many advertised addresses");
    for (std::uint32_t i = 0; i < count; ++i) m.addresses.push_back(r.ReadString());
  } else if (m.kind == 2) {
    m.link_token = r.ReadString();
  }
  return m;
}

HideObjectMessage ReadHide(BitReader& r) {
  HideObjectMessage m;
  m.sequence = r.ReadU32();
  const std::uint32_t count = r.ReadU8();
  if (count >= 128) throw DecodeError("Unsupported negative HIDE count");
  for (std::uint32_t i = 0; i < count; ++i) m.entity_ids.push_back(r.ReadU32());
  return m;
}

DeleteObjectMessage ReadDelete(BitReader& r) {
  DeleteObjectMessage m;
  m.sequence = r.ReadU32();
  const std::uint32_t count = r.ReadU8();
  for (std::uint32_t i = 0; i < count; ++i) {
    DeletedObject object;
    object.entity_id = r.ReadU32();
    object.value = r.ReadU8();
    m.objects.push_back(object);
  }
  return m;
}

WorldStatsMessage ReadWorldStats(BitReader& r) {
  WorldStatsMessage m;
  m.map_name = r.ReadString();
  m.grid_columns = r.ReadU8();
  m.grid_rows = r.ReadU8();
  m.value = ReadFixed16(r);
  return m;
}

AddToRosterMessage ReadAddToRoster(BitReader& r) {
  AddToRosterMessage m;
  m.player_id = r.ReadU32();
  m.value = r.ReadU32();
  m.team = r.ReadU16();
  r.ReadU16();
  m.name = r.ReadString();
  m.second_text = r.ReadString();
  m.kills = r.ReadU16();
  m.deaths = r.ReadU16();
  ReadFixed16(r);
  m.ranking_id = r.ReadU32();
  return m;
}

UpdateStatsMessage ReadUpdateStats(BitReader& r) {
  UpdateStatsMessage m;
  m.player_id = r.ReadU32();
  r.ReadU32();
  m.team = r.ReadU16();
  r.ReadU16();
  m.kills = r.ReadU16();
  m.deaths = r.ReadU16();
  m.current_kills = r.ReadU16();
  m.first_score = ReadFixed16(r);
  m.second_score = ReadFixed16(r);
  m.ranking_id = r.ReadU32();
  return m;
}

CommMessage ReadComm(BitReader& r) {
  CommMessage m;
  m.kind = r.ReadI16();
  m.sender_player_id = r.ReadU32();
  m.value = r.ReadI16();
  m.value2 = r.ReadU32();
  m.text = r.ReadString();
  return m;
}

TeamInfoMessage ReadTeamInfo(BitReader& r) {
  TeamInfoMessage m;
  for (TeamRecord& team : m.teams) {
    team.value = r.ReadU8();
    for (std::string& text : team.texts) text = r.ReadString();
  }
  return m;
}

SupplyShipInfoMessage ReadSupplyShip(BitReader& r) {
  SupplyShipInfoMessage m;
  m.ship_id = r.ReadU32();
  m.value = r.ReadU32();
  m.status = r.ReadU32();
  for (SupplyShipJob& job : m.jobs) {
    job.job = r.ReadU32();
    job.value = r.ReadU32();
  }
  m.mode = r.ReadU8();
  return m;
}

WarpStatusMessage ReadWarpStatus(BitReader& r, std::uint32_t columns, std::uint32_t rows) {
  WarpStatusMessage m;
  for (std::uint32_t& v : m.values) v = r.ReadU32();
  m.cells.assign(std::size_t{columns} * rows, 0);
  for (std::uint32_t row = 0; row < rows; ++row) {
    for (std::uint32_t column = 0; column < columns; ++column) {
      m.cells[std::size_t{column} * rows + row] = r.ReadU8();
    }
  }
  return m;
}

StringValueMessage ReadStringValue(BitReader& r) {
  StringValueMessage m;
  m.id = r.ReadU32();
  const std::uint32_t count = ReadCount(r, 10240);
  if (std::uint64_t{count} * 8 > r.BitsLeft()) throw DecodeError("packet ended inside a field");
  m.bytes.resize(count);
  for (std::uint8_t& b : m.bytes) b = static_cast<std::uint8_t>(r.ReadU8());
  return m;
}

SpaceMapUpdateMessage ReadSpaceMap(BitReader& r) {
  SpaceMapUpdateMessage m;
  const std::uint32_t count = ReadCount(r, 4096);
  if (std::uint64_t{count} * 16 > r.BitsLeft()) throw DecodeError("packet ended inside a field");
  m.pairs.resize(count);
  for (auto& [a, b] : m.pairs) {
    a = static_cast<std::int8_t>(static_cast<std::uint8_t>(r.ReadU8()));
    b = static_cast<std::int8_t>(static_cast<std::uint8_t>(r.ReadU8()));
  }
  return m;
}

BeaconStatusMessage ReadBeaconStatus(BitReader& r) {
  BeaconStatusMessage m;
  m.kind = static_cast<std::int32_t>(r.ReadU32());
  m.id = static_cast<std::int32_t>(r.ReadU32());
  m.value_a = static_cast<std::int32_t>(r.ReadU32());
  m.position = ReadVector3Fixed(r);
  m.title = r.ReadString();
  m.comment = r.ReadString();
  m.author = r.ReadString();
  m.value_b = static_cast<std::int32_t>(r.ReadU32());
  m.value_c = static_cast<std::int32_t>(r.ReadU32());
  m.team = static_cast<std::int32_t>(r.ReadU8());
  return m;
}

TranslationMessage ReadTranslationMessage(BitReader& r) {
  TranslationMessage m;
  for (Translation& row : m.table.rows) row = ReadTranslation(r);
  return m;
}

RankingTableMessage ReadRankingTable(BitReader& r) {
  RankingTableMessage m;
  const std::uint32_t count = ReadCount(r, 1999);
  for (std::uint32_t i = 0; i < count; ++i) {
    RankingRow row;
    row.id = r.ReadU32();
    row.value = ReadFixed16(r);
    row.name = r.ReadString();
    row.label = r.ReadString();
    m.rows.push_back(std::move(row));
  }
  return m;
}

PingMessage ReadPing(BitReader& r) {
  PingMessage m;
  m.time = r.ReadU32();
  if (r.BitsLeft() >= 32) m.value = r.ReadU32();
  return m;
}

PlayerMessage ReadPlayer(BitReader& r) {
  PlayerMessage m;
  m.local_player_id = r.ReadU32();
  m.guest = r.ReadBool8();
  return m;
}

BirthNoticeMessage ReadBirth(BitReader& r) {
  BirthNoticeMessage m;
  m.player_id = r.ReadU32();
  m.value = r.ReadU32();
  return m;
}

LoginStatusMessage ReadLoginStatus(BitReader& r) {
  LoginStatusMessage m;
  m.flag = r.ReadBool8();
  m.status = r.ReadU8();
  return m;
}

ReincarnateMessage ReadReincarnate(BitReader& r) {
  ReincarnateMessage m;
  m.code = r.ReadU8();
  if (r.BitsLeft() >= 16) m.text = r.ReadString();
  return m;
}

ShipStatusMessage ReadShipStatus(BitReader& r) {
  ShipStatusMessage m;
  m.entity_id = r.ReadU32();
  m.value = r.ReadI16();
  m.text = r.ReadString();
  return m;
}

CarryingInfoMessage ReadCarrying(BitReader& r) {
  CarryingInfoMessage m;
  m.player_id = r.ReadU32();
  m.carrying = r.ReadBool8();
  m.value = r.ReadU8();
  m.item = r.ReadU8();
  return m;
}

UplinkInfoMessage ReadUplink(BitReader& r) {
  UplinkInfoMessage m;
  m.slot = r.ReadU8();
  m.carrier = r.ReadU32();
  m.state = r.ReadU32();
  return m;
}

GameClockMessage ReadGameClock(BitReader& r) {
  GameClockMessage m;
  m.id = r.ReadU32();
  m.flag = r.ReadBool8();
  m.value_a = r.ReadU32();
  m.value_b = r.ReadU32();
  return m;
}

ContinuousSoundMessage ReadContinuousSound(BitReader& r) {
  ContinuousSoundMessage m;
  m.sound_id = r.ReadU32();
  m.on = r.ReadBool8();
  return m;
}

VersionErrorMessage ReadVersionError(BitReader& r) {
  VersionErrorMessage m;
  m.version_a = r.ReadU32();
  m.version_b = r.ReadU32();
  return m;
}

DockingMessage ReadDocking(BitReader& r) {
  DockingMessage m;
  m.sequence = r.ReadU32();
  m.pad = r.ReadI32();
  m.docked = r.ReadBool8();
  return m;
}

SessionEndMessage ReadSessionEnd(BitReader& r) {
  SessionEndMessage m;
  m.flag = r.ReadU8() != 0;
  if (m.flag) m.text = r.ReadString();
  return m;
}

BandwidthTierMessage ReadBandwidthTier(BitReader& r) {
  BandwidthTierMessage m;
  m.tier = r.ReadU32();
  m.accepted = r.ReadBool8();
  return m;
}

// The body of every opcode with a layout; false for the raw ones.
bool ReadLaidOut(const Codec& codec, std::uint8_t opcode, BitReader& r, ServerMessage& m) {
  switch (opcode) {
    case 2:
      m = ReadAck(r);
      break;
    case 3:
      m = ReadStreamGroups(r);
      break;
    case 11:
    case 12:
      m = ReadPing(r);
      break;
    case 13:
      m = ReadTransientArray(codec, r);
      break;
    case 14:
      m = ReadUpdate(codec, r, false);
      break;
    case 15:
      m = ReadUpdate(codec, r, true);
      break;
    case 17:
      m = HudMessage{r.ReadString()};
      break;
    case 19:
      m = ReadHello(r);
      break;
    case 20:
      m = ReadHide(r);
      break;
    case 21:
      m = ReadDelete(r);
      break;
    case 22:
      m = ReadWorldStats(r);
      break;
    case 23:
      m = ReadPlayer(r);
      break;
    case 24:
      m = ReadTank(codec, r);
      break;
    case 26:
      m = ReadAddToRoster(r);
      break;
    case 27:
      m = RemoveFromRosterMessage{r.ReadU32()};
      break;
    case 28:
      m = ReadUpdateStats(r);
      break;
    case 29:
      m = DeathNoticeMessage{r.ReadU32()};
      break;
    case 30:
      m = ReadBirth(r);
      break;
    case 31:
      m = ReadComm(r);
      break;
    case 34:
      m = ReadLoginStatus(r);
      break;
    case 35:
      m = MotdMessage{r.ReadString()};
      break;
    case 36:
      m = ReadBehavior(r);
      break;
    case 37:
      m = ReadReincarnate(r);
      break;
    case 39:
      m = ReadShipStatus(r);
      break;
    case 40:
      m = ReadTeamInfo(r);
      break;
    case 41:
      m = ReadCarrying(r);
      break;
    case 42:
      m = ReadUplink(r);
      break;
    case 44:
      m = ReadSpaceMap(r);
      break;
    case 45:
      m = ReadSupplyShip(r);
      break;
    case 47:
      m = ReadGameClock(r);
      break;
    case 48:
      m = ReadWarpStatus(r, codec.GridColumns(), codec.GridRows());
      break;
    case 49:
      m = ReadContinuousSound(r);
      break;
    case 50:
      m = ReadTranslationMessage(r);
      break;
    case 54:
      m = ReadStringValue(r);
      break;
    case 55:
      m = ReadVersionError(r);
      break;
    case 56:
      m = ReadDocking(r);
      break;
    case 60:
      m = ReadBeaconStatus(r);
      break;
    case 61:
      m = BeaconDeleteMessage{r.ReadU32()};
      break;
    case 62:
      m = LoadStatusMessage{r.ReadString()};
      break;
    case 65:
      m = ReadSessionEnd(r);
      break;
    case 78:
      m = ReadBandwidthTier(r);
      break;
    case 80:
      m = ReadRankingTable(r);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace

Packet Codec::Decode(std::span<const std::uint8_t> bytes) {
  BitReader r(bytes);
  Packet packet;
  packet.opcode = static_cast<std::uint8_t>(r.ReadU8());
  if (packet.opcode == 86) {
    packet.message = ReadPhysicsSession(bytes);
    return packet;
  }
  ServerMessage& m = packet.message;
  if (!ReadLaidOut(*this, packet.opcode, r, m)) {
    m = RawMessage{std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end())};
    return packet;
  }
  r.ExpectEnd();
  Remember(m);
  return packet;
}

void Codec::Remember(const ServerMessage& m) {
  if (const auto* behavior = std::get_if<Boxed<BehaviorMessage>>(&m)) {
    behavior_ = **behavior;
  } else if (const auto* translation = std::get_if<Boxed<TranslationMessage>>(&m)) {
    table_ = (*translation)->table;
  } else if (const auto* stats = std::get_if<WorldStatsMessage>(&m)) {
    const auto in_range = [](std::uint32_t v) { return v >= 1 && v <= 64; };
    if (!in_range(stats->grid_columns) || !in_range(stats->grid_rows)) {
      throw DecodeError("Unsupported strategic grid dimensions");
    }
    grid_columns_ = stats->grid_columns;
    grid_rows_ = stats->grid_rows;
  }
}

ActionArray QuantizeActions(const Codec& codec, const ActionArray& actions) {
  ActionArray out = actions;
  for (std::size_t i = 1; i < kActionCount; ++i) {
    if (i == 4 || i > 7) {
      out[i] = actions[i] != 0.0f ? 1.0f : 0.0f;  // NaN compares unequal: true
      continue;
    }
    const Translation& rule = codec.Table()[i == 5 ? 10 : 11];
    BitWriter writer;
    EncodeScalar(rule, writer, actions[i]);
    const std::vector<std::uint8_t> bytes = writer.Flush();
    BitReader reader(bytes);
    const float value = ReadScalar(rule, reader);
    out[i] = i == 5 ? std::clamp(value, 0.0f, 1.0f) : std::clamp(value, -1.0f, 1.0f);
  }
  return out;
}

}  // namespace quorvel::server::protocol
