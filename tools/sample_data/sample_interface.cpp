/*
 * Generates the interface pictures of a bitmap pack, the font atlases among them, and the archive
 * of strip maps, all from small drawing rules instead of image files. Most helpers fill a vector
 * with one palette index per pixel and pass it to EncodeFlatBitmap; the ring and the cockpit
 * collect spans for EncodeStripMap instead. SampleInterfaceImages chooses the set by pack name and
 * lets the Add functions put their pictures into one map, which AddSampleInterfaceImages copies
 * into a zip the caller owns. WriteSampleStripMaps stands apart: it fills and writes a zip of its
 * own. Nothing is kept between calls.
 */
#include "tools/sample_data/sample_interface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/byte_writer.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/sample_data/sample_front_end.h"
#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::tools {
namespace {

// Where pixel (x, y) of a picture `width` pixels wide sits; all three are non-negative.
std::size_t SamplePixelAt(int x, int y, int width) {
  // Both factors are widened before the multiplication, so the product is not limited to int; a
  // negative argument would turn into a huge index. Pixel (3, 2) at width 10 sits at 23.
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

// A 3 x 5 alphabet, five rows of three columns each; lower case draws as upper case.
struct Glyph {
  char c;
  // Adjacent literals join into one string of 15 characters, so row r, column k is rows[r * 3 +
  // k]; '#' is ink and anything else is background.
  const char* rows;
};
// Searched from the front by GlyphRows, so the order of entries matters only if a character
// appears twice. A new entry needs all 15 characters, because SampleFontAtlasIndices indexes them
// without checking the length.
constexpr Glyph kGlyphs[] = {
    {'0',
     "###"
     "#.#"
     "#.#"
     "#.#"
     "###"},
    {'1',
     ".#."
     "##."
     ".#."
     ".#."
     "###"},
    {'2',
     "##."
     "..#"
     ".#."
     "#.."
     "###"},
    {'3',
     "##."
     "..#"
     ".#."
     "..#"
     "##."},
    {'4',
     "#.#"
     "#.#"
     "###"
     "..#"
     "..#"},
    {'5',
     "###"
     "#.."
     "##."
     "..#"
     "##."},
    {'6',
     ".##"
     "#.."
     "###"
     "#.#"
     "###"},
    {'7',
     "###"
     "..#"
     ".#."
     ".#."
     ".#."},
    {'8',
     "###"
     "#.#"
     "###"
     "#.#"
     "###"},
    {'9',
     "###"
     "#.#"
     "###"
     "..#"
     "##."},
    {'A',
     ".#."
     "#.#"
     "###"
     "#.#"
     "#.#"},
    {'B',
     "##."
     "#.#"
     "##."
     "#.#"
     "##."},
    {'C',
     ".##"
     "#.."
     "#.."
     "#.."
     ".##"},
    {'D',
     "##."
     "#.#"
     "#.#"
     "#.#"
     "##."},
    {'E',
     "###"
     "#.."
     "##."
     "#.."
     "###"},
    {'F',
     "###"
     "#.."
     "##."
     "#.."
     "#.."},
    {'G',
     ".##"
     "#.."
     "#.#"
     "#.#"
     ".##"},
    {'H',
     "#.#"
     "#.#"
     "###"
     "#.#"
     "#.#"},
    {'I',
     "###"
     ".#."
     ".#."
     ".#."
     "###"},
    {'J',
     "..#"
     "..#"
     "..#"
     "#.#"
     ".#."},
    {'K',
     "#.#"
     "#.#"
     "##."
     "#.#"
     "#.#"},
    {'L',
     "#.."
     "#.."
     "#.."
     "#.."
     "###"},
    {'M',
     "#.#"
     "###"
     "###"
     "#.#"
     "#.#"},
    {'N',
     "##."
     "#.#"
     "#.#"
     "#.#"
     "#.#"},
    {'O',
     ".#."
     "#.#"
     "#.#"
     "#.#"
     ".#."},
    {'P',
     "##."
     "#.#"
     "##."
     "#.."
     "#.."},
    {'Q',
     ".#."
     "#.#"
     "#.#"
     "##."
     ".##"},
    {'R',
     "##."
     "#.#"
     "##."
     "#.#"
     "#.#"},
    {'S',
     ".##"
     "#.."
     ".#."
     "..#"
     "##."},
    {'T',
     "###"
     ".#."
     ".#."
     ".#."
     ".#."},
    {'U',
     "#.#"
     "#.#"
     "#.#"
     "#.#"
     "###"},
    {'V',
     "#.#"
     "#.#"
     "#.#"
     "#.#"
     ".#."},
    {'W',
     "#.#"
     "#.#"
     "###"
     "###"
     "#.#"},
    {'X',
     "#.#"
     "#.#"
     ".#."
     "#.#"
     "#.#"},
    {'Y',
     "#.#"
     "#.#"
     ".#."
     ".#."
     ".#."},
    {'Z',
     "###"
     "..#"
     ".#."
     "#.."
     "###"},
    {'.',
     "..."
     "..."
     "..."
     "..."
     ".#."},
    {',',
     "..."
     "..."
     "..."
     ".#."
     "#.."},
    {':',
     "..."
     ".#."
     "..."
     ".#."
     "..."},
    {'-',
     "..."
     "..."
     "###"
     "..."
     "..."},
    {'!',
     ".#."
     ".#."
     ".#."
     "..."
     ".#."},
    {'?',
     "##."
     "..#"
     ".#."
     "..."
     ".#."},
    {'*',
     "..."
     "#.#"
     ".#."
     "#.#"
     "..."},
    {'(',
     ".#."
     "#.."
     "#.."
     "#.."
     ".#."},
    {')',
     ".#."
     "..#"
     "..#"
     "..#"
     ".#."},
    {'/',
     "..#"
     "..#"
     ".#."
     "#.."
     "#.."},
    {'\'',
     ".#."
     ".#."
     "..."
     "..."
     "..."},
    {'_',
     "..."
     "..."
     "..."
     "..."
     "###"},
    {'+',
     "..."
     ".#."
     "###"
     ".#."
     "..."},
    {'=',
     "..."
     "###"
     "..."
     "###"
     "..."},
    {'<',
     "..#"
     ".#."
     "#.."
     ".#."
     "..#"},
    {'>',
     "#.."
     ".#."
     "..#"
     ".#."
     "#.."},
    {'"',
     "#.#"
     "#.#"
     "..."
     "..."
     "..."},
    {'#',
     "#.#"
     "###"
     "#.#"
     "###"
     "#.#"},
};
// Bytes without a glyph of their own (other than blanks and control bytes) draw as a hollow box.
constexpr const char* kBoxGlyph =
    "###"
    "#.#"
    "#.#"
    "#.#"
    "###";

// Gives the 15 dots for a byte value from 0 to 255, or null for a cell that stays blank. The table
// holds capitals only, so 'g' (103) is first moved down by 32 to 'G' (71).
const char* GlyphRows(int c) {
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return g.rows;
  }
  // The test groups as (c <= ' ' || c == 127): a tab, a space or DEL gives null, while '[' or a
  // byte from 128 up gives the box. Callers must check for null before reading dots.
  return c <= ' ' || c == 127 ? nullptr : kBoxGlyph;
}

// The atlas is 16 cells each way, one per byte value, so 4 x 6 cells make a 64 x 96 picture. The
// ink index is fixed at 18 for the fonts made here.
std::vector<std::uint8_t> EncodeFontAtlas(int cell_width, int cell_height) {
  return EncodeFlatBitmap(static_cast<std::uint16_t>(16 * cell_width), static_cast<std::uint16_t>(16 * cell_height),
                          SampleFontAtlasIndices(cell_width, cell_height, 18));
}

// A square tile of two colours in a diagonal weave, so tiling seams show.
std::vector<std::uint8_t> EncodeBoxTile(std::uint8_t dark, std::uint8_t light) {
  std::vector<std::uint8_t> tile(std::size_t{8} * 8);
  for (std::size_t y = 0; y < 8; ++y) {
    // Light pixels lie on diagonals four apart. Since 8 is a multiple of 4, the diagonals run on
    // across the edge of a neighbouring tile, and a tile that is shifted by a pixel breaks them
    // visibly.
    for (std::size_t x = 0; x < 8; ++x) tile[y * 8 + x] = ((x + y) % 4 == 0) ? light : dark;
  }
  return EncodeFlatBitmap(8, 8, tile);
}

// The front end's backdrop: bands of the blue ramp from dark at the top to light at the bottom.
std::vector<std::uint8_t> EncodeTitleScreen() {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  std::vector<std::uint8_t> picture(std::size_t{kWidth} * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool frame = x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
      // Multiplying before dividing keeps the integer ramp alive, as 13 / 48 alone would be 0.
      // Inside the frame, row 1 gives 178 and row 46 gives 178 + 598 / 48 = 190.
      picture[y * kWidth + x] = frame ? 18 : static_cast<std::uint8_t>(178 + y * 13 / kHeight);
    }
  }
  return EncodeFlatBitmap(kWidth, kHeight, picture);
}

// A ring of the given radius as one span per covered run of each row.
std::vector<std::uint8_t> EncodeRingStripMap(int radius, std::uint8_t colour) {
  // An odd side leaves a true centre pixel at (radius, radius); radius 12 gives 25 x 25.
  const int side = 2 * radius + 1;
  std::vector<StripSpanSpec> spans;
  for (int y = 0; y < side; ++y) {
    // Points at the span being extended, or is null between runs. Starting each row with null
    // keeps a run from crossing into the next row.
    StripSpanSpec* open = nullptr;
    for (int x = 0; x < side; ++x) {
      const double d = std::hypot(x - radius, y - radius);
      // Keeps distances from radius - 1.25 to radius + 0.25. For radius 12, row 0 has one run, x
      // 10 to 14, and row 12 has two, x 0 to 1 and x 23 to 24.
      if (std::abs(d - radius + 0.5) > 0.75) {
        open = nullptr;
        continue;
      }
      if (open == nullptr) {
        spans.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), {}});
        // push_back may move the vector's elements, so the pointer is taken afresh after each one;
        // no other span is added while it is in use.
        open = &spans.back();
      }
      open->pixels.push_back(static_cast<std::uint8_t>(colour + (x + y) % 3));
    }
  }
  return EncodeStripMap(static_cast<std::uint16_t>(side), static_cast<std::uint16_t>(side), spans);
}

// A framed picture: border in `edge`, inside in `fill`, 0 (transparent) outside a
// diagonal notch so that keyed drawing shows.
std::vector<std::uint8_t> EncodeHudIcon(int width, int height, std::uint8_t edge, std::uint8_t fill) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
      // The notch is the three pixels (0, 0), (1, 0) and (0, 1), and it is tested before the
      // border, so it cuts the corner out of the edge.
      const bool notch = x + y < 2;
      picture[SamplePixelAt(x, y, width)] = notch ? 0 : (border ? edge : fill);
    }
  }
  return EncodeFlatBitmap(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), picture, true);
}

// A warning sprite sheet: the arrow-like sprite sits at (x0, y0), d rows of e columns,
// brighter towards its head.
std::vector<std::uint8_t> EncodeWarningSheet(int x0, int y0, int d, int e, std::uint8_t colour) {
  // The sheet reaches four pixels past the sprite on the right and below: x0 = 11 and e = 40 give
  // a width of 55.
  const int width = x0 + e + 4;
  const int height = y0 + d + 4;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(width * height), 0);
  for (int y = 0; y < d; ++y) {
    // Twice the distance from the middle row, which stays a whole number for even d too: with d =
    // 15 it is 14 at row 0 and 0 at row 7.
    const int half = std::abs(2 * y - (d - 1));
    for (int x = 0; x < e; ++x) {
      // Cross-multiplied form of half / (d - 1) > (e - x) / e, which avoids rounding and a
      // division by zero at d = 1. With d = 15 and e = 40, row 0 keeps only x = 0, row 3 keeps x 0
      // to 17 and row 7 keeps all 40, so the head points right.
      if (half * e > (d - 1) * (e - x)) continue;
      // Adds 0 to 7 along the length, so colour 191 runs up to 198; the colour passed in needs
      // that much room below 256.
      picture[SamplePixelAt(x0 + x, y0 + y, width)] = static_cast<std::uint8_t>(colour + x * 8 / e);
    }
  }
  return EncodeFlatBitmap(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), picture, true);
}

// Fills in the HUD pictures by name, replacing an entry that already has the same name. Team
// pictures share their shapes and differ in the base index, from which the fills are counted
// upward.
void AddHudImages(std::map<std::string, std::vector<std::uint8_t>>& images) {
  for (int k = 1; k <= 8; ++k) images["radartank" + std::to_string(k)] = EncodeHudIcon(9, 9, 1, 17 + k);
  images["tournlighton"] = EncodeHudIcon(8, 6, 218, 220);
  images["eindicator_red"] = EncodeHudIcon(10, 8, 191, 194);
  images["eindicator_blue"] = EncodeHudIcon(10, 8, 127, 130);
  images["shield"] = EncodeHudIcon(12, 9, 72, 75);
  images["lightning"] = EncodeHudIcon(9, 9, 243, 246);
  images["tankblue"] = EncodeHudIcon(22, 10, 127, 131);
  images["tankred"] = EncodeHudIcon(22, 9, 191, 195);
  images["pingbar"] = EncodeHudIcon(146, 4, 72, 80);
  for (const char* team : {"red", "blue"}) {
    const std::uint8_t base = team[0] == 'r' ? 191 : 126;
    images[std::string("bar_alt_") + team] = EncodeHudIcon(6, 72, base, static_cast<std::uint8_t>(base + 3));
    images[std::string("bar_thrust_") + team] = EncodeHudIcon(72, 6, base, static_cast<std::uint8_t>(base + 4));
    images[std::string("repair_icon_") + team] = EncodeHudIcon(20, 12, base, static_cast<std::uint8_t>(base + 5));
    for (const char* weapon : {"piercer", "thumper", "missile", "caltrop", "mine", "flare", "maser"}) {
      // The name's length picks the fill, so weapons can share one: "piercer" has 7 letters and
      // gives base + 4, "mine" gives base + 6 and "flare" gives base + 2. In red that is 195, 197
      // and 193.
      const std::uint8_t fill = static_cast<std::uint8_t>(base + 2 + std::string(weapon).size() % 5);
      images[std::string(weapon) + "_" + team + "_tank_normal"] = EncodeHudIcon(24, 12, base, fill);
      // Selection changes only the border, to index 1; size and fill match the normal picture.
      images[std::string(weapon) + "_" + team + "_tank_selected"] = EncodeHudIcon(24, 12, 1, fill);
    }
  }
  images["pulse_cannon_icon_charged"] = EncodeHudIcon(20, 14, 243, 247);
  images["icon_cargo_deploy_good"] = EncodeHudIcon(16, 16, 99, 102);
  images["icon_cargo_deploy_iffy"] = EncodeHudIcon(16, 16, 217, 220);
  images["icon_cargo_deploy_bad"] = EncodeHudIcon(16, 16, 191, 193);
  // A fill of 0 leaves the inside at the same index as the notch, so only the border is drawn.
  images["reticle_tank"] = EncodeHudIcon(15, 15, 99, 0);
  images["reticle_scout1"] = EncodeHudIcon(11, 11, 99, 0);
  images["bad_connection_icon"] = EncodeHudIcon(16, 12, 191, 1);
  images["incomming_missile"] = EncodeWarningSheet(11, 25, 15, 40, 191);
  images["incomming_piercer"] = EncodeWarningSheet(11, 24, 16, 38, 217);
  images["incomming_thumper"] = EncodeWarningSheet(13, 24, 16, 35, 243);
}

// The refuel pad screen: its backdrop, the load bars and a row picture per weapon,
// team and state.
void AddDockImages(std::map<std::string, std::vector<std::uint8_t>>& images) {
  // The 200 x 10 bars are 8 pixels smaller each way than the 208 x 18 bar backs, which leaves a
  // margin of 4 on each side when centred. For the weapon rows, "selected" and "normal" take their
  // fill from the team's base, while "dark" looks the same for both teams.
  images["load_select"] = EncodeHudIcon(300, 176, 9, 3);
  images["yellow_bar"] = EncodeHudIcon(200, 10, 217, 220);
  images["green_bar"] = EncodeHudIcon(200, 10, 99, 102);
  for (const char* team : {"red", "blue"}) {
    const std::uint8_t base = team[0] == 'r' ? 191 : 126;
    images[std::string(team) + "_bar_back"] = EncodeHudIcon(208, 18, 9, 4);
    images[std::string(team) + "_bar"] = EncodeHudIcon(200, 10, base, static_cast<std::uint8_t>(base + 4));
    for (const char* weapon : {"piercer", "thumper", "missile", "caltrop", "mine", "flare", "maser"}) {
      const std::string name = std::string(weapon) + "_" + team + "_pad_";
      images[name + "selected"] = EncodeHudIcon(40, 30, 18, static_cast<std::uint8_t>(base + 5));
      images[name + "normal"] = EncodeHudIcon(40, 30, base, static_cast<std::uint8_t>(base + 2));
      images[name + "dark"] = EncodeHudIcon(40, 30, 3, 5);
    }
  }
}

// The cockpit frame: a top band, the lower panel's border and the side columns.
std::vector<std::uint8_t> EncodeCockpitStripMap() {
  std::vector<StripSpanSpec> spans;
  // Adds one single-coloured span; x1 is inclusive, so 0 to 639 is 640 pixels and 106 to 129 is
  // 24. The calls below go down the page and from left to right within a row, which keeps the
  // spans in row order.
  auto row = [&](int x0, int x1, int y, std::uint8_t colour) {
    spans.push_back({static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y),
                     std::vector<std::uint8_t>(static_cast<std::size_t>(x1 - x0 + 1), colour)});
  };
  for (int y = 0; y < 3; ++y) row(0, 639, y, static_cast<std::uint8_t>(20 + y));
  for (int y = 340; y < 346; ++y) row(0, 639, y, static_cast<std::uint8_t>(33 + (y - 340)));
  // The side columns start right under the six-row border and end at row 459. Rows 3 to 339 and
  // 460 to 474 get no span at all.
  for (int y = 346; y < 460; ++y) {
    row(106, 129, y, 36);
    row(517, 532, y, 36);
  }
  for (int y = 475; y < 480; ++y) row(0, 639, y, 34);
  return EncodeStripMap(640, 480, spans);
}

}  // namespace

// The pixel total belongs in the header, ahead of the pixels, so a first pass adds it up. For the
// 5 x 3 marker_arrow the header holds 3 spans, 5, 3 and 9 pixels, followed by the nine pixels and
// three records. Spans are written as given, without sorting or checking them against width and
// height.
std::vector<std::uint8_t> EncodeStripMap(std::uint16_t width, std::uint16_t height,
                                         const std::vector<StripSpanSpec>& spans) {
  std::uint32_t pixel_count = 0;
  for (const StripSpanSpec& s : spans) pixel_count += static_cast<std::uint32_t>(s.pixels.size());
  ByteWriter out;
  out.U32(static_cast<std::uint32_t>(spans.size())).U16(width).U16(height).U32(pixel_count);
  for (const StripSpanSpec& s : spans) out.Bytes(s.pixels);
  // A record holds x, y and length but no offset into the pixels, so a reader finds them by adding
  // up lengths. This loop must therefore visit the spans in the same order as the one above. The
  // length field is 16 bits, which limits a span to 65535 pixels.
  for (const StripSpanSpec& s : spans) out.U16(s.x).U16(s.y).U16(static_cast<std::uint32_t>(s.pixels.size()));
  return out.Take();
}

std::vector<std::uint8_t> SampleFontAtlasIndices(int cell_width, int cell_height, std::uint8_t ink) {
  // Takes the largest whole scale that still leaves a blank column and row in the cell, but at
  // least 1: 4 x 6 and 6 x 10 cells give 1, 8 x 12 gives 2 and 12 x 16 gives 3.
  const int scale = std::max(1, std::min((cell_width - 1) / 3, (cell_height - 1) / 5));
  // The glyph moves in by one pixel only if a blank one remains on the far side as well. An 8-wide
  // cell at scale 2 has room (6 + 2), a 4-wide cell at scale 1 does not, so there the gap is on
  // the right alone.
  const int left = cell_width >= 3 * scale + 2 ? 1 : 0;
  const int top = cell_height >= 5 * scale + 2 ? 1 : 0;
  const int pitch = 16 * cell_width;
  std::vector<std::uint8_t> atlas(static_cast<std::size_t>(pitch) * 16 * cell_height, 0);
  for (int c = 0; c < 256; ++c) {
    const char* rows = GlyphRows(c);
    if (rows == nullptr) continue;
    // The byte value picks the cell: 'A' is 65, so column 1, row 4. With 8 x 12 cells its glyph
    // starts at (9, 49).
    const int cell_x = (c % 16) * cell_width + left;
    const int cell_y = (c / 16) * cell_height + top;
    // The second test in each loop clips the glyph to its cell; with cells smaller than 3 x 5 the
    // scale is still 1 and the glyph would otherwise run into its neighbour.
    for (int gy = 0; gy < 5 * scale && top + gy < cell_height; ++gy) {
      for (int gx = 0; gx < 3 * scale && left + gx < cell_width; ++gx) {
        // Dividing by scale turns each dot into a scale x scale block: at scale 2, pixel (3, 4)
        // reads dot (1, 2), which is rows[7].
        if (rows[(gy / scale) * 3 + gx / scale] == '#') atlas[(cell_y + gy) * pitch + cell_x + gx] = ink;
      }
    }
  }
  return atlas;
}

// The escape menu's row arrows and slider parts; pixel (0, 0) is each one's key colour.
std::vector<std::uint8_t> EncodeKeyedBox(int width, int height, std::uint8_t ink) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), ink);
  // Needs a width and height of at least 1, or there is no first pixel to set.
  pixels[0] = 0;
  return EncodeFlatBitmap(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), pixels);
}

// The hi and lo pictures of a pair have the same size and differ only in ink, so one can replace
// the other in place.
void AddSampleMenuImages(std::map<std::string, std::vector<std::uint8_t>>& images) {
  images["arrow_hi"] = EncodeKeyedBox(12, 9, 18);
  images["arrow_lo"] = EncodeKeyedBox(12, 9, 9);
  images["menubar"] = EncodeKeyedBox(104, 12, 3);
  images["bluebar_hi"] = EncodeKeyedBox(100, 8, 140);
  images["bluebar_lo"] = EncodeKeyedBox(100, 8, 132);
  images["barnotch_hi"] = EncodeKeyedBox(4, 14, 18);
  images["barnotch_lo"] = EncodeKeyedBox(4, 14, 9);
}

// The map screen's panel frames (a border round a transparent inside), list and
// arrow pictures, and its pointers with their hot spots at the centre.
std::vector<std::uint8_t> EncodeOpenFrame(int width, int height, std::uint8_t edge) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1) pixels[SamplePixelAt(x, y, width)] = edge;
    }
  }
  return EncodeFlatBitmap(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), pixels, true);
}

std::vector<std::uint8_t> EncodeCrossPointer(std::uint8_t ink) {
  constexpr std::size_t kSide = 9;
  std::vector<std::uint8_t> pixels(kSide * kSide, 0);
  for (std::size_t i = 0; i < kSide; ++i) {
    // Row 4 and column 4 are the middle of a 9-pixel side, and the hot spot passed below is their
    // crossing. Changing kSide means changing these numbers and the size arguments too.
    pixels[4 * kSide + i] = ink;
    pixels[i * kSide + 4] = ink;
  }
  return EncodeFlatBitmap(9, 9, pixels, true, 4, 4);
}

// The uplink panels have the size of the map panel, and their edges are 18, 19 and 20 for modes 1
// to 3.
void AddMapImages(std::map<std::string, std::vector<std::uint8_t>>& images) {
  images["pannel_map_mode"] = EncodeOpenFrame(163, 324, 18);
  for (int k = 1; k <= 3; ++k) {
    images["pannel_uplink_mode" + std::to_string(k)] = EncodeOpenFrame(163, 324, static_cast<std::uint8_t>(17 + k));
  }
  images["pannel_map_arrow_lit"] = EncodeHudIcon(17, 18, 18, 243);
  images["pannel_map_arrow_dark"] = EncodeHudIcon(17, 18, 9, 235);
  images["pannel_map_hanging_button"] = EncodeOpenFrame(138, 24, 9);
  images["cursor_marker_target"] = EncodeCrossPointer(191);
  images["cursor_marker_hazard"] = EncodeCrossPointer(217);
  images["cursor_marker_waypoint"] = EncodeCrossPointer(99);
  images["cursor_normal_zoomin"] = EncodeCrossPointer(243);
  images["cursor_normal_zoomout"] = EncodeCrossPointer(246);
  images["space_move_notok"] = EncodeHudIcon(13, 13, 191, 0);
}

// A pack name other than the two tested here is not an error; it gives an empty map.
std::map<std::string, std::vector<std::uint8_t>> SampleInterfaceImages(const std::string& pack) {
  std::map<std::string, std::vector<std::uint8_t>> images;
  if (pack == "base") {
    // The tiny font lives only in the base pack; the others come from the resolution pack.
    images["tiny_font"] = EncodeFontAtlas(4, 6);
    images["dark-grey/02"] = EncodeBoxTile(3, 6);
    images["brown/12"] = EncodeBoxTile(62, 66);
    images["title_screen"] = EncodeTitleScreen();
    images["brown/20"] = EncodeBoxTile(60, 64);
  } else if (pack == "res_640x480") {
    images["font_small_hires"] = EncodeFontAtlas(6, 10);
    images["font_options_hires"] = EncodeFontAtlas(8, 12);
    images["font_options_hires_big"] = EncodeFontAtlas(12, 16);
    AddSampleMenuImages(images);
    // merge moves the entries over without copying their bytes and leaves a name that is already
    // present untouched, whereas the assignments in the Add functions overwrite.
    images.merge(SampleFrontEndImages());
    AddHudImages(images);
    AddDockImages(images);
    AddMapImages(images);
  }
  return images;
}

// The pictures go in sorted by name, since they come from a std::map, so the order of the entries
// does not depend on the order in which they were drawn.
void AddSampleInterfaceImages(const std::string& pack, StoredZipWriter& zip) {
  for (const auto& [name, bytes] : SampleInterfaceImages(pack)) zip.Add(name, bytes);
}

void WriteSampleStripMaps(const std::filesystem::path& root) {
  StoredZipWriter zip;
  zip.Add("radar_ring", EncodeRingStripMap(12, 139));
  zip.Add("shockforce_cockpit", EncodeCockpitStripMap());
  // An arrowhead pointing up: one pixel at x 2, three from x 1, then five from x 0, where 18 is
  // the outline and 9 the inside of the bottom row.
  zip.Add("marker_arrow", EncodeStripMap(5, 3, {{2, 0, {18}}, {1, 1, {18, 18, 18}}, {0, 2, {18, 9, 9, 9, 18}}}));
  for (const auto& [name, bytes] : SampleFrontEndStripMaps()) zip.Add(name, bytes);
  // Finish is called after the last Add, and its result is what gets written.
  WriteBinaryFile(root / "stripmaps2.zip", zip.Finish());
}

}  // namespace quorvel::tools
