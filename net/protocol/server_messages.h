/*
 * Defines one plain record per kind of server message and gathers them in the ServerMessage
 * variant, which a Packet carries together with its opcode. Large records go in through Boxed,
 * which keeps them on the heap behind a shared pointer, so the variant's size is not set by them.
 * HeapBytes reports what a message holds outside the Packet. A new message type needs a place in
 * the variant, a new count in the static_assert and, if it owns memory, an overload in
 * HeapCounter.
 */
#pragma once

// Records of the server messages; fields in wire order, uint8 and uint16
// widened to uint32, bool8 to bool, fixed16 to float.

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "net/protocol/behavior_message.h"
#include "net/protocol/entity_update.h"
#include "net/protocol/map_marker.h"
#include "net/protocol/physics_session.h"
#include "net/protocol/translation.h"
#include "net/protocol/vector3.h"

namespace quorvel::server::protocol {

struct HelloMessage {
  std::uint32_t kind = 0;
  std::uint32_t udp_port = 0;
  std::uint32_t value = 0;
  std::string link_token;
  std::vector<std::string> addresses;
  friend bool operator==(const HelloMessage&, const HelloMessage&) = default;
};

// A wrapper around one opcode list. It owns heap memory, so the vector sizing behind HeapBytes
// looks inside each group.
struct StreamGroup {
  std::vector<std::uint8_t> opcodes;
  friend bool operator==(const StreamGroup&, const StreamGroup&) = default;
};

// Both fields stay single bytes here instead of being widened, and a route takes no heap memory
// beyond its slot in the list.
struct StreamRoute {
  std::uint8_t opcode = 0;
  std::uint8_t mode = 0;
  friend bool operator==(const StreamRoute&, const StreamRoute&) = default;
};

struct StreamGroupsMessage {
  std::uint32_t time = 0;
  std::uint32_t value = 0;
  std::vector<StreamGroup> groups;
  std::vector<StreamRoute> routes;
  friend bool operator==(const StreamGroupsMessage&, const StreamGroupsMessage&) = default;
};

struct AckMessage {
  std::uint32_t kind = 0;
  std::uint32_t stream_opcode = 0;
  std::uint32_t sequence = 0;
  std::uint32_t value = 0;
  friend bool operator==(const AckMessage&, const AckMessage&) = default;
};

struct PingMessage {
  std::uint32_t time = 0;
  std::uint32_t value = 0;
  friend bool operator==(const PingMessage&, const PingMessage&) = default;
};

struct WorldStatsMessage {
  std::string map_name;
  std::uint32_t grid_columns = 0;
  std::uint32_t grid_rows = 0;
  float value = 0.0f;
  friend bool operator==(const WorldStatsMessage&, const WorldStatsMessage&) = default;
};

struct PlayerMessage {
  std::uint32_t local_player_id = 0;
  bool guest = false;
  friend bool operator==(const PlayerMessage&, const PlayerMessage&) = default;
};

/// The roster record of a player.
struct AddToRosterMessage {
  std::uint32_t player_id = 0;
  std::uint32_t value = 0;
  std::uint32_t team = 0;
  // Deaths come before kills here, and the second score before the first. UpdateStatsMessage has
  // both pairs the other way round, so the two records can't share one reading order.
  std::uint32_t deaths = 0;
  std::uint32_t kills = 0;
  std::uint32_t current_kills = 0;
  std::uint32_t ranking_id = 0;
  float second_score = 0.0f;
  float first_score = 0.0f;
  std::string name;
  std::string second_text;
  friend bool operator==(const AddToRosterMessage&, const AddToRosterMessage&) = default;
};

// Carries the same counters as AddToRosterMessage in a different order and without the texts.
// Match fields by name, not by position, when copying between the two.
struct UpdateStatsMessage {
  std::uint32_t player_id = 0;
  std::uint32_t team = 0;
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t current_kills = 0;
  float first_score = 0.0f;
  float second_score = 0.0f;
  std::uint32_t ranking_id = 0;
  friend bool operator==(const UpdateStatsMessage&, const UpdateStatsMessage&) = default;
};

struct BirthNoticeMessage {
  std::uint32_t player_id = 0;
  std::uint32_t value = 0;
  friend bool operator==(const BirthNoticeMessage&, const BirthNoticeMessage&) = default;
};

struct RemoveFromRosterMessage {
  std::uint32_t player_id = 0;
  friend bool operator==(const RemoveFromRosterMessage&, const RemoveFromRosterMessage&) = default;
};

struct DeathNoticeMessage {
  std::uint32_t player_id = 0;
  friend bool operator==(const DeathNoticeMessage&, const DeathNoticeMessage&) = default;
};

struct DeletedObject {
  std::uint32_t entity_id = 0;
  std::uint32_t value = 0;
  friend bool operator==(const DeletedObject&, const DeletedObject&) = default;
};

// The objects are fixed-size pairs, so the list's capacity alone gives its heap cost.
struct DeleteObjectMessage {
  std::uint32_t sequence = 0;
  std::vector<DeletedObject> objects;
  friend bool operator==(const DeleteObjectMessage&, const DeleteObjectMessage&) = default;
};

struct HideObjectMessage {
  std::uint32_t sequence = 0;
  std::vector<std::uint32_t> entity_ids;
  friend bool operator==(const HideObjectMessage&, const HideObjectMessage&) = default;
};

struct CommMessage {
  std::int32_t kind = 0;  ///< 5: a player's message
  std::uint32_t sender_player_id = 0;
  std::int32_t value = 0;
  std::uint32_t value2 = 0;
  std::string text;
  friend bool operator==(const CommMessage&, const CommMessage&) = default;
};

struct LoginStatusMessage {
  std::uint32_t status = 0;
  bool flag = false;
  friend bool operator==(const LoginStatusMessage&, const LoginStatusMessage&) = default;
};

struct MotdMessage {
  std::string text;
  friend bool operator==(const MotdMessage&, const MotdMessage&) = default;
};

struct ReincarnateMessage {
  std::uint32_t code = 0;
  std::string text;
  friend bool operator==(const ReincarnateMessage&, const ReincarnateMessage&) = default;
};

struct TeamRecord {
  std::uint32_t value = 0;
  std::array<std::string, 5> texts;
  friend bool operator==(const TeamRecord&, const TeamRecord&) = default;
};

// The array fixes the number of teams at two, each with five texts, so sizing this message means
// visiting ten strings.
struct TeamInfoMessage {
  std::array<TeamRecord, 2> teams;
  friend bool operator==(const TeamInfoMessage&, const TeamInfoMessage&) = default;
};

struct CarryingInfoMessage {
  std::uint32_t player_id = 0;
  bool carrying = false;
  std::uint32_t value = 0;
  std::uint32_t item = 0;  ///< cargo type
  friend bool operator==(const CarryingInfoMessage&, const CarryingInfoMessage&) = default;
};

struct DockingMessage {
  std::uint32_t sequence = 0;
  // Signed, because the sign itself carries meaning. Test for a negative value before using it as
  // a pad index.
  std::int32_t pad = 0;  ///< negative: landed, not on a pad
  bool docked = false;
  friend bool operator==(const DockingMessage&, const DockingMessage&) = default;
};

struct ShipStatusMessage {
  std::uint32_t entity_id = 0;
  std::int32_t value = 0;
  std::string text;
  friend bool operator==(const ShipStatusMessage&, const ShipStatusMessage&) = default;
};

struct SupplyShipJob {
  std::uint32_t job = 0;
  std::uint32_t value = 0;
  friend bool operator==(const SupplyShipJob&, const SupplyShipJob&) = default;
};

struct SupplyShipInfoMessage {
  std::uint32_t ship_id = 0;
  std::uint32_t value = 0;
  std::uint32_t status = 0;
  // Four entries exist whatever the server sent, and the braces start them at zero.
  std::array<SupplyShipJob, 4> jobs{};
  std::uint32_t mode = 0;
  friend bool operator==(const SupplyShipInfoMessage&, const SupplyShipInfoMessage&) = default;
};

struct UplinkInfoMessage {
  std::uint32_t slot = 0;  ///< the team
  std::uint32_t carrier = 0;
  std::uint32_t state = 0;
  friend bool operator==(const UplinkInfoMessage&, const UplinkInfoMessage&) = default;
};

struct GameClockMessage {
  std::uint32_t id = 0;
  bool flag = false;
  std::uint32_t value_a = 0;
  std::uint32_t value_b = 0;
  friend bool operator==(const GameClockMessage&, const GameClockMessage&) = default;
};

struct ContinuousSoundMessage {
  std::uint32_t sound_id = 0;
  bool on = false;
  friend bool operator==(const ContinuousSoundMessage&, const ContinuousSoundMessage&) = default;
};

struct HudMessage {
  std::string text;
  friend bool operator==(const HudMessage&, const HudMessage&) = default;
};

struct LoadStatusMessage {
  std::string text;
  friend bool operator==(const LoadStatusMessage&, const LoadStatusMessage&) = default;
};

struct VersionErrorMessage {
  std::uint32_t version_a = 0;
  std::uint32_t version_b = 0;
  friend bool operator==(const VersionErrorMessage&, const VersionErrorMessage&) = default;
};

struct SessionEndMessage {
  bool flag = false;
  std::string text;
  friend bool operator==(const SessionEndMessage&, const SessionEndMessage&) = default;
};

struct BandwidthTierMessage {
  std::uint32_t tier = 0;
  bool accepted = false;
  friend bool operator==(const BandwidthTierMessage&, const BandwidthTierMessage&) = default;
};

struct StringValueMessage {
  // Tells apart the values carried by this one message type, since the payload is kept as plain
  // bytes with no type of its own.
  std::uint32_t id = 0;
  // Nothing in the struct enforces the limit, so code that fills it must check the length first.
  std::vector<std::uint8_t> bytes;  ///< at most 10240
  friend bool operator==(const StringValueMessage&, const StringValueMessage&) = default;
};

struct SpaceMapUpdateMessage {
  // A pair is two bytes, so a full list of 4096 takes 8192 bytes. The coordinates are signed and
  // run from -128 to 127.
  std::vector<std::pair<std::int8_t, std::int8_t>> pairs;  ///< at most 4096
  friend bool operator==(const SpaceMapUpdateMessage&, const SpaceMapUpdateMessage&) = default;
};

// The number of rows is needed to find a cell: with 4 rows, column 2, row 1 is at 2 * 4 + 1 = 9.
// Swapping column and row would read a different cell without an error.
struct WarpStatusMessage {
  std::array<std::uint32_t, 3> values{};
  /// Column-major: cell (column c, row r) at c * rows + r.
  std::vector<std::uint32_t> cells;
  friend bool operator==(const WarpStatusMessage&, const WarpStatusMessage&) = default;
};

// A type of its own, so that the variant and HeapCounter can tell it apart. Neither it nor
// MapMarker declares operator==, unlike most records here.
struct BeaconStatusMessage : MapMarker {};

struct BeaconDeleteMessage {
  std::uint32_t marker_id = 0;
  friend bool operator==(const BeaconDeleteMessage&, const BeaconDeleteMessage&) = default;
};

// Travels as Boxed in ServerMessage, which keeps the table out of the Packet itself.
struct TranslationMessage {
  TranslationTable table;
  friend bool operator==(const TranslationMessage&, const TranslationMessage&) = default;
};

struct RankingRow {
  std::uint32_t id = 0;
  // Starts at -1, so a row whose value was not filled in differs from one with a score of 0.
  float value = -1.0f;
  std::string name;
  std::string label;
  friend bool operator==(const RankingRow&, const RankingRow&) = default;
};

struct RankingTableMessage {
  // Each row owns two strings, so the heap cost is the rows plus the capacity of their names and
  // labels.
  std::vector<RankingRow> rows;  ///< at most 1999
  friend bool operator==(const RankingTableMessage&, const RankingTableMessage&) = default;
};

/// A large record kept on the heap, so that every Packet stays small whatever
/// it carries: a server cannot make thousands of tiny messages cost a BEHAVIOR
/// record each. Shared and immutable, so copies are cheap.
template <typename T>
class Boxed {
 public:
  // Allocates a default record instead of leaving the pointer null, so a default Boxed can be
  // dereferenced. A moved-from Boxed is empty and must not be.
  Boxed() : value_(std::make_shared<const T>()) {}
  // Implicit, so a plain record converts where a ServerMessage or Boxed is expected. The argument
  // is taken by value and moved into the allocation, which spares a second deep copy.
  Boxed(T value) : value_(std::make_shared<const T>(std::move(value))) {}  // NOLINT: implicit on purpose

  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }

  // Compares the records, not the pointers, so two separately decoded but equal messages match.
  // The requires clause drops the operator for records without ==, such as PhysicsSessionSettings,
  // which is compared with SamePhysicsSession.
  friend bool operator==(const Boxed& a, const Boxed& b) requires std::equality_comparable<T> {
    return *a.value_ == *b.value_;
  }

 private:
  // Copies of a Boxed share this one record. The const is what makes that sharing sound: a change
  // through one copy would otherwise show up in the others.
  std::shared_ptr<const T> value_;
};

/// Any opcode without a layout here: the bytes after the opcode.
struct RawMessage {
  // The opcode is not in here. It has to be taken from the Packet that carries the message.
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const RawMessage&, const RawMessage&) = default;
};

/// The alternative index is part of the protocol: never reorder.
using ServerMessage =
    std::variant<HelloMessage, StreamGroupsMessage, AckMessage, PingMessage, WorldStatsMessage,    // 0..4
                 PlayerMessage, AddToRosterMessage, UpdateStatsMessage, client::net::Update,       // 5..8
                 TankMessage, BirthNoticeMessage, RemoveFromRosterMessage, DeathNoticeMessage,     // 9..12
                 DeleteObjectMessage, HideObjectMessage, CommMessage, LoginStatusMessage,          // 13..16
                 MotdMessage, ReincarnateMessage, TeamInfoMessage, CarryingInfoMessage,            // 17..20
                 DockingMessage, ShipStatusMessage, SupplyShipInfoMessage, UplinkInfoMessage,      // 21..24
                 GameClockMessage, ContinuousSoundMessage, TransientArrayMessage, HudMessage,      // 25..28
                 LoadStatusMessage, VersionErrorMessage, SessionEndMessage, BandwidthTierMessage,  // 29..32
                 StringValueMessage, SpaceMapUpdateMessage, WarpStatusMessage,                     // 33..35
                 BeaconStatusMessage, BeaconDeleteMessage, Boxed<BehaviorMessage>,                 // 36..38
                 Boxed<TranslationMessage>, RankingTableMessage, Boxed<PhysicsSessionSettings>,    // 39..41
                 RawMessage>;                                                                      // 42

// Fails the build when an alternative is added or removed without a matching update here. It can't
// notice two that were swapped, so the index comments above still need care.
static_assert(std::variant_size_v<ServerMessage> == 43);

/// Bytes a decoded message holds outside its Packet (strings, lists, boxed
/// records), by capacity; what the connection counts against one Poll.
std::size_t HeapBytes(const ServerMessage& message);

}  // namespace quorvel::server::protocol

namespace quorvel::client::net {

/// One decoded server message.
struct Packet {
  // Needed beside the variant because the alternative doesn't always identify the opcode:
  // UPDATE_ARRAY (14) and VIEW_UPDATE (15) share one record type, and RawMessage leaves its opcode
  // out.
  std::uint8_t opcode = 0;
  // In a default Packet this holds an empty HelloMessage, the first alternative, so a HelloMessage
  // alone doesn't prove that something was decoded.
  quorvel::server::protocol::ServerMessage message;
};

}  // namespace quorvel::client::net
