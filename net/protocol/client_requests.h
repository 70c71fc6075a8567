#pragma once

// Client requests: opcode byte, then bit fields (bit_writer.h).
//   9/10 actions (EncodeActions)
//   3 stream request: uint32 time; uint32 0; uint32 1; string "Player requests";
//     uint32 10; 10 x uint32 opcode; uint32 10; 10 x {uint32 opcode, uint32 3}
//   16 ACK1: uint8 groups; per group of up to 7: uint32 sequence, 3-bit n, n uint32
//   32 chat: uint16 destination; uint16 recipient; string
//   33 LOGIN: uint8 kind; string handle; string password
//   37 spawn: uint8 0; uint32 a; uint32 b; uint32 0; uint32 0
//   37 team: uint8 1; uint32 team; uint32 0
//   38 RETARGET: uint8 0; uint32 id (0xFFFFFFFF for none)
//   43 DROP_REQUEST: uint32 (low 8 bits of the value)
//   46 WEAPON_DEMAND: uint8 0; uint32 slot; i32 demand
//   58 BEACON_REQUEST: uint32 kind; marker body
//   59 BEACON_MODIFY: uint32 id; uint8 update; marker body
//   78 BANDWIDTH_TIER: uint32 tier
// Marker body: fixed16 x, y, z; string title; string comment.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "net/protocol/codec.h"
#include "net/protocol/map_marker.h"

namespace quorvel::server::protocol {

using Message = std::vector<std::uint8_t>;

/// The opcodes that travel as ordered requests, in their fixed order.
const std::vector<std::uint8_t>& OrderedRequestOpcodes();

Message EncodeActions(const Codec& codec, const ActionArray& actions, std::uint32_t sequence, bool dump,
                      std::span<const std::uint32_t> changed_ids);
Message EncodeStreamRequest(std::uint32_t time);
Message EncodeReceipts(std::uint32_t sequence, std::span<const std::uint32_t> entity_ids);
Message EncodeChat(std::string_view text, std::uint32_t destination, std::uint32_t recipient);
Message EncodeLogin(std::uint32_t kind, std::string_view handle, std::string_view password);
Message EncodeSpawnRequest(std::uint32_t a, std::uint32_t b);
Message EncodeTeamRequest(std::uint32_t team);
Message EncodeRetarget(std::int64_t target_id);
Message EncodeDropRequest(std::uint32_t value);
Message EncodeWeaponDemand(std::uint32_t slot, std::int32_t demand);
void EncodeMarker(const MapMarker& marker, BitWriter& writer);
Message EncodeBeaconRequest(const MapMarker& marker);
Message EncodeBeaconModify(const MapMarker& marker, bool remove);
Message EncodeBandwidthTier(std::uint32_t tier);

// Messages the connection builds itself.
Message EncodeHello();
Message EncodeClientOption(std::string_view name, std::string_view text, std::uint32_t value);
Message EncodeDatagramHello(std::string_view link_token);
Message EncodeStreamGroupsAck(std::uint32_t ms_since_connect);
Message EncodeRecordAck(std::uint8_t stream_opcode, std::uint16_t sequence);
Message EncodePing(std::uint8_t opcode, std::uint32_t time);
Message EncodeWorldReady();
Message EncodeWantUpdates(std::uint32_t value);

}  // namespace quorvel::server::protocol
