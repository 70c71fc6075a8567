#include "data/land_grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "data/asset_error.h"

// Land file: line 1 "W x H" (2..2048 each), line 2 "extent_x x extent_y" (> 0, at most kMaxLandExtent),
// then W * H lines "tag height", row by row. Lines after the last sample are ignored.

namespace quorvel::client::data {
namespace {

// Returns the next "\n"-separated line from `pos`, or false at the end of the text.
bool NextLine(std::string_view text, std::size_t& pos, std::string& line) {
  if (pos >= text.size()) return false;
  std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  line.assign(text.substr(pos, end - pos));
  pos = end + 1;
  return true;
}

// The digit's value, or 10 and above for any other character.
std::uint32_t DigitValue(char c) { return static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - '0'; }

// Whitespace as formatted extraction skips it, except the line break that ends a sample.
bool IsBlankWithinLine(char c) { return c == ' ' || c == '\t' || (c >= '\v' && c <= '\r'); }

// Formatted extraction's rules without a stream, within one line: skip leading whitespace,
// accept a "+" sign, stop at the first character that does not fit.
template <typename T>
bool ExtractNumber(const char*& p, const char* end, T& value) {
  while (p < end && IsBlankWithinLine(*p)) ++p;
  if (p < end && *p == '+') {
    ++p;
    if (p == end || *p == '-' || *p == '+') return false;
  }
  const auto [next, error] = std::from_chars(p, end, value);
  if (error != std::errc()) return false;
  p = next;
  return true;
}

// Most sample lines are plain: "tag height\n" ("\r\n" too), an unsigned tag of at most 9
// digits, one space and a short decimal height. Such a line lies within kPlainLineReach
// bytes, so the caller checks the text's end once and this reads without bounds checks;
// anything else (signs, exponents, more spaces or digits) is left to the general path.
//
// When the height's digits as one integer fit a float's 24-bit significand, both it and the
// power of ten (at most 1e8) are exact floats, so the one division rounds exactly as the
// general reader does.
constexpr std::ptrdiff_t kPlainLineReach = 24;
bool ReadPlainSample(const char*& p, std::int32_t& tag, float& height) {
  static constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f};
  constexpr int kMaxTagDigits = 9;
  constexpr int kMaxHeightDigits = 8;
  const char* q = p;
  std::uint32_t digit = DigitValue(*q);
  if (digit >= 10) return false;
  std::uint32_t tag_value = 0;
  int tag_digits = 0;
  do {
    tag_value = tag_value * 10 + digit;
    digit = DigitValue(*++q);
  } while (digit < 10 && ++tag_digits < kMaxTagDigits);
  if (digit < 10 || *q != ' ') return false;
  ++q;
  const bool negative = *q == '-';
  q += negative ? 1 : 0;
  std::uint32_t significand = 0;
  int digits = 0;
  int fraction_digits = 0;
  for (; (digit = DigitValue(*q)) < 10; ++q) {
    if (++digits > kMaxHeightDigits) return false;
    significand = significand * 10 + digit;
  }
  if (digits == 0) return false;
  if (*q == '.') {
    for (++q; (digit = DigitValue(*q)) < 10; ++q) {
      if (++digits > kMaxHeightDigits) return false;
      significand = significand * 10 + digit;
      ++fraction_digits;
    }
    if (fraction_digits == 0) return false;
  }
  if (*q == '\r') ++q;
  if (*q != '\n' || significand > (1u << 24)) return false;
  const float magnitude = static_cast<float>(significand) / kPowersOfTen[fraction_digits];
  height = negative ? -magnitude : magnitude;
  tag = static_cast<std::int32_t>(tag_value);
  p = q;
  return true;
}

// The height at (tx, ty) of a cell on its triangle; `even` cells split from
// corner 00 to 11, the others from 10 to 01.
template <typename Real>
Real InterpolateCell(Real h00, Real h10, Real h01, Real h11, float tx, float ty, bool even) {
  if (even) {
    if (tx >= ty) return h00 + (h10 - h00) * tx + (h11 - h10) * ty;
    return h00 + (h11 - h01) * tx + (h01 - h00) * ty;
  }
  if (tx + ty <= 1.0f) return h00 + (h10 - h00) * tx + (h01 - h00) * ty;
  return h11 + (h01 - h11) * (1.0f - tx) + (h10 - h11) * (1.0f - ty);
}

bool ParseExtent(const std::string& part, float& value) {
  std::istringstream in(part);
  in >> value;
  return !in.fail() && value > 0.0f && value <= kMaxLandExtent;
}

}  // namespace

LandGrid ParseLand(std::string_view text) {
  std::size_t pos = 0;
  std::string dims;
  std::string extents;
  if (!NextLine(text, pos, dims) || !NextLine(text, pos, extents)) ThrowAssetError("Missing land header");

  LandGrid land;
  {
    std::istringstream in(dims);
    char separator = 0;
    in >> land.columns >> separator >> land.rows;
    if (in.fail() || separator != 'x' || land.columns < kMinLandSide || land.columns > kMaxLandSide ||
        land.rows < kMinLandSide || land.rows > kMaxLandSide) {
      ThrowAssetError("Invalid land dimensions");
    }
  }
  const std::size_t split = extents.find('x');
  if (split == std::string::npos || !ParseExtent(extents.substr(0, split), land.extent_x) ||
      !ParseExtent(extents.substr(split + 1), land.extent_y)) {
    ThrowAssetError("Invalid land extents");
  }

  const std::size_t samples = std::size_t{land.columns} * land.rows;
  const std::size_t cells = std::size_t{land.columns - 1} * (land.rows - 1);
  land.heights.reserve(samples);
  land.cell_tags.reserve(cells);
  // Numbers never span a line break, so each line is read in place up to its end.
  const char* p = text.data() + std::min(pos, text.size());
  const char* const end = text.data() + text.size();
  for (std::size_t i = 0; i < samples; ++i) {
    if (p == end) ThrowAssetError("Land file ends before its last sample");
    std::int32_t tag = 0;
    float height = 0.0f;
    if (!(end - p >= kPlainLineReach && ReadPlainSample(p, tag, height)) &&
        (!ExtractNumber(p, end, tag) || !ExtractNumber(p, end, height) || tag < 0 || !std::isfinite(height))) {
      ThrowAssetError("Invalid land sample");
    }
    while (p != end && *p != '\n') ++p;
    if (p != end) ++p;
    land.heights.push_back(height);
    if (i < cells) land.cell_tags.push_back(tag);
  }
  return land;
}

float LandGrid::HeightAt(float x, float y) const {
  const float last_c = static_cast<float>(columns - 1);
  const float last_r = static_cast<float>(rows - 1);
  // NaN input clamps to the origin rather than reaching the index arithmetic.
  float fx = x / extent_x * last_c;
  float fy = y / extent_y * last_r;
  fx = std::isnan(fx) ? 0.0f : std::clamp(fx, 0.0f, last_c);
  fy = std::isnan(fy) ? 0.0f : std::clamp(fy, 0.0f, last_r);
  const std::uint32_t c = std::min(columns - 2, static_cast<std::uint32_t>(fx));
  const std::uint32_t r = std::min(rows - 2, static_cast<std::uint32_t>(fy));
  const float tx = fx - static_cast<float>(c);
  const float ty = fy - static_cast<float>(r);
  const std::size_t i00 = std::size_t{r} * columns + c;
  const float h = InterpolateCell<float>(heights.at(i00), heights.at(i00 + 1), heights.at(i00 + columns),
                                         heights.at(i00 + columns + 1), tx, ty, (c + r) % 2 == 0);
  if (std::isfinite(h)) return h;
  // Neighbours near the float limit overflow their difference; in double the
  // height lies between them again.
  const double wide = InterpolateCell<double>(heights[i00], heights[i00 + 1], heights[i00 + columns],
                                              heights[i00 + columns + 1], tx, ty, (c + r) % 2 == 0);
  return physics::ToFloatRange(wide);
}

physics::Vector3 LandGrid::VertexPosition(std::uint32_t column, std::uint32_t row) const {
  if (column >= columns || row >= rows) throw std::out_of_range("Land vertex outside the grid");
  const float x =
      column == columns - 1 ? extent_x : extent_x / static_cast<float>(columns - 1) * static_cast<float>(column);
  const float y = row == rows - 1 ? extent_y : extent_y / static_cast<float>(rows - 1) * static_cast<float>(row);
  return physics::Vector3{x, y, heights.at(std::size_t{row} * columns + column)};
}

}  // namespace quorvel::client::data
