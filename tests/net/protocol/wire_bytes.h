#pragma once

// Byte-aligned message builder for hand-written test vectors; independent of
// the codec's own bit writer.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "net/protocol/codec.h"
#include "net/protocol/protocol_errors.h"
#include "net/protocol/vector3.h"

namespace quorvel::server::protocol::testing {

/// The decoder's error text for a record, or "no error".
inline std::string DecodeErrorText(Codec& codec, const std::vector<std::uint8_t>& bytes) {
  try {
    codec.Decode(bytes);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "no error";
}

/// A vector as an array, for comparisons in expectations.
inline std::array<float, 3> Xyz(const Vector3& v) { return {v.x, v.y, v.z}; }

struct Wire {
  std::vector<std::uint8_t> bytes;

  explicit Wire(std::uint8_t opcode) { bytes.push_back(opcode); }
  Wire& U8(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Wire& U16(std::uint32_t v) { return U8(v >> 8).U8(v); }
  Wire& U32(std::uint32_t v) { return U16(v >> 16).U16(v); }
  Wire& Fixed(double v) { return U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0))); }
  /// Count = length + 1, text, zero byte (as the server sends texts).
  Wire& Str(const std::string& s) {
    U16(static_cast<std::uint32_t>(s.size() + 1));
    for (const char c : s) U8(static_cast<std::uint8_t>(c));
    return U8(0);
  }
  Wire& Repeat(std::uint32_t n, std::uint8_t value) {
    for (std::uint32_t i = 0; i < n; ++i) U8(value);
    return *this;
  }
};

}  // namespace quorvel::server::protocol::testing
