#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <string>
#include <string_view>

namespace quorvel::client::world {

/// The sound folder under the data root and the index file in it.
inline constexpr const char* kSoundFolderName = "base_sound";
inline constexpr const char* kSoundIndexFileName = "index.zov";

/// How one named sound plays: its sample file and the numbers of its index line.
struct SoundDefinition {
  std::string sample;  // file name without ".ogg"
  float volume = 1.0f;
  std::int32_t instance_limit = 1;  // below 1: no per-name limit
  float pitch_variation = 0.0f;
  float min_distance = 1.0f;
  float max_distance = 100.0f;
  float weight = 1.0f;
  bool loop = false;  // validated and kept; the caller's loop key decides
};

/// Sound name -> definition, compared byte-wise.
using SoundDefinitions = std::map<std::string, SoundDefinition>;

/// Reads index lines into `definitions` (a later line of the same name replaces the earlier one).
/// Throws std::runtime_error "Invalid original sound index record: NAME" or
/// "Invalid sound sample path or limits"; what was read before a bad line stays.
void ReadSoundIndex(std::istream& in, SoundDefinitions& definitions);

/// Reads "index.zov" of the sound folder; throws "Missing original sound index" when it cannot be opened.
SoundDefinitions LoadSoundIndex(const std::filesystem::path& sound_folder);

/// True when `sample` + ".ogg" names a plain file of the sound folder: no separator or colon, no
/// control character, and not a device name such as "CON" or "com1.x" that Windows opens instead.
bool IsSafeSampleName(std::string_view sample);

}  // namespace quorvel::client::world
