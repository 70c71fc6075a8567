/*
 * Builds the messages the connection sends by itself: each function writes its fields into a fresh
 * BitWriter and hands it to PackMessage with an opcode. The functions share no state, so the order
 * and timing of the messages are up to the caller. The order of the Write calls is the order of
 * the fields, so swapping two of them changes the message.
 */
#include "net/server_messages.h"

#include "net/protocol/bit_writer.h"

namespace quorvel::client::net {
namespace {

constexpr std::uint8_t kOpcodeAck2 = 51;
constexpr std::uint8_t kOpcodeWantUpdates = 57;
constexpr std::uint8_t kOpcodeClientOption = 84;
constexpr std::uint32_t kProtocolVersion = 20105;

}  // namespace

std::vector<std::uint8_t> BuildGreeting() {
  protocol::BitWriter writer;
  writer.WriteU8(0);
  writer.WriteU32(kProtocolVersion);
  return protocol::PackMessage(kOpcodeHello, writer);
}

std::vector<std::uint8_t> BuildClientOption(std::string_view name, std::uint32_t value) {
  protocol::BitWriter writer;
  writer.WriteString(name);
  writer.WriteString("");
  writer.WriteU32(value);
  return protocol::PackMessage(kOpcodeClientOption, writer);
}

// Shares its opcode with BuildGreeting; the first byte, 1 here and 0 there, tells the two apart.
std::vector<std::uint8_t> BuildLinkHello(std::string_view token) {
  protocol::BitWriter writer;
  writer.WriteU8(1);
  writer.WriteString(token);
  return protocol::PackMessage(kOpcodeHello, writer);
}

std::vector<std::uint8_t> BuildStreamGroupsAck(std::uint32_t since_connect_ms) {
  protocol::BitWriter writer;
  writer.WriteU8(0);
  writer.WriteU32(since_connect_ms);
  return protocol::PackMessage(kOpcodeAck, writer);
}

std::vector<std::uint8_t> BuildAck2() {
  protocol::BitWriter writer;
  writer.WriteU32(1);
  return protocol::PackMessage(kOpcodeAck2, writer);
}

std::vector<std::uint8_t> BuildWantUpdates(std::uint32_t value) {
  protocol::BitWriter writer;
  writer.WriteU32(value);
  return protocol::PackMessage(kOpcodeWantUpdates, writer);
}

}  // namespace quorvel::client::net
