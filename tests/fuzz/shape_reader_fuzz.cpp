// Parses any bytes as a shape file; only the reader's own failures may escape.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "data/shape_asset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    quorvel::client::data::ParseShape(std::vector<std::uint8_t>(data, data + size));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
