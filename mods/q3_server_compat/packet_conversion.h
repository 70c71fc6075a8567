#pragma once

// Rewrites between the newer server flavour's messages and the client's own.

#include <cstdint>
#include <vector>

#include "mods/host/mod_api.h"
#include "net/protocol/behavior_message.h"
#include "net/protocol/server_messages.h"

namespace quorvel::q3compat {

/// The stream groups message re-encoded with every group named "Daze stream"
/// and every route announced with mode 0; "Unsupported Daze stream mode" for
/// a route of opcode 4 or more with another mode.
std::vector<std::uint8_t> EncodeStreamRegistration(const server::protocol::StreamGroupsMessage& message);

/// The server's vehicle behaviour written into the client's movement profile.
void ConvertVehicleBehavior(ModMovementProfile& profile, const server::protocol::BehaviorMessage& behavior,
                            std::uint32_t step_ms);

/// A DOCKING message (opcode 56) as the client reads it.
std::vector<std::uint8_t> EncodeDocking(std::uint32_t sequence, std::int32_t support_id, bool docked);

}  // namespace quorvel::q3compat
