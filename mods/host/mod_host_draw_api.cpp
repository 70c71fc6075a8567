// Drawing into the interface overlay: only a mod inside its own on_draw may
// draw, and everything it draws is clipped by the overlay canvas.

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "mods/host/mod_host_api_guard.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::host_api {
namespace {

// Serves a mod's requests to put text, filled rectangles and images on the overlay. Each call
// first asks IsDrawing whether the caller is the mod whose on_draw is running, then checks its
// numbers, and only then reaches the canvas. The canvas, the assets and the current mod are set by
// ModHost::Impl::OnDraw around the callbacks and cleared afterwards. The coordinate bound also
// keeps the sums in FillRect within 32 bits.
constexpr std::int64_t kMaxCoordinate = 32768;
constexpr std::size_t kTextLimit = 4096;
constexpr std::size_t kImageNameLimit = 128;

bool IsDrawing(const ModRecord& record) {
  const ModHost::Impl& host = *record.host;
  // OnDraw points drawing at one record at a time, so a call from another hook, or from a mod
  // whose turn it is not, is refused here.
  return host.drawing == &record && host.draw_canvas != nullptr && host.draw_assets != nullptr;
}

bool OutOfRange(std::int32_t x, std::int32_t y) {
  // Widened first, because the lowest 32-bit integer has no positive counterpart in 32 bits. Both
  // -32768 and 32768 still pass.
  return std::llabs(static_cast<std::int64_t>(x)) > kMaxCoordinate ||
         std::llabs(static_cast<std::int64_t>(y)) > kMaxCoordinate;
}

}  // namespace

std::int32_t DrawText(void* context, std::int32_t x, std::int32_t y, std::int32_t font, std::uint32_t colour,
                      const char* text) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    if (!IsDrawing(record)) return kModApiNotPermitted;
    // The cast turns a negative font into a huge number, so one comparison leaves just 0 to 3.
    if (static_cast<std::uint32_t>(font) > 3 || colour > 255 || OutOfRange(x, y)) return kModApiInvalidArgument;
    const std::string line = CopyModString(text, kTextLimit);
    ModHost::Impl& host = *record.host;
    host.draw_canvas->DrawColoredText(*host.draw_assets, font, x, y, line, static_cast<std::uint8_t>(colour));
    return kModApiDone;
  });
}

std::int32_t FillRect(void* context, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      std::uint32_t colour) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    if (!IsDrawing(record)) return kModApiNotPermitted;
    if (colour > 255 || width < 0 || height < 0 || width > kMaxCoordinate || height > kMaxCoordinate ||
        OutOfRange(x, y)) {
      return kModApiInvalidArgument;
    }
    if (width == 0 || height == 0) return kModApiDone;
    // The corners are inclusive: x 10 with width 5 fills columns 10 to 14. A zero width would put
    // the right edge left of x, hence the early return above.
    record.host->draw_canvas->FillRect(ui::UiRect{x, y, x + width - 1, y + height - 1},
                                       static_cast<std::uint8_t>(colour));
    return kModApiDone;
  });
}

std::int32_t DrawImage(void* context, const char* name, std::int32_t x, std::int32_t y) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    if (!IsDrawing(record)) return kModApiNotPermitted;
    if (OutOfRange(x, y)) return kModApiInvalidArgument;
    const std::string image_name = CopyModString(name, kImageNameLimit);
    // A name is looked up inside the interface archives only, never as a path.
    if (image_name.find_first_of("/\\:") != std::string::npos) return kModApiInvalidArgument;
    ModHost::Impl& host = *record.host;
    const data::Bitmap* bitmap = nullptr;
    try {
      // Only the lookup sits inside the try, so an error from drawing is not reported as a missing
      // image.
      bitmap = &host.draw_assets->Image(image_name);
    } catch (const std::exception& error) {
      throw std::runtime_error("Mod image " + image_name + " not available: " + error.what());
    }
    host.draw_canvas->DrawImage(*bitmap, x, y, 0, 1.0f, ui::kUiImageCornerKey);
    return kModApiDone;
  });
}

}  // namespace quorvel::client::host_api
