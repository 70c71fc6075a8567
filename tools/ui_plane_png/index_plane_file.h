#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::tools {

/// A palette-index picture as kept in reviewed golden files: the line
/// "index-plane WIDTH HEIGHT", then one line per row of two hex digits per pixel.
struct IndexPlane {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> indices;  // row by row
};

std::string FormatIndexPlane(const IndexPlane& plane);
/// Throws std::runtime_error on a malformed file.
IndexPlane ParseIndexPlane(const std::string& text);
IndexPlane ReadIndexPlaneFile(const std::filesystem::path& path);

/// An 8-bit RGB PNG (stored deflate blocks) of the plane in the given 0xAARRGGBB palette,
/// each pixel drawn as a scale x scale block.
std::vector<std::uint8_t> EncodeIndexPlanePng(const IndexPlane& plane, const std::uint32_t (&palette)[256],
                                              std::uint32_t scale);

}  // namespace quorvel::tools
