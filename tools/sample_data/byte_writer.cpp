/*
 * Builds binary data by appending to one growing buffer; wider integers are composed from narrower
 * writes, low byte first, and each append returns the writer for chaining.
 */
#include "tools/sample_data/byte_writer.h"

#include <cmath>

namespace quorvel::tools {

// Keeps only the low 8 bits, which lets U16 and U32 pass unmasked values.
ByteWriter& ByteWriter::U8(std::uint32_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value));
  return *this;
}

ByteWriter& ByteWriter::U16(std::uint32_t value) { return U8(value).U8(value >> 8); }

ByteWriter& ByteWriter::U32(std::uint32_t value) { return U16(value).U16(value >> 16); }

// 1.5 becomes 98,304, stored as 00 80 01 00. Values must lie within -32,768 to just under 32,768.
ByteWriter& ByteWriter::Fixed(double value) {
  return U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(value * 65536.0))));
}

ByteWriter& ByteWriter::String(const std::string& text) { return Text(text).U8(0); }

ByteWriter& ByteWriter::Bytes(const std::vector<std::uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

ByteWriter& ByteWriter::Text(const std::string& text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

ByteWriter& ByteWriter::Zeros(std::size_t count) {
  bytes_.insert(bytes_.end(), count, 0);
  return *this;
}

}  // namespace quorvel::tools
