// quorvel_mip_tables OUTPUT [PALETTE]: writes the palette mip tables resource data for the
// given 768-byte palette file, or for the project's sample palette when none is given.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "tools/mip_tables/palette_mip_table_builder.h"
#include "tools/sample_data/sample_palette.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: quorvel_mip_tables OUTPUT [PALETTE]\n";
    return 2;
  }
  try {
    std::vector<std::uint8_t> palette;
    if (argc == 3) {
      std::ifstream in(argv[2], std::ios::binary);
      if (!in) throw std::runtime_error(std::string("Cannot open palette: ") + argv[2]);
      palette.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      palette = quorvel::tools::SamplePaletteBytes();
    }
    const std::vector<std::uint8_t> tables = quorvel::tools::BuildPaletteMipTables(palette);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(tables.data()), static_cast<std::streamsize>(tables.size()));
    if (!out) throw std::runtime_error(std::string("Cannot write: ") + argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "quorvel_mip_tables: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
