/*
 * Converts palette-index pictures between a plain hex text and memory, and renders them as PNG.
 * Reading goes from file to string to parser, which checks the header and each row before storing
 * pixels. The PNG side expands indices to RGB rows, wraps them in an uncompressed zlib stream and
 * frames that in chunks. It borrows the CRC routine of the ZIP writer, since both formats use the
 * same checksum.
 */
#include "tools/ui_plane_png/index_plane_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::tools {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Accepts both letter cases, though FormatIndexPlane writes lower case.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::runtime_error("Index plane: bad hex digit");
}

// Highest byte first, as PNG and the zlib checksum need: 0x01020304 becomes 01 02 03 04.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data. `type` must hold at least
// four characters.
void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutU32(out, BitwiseCrc32(body.data(), body.size()));
}

// zlib stream of stored blocks: no compression, so no compressor is needed.
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> out{0x78, 0x01};
  std::size_t at = 0;
  // The body runs at least once, so empty input still gets the final block that a valid stream
  // needs.
  do {
    // A stored block's length has 16 bits. 70000 bytes become blocks of 65535 and 4465, and the
    // second is marked last.
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    out.push_back(last ? 1 : 0);
    // Length and its complement go low byte first, unlike PutU32. A block of five bytes has 05 00
    // FA FF here.
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(~n));
    out.push_back(static_cast<std::uint8_t>(~n >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  // Adler-32 over the uncompressed bytes; reducing at every step keeps both sums within 32 bits.
  // The single byte 97 gives a = 98 and b = 98, so 0x00620062.
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutU32(out, (b << 16) | a);
  return out;
}

}  // namespace

std::string FormatIndexPlane(const IndexPlane& plane) {
  std::string text = "index-plane " + std::to_string(plane.width) + " " + std::to_string(plane.height) + "\n";
  for (std::uint32_t y = 0; y < plane.height; ++y) {
    for (std::uint32_t x = 0; x < plane.width; ++x) {
      // `indices` must hold width * height entries; nothing here checks it.
      const std::uint8_t v = plane.indices[std::size_t{y} * plane.width + x];
      text += kHex[v >> 4];
      text += kHex[v & 15];
    }
    text += '\n';
  }
  return text;
}

IndexPlane ParseIndexPlane(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  IndexPlane plane;
  // The numbers are tested only once all three words were read. Sides from 1 to 4096 pass, which
  // bounds the pixel count before any row is read.
  if (!(in >> word >> plane.width >> plane.height) || word != "index-plane" || plane.width == 0 || plane.height == 0 ||
      plane.width > 4096 || plane.height > 4096) {
    throw std::runtime_error("Index plane: bad header");
  }
  for (std::uint32_t y = 0; y < plane.height; ++y) {
    std::string row;
    // Words are split at any white space, so CR LF line ends are accepted too. The exact length
    // check keeps both digit reads below inside the row.
    if (!(in >> row) || row.size() != 2 * std::size_t{plane.width}) throw std::runtime_error("Index plane: bad row");
    for (std::size_t x = 0; x < plane.width; ++x) {
      plane.indices.push_back(static_cast<std::uint8_t>(HexValue(row[2 * x]) * 16 + HexValue(row[2 * x + 1])));
    }
  }
  return plane;
}

IndexPlane ReadIndexPlaneFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open " + path.string());
  return ParseIndexPlane(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

std::vector<std::uint8_t> EncodeIndexPlanePng(const IndexPlane& plane, const std::uint32_t (&palette)[256],
                                              std::uint32_t scale) {
  const std::uint32_t w = plane.width * scale;
  const std::uint32_t h = plane.height * scale;
  std::vector<std::uint8_t> raw;
  // Three bytes per pixel plus one filter byte per row: a 2 x 1 plane at scale 8 needs (16 * 3 +
  // 1) * 8 = 392 bytes.
  raw.reserve((std::size_t{w} * 3 + 1) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    for (std::uint32_t x = 0; x < w; ++x) {
      // Integer division repeats each source pixel: at scale 8, x from 0 to 7 reads column 0 and x
      // = 8 reads column 1. The palette entry's top byte, alpha, is dropped.
      const std::uint32_t c = palette[plane.indices[std::size_t{y / scale} * plane.width + x / scale]];
      raw.push_back(static_cast<std::uint8_t>(c >> 16));
      raw.push_back(static_cast<std::uint8_t>(c >> 8));
      raw.push_back(static_cast<std::uint8_t>(c));
    }
  }
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutU32(header, w);
  PutU32(header, h);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace quorvel::tools
