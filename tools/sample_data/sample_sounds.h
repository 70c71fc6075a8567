#pragma once

#include <filesystem>
#include <string>

namespace quorvel::tools {

/// "base_sound": the sound index "index.zov" and the Ogg samples it names ("click", "blast", "hum").
void WriteSampleSounds(const std::filesystem::path& root);

/// The sample sound index as text.
std::string SampleSoundIndexText();

}  // namespace quorvel::tools
