/*
 * Turns one message structure into the bytes a server sends for it. EncodeServerMessage visits the
 * packet's message with Writer, whose overloads write the fields in wire order, and PackMessage
 * joins them with the opcode; physics sessions go through an encoder of their own. Quantised
 * fields take their widths and ranges from the codec's translation table, and weapon and grid
 * fields depend on its BEHAVIOR and grid size, so the reader needs a codec in the same state.
 * Input beyond a checked limit throws std::invalid_argument, and the half-written buffer is
 * dropped.
 */
#include "tests/support/server_message_encoder.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/protocol/bit_writer.h"

namespace quorvel::server::protocol::testing {
namespace {

using client::net::EntityUpdate;
using client::net::Packet;
using client::net::Update;

// A float read from 16.16 can round up to 32768.0, one step past the field:
// send the nearest value the field holds.
void WriteFixed(BitWriter& w, double v) {
  const double largest = 2147483647.0 / 65536.0;
  // Only the upper end is held back: 32768.0 would need 2147483648 steps of 1/65536, and the
  // field's largest is 2147483647. Lower values pass unchanged.
  w.WriteFixed16(v > largest ? largest : v);
}

// Quantises a value to a code of `width` bits. Code 0 is kept for exact zero; codes from 1 up
// count steps from `start` along the range. With width 8, start 100 and range 200 there are 254
// steps: 100 gives code 1, 20 gives 80 * 254 / 200 = 101.6, rounded to 102, so code 103, and -100
// gives 255.
std::uint32_t Code(const Translation& rule, std::uint32_t width, float value) {
  if (value == 0.0f) return 0;
  const std::uint64_t largest = (std::uint64_t{1} << width) - 1;
  const double steps = std::ldexp(1.0, static_cast<int>(width)) - 2.0;
  // A width of 1 has 2 - 2 = 0 steps, and a zero range would divide by zero below; code 1 then
  // stands for any value other than zero.
  if (steps == 0.0 || rule.range == 0.0) return 1;
  const double q = std::nearbyint((rule.start - static_cast<double>(value)) * steps / rule.range);
  // Written as a negation so that NaN is caught along with values on the wrong side of `start`.
  if (!(q >= 0.0)) return 1;
  // Clamps the far end before the cast, which is undefined for a double too large for the integer.
  // With width 8, a q of 254 or more gives 255.
  if (q >= static_cast<double>(largest - 1)) return static_cast<std::uint32_t>(largest);
  return static_cast<std::uint32_t>(q) + 1;
}

// The largest number of extra bits the prefix can name while base width plus extra bits stays
// within 32. With 4 prefix bits and a base of 20 it starts at 15, which makes 35, and comes down
// to 12. The sum is made in 64 bits so that it cannot wrap.
std::uint32_t WidestPrefix(const Translation& rule) {
  std::uint32_t e = rule.prefix_bits >= 32 ? 0xFFFFFFFFu : (1u << rule.prefix_bits) - 1;
  while (e > 0 && std::uint64_t{rule.base_width} + e > 32) --e;
  return e;
}

// A variable rule sends its count of extra bits first, then a code that much wider than the base.
// With a base of 8 and 3 prefix bits, that is a 7 in 3 bits and then 15 bits of code. Other rules
// send a code of the base width alone.
void WriteScalar(const Translation& rule, BitWriter& w, float value) {
  const std::uint32_t e = rule.IsVariable() ? WidestPrefix(rule) : 0;
  if (rule.IsVariable()) w.WriteBits(e, rule.prefix_bits);
  w.WriteBits(Code(rule, rule.base_width + e, value), rule.base_width + e);
}

// Looks for the extra bits whose step size equals one of the given steps, so that values already
// on that grid stay on it. With base 8 and range 1022, a step of 1.0 fails at 254 and 510 steps
// and matches at 1022, so e is 2 and each code is 10 bits wide. With no match the widest prefix
// stays.
void WriteVectorComponent(const Translation& rule, BitWriter& w, const Vector3& v, const Vector3& step) {
  std::uint32_t e = WidestPrefix(rule);
  for (std::uint32_t candidate = 0; candidate <= WidestPrefix(rule); ++candidate) {
    const double steps = std::ldexp(1.0, static_cast<int>(rule.base_width + candidate)) - 2.0;
    const float quantum = steps == 0.0 ? 0.0f : static_cast<float>(rule.range / steps);
    // The comparison is exact, so the given step must come from the same division rounded to
    // float. A zero quantum is passed over, or steps of zero would match it.
    if (quantum != 0.0f && (quantum == step.x || quantum == step.y || quantum == step.z)) {
      e = candidate;
      break;
    }
  }
  const std::uint32_t width = rule.base_width + e;
  // The field is `width` bits wide either way, but under a rule that is not variable the code is
  // scaled to the base width.
  const std::uint32_t decode_width = rule.IsVariable() ? width : rule.base_width;
  w.WriteBits(e, rule.prefix_bits);
  for (const float c : {v.x, v.y, v.z}) w.WriteBits(Code(rule, decode_width, c), width);
}

// A text as a server sends it: every byte as it is (0x80 and above too), then
// a zero byte; 4096 bytes, the most a reader takes, go without the zero byte,
// which only a text that does not end in one can do.
void WriteText(BitWriter& w, std::string_view text) {
  constexpr std::size_t kLongest = 4096;
  const bool terminated = text.size() < kLongest;
  // back() is reached only with exactly 4096 bytes, so it is not called on an empty text. A text
  // of that length ending in a zero byte is refused because its bytes would equal those of a
  // terminated text of 4095.
  if (!terminated && (text.size() > kLongest || text.back() == '\0')) {
    throw std::invalid_argument("a protocol string holds at most 4096 bytes");
  }
  // The length counts the zero byte: "abc" sends 4 and then four bytes, an empty text sends 1 and
  // a single zero, and a text of 4096 bytes sends 4096.
  w.WriteU16(static_cast<std::uint32_t>(text.size() + (terminated ? 1 : 0)));
  for (const char c : text) w.WriteU8(static_cast<std::uint8_t>(c));
  if (terminated) w.WriteU8(0);
}

void WriteFixedVector(BitWriter& w, const Vector3& v) {
  WriteFixed(w, v.x);
  WriteFixed(w, v.y);
  WriteFixed(w, v.z);
}

// Gives the BEHAVIOR message that says which slots a weapon table has. Callers have already
// written bits when this throws, so their buffer is of no use afterwards.
const BehaviorMessage& NeedBehavior(const Codec& codec, std::uint32_t g) {
  if (!codec.Behavior() || g >= kWeaponTables) {
    throw std::invalid_argument("weapon statistics need BEHAVIOR and a table 0..3");
  }
  return *codec.Behavior();
}

// One bit says whether statistics follow. The table number goes before the mask and the slot
// values because it decides which slots they belong to.
void WriteStatistics(const Codec& codec, BitWriter& w, const std::optional<VehicleStatistics>& stats) {
  w.WriteBits(stats ? 1 : 0, 1);
  if (!stats) return;
  const TranslationTable& t = codec.Table();
  const std::uint32_t g = stats->weapon_table;
  w.WriteBits(g, t[1].base_width);
  WriteScalar(t[5], w, stats->health);
  WriteScalar(t[8], w, stats->energy);
  const auto& slots = NeedBehavior(codec, g).weapon_tables[g];
  w.WriteBits(stats->weapon_mask, CountWeaponSlots(codec, g, 3));
  // No bit announces these two values: the reader has to know from its own BEHAVIOR that the slot
  // is enabled. Slot 4 goes before slot 1.
  if (slots[4].IsEnabled()) WriteScalar(t[13], w, stats->slot4_value);
  if (slots[1].IsEnabled()) WriteScalar(t[14], w, stats->slot1_value);
}

// Sends a mask for each of the flags 1 to 4, followed for flags 1 and 4 by the values of the slots
// set in it. A mask has one bit per enabled slot with the flag. If slots 0, 2 and 4 have flag 1
// and quantities are given for 2 and 4, the slots take bits 0, 1 and 2, the mask is 6, and those
// two quantities follow.
void WriteWeaponStatistics(const Codec& codec, BitWriter& w, const EntityUpdate& u) {
  const TranslationTable& t = codec.Table();
  const std::uint32_t g = static_cast<std::uint32_t>(u.weapon_table);
  w.WriteBits(g, t[1].base_width);
  const auto& slots = NeedBehavior(codec, g).weapon_tables[g];
  for (std::uint32_t p = 1; p <= 4; ++p) {
    const std::uint32_t n = CountWeaponSlots(codec, g, p);
    if (p == 3) {
      w.WriteBits(u.weapon_flag3_mask, n);
      continue;
    }
    std::uint32_t mask = 0;
    std::uint32_t bit = 0;
    std::vector<std::uint32_t> sent;
    for (std::uint32_t k = 0; k < kWeaponSlots; ++k) {
      if (!slots[k].IsEnabled() || !slots[k].HasFlag(p)) continue;
      // `weapon_flag2_slots` is indexed by slot number, not by packed bit, so it is repacked here.
      // Flag 4 has a value for slot 1 of table 1 alone; other slots with that flag send a 0 bit.
      const bool set = (p == 1 && u.quantities[k]) || (p == 2 && ((u.weapon_flag2_slots >> k) & 1u)) ||
                       (p == 4 && g == 1 && k == 1 && u.table1_slot1_value);
      if (set) {
        mask |= 1u << bit;
        sent.push_back(k);
      }
      // Moves on for an unset slot too; otherwise the later bits would name the wrong slots.
      ++bit;
    }
    w.WriteBits(mask, n);
    for (const std::uint32_t k : sent) {
      if (p == 1) w.WriteBits(*u.quantities[k], t[7].base_width);
      if (p == 4) w.WriteU32(*u.table1_slot1_value);
    }
  }
}

// The component mask decides which fields follow, in the order of its bits. A vector or scalar
// whose bit is set but which has no value goes out as zero, so that a reader following the mask
// stays in step. Bit 9 is sent in the mask but adds no field.
void WriteEntityUpdate(const Codec& codec, BitWriter& w, const EntityUpdate& u) {
  const TranslationTable& t = codec.Table();
  const std::uint32_t mask = u.component_mask & 0x3FFu;
  w.WriteU32(u.entity_id);
  w.WriteBits(u.ack_requested ? 1 : 0, 1);
  w.WriteBits(mask, 10);
  w.WriteBits(0, t[0].base_width);  // selector 0: rows 16..19
  if (mask & 1u) {
    w.WriteBits(static_cast<std::uint32_t>(u.unit), t[2].base_width);
    w.WriteBits(static_cast<std::uint32_t>(u.team), t[3].base_width);
    w.WriteBits(static_cast<std::uint32_t>(u.definition_team), t[3].base_width);
    // The extra fields depend on the unit as the reader sees it, cut to the field's width. With a
    // width of 6, a unit of 101 goes out as 37 and must bring the two values of unit 37.
    const std::uint32_t unit_mask = t[2].base_width >= 32 ? 0xFFFFFFFFu : (1u << t[2].base_width) - 1;
    const std::uint32_t unit = static_cast<std::uint32_t>(u.unit) & unit_mask;
    if (unit == 37) {
      w.WriteU32(u.unit37_values[0]);
      w.WriteU32(u.unit37_values[1]);
    } else if (unit == 19) {
      w.WriteBits(static_cast<std::uint32_t>(u.unit19_value), t[4].base_width);
    }
    w.WriteBits(u.identity_flag ? 1 : 0, 1);
  }
  const std::optional<Vector3>* vectors[4] = {&u.position, &u.velocity, &u.angles, &u.spin};
  for (std::uint32_t c = 0; c < 4; ++c) {
    // Component c uses mask bit c + 1 and table row 16 + c: angles, with c = 2, use bit 3 (value
    // 8) and row 18.
    if (mask & (2u << c)) WriteVectorComponent(t[16 + c], w, vectors[c]->value_or(Vector3{}), u.quantisation_steps[c]);
  }
  if (mask & (1u << 5)) WriteScalar(t[5], w, u.health.value_or(0.0f));
  if (mask & (1u << 6)) WriteWeaponStatistics(codec, w, u);
  if (mask & (1u << 7)) WriteScalar(t[8], w, u.energy.value_or(0.0f));
  if (mask & (1u << 8)) w.WriteU32(u.component8_value.value_or(0));
}

void WriteUpdate(const Codec& codec, BitWriter& w, const Update& batch, bool view) {
  if (view) w.WriteU32(batch.view_value.value_or(0));
  w.WriteU32(batch.sequence);
  WriteStatistics(codec, w, batch.statistics);
  if (batch.updates.size() > 255) throw std::invalid_argument("more than 255 entity updates");
  w.WriteU8(static_cast<std::uint32_t>(batch.updates.size()));
  for (const EntityUpdate& u : batch.updates) WriteEntityUpdate(codec, w, u);
  // Nothing earlier in the message announces this block; its tag does. A missing input sequence or
  // tick goes out as zero.
  if (batch.server_tick) {
    w.WriteU32(kReconciliationTag);
    w.WriteU32(*batch.server_tick);
    w.WriteU32(batch.last_input_sequence.value_or(0));
    w.WriteU32(batch.last_input_tick.value_or(0));
  }
}

void WriteTransients(const Codec& codec, BitWriter& w, const TransientArrayMessage& m) {
  const TranslationTable& t = codec.Table();
  if (m.objects.size() > 255) throw std::invalid_argument("more than 255 transient objects");
  w.WriteU8(static_cast<std::uint32_t>(m.objects.size()));
  const std::uint32_t width = TransientPositionWidth(codec);
  // As in WriteVectorComponent, the code's scale and the field's width differ when the row is not
  // variable. No prefix goes out here, so the reader must know the width itself.
  const std::uint32_t decode_width = t[16].IsVariable() ? width : t[16].base_width;
  for (const TransientObject& o : m.objects) {
    w.WriteBits(o.kind, t[12].prefix_bits);
    const bool kind39 = o.kind == 39;
    // Kind 39 brings a position whatever this bit says, so the bit stays 0 and the kind's own
    // value goes before the position. Other kinds send a position or, without one, `first_value`.
    w.WriteBits(o.position && !kind39 ? 1 : 0, 1);
    if (kind39) w.WriteU32(o.kind39_value.value_or(0));
    if (o.position || kind39) {
      const Vector3 p = o.position.value_or(Vector3{});
      for (const float c : {p.x, p.y, p.z}) w.WriteBits(Code(t[16], decode_width, c), width);
    } else {
      w.WriteU32(o.first_value.value_or(0));
    }
    w.WriteBits(o.trailing_value ? 1 : 0, 1);
    if (o.trailing_value) w.WriteBits(*o.trailing_value, t[6].prefix_bits);
  }
}

// Apart from the item lists no counts are sent, so the reader relies on the order and number of
// the fields; one moved or added here shifts all that follow.
void WriteBehavior(BitWriter& w, const BehaviorMessage& m) {
  auto fixed = [&w](float v) { WriteFixed(w, v); };
  w.WriteU8(m.first);
  fixed(m.respawn_delay);
  for (const float v : m.values_a) fixed(v);
  for (const std::uint32_t v : m.counts_a) w.WriteU32(v);
  fixed(m.value_b);
  for (const std::uint32_t v : m.counts_b) w.WriteU32(v);
  fixed(m.value_c);
  for (const float v : m.values_d) fixed(v);
  fixed(m.targeting_range);
  for (const std::uint32_t v : m.bytes) w.WriteU8(v);
  for (const auto& table : m.weapon_tables) {
    for (const WeaponSlot& slot : table) {
      w.WriteU8(slot.available);
      for (const std::uint32_t f : slot.flags) w.WriteU8(f);
      fixed(slot.value);
      for (const std::uint32_t v : slot.counts) w.WriteU32(v);
      for (const float v : slot.values) fixed(v);
    }
  }
  for (const UnitEntry& unit : m.units) {
    fixed(unit.a);
    fixed(unit.b);
    w.WriteU32(unit.c);
  }
  for (const BehaviorEntry& e : m.entries) {
    fixed(e.a);
    fixed(e.b);
    w.WriteU32(e.c);
    w.WriteU32(e.d);
    for (const float v : e.values) fixed(v);
    w.WriteU32(e.e);
    w.WriteU32(e.f);
  }
  for (const BehaviorItemList& list : m.item_lists) {
    if (list.items.size() > 128) throw std::invalid_argument("more than 128 behavior items");
    w.WriteU32(static_cast<std::uint32_t>(list.items.size()));
    for (const BehaviorItem& item : list.items) {
      for (const float v : item.values) fixed(v);
      w.WriteU32(item.id);
    }
    fixed(list.value);
  }
  for (const float v : m.tail_a) fixed(v);
  for (const float v : m.tail_b) fixed(v);
  for (const float v : m.tail_c) fixed(v);
}

// Seventeen significant digits are enough for a double to read back as the same value: 0.1 becomes
// 0.10000000000000001. The decimal point follows the C locale in force.
std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Writes the fields after the opcode byte.
struct Writer {
  const Codec& codec;
  BitWriter& w;
  // Kept because an Update has a view value in front under opcode 15 and none under another.
  std::uint8_t opcode;

  // The kind decides the rest: 0 has a value, 1 a port and addresses, 2 a link token, and any
  // other kind ends after its byte.
  void operator()(const HelloMessage& m) {
    w.WriteU8(m.kind);
    if (m.kind == 0) w.WriteU32(m.value);
    if (m.kind == 1) {
      w.WriteU16(m.udp_port);
      w.WriteU16(static_cast<std::uint32_t>(m.addresses.size()));
      for (const std::string& a : m.addresses) WriteText(w, a);
    }
    if (m.kind == 2) WriteText(w, m.link_token);
  }
  void operator()(const StreamGroupsMessage& m) {
    w.WriteU32(m.time);
    w.WriteU32(m.value);
    w.WriteU32(static_cast<std::uint32_t>(m.groups.size()));
    for (const StreamGroup& g : m.groups) {
      WriteText(w, "");
      w.WriteU32(static_cast<std::uint32_t>(g.opcodes.size()));
      for (const std::uint8_t op : g.opcodes) w.WriteU32(op);
    }
    w.WriteU32(static_cast<std::uint32_t>(m.routes.size()));
    for (const StreamRoute& r : m.routes) {
      w.WriteU32(r.opcode);
      w.WriteU32(r.mode);
    }
  }
  void operator()(const AckMessage& m) {
    w.WriteU8(m.kind);
    if (m.kind == 0 || m.kind == 2) w.WriteU32(m.value);
    if (m.kind == 1 || m.kind == 2) {
      w.WriteU8(m.stream_opcode);
      w.WriteU16(m.sequence);
    }
  }
  void operator()(const PingMessage& m) {
    w.WriteU32(m.time);
    w.WriteU32(m.value);
  }
  void operator()(const WorldStatsMessage& m) {
    WriteText(w, m.map_name);
    w.WriteU8(m.grid_columns);
    w.WriteU8(m.grid_rows);
    WriteFixed(w, m.value);
  }
  void operator()(const PlayerMessage& m) {
    w.WriteU32(m.local_player_id);
    w.WriteU8(m.guest ? 1 : 0);
  }
  void operator()(const AddToRosterMessage& m) {
    w.WriteU32(m.player_id);
    w.WriteU32(m.value);
    w.WriteU16(m.team);
    // This zero and the fixed-point zero below fill places that are not taken from the message;
    // without them the later fields would shift.
    w.WriteU16(0);
    WriteText(w, m.name);
    WriteText(w, m.second_text);
    w.WriteU16(m.kills);
    w.WriteU16(m.deaths);
    WriteFixed(w, 0.0);
    w.WriteU32(m.ranking_id);
  }
  void operator()(const UpdateStatsMessage& m) {
    w.WriteU32(m.player_id);
    w.WriteU32(0);
    w.WriteU16(m.team);
    w.WriteU16(0);
    w.WriteU16(m.kills);
    w.WriteU16(m.deaths);
    w.WriteU16(m.current_kills);
    WriteFixed(w, m.first_score);
    WriteFixed(w, m.second_score);
    w.WriteU32(m.ranking_id);
  }
  void operator()(const Update& m) { WriteUpdate(codec, w, m, opcode == 15); }
  void operator()(const TankMessage& m) {
    w.WriteU32(m.sequence);
    WriteStatistics(codec, w, m.statistics);
    w.WriteU32(m.vehicle_type);
    w.WriteU32(m.entity_id);
    w.WriteU8(m.team);
    WriteFixedVector(w, m.position);
    WriteFixedVector(w, m.angles);
  }
  void operator()(const BirthNoticeMessage& m) {
    w.WriteU32(m.player_id);
    w.WriteU32(m.value);
  }
  void operator()(const RemoveFromRosterMessage& m) { w.WriteU32(m.player_id); }
  void operator()(const DeathNoticeMessage& m) { w.WriteU32(m.player_id); }
  void operator()(const DeleteObjectMessage& m) {
    w.WriteU32(m.sequence);
    w.WriteU8(static_cast<std::uint32_t>(m.objects.size()));
    for (const DeletedObject& o : m.objects) {
      w.WriteU32(o.entity_id);
      w.WriteU8(o.value);
    }
  }
  void operator()(const HideObjectMessage& m) {
    w.WriteU32(m.sequence);
    w.WriteU8(static_cast<std::uint32_t>(m.entity_ids.size()));
    for (const std::uint32_t id : m.entity_ids) w.WriteU32(id);
  }
  void operator()(const CommMessage& m) {
    w.WriteU16(static_cast<std::uint32_t>(m.kind));
    w.WriteU32(m.sender_player_id);
    w.WriteU16(static_cast<std::uint32_t>(m.value));
    w.WriteU32(m.value2);
    WriteText(w, m.text);
  }
  void operator()(const LoginStatusMessage& m) {
    w.WriteU8(m.flag ? 1 : 0);
    w.WriteU8(m.status);
  }
  void operator()(const MotdMessage& m) { WriteText(w, m.text); }
  void operator()(const ReincarnateMessage& m) {
    w.WriteU8(m.code);
    // An empty text is left out altogether, without even a length, so the message ends after the
    // code.
    if (!m.text.empty()) WriteText(w, m.text);
  }
  void operator()(const TeamInfoMessage& m) {
    for (const TeamRecord& team : m.teams) {
      w.WriteU8(team.value);
      for (const std::string& text : team.texts) WriteText(w, text);
    }
  }
  void operator()(const CarryingInfoMessage& m) {
    w.WriteU32(m.player_id);
    w.WriteU8(m.carrying ? 1 : 0);
    w.WriteU8(m.value);
    w.WriteU8(m.item);
  }
  void operator()(const DockingMessage& m) {
    w.WriteU32(m.sequence);
    w.WriteU32(static_cast<std::uint32_t>(m.pad));
    w.WriteU8(m.docked ? 1 : 0);
  }
  void operator()(const ShipStatusMessage& m) {
    w.WriteU32(m.entity_id);
    w.WriteU16(static_cast<std::uint32_t>(m.value));
    WriteText(w, m.text);
  }
  void operator()(const SupplyShipInfoMessage& m) {
    w.WriteU32(m.ship_id);
    w.WriteU32(m.value);
    w.WriteU32(m.status);
    for (const SupplyShipJob& job : m.jobs) {
      w.WriteU32(job.job);
      w.WriteU32(job.value);
    }
    w.WriteU8(m.mode);
  }
  void operator()(const UplinkInfoMessage& m) {
    w.WriteU8(m.slot);
    w.WriteU32(m.carrier);
    w.WriteU32(m.state);
  }
  void operator()(const GameClockMessage& m) {
    w.WriteU32(m.id);
    w.WriteU8(m.flag ? 1 : 0);
    w.WriteU32(m.value_a);
    w.WriteU32(m.value_b);
  }
  void operator()(const ContinuousSoundMessage& m) {
    w.WriteU32(m.sound_id);
    w.WriteU8(m.on ? 1 : 0);
  }
  void operator()(const TransientArrayMessage& m) { WriteTransients(codec, w, m); }
  void operator()(const HudMessage& m) { WriteText(w, m.text); }
  void operator()(const LoadStatusMessage& m) { WriteText(w, m.text); }
  void operator()(const VersionErrorMessage& m) {
    w.WriteU32(m.version_a);
    w.WriteU32(m.version_b);
  }
  void operator()(const SessionEndMessage& m) {
    w.WriteU8(m.flag ? 1 : 0);
    if (m.flag) WriteText(w, m.text);
  }
  void operator()(const BandwidthTierMessage& m) {
    w.WriteU32(m.tier);
    w.WriteU8(m.accepted ? 1 : 0);
  }
  void operator()(const StringValueMessage& m) {
    w.WriteU32(m.id);
    // A 32-bit count and then the bytes as they are, with no closing zero, so zeros inside are
    // kept.
    w.WriteU32(static_cast<std::uint32_t>(m.bytes.size()));
    for (const std::uint8_t b : m.bytes) w.WriteU8(b);
  }
  void operator()(const SpaceMapUpdateMessage& m) {
    w.WriteU32(static_cast<std::uint32_t>(m.pairs.size()));
    for (const auto& [a, b] : m.pairs) {
      w.WriteU8(static_cast<std::uint8_t>(a));
      w.WriteU8(static_cast<std::uint8_t>(b));
    }
  }
  void operator()(const WarpStatusMessage& m) {
    for (const std::uint32_t v : m.values) w.WriteU32(v);
    const std::uint32_t rows = codec.GridRows();
    const std::uint32_t columns = codec.GridColumns();
    if (m.cells.size() != std::size_t{rows} * columns) throw std::invalid_argument("grid size mismatch");
    for (std::uint32_t r = 0; r < rows; ++r) {
      // The cells are stored column by column and sent row by row: with 2 rows and 3 columns, the
      // indices go out as 0, 2, 4, 1, 3, 5.
      for (std::uint32_t c = 0; c < columns; ++c) w.WriteU8(m.cells[std::size_t{c} * rows + r]);
    }
  }
  void operator()(const BeaconStatusMessage& m) {
    w.WriteU32(static_cast<std::uint32_t>(m.kind));
    w.WriteU32(static_cast<std::uint32_t>(m.id));
    w.WriteU32(static_cast<std::uint32_t>(m.value_a));
    WriteFixedVector(w, m.position);
    WriteText(w, m.title);
    WriteText(w, m.comment);
    WriteText(w, m.author);
    w.WriteU32(static_cast<std::uint32_t>(m.value_b));
    w.WriteU32(static_cast<std::uint32_t>(m.value_c));
    w.WriteU8(static_cast<std::uint32_t>(m.team));
  }
  void operator()(const BeaconDeleteMessage& m) { w.WriteU32(m.marker_id); }
  void operator()(const Boxed<BehaviorMessage>& m) { WriteBehavior(w, *m); }
  void operator()(const Boxed<TranslationMessage>& m) {
    for (const Translation& row : m->table.rows) {
      w.WriteU32(row.prefix_bits);
      w.WriteU32(0);
      w.WriteU32(row.maximum_width);
      WriteText(w, Number(row.start));
      WriteText(w, Number(row.range));
    }
  }
  void operator()(const RankingTableMessage& m) {
    w.WriteU32(static_cast<std::uint32_t>(m.rows.size()));
    for (const RankingRow& row : m.rows) {
      w.WriteU32(row.id);
      WriteFixed(w, row.value);
      WriteText(w, row.name);
      WriteText(w, row.label);
    }
  }
  // std::visit needs an overload for each type of message. EncodeServerMessage takes this one out
  // before it visits, so the empty body is not reached from there.
  void operator()(const Boxed<PhysicsSessionSettings>&) {}
  void operator()(const RawMessage& m) {
    for (const std::uint8_t b : m.bytes) w.WriteU8(b);
  }
};

void WriteF32(BitWriter& w, float v) { w.WriteU32(std::bit_cast<std::uint32_t>(v)); }

// Sends the high word first: 1.0 is 0x3FF0000000000000, so 0x3FF00000 goes before 0.
void WriteF64(BitWriter& w, double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  w.WriteU32(static_cast<std::uint32_t>(bits >> 32));
  w.WriteU32(static_cast<std::uint32_t>(bits));
}

void WriteCurve(BitWriter& w, const client::physics::Curve& curve) {
  w.WriteU16(static_cast<std::uint32_t>(curve.size()));
  for (const float v : curve) WriteF32(w, v);
}

void WriteFeedbackTable(BitWriter& w, const client::physics::FeedbackTable& t) {
  for (const float v : {t.abs_max_error, t.mul_error, t.abs_max_prime, t.mul_prime, t.abs_out}) WriteF32(w, v);
  w.WriteU8(t.use_damper ? 1 : 0);
  for (const auto* c : {&t.raw, &t.cor, &t.err, &t.prm}) WriteCurve(w, *c);
}

void WriteTuning(BitWriter& w, const client::physics::MovementTuning& m) {
  // A braced list in a loop needs members of one type, so doubles and floats have separate loops;
  // the order within and between the loops is the wire order.
  for (const double v :
       {m.turn_adjust, m.move_adjust, m.backward_adjust, m.strafe_adjust, m.maximum_velocity, m.low_fuel_level,
        m.maximum_altitude, m.speed_height_pickup, m.gravity_percent, m.gravity, m.minimum_jet, m.jet_response,
        m.maximum_fuel, m.jump_velocity, m.jump_acceleration, m.jump_fuel_cost, m.fuel_regeneration}) {
    WriteF64(w, v);
  }
  for (const float v :
       {m.density, m.friction, m.linear_drag, m.angular_drag, m.active_jet_friction, m.acceleration_limit}) {
    WriteF32(w, v);
  }
  const auto& j = m.jet_tables;
  WriteFeedbackTable(w, j.fast_react);
  WriteFeedbackTable(w, j.slow_react);
  for (const auto* c : {&j.jet_speed, &j.jet_height, &j.jet_height_consider, &j.jet_abate, &j.speed_roll}) {
    WriteCurve(w, *c);
  }
  for (const float v : {j.max_xy_speed, j.jet_abate_max, j.tilt_err_mag, j.roll_err_mag, j.tilt_max, j.roll_max,
                        j.roll_turn_fac, j.roll_strafe_fac, j.base_react, j.slope_react}) {
    WriteF32(w, v);
  }
  w.WriteU8(j.degen_on_slope ? 1 : 0);
}

}  // namespace

// Packs the whole message itself, with opcode 86. The version goes first and decides the end: with
// `kPhysicsSessionV2` the maximum visibility follows the two factors, otherwise they are last.
std::vector<std::uint8_t> EncodePhysicsSession(const PhysicsSessionSettings& s, std::uint32_t version) {
  BitWriter w;
  w.WriteU32(version);
  w.WriteU32(s.step_ms);
  WriteText(w, s.vehicle_defaults.physics_version);
  WriteText(w, s.vehicle_defaults.configuration);
  WriteTuning(w, s.vehicle_defaults.tank);
  WriteTuning(w, s.vehicle_defaults.scout);
  for (const auto& set : s.support_jets) {
    for (const auto& jet : set) {
      for (const float v :
           {jet.position.x, jet.position.y, jet.position.z, jet.direction.x, jet.direction.y, jet.direction.z}) {
        WriteF32(w, v);
      }
      // `reserved` is compared with 0.0f and goes out as a flag, so any value other than zero
      // becomes 1.
      w.WriteU8(jet.reserved != 0.0f ? 1 : 0);
    }
  }
  WriteF32(w, s.factor_a);
  WriteF32(w, s.factor_b);
  if (version == kPhysicsSessionV2) WriteF32(w, s.maximum_visibility);
  return PackMessage(86, w);
}

std::vector<std::uint8_t> EncodeServerMessage(const Packet& packet, const Codec& codec) {
  // Taken before the visit because this encoder packs its own message; `packet.opcode` plays no
  // part for it, and the version is the function's default.
  if (const auto* physics = std::get_if<Boxed<PhysicsSessionSettings>>(&packet.message)) {
    return EncodePhysicsSession(**physics);
  }
  BitWriter w;
  // The message's type chooses the fields and `packet.opcode` the opcode, and nothing here
  // compares the two, so the caller must pair them.
  std::visit(Writer{codec, w, packet.opcode}, packet.message);
  return PackMessage(packet.opcode, w);
}

}  // namespace quorvel::server::protocol::testing
