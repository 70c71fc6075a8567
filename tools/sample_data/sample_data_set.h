#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quorvel::tools {

/// Writes the project's own game data into `root`: "palette0", the five bitmap packs of the
/// "bitmaps" folder and "shapes.zip". Each file has its own Write function so that further
/// map files can join the folder.
void WriteSampleDataFolder(const std::filesystem::path& root);

void WriteSamplePalette(const std::filesystem::path& root);
void WriteSampleBitmapPacks(const std::filesystem::path& root);
void WriteSampleShapes(const std::filesystem::path& root);

/// Writes bytes to a file, creating its folder; throws std::runtime_error on failure.
void WriteBinaryFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace quorvel::tools
