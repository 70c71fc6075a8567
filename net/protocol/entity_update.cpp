/*
 * Decodes bit-packed entity, vehicle and transient-object messages into plain structs, taking
 * field widths and scales from the codec's translation table. ReadUpdate and ReadTank both call
 * ReadVehicleStatistics, and ReadUpdate then passes the same reader to ReadEntityUpdate once per
 * entity. Fields carry no tags, so a read of the wrong width shifts everything after it. Weapon
 * masks are sized by the BEHAVIOR record, which must be in the codec before weapon statistics can
 * be decoded; otherwise DecodeError is thrown.
 */
#include "net/protocol/entity_update.h"

#include <cmath>

#include "net/protocol/codec.h"
#include "net/protocol/protocol_errors.h"

namespace quorvel::server::protocol {
namespace {

using client::net::EntityUpdate;

// A server's table may place codes beyond a float's range; such a value
// would reach the frame as an infinity.
float Finite(float value) {
  // Rejects NaN as well as both infinities.
  if (!std::isfinite(value)) throw DecodeError("Compressed scalar beyond float range");
  return value;
}

Vector3 Finite(const Vector3& value) { return {Finite(value.x), Finite(value.y), Finite(value.z)}; }

// Checks g before it indexes weapon_tables. The result is a reference, so don't keep it across a
// change of the codec's BEHAVIOR record.
const BehaviorMessage& RequireBehavior(const Codec& codec, std::uint32_t g) {
  if (g >= kWeaponTables) throw DecodeError("Invalid weapon table/slot");
  if (!codec.Behavior()) throw DecodeError("Entity statistics arrived before BEHAVIOR");
  return *codec.Behavior();
}

void ReadWeaponStatistics(const Codec& codec, BitReader& reader, EntityUpdate& update) {
  const TranslationTable& table = codec.Table();
  const std::uint32_t g = reader.ReadBits(table[1].base_width);
  update.weapon_table = static_cast<std::int32_t>(g);
  for (std::uint32_t p = 1; p <= 4; ++p) {
    const auto& slots = RequireBehavior(codec, g).weapon_tables[g];
    const std::uint32_t m = reader.ReadBits(CountWeaponSlots(codec, g, p));
    // Flag 3 keeps the packed mask: bit n means the n-th qualifying slot, not slot n, and no
    // per-slot data follows.
    if (p == 3) {
      update.weapon_flag3_mask = m;
      continue;
    }
    // Maps packed mask bits back to slot numbers. If slots 0, 2 and 5 qualify, mask 0b101 selects
    // slots 0 and 5.
    std::uint32_t bit = 0;
    for (std::uint32_t k = 0; k < kWeaponSlots; ++k) {
      if (!slots[k].IsEnabled() || !slots[k].HasFlag(p)) continue;
      const bool set = ((m >> bit) & 1u) != 0;
      // Advances for unset slots too, or later bits would be matched to the wrong slot.
      ++bit;
      if (!set) continue;
      if (p == 1) {
        update.quantities[k] = reader.ReadBits(table[7].base_width);
      } else if (p == 2) {
        update.weapon_flag2_slots |= 1u << k;
      } else {
        // The value is read for each set slot even when it is dropped, to keep the reader aligned.
        const std::uint32_t value = reader.ReadU32();
        if (g == 1 && k == 1) update.table1_slot1_value = value;
      }
    }
  }
}

}  // namespace

// Gives the bit width of a slot mask, so its test must stay the same as the one in the
// ReadWeaponStatistics loop.
std::uint32_t CountWeaponSlots(const Codec& codec, std::uint32_t g, std::uint32_t p) {
  const auto& slots = RequireBehavior(codec, g).weapon_tables[g];
  std::uint32_t count = 0;
  for (const WeaponSlot& slot : slots) {
    if (slot.IsEnabled() && slot.HasFlag(p)) ++count;
  }
  return count;
}

EntityUpdate ReadEntityUpdate(const Codec& codec, BitReader& reader) {
  const TranslationTable& table = codec.Table();
  EntityUpdate update;
  update.entity_id = reader.ReadU32();
  update.ack_requested = reader.ReadBits(1) != 0;
  update.component_mask = reader.ReadBits(10);
  const std::uint32_t selector = reader.ReadBits(table[0].base_width);
  // Selectors 0, 1 and 2 give first rows 16, 20 and 24; a larger selector falls back to 16.
  const std::size_t rows = selector <= 2 ? 16 + 4 * selector : 16;
  const std::uint32_t mask = update.component_mask;
  if (mask & 1u) {
    update.unit = static_cast<std::int32_t>(reader.ReadBits(table[2].base_width));
    update.team = static_cast<std::int32_t>(reader.ReadBits(table[3].base_width));
    update.definition_team = static_cast<std::int32_t>(reader.ReadBits(table[3].base_width));
    if (update.unit == 37) {
      update.unit37_values[0] = reader.ReadU32();
      update.unit37_values[1] = reader.ReadU32();
    } else if (update.unit == 19) {
      update.unit19_value = static_cast<std::int32_t>(reader.ReadBits(table[4].base_width));
    }
    update.identity_flag = reader.ReadBits(1) != 0;
  }
  // The order of these pointers ties mask bits 1 to 4 and the table rows to their fields.
  std::optional<Vector3>* const vectors[4] = {&update.position, &update.velocity, &update.angles, &update.spin};
  for (std::uint32_t c = 0; c < 4; ++c) {
    if (mask & (2u << c)) {
      *vectors[c] = Finite(ReadVectorComponent(table[rows + c], reader, &update.quantisation_steps[c]));
    }
  }
  if (mask & (1u << 5)) update.health = Finite(ReadScalar(table[5], reader));
  if (mask & (1u << 6)) ReadWeaponStatistics(codec, reader, update);
  if (mask & (1u << 7)) update.energy = Finite(ReadScalar(table[8], reader));
  if (mask & (1u << 8)) update.component8_value = reader.ReadU32();
  return update;
}

// Returns nullopt after one bit when the statistics are absent. Otherwise the read order is fixed,
// with slot 4 before slot 1.
std::optional<VehicleStatistics> ReadVehicleStatistics(const Codec& codec, BitReader& reader) {
  if (reader.ReadBits(1) == 0) return std::nullopt;
  const TranslationTable& table = codec.Table();
  VehicleStatistics stats;
  stats.present = true;
  stats.weapon_table = reader.ReadBits(table[1].base_width);
  stats.health = Finite(ReadScalar(table[5], reader));
  stats.energy = Finite(ReadScalar(table[8], reader));
  const std::uint32_t g = stats.weapon_table;
  stats.weapon_mask = reader.ReadBits(CountWeaponSlots(codec, g, 3));
  const auto& slots = RequireBehavior(codec, g).weapon_tables[g];
  // A disabled slot sends nothing, and its value stays 0.
  if (slots[4].IsEnabled()) stats.slot4_value = Finite(ReadScalar(table[13], reader));
  if (slots[1].IsEnabled()) stats.slot1_value = Finite(ReadScalar(table[14], reader));
  return stats;
}

client::net::Update ReadUpdate(const Codec& codec, BitReader& reader, bool view) {
  client::net::Update batch;
  if (view) batch.view_value = reader.ReadU32();
  batch.sequence = reader.ReadU32();
  batch.statistics = ReadVehicleStatistics(codec, reader);
  const std::uint32_t count = reader.ReadU8();
  // The count is one byte, so this reserves at most 255 entries.
  batch.updates.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) batch.updates.push_back(ReadEntityUpdate(codec, reader));
  // The trailer is four 32-bit words, hence 128 bits. A shorter remainder is left unread and the
  // trailer fields stay empty.
  if (reader.BitsLeft() >= 128) {
    if (reader.ReadU32() != kReconciliationTag) throw DecodeError("Unknown reconciliation trailer");
    batch.server_tick = reader.ReadU32();
    batch.last_input_sequence = reader.ReadU32();
    batch.last_input_tick = reader.ReadU32();
  }
  return batch;
}

TankMessage ReadTank(const Codec& codec, BitReader& reader) {
  TankMessage tank;
  tank.sequence = reader.ReadU32();
  tank.statistics = ReadVehicleStatistics(codec, reader);
  tank.vehicle_type = reader.ReadU32();
  tank.entity_id = reader.ReadU32();
  tank.team = reader.ReadU8();
  tank.position = ReadVector3Fixed(reader);
  tank.angles = ReadVector3Fixed(reader);
  return tank;
}

std::uint32_t TransientPositionWidth(const Codec& codec) {
  const Translation& rule = codec.Table()[16];
  const std::int64_t base = rule.base_width;
  // Halves the gap rounding down: base 8 and maximum 13 give 8 + 5 / 2 = 10.
  return static_cast<std::uint32_t>(base + (std::int64_t{rule.maximum_width} - base) / 2);
}

TransientArrayMessage ReadTransientArray(const Codec& codec, BitReader& reader) {
  const TranslationTable& table = codec.Table();
  const Translation& position_rule = table[16];
  TransientArrayMessage message;
  const std::uint32_t count = reader.ReadU8();
  const std::uint32_t width = TransientPositionWidth(codec);
  // Extra bits over the base width, which DecodeScalar needs with the code: width 10 over base 8
  // gives 2.
  const std::uint32_t e = width - position_rule.base_width;
  message.objects.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    TransientObject object;
    object.kind = reader.ReadBits(table[12].prefix_bits);
    const bool has_position = reader.ReadBits(1) != 0;
    if (object.kind == 39) object.kind39_value = reader.ReadU32();
    // Kind 39 carries a position whatever its position bit says, and its own uint32 comes before
    // the coordinates.
    if (has_position || object.kind == 39) {
      Vector3 p;
      p.x = Finite(DecodeScalar(position_rule, e, reader.ReadBits(width)));
      p.y = Finite(DecodeScalar(position_rule, e, reader.ReadBits(width)));
      p.z = Finite(DecodeScalar(position_rule, e, reader.ReadBits(width)));
      object.position = p;
    } else {
      object.first_value = reader.ReadU32();
    }
    if (reader.ReadBits(1) != 0) object.trailing_value = reader.ReadBits(table[6].prefix_bits);
    message.objects.push_back(object);
  }
  return message;
}

}  // namespace quorvel::server::protocol
