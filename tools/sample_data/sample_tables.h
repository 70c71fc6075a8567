#pragma once

#include <filesystem>

namespace quorvel::tools {

/// The Tank's eight movement tables in the data root's "tables" folder, in
/// the game's text formats, holding the reference hover tables.
void WriteSampleMovementTables(const std::filesystem::path& root);

}  // namespace quorvel::tools
