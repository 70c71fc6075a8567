#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::server::protocol {

/// Growing bit stream, most significant bit first (see bit_reader.h).
class BitWriter {
 public:
  /// Appends the low n bits of value; n > 32 is std::invalid_argument.
  void WriteBits(std::uint32_t value, std::uint32_t n);
  void WriteU8(std::uint32_t value) { WriteBits(value, 8); }
  void WriteU16(std::uint32_t value) { WriteBits(value, 16); }
  void WriteU32(std::uint32_t value) { WriteBits(value, 32); }
  /// x * 65536 rounded to nearest, ties to even; std::overflow_error past int32.
  void WriteFixed16(double x);
  /// uint16 length + 1, the bytes (0x80 and above sent as '?'), a zero byte.
  void WriteString(std::string_view text);
  /// Appends a partial last byte (low bits zero) and hands over the bytes.
  std::vector<std::uint8_t> Flush();
  std::uint64_t BitCount() const { return bytes_.size() * 8 + partial_bits_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t partial_ = 0;
  std::uint32_t partial_bits_ = 0;
};

/// The opcode byte followed by the writer's flushed bytes.
std::vector<std::uint8_t> PackMessage(std::uint8_t opcode, BitWriter& writer);

}  // namespace quorvel::server::protocol
