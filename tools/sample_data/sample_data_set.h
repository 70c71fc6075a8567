#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::tools {

/// Writes the project's own game data into `root`: "palette0", the five bitmap packs of the
/// "bitmaps" folder, "shapes.zip", the map "melee", "client_params", the key maps, the movement
/// "tables", "stripmaps2.zip", the sounds of "base_sound", the four help documents and the
/// briefing documents of "docs".
void WriteSampleDataFolder(const std::filesystem::path& root);

void WriteSamplePalette(const std::filesystem::path& root);
/// `diagonal_templates` false leaves out the corner templates "1template013" and "3template013"
/// that the sample map's composites need (the loader then puts placeholders in their place).
void WriteSampleBitmapPacks(const std::filesystem::path& root, bool diagonal_templates = true);
void WriteSampleShapes(const std::filesystem::path& root);
/// "help_navigation.txt", "help_weapons.txt", "help_targeting.txt" and "help_misc.txt".
void WriteSampleHelpDocuments(const std::filesystem::path& root);
/// "maps/melee" (land, tagmap2, start_script) and the data root's "client_params".
void WriteSampleMap(const std::filesystem::path& root);
/// The briefing documents under "docs", linked to each other.
void WriteSampleDocs(const std::filesystem::path& root);
/// "keymap", "keymap_tank" and "keymap_scout" at the root.
void WriteSampleKeymaps(const std::filesystem::path& root);

/// Raised whenever what WriteSampleDataFolder writes changes: quorvel_sample_data writes it
/// into the folder's kSampleDataVersionFile, and scripts/sample_data writes a folder again
/// whose stamp differs from this.
inline constexpr int kSampleDataVersion = 3;
inline constexpr const char* kSampleDataVersionFile = "sample_data_version";

inline constexpr const char* kSampleMapName = "melee";
inline constexpr int kSampleLandSide = 129;
inline constexpr int kSampleLandExtent = 2048;

/// The sample map's land and tag map as text.
std::string SampleLandText();
std::string SampleTagmapText();

/// Writes bytes to a file, creating its folder; throws std::runtime_error on failure.
void WriteBinaryFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace quorvel::tools
