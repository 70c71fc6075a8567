/*
 * Builds the byte messages the fake server sends, each as a fresh vector whose first byte is the
 * opcode. Most functions append fields in wire order through PutU16, PutU32 and PutString, which
 * write the high byte first, so the order of the calls is the message layout. NewerBehavior and
 * RefuelBehavior instead fill a BehaviorMessage and pass it to the test encoder. Record wraps a
 * finished message in a header with a sequence and a length. Nothing here keeps state between
 * calls.
 */
#include "tools/fake_game_server/server_wire.h"

#include <bit>
#include <utility>

#include "net/protocol/codec.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/scripted_server.h"

namespace quorvel::tools::fake_server {
namespace {

// Sends the float's bit pattern unchanged, so 1.0F goes out as 3F 80 00 00.
void PutF32(Bytes& out, float value) { PutU32(out, std::bit_cast<std::uint32_t>(value)); }

// The high word goes first, keeping all eight bytes big-endian as one 64-bit field.
void PutF64(Bytes& out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  PutU32(out, static_cast<std::uint32_t>(bits >> 32));
  PutU32(out, static_cast<std::uint32_t>(bits));
}

// A sample count, then that many floats: 10 bytes. The count must change along with the samples
// written.
void PutCurve(Bytes& out) {
  PutU16(out, 2);
  PutF32(out, 1.0F);
  PutF32(out, 1.0F);
}

void PutFeedbackTable(Bytes& out) {
  for (int i = 0; i < 5; ++i) PutF32(out, 1.0F);
  out.push_back(0);  // use_damper
  for (int i = 0; i < 4; ++i) PutCurve(out);
}

// Comes to 373 bytes: 136 of doubles, 24 of floats, two feedback tables of 61, five curves of 10,
// 40 of floats and the flag. There are no field tags, so a wrong loop count shifts whatever
// follows.
void PutMovementTuning(Bytes& out) {
  for (int i = 0; i < 17; ++i) PutF64(out, 1.0);
  for (int i = 0; i < 6; ++i) PutF32(out, 1.0F);
  PutFeedbackTable(out);
  PutFeedbackTable(out);
  for (int i = 0; i < 5; ++i) PutCurve(out);
  for (int i = 0; i < 10; ++i) PutF32(out, 1.0F);
  out.push_back(0);  // degen_on_slope
}

}  // namespace

// Takes 32 bits but keeps the low 16; higher bits are dropped silently.
void PutU16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void PutU32(Bytes& out, std::uint32_t value) {
  PutU16(out, value >> 16);
  PutU16(out, value & 0xFFFF);
}

// The count includes the closing zero, so "" is written as 0, 1, 0 and "abc" as 0, 4, the letters,
// 0. It fits 16 bits for texts of up to 65534 bytes.
void PutString(Bytes& out, const std::string& text) {
  PutU16(out, static_cast<std::uint32_t>(text.size() + 1));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

Bytes HelloUdpPort(std::uint16_t port) {
  Bytes m{19, 1};
  PutU16(m, port);
  PutU16(m, 0);
  return m;
}

Bytes HelloToken(const std::string& token) {
  Bytes m{19, 2};
  PutString(m, token);
  return m;
}

Bytes HelloSessionStart() { return Bytes{19, 3}; }

Bytes LoginStatus(std::uint8_t status) { return Bytes{34, 1, status}; }

Bytes VersionError(std::uint32_t first, std::uint32_t second) {
  Bytes m{55};
  PutU32(m, first);
  PutU32(m, second);
  return m;
}

Bytes SessionEnd(const std::string& text) {
  Bytes m{65, 1};
  PutString(m, text);
  return m;
}

Bytes Player(std::uint32_t local_player_id, bool guest) {
  Bytes m{23};
  PutU32(m, local_player_id);
  m.push_back(guest ? 1 : 0);
  return m;
}

Bytes WorldStats(const std::string& map_name, std::uint8_t columns, std::uint8_t rows) {
  Bytes m{22};
  PutString(m, map_name);
  m.push_back(columns);
  m.push_back(rows);
  PutU32(m, 0);  // fixed16 value
  return m;
}

Bytes Behavior() {
  // 95 bytes of rules, 4 x 13 weapon slots of 45 bytes, 39 unit entries of 12,
  // 2 entries of 36, 4 empty item lists of 8, then 27 x fixed16.
  constexpr std::size_t kBody = 95 + 4 * 13 * 45 + 39 * 12 + 2 * 36 + 4 * 8 + 27 * 4;
  // The sum is 95 + 2340 + 468 + 72 + 32 + 108 = 3115, plus one byte for the opcode. Zero-filling
  // also makes the list counts zero, which is why each empty list still takes its 8 bytes.
  Bytes m(1 + kBody, 0);
  m[0] = 36;
  return m;
}

// Writes 28 rules as three numbers and two strings, the start and the range. A value runs from the
// start down to start minus range: 4095.875 - 8191.75 = -4095.875.
Bytes Translation(const std::string& health_start, const std::string& health_range) {
  // Vectors of entity updates, per component: position, velocity, angles,
  // spin. Positions span the map in eighths of a unit (16-bit codes).
  const char* const vectors[4][2] = {{"4095.875", "8191.75"}, {"1000", "2000"}, {"6.3", "12.6"}, {"200", "400"}};
  Bytes m{50};
  for (int row = 0; row < 28; ++row) {
    // Rows 16 to 27 go through the four vectors three times; 16 is divisible by 4, so row % 4
    // begins at position.
    if (row >= 16) {
      PutU32(m, 2);  // prefix bits of a variable-width rule
      PutU32(m, 0);
      PutU32(m, 16);  // widest code
      PutString(m, vectors[row % 4][0]);
      PutString(m, vectors[row % 4][1]);
      continue;
    }
    PutU32(m, 16);  // prefix bits: the field width of a fixed-width rule
    PutU32(m, 0);
    PutU32(m, 0);  // maximum width 0: fixed width
    PutString(m, row == 5 ? health_start : "1");
    PutString(m, row == 5 ? health_range : "2");
  }
  return m;
}

// The tag and the optional last float hang on the same test, so a limit of 0 yields "WPC1" and no
// trailing field. Both tests must change together.
Bytes PhysicsSession(const std::string& physics_version, float maximum_visibility) {
  Bytes m{86};
  PutU32(m, maximum_visibility != 0.0F ? 0x57504332 : 0x57504331);  // "WPC2" carries the limit, "WPC1" none
  PutU32(m, 40);
  PutString(m, physics_version);
  PutString(m, "");
  PutMovementTuning(m);  // Tank
  PutMovementTuning(m);  // Scout
  // Each of the 16 entries takes 25 bytes: six floats and a flag.
  for (int jet = 0; jet < 16; ++jet) {
    for (int i = 0; i < 6; ++i) PutF32(m, 1.0F);
    m.push_back(0);
  }
  PutF32(m, 0.8F);
  PutF32(m, 0.8F);
  if (maximum_visibility != 0.0F) PutF32(m, maximum_visibility);
  return m;
}

// Both lists are preceded by their 32-bit counts, and the one-byte members, opcodes and modes are
// widened to 32 bits.
Bytes StreamGroups(const std::vector<std::vector<std::uint8_t>>& groups,
                   const std::vector<std::pair<std::uint8_t, std::uint8_t>>& routes) {
  Bytes m{3};
  PutU32(m, 0);
  PutU32(m, 0);
  PutU32(m, static_cast<std::uint32_t>(groups.size()));
  for (const auto& group : groups) {
    PutString(m, "group");
    PutU32(m, static_cast<std::uint32_t>(group.size()));
    for (const std::uint8_t member : group) PutU32(m, member);
  }
  PutU32(m, static_cast<std::uint32_t>(routes.size()));
  for (const auto& [opcode, mode] : routes) {
    PutU32(m, opcode);
    PutU32(m, mode);
  }
  return m;
}

Bytes RecordAck(std::uint8_t stream_opcode, std::uint16_t sequence) {
  Bytes m{2, 1, stream_opcode};
  PutU16(m, sequence);
  return m;
}

Bytes Ping(std::uint8_t opcode, std::uint32_t time) {
  Bytes m{opcode};
  PutU32(m, time);
  PutU32(m, 0);
  return m;
}

// The message must not be empty, since its first byte becomes the record's opcode. The length is
// the body (size - 1) plus the 5-byte header, hence size + 4: HelloSessionStart's two bytes become
// a record of length 6.
Bytes Record(const Bytes& message, std::uint16_t sequence) {
  Bytes record{message[0]};
  PutU16(record, sequence);
  PutU16(record, static_cast<std::uint32_t>(message.size() + 4));
  for (std::size_t i = 1; i < message.size(); ++i) record.push_back(message[i]);
  return record;
}

Bytes ShortPing(std::uint8_t opcode, std::uint32_t time) {
  Bytes m{opcode};
  PutU32(m, time);
  return m;
}

// The 0, 9 pair is the length of the whole message, seven bytes here and two of sequence. The last
// four bytes equal those RecordAck writes after its opcode.
Bytes WrappedAck(std::uint8_t stream_opcode, std::uint16_t sequence) {
  Bytes m{2, 2, 0, 0, 9, 1, stream_opcode};
  PutU16(m, sequence);
  return m;
}

namespace {

// Four downward jets at the corners of a body, as the server places them.
server::protocol::BehaviorItemList Jets(float front_x, float rear_x, float y, float z) {
  server::protocol::BehaviorItemList list;
  // Goes front pair first, then rear, with -y before y in each. The values are the position
  // followed by the direction (0, 0, -1).
  for (const auto& [x, side] : {std::pair{front_x, -y}, {front_x, y}, {rear_x, -y}, {rear_x, y}}) {
    server::protocol::BehaviorItem jet;
    jet.values = {x, side, z, 0.0f, 0.0f, -1.0f};
    list.items.push_back(jet);
  }
  return list;
}

}  // namespace

// Fields not set here keep the defaults of BehaviorMessage.
Bytes NewerBehavior() {
  namespace protocol = server::protocol;
  protocol::BehaviorMessage b;
  b.value_b = 160.0f;  // gravity
  // Ratio, minimum jet, jet response (e, f, g) and maximum fuel (i) per class.
  b.entries[0] = {1.0f, 1.0f, 0, 0, {0.8f, 0.05f, 1.3f}, 0, 33000};
  b.entries[1] = {1.0f, 1.0f, 0, 0, {0.8f, 0.15f, 1.1f}, 0, 13000};
  b.item_lists[0] = Jets(3.334503f, -4.604492f, 2.598495f, -1.306503f);
  b.item_lists[1] = Jets(2.886002f, -4.561996f, 2.476501f, -1.149994f);
  b.item_lists[2] = Jets(1.858429f, -2.070801f, 4.141632f, -1.433655f);
  b.item_lists[3] = Jets(1.173798f, -5.548828f, 3.894836f, -1.227142f);
  b.tail_a = {4.5f, 85.0f, 69.7f, 80.0f, 2000.0f, 3.25f, 1.0f};
  b.tail_b = {4.5f, 85.0f, 38.0f, 72.0f, 85.0f, 2000.0f, 4.9f, 3.5f, 1.0f};
  client::net::Packet packet;
  packet.opcode = 36;
  packet.message = protocol::Boxed<protocol::BehaviorMessage>(std::move(b));
  return protocol::testing::EncodeServerMessage(packet, protocol::Codec());
}

Bytes RefuelBehavior() {
  namespace protocol = server::protocol;
  protocol::BehaviorMessage b;
  b.entries[0].e = kRefuelTankCapacity;
  // Index i maps to slot 5 + i, so both mass tables need seven entries. At i = 6 slot 11 is filled
  // in table 0 alone.
  for (std::size_t i = 0; i < 7; ++i) {
    protocol::WeaponSlot slot;
    slot.available = 1;
    slot.flags[0] = 1;  // entity updates carry the slot's quantity
    slot.counts[1] = static_cast<std::uint32_t>(kRefuelFixedMass[i]);
    slot.counts[2] = static_cast<std::uint32_t>(kRefuelUnitMass[i]);
    b.weapon_tables[0][5 + i] = slot;
    if (i < 6) b.weapon_tables[2][5 + i] = slot;
  }
  client::net::Packet packet;
  packet.opcode = 36;
  packet.message = protocol::Boxed<protocol::BehaviorMessage>(std::move(b));
  return protocol::testing::EncodeServerMessage(packet, protocol::Codec());
}

}  // namespace quorvel::tools::fake_server
