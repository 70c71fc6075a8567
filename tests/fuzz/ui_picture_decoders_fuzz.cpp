// The first byte picks the decoder: even, a strip map (then drawn, clipped, into a small
// canvas); odd, a picture (then drawn in every mode and used as a font atlas when its
// size allows). The rest is the file.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "data/bitmap.h"
#include "ui/strip_map.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client;
  if (size == 0) return 0;
  static const ui::UiPalette palette = [] {
    data::Palette colours{};
    for (std::uint32_t i = 0; i < 256; ++i) colours[i] = 0xFF000000u | i * 0x010101u;
    return ui::MakeUiPalette(colours);
  }();
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  ui::UiCanvas canvas(palette, 37, 23, true);
  canvas.SetClip({1, 2, 33, 20});
  try {
    if (data[0] % 2 == 0) {
      const ui::StripMap map = ui::DecodeStripMap(bytes);
      std::uint64_t pixels = 0;
      for (const ui::StripSpan& span : map.spans) pixels += static_cast<std::uint64_t>(span.length);
      if (pixels != map.pixels.size()) __builtin_trap();
      canvas.DrawStripMap(map, -3, -2);
      canvas.DrawStripMap(map, 30, 15);
    } else {
      const data::Bitmap bitmap = data::DecodeBitmap(bytes, palette.colours);
      for (std::int32_t mode = 0; mode < 3; ++mode) canvas.DrawImage(bitmap, -1, 3, 0, 0.5f, mode);
      canvas.DrawImageStretched(bitmap, {0, 0, 36, 22});
      canvas.TileImage(bitmap, {2, 2, 30, 19}, 1.0f, -7, 5);
      if (bitmap.levels[0].width % 16 == 0 && bitmap.levels[0].height % 16 == 0) {
        const ui::UiGlyphSize cell = ui::AtlasGlyphSize(bitmap);
        if (cell.width <= 0 || cell.height <= 0) __builtin_trap();
      }
    }
  } catch (const std::runtime_error&) {
  }
  osk::renderer::Image image;
  canvas.ToBgra(image, true);
  return 0;
}
