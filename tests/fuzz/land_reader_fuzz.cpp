// Parses any text as a land file and queries heights on what it accepts; only the reader's
// own failures may escape. The text is read in place, so a read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "data/land_grid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto land = quorvel::client::data::ParseLand(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const float f : {-1.0f, 0.0f, 0.37f, 0.5f, 1.0f, 2.0f}) {
      land.HeightAt(land.extent_x * f, land.extent_y * (1.0f - f));
    }
    land.VertexPosition(land.columns - 1, land.rows - 1);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
