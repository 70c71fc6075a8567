/*
 * Tabulates, for 128 light levels and 256 palette indices, the nearest match to the scaled colour
 * by exhaustive search. Candidates come from the index's own ramp, so shading never crosses into
 * another ramp.
 */
#include "data/shade_index_table.h"

namespace quorvel::client::data {
namespace {

struct Channels {
  float r, g, b;
};

Channels ChannelsOf(std::uint32_t colour) {
  return {static_cast<float>((colour >> 16) & 0xFF), static_cast<float>((colour >> 8) & 0xFF),
          static_cast<float>(colour & 0xFF)};
}

}  // namespace

ShadeIndexTable BuildShadeIndexTable(const Palette& palette) {
  ShadeIndexTable table{};
  for (int level = 0; level < kShadeLevels; ++level) {
    const float scale = static_cast<float>(level) * 0.03125f;
    for (const PaletteRamp& ramp : kPaletteRamps) {
      for (int i = ramp.first; i < ramp.first + ramp.count; ++i) {
        const Channels c = ChannelsOf(palette[i]);
        // Targets are not clamped: at level 64 a channel of 200 becomes 400, beyond what a palette
        // channel can hold, and the search still settles on the closest candidate.
        const Channels target{c.r * scale, c.g * scale, c.b * scale};
        int best = ramp.first;
        float best_distance = 0.0f;
        for (int j = ramp.first; j < ramp.first + ramp.count; ++j) {
          const Channels candidate = ChannelsOf(palette[j]);
          const float dr = candidate.r - target.r;
          const float dg = candidate.g - target.g;
          const float db = candidate.b - target.b;
          // Squared distance ranks candidates the same as true distance, so no root is needed.
          const float distance = dr * dr + dg * dg + db * db;
          // Strictly smaller only: the first of equal candidates wins.
          if (j == ramp.first || distance < best_distance) {
            best = j;
            best_distance = distance;
          }
        }
        table[level][i] = static_cast<std::uint8_t>(best);
      }
    }
  }
  return table;
}

}  // namespace quorvel::client::data
