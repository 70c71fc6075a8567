// Pictures and strip maps drawn into a UiCanvas; member functions of UiCanvas.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ui/ui_canvas.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

// A level whose plane holds fewer than width x height indices (or none) cannot be read safely.
bool HasPixels(const data::Bitmap& bitmap, std::size_t level) {
  // The level sizes and the index planes are separate lists, so the level must exist in both
  // before either is read.
  if (level >= bitmap.levels.size() || level >= bitmap.index_planes.size()) return false;
  const data::BitmapLevel& l = bitmap.levels[level];
  return l.width != 0 && l.height != 0 && bitmap.index_planes[level].size() >= std::size_t{l.width} * l.height;
}

// The rectangle of a w x h picture at (x, y), cut to the clip, in 64-bit so far corners cannot overflow.
bool ClipPicture(const UiRect& clip, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, UiRect& out) {
  const std::int64_t x0 = std::max<std::int64_t>(x, clip.x0);
  const std::int64_t y0 = std::max<std::int64_t>(y, clip.y0);
  // The far edge is inclusive: x = -3 and w = 10 end at 6. An inverted clip leaves x1 < x0 or y1 <
  // y0 and so yields nothing.
  const std::int64_t x1 = std::min<std::int64_t>(x + w - 1, clip.x1);
  const std::int64_t y1 = std::min<std::int64_t>(y + h - 1, clip.y1);
  if (x1 < x0 || y1 < y0) return false;
  out = {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
         static_cast<std::int32_t>(y1)};
  return true;
}

}  // namespace

void UiCanvas::DrawImage(const data::Bitmap& bitmap, std::int32_t x, std::int32_t y, std::uint32_t level, float shade,
                         std::int32_t mode) {
  // A level that does not exist is a caller's error and throws; one that exists but lacks pixels
  // is only counted and skipped.
  if (level >= bitmap.levels.size() || level >= bitmap.index_planes.size()) {
    throw std::invalid_argument("UI mip is unavailable");
  }
  if (!HasPixels(bitmap, level)) return NoteEmptyPicture("image");
  const std::uint32_t w = bitmap.levels[level].width;
  const std::uint32_t h = bitmap.levels[level].height;
  UiRect r;
  if (!ClipPicture(clip_, x, y, w, h, r)) return;
  const std::uint8_t* row = UiShadeRow(*palette_, shade);
  const std::uint8_t* plane = bitmap.index_planes[level].data();
  const bool keyed = mode != kUiImageOpaque;
  // Reading plane[0] relies on HasPixels having proved that the plane is not empty. Any mode other
  // than opaque and zero key takes this corner colour.
  const std::uint8_t key = mode == kUiImageZeroKey ? 0 : plane[0];
  const bool plain = shade == 1.0f;
  const std::size_t run = static_cast<std::size_t>(r.x1 - r.x0) + 1;
  for (std::int32_t Y = r.y0; Y <= r.y1; ++Y) {
    const std::uint8_t* source = plane + static_cast<std::size_t>(Y - y) * w + static_cast<std::size_t>(r.x0 - x);
    const std::size_t at = Offset(r.x0, Y);
    std::uint8_t* dest = indices_.data() + at;
    if (!keyed) {
      if (plain) {
        std::memcpy(dest, source, run);
      } else {
        for (std::size_t i = 0; i < run; ++i) dest[i] = row[source[i]];
      }
      MarkDrawn(at, run, 255);
      continue;
    }
    // Keyed pixels are plotted one by one so that a skipped pixel keeps its index, coverage and
    // blend entry.
    for (std::size_t i = 0; i < run; ++i) {
      // The key is compared before shading, because the shade row may map other indices onto the
      // key's value.
      if (source[i] == key) continue;
      dest[i] = plain ? source[i] : row[source[i]];
      MarkDrawn(at + i, 1, 255);
    }
  }
}

void UiCanvas::DrawImageStretched(const data::Bitmap& bitmap, const UiRect& rect) {
  // A bitmap with no planes at all returns without being counted, unlike one whose first level is
  // too short.
  if (rect.IsEmpty() || bitmap.index_planes.empty()) return;
  if (!HasPixels(bitmap, 0)) return NoteEmptyPicture("stretched image");
  UiRect r;
  if (!ClipRect(rect, r)) return;
  const std::uint64_t w = bitmap.levels[0].width;
  const std::uint64_t h = bitmap.levels[0].height;
  const std::uint64_t cols = static_cast<std::uint64_t>(std::int64_t{rect.x1} - rect.x0 + 1);
  const std::uint64_t rows = static_cast<std::uint64_t>(std::int64_t{rect.y1} - rect.y0 + 1);
  const std::uint8_t* plane = bitmap.index_planes[0].data();
  for (std::int32_t Y = r.y0; Y <= r.y1; ++Y) {
    // Nearest sampling, rounded down and measured from the uncut rectangle, so clipping does not
    // shift the picture. For columns, w = 4 over cols = 10 puts offset 7 at 28 / 10 = 2. The
    // largest offset is cols - 1, so the result stays below w.
    const std::uint8_t* source = plane + w * ((static_cast<std::uint64_t>(Y - rect.y0) * h) / rows);
    const std::size_t at = Offset(r.x0, Y);
    for (std::int32_t X = r.x0; X <= r.x1; ++X) {
      indices_[at + static_cast<std::size_t>(X - r.x0)] = source[static_cast<std::uint64_t>(X - rect.x0) * w / cols];
    }
    MarkDrawn(at, static_cast<std::size_t>(r.x1 - r.x0) + 1, 255);
  }
}

void UiCanvas::TileImage(const data::Bitmap& bitmap, const UiRect& rect, float shade, std::int32_t offset_x,
                         std::int32_t offset_y) {
  if (rect.IsEmpty()) return;
  if (!HasPixels(bitmap, 0)) return NoteEmptyPicture("tiled image");
  UiClipScope restore(*this);
  // Tiles are drawn whole and rely on this narrowed clip to trim them to both the rectangle and
  // the caller's clip.
  SetClip(IntersectRect(clip_, rect));
  const std::int64_t w = bitmap.levels[0].width;
  const std::int64_t h = bitmap.levels[0].height;
  const std::int64_t rx = offset_x % w;
  const std::int64_t ry = offset_y % h;
  // The remainder keeps the sign of the offset, so a positive one is moved back a tile to leave no
  // gap at the left. With w = 64, an offset of 10 starts at x0 - 54 and the next tile at x0 + 10;
  // an offset of -10 starts at x0 - 10.
  const std::int64_t first_x = rect.x0 + rx - (rx > 0 ? w : 0);
  const std::int64_t first_y = rect.y0 + ry - (ry > 0 ? h : 0);
  for (std::int64_t ty = first_y; ty < rect.y1; ty += h) {
    for (std::int64_t tx = first_x; tx < rect.x1; tx += w) {
      DrawImage(bitmap, static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty), 0, shade, kUiImageOpaque);
    }
  }
}

void UiCanvas::DrawStripMap(const StripMap& map, std::int32_t x, std::int32_t y) {
  if (map.width <= 0 || map.height <= 0) return NoteEmptyPicture("strip map");
  for (const StripSpan& span : map.spans) {
    // The offset is tested first so that the unsigned subtraction cannot wrap. A span that fails
    // ends the whole call, leaving the spans before it drawn.
    if (span.length <= 0 || span.offset > map.pixels.size() ||
        map.pixels.size() - span.offset < static_cast<std::uint64_t>(span.length)) {
      return NoteEmptyPicture("strip-map span");
    }
    UiRect r;
    if (!ClipPicture(clip_, std::int64_t{x} + span.x, std::int64_t{y} + span.y, span.length, 1, r)) continue;
    // Pixels lost at the left of the clip are skipped in the source too: a span starting at -5
    // against a clip at 0 reads from its sixth pixel.
    const std::uint64_t cut = static_cast<std::uint64_t>(std::int64_t{r.x0} - (std::int64_t{x} + span.x));
    const std::size_t run = static_cast<std::size_t>(r.x1 - r.x0) + 1;
    const std::size_t at = Offset(r.x0, r.y0);
    std::memcpy(indices_.data() + at, map.pixels.data() + span.offset + cut, run);
    MarkDrawn(at, run, 255);
  }
}

}  // namespace quorvel::client::ui
