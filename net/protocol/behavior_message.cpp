/*
 * Decodes the BEHAVIOR fields from a bit reader into one BehaviorMessage and answers slot queries
 * on the result. Decoding is strictly sequential: each read starts where the last one stopped, so
 * the order of statements is the wire format. A short input or a bad count throws from the reader,
 * and no partial message is returned.
 */
#include "net/protocol/behavior_message.h"

namespace quorvel::server::protocol {
namespace {

// The array's declared size sets how much is read, 32 bits per element, so resizing a field in the
// header changes the wire layout.
template <std::size_t N>
void ReadFixedArray(BitReader& reader, std::array<float, N>& out) {
  for (float& v : out) v = ReadFixed16(reader);
}

template <std::size_t N>
void ReadU32Array(BitReader& reader, std::array<std::uint32_t, N>& out) {
  for (std::uint32_t& v : out) v = reader.ReadU32();
}

}  // namespace

// Does not check that the input ends after the last field; that is left to the caller, through
// ExpectEnd.
BehaviorMessage ReadBehavior(BitReader& reader) {
  BehaviorMessage m;
  m.first = reader.ReadU8();
  m.respawn_delay = ReadFixed16(reader);
  ReadFixedArray(reader, m.values_a);
  ReadU32Array(reader, m.counts_a);
  m.value_b = ReadFixed16(reader);
  ReadU32Array(reader, m.counts_b);
  m.value_c = ReadFixed16(reader);
  ReadFixedArray(reader, m.values_d);
  m.targeting_range = ReadFixed16(reader);
  for (std::uint32_t& b : m.bytes) b = reader.ReadU8();
  for (auto& table : m.weapon_tables) {
    for (WeaponSlot& slot : table) {
      slot.available = reader.ReadU8();
      for (std::uint32_t& f : slot.flags) f = reader.ReadU8();
      slot.value = ReadFixed16(reader);
      ReadU32Array(reader, slot.counts);
      ReadFixedArray(reader, slot.values);
    }
  }
  for (UnitEntry& unit : m.units) {
    unit.a = ReadFixed16(reader);
    unit.b = ReadFixed16(reader);
    unit.c = reader.ReadU32();
  }
  for (BehaviorEntry& entry : m.entries) {
    entry.a = ReadFixed16(reader);
    entry.b = ReadFixed16(reader);
    entry.c = reader.ReadU32();
    entry.d = reader.ReadU32();
    ReadFixedArray(reader, entry.values);
    entry.e = reader.ReadU32();
    entry.f = reader.ReadU32();
  }
  for (BehaviorItemList& list : m.item_lists) {
    // The bound is checked before resize, so a corrupt count cannot cause a huge allocation.
    const std::uint32_t count = ReadCount(reader, 128);
    list.items.resize(count);
    for (BehaviorItem& item : list.items) {
      ReadFixedArray(reader, item.values);
      item.id = reader.ReadU32();
    }
    list.value = ReadFixed16(reader);
  }
  ReadFixedArray(reader, m.tail_a);
  ReadFixedArray(reader, m.tail_b);
  ReadFixedArray(reader, m.tail_c);
  return m;
}

// A null behavior or an index out of range gives false. If slots 0, 2 and 5 are enabled with flag
// 3, slot 5 has two such slots before it and is tested against bit 2 of mask; slot 1 gives false
// whatever the mask.
bool IsWeaponSlotAvailable(const BehaviorMessage* behavior, std::uint32_t g, std::uint32_t n, std::uint32_t mask) {
  if (behavior == nullptr || g >= kWeaponTables || n >= kWeaponSlots) return false;
  const auto& table = behavior->weapon_tables[g];
  std::uint32_t before = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    if (table[k].IsEnabled() && table[k].HasFlag(3)) ++before;
  }
  if (!table[n].IsEnabled() || !table[n].HasFlag(3)) return false;
  return before < 32 && ((mask >> before) & 1u) != 0;
}

}  // namespace quorvel::server::protocol
