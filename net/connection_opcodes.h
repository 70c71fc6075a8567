#pragma once

// The opcodes the connection itself acts on.

#include <cstdint>

namespace quorvel::client::net {

enum : std::uint8_t {
  kOpcodeIgnore = 1,
  kOpcodeAck = 2,
  kOpcodeStreamStart = 4,
  kOpcodeActionDump = 9,
  kOpcodeActionUpdate = 10,
  kOpcodePingRequest = 11,
  kOpcodePing = 12,
  kOpcodeHello = 19,
  kOpcodeUdpConfirm = 77,
};

}  // namespace quorvel::client::net
