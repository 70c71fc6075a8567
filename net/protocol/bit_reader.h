#pragma once

// Protocol bit stream: fields are packed back to back, most significant bit
// first, with no alignment. Bit position 8*k is the top bit of byte k.
// A message is its opcode byte, its fields from bit 8 on, then 0..7 zero bits.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/protocol/vector3.h"

namespace quorvel::server::protocol {

/// Read cursor over bytes it does not own; lives for one decoding call.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes, std::size_t byte_offset = 0);

  std::uint32_t ReadBits(std::uint32_t n);
  std::uint32_t ReadU8() { return ReadBits(8); }
  std::uint32_t ReadU16() { return ReadBits(16); }
  std::uint32_t ReadU32() { return ReadBits(32); }
  std::int32_t ReadI16();
  std::int32_t ReadI32() { return static_cast<std::int32_t>(ReadBits(32)); }
  bool ReadBool8() { return ReadBits(8) != 0; }
  /// uint16 count (at most 4096) then that many bytes; one trailing zero dropped.
  std::string ReadString();
  std::uint64_t BitsLeft() const { return bit_count_ - position_; }
  std::uint64_t Position() const { return position_; }
  /// Accepts only 0..7 remaining bits, all zero.
  void ExpectEnd();

 private:
  const std::uint8_t* data_;
  std::uint64_t bit_count_;
  std::uint64_t position_;
};

/// A uint32 that, taken as signed, lies in 0..max.
std::uint32_t ReadCount(BitReader& reader, std::uint32_t max);
/// Signed 16.16 fixed point.
float ReadFixed16(BitReader& reader);
Vector3 ReadVector3Fixed(BitReader& reader);

}  // namespace quorvel::server::protocol
