// Parses any text as a tag map; only the reader's own failures may escape.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "data/terrain_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    quorvel::client::data::ParseTagmap(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
