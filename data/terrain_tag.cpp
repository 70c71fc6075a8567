#include "data/terrain_tag.h"

#include <sstream>

#include "data/asset_error.h"
#include "data/asset_lines.h"

// A line starting with "+" is a composite tag of up to four layers, each three words:
// an unused word, the bitmap name and the corner mask 0..15. Any other line is a
// single-bitmap tag named by its first word.

namespace quorvel::client::data {

std::vector<TerrainTag> ParseTagmap(const std::string& text) {
  std::vector<TerrainTag> tags;
  for (const std::string& line : SplitAssetLines(text)) {
    TerrainTag tag;
    if (line[0] == '+') {
      std::istringstream in(line.substr(1));
      std::string unused;
      while (in >> unused) {
        std::string name;
        std::int32_t mask = -1;
        in >> name >> mask;
        if (in.fail() || mask < 0 || mask > 15 || tag.layers.size() == kMaxTerrainTagLayers) {
          ThrowAssetError("Invalid composite terrain tag");
        }
        tag.layers.push_back(TerrainTagLayer{std::move(name), mask ^ 15, {}});
      }
      if (tag.layers.empty()) ThrowAssetError("Empty composite terrain tag");
    } else {
      std::istringstream in(line);
      std::string name;
      in >> name;
      tag.layers.push_back(TerrainTagLayer{std::move(name), 0, {}});
    }
    tags.push_back(std::move(tag));
  }
  if (tags.empty()) ThrowAssetError("Empty tagmap2");
  return tags;
}

}  // namespace quorvel::client::data
