/*
 * Drawing calls cut their shape to the clip, turn it into runs of offsets in a row-major index
 * plane, and write palette indices there. Plain plotting then hands the same run to MarkDrawn,
 * which keeps the coverage and blend planes in step with the indices. Shading instead remaps
 * indices already present, and BlendShade adds a second index and a weight per pixel, to be mixed
 * when the surface is converted. The blend plane is allocated on first need, and a span of offsets
 * bounds the entries in use, so that clearing stays cheap.
 */
#include "ui/ui_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quorvel::client::ui {
namespace {

constexpr UiBlendEntry kEmptyEntry{};

}  // namespace

// The palette is kept by address, so it must outlive the canvas.
UiCanvas::UiCanvas(const UiPalette& palette, std::uint32_t width, std::uint32_t height, bool with_coverage)
    : palette_(&palette), width_(width), height_(height) {
  // The side limit also keeps width - 1 and height - 1 within the signed clip coordinates below.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    throw std::invalid_argument("Invalid UI surface dimensions");
  }
  const std::size_t count = std::size_t{width} * height;
  indices_.assign(count, 0);
  if (with_coverage) coverage_.assign(count, 0);
  clip_ = {0, 0, static_cast<std::int32_t>(width) - 1, static_cast<std::int32_t>(height) - 1};
}

// Ignores the clip. Coverage goes to 0 whatever the index, so a cleared layer counts as undrawn
// and CopyLayer skips its pixels.
void UiCanvas::Clear(std::uint8_t index) {
  std::fill(indices_.begin(), indices_.end(), index);
  std::fill(coverage_.begin(), coverage_.end(), std::uint8_t{0});
  std::fill(blend_.begin() + static_cast<std::ptrdiff_t>(blend_begin_),
            blend_.begin() + static_cast<std::ptrdiff_t>(blend_end_), kEmptyEntry);
  blend_begin_ = 0;
  blend_end_ = 0;
}

void UiCanvas::SetClip(const UiRect& rect) {
  clip_ = rect;
  clip_.x0 = std::max(clip_.x0, 0);
  clip_.y0 = std::max(clip_.y0, 0);
  clip_.x1 = std::min(clip_.x1, static_cast<std::int32_t>(width_) - 1);
  clip_.y1 = std::min(clip_.y1, static_cast<std::int32_t>(height_) - 1);
}

bool UiCanvas::ClipRect(const UiRect& rect, UiRect& out) const {
  // out is written even when the result is false, so callers must not use it then.
  out = IntersectRect(rect, clip_);
  return !out.IsEmpty();
}

void UiCanvas::MarkDrawn(std::size_t offset, std::size_t count, std::uint8_t coverage) {
  if (!coverage_.empty()) std::memset(coverage_.data() + offset, coverage, count);
  // Only the overlap with the span in use needs emptying: plotting offsets 10 to 14 with a span of
  // [12, 40) resets 12 to 14. The span itself is not narrowed, so it may hold empty entries.
  const std::size_t begin = std::max(offset, blend_begin_);
  const std::size_t end = std::min(offset + count, blend_end_);
  if (begin < end) {
    std::fill(blend_.begin() + static_cast<std::ptrdiff_t>(begin), blend_.begin() + static_cast<std::ptrdiff_t>(end),
              kEmptyEntry);
  }
}

void UiCanvas::EnsureBlendPlane() {
  if (blend_.empty()) blend_.assign(indices_.size(), kEmptyEntry);
}

void UiCanvas::NoteBlended(std::size_t begin, std::size_t end) {
  // An empty span is replaced, not widened: after a clear it is [0, 0), and taking the minimum
  // with 0 would stretch a first span of [500, 510) back to the start of the surface.
  if (blend_begin_ == blend_end_) {
    blend_begin_ = begin;
    blend_end_ = end;
    return;
  }
  blend_begin_ = std::min(blend_begin_, begin);
  blend_end_ = std::max(blend_end_, end);
}

void UiCanvas::PutPixel(std::int32_t x, std::int32_t y, std::uint8_t index) {
  if (x < clip_.x0 || x > clip_.x1 || y < clip_.y0 || y > clip_.y1) return;
  const std::size_t at = Offset(x, y);
  indices_[at] = index;
  MarkDrawn(at, 1, 255);
}

void UiCanvas::PutRow(std::int32_t x, std::int32_t y, std::span<const std::uint8_t> row) {
  if (y < clip_.y0 || y > clip_.y1) return;
  // Worked in 64 bits so that x plus the row length cannot overflow. With x = -3, ten pixels and a
  // clip starting at 0, first is 0 and last is 6: seven pixels are copied, starting at row[3]. An
  // empty row gives last = x - 1 and returns.
  const std::int64_t first = std::max<std::int64_t>(x, clip_.x0);
  const std::int64_t last =
      std::min<std::int64_t>(std::int64_t{x} + static_cast<std::int64_t>(row.size()) - 1, clip_.x1);
  if (first > last) return;
  const std::size_t at = Offset(static_cast<std::int32_t>(first), y);
  const std::size_t run = static_cast<std::size_t>(last - first) + 1;
  std::memcpy(indices_.data() + at, row.data() + (first - x), run);
  MarkDrawn(at, run, 255);
}

void UiCanvas::FillRect(const UiRect& rect, std::uint8_t index) { FillRectAlpha(rect, index, 255); }

void UiCanvas::FillRectAlpha(const UiRect& rect, std::uint8_t index, std::uint8_t coverage) {
  UiRect r;
  if (!ClipRect(rect, r)) return;
  const std::size_t run = static_cast<std::size_t>(r.x1 - r.x0) + 1;
  if (run == width_) {
    // Whole rows are one contiguous block.
    const std::size_t at = Offset(0, r.y0);
    const std::size_t count = run * static_cast<std::size_t>(r.y1 - r.y0 + 1);
    std::memset(indices_.data() + at, index, count);
    MarkDrawn(at, count, coverage);
    return;
  }
  for (std::int32_t y = r.y0; y <= r.y1; ++y) {
    const std::size_t at = Offset(r.x0, y);
    std::memset(indices_.data() + at, index, run);
    MarkDrawn(at, run, coverage);
  }
}

void UiCanvas::ShadeRect(const UiRect& rect, float shade) {
  const std::uint8_t* row = UiShadeRow(*palette_, shade);
  UiRect r;
  if (!ClipRect(rect, r)) return;
  for (std::int32_t y = r.y0; y <= r.y1; ++y) {
    std::uint8_t* p = indices_.data() + Offset(r.x0, y);
    const std::size_t run = static_cast<std::size_t>(r.x1 - r.x0) + 1;
    for (std::size_t i = 0; i < run; ++i) p[i] = row[p[i]];
    // A blended pixel shows two colours, so its entry's index is shaded as well; otherwise part of
    // the mix would keep its old brightness.
    if (!BlendInUse()) continue;
    UiBlendEntry* entry = blend_.data() + Offset(r.x0, y);
    for (std::size_t i = 0; i < run; ++i) {
      if (entry[i].weight >= 0.0f) entry[i].index = row[entry[i].index];
    }
  }
}

void UiCanvas::BlendShade(const UiRect& rect, float shade_under, float shade_over, float weight) {
  UiRect r;
  if (!ClipRect(rect, r)) return;
  // NaN would pass through the clamp, and as a stored weight it would fail the >= 0 test and read
  // as an empty entry.
  if (!std::isfinite(weight)) throw std::invalid_argument("Invalid shade blend");
  const std::uint8_t* under = UiShadeRow(*palette_, shade_under);
  const std::uint8_t* over = UiShadeRow(*palette_, shade_over);
  EnsureBlendPlane();
  const float w = std::clamp(weight, 0.0f, 1.0f);
  for (std::int32_t y = r.y0; y <= r.y1; ++y) {
    for (std::int32_t x = r.x0; x <= r.x1; ++x) {
      const std::size_t at = Offset(x, y);
      UiBlendEntry& entry = blend_[at];
      // Must run before the next two lines, since it reads the old pixel index and the old weight.
      // For pixel 40 with an empty entry and weight 0.25, the entry takes under[40] and the pixel
      // over[40], shown as a quarter over and three quarters under. An entry already in use is
      // shaded again from its own index.
      entry.index = under[entry.weight >= 0.0f ? entry.index : indices_[at]];
      indices_[at] = over[indices_[at]];
      entry.weight = w;
    }
  }
  // One span runs from the first pixel to the last, taking in the parts of rows beside the
  // rectangle; readers must still test each weight.
  NoteBlended(Offset(r.x0, r.y0), Offset(r.x1, r.y1) + 1);
}

void UiCanvas::DrawBevel(const UiRect& rect, std::int32_t ramp, bool sunken) {
  if (rect.IsEmpty()) return;
  const std::uint8_t light = UiColorRamp(*palette_, ramp, 0.7);
  const std::uint8_t corner = UiColorRamp(*palette_, ramp, 0.3);
  const std::uint8_t top_left = sunken ? 0 : light;
  const std::uint8_t bottom_right = sunken ? light : 0;
  const auto [x0, y0, x1, y1] = rect;
  FillRect({x0, y0, x1, y0}, top_left);
  FillRect({x0, y0, x0, y1}, top_left);
  // Drawn after the top and left edges, so these win the shared corners; the two corners where
  // light meets dark are then repainted in the middle tone.
  FillRect({x0, y1, x1, y1}, bottom_right);
  FillRect({x1, y0, x1, y1}, bottom_right);
  PutPixel(x0, y1, corner);
  PutPixel(x1, y0, corner);
}

void UiCanvas::ClearOutsideEllipse(const UiRect& rect) {
  UiRect r;
  if (!ClipRect(rect, r)) return;
  // Centre and radii come from the uncut rectangle, so clipping never changes the shape. Columns 0
  // to 9 give centre 4.5 and, counting both end pixels, radius 5. In a 10 x 10 rectangle pixel (0,
  // 0) scores 0.81 + 0.81 = 1.62 and is cleared.
  const double cx = (static_cast<double>(rect.x0) + rect.x1) / 2.0;
  const double cy = (static_cast<double>(rect.y0) + rect.y1) / 2.0;
  const double rx = (static_cast<double>(rect.x1) - rect.x0 + 1.0) / 2.0;
  const double ry = (static_cast<double>(rect.y1) - rect.y0 + 1.0) / 2.0;
  for (std::int32_t y = r.y0; y <= r.y1; ++y) {
    const double dy = (y - cy) / ry;
    for (std::int32_t x = r.x0; x <= r.x1; ++x) {
      const double dx = (x - cx) / rx;
      if (dx * dx + dy * dy <= 1.0) continue;
      const std::size_t at = Offset(x, y);
      indices_[at] = 0;
      if (!coverage_.empty()) coverage_[at] = 0;
      if (BlendInUse()) blend_[at] = kEmptyEntry;
    }
  }
}

void UiCanvas::CopyLayer(const UiCanvas& source, const UiRect& source_rect, std::int32_t x, std::int32_t y) {
  if (&source == this) throw std::invalid_argument("UI layer copy requires distinct canvases");
  if (source_rect.IsEmpty()) return;
  // Source pixels that exist, then those whose destination lies inside the clip.
  const std::int64_t dx = std::int64_t{x} - source_rect.x0;
  const std::int64_t dy = std::int64_t{y} - source_rect.y0;
  // The clip is moved into source coordinates by subtracting dx. With source_rect.x0 = 10 and x =
  // -4, dx is -14, so a clip starting at 0 makes column 14 the first one copied.
  const std::int64_t sx0 = std::max<std::int64_t>({source_rect.x0, 0, clip_.x0 - dx});
  const std::int64_t sy0 = std::max<std::int64_t>({source_rect.y0, 0, clip_.y0 - dy});
  const std::int64_t sx1 = std::min<std::int64_t>({source_rect.x1, std::int64_t{source.width_} - 1, clip_.x1 - dx});
  const std::int64_t sy1 = std::min<std::int64_t>({source_rect.y1, std::int64_t{source.height_} - 1, clip_.y1 - dy});
  if (!source.blend_.empty()) EnsureBlendPlane();
  if (sx1 < sx0 || sy1 < sy0) return;
  const bool copy_entries = !blend_.empty();
  for (std::int64_t sy = sy0; sy <= sy1; ++sy) {
    for (std::int64_t sx = sx0; sx <= sx1; ++sx) {
      const std::size_t from = static_cast<std::size_t>(sy) * source.width_ + static_cast<std::size_t>(sx);
      const std::uint8_t c = source.coverage_.empty() ? 255 : source.coverage_[from];
      if (c == 0) continue;
      const std::size_t to = Offset(static_cast<std::int32_t>(sx + dx), static_cast<std::int32_t>(sy + dy));
      indices_[to] = source.indices_[from];
      if (!coverage_.empty()) coverage_[to] = c;
      if (!copy_entries) continue;
      // A source without blending still empties the entry here, or the old mix would show through
      // the copied pixel.
      blend_[to] = source.BlendInUse() ? source.blend_[from] : kEmptyEntry;
      if (blend_[to].weight >= 0.0f) NoteBlended(to, to + 1);
    }
  }
}

}  // namespace quorvel::client::ui
