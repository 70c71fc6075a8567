/*
 * Reads one entry of an asset archive, parses it into a shape and puts the checksum of the very
 * bytes parsed into its name, so the key follows the content as well as the entry.
 */
#include "physics/collision_shape_loader.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "data/asset_archive.h"
#include "data/crc32.h"

namespace quorvel::client::physics {

CollisionShape LoadCollisionShape(const std::filesystem::path& data_folder, const std::string& shape_name) {
  const data::AssetArchive archive(data_folder / "shapes.zip");
  std::string entry = shape_name + "_s";
  if (!archive.Contains(entry)) entry = shape_name;
  const std::vector<std::uint8_t> bytes = archive.ReadEntry(entry);
  CollisionShape shape;
  if (!ParseCollisionShape(bytes.data(), bytes.size(), shape, std::string(entry))) {
    throw std::runtime_error("Invalid collision shape: " + entry);
  }
  // Room for eight hex digits and the terminator; leading zeros are dropped.
  char checksum[16];
  std::snprintf(checksum, sizeof checksum, "%x", static_cast<unsigned>(data::Crc32(bytes.data(), bytes.size())));
  shape.name = entry + ":crc32=" + checksum;
  return shape;
}

}  // namespace quorvel::client::physics
