#pragma once

#include <cstdint>
#include <vector>

namespace quorvel::client::ui {

/// One run of pixels in a row; its pixels start at `offset` in StripMap::pixels.
struct StripSpan {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t length = 0;
  std::uint64_t offset = 0;
};

/// A sparse picture stored as runs of palette indices.
struct StripMap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<StripSpan> spans;
};

/// Throws std::runtime_error at the first bad field; never returns half a picture.
StripMap DecodeStripMap(const std::vector<std::uint8_t>& bytes);

}  // namespace quorvel::client::ui
