#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::client::data {

struct TerrainTagLayer {
  std::string texture_name;
  /// The file's corner mask XOR 15 for a composite layer; 0 for a single-bitmap tag.
  std::int32_t stored_corner_mask = 0;
  /// The name as written in the tag map; filled for tags of two or more layers when resolved.
  std::string written_name;
};

/// One terrain tag of the map's tag map: which bitmaps texture a land cell.
struct TerrainTag {
  std::vector<TerrainTagLayer> layers;  // 1 to 4
  std::uint32_t base_layer = 0;
  std::uint32_t template_set = 1;
};

inline constexpr std::size_t kMaxTerrainTagLayers = 4;

/// Reads a "tagmap2" text file: one tag per kept line, numbered from 0.
std::vector<TerrainTag> ParseTagmap(const std::string& text);

}  // namespace quorvel::client::data
