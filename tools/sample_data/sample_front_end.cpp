#include "tools/sample_data/sample_front_end.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/sample_interface.h"

namespace quorvel::tools {
namespace {

// A crest with a mip chain (the teams page draws its second level): a diagonal band.
std::vector<std::uint8_t> EncodeCrest(std::uint8_t ink, std::uint8_t ground) {
  std::vector<std::vector<std::uint8_t>> levels;
  for (int side = 1; side <= 64; side *= 2) {
    std::vector<std::uint8_t> level(static_cast<std::size_t>(side) * side, ground);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        if (std::abs(x - y) <= side / 8) level[static_cast<std::size_t>(y) * side + x] = ink;
      }
    }
    levels.push_back(std::move(level));
  }
  return EncodeMipBitmap(levels);
}

// A pennant on a pole, index 0 around it; `frame` moves the pennant's tip.
std::vector<std::uint8_t> EncodeFlag(int side, std::uint8_t ink, int frame) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(side) * side, 0);
  for (int y = 1; y < side - 1; ++y) picture[static_cast<std::size_t>(y) * side + 2] = 18;
  const int length = side / 2 + frame % 3;
  for (int y = 2; y < side / 2; ++y) {
    for (int x = 3; x < 3 + length - (y - 2) && x < side; ++x) picture[static_cast<std::size_t>(y) * side + x] = ink;
  }
  return EncodeFlatBitmap(static_cast<std::uint16_t>(side), static_cast<std::uint16_t>(side), picture, true);
}

std::vector<std::uint8_t> EncodeFramedBar(int width, int height, std::uint8_t edge, std::uint8_t fill) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height, fill);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
        picture[static_cast<std::size_t>(y) * width + x] = edge;
    }
  }
  return EncodeFlatBitmap(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), picture, true);
}

std::vector<std::uint8_t> EncodeGrid(int width, int height) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height, 33);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x % 10 == 0 || y % 10 == 0) picture[static_cast<std::size_t>(y) * width + x] = 40;
    }
  }
  return EncodeFlatBitmap(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), picture);
}

// A frame of full rows and single-pixel columns over the 640 x 480 page, spans in
// row order as the format wants them.
std::vector<std::uint8_t> EncodeSkeleton(const std::vector<int>& rows, const std::vector<int>& columns,
                                         std::uint8_t ink) {
  std::vector<StripSpanSpec> spans;
  for (int y = 0; y < 480; ++y) {
    const auto row = static_cast<std::uint16_t>(y);
    if (std::find(rows.begin(), rows.end(), y) != rows.end()) {
      spans.push_back({0, row, std::vector<std::uint8_t>(640, ink)});
      continue;
    }
    for (const int x : columns) spans.push_back({static_cast<std::uint16_t>(x), row, {ink}});
  }
  return EncodeStripMap(640, 480, spans);
}

}  // namespace

std::map<std::string, std::vector<std::uint8_t>> SampleFrontEndImages() {
  std::map<std::string, std::vector<std::uint8_t>> images;
  images["red_crest"] = EncodeCrest(200, 192);
  images["blue_crest"] = EncodeCrest(148, 140);
  for (const auto& [team, ink] : {std::pair{"red", std::uint8_t{200}}, std::pair{"blue", std::uint8_t{148}}}) {
    const std::string base = std::string("flag_") + team;
    char frame[16];
    for (int n = 1; n <= 10; ++n) {
      std::snprintf(frame, sizeof frame, "_%03d", n);
      if (n <= 5) images[base + frame] = EncodeFlag(16, ink, n);
      images[base + "_glow" + frame] = EncodeFlag(26, ink, n);
    }
    images[base + "_dim"] = EncodeFlag(16, static_cast<std::uint8_t>(ink + 8), 0);
  }
  images["flag_grey"] = EncodeFlag(16, 12, 0);
  for (const char* name : {"entry", "switchteam", "ranksquad", "yourstats", "teamstats", "unitsinfo", "credits"}) {
    images[std::string("nav_button_") + name] = EncodeFramedBar(86, 12, 18, 60);
  }
  images["entry_grid"] = EncodeGrid(170, 87);
  images["entry_select_button_lit"] = EncodeFramedBar(51, 17, 18, 70);
  return images;
}

std::map<std::string, std::vector<std::uint8_t>> SampleFrontEndStripMaps() {
  return {
      {"switchteam_skeleton", EncodeSkeleton({66, 350, 460}, {5, 634}, 9)},
      {"entry_skeleton", EncodeSkeleton({100, 200, 350, 460}, {5, 284, 634}, 9)},
      {"squads_skeleton", EncodeSkeleton({350, 460}, {5, 634}, 9)},
  };
}

}  // namespace quorvel::tools
