// Turns a golden index-plane file into a PNG for review, in the sample palette (or a
// 768-byte palette file given as the third argument), each pixel drawn 8 x 8.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>

#include "tools/sample_data/sample_data_set.h"
#include "tools/sample_data/sample_palette.h"
#include "tools/ui_plane_png/index_plane_file.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quorvel_ui_plane_png PLANE_FILE PNG_FILE [PALETTE_FILE]\n");
    return 2;
  }
  try {
    std::vector<std::uint8_t> bytes = quorvel::tools::SamplePaletteBytes();
    if (argc > 3) {
      std::ifstream in(argv[3], std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (bytes.size() != 768) throw std::runtime_error("palette file must hold 768 bytes");
    }
    std::uint32_t palette[256];
    for (std::size_t i = 0; i < 256; ++i) {
      palette[i] = (std::uint32_t{bytes[3 * i + 2]} << 16) | (std::uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i];
    }
    const auto plane = quorvel::tools::ReadIndexPlaneFile(argv[1]);
    quorvel::tools::WriteBinaryFile(argv[2], quorvel::tools::EncodeIndexPlanePng(plane, palette, 8));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
