/*
 * Loads what a map's world needs from the data folder into one WorldAssets: palette, scene shape,
 * land, terrain tags, textures, sky and fog. The steps build on each other: the palette goes into
 * the bitmaps, the tags used by the land decide which textures are gathered, and the two parameter
 * files can set the sky name from which the fog colour and sky bitmaps are then derived.
 * Everything is collected in a local object that is moved to the caller's at the end, so a load
 * that throws before then leaves the caller's world as it was.
 */
#include "data/map_loader.h"

#include <array>
#include <cmath>
#include <iomanip>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "data/asset_archive.h"
#include "data/asset_error.h"
#include "data/asset_file.h"
#include "data/asset_lines.h"
#include "data/asset_names.h"
#include "data/file_paths.h"
#include "data/terrain_families.h"
#include "data/world_assets.h"

namespace quorvel::client::data {
namespace {

constexpr std::pair<const char*, std::uint32_t> kSkyFogTable[] = {
    {"default_fog_theme", 0xFFFFFFFF}, {"rainsky", 0xFF8F8F8F},  {"stormsky", 0xFFA0A0A0},
    {"2starset", 0xFFE66E16},          {"aurora", 0xFF0016F4},   {"bluesky", 0xFF0075A1},
    {"bluestar", 0xFF5C031B},          {"2litesky", 0xFF64ABAB}, {"2weird", 0xFF6E6F1B},
    {"yellowsky", 0xFF5B5E00},         {"sunset", 0xFF812A09},   {"2starysky", 0xFF500706},
};

// Sky bitmaps are numbered from 1 up to and including this count.
constexpr std::uint32_t kSkyBitmapCount = 32;

// The texture the world mesh draws under the land.
constexpr const char* kWorldMeshTexture = "cdtex/dark_marble";

// A quoted value runs to its closing quote (backslash escapes); any other value is one word.
bool ReadQuotedValue(std::istringstream& in, std::string& value) {
  // Read into a local, so a line without a readable value leaves the earlier name in place.
  std::string read;
  if (!(in >> std::quoted(read))) return false;
  value = std::move(read);
  return true;
}

float ReadBoundedFloat(std::istringstream& in, float high, const char* failure) {
  float value = 0.0f;
  in >> value;
  // NaN has to be refused by isfinite, since both range comparisons are false for it. The bounds 0
  // and high are themselves accepted.
  if (in.fail() || !std::isfinite(value) || value < 0.0f || value > high) ThrowAssetError(failure);
  return value;
}

std::int32_t ReadDuration(std::istringstream& in) {
  std::int32_t value = 0;
  in >> value;
  // A number too large for 32 bits sets the fail state, so it is refused like a missing one.
  if (in.fail() || value < 0) ThrowAssetError("Invalid client fade duration");
  return value;
}

// Any letter other than r and g counts as blue, so callers check the key's last letter first.
std::size_t ChannelOf(char last) { return last == 'r' ? 0 : last == 'g' ? 1 : 2; }

// The last letter picks the channel: "hitfade_g" matches the prefix "hitfade_" and goes to index
// 1, while "hitfade_time" ends in e and does not match.
bool IsColourKey(const std::string& key, const std::string& prefix) {
  if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return false;
  const char last = key.back();
  return last == 'r' || last == 'g' || last == 'b';
}

// Applies one parameter whose key has already been taken from the stream. Unknown keys are ignored
// and an unreadable sky name changes nothing, but a bad number throws. A key that occurs again
// overwrites its earlier value.
void ApplyClientParam(const std::string& key, std::istringstream& in, WorldAssets& world) {
  if (key == "sky_name") {
    ReadQuotedValue(in, world.sky_name);
  } else if (key == "zoom_ambient_volume") {
    world.zoom_ambient_volume = ReadBoundedFloat(in, 1.0f, "Invalid client zoom volume");
  } else if (key == "zoom_gear_volume") {
    world.zoom_gear_volume = ReadBoundedFloat(in, 1.0f, "Invalid client zoom volume");
  } else if (key == "hitfade_time") {
    world.hit_fade_time_ms = ReadDuration(in);
  } else if (key == "deadfade_time") {
    world.death_fade_time_ms = ReadDuration(in);
  } else if (IsColourKey(key, "hitfade_")) {
    world.hit_fade_colour[ChannelOf(key.back())] = ReadBoundedFloat(in, 16.0f, "Invalid client fade color");
  } else if (IsColourKey(key, "deadfade_")) {
    world.death_fade_colour[ChannelOf(key.back())] = ReadBoundedFloat(in, 16.0f, "Invalid client fade color");
  } else if (key == "bias_r" || key == "bias_g" || key == "bias_b") {
    world.colour_bias[ChannelOf(key.back())] = ReadBoundedFloat(in, 16.0f, "Invalid client color bias");
  }
}

}  // namespace

// The name must match a table entry exactly, case included; any other name gets the same colour as
// "default_fog_theme".
std::uint32_t SkyFogColour(const std::string& sky_name) {
  for (const auto& [name, colour] : kSkyFogTable) {
    if (sky_name == name) return colour;
  }
  return 0xFFFFFFFF;
}

void ApplyStartScript(const std::string& text, WorldAssets& world) {
  for (const std::string& line : SplitAssetLines(text)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    // When several such lines occur, the last one with a readable value wins.
    if (key == "sky_names") ReadQuotedValue(in, world.sky_name);
  }
}

void ApplyClientParams(const std::string& text, WorldAssets& world) {
  for (const std::string& line : SplitAssetLines(text)) {
    std::istringstream in(line);
    // Stays empty for a blank line, which then matches no parameter.
    std::string key;
    in >> key;
    ApplyClientParam(key, in, world);
  }
}

void LoadWorldAssets(WorldAssets& world, const std::filesystem::path& data_root, const std::string& map_name,
                     const std::string& scene_model, std::uint32_t seed) {
  // Both names are checked before any file is read, as the map name becomes a folder in the paths
  // below.
  CheckAssetName(map_name);
  CheckAssetName(scene_model);
  WorldAssets loaded;
  const std::filesystem::path map_folder = std::filesystem::path("maps") / map_name;

  loaded.palette = DecodePalette(ReadTrackedAssetFile(data_root, loaded, "palette0"));
  std::vector<AssetArchive> packs;
  packs.reserve(kBitmapPackNames.size());
  for (const char* pack : kBitmapPackNames) {
    packs.emplace_back(
        ReadTrackedAssetFile(data_root, loaded, std::filesystem::path("bitmaps") / (std::string(pack) + ".zip")));
  }
  const AssetArchive shapes(ReadTrackedAssetFile(data_root, loaded, "shapes.zip"));
  // A model that the archive lacks gets a tile zero shape under its name instead of ending the
  // load.
  loaded.scene_shape =
      shapes.Contains(scene_model) ? ParseShape(shapes.ReadEntry(scene_model)) : MakeTileZeroShape(scene_model);

  loaded.land = ParseLand(BytesAsText(ReadTrackedAssetFile(data_root, loaded, map_folder / "land")));
  loaded.terrain_tags = ParseTagmap(BytesToString(ReadTrackedAssetFile(data_root, loaded, map_folder / "tagmap2")));
  // The script is optional. Only a missing one is skipped: a failure to query it throws from this
  // form of KindOfPath.
  if (KindOfPath(data_root / map_folder / "start_script") != PathKind::kMissing) {
    ApplyStartScript(BytesToString(ReadTrackedAssetFile(data_root, loaded, map_folder / "start_script")), loaded);
  }

  const TerrainFamilySet families = LoadTerrainTextureFamilies(packs);
  std::uint32_t state = seed;
  // Tags with two or more layers are resolved before the texture names are gathered, because the
  // gathering reads the layers and templates of these same tags.
  for (TerrainTag& tag : loaded.terrain_tags) {
    if (tag.layers.size() >= 2) ResolveCompositeTag(families, tag, state);
  }

  // A set, so a texture named by the shape and by several tags is looked up and inserted once.
  std::set<std::string> needed(loaded.scene_shape.texture_names.begin(), loaded.scene_shape.texture_names.end());
  needed.insert(kWorldMeshTexture);
  for (const std::string& texture : loaded.scene_shape.texture_names) {
    // Each scene texture is needed under its own name and under its name for each of the three
    // teams, so two textures ask for up to eight names.
    for (const int team : {0, 1, 2}) needed.insert(TeamTextureName(texture, team));
  }
  // Many cells share a tag: the cells only mark their tags, and each marked tag's names are
  // added once.
  const std::size_t tag_count = loaded.terrain_tags.size();
  std::vector<std::uint8_t> tag_used(tag_count, 0);
  for (const std::int32_t index : loaded.land.cell_tags) {
    // The cast turns a negative index into a huge one, so one comparison covers both ends: with 10
    // tags, -1 and 10 are both refused.
    if (static_cast<std::size_t>(index) >= tag_count) ThrowAssetError("Terrain tag index is out of range");
    tag_used[static_cast<std::size_t>(index)] = 1;
  }
  for (std::size_t index = 0; index < tag_count; ++index) {
    if (tag_used[index] == 0) continue;
    const TerrainTag& tag = loaded.terrain_tags[index];
    for (const TerrainTagLayer& layer : tag.layers) needed.insert(layer.texture_name);
    if (tag.layers.size() >= 2) {
      for (std::string& name : TemplateTextureNames(tag)) needed.insert(std::move(name));
    }
  }
  for (const std::string& name : needed) {
    const AssetArchive* pack = FindPackWithEntry(packs, name);
    // A texture found in no pack becomes a placeholder, so a missing bitmap does not stop the
    // load.
    loaded.textures.Insert(name, pack != nullptr ? ToTextureBitmap(pack->ReadEntry(name), loaded.palette)
                                                 : MakePlaceholderBitmap(loaded.palette));
  }

  // Applied after the start script, so a sky_name here replaces the script's choice, and before
  // the fog colour and sky bitmaps, which depend on the final name.
  if (KindOfPath(data_root / "client_params") != PathKind::kMissing) {
    ApplyClientParams(BytesToString(ReadTrackedAssetFile(data_root, loaded, "client_params")), loaded);
  }
  loaded.fog_colour = SkyFogColour(loaded.sky_name);
  for (std::uint32_t n = 1; n <= kSkyBitmapCount; ++n) {
    const std::string name = NumberedAssetName(loaded.sky_name, n);
    // A sky bitmap that the land or scene already brought in under the same name is kept as it is.
    if (loaded.textures.Find(name) != nullptr) continue;
    const AssetArchive* pack = FindPackWithEntry(packs, name);
    loaded.textures.Insert(name, pack != nullptr ? DecodeBitmap(pack->ReadEntry(name), loaded.palette)
                                                 : MakePlaceholderBitmap(loaded.palette));
  }
  world = std::move(loaded);
}

}  // namespace quorvel::client::data
