#pragma once

// Encodes server messages as a game server sends them, for tests and for the
// scripted test server. Entity updates always use selector 0 (rows 16..19);
// compressed values take the nearest code, variable-width scalars the widest
// prefix, and vector components the prefix whose step matches the recorded
// quantisation step (else the widest). Texts go byte for byte, up to the
// 4096 bytes a reader takes.

#include <cstdint>
#include <vector>

#include "net/protocol/codec.h"
#include "net/protocol/physics_session.h"
#include "net/protocol/server_messages.h"

namespace quorvel::server::protocol::testing {

/// Bytes of the packet's message (opcode first), laid out for a decoder in the
/// codec's state (translation table, BEHAVIOR, grid size). Throws
/// std::invalid_argument for a record the layout cannot carry.
std::vector<std::uint8_t> EncodeServerMessage(const client::net::Packet& packet, const Codec& codec);

std::vector<std::uint8_t> EncodePhysicsSession(const PhysicsSessionSettings& settings,
                                               std::uint32_t version = kPhysicsSessionV2);

}  // namespace quorvel::server::protocol::testing
