#pragma once

// Compressed scalars. A rule is fixed-width (maximum width 0: codes of the
// base width) or variable-width (a P-bit prefix e, then a code of base + e
// bits). Code 0 is exactly 0; code k > 0 of width w means
// start - (k - 1) * range / (2^w - 2), so code 1 is start and the largest code
// is start - range.
//
// TRANSLATION row on the wire: uint32 prefix bits (0..32), uint32 ignored,
// uint32 maximum width (0..32), string start, string range.

#include <array>
#include <cstdint>

#include "net/protocol/bit_reader.h"
#include "net/protocol/bit_writer.h"
#include "net/protocol/vector3.h"

namespace quorvel::server::protocol {

struct Translation {
  std::uint32_t prefix_bits = 16;
  std::uint32_t maximum_width = 0;
  std::uint32_t base_width = 16;
  double start = 1000.0;
  double range = 2000.0;
  bool IsVariable() const { return maximum_width != 0; }
  friend bool operator==(const Translation&, const Translation&) = default;
};

inline constexpr std::size_t kTranslationRows = 28;

struct TranslationTable {
  /// The built-in defaults used until the server sends its own.
  TranslationTable();
  std::array<Translation, kTranslationRows> rows;
  const Translation& operator[](std::size_t row) const { return rows[row]; }
  friend bool operator==(const TranslationTable&, const TranslationTable&) = default;
};

float DecodeScalar(const Translation& rule, std::uint32_t e, std::uint32_t k);
float ReadScalar(const Translation& rule, BitReader& reader);
/// Prefix, then three codes x, y, z; each step gets range / (2^w - 2), or 0 for code 0.
Vector3 ReadVectorComponent(const Translation& rule, BitReader& reader, Vector3* step = nullptr);
/// Writes x with the widest code of the rule; std::invalid_argument for non-finite x.
void EncodeScalar(const Translation& rule, BitWriter& writer, float x);
Translation ReadTranslation(BitReader& reader);
double ParseTranslationNumber(BitReader& reader);

}  // namespace quorvel::server::protocol
