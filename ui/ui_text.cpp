// Bitmap-font text drawn into a UiCanvas; member functions of UiCanvas.
// A font atlas is a 16 x 16 grid of equal cells, byte c in column c mod 16 and
// row c div 16; its pixel (0, 0) holds the transparent colour. Fixed pitch.
#include <algorithm>
#include <cstdint>
#include <string>

#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {

void UiCanvas::DrawString(UiAssets& assets, std::int32_t font, std::int32_t x, std::int32_t y, std::string_view text,
                          std::uint8_t colour, bool use_glyph_colours, float shade) {
  const std::uint8_t* row = UiShadeRow(*palette_, shade);
  // A font whose atlas cannot be read or cut into cells draws nothing; the lookup noted it.
  const UiGlyphSize cell = assets.GlyphSizeOrZero(font);
  if (cell.width == 0 || cell.height == 0) return;
  const data::Bitmap& atlas = assets.ImageOrEmpty(UiFontName(font));
  if (atlas.index_planes.empty() ||
      atlas.index_planes[0].size() < std::size_t{atlas.levels[0].width} * atlas.levels[0].height) {
    return NoteEmptyPicture("font cell");
  }
  const std::uint8_t* plane = atlas.index_planes[0].data();
  const std::size_t pitch = atlas.levels[0].width;
  const std::uint8_t key = plane[0];
  std::int64_t pen_x = x;
  std::int64_t pen_y = y;
  for (const char ch : text) {
    const auto c = static_cast<std::uint8_t>(ch);
    if (c == '\n') {
      pen_x = x;
      pen_y += cell.height;
      continue;
    }
    // The glyph's part inside the clip.
    const std::int64_t x0 = std::max<std::int64_t>(pen_x, clip_.x0);
    const std::int64_t y0 = std::max<std::int64_t>(pen_y, clip_.y0);
    const std::int64_t x1 = std::min<std::int64_t>(pen_x + cell.width - 1, clip_.x1);
    const std::int64_t y1 = std::min<std::int64_t>(pen_y + cell.height - 1, clip_.y1);
    const std::uint8_t* glyph = plane + std::size_t(c / 16) * cell.height * pitch + std::size_t(c % 16) * cell.width;
    for (std::int64_t Y = y0; Y <= y1; ++Y) {
      const std::uint8_t* source = glyph + static_cast<std::size_t>(Y - pen_y) * pitch;
      for (std::int64_t X = x0; X <= x1; ++X) {
        const std::uint8_t a = source[X - pen_x];
        if (a == key) continue;
        const std::size_t at = Offset(static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y));
        indices_[at] = use_glyph_colours ? row[a] : colour;
        MarkDrawn(at, 1, 255);
      }
    }
    pen_x += cell.width;
  }
}

void UiCanvas::DrawColoredText(UiAssets& assets, std::int32_t font, std::int32_t x, std::int32_t y,
                               std::string_view text, std::uint8_t colour) {
  DrawString(assets, font, x, y, text, colour, false, 1.0f);
}

void UiCanvas::DrawShadedText(UiAssets& assets, std::int32_t font, std::int32_t x, std::int32_t y,
                              std::string_view text, float shade) {
  DrawString(assets, font, x, y, text, 0, true, shade);
}

std::string ShownText(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t right, std::int32_t bottom,
                      std::int32_t cell_width, std::int32_t cell_height) {
  if (cell_width <= 0 || cell_height <= 0) return {};
  const std::int64_t room = std::max<std::int64_t>(std::int64_t{right} - x, 0);
  const auto per_line = static_cast<std::size_t>((room + cell_width - 1) / cell_width);
  if (y < bottom && text.size() <= per_line && text.find('\n') == std::string_view::npos) return std::string(text);
  const auto continuation = [](char c) { return (static_cast<std::uint8_t>(c) & 0xC0u) == 0x80u; };
  std::string shown;
  std::int64_t line_y = y;
  std::size_t start = 0;
  while (line_y < bottom) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::size_t keep = std::min(end - start, per_line);
    while (start + keep < end && continuation(text[start + keep])) ++keep;
    shown.append(text, start, keep);
    if (end == text.size()) break;
    // The break of the last line shown stays: what follows goes below the bottom.
    shown.push_back('\n');
    line_y += cell_height;
    start = end + 1;
  }
  return shown;
}

}  // namespace quorvel::client::ui
