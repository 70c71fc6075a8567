#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::tools {

/// Appends little-endian fields to a byte vector, as the game's binary formats store them.
class ByteWriter {
 public:
  ByteWriter& U8(std::uint32_t value);
  ByteWriter& U16(std::uint32_t value);
  ByteWriter& U32(std::uint32_t value);
  /// Signed 16.16 fixed point: the value times 65,536, rounded to nearest.
  ByteWriter& Fixed(double value);
  /// The text's bytes and a terminating 0 byte.
  ByteWriter& String(const std::string& text);
  ByteWriter& Bytes(const std::vector<std::uint8_t>& bytes);
  ByteWriter& Text(const std::string& text);  // no terminator
  ByteWriter& Zeros(std::size_t count);

  std::size_t Size() const { return bytes_.size(); }
  std::vector<std::uint8_t>& Data() { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace quorvel::tools
