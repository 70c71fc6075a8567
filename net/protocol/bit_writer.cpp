/*
 * Packs values of up to 32 bits into bytes, high bit first. Every write ends in WriteBits, which
 * gathers bits in partial_ and moves each full byte to bytes_. Flush pads the last byte and leaves
 * the writer empty, and PackMessage puts the opcode in front of what Flush returns.
 */
#include "net/protocol/bit_writer.h"

#include <cmath>
#include <stdexcept>

#include "net/protocol/secure_wipe.h"

namespace quorvel::server::protocol {

void BitWriter::WriteBits(std::uint32_t value, std::uint32_t n) {
  if (n > 32) throw std::invalid_argument("bit field exceeds 32 bits");
  std::uint32_t remaining = n;
  while (remaining > 0) {
    // With 5 bits pending, a 6-bit write puts its top 3 bits in this byte and its low 3 in the
    // next.
    const std::uint32_t room = 8 - partial_bits_;
    const std::uint32_t take = remaining < room ? remaining : room;
    const std::uint32_t chunk =
        static_cast<std::uint32_t>((std::uint64_t{value} >> (remaining - take)) & ((1u << take) - 1));
    partial_ = (partial_ << take) | chunk;
    partial_bits_ += take;
    remaining -= take;
    if (partial_bits_ == 8) {
      const auto byte = static_cast<std::uint8_t>(partial_);
      // A LOGIN body holds the password: a buffer grown out of is wiped.
      AppendWiping(bytes_, &byte, 1);
      partial_ = 0;
      partial_bits_ = 0;
    }
  }
}

void BitWriter::WriteFixed16(double x) {
  const double scaled = std::nearbyint(x * 65536.0);  // default rounding: ties to even
  // The negated test also catches NaN, whose cast to int32 would be undefined.
  if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) {
    throw std::overflow_error("16.16 value is out of range");
  }
  WriteBits(static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled)), 32);
}

void BitWriter::WriteString(std::string_view text) {
  if (text.size() >= 4096) throw std::length_error("protocol string is too long");
  // The length counts the closing zero byte, so "abc" is sent as 4.
  WriteBits(static_cast<std::uint32_t>(text.size() + 1), 16);
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    WriteBits(byte >= 0x80 ? std::uint32_t{'?'} : byte, 8);
  }
  WriteBits(0, 8);
}

std::vector<std::uint8_t> BitWriter::Flush() {
  if (partial_bits_ > 0) {
    // Pending bits 101 become 10100000.
    const auto byte = static_cast<std::uint8_t>(partial_ << (8 - partial_bits_));
    AppendWiping(bytes_, &byte, 1);
    partial_ = 0;
    partial_bits_ = 0;
  }
  std::vector<std::uint8_t> out;
  out.swap(bytes_);
  return out;
}

std::vector<std::uint8_t> PackMessage(std::uint8_t opcode, BitWriter& writer) {
  std::vector<std::uint8_t> body = writer.Flush();
  std::vector<std::uint8_t> message;
  message.reserve(body.size() + 1);
  message.push_back(opcode);
  message.insert(message.end(), body.begin(), body.end());
  // The body can hold a password, so this extra copy is wiped before its memory is freed.
  WipeBytes(body);
  return message;
}

}  // namespace quorvel::server::protocol
