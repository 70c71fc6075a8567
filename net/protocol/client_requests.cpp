/*
 * Turns client requests into byte messages. Each message encoder fills a local BitWriter field by
 * field, in wire order, and hands it to PackMessage with the opcode; where arguments are limited,
 * the checks come before the first write. EncodeMarker instead appends to its caller's writer, so
 * both beacon messages share one marker body. Only the action encoder depends on connection state:
 * it takes field widths and scalar rules from the codec's current translation table.
 */
#include "net/protocol/client_requests.h"

#include <cmath>
#include <stdexcept>

namespace quorvel::server::protocol {
namespace {

// Indexes 4 and 8 to 21 travel as one bit; 1 to 3 and 5 to 7 are scalars. QuantizeActions repeats
// this split, so the two must change together.
bool IsBooleanAction(std::size_t i) { return i == 4 || i > 7; }

void WriteAction(const Codec& codec, BitWriter& writer, const ActionArray& actions, std::size_t i) {
  if (IsBooleanAction(i)) {
    writer.WriteBits(actions[i] != 0.0f ? 1 : 0, 1);  // NaN is non-zero
  } else {
    // QuantizeActions uses the same rows, 10 for index 5 and 11 for the rest, so its result
    // matches what is sent here.
    EncodeScalar(codec.Table()[i == 5 ? 10 : 11], writer, actions[i]);
  }
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::uint8_t>& OrderedRequestOpcodes() {
  static const std::vector<std::uint8_t> opcodes{32, 37, 38, 43, 46, 51, 59, 66, 71, 73};
  return opcodes;
}

Message EncodeActions(const Codec& codec, const ActionArray& actions, std::uint32_t sequence, bool dump,
                      std::span<const std::uint32_t> changed_ids) {
  // Index 0 is never sent, which leaves 21 of the 22 actions.
  if (changed_ids.size() > 21) throw std::invalid_argument("Too many changed actions");
  BitWriter writer;
  if (dump) {
    writer.WriteU32(sequence);
    writer.WriteU32(0);
    for (std::size_t i = 1; i < kActionCount; ++i) WriteAction(codec, writer, actions, i);
    return PackMessage(9, writer);
  }
  // All ids are checked up front because each one later indexes the action array. Repeated ids
  // pass and are written again.
  for (const std::uint32_t id : changed_ids) {
    if (id == 0 || id > 21) throw std::invalid_argument("Action ID out of range");
  }
  // The width follows the current table, so a TRANSLATION message can change it between calls.
  const std::uint32_t id_width = codec.Table()[15].prefix_bits;
  writer.WriteU8(static_cast<std::uint32_t>(changed_ids.size()));
  writer.WriteU32(sequence);
  writer.WriteU32(0);
  for (const std::uint32_t id : changed_ids) {
    writer.WriteBits(id, id_width);
    WriteAction(codec, writer, actions, id);
  }
  return PackMessage(10, writer);
}

Message EncodeStreamRequest(std::uint32_t time) {
  BitWriter writer;
  writer.WriteU32(time);
  writer.WriteU32(0);
  writer.WriteU32(1);
  writer.WriteString("Player requests");
  const auto& opcodes = OrderedRequestOpcodes();
  writer.WriteU32(static_cast<std::uint32_t>(opcodes.size()));
  for (const std::uint8_t opcode : opcodes) writer.WriteU32(opcode);
  // The same opcodes go out twice: first as the members of the one named group, then as routes
  // that pair each with a mode.
  writer.WriteU32(static_cast<std::uint32_t>(opcodes.size()));
  for (const std::uint8_t opcode : opcodes) {
    writer.WriteU32(opcode);
    writer.WriteU32(3);  // ordered
  }
  return PackMessage(3, writer);
}

Message EncodeReceipts(std::uint32_t sequence, std::span<const std::uint32_t> entity_ids) {
  const std::size_t n = entity_ids.size();
  if (n == 0 || n >= 256) throw std::invalid_argument("Invalid receipt count");
  BitWriter writer;
  // Rounds up to whole groups: 16 ids give (16 + 6) / 7 = 3 groups, of 7, 7 and 2. The limit of
  // 255 ids gives 37, which fits the byte.
  writer.WriteU8(static_cast<std::uint32_t>((n + 6) / 7));
  for (std::size_t first = 0; first < n; first += 7) {
    const std::size_t count = n - first < 7 ? n - first : 7;
    writer.WriteU32(sequence);
    // Groups stop at 7 because that is the largest count 3 bits can hold.
    writer.WriteBits(static_cast<std::uint32_t>(count), 3);
    for (std::size_t i = 0; i < count; ++i) writer.WriteU32(entity_ids[first + i]);
  }
  return PackMessage(16, writer);
}

Message EncodeChat(std::string_view text, std::uint32_t destination, std::uint32_t recipient) {
  if (destination > 6 || recipient > 65535 || text.empty() || text.size() > 240) {
    throw std::invalid_argument("Invalid chat destination or message length");
  }
  for (const char c : text) {
    // A byte of 0x80 or more is rejected whether char is signed (below 32) or unsigned (above
    // 126), so WriteString never has to replace one with '?' here.
    if (c < 32 || c > 126) throw std::invalid_argument("Chat must be printable ASCII");
  }
  BitWriter writer;
  writer.WriteU16(destination);
  writer.WriteU16(recipient);
  writer.WriteString(text);
  return PackMessage(32, writer);
}

Message EncodeLogin(std::uint32_t kind, std::string_view handle, std::string_view password) {
  if (kind < 1 || kind > 3) throw std::invalid_argument("Unsupported login request");
  BitWriter writer;
  writer.WriteU8(kind);
  writer.WriteString(handle);
  // Kind 1 ignores the password argument but still writes the field, so the layout is the same for
  // every kind.
  writer.WriteString(kind == 1 ? std::string_view() : password);
  return PackMessage(33, writer);
}

Message EncodeSpawnRequest(std::uint32_t a, std::uint32_t b) {
  BitWriter writer;
  writer.WriteU8(0);
  writer.WriteU32(a);
  writer.WriteU32(b);
  writer.WriteU32(0);
  writer.WriteU32(0);
  return PackMessage(37, writer);
}

Message EncodeTeamRequest(std::uint32_t team) {
  if (team > 2) throw std::invalid_argument("Team must be 0, 1 or 2");
  BitWriter writer;
  // Opcode 37 is shared with EncodeSpawnRequest; this first byte tells them apart, 0 there and 1
  // here.
  writer.WriteU8(1);
  writer.WriteU32(team);
  writer.WriteU32(0);
  return PackMessage(37, writer);
}

Message EncodeRetarget(std::int64_t target_id) {
  BitWriter writer;
  writer.WriteU8(0);
  // Zero and negative ids all mean no target.
  writer.WriteU32(target_id <= 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(target_id));
  return PackMessage(38, writer);
}

Message EncodeDropRequest(std::uint32_t value) {
  BitWriter writer;
  // Only the low byte is kept: 300 is sent as 44.
  writer.WriteU32(value & 0xFFu);
  return PackMessage(43, writer);
}

Message EncodeWeaponDemand(std::uint32_t slot, std::int32_t demand) {
  const bool known = demand == 1 || demand == -1 || demand == 9999 || demand == -9999;
  if (slot >= 13 || !known) throw std::invalid_argument("Invalid weapon demand");
  BitWriter writer;
  writer.WriteU8(0);
  writer.WriteU32(slot);
  // Negative demands go out in two's complement, so -1 becomes 0xFFFFFFFF.
  writer.WriteU32(static_cast<std::uint32_t>(demand));
  return PackMessage(46, writer);
}

void EncodeMarker(const MapMarker& marker, BitWriter& writer) {
  if (marker.title.size() > 128 || marker.comment.size() > 512) {
    throw std::invalid_argument("Marker text is too long");
  }
  for (const float v : {marker.position.x, marker.position.y, marker.position.z}) {
    // NaN needs the isfinite test, since comparing it with the limit is false. The limit keeps
    // WriteFixed16 from throwing: 32767 * 65536 = 2147418112, just under the int32 maximum.
    if (!std::isfinite(v) || std::fabs(v) > 32767.0f) {
      throw std::invalid_argument("Marker position is outside the world coordinate range");
    }
  }
  writer.WriteFixed16(marker.position.x);
  writer.WriteFixed16(marker.position.y);
  writer.WriteFixed16(marker.position.z);
  writer.WriteString(marker.title);
  writer.WriteString(marker.comment);
}

Message EncodeBeaconRequest(const MapMarker& marker) {
  if (marker.kind != 0 && marker.kind != 1 && marker.kind != 3) {
    throw std::invalid_argument("Invalid player marker kind");
  }
  BitWriter writer;
  writer.WriteU32(static_cast<std::uint32_t>(marker.kind));
  EncodeMarker(marker, writer);
  return PackMessage(58, writer);
}

Message EncodeBeaconModify(const MapMarker& marker, bool remove) {
  BitWriter writer;
  writer.WriteU32(static_cast<std::uint32_t>(marker.id));
  writer.WriteU8(remove ? 0 : 1);
  // A removal still carries a full marker body, filled from a default marker, so only the id of
  // the given marker is used and its text and position are not checked.
  EncodeMarker(remove ? MapMarker{} : marker, writer);
  return PackMessage(59, writer);
}

Message EncodeBandwidthTier(std::uint32_t tier) {
  if (tier > 4) throw std::invalid_argument("Bandwidth tier must be from 0 to 4");
  BitWriter writer;
  writer.WriteU32(tier);
  return PackMessage(78, writer);
}

Message EncodeHello() {
  BitWriter writer;
  writer.WriteU8(0);
  writer.WriteU32(20105);
  return PackMessage(19, writer);
}

Message EncodeClientOption(std::string_view name, std::string_view text, std::uint32_t value) {
  BitWriter writer;
  writer.WriteString(name);
  writer.WriteString(text);
  writer.WriteU32(value);
  return PackMessage(84, writer);
}

Message EncodeDatagramHello(std::string_view link_token) {
  BitWriter writer;
  // EncodeHello uses the same opcode with 0 in this byte and a number in place of the token.
  writer.WriteU8(1);
  writer.WriteString(link_token);
  return PackMessage(19, writer);
}

Message EncodeStreamGroupsAck(std::uint32_t ms_since_connect) {
  BitWriter writer;
  writer.WriteU8(0);
  writer.WriteU32(ms_since_connect);
  return PackMessage(2, writer);
}

Message EncodeRecordAck(std::uint8_t stream_opcode, std::uint16_t sequence) {
  BitWriter writer;
  // Kind 1 names a stream and a sequence, while EncodeStreamGroupsAck sends kind 0 with a time.
  // ReadAck in the codec reads the same two layouts.
  writer.WriteU8(1);
  writer.WriteU8(stream_opcode);
  writer.WriteU16(sequence);
  return PackMessage(2, writer);
}

// The caller picks the opcode; the body is the same for each, a time followed by a zero word.
Message EncodePing(std::uint8_t opcode, std::uint32_t time) {
  BitWriter writer;
  writer.WriteU32(time);
  writer.WriteU32(0);
  return PackMessage(opcode, writer);
}

Message EncodeWorldReady() {
  BitWriter writer;
  writer.WriteU32(1);
  return PackMessage(51, writer);
}

Message EncodeWantUpdates(std::uint32_t value) {
  BitWriter writer;
  writer.WriteU32(value);
  return PackMessage(57, writer);
}

}  // namespace quorvel::server::protocol
