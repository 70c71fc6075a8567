#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvel::client::data {

struct WorldAssets;

/// The fog colour (ARGB) of a sky; 0xFFFFFFFF for a sky the table does not know.
std::uint32_t SkyFogColour(const std::string& sky_name);

/// Applies the "sky_names" lines of a map's start script.
void ApplyStartScript(const std::string& text, WorldAssets& world);
/// Applies the keys of a data root's client parameters, line by line; throws on a bad value.
void ApplyClientParams(const std::string& text, WorldAssets& world);

/// Loads the map `map_name` of `data_root` with the scene model into `world`. On a throw
/// `world` is untouched: the record is built aside and moved in whole.
void LoadWorldAssets(WorldAssets& world, const std::filesystem::path& data_root, const std::string& map_name,
                     const std::string& scene_model, std::uint32_t seed);

}  // namespace quorvel::client::data
