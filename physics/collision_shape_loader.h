#pragma once

#include <filesystem>
#include <string>

#include "physics/collision_shape.h"

namespace quorvel::client::physics {

/// The collision shape of a model from data_folder / "shapes.zip": the entry
/// "<name>_s" when the archive holds one, else "<name>". The shape is named
/// by its key, the entry name, ":crc32=" and the entry's CRC-32 in lower-case
/// hex. Throws std::runtime_error "Invalid collision shape: " and the entry
/// name for a malformed entry; archive errors pass through.
CollisionShape LoadCollisionShape(const std::filesystem::path& data_folder, const std::string& shape_name);

}  // namespace quorvel::client::physics
