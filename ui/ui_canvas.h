#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/bitmap.h"
#include "renderer/backend.h"
#include "ui/strip_map.h"
#include "ui/ui_palette.h"

namespace quorvel::client::ui {

class UiAssets;

/// Weight -1 is an empty entry (the pixel shows its own colour); a weight in
/// 0..1 mixes the pixel's colour (weight) with the entry index's colour.
struct UiBlendEntry {
  float weight = -1.0f;
  std::uint8_t index = 0;
};

/// Picture keys of DrawImage.
enum UiImageMode : std::int32_t {
  kUiImageOpaque = 0,
  kUiImageCornerKey = 1,  // the level's pixel (0, 0) is the transparent colour
  kUiImageZeroKey = 2,    // index 0 is transparent
};

/// An 8-bit palettised drawing surface: an index plane, an optional coverage
/// plane (0 transparent .. 255 drawn) and a blend plane made on first need.
/// Every drawing call writes only inside the clip; rectangles are inclusive.
/// Plotting a pixel stores the index, sets coverage 255 and empties its blend entry.
class UiCanvas {
 public:
  static constexpr std::uint32_t kMaxSide = 4096;

  UiCanvas(const UiPalette& palette, std::uint32_t width, std::uint32_t height, bool with_coverage);

  const UiPalette& Palette() const { return *palette_; }
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  const UiRect& Clip() const { return clip_; }
  const std::vector<std::uint8_t>& Indices() const { return indices_; }
  const std::vector<std::uint8_t>& Coverage() const { return coverage_; }
  const std::vector<UiBlendEntry>& Blend() const { return blend_; }
  bool BlendInUse() const { return blend_begin_ != blend_end_; }

  void Clear(std::uint8_t index);
  /// Pulled inside the surface; an inverted rectangle gives an empty clip.
  void SetClip(const UiRect& rect);
  void PutPixel(std::int32_t x, std::int32_t y, std::uint8_t index);
  /// The pixels of `row` plotted from (x, y) rightwards, as PutPixel plots each.
  void PutRow(std::int32_t x, std::int32_t y, std::span<const std::uint8_t> row);
  void FillRect(const UiRect& rect, std::uint8_t index);
  void FillRectAlpha(const UiRect& rect, std::uint8_t index, std::uint8_t coverage);
  void ShadeRect(const UiRect& rect, float shade);
  void BlendShade(const UiRect& rect, float shade_under, float shade_over, float weight);
  void DrawBevel(const UiRect& rect, std::int32_t ramp, bool sunken);
  void ClearOutsideEllipse(const UiRect& rect);
  /// Copies covered source pixels of `source_rect` so that its corner lands at (x, y).
  void CopyLayer(const UiCanvas& source, const UiRect& source_rect, std::int32_t x, std::int32_t y);
  /// Leaves `image` holding the surface in BGRA, storing only the pixels that
  /// differ from what it held; true when any did (or its size changed).
  bool ToBgra(osk::renderer::Image& image, bool with_alpha) const;

  /// Bresenham over all octants, both end points drawn; pixels outside the clip are dropped.
  void PlotLine(UiPoint a, UiPoint b, std::uint8_t colour);
  /// The segment cut to the clip first (parametric, in doubles), then plotted from the
  /// cut start to the cut end; nothing when the clip is empty or the segment misses it.
  void DrawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour);
  /// A soft ring of radius 1.5 round (x, y) in a ramp, or in `fixed` when it is 0 or more.
  void DrawBlip(float x, float y, std::int32_t ramp, std::int32_t fixed, float level_scale);

  void DrawImage(const data::Bitmap& bitmap, std::int32_t x, std::int32_t y, std::uint32_t level, float shade,
                 std::int32_t mode);
  void DrawImageStretched(const data::Bitmap& bitmap, const UiRect& rect);
  void TileImage(const data::Bitmap& bitmap, const UiRect& rect, float shade, std::int32_t offset_x,
                 std::int32_t offset_y);
  void DrawStripMap(const StripMap& map, std::int32_t x, std::int32_t y);

  void DrawString(UiAssets& assets, std::int32_t font, std::int32_t x, std::int32_t y, std::string_view text,
                  std::uint8_t colour, bool use_glyph_colours, float shade);
  void DrawColoredText(UiAssets& assets, std::int32_t font, std::int32_t x, std::int32_t y, std::string_view text,
                       std::uint8_t colour);
  void DrawShadedText(UiAssets& assets, std::int32_t font, std::int32_t x, std::int32_t y, std::string_view text,
                      float shade);

 private:
  /// The rectangle cut to the clip; false when nothing is left.
  bool ClipRect(const UiRect& rect, UiRect& out) const;
  std::size_t Offset(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
  }
  /// The coverage and blend parts of plotting `count` pixels from `offset`.
  void MarkDrawn(std::size_t offset, std::size_t count, std::uint8_t coverage);
  void EnsureBlendPlane();
  /// Widens the span of blend entries that may be in use to take [begin, end).
  void NoteBlended(std::size_t begin, std::size_t end);

  const UiPalette* palette_;
  std::uint32_t width_;
  std::uint32_t height_;
  UiRect clip_;
  std::vector<std::uint8_t> indices_;
  std::vector<std::uint8_t> coverage_;
  std::vector<UiBlendEntry> blend_;
  // Entries in use lie in [blend_begin_, blend_end_) only (none when it is
  // empty): a clear or a conversion works that span rather than the whole plane.
  std::size_t blend_begin_ = 0;
  std::size_t blend_end_ = 0;
};

/// Restores a canvas's clip when the scope ends, on every path.
class UiClipScope {
 public:
  explicit UiClipScope(UiCanvas& canvas) : canvas_(&canvas), saved_(canvas.Clip()) {}
  ~UiClipScope() { canvas_->SetClip(saved_); }
  UiClipScope(const UiClipScope&) = delete;
  UiClipScope& operator=(const UiClipScope&) = delete;

 private:
  UiCanvas* canvas_;
  UiRect saved_;
};

/// A text's length in characters, as the canvas's integer coordinates take it.
inline std::int32_t TextLength(std::string_view s) { return static_cast<std::int32_t>(s.size()); }

/// What DrawString shows of `text` drawn at (x, y) in cells of `cell_width` x
/// `cell_height`, when nothing at or right of `right` nor at or below `bottom`
/// is shown: each line keeps the bytes whose cells start left of `right` and
/// the rest of a UTF-8 sequence they end inside; the lines that start at or
/// below `bottom` go, the break before the first of them kept. Whatever a
/// caller draws after the text thus starts where it would have started past
/// the edge or below the bottom. A text that fits comes back whole; with an
/// empty cell, nothing.
std::string ShownText(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t right, std::int32_t bottom,
                      std::int32_t cell_width, std::int32_t cell_height);

}  // namespace quorvel::client::ui
