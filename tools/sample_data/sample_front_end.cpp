/*
 * Draws simple palette-indexed pictures in memory and returns them under the names the lobby pages
 * use, together with line frames for such pages and four linked briefing texts. The picture
 * helpers fill vectors with one byte per pixel in row order and hand them to a bitmap encoder,
 * while the frames are built as spans and go through EncodeStripMap. The three public functions
 * share no state and write no files, so they can be called in any order, and the maps they return
 * are sorted by name.
 */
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
  // Levels go in from smallest to largest: 1, 2, 4, 8, 16, 32 and 64 pixels a side.
  for (int side = 1; side <= 64; side *= 2) {
    std::vector<std::uint8_t> level(static_cast<std::size_t>(side) * side, ground);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        // Integer division narrows the band with the level: at 64 it reaches 8 pixels either side
        // of the diagonal, and below 8 a side it is the bare diagonal, so the 1 x 1 level is pure
        // ink.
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
  // The length repeats every three frames: with side 16, frames 1, 2 and 3 give 9, 10 and 8, and
  // frame 4 gives 9 again.
  const int length = side / 2 + frame % 3;
  for (int y = 2; y < side / 2; ++y) {
    // Each row is one pixel shorter than the one above, which makes the slope: at length 9, row 2
    // covers x 3 to 11 and row 7 just x 3 to 6. The x < side test keeps a long pennant from
    // spilling into the next row.
    for (int x = 3; x < 3 + length - (y - 2) && x < side; ++x) picture[static_cast<std::size_t>(y) * side + x] = ink;
  }
  return EncodeFlatBitmap(static_cast<std::uint16_t>(side), static_cast<std::uint16_t>(side), picture, true);
}

std::vector<std::uint8_t> EncodeFramedBar(int width, int height, std::uint8_t edge, std::uint8_t fill) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height, fill);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The edge is one pixel thick and wins over the fill, so a bar one or two pixels high would
      // be all edge.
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
      // Lines start at 0, so a size of 10n + 1 closes the grid: at 201 x 141 the last lines fall
      // on column 200 and row 140, while at 170 x 87 they stop at 160 and 80 and leave the right
      // and bottom open.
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
      // The full row already covers the columns, so adding them here would make overlapping spans.
      continue;
    }
    // Columns are taken in list order, so callers list them from left to right to keep the spans
    // sorted within a row. The braces in {ink} make a one-pixel vector that holds ink, not a
    // vector of that length.
    for (const int x : columns) spans.push_back({static_cast<std::uint16_t>(x), row, {ink}});
  }
  return EncodeStripMap(640, 480, spans);
}

}  // namespace

std::map<std::string, std::vector<std::uint8_t>> SampleFrontEndImages() {
  std::map<std::string, std::vector<std::uint8_t>> images;
  images["red_crest"] = EncodeCrest(200, 192);
  images["blue_crest"] = EncodeCrest(148, 140);
  // std::pair deduces const char* from both literals although their lengths differ, which lets the
  // two pairs share one initializer list.
  for (const auto& [team, ink] : {std::pair{"red", std::uint8_t{200}}, std::pair{"blue", std::uint8_t{148}}}) {
    const std::string base = std::string("flag_") + team;
    char frame[16];
    for (int n = 1; n <= 10; ++n) {
      std::snprintf(frame, sizeof frame, "_%03d", n);
      // Numbers are padded to three digits, as in flag_red_001 and flag_red_glow_010; the 16-pixel
      // flag stops at five frames, the 26-pixel glow runs to ten.
      if (n <= 5) images[base + frame] = EncodeFlag(16, ink, n);
      images[base + "_glow" + frame] = EncodeFlag(26, ink, n);
    }
    // The sum is an int, hence the cast: 208 for red and 156 for blue.
    images[base + "_dim"] = EncodeFlag(16, static_cast<std::uint8_t>(ink + 8), 0);
  }
  images["flag_grey"] = EncodeFlag(16, 12, 0);
  for (const char* name : {"entry", "switchteam", "ranksquad", "yourstats", "teamstats", "unitsinfo", "credits"}) {
    images[std::string("nav_button_") + name] = EncodeFramedBar(86, 12, 18, 60);
  }
  images["entry_grid"] = EncodeGrid(170, 87);
  images["entry_select_button_lit"] = EncodeFramedBar(51, 17, 18, 70);
  images["credits"] = EncodeGrid(64, 48);
  images["units_briefing_grid_left"] = EncodeGrid(201, 141);
  images["units_briefing_grid"] = EncodeGrid(221, 141);
  for (const char* name : {"baseunits", "utilityunits", "vehicles", "weapons"}) {
    images[std::string("units_briefing_button_") + name] = EncodeFramedBar(80, 24, 18, 60);
  }
  images["units_briefing_button_prev"] = EncodeFramedBar(56, 24, 18, 70);
  images["units_briefing_button_next"] = EncodeFramedBar(56, 24, 18, 70);
  return images;
}

// Column 634 mirrors column 5 on the 640-pixel page, as five pixels stay outside each of them.
std::map<std::string, std::vector<std::uint8_t>> SampleFrontEndStripMaps() {
  return {
      {"switchteam_skeleton", EncodeSkeleton({66, 350, 460}, {5, 634}, 9)},
      {"entry_skeleton", EncodeSkeleton({100, 200, 350, 460}, {5, 284, 634}, 9)},
      {"squads_skeleton", EncodeSkeleton({350, 460}, {5, 634}, 9)},
      {"blankscreen_skeleton", EncodeSkeleton({50, 405, 460}, {5, 634}, 9)},
      {"units_briefing_skeleton", EncodeSkeleton({40, 240, 280, 405, 460}, {5, 634}, 9)},
      {"team_resources_skeleton", EncodeSkeleton({60, 460}, {5, 150, 634}, 9)},
  };
}

// The ring runs energy, tank, piercer and back to energy; skypump leads into it through NEXT but
// has no PREV. Links are written as the map's keys, folder included, not relative to the linking
// document, so renaming a key means changing each PREV, NEXT and HREF that names it.
std::map<std::string, std::string> SampleBriefingDocuments() {
  // Linked in a ring by PREV and NEXT, with anchors across folders; the four are the
  // first documents of the briefing categories.
  return {
      {"bases/energy.html",
       "<HEAD PREV=\"weapons/piercer.html\" NEXT=\"vehicles/tank.html\" AUG=\"unit/energy\">\n"
       "<TITLE>Power Cell</TITLE></HEAD>\n"
       "A power cell feeds the base units around it.<P>Guard it: without power, "
       "<A HREF=\"weapons/piercer.html\">turrets</A> and pads go dark.<BR>"
       "Cells are carried by a <A HREF=\"vehicles/tank.html\">tank</A>.\n"},
      {"utility/skypump.html",
       "<HEAD NEXT=\"bases/energy.html\" AUG=\"unit/skypump\"><TITLE>Skypump</TITLE></HEAD>\n"
       "The skypump draws resources from the clouds while a "
       "<A HREF=\"bases/energy.html\">power cell</A> feeds it.\n"},
      {"vehicles/tank.html",
       "<HEAD PREV=\"bases/energy.html\" NEXT=\"weapons/piercer.html\" AUG=\"vehicles/tank\">\n"
       "<TITLE>  Tank </TITLE></HEAD>\n"
       "The tank is slow and heavy, and it carries cargo.<P>Its main gun is the "
       "<A HREF=\"weapons/piercer.html\">piercer</A>.\n"},
      {"weapons/piercer.html",
       "<HEAD PREV=\"vehicles/tank.html\" NEXT=\"bases/energy.html\" AUG=\"weapons/piercer\">\n"
       "<TITLE>Piercer</TITLE></HEAD>\n"
       "A straight shot that goes through light armour.<BR>Mounted on the "
       "<A HREF=\"vehicles/tank.html\">tank</A>.\n"},
  };
}

}  // namespace quorvel::tools
