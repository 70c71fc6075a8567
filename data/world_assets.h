#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/bitmap.h"
#include "data/land_grid.h"
#include "data/shape_asset.h"
#include "data/terrain_tag.h"
#include "data/texture_set.h"

namespace quorvel::client::data {

/// Red, green, blue multipliers.
using ColourTriple = std::array<float, 3>;

/// The loaded game data of one map. Immutable after the load except its textures.
struct WorldAssets {
  Palette palette{};
  LandGrid land;
  std::vector<TerrainTag> terrain_tags;
  ShapeAsset scene_shape;
  TextureSet textures;
  /// Every file read during the load, in reading order, each a full path (`FullPath`).
  std::vector<std::filesystem::path> opened_files;
  ColourTriple colour_bias{1.0f, 1.0f, 1.0f};
  ColourTriple hit_fade_colour{2.5f, 1.5f, 1.0f};
  ColourTriple death_fade_colour{5.0f, 1.0f, 1.0f};
  std::int32_t hit_fade_time_ms = 300;
  std::int32_t death_fade_time_ms = 300;
  float zoom_ambient_volume = 0.1f;
  float zoom_gear_volume = 0.25f;
  std::string sky_name = "aurora";
  std::uint32_t fog_colour = 0xFF0016F4;  // ARGB
};

}  // namespace quorvel::client::data
