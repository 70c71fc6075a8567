/*
 * Converts between floats and bit-packed codes whose width and value span come from a rule. Rules
 * are either the table's built-in ones or parsed from the wire by ReadTranslation. Reads end in
 * DecodeScalar, which checks the width and maps the code; EncodeScalar runs the same mapping
 * backwards. Code 0 stays off the scale so that zero survives exactly.
 */
#include "net/protocol/translation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <system_error>

#include "net/protocol/protocol_errors.h"

namespace quorvel::server::protocol {
namespace {

Translation FixedRule(std::uint32_t width, double start, double range) {
  return Translation{width, 0, width, start, range};
}

Translation VariableRule(double start, double range) { return Translation{2, 16, 13, start, range}; }

// A w-bit code has 2^w - 1 non-zero values, so 2^w - 2 gaps between them: 1022 for 10 bits, 0 for
// a single bit.
double Steps(std::uint32_t width) { return std::ldexp(1.0, static_cast<int>(width)) - 2.0; }

}  // namespace

TranslationTable::TranslationTable() {
  rows.fill(FixedRule(16, 1000.0, 2000.0));
  rows[1] = FixedRule(5, 0.0, 0.0);
  for (const int r : {2, 3, 4}) rows[r] = FixedRule(8, 0.0, 0.0);
  for (const int r : {5, 8}) rows[r] = FixedRule(10, 1.0, 1.0);
  for (const int r : {13, 14}) rows[r] = FixedRule(8, 1.0, 1.0);
  for (int r = 16; r < 28; r += 4) {
    rows[r] = VariableRule(8192.0, 16384.0);
    rows[r + 1] = VariableRule(1000.0, 2000.0);
    rows[r + 2] = VariableRule(6.3, 12.6);
    rows[r + 3] = VariableRule(200.0, 400.0);
  }
}

float DecodeScalar(const Translation& rule, std::uint32_t e, std::uint32_t k) {
  // Summed in 64 bits so that a huge e cannot wrap round to a width that passes the check.
  const std::uint64_t width = std::uint64_t{rule.IsVariable() ? e : 0} + rule.base_width;
  if (width == 0 || width > 32) throw DecodeError("Invalid compressed scalar width");
  if (k == 0) return 0.0f;
  const double steps = Steps(static_cast<std::uint32_t>(width));
  // Such a rule has one non-zero value; for a 1-bit code the formula below would divide 0 by 0.
  if (steps == 0.0 || rule.range == 0.0) return static_cast<float>(rule.start);
  return static_cast<float>(rule.start - static_cast<double>(k - 1) * rule.range / steps);
}

float ReadScalar(const Translation& rule, BitReader& reader) {
  const std::uint32_t e = rule.IsVariable() ? reader.ReadBits(rule.prefix_bits) : 0;
  const std::uint32_t k = reader.ReadBits(rule.base_width + e);
  return DecodeScalar(rule, e, k);
}

Vector3 ReadVectorComponent(const Translation& rule, BitReader& reader, Vector3* step) {
  const std::uint32_t e = reader.ReadBits(rule.prefix_bits);
  const std::uint32_t width = rule.base_width + e;
  const std::uint32_t kx = reader.ReadBits(width);
  const std::uint32_t ky = reader.ReadBits(width);
  const std::uint32_t kz = reader.ReadBits(width);
  const Vector3 value{DecodeScalar(rule, e, kx), DecodeScalar(rule, e, ky), DecodeScalar(rule, e, kz)};
  if (step != nullptr) {
    // A 1-bit code has a single non-zero value, so no step (and no division by zero).
    const double steps = Steps(width);
    const float quantum = steps == 0.0 ? 0.0f : static_cast<float>(rule.range / steps);
    step->x = kx == 0 ? 0.0f : quantum;
    step->y = ky == 0 ? 0.0f : quantum;
    step->z = kz == 0 ? 0.0f : quantum;
  }
  return value;
}

void EncodeScalar(const Translation& rule, BitWriter& writer, float x) {
  if (!std::isfinite(x)) throw std::invalid_argument("Non-finite action");
  // All prefix bits set selects the widest code: a 2-bit prefix gives 3, and a base of 13 then
  // makes 16.
  const std::uint32_t e = rule.IsVariable() ? (1u << rule.prefix_bits) - 1 : 0;
  const std::uint32_t width = rule.base_width + e;
  const double lowest = rule.start - rule.range;
  const double c = std::clamp(static_cast<double>(x), lowest, rule.start);
  std::uint64_t k = 0;
  // Zero keeps its own code even when it lies outside the rule's span.
  if (x == 0.0f) {
    k = 0;
  } else if (rule.range == 0.0) {
    k = 1;
  } else {
    // Rounding (or a huge rule) must never carry the code past the widest one:
    // written in w bits it would wrap to another value.
    const std::uint64_t largest = (std::uint64_t{1} << width) - 1;
    const double q = (rule.start - c) * Steps(width) / rule.range;
    // With 10 bits, start 1 and range 1, x = 0.5 gives q = 511 and code 512, which decodes to 1 -
    // 511 / 1022 = 0.5. Floor takes a value between two codes to the one nearer start.
    k = q < static_cast<double>(largest - 1) ? static_cast<std::uint64_t>(std::floor(q)) + 1 : largest;
  }
  if (rule.IsVariable()) writer.WriteBits(e, rule.prefix_bits);
  writer.WriteBits(static_cast<std::uint32_t>(k), width);
}

double ParseTranslationNumber(BitReader& reader) {
  const std::string text = reader.ReadString();
  double value = 0.0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  // from_chars stops at the first character it cannot use, so ptr must reach the end; it also
  // accepts inf and nan, hence the finite check.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
    throw DecodeError("Invalid translation number");
  }
  return value;
}

Translation ReadTranslation(BitReader& reader) {
  Translation rule;
  rule.prefix_bits = ReadCount(reader, 32);
  reader.ReadBits(32);
  rule.maximum_width = ReadCount(reader, 32);
  rule.start = ParseTranslationNumber(reader);
  rule.range = ParseTranslationNumber(reader);
  if (rule.range < 0.0 || rule.prefix_bits == 0 || (rule.maximum_width != 0 && rule.prefix_bits > 4)) {
    throw DecodeError("Invalid translation width/range");
  }
  if (!rule.IsVariable()) {
    rule.base_width = rule.prefix_bits;
  } else {
    const std::int64_t widest_prefix = (std::int64_t{1} << rule.prefix_bits) - 1;
    // The longest prefix should just reach the maximum: 2 prefix bits and maximum 16 give 16 - 3 =
    // 13. The subtraction is signed because a small maximum can take it below zero.
    rule.base_width =
        static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{rule.maximum_width} - widest_prefix, 1));
    if (widest_prefix + rule.base_width > 32) throw DecodeError("Translation exceeds 32 bits");
  }
  return rule;
}

}  // namespace quorvel::server::protocol
