// Strip-map file (little-endian):
//   0  u32 span count
//   4  u16 width, 6 u16 height (1..4096 each)
//   8  u32 pixel count P
//   12 P pixel bytes, then span count x {u16 x, u16 y, u16 length}
// Spans run by row, then by column, never overlap, and use up exactly P pixels in order.
#include "ui/strip_map.h"

#include <stdexcept>

namespace quorvel::client::ui {
namespace {

constexpr std::uint64_t kHeaderBytes = 12;
constexpr std::uint64_t kSpanBytes = 6;
constexpr std::uint32_t kMaxSide = 4096;

// Bytes are combined by shifts, so the result depends on neither the host's byte order nor the
// alignment of p.
std::uint32_t ReadU16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t ReadU32(const std::uint8_t* p) { return ReadU16(p) | (ReadU16(p + 2) << 16); }

}  // namespace

// Checks the header and the exact file size before copying anything, then validates the spans in
// file order while a running pixel count supplies their offsets.
StripMap DecodeStripMap(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kHeaderBytes) throw std::runtime_error("Truncated strip map");
  const std::uint8_t* data = bytes.data();
  const std::uint64_t span_count = ReadU32(data);
  const std::uint32_t width = ReadU16(data + 4);
  const std::uint32_t height = ReadU16(data + 6);
  const std::uint64_t pixel_count = ReadU32(data + 8);
  const std::uint64_t area = std::uint64_t{width} * height;
  // Non-empty spans that do not overlap cannot outnumber the picture's cells, so the area bounds
  // both counts.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || span_count > area || pixel_count > area) {
    throw std::runtime_error("Invalid strip-map dimensions/count");
  }
  const std::uint64_t after_header = bytes.size() - kHeaderBytes;
  // The first test has to come first: it keeps the unsigned subtraction from wrapping below zero.
  if (after_header < pixel_count || after_header - pixel_count < kSpanBytes * span_count) {
    throw std::runtime_error("Truncated strip map");
  }
  if (after_header - pixel_count > kSpanBytes * span_count) throw std::runtime_error("Trailing strip-map data");

  StripMap map;
  map.width = static_cast<std::int32_t>(width);
  map.height = static_cast<std::int32_t>(height);
  map.pixels.assign(data + kHeaderBytes, data + kHeaderBytes + pixel_count);
  map.spans.reserve(span_count);
  const std::uint8_t* record = data + kHeaderBytes + pixel_count;
  std::uint64_t taken = 0;
  // Starting at -1 lets the first span pass the order test in any row.
  std::int64_t previous_row = -1;
  std::uint32_t previous_end = 0;
  for (std::uint64_t i = 0; i < span_count; ++i, record += kSpanBytes) {
    const std::uint32_t x = ReadU16(record);
    const std::uint32_t y = ReadU16(record + 2);
    const std::uint32_t length = ReadU16(record + 4);
    // previous_end matters only within one row. After a span at x 2 of length 3 it is 5, so the
    // next span in that row may start at 5 but not at 4.
    if (length == 0 || x + length > width || y >= height || y < previous_row ||
        (y == previous_row && x < previous_end) || taken + length > pixel_count) {
      throw std::runtime_error("Invalid strip-map span");
    }
    // taken does not include this span yet, so lengths 3 and 4 get offsets 0 and 3.
    map.spans.push_back(
        {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(length), taken});
    taken += length;
    previous_row = y;
    previous_end = x + length;
  }
  // The loop refuses spans that need too many pixels; this catches pixels that no span uses.
  if (taken != pixel_count) throw std::runtime_error("Strip-map pixel count mismatch");
  return map;
}

}  // namespace quorvel::client::ui
