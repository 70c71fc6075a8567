/*
 * Builds binary server messages by hand, decodes them with a Codec and compares the resulting
 * packet or error text. The codec carries state from one message to the next: a decoded BEHAVIOR
 * decides which weapon slots have bits in later statistics, and a decoded TRANSLATION sets the
 * rows that turn integer codes into floats. Tests that depend on either therefore feed it in
 * before the message under test. BitWriter bodies get their opcode and padding from PackMessage,
 * and their fields must be written in exactly the order the decoder reads them, because nothing in
 * the stream names a field.
 */
#include "net/protocol/entity_update.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "net/protocol/bit_writer.h"
#include "net/protocol/codec.h"
#include "net/protocol/protocol_errors.h"
#include "wire_bytes.h"

namespace quorvel::server::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using client::net::EntityUpdate;
using client::net::Update;
using testing::DecodeErrorText;
using testing::Wire;
using testing::Xyz;

// One weapon slot that is to differ from zero. The table must be 0 to 3 and the slot 0 to 12;
// BehaviorBytes visits just those positions, so a spec outside them has no effect.
struct SlotSpec {
  std::uint32_t table;
  std::uint32_t slot;
  bool available;
  // Index 0 is flag 1 and index 3 is flag 4, so {0, 0, 1, 0} sets flag 3 alone.
  std::array<std::uint8_t, 4> flags;
};

// BEHAVIOR with every field zero except the given weapon slots; item list 0
// holds item_count items.
Bytes BehaviorBytes(const std::vector<SlotSpec>& slots, std::uint32_t item_count = 0) {
  Wire w(36);
  // The 84 zero bytes keep 900.0 where targeting_range is read; one byte more or less would shift
  // all that follows.
  w.U8(1).Fixed(5.0).Repeat(16 + 12 + 4 + 8 + 4 + 40, 0).Fixed(900.0).U8(0).U8(0);
  for (std::uint32_t t = 0; t < 4; ++t) {
    for (std::uint32_t s = 0; s < 13; ++s) {
      const SlotSpec* slot_spec = nullptr;
      // The search does not stop at a match, so of two specs for the same slot the later one wins.
      for (const SlotSpec& candidate : slots) {
        if (candidate.table == t && candidate.slot == s) slot_spec = &candidate;
      }
      // A slot takes 1 + 4 + 40 = 45 bytes whether or not a spec names it, which keeps later
      // fields in place.
      w.U8(slot_spec != nullptr && slot_spec->available ? 1 : 0);
      // Flags are written for a disabled slot too, so that a test can combine set flags with
      // available = false.
      for (int f = 0; f < 4; ++f) w.U8(slot_spec != nullptr ? slot_spec->flags[f] : 0);
      w.Repeat(4 + 20 + 16, 0);
    }
  }
  w.Repeat(39 * 12 + 2 * 36, 0);
  for (int list = 0; list < 4; ++list) {
    // The items are really present, 28 bytes each, so a count of 129 is refused for its size and
    // not because the data runs out.
    const std::uint32_t count = list == 0 ? item_count : 0;
    w.U32(count).Repeat(count * 28, 0).Fixed(0);
  }
  w.Repeat(27 * 4, 0);
  return w.bytes;
}

// Returns a codec that has already accepted a BEHAVIOR. The packet is dropped because the codec
// keeps the message itself.
Codec CodecWithBehavior(const std::vector<SlotSpec>& slots) {
  Codec codec;
  codec.Decode(BehaviorBytes(slots));
  return codec;
}

TEST(Behavior, DecodesAndIsKeptOnlyWhenAccepted) {
  Codec codec;
  EXPECT_EQ(DecodeErrorText(codec, BehaviorBytes({}, 129)), "Protocol count out of range");
  // A refused message must leave nothing behind, or later statistics would be laid out by a table
  // that was never accepted.
  EXPECT_FALSE(codec.Behavior().has_value());
  // 128 items is the inclusive limit, one below the count refused above.
  const client::net::Packet packet = codec.Decode(BehaviorBytes({{2, 5, true, {1, 0, 1, 0}}}, 128));
  EXPECT_EQ(packet.message.index(), 38u);
  ASSERT_TRUE(codec.Behavior().has_value());
  const BehaviorMessage& b = *codec.Behavior();
  EXPECT_EQ(b.respawn_delay, 5.0f);
  EXPECT_EQ(b.targeting_range, 900.0f);
  EXPECT_EQ(b.item_lists[0].items.size(), 128u);
  EXPECT_TRUE(b.weapon_tables[2][5].IsEnabled());
  EXPECT_EQ(b.weapon_tables[2][5].flags, (std::array<std::uint32_t, 4>{1, 0, 1, 0}));
  EXPECT_EQ(b.units[0].c, 0u);  // sent as zero, unlike the default
  EXPECT_EQ(BehaviorMessage().units[38], (UnitEntry{1.0f, 0.0f, 1}));
}

// The mask has bits only for enabled slots with flag 3, so a slot's bit number is the count of
// such slots before it. Of slots 0, 1 and 2 only slot 0 qualifies, which gives slot 3 bit 1, or
// 0b10.
TEST(IsWeaponSlotAvailable, CountsEnabledFlag3SlotsBeforeTheSlot) {
  const Codec codec = CodecWithBehavior({
      {0, 0, true, {0, 0, 1, 0}},
      {0, 1, false, {0, 0, 1, 0}},  // not enabled
      {0, 2, true, {1, 1, 0, 1}},   // no flag 3
      {0, 3, true, {0, 0, 1, 0}},
  });
  // Points into the codec, which has to outlive the cases.
  const BehaviorMessage* b = &*codec.Behavior();
  struct Case {
    const char* name;
    // Null stands for having no BEHAVIOR, for which no slot is available.
    const BehaviorMessage* behavior;
    std::uint32_t table;
    std::uint32_t slot;
    std::uint32_t mask;
    bool available;
  };
  // Cases that fail because of their slot, table or missing behavior use a mask of all ones, so a
  // clear bit cannot be the cause.
  const Case cases[] = {
      {"first flag-3 slot, bit 0", b, 0, 0, 0b01, true},
      {"first flag-3 slot, bit 0 clear", b, 0, 0, 0b10, false},
      {"slot 3 is the second flag-3 slot", b, 0, 3, 0b10, true},
      {"slot 3 with only bit 0", b, 0, 3, 0b01, false},
      {"disabled slot", b, 0, 1, 0xFFFFFFFF, false},
      {"slot without flag 3", b, 0, 2, 0xFFFFFFFF, false},
      {"table above 3", b, 4, 0, 0xFFFFFFFF, false},
      {"no behavior", nullptr, 0, 0, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWeaponSlotAvailable(c.behavior, c.table, c.slot, c.mask), c.available);
  }
}

// The selector is sent even when no component follows, so the shortest update takes 32 + 1 + 10 +
// 16 = 59 bits.
TEST(EntityUpdate, EmptyMaskReadsIdAckMaskAndSelectorOnly) {
  Codec codec;
  BitWriter w;
  w.WriteU32(7);       // sequence
  w.WriteBits(0, 1);   // no statistics
  w.WriteU8(1);        // one update
  w.WriteU32(0xABCD);  // entity id
  w.WriteBits(1, 1);   // ack requested
  w.WriteBits(0, 10);  // mask
  w.WriteBits(2, 16);  // selector, width of row 0
  const Bytes bytes = PackMessage(14, w);
  // 100 bits need 12.5 bytes, so 4 padding bits complete the 13th.
  ASSERT_EQ(bytes.size(), 1u + 13);  // 100 bits after the opcode
  const Update batch = std::get<Update>(codec.Decode(bytes).message);
  EXPECT_EQ(batch.sequence, 7u);
  EXPECT_FALSE(batch.statistics);
  EXPECT_FALSE(batch.server_tick);
  ASSERT_EQ(batch.updates.size(), 1u);
  const EntityUpdate& u = batch.updates[0];
  EXPECT_EQ(u.entity_id, 0xABCDu);
  EXPECT_TRUE(u.ack_requested);
  EXPECT_EQ(u.component_mask, 0u);
  EXPECT_FALSE(u.identity_flag);
  EXPECT_FALSE(u.position || u.velocity || u.angles || u.spin || u.health || u.energy || u.component8_value);
  // Signed fields use -1 for "not sent", since 0 can be a real value, as weapon table 0 is.
  EXPECT_EQ(u.team, -1);
  EXPECT_EQ(u.definition_team, -1);
  EXPECT_EQ(u.unit19_value, -1);
  EXPECT_EQ(batch.updates[0].unit, -1);
  EXPECT_EQ(batch.updates[0].weapon_table, -1);
}

// TRANSLATION whose vector rows 16..19, 20..23 and 24..27 start at 100, 200 and 300.
Bytes SelectorTranslation() {
  Wire w(50);
  for (int row = 0; row < 28; ++row) {
    // Rows below 16 keep their default prefix, start and range; the test using this table reads no
    // value through them.
    if (row < 16) {
      const TranslationTable defaults;
      const Translation& d = defaults[row];
      w.U32(d.prefix_bits).U32(0).U32(0).Str(std::to_string(d.start)).Str(std::to_string(d.range));
    } else {
      // Integer division groups the rows by four: row 21 gives 100 * (5 / 4 + 1) = 200. With one
      // prefix bit and a maximum of 8 bits, prefix 0 selects 7-bit codes and prefix 1 selects
      // 8-bit codes.
      w.U32(1).U32(0).U32(8).Str(std::to_string(100 * ((row - 16) / 4 + 1))).Str("1");  // base 7
    }
  }
  return w.bytes;
}

// Selectors 0, 1 and 2 read the position through row 16, 20 or 24. The higher values tested, 3 and
// 65535, fall back to the first group instead of failing.
TEST(EntityUpdate, SelectorPicksTheVectorRows) {
  struct Case {
    std::uint32_t selector;
    float start;
  };
  const Case cases[] = {{0, 100.0f}, {1, 200.0f}, {2, 300.0f}, {3, 100.0f}, {65535, 100.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    Codec codec;
    // The table has to go in first, because codes are converted with the rows the codec holds when
    // the batch arrives.
    codec.Decode(SelectorTranslation());
    BitWriter w;
    w.WriteU32(1);
    w.WriteBits(0, 1);
    w.WriteU8(1);
    w.WriteU32(9);
    w.WriteBits(0, 1);
    w.WriteBits(0b0000000010, 10);  // position only
    w.WriteBits(c.selector, 16);
    w.WriteBits(1, 1);  // prefix 1: 8-bit codes
    // Code 1 means the row's start, code 0 an exact zero apart from the scale, and the highest
    // code the far end of the range.
    w.WriteBits(1, 8);
    w.WriteBits(0, 8);
    w.WriteBits(255, 8);  // start - range
    const Update batch = std::get<Update>(codec.Decode(PackMessage(14, w)).message);
    ASSERT_TRUE(batch.updates.at(0).position);
    EXPECT_EQ(Xyz(*batch.updates[0].position), (Xyz({c.start, 0.0f, c.start - 1.0f})));
    // Codes 1 to 255 cover the range of 1 in 254 steps. The y step is 0 because its code was 0,
    // which involves no rounding.
    const float step = static_cast<float>(1.0 / 254.0);
    EXPECT_EQ(Xyz(batch.updates[0].quantisation_steps[0]), (Xyz({step, 0.0f, step})));
  }
}

// Mask bit 0 brings the unit, two teams and a flag, with extra values for units 19 and 37. These
// stand before the flag, so reading them at a wrong width would also take the flag from the wrong
// bit.
TEST(EntityUpdate, IdentityComponentByUnit) {
  struct Case {
    const char* name;
    std::uint32_t unit;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> extra;  // (value, width) after the teams
    std::int32_t unit19;
    std::array<std::uint32_t, 2> unit37;
  };
  const Case cases[] = {
      {"plain unit", 5, {}, -1, {0, 0}},
      {"unit 19", 19, {{0x5A, 8}}, 0x5A, {0, 0}},
      {"unit 37", 37, {{0x11111111, 32}, {0x22222222, 32}}, -1, {0x11111111, 0x22222222}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Codec codec;
    BitWriter w;
    w.WriteU32(1);
    w.WriteBits(0, 1);
    w.WriteU8(1);
    w.WriteU32(3);
    w.WriteBits(0, 1);
    w.WriteBits(1, 10);
    w.WriteBits(0, 16);
    w.WriteBits(c.unit, 8);
    w.WriteBits(2, 8);  // team
    w.WriteBits(1, 8);  // definition team
    for (const auto& [value, width] : c.extra) w.WriteBits(value, width);
    w.WriteBits(1, 1);  // identity flag
    const Update batch = std::get<Update>(codec.Decode(PackMessage(14, w)).message);
    const EntityUpdate& u = batch.updates.at(0);
    EXPECT_EQ(u.unit, static_cast<std::int32_t>(c.unit));
    EXPECT_EQ(u.team, 2);
    EXPECT_EQ(u.definition_team, 1);
    EXPECT_EQ(u.unit19_value, c.unit19);
    EXPECT_EQ(u.unit37_values, c.unit37);
    EXPECT_TRUE(u.identity_flag);
  }
}

// The message carries no slot numbers. For each flag p from 1 to 4 it has one bit per enabled slot
// with that flag, in slot order, so both sides must hold the same BEHAVIOR to agree on the layout.
TEST(EntityUpdate, WeaponStatisticsFollowTheBehaviorSlots) {
  // Table 1: slot 0 flags 1,2,3; slot 1 flags 1,4; slot 2 disabled; slot 3 flag 1.
  const std::vector<SlotSpec> slots = {
      {1, 0, true, {1, 1, 1, 0}},
      {1, 1, true, {1, 0, 0, 1}},
      {1, 2, false, {1, 1, 1, 1}},
      {1, 3, true, {1, 0, 0, 0}},
  };
  Codec codec = CodecWithBehavior(slots);
  EXPECT_EQ(CountWeaponSlots(codec, 1, 1), 3u);
  EXPECT_EQ(CountWeaponSlots(codec, 1, 4), 1u);
  EXPECT_EQ(CountWeaponSlots(codec, 0, 2), 0u);
  BitWriter w;
  w.WriteU32(1);
  w.WriteBits(0, 1);
  w.WriteU8(1);
  w.WriteU32(3);
  w.WriteBits(0, 1);
  w.WriteBits(1u << 6, 10);
  w.WriteBits(0, 16);
  w.WriteBits(1, 5);      // weapon table 1
  // Flag 1 is on slots 0, 1 and 3, so the mask is three bits wide and its bit 2 means slot 3, not
  // slot 2.
  w.WriteBits(0b101, 3);  // p = 1: slots 0 and 3 (bits 0 and 2)
  // Quantities follow for the set bits alone, which is why quantities[1] stays empty below.
  w.WriteBits(40, 16);    // quantity of slot 0, width of row 7
  w.WriteBits(41, 16);    // quantity of slot 3
  w.WriteBits(1, 1);      // p = 2: slot 0
  w.WriteBits(1, 1);      // p = 3: mask
  w.WriteBits(1, 1);      // p = 4: slot 1
  // Slot 1 of table 1 has a 32-bit value of its own, sent after the flag-4 bits.
  w.WriteU32(0xCAFE);
  const Update batch = std::get<Update>(codec.Decode(PackMessage(14, w)).message);
  const EntityUpdate& u = batch.updates.at(0);
  EXPECT_EQ(u.weapon_table, 1);
  EXPECT_EQ(u.quantities[0], 40u);
  EXPECT_FALSE(u.quantities[1]);
  EXPECT_EQ(u.quantities[3], 41u);
  EXPECT_EQ(u.weapon_flag2_slots, 1u);
  EXPECT_EQ(u.weapon_flag3_mask, 1u);
  EXPECT_EQ(u.table1_slot1_value, 0xCAFEu);

  // The same statistics in table 4 name no table.
  BitWriter bad;
  bad.WriteU32(1);
  bad.WriteBits(0, 1);
  bad.WriteU8(1);
  bad.WriteU32(3);
  bad.WriteBits(0, 1);
  bad.WriteBits(1u << 6, 10);
  bad.WriteBits(0, 16);
  // Tables end at 3, but the 5-bit field can carry values up to 31.
  bad.WriteBits(4, 5);
  bad.WriteU32(0);
  EXPECT_EQ(DecodeErrorText(codec, PackMessage(14, bad)), "Invalid weapon table/slot");
}

// Builds a batch without updates, followed by tail_bits more bits. From 128 upwards the first 128
// are the four 32-bit trailer values; below that the tag is not used.
Bytes BatchWithTail(std::uint32_t tail_bits, std::uint32_t tag) {
  BitWriter w;
  w.WriteU32(500);
  w.WriteBits(0, 1);
  w.WriteU8(0);
  if (tail_bits >= 128) {
    w.WriteU32(tag);
    w.WriteU32(1000);  // server tick
    w.WriteU32(77);    // last applied input sequence
    w.WriteU32(990);   // tick of that input
    tail_bits -= 128;
  }
  // The rest is written as zeros, at most 32 bits a call: 127 becomes 32 + 32 + 32 + 31. With
  // zeros, a refusal comes from the length of the tail and not from its content.
  while (tail_bits > 0) {
    const std::uint32_t n = tail_bits < 32 ? tail_bits : 32;
    w.WriteBits(0, n);
    tail_bits -= n;
  }
  return PackMessage(14, w);
}

// No flag announces the trailer; the number of bits left after the updates decides. The batch
// takes 41 bits, and 41 + 127 = 168 is exactly 21 bytes, so no padding is added that could bring
// the rest up to 128.
TEST(UpdateBatch, ReconciliationTrailer) {
  Codec codec;
  // 41 bits of batch, then 7 padding bits: no trailer.
  const Update plain = std::get<Update>(codec.Decode(BatchWithTail(7, 0)).message);
  EXPECT_FALSE(plain.server_tick);
  // 127 bits are too few for a trailer, so they are a bad tail, not a bad tag.
  EXPECT_EQ(DecodeErrorText(codec, BatchWithTail(127, 0)), "unexpected packet tail or non-zero padding");

  // 41 + 128 = 169 bits are padded to 176, which leaves the trailer and 7 padding bits.
  const Update reconciled = std::get<Update>(codec.Decode(BatchWithTail(128, kReconciliationTag)).message);
  EXPECT_EQ(reconciled.server_tick, 1000u);
  EXPECT_EQ(reconciled.last_input_sequence, 77u);
  EXPECT_EQ(reconciled.last_input_tick, 990u);

  EXPECT_EQ(DecodeErrorText(codec, BatchWithTail(128, 0)), "Unknown reconciliation trailer");
  // 41 + 136 = 177 bits are padded to 184, so 15 bits remain after the trailer, more than padding
  // can account for.
  EXPECT_EQ(DecodeErrorText(codec, BatchWithTail(136, kReconciliationTag)),
            "unexpected packet tail or non-zero padding");
}

// Message 15 puts a view value before the sequence and otherwise decodes to the same Update type
// as message 14. The statistics have a mask bit for slot 4 and an 8-bit value for each of the two
// enabled slots.
TEST(UpdateBatch, ViewUpdateAndVehicleStatistics) {
  // Table 0: slot 1 and slot 4 enabled, slot 4 with flag 3.
  Codec codec = CodecWithBehavior({{0, 1, true, {0, 0, 0, 0}}, {0, 4, true, {0, 0, 1, 0}}});
  BitWriter w;
  w.WriteU32(88);        // view value
  w.WriteU32(600);       // sequence
  w.WriteBits(1, 1);     // statistics present
  w.WriteBits(0, 5);     // table 0
  w.WriteBits(1, 10);    // health code 1 -> 1.0
  // Ten bits give 1022 steps from code 1 to code 1023, so code 512 is 1.0 - 511 / 1022 = 0.5.
  w.WriteBits(512, 10);  // energy code 512 -> 0.5
  w.WriteBits(1, 1);     // mask over one flag-3 slot
  // The value of slot 4 comes before that of slot 1, against slot order.
  w.WriteBits(1, 8);     // slot-4 value, row 13 code 1 -> 1.0
  w.WriteBits(255, 8);   // slot-1 value, row 14 code 255 -> 0.0
  w.WriteU8(0);
  const client::net::Packet packet = codec.Decode(PackMessage(15, w));
  EXPECT_EQ(packet.message.index(), 8u);
  const Update batch = std::get<Update>(packet.message);
  EXPECT_EQ(batch.view_value, 88u);
  EXPECT_EQ(batch.sequence, 600u);
  ASSERT_TRUE(batch.statistics);
  EXPECT_EQ(*batch.statistics, (VehicleStatistics{0, 1, 1.0f, 0.5f, 1.0f, 0.0f, true}));
}

// Without statistics the message decodes on a codec that has seen no BEHAVIOR. With them it must
// fail, because the enabled slots that determine the layout are unknown.
TEST(Tank, StatisticsNeedBehavior) {
  Codec codec;
  BitWriter w;
  w.WriteU32(5);
  w.WriteBits(0, 1);
  w.WriteU32(1);  // Scout
  w.WriteU32(0x42);
  w.WriteU8(2);
  // Multiples of 0.25 are exact in binary, so the comparisons below need no tolerance.
  for (const double v : {1.5, -2.0, 0.25, 0.0, 0.5, 3.0}) w.WriteFixed16(v);
  const client::net::Packet packet = codec.Decode(PackMessage(24, w));
  EXPECT_EQ(packet.message.index(), 9u);
  const TankMessage tank = std::get<TankMessage>(packet.message);
  EXPECT_EQ(tank.sequence, 5u);
  EXPECT_FALSE(tank.statistics);
  EXPECT_EQ(tank.vehicle_type, 1u);
  EXPECT_EQ(tank.entity_id, 0x42u);
  EXPECT_EQ(tank.team, 2u);
  EXPECT_EQ(Xyz(tank.position), (Xyz({1.5f, -2.0f, 0.25f})));
  EXPECT_EQ(Xyz(tank.angles), (Xyz({0.0f, 0.5f, 3.0f})));

  BitWriter with;
  with.WriteU32(5);
  with.WriteBits(1, 1);
  // 25 zero bits cover the table number (5), health (10) and energy (10).
  with.WriteBits(0, 25);
  with.WriteU32(0);
  EXPECT_EQ(DecodeErrorText(codec, PackMessage(24, with)), "Entity statistics arrived before BEHAVIOR");
}

// TRANSLATION with the default rows but one, whose start and range are the given texts.
Bytes TranslationWithRow(std::size_t changed, const std::string& start, const std::string& range) {
  const TranslationTable defaults;
  // 17 significant digits bring a double back unchanged from text, so the other rows keep exactly
  // their default values.
  const auto text = [](double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return std::string(buffer);
  };
  Wire w(50);
  for (std::size_t row = 0; row < kTranslationRows; ++row) {
    const Translation& d = defaults[row];
    // Widths stay at their defaults, so the code widths in MessageReadingCodeOne fit whichever row
    // is changed.
    w.U32(d.prefix_bits).U32(0).U32(d.maximum_width);
    if (row == changed) {
      w.Str(start).Str(range);
    } else {
      w.Str(text(d.start)).Str(text(d.range));
    }
  }
  return w.bytes;
}

// Every message that reads a compressed value, reading code 1 (the row's
// start) once; a vector reads it for x only, with the default prefix width.
enum class Reads { kVector, kHealth, kEnergy, kStatistics, kTransient };

// selector and component matter for kVector alone, where component must be 1 to 4, the vector's
// bit in the mask.
Bytes MessageReadingCodeOne(Reads reads, std::uint32_t selector, std::uint32_t component) {
  BitWriter w;
  // Transient objects have no sequence and no prefix; their positions go through row 16 at a fixed
  // 14 bits.
  if (reads == Reads::kTransient) {
    w.WriteU8(1);
    w.WriteBits(5, 16);  // kind
    w.WriteBits(1, 1);   // a position of three 14-bit codes
    w.WriteBits(1, 14);
    w.WriteBits(0, 14);
    w.WriteBits(0, 14);
    w.WriteBits(0, 1);
    return PackMessage(13, w);
  }
  w.WriteU32(1);  // sequence
  if (reads == Reads::kStatistics) {
    w.WriteBits(1, 1);
    w.WriteBits(0, 5);   // table 0: no enabled slot
    w.WriteBits(1, 10);  // health
    w.WriteBits(0, 10);  // energy
    // With no enabled slot the update count follows the energy directly; otherwise mask or value
    // bits would stand between them.
    w.WriteU8(0);
    return PackMessage(14, w);
  }
  w.WriteBits(0, 1);
  w.WriteU8(1);
  w.WriteU32(9);
  w.WriteBits(0, 1);
  if (reads == Reads::kVector) {
    w.WriteBits(1u << component, 10);
    w.WriteBits(selector, 16);
    // Two prefix bits can add up to 3 bits to the width, so a maximum of 16 leaves 13 for prefix
    // 0.
    w.WriteBits(0, 2);  // prefix 0: 13-bit codes
    w.WriteBits(1, 13);
    // Code 0 gives zero whatever the row holds, so x alone can leave the float range.
    w.WriteBits(0, 13);
    w.WriteBits(0, 13);
  } else {
    w.WriteBits(reads == Reads::kHealth ? 1u << 5 : 1u << 7, 10);
    w.WriteBits(0, 16);
    w.WriteBits(1, 10);
  }
  return PackMessage(14, w);
}

// The value that code 1 delivered, wherever the message keeps it.
float DeliveredValue(const client::net::Packet& packet, Reads reads, std::uint32_t component) {
  if (reads == Reads::kTransient) return std::get<TransientArrayMessage>(packet.message).objects.at(0).position->x;
  const Update& batch = std::get<Update>(packet.message);
  if (reads == Reads::kStatistics) return batch.statistics->health;
  const EntityUpdate& u = batch.updates.at(0);
  if (reads == Reads::kHealth) return *u.health;
  if (reads == Reads::kEnergy) return *u.energy;
  // Listed in the order of the mask bits. The pointers refer into the packet and are valid as long
  // as it is.
  const std::optional<Vector3>* vectors[4] = {&u.position, &u.velocity, &u.angles, &u.spin};
  // component starts at 1 because mask bit 0 is the identity; value() throws if the vector was not
  // sent.
  return vectors[component - 1]->value().x;
}

// A server's table may start a row anywhere a double reaches; a code whose
// value lies beyond a float's range fails its message, every other keeps its
// value as a float rounds it.
TEST(EntityUpdate, ValuesBeyondAFloatsRangeFailTheMessage) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    Reads reads;
    std::uint32_t selector;
    std::uint32_t component;  // 1 position .. 4 spin
    // Must be the row the message really reads. For a vector that is 16 + 4 * selector + component
    // - 1: angles (3) with selector 1 use row 22.
    std::size_t row;
    // Kept as text because it is sent as text, with its digits unchanged.
    const char* start;
    std::optional<float> value;  // none: the message fails
  };
  const Case cases[] = {
      {"angles, selector 0", Reads::kVector, 0, 3, 18, "1e39", std::nullopt},
      {"angles, selector 1", Reads::kVector, 1, 3, 22, "1e39", std::nullopt},
      {"angles, selector 2", Reads::kVector, 2, 3, 26, "1e39", std::nullopt},
      {"position below", Reads::kVector, 0, 1, 16, "-1e39", std::nullopt},
      {"spin, selector 1", Reads::kVector, 1, 4, 23, "1e39", std::nullopt},
      {"health", Reads::kHealth, 0, 0, 5, "1e39", std::nullopt},
      {"energy below", Reads::kEnergy, 0, 0, 8, "-1e39", std::nullopt},
      {"the own vehicle's health", Reads::kStatistics, 0, 0, 5, "1e39", std::nullopt},
      {"a transient position", Reads::kTransient, 0, 0, 16, "1e39", std::nullopt},
      // 2^128 - 2^103, halfway between the largest float and 2^128, rounds to infinity.
      {"angles at the rounding midpoint", Reads::kVector, 0, 3, 18, "3.4028235677973366e38", std::nullopt},
      {"angles a double short of it", Reads::kVector, 0, 3, 18, "3.4028235677973362e38", kLargest},
      {"angles at the largest float", Reads::kVector, 0, 3, 18, "3.4028234663852886e38", kLargest},
      {"position at minus the largest float", Reads::kVector, 0, 1, 16, "-3.4028234663852886e38", -kLargest},
      {"health at the smallest float", Reads::kHealth, 0, 0, 5, "1.4012984643248171e-45",
       std::numeric_limits<float>::denorm_min()},
      {"health below the smallest float", Reads::kHealth, 0, 0, 5, "1e-46", 0.0f},
      {"a transient position at the largest float", Reads::kTransient, 0, 0, 16, "3.4028234663852886e38", kLargest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The statistics case fails without a BEHAVIOR, even though no slot is enabled.
    Codec codec = CodecWithBehavior({});
    // Range 0 makes every step 0, leaving start as the one number that can exceed a float.
    codec.Decode(TranslationWithRow(c.row, c.start, "0"));
    ASSERT_EQ(codec.Table()[c.row].start, std::stod(c.start));  // the table itself is taken as sent
    const Bytes message = MessageReadingCodeOne(c.reads, c.selector, c.component);
    if (!c.value) {
      EXPECT_EQ(DecodeErrorText(codec, message), "Compressed scalar beyond float range");
      continue;
    }
    const client::net::Packet packet = codec.Decode(message);
    // Values that are too small are no error: 1e-46 is less than half the smallest float and
    // rounds to 0.
    EXPECT_EQ(DeliveredValue(packet, c.reads, c.component), *c.value);
  }
}

TEST(TransientArray, PositionsUseTheMiddleWidthOfRow16) {
  Codec codec;
  EXPECT_EQ(TransientPositionWidth(codec), 14u);  // 13 + (16 - 13) / 2
  BitWriter w;
  w.WriteU8(3);
  // object 0: kind 5 with a position (codes 1, 0, 16383), no trailing value
  w.WriteBits(5, 16);
  w.WriteBits(1, 1);
  w.WriteBits(1, 14);
  w.WriteBits(0, 14);
  // 16383 is the highest 14-bit code and lies a full range below start: 8192 - 16384 = -8192.
  w.WriteBits(16383, 14);
  w.WriteBits(0, 1);
  // object 1: kind 7 without a position: first value, trailing value
  w.WriteBits(7, 16);
  w.WriteBits(0, 1);
  // With the position bit clear, a 32-bit value is sent in place of the three codes.
  w.WriteU32(1234);
  w.WriteBits(1, 1);
  w.WriteBits(0xBEEF, 16);
  // object 2: kind 39 always has the kind-39 value and a position
  w.WriteBits(39, 16);
  // For kind 39 this bit does not decide about the position: it is clear here, yet three codes
  // follow the value.
  w.WriteBits(0, 1);
  w.WriteU32(99);
  w.WriteBits(1, 14);
  w.WriteBits(1, 14);
  w.WriteBits(1, 14);
  w.WriteBits(0, 1);
  const client::net::Packet packet = codec.Decode(PackMessage(13, w));
  EXPECT_EQ(packet.message.index(), 27u);
  const auto& objects = std::get<TransientArrayMessage>(packet.message).objects;
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].kind, 5u);
  ASSERT_TRUE(objects[0].position);
  EXPECT_EQ(Xyz(*objects[0].position), (Xyz({8192.0f, 0.0f, -8192.0f})));
  EXPECT_FALSE(objects[0].trailing_value);
  EXPECT_FALSE(objects[1].position);
  EXPECT_EQ(objects[1].first_value, 1234u);
  EXPECT_EQ(objects[1].trailing_value, 0xBEEFu);
  EXPECT_EQ(objects[2].kind39_value, 99u);
  ASSERT_TRUE(objects[2].position);
  EXPECT_EQ(Xyz(*objects[2].position), (Xyz({8192.0f, 8192.0f, 8192.0f})));
}

}  // namespace
}  // namespace quorvel::server::protocol
