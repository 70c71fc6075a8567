#pragma once

// BEHAVIOR (opcode 36), the game's unit and weapon rules, in wire order
// (fixed16 = signed 16.16):
//   uint8; fixed16 respawn delay; 4 fixed16; 3 uint32; fixed16; 2 uint32;
//   fixed16; 10 fixed16; fixed16 targeting range; 2 uint8
//   4 weapon tables x 13 slots: 5 uint8 (available, flags 1..4), fixed16,
//     5 uint32, 4 fixed16
//   39 unit entries: fixed16, fixed16, uint32
//   2 entries: fixed16, fixed16, uint32, uint32, 3 fixed16, uint32, uint32
//   4 item lists: count 0..128, items {6 fixed16, uint32}, one fixed16
//   7 fixed16; 9 fixed16; 11 fixed16

#include <array>
#include <cstdint>
#include <vector>

#include "net/protocol/bit_reader.h"

namespace quorvel::server::protocol {

inline constexpr std::uint32_t kWeaponTables = 4;
inline constexpr std::uint32_t kWeaponSlots = 13;

struct WeaponSlot {
  std::uint32_t available = 0;
  std::array<std::uint32_t, 4> flags{};  ///< flags 1..4: the entity statistics carried for the slot
  float value = 0.0f;
  std::array<std::uint32_t, 5> counts{};
  std::array<float, 4> values{};
  bool IsEnabled() const { return available != 0; }
  bool HasFlag(std::uint32_t p) const { return flags[p - 1] != 0; }
  friend bool operator==(const WeaponSlot&, const WeaponSlot&) = default;
};

struct UnitEntry {
  float a = 1.0f;
  float b = 0.0f;
  std::uint32_t c = 1;
  friend bool operator==(const UnitEntry&, const UnitEntry&) = default;
};

struct BehaviorEntry {
  float a = 0.0f;
  float b = 0.0f;
  std::uint32_t c = 0;
  std::uint32_t d = 0;
  std::array<float, 3> values{};
  std::uint32_t e = 0;
  std::uint32_t f = 0;
  friend bool operator==(const BehaviorEntry&, const BehaviorEntry&) = default;
};

struct BehaviorItem {
  std::array<float, 6> values{};
  std::uint32_t id = 0;
  friend bool operator==(const BehaviorItem&, const BehaviorItem&) = default;
};

struct BehaviorItemList {
  std::vector<BehaviorItem> items;  ///< at most 128
  float value = 0.0f;
  friend bool operator==(const BehaviorItemList&, const BehaviorItemList&) = default;
};

struct BehaviorMessage {
  std::uint32_t first = 0;
  float respawn_delay = 0.0f;  ///< seconds
  std::array<float, 4> values_a{};
  std::array<std::uint32_t, 3> counts_a{};
  float value_b = 0.0f;
  std::array<std::uint32_t, 2> counts_b{};
  float value_c = 0.0f;
  std::array<float, 10> values_d{};
  float targeting_range = 0.0f;
  std::array<std::uint32_t, 2> bytes{};
  std::array<std::array<WeaponSlot, kWeaponSlots>, kWeaponTables> weapon_tables{};
  std::array<UnitEntry, 39> units{};
  std::array<BehaviorEntry, 2> entries{};
  std::array<BehaviorItemList, 4> item_lists{};
  std::array<float, 7> tail_a{};
  std::array<float, 9> tail_b{};
  std::array<float, 11> tail_c{};
  friend bool operator==(const BehaviorMessage&, const BehaviorMessage&) = default;
};

BehaviorMessage ReadBehavior(BitReader& reader);

/// Whether weapon slot n of table g is offered by mask, whose bits count the
/// enabled flag-3 slots of the table in slot order.
bool IsWeaponSlotAvailable(const BehaviorMessage* behavior, std::uint32_t g, std::uint32_t n, std::uint32_t mask);

}  // namespace quorvel::server::protocol
