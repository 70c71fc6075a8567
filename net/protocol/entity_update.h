#pragma once

// Entity messages; "row r" is row r of the codec's translation table, and
// "width of row r" its base width.
//
// Entity update: uint32 id; 1 bit ack requested; 10 bits component mask;
//   selector s (width of row 0), vector rows R = 16 + 4s for s <= 2, else 16.
//   bit 0: unit (row 2), team and definition team (row 3); unit 37: two
//          uint32; else unit 19: one value (row 4); then 1 identity bit
//   bits 1..4: vector components with rows R..R+3 (position, velocity,
//          angles, spin)
//   bit 5: scalar row 5 (health)
//   bit 6: weapon table g (row 1); for statistic p = 1..4 a mask over the
//          enabled slots of table g with flag p; p = 1 quantities (row 7),
//          p = 2 slot bits, p = 3 the mask itself, p = 4 a uint32 per slot
//   bit 7: scalar row 8 (energy)
//   bit 8: uint32
// Vehicle statistics: 1 present bit; table g (row 1); health (row 5);
//   energy (row 8); flag-3 slot mask; slot-4 value (row 13) and slot-1 value
//   (row 14), each only when that slot of table g is enabled.
// UPDATE_ARRAY (14) / VIEW_UPDATE (15): [uint32 view value]; uint32 sequence;
//   vehicle statistics; uint8 count; updates; with 128 or more bits left the
//   trailer uint32 "WPR1", server tick, last input sequence, its tick.
// TANK (24): uint32 sequence; vehicle statistics; uint32 type; uint32 id;
//   uint8 team; vector16 position; vector16 angles.
// TRANSIENT_ARRAY (13): uint8 count; per object: kind (row 12 prefix-bits
//   field as width), 1 position bit, kind 39: uint32; position (3 codes of the
//   mid width of row 16) or a uint32; 1 bit and a trailing value (row 6
//   prefix-bits field as width).
// A compressed value that decodes beyond a float's range fails the message.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "net/protocol/bit_reader.h"
#include "net/protocol/vector3.h"

namespace quorvel::server::protocol {

class Codec;

inline constexpr std::uint32_t kReconciliationTag = 0x57505231;  // "WPR1"

/// The own vehicle's status.
struct VehicleStatistics {
  std::uint32_t weapon_table = 0;
  std::uint32_t weapon_mask = 0;
  float health = 0.0f;
  float energy = 0.0f;
  float slot4_value = 0.0f;
  float slot1_value = 0.0f;
  bool present = false;
  friend bool operator==(const VehicleStatistics&, const VehicleStatistics&) = default;
};

struct TankMessage {
  std::uint32_t sequence = 0;
  std::optional<VehicleStatistics> statistics;
  std::uint32_t vehicle_type = 0;  ///< 0 Tank, 1 Scout
  std::uint32_t entity_id = 0;
  std::uint32_t team = 0;
  Vector3 position;
  Vector3 angles;
};

struct TransientObject {
  std::uint32_t kind = 0;
  std::optional<Vector3> position;
  std::optional<std::uint32_t> first_value;
  std::optional<std::uint32_t> kind39_value;
  std::optional<std::uint32_t> trailing_value;
};

struct TransientArrayMessage {
  std::vector<TransientObject> objects;
};

}  // namespace quorvel::server::protocol

namespace quorvel::client::net {

using quorvel::server::protocol::Vector3;

/// One entity of an update batch; i32 fields are -1 when not sent.
struct EntityUpdate {
  std::uint32_t entity_id = 0;
  bool ack_requested = false;
  bool identity_flag = false;
  std::uint32_t component_mask = 0;
  std::int32_t unit = -1;
  std::int32_t team = -1;
  std::int32_t definition_team = -1;
  std::int32_t unit19_value = -1;
  std::int32_t weapon_table = -1;
  std::uint32_t weapon_flag3_mask = 0;
  std::uint32_t weapon_flag2_slots = 0;
  std::array<std::uint32_t, 2> unit37_values{};
  std::optional<Vector3> position;
  std::optional<Vector3> velocity;
  std::optional<Vector3> angles;
  std::optional<Vector3> spin;
  std::array<Vector3, 4> quantisation_steps{};
  std::optional<float> health;
  std::optional<float> energy;
  std::optional<std::uint32_t> component8_value;
  std::optional<std::uint32_t> table1_slot1_value;
  std::array<std::optional<std::uint32_t>, 13> quantities{};
};

/// One batch of entity updates (UPDATE_ARRAY or VIEW_UPDATE).
struct Update {
  std::uint32_t sequence = 0;  ///< the server's clock in ms
  std::optional<std::uint32_t> view_value;
  std::optional<std::uint32_t> server_tick;
  std::optional<std::uint32_t> last_input_tick;
  std::optional<std::uint32_t> last_input_sequence;
  std::optional<quorvel::server::protocol::VehicleStatistics> statistics;
  std::vector<EntityUpdate> updates;
};

}  // namespace quorvel::client::net

namespace quorvel::server::protocol {

client::net::EntityUpdate ReadEntityUpdate(const Codec& codec, BitReader& reader);
std::optional<VehicleStatistics> ReadVehicleStatistics(const Codec& codec, BitReader& reader);
/// Enabled slots of table g with flag p; needs a BEHAVIOR copy.
std::uint32_t CountWeaponSlots(const Codec& codec, std::uint32_t g, std::uint32_t p);
client::net::Update ReadUpdate(const Codec& codec, BitReader& reader, bool view);
TankMessage ReadTank(const Codec& codec, BitReader& reader);
TransientArrayMessage ReadTransientArray(const Codec& codec, BitReader& reader);
/// Width of a transient position code: halfway from row 16's base to its maximum.
std::uint32_t TransientPositionWidth(const Codec& codec);

}  // namespace quorvel::server::protocol
