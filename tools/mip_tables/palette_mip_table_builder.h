#pragma once

#include <cstdint>
#include <vector>

namespace quorvel::tools {

/// The 262,144-byte palette mip tables for a 768-byte palette file. Entry (a, b) of each
/// table is the palette colour nearest the mean of a and b, restricted in table 0 to colours
/// no brighter than the mean (error = brightness shortfall, 0..108) and in table 1 to colours
/// no darker (error = shortfall, -109..0); symmetric in a and b, (a, a) gives (a, 0).
std::vector<std::uint8_t> BuildPaletteMipTables(const std::vector<std::uint8_t>& palette_file);

}  // namespace quorvel::tools
