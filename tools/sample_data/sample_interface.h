#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorvel::tools {

class StoredZipWriter;

/// One span of a strip map: a run of `pixels` starting at (x, y).
struct StripSpanSpec {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::vector<std::uint8_t> pixels;
};

/// A strip-map file: header, every span's pixels in order, then the span records.
std::vector<std::uint8_t> EncodeStripMap(std::uint16_t width, std::uint16_t height,
                                         const std::vector<StripSpanSpec>& spans);

/// A font atlas of 16 x 16 cells of cell_width x cell_height: index 0 background (its
/// transparent colour), glyphs of a 3 x 5 pixel alphabet scaled to the cell in `ink`.
std::vector<std::uint8_t> SampleFontAtlasIndices(int cell_width, int cell_height, std::uint8_t ink);

/// The interface pictures of a bitmap pack ("base" or "res_640x480") by name: fonts, box
/// tiles, the title screen and the pictures of the menu, front end, HUD and refuel pad.
std::map<std::string, std::vector<std::uint8_t>> SampleInterfaceImages(const std::string& pack);
void AddSampleInterfaceImages(const std::string& pack, StoredZipWriter& zip);

/// "stripmaps2.zip" at the root.
void WriteSampleStripMaps(const std::filesystem::path& root);

}  // namespace quorvel::tools
