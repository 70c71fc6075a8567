#pragma once

// A BEHAVIOR message (opcode 36) written byte by byte in wire order, without
// our encoder, so that a test can say which wire field each reader takes.
// Every header field gets its own value; everything after the header is zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::test_support {

struct BehaviorHeaderBytes {
  std::uint8_t leading = 0;
  std::array<std::int32_t, 18> fixed{};    // the 16.16 values in order: respawn delay first, targeting range last
  std::array<std::uint32_t, 5> counts{};   // the three counts after the fifth value, then the pair after the sixth
  std::array<std::uint8_t, 2> trailing{};  // the two bytes after the targeting range
};

// 16.16 of a value that is exact in it.
constexpr std::int32_t Fixed16(double value) { return static_cast<std::int32_t>(value * 65536.0); }

inline std::vector<std::uint8_t> HandBuiltBehavior(const BehaviorHeaderBytes& h) {
  std::vector<std::uint8_t> out{36, h.leading};
  const auto u32 = [&out](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  const auto fixed = [&](std::size_t i) { u32(static_cast<std::uint32_t>(h.fixed[i])); };
  // Respawn delay and four values; three counts; one value; two counts; one value.
  for (std::size_t i = 0; i < 5; ++i) fixed(i);
  for (std::size_t i = 0; i < 3; ++i) u32(h.counts[i]);
  fixed(5);
  u32(h.counts[3]);
  u32(h.counts[4]);
  fixed(6);
  // Ten values, the targeting range, two bytes.
  for (std::size_t i = 7; i < 18; ++i) fixed(i);
  out.push_back(h.trailing[0]);
  out.push_back(h.trailing[1]);
  // 52 weapon slots of 45 bytes, 39 units of 12, two vehicle records of 36,
  // four empty jet lists (count and value), 27 closing values.
  constexpr std::size_t kRest = 52 * 45 + 39 * 12 + 2 * 36 + 4 * 8 + 27 * 4;
  out.resize(out.size() + kRest, 0);
  return out;
}

}  // namespace quorvel::test_support
