#include "tools/sample_data/sample_interface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/byte_writer.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::tools {
namespace {

// A 3 x 5 alphabet, five rows of three columns each; lower case draws as upper case.
struct Glyph {
  char c;
  const char* rows;
};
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

const char* GlyphRows(int c) {
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return g.rows;
  }
  return c <= ' ' || c == 127 ? nullptr : kBoxGlyph;
}

std::vector<std::uint8_t> EncodeFontAtlas(int cell_width, int cell_height) {
  return EncodeFlatBitmap(static_cast<std::uint16_t>(16 * cell_width), static_cast<std::uint16_t>(16 * cell_height),
                          SampleFontAtlasIndices(cell_width, cell_height, 18));
}

// A square tile of two colours in a diagonal weave, so tiling seams show.
std::vector<std::uint8_t> EncodeBoxTile(std::uint8_t dark, std::uint8_t light) {
  std::vector<std::uint8_t> tile(8 * 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) tile[y * 8 + x] = ((x + y) % 4 == 0) ? light : dark;
  }
  return EncodeFlatBitmap(8, 8, tile);
}

// The front end's backdrop: bands of the blue ramp from dark at the top to light at the bottom.
std::vector<std::uint8_t> EncodeTitleScreen() {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  std::vector<std::uint8_t> picture(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool frame = x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
      picture[y * kWidth + x] = frame ? 18 : static_cast<std::uint8_t>(178 + y * 13 / kHeight);
    }
  }
  return EncodeFlatBitmap(kWidth, kHeight, picture);
}

// A ring of the given radius as one span per covered run of each row.
std::vector<std::uint8_t> EncodeRingStripMap(int radius, std::uint8_t colour) {
  const int side = 2 * radius + 1;
  std::vector<StripSpanSpec> spans;
  for (int y = 0; y < side; ++y) {
    StripSpanSpec* open = nullptr;
    for (int x = 0; x < side; ++x) {
      const double d = std::hypot(x - radius, y - radius);
      if (std::abs(d - radius + 0.5) > 0.75) {
        open = nullptr;
        continue;
      }
      if (open == nullptr) {
        spans.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), {}});
        open = &spans.back();
      }
      open->pixels.push_back(static_cast<std::uint8_t>(colour + (x + y) % 3));
    }
  }
  return EncodeStripMap(static_cast<std::uint16_t>(side), static_cast<std::uint16_t>(side), spans);
}

}  // namespace

std::vector<std::uint8_t> EncodeStripMap(std::uint16_t width, std::uint16_t height,
                                         const std::vector<StripSpanSpec>& spans) {
  std::uint32_t pixel_count = 0;
  for (const StripSpanSpec& s : spans) pixel_count += static_cast<std::uint32_t>(s.pixels.size());
  ByteWriter out;
  out.U32(static_cast<std::uint32_t>(spans.size())).U16(width).U16(height).U32(pixel_count);
  for (const StripSpanSpec& s : spans) out.Bytes(s.pixels);
  for (const StripSpanSpec& s : spans) out.U16(s.x).U16(s.y).U16(static_cast<std::uint32_t>(s.pixels.size()));
  return out.Take();
}

std::vector<std::uint8_t> SampleFontAtlasIndices(int cell_width, int cell_height, std::uint8_t ink) {
  const int scale = std::max(1, std::min((cell_width - 1) / 3, (cell_height - 1) / 5));
  const int left = cell_width >= 3 * scale + 2 ? 1 : 0;
  const int top = cell_height >= 5 * scale + 2 ? 1 : 0;
  const int pitch = 16 * cell_width;
  std::vector<std::uint8_t> atlas(static_cast<std::size_t>(pitch) * 16 * cell_height, 0);
  for (int c = 0; c < 256; ++c) {
    const char* rows = GlyphRows(c);
    if (rows == nullptr) continue;
    const int cell_x = (c % 16) * cell_width + left;
    const int cell_y = (c / 16) * cell_height + top;
    for (int gy = 0; gy < 5 * scale && top + gy < cell_height; ++gy) {
      for (int gx = 0; gx < 3 * scale && left + gx < cell_width; ++gx) {
        if (rows[(gy / scale) * 3 + gx / scale] == '#') atlas[(cell_y + gy) * pitch + cell_x + gx] = ink;
      }
    }
  }
  return atlas;
}

// The escape menu's row arrows and slider parts; pixel (0, 0) is each one's key colour.
std::vector<std::uint8_t> EncodeKeyedBox(int width, int height, std::uint8_t ink) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), ink);
  pixels[0] = 0;
  return EncodeFlatBitmap(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), pixels);
}

void AddSampleMenuImages(std::map<std::string, std::vector<std::uint8_t>>& images) {
  images["arrow_hi"] = EncodeKeyedBox(12, 9, 18);
  images["arrow_lo"] = EncodeKeyedBox(12, 9, 9);
  images["menubar"] = EncodeKeyedBox(104, 12, 3);
  images["bluebar_hi"] = EncodeKeyedBox(100, 8, 140);
  images["bluebar_lo"] = EncodeKeyedBox(100, 8, 132);
  images["barnotch_hi"] = EncodeKeyedBox(4, 14, 18);
  images["barnotch_lo"] = EncodeKeyedBox(4, 14, 9);
}

std::map<std::string, std::vector<std::uint8_t>> SampleInterfaceImages(const std::string& pack) {
  std::map<std::string, std::vector<std::uint8_t>> images;
  if (pack == "base") {
    // The tiny font lives only in the base pack; the others come from the resolution pack.
    images["tiny_font"] = EncodeFontAtlas(4, 6);
    images["dark-grey/02"] = EncodeBoxTile(3, 6);
    images["brown/12"] = EncodeBoxTile(62, 66);
    images["title_screen"] = EncodeTitleScreen();
  } else if (pack == "res_640x480") {
    images["font_small_hires"] = EncodeFontAtlas(6, 10);
    images["font_options_hires"] = EncodeFontAtlas(8, 12);
    images["font_options_hires_big"] = EncodeFontAtlas(12, 16);
    AddSampleMenuImages(images);
  }
  return images;
}

void AddSampleInterfaceImages(const std::string& pack, StoredZipWriter& zip) {
  for (const auto& [name, bytes] : SampleInterfaceImages(pack)) zip.Add(name, bytes);
}

void WriteSampleStripMaps(const std::filesystem::path& root) {
  StoredZipWriter zip;
  zip.Add("radar_ring", EncodeRingStripMap(12, 139));
  zip.Add("marker_arrow", EncodeStripMap(5, 3, {{2, 0, {18}}, {1, 1, {18, 18, 18}}, {0, 2, {18, 9, 9, 9, 18}}}));
  WriteBinaryFile(root / "stripmaps2.zip", zip.Finish());
}

}  // namespace quorvel::tools
