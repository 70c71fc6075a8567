#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quorvel::client::data {

class AssetCursor;

/// 256 colours 0xAARRGGBB; decoded colours have alpha 0xFF.
using Palette = std::array<std::uint32_t, 256>;

struct BitmapLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;  // width x height colours, row by row
};

struct Bitmap {
  std::vector<BitmapLevel> levels;                      // level 0 is the largest
  std::vector<std::vector<std::uint8_t>> index_planes;  // palette index per pixel, same order as levels
  bool transparent = false;                             // palette index 0 is see-through
  std::uint32_t checksum = 0;                           // CRC-32 of the whole file; 0 for a placeholder
  std::uint32_t anchor_x = 0;                           // kind 1 files only
  std::uint32_t anchor_y = 0;
};

inline constexpr std::uint32_t kMaxBitmapSide = 4096;
inline constexpr std::uint8_t kPlaceholderIndex = 85;

Palette DecodePalette(const std::vector<std::uint8_t>& bytes);
Bitmap DecodeBitmap(const std::vector<std::uint8_t>& bytes, const Palette& palette);
/// Checks the size, reads width x height indices and appends one level and its index plane.
void ReadBitmapLevel(AssetCursor& cursor, Bitmap& bitmap, const Palette& palette, std::uint32_t width,
                     std::uint32_t height);
Bitmap MakePlaceholderBitmap(const Palette& palette);
/// A world texture: kind 3 unchanged, kind 1 reduced to the 1 x 1 colour of its first pixel.
Bitmap ToTextureBitmap(const std::vector<std::uint8_t>& bytes, const Palette& palette);

}  // namespace quorvel::client::data
