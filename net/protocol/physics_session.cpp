#include "net/protocol/physics_session.h"

#include "net/protocol/bit_reader.h"
#include "net/protocol/protocol_errors.h"

namespace quorvel::server::protocol {

PhysicsSessionSettings ReadPhysicsSession(std::span<const std::uint8_t> message) {
  BitReader reader(message);
  if (reader.ReadU8() != 86) throw DecodeError("Invalid physics session opcode");
  throw DecodeError("Invalid physics session version");
}

}  // namespace quorvel::server::protocol
