/*
 * Reads big-endian bit fields from a borrowed byte range by moving a single bit position forward.
 * The fixed-width reads, strings and counts all go through ReadBits, which checks the remaining
 * length before touching data, and the free functions add range checks or scaling on top. Bad
 * input is reported by DecodeError.
 */
#include "net/protocol/bit_reader.h"

#include "net/protocol/protocol_errors.h"

namespace quorvel::server::protocol {

BitReader::BitReader(std::span<const std::uint8_t> bytes, std::size_t byte_offset)
    : data_(bytes.data()), bit_count_(std::uint64_t{bytes.size()} * 8), position_(0) {
  // An offset equal to the size is allowed and leaves nothing to read.
  if (byte_offset > bytes.size()) throw DecodeError("reader offset crosses input");
  position_ = std::uint64_t{byte_offset} * 8;
}

// Takes up to eight bits per round, from the current byte's unread low end. With 4 bits wanted at
// position 6, it takes the last 2 bits of byte 0, then the top 2 of byte 1. A failed length check
// leaves the position unmoved.
std::uint32_t BitReader::ReadBits(std::uint32_t n) {
  if (n > 32 || n > BitsLeft()) throw DecodeError("packet ended inside a field");
  std::uint64_t result = 0;
  std::uint32_t remaining = n;
  while (remaining > 0) {
    const std::uint32_t byte = data_[position_ >> 3];
    const std::uint32_t available = 8 - static_cast<std::uint32_t>(position_ & 7);
    const std::uint32_t take = remaining < available ? remaining : available;
    const std::uint32_t chunk = (byte >> (available - take)) & ((1u << take) - 1);
    result = (result << take) | chunk;
    position_ += take;
    remaining -= take;
  }
  return static_cast<std::uint32_t>(result);
}

// Narrowing to 16 bits first gives the sign: 0xFFFE becomes -2.
std::int32_t BitReader::ReadI16() { return static_cast<std::int16_t>(static_cast<std::uint16_t>(ReadBits(16))); }

std::string BitReader::ReadString() {
  const std::uint32_t count = ReadBits(16);
  if (count > 4096 || std::uint64_t{count} * 8 > BitsLeft()) {
    throw DecodeError("invalid protocol string length");
  }
  std::string text;
  text.resize(count);
  // On a byte boundary the bytes can be copied directly; the length check above already covers the
  // whole run.
  if ((position_ & 7) == 0) {
    const std::uint8_t* from = data_ + (position_ >> 3);
    for (std::uint32_t i = 0; i < count; ++i) text[i] = static_cast<char>(from[i]);
    position_ += std::uint64_t{count} * 8;
  } else {
    for (std::uint32_t i = 0; i < count; ++i) text[i] = static_cast<char>(ReadBits(8));
  }
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

void BitReader::ExpectEnd() {
  const std::uint64_t left = BitsLeft();
  // ReadBits runs only for 1 to 7 leftover bits, and it consumes them.
  if (left > 7 || (left > 0 && ReadBits(static_cast<std::uint32_t>(left)) != 0)) {
    throw DecodeError("unexpected packet tail or non-zero padding");
  }
}

std::uint32_t ReadCount(BitReader& reader, std::uint32_t max) {
  const std::int32_t value = static_cast<std::int32_t>(reader.ReadBits(32));
  if (value < 0 || static_cast<std::uint32_t>(value) > max) {
    throw DecodeError("Protocol count out of range");
  }
  return static_cast<std::uint32_t>(value);
}

// Dividing as double is exact for 32-bit input, so rounding happens only in the final cast. Raw
// 98304 gives 1.5 and raw -32768 gives -0.5.
float ReadFixed16(BitReader& reader) {
  const double value = static_cast<double>(reader.ReadI32()) / 65536.0;
  return static_cast<float>(value);
}

Vector3 ReadVector3Fixed(BitReader& reader) {
  Vector3 v;
  v.x = ReadFixed16(reader);
  v.y = ReadFixed16(reader);
  v.z = ReadFixed16(reader);
  return v;
}

}  // namespace quorvel::server::protocol
