#pragma once

// The few messages the connection builds by itself, and the opcodes it acts on.

#include <cstdint>
#include <string_view>
#include <vector>

#include "net/protocol_errors.h"

namespace quorvel::client::net {

enum : std::uint8_t {
  kOpcodeIgnore = 1,
  kOpcodeAck = 2,
  kOpcodeStreamStart = 4,
  kOpcodePingRequest = 11,
  kOpcodePing = 12,
  kOpcodeHello = 19,
  kOpcodeUdpConfirm = 77,
};

/// HELLO kind 0 with the protocol version, first on every TCP connection.
std::vector<std::uint8_t> BuildGreeting();
/// CLIENT_OPTION: name, an empty text and a 32-bit value.
std::vector<std::uint8_t> BuildClientOption(std::string_view name, std::uint32_t value);
/// HELLO kind 1 carrying the link token, by datagram until the link is confirmed.
std::vector<std::uint8_t> BuildLinkHello(std::string_view token);
/// ACK kind 0 with the milliseconds since connect, after each stream groups message.
std::vector<std::uint8_t> BuildStreamGroupsAck(std::uint32_t since_connect_ms);
/// ACK2, the readiness request.
std::vector<std::uint8_t> BuildAck2();
std::vector<std::uint8_t> BuildWantUpdates(std::uint32_t value);

}  // namespace quorvel::client::net
