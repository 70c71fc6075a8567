// Opens any bytes as a stored ZIP archive and reads every entry; only the reader's own
// failures may escape.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "data/asset_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    quorvel::client::data::AssetArchive archive(std::vector<std::uint8_t>(data, data + size));
    for (const auto& [name, offset] : archive.Entries()) {
      try {
        archive.ReadEntry(name);
      } catch (const std::runtime_error&) {
      }
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
