#pragma once

// Server-to-client messages as the scripted server writes them, byte by byte:
// big-endian fields, protocol strings as a 16-bit count (length + 1), the
// bytes and a zero byte.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::tools::fake_server {

using Bytes = std::vector<std::uint8_t>;

void PutU16(Bytes& out, std::uint32_t value);
void PutU32(Bytes& out, std::uint32_t value);
void PutString(Bytes& out, const std::string& text);

Bytes HelloUdpPort(std::uint16_t port);      // HELLO kind 1, no addresses
Bytes HelloToken(const std::string& token);  // HELLO kind 2
Bytes HelloSessionStart();                   // HELLO kind 3
Bytes LoginStatus(std::uint8_t status);      // LOGIN_STATUS, flag 1
Bytes VersionError(std::uint32_t first, std::uint32_t second);
Bytes SessionEnd(const std::string& text);
Bytes Player(std::uint32_t local_player_id, bool guest = true);
Bytes WorldStats(const std::string& map_name, std::uint8_t columns, std::uint8_t rows);
/// Every rule and table zero: 3116 bytes, too large for a datagram.
Bytes Behavior();
/// Fixed-width 16-bit rules from 1 down to -1, but for the vector rows 16..27: 13 to
/// 16-bit codes of positions from 4095.875 down to -4095.875 in steps of 1/8 and of
/// the default velocities, angles and spins. Row 5 (health) takes `health_start`
/// and `health_range` when they are given.
Bytes Translation(const std::string& health_start = "1", const std::string& health_range = "2");
/// A session with a 40 ms tick, every number 1.0 and every curve two samples: "WPC1",
/// or "WPC2" with a visibility limit when one is given.
Bytes PhysicsSession(const std::string& physics_version, float maximum_visibility = 0.0f);
Bytes StreamGroups(const std::vector<std::vector<std::uint8_t>>& groups,
                   const std::vector<std::pair<std::uint8_t, std::uint8_t>>& routes);
Bytes RecordAck(std::uint8_t stream_opcode, std::uint16_t sequence);  // ACK kind 1
Bytes Ping(std::uint8_t opcode, std::uint32_t time);
/// A reliable record: opcode, sequence, length with the 5-byte header, body.
Bytes Record(const Bytes& message, std::uint16_t sequence);

// The newer server flavour's forms.

/// PING or PING_REQUEST with the time alone (5 bytes).
Bytes ShortPing(std::uint8_t opcode, std::uint32_t time);
/// The 9-byte acknowledgement of one of the client's ordered records.
Bytes WrappedAck(std::uint8_t stream_opcode, std::uint16_t sequence);
/// A BEHAVIOR with working Tank and Scout movement and four support jets in
/// each of its four lists.
Bytes NewerBehavior();
/// "Every rule zero" but weapon slots 5..11 loadable by the Tank (table 0, slot 11
/// not in table 2) with their masses and the Tank's load capacity.
Bytes RefuelBehavior();

}  // namespace quorvel::tools::fake_server
