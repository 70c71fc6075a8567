// Bitmap file (little-endian):
//   0      u8   bits 0..6 kind (1 or 3), bit 7 transparent
//   kind 1: 1 u16 width, 3 u16 height, 5 u16 anchor x, 7 u16 anchor y, 9 width x height indices
//   kind 3: 1 u16 exponent e (0..12), 3 levels of side 1, 2, 4 ... 2^e, smallest first
// Palette file: 256 triples; the first byte of a triple is the lowest byte of the colour.
#include "data/bitmap.h"

#include <algorithm>
#include <string>

#include "data/asset_cursor.h"
#include "data/asset_error.h"
#include "data/crc32.h"

namespace quorvel::client::data {
namespace {

constexpr std::uint8_t kKindFlat = 1;
constexpr std::uint8_t kKindMipChain = 3;
// 1 << 12 is 4096, equal to kMaxBitmapSide, so the largest level of a chain just fits the limit in
// ReadBitmapLevel.
constexpr std::uint32_t kMaxExponent = 12;

}  // namespace

Palette DecodePalette(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != 768) ThrowAssetError("Palette must contain 256 RGB triples");
  Palette palette{};
  for (std::size_t i = 0; i < 256; ++i) {
    // Bytes 10 20 30 (hex) become 0xFF302010: the third byte of the triple lands in bits 16 to 23.
    palette[i] =
        0xFF000000u | (std::uint32_t{bytes[3 * i + 2]} << 16) | (std::uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i];
  }
  return palette;
}

void ReadBitmapLevel(AssetCursor& cursor, Bitmap& bitmap, const Palette& palette, std::uint32_t width,
                     std::uint32_t height) {
  // Zero sides are refused here, so a level appended below has at least one pixel, which
  // ToTextureBitmap relies on.
  if (width == 0 || height == 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    ThrowAssetError("Unsupported bitmap dimensions");
  }
  const std::uint64_t count = std::uint64_t{width} * height;
  // Checked before Here() is used and before anything is allocated, so a short file throws instead
  // of being read past its end.
  cursor.Require(count);
  const std::uint8_t* source = cursor.Here();
  std::vector<std::uint8_t> plane(source, source + count);
  cursor.Skip(count);
  BitmapLevel level{width, height, std::vector<std::uint32_t>(count)};
  // Index 0 of a transparent bitmap keeps its colour with alpha 0.
  Palette colours = palette;
  if (bitmap.transparent) colours[0] &= 0x00FFFFFFu;
  // An index is one byte and the palette has 256 colours, so the lookup stays in range.
  for (std::uint64_t i = 0; i < count; ++i) level.pixels[i] = colours[plane[i]];
  bitmap.levels.push_back(std::move(level));
  bitmap.index_planes.push_back(std::move(plane));
}

Bitmap DecodeBitmap(const std::vector<std::uint8_t>& bytes, const Palette& palette) {
  AssetCursor cursor(bytes);
  const std::uint8_t head = cursor.ReadU8();
  Bitmap bitmap;
  // A first byte of 0x83 means kind 3 and transparent; an empty file has already thrown in ReadU8.
  const std::uint8_t kind = head & 0x7F;
  bitmap.transparent = (head & 0x80) != 0;
  bitmap.checksum = Crc32(bytes.data(), bytes.size());
  if (kind == kKindFlat) {
    const std::uint32_t width = cursor.ReadU16();
    const std::uint32_t height = cursor.ReadU16();
    bitmap.anchor_x = cursor.ReadU16();
    bitmap.anchor_y = cursor.ReadU16();
    ReadBitmapLevel(cursor, bitmap, palette, width, height);
  } else if (kind == kKindMipChain) {
    const std::uint32_t exponent = cursor.ReadU16();
    if (exponent > kMaxExponent) ThrowAssetError("Unsupported bitmap exponent");
    // Exponent 2 reads sides 1, 2 and 4; both lists are then reversed alike to 4, 2, 1, so an
    // index plane keeps matching its level.
    for (std::uint32_t e = 0; e <= exponent; ++e) ReadBitmapLevel(cursor, bitmap, palette, 1u << e, 1u << e);
    std::reverse(bitmap.levels.begin(), bitmap.levels.end());
    std::reverse(bitmap.index_planes.begin(), bitmap.index_planes.end());
  } else {
    ThrowAssetError("Unsupported bitmap kind: " + std::to_string(kind));
  }
  // The length must match exactly: a kind 1 file of 3 x 2 pixels has 9 + 6 = 15 bytes.
  if (cursor.Remaining() != 0) ThrowAssetError("Unparsed trailing asset bytes");
  return bitmap;
}

// The single pixel is stored both as colour and as index, like a decoded level; the checksum stays
// 0 and the bitmap is not transparent.
Bitmap MakePlaceholderBitmap(const Palette& palette) {
  Bitmap bitmap;
  bitmap.levels.push_back(BitmapLevel{1, 1, {palette[kPlaceholderIndex]}});
  bitmap.index_planes.push_back({kPlaceholderIndex});
  return bitmap;
}

Bitmap ToTextureBitmap(const std::vector<std::uint8_t>& bytes, const Palette& palette) {
  Bitmap bitmap = DecodeBitmap(bytes, palette);
  // bytes[0] exists here because DecodeBitmap throws on empty input.
  if ((bytes[0] & 0x7F) == kKindMipChain) return bitmap;
  Bitmap flat;
  // Taken from the decoded pixel, so a first index of 0 in a transparent bitmap keeps its alpha of
  // 0; the anchors are not carried over.
  flat.levels.push_back(BitmapLevel{1, 1, {bitmap.levels[0].pixels[0]}});
  flat.index_planes.push_back({bitmap.index_planes[0][0]});
  flat.transparent = bitmap.transparent;
  flat.checksum = bitmap.checksum;
  return flat;
}

}  // namespace quorvel::client::data
