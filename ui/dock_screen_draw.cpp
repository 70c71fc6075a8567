/*
 * Draws the refuel pad screen from the state that DockScreen keeps, changing none of it. A foreign
 * pad gets a two-line notice; the own pad gets five weapon rows, a load bar and a mass total. Rows
 * and bar segments are chained: each drawing step returns the position where the next one begins.
 * Positions are pixels on a screen 640 wide, hence the centre at 320.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ui/dock_screen.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui {
namespace {

constexpr std::int32_t kDockFont = 2;
constexpr std::int32_t kBarY = 295;

struct SlotLook {
  const char* picture;  // empty: the slot draws as an empty row
  const char* name;
};
// Indexed by slot number, so the order must match the snapshot's slots. Slots 0 to 4 and 12 have
// no picture and leave a blank row even when enabled.
constexpr std::array<SlotLook, kDockSlots> kSlotLooks{{
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"piercer", "Piercer"},
    {"thumper", "Thumper"},
    {"caltrop", "Caltrop"},
    {"missile", "Hunter"},
    {"mine", "Mine"},
    {"flare", "Flare"},
    {"maser", "Maser"},
    {"", ""},
}};

std::string Format(const char* format, auto... values) {
  char buffer[96];
  const int n = std::snprintf(buffer, sizeof buffer, format, values...);
  // snprintf returns the length the full text would have, or a negative number on failure. The
  // clamp turns these into at most 95 characters or an empty string.
  return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

std::int32_t CentredX(std::uint32_t width) {
  // Halves are cut toward zero: a width of 101 gives 269.5 and so 269.
  return static_cast<std::int32_t>(std::trunc(320.0 - static_cast<double>(width) * 0.5));
}

void DrawCentredImage(UiCanvas& canvas, const data::Bitmap& image, std::int32_t y) {
  canvas.DrawImage(image, CentredX(image.levels.at(0).width), y, 0, 1.0f, kUiImageZeroKey);
}

// A bar picture cut to the share of the capacity that `value` takes, placed after
// the previous segment; returns where the next one starts.
std::int32_t DrawBarSegment(UiCanvas& canvas, const data::Bitmap& image, std::int64_t value, std::int32_t capacity,
                            std::int32_t bar_x) {
  const data::BitmapLevel& level = image.levels.at(0);
  // `capacity` must not be zero; DrawLoadout checks that. A value of 250 out of 1000 on a picture
  // 400 wide, starting at 120, ends at 220.
  const double end = static_cast<double>(value) / capacity * level.width + bar_x;
  // Converting a double outside the 32-bit range is undefined, so the end is clamped first. Half
  // the range leaves headroom for adding to the result.
  constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min() / 2;
  constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max() / 2;
  const auto x1 = static_cast<std::int32_t>(std::clamp(std::trunc(end), double{kLowest}, double{kHighest}));
  {
    UiClipScope scope(canvas);
    canvas.SetClip(IntersectRect(canvas.Clip(), {bar_x, kBarY, x1, kBarY + static_cast<std::int32_t>(level.height)}));
    canvas.DrawImage(image, bar_x, kBarY, 0, 1.0f, kUiImageZeroKey);
  }
  return x1;
}

}  // namespace

std::string DockMassText(std::int32_t fixed_mass, std::int32_t loaded) {
  std::string text = Format("%4d Mu", fixed_mass);
  // 12 is formatted as "  12 Mu", and the space before the 1 becomes '+'. A four-digit mass has no
  // leading space, so without the limit of 1000 the index would fall before the text.
  if (loaded == 0 && fixed_mass >= 0 && fixed_mass < 1000) text[text.find_first_not_of(' ') - 1] = '+';
  return text;
}

void DrawCentredTitle(UiCanvas& canvas, UiAssets& assets, std::int32_t y, const std::string& text) {
  const UiGlyphSize glyph = assets.GlyphSizeOrZero(kDockFont);
  // Takes every character as one glyph width: ten characters of 12 pixels start at 320 - 60 = 260.
  const auto x = static_cast<std::int32_t>(std::trunc(320.0 - glyph.width * static_cast<double>(text.size()) * 0.5));
  canvas.DrawShadedText(assets, kDockFont, x, y, text, 1.0f);
}

void DockScreen::Draw(UiCanvas& canvas, UiAssets& assets) const {
  if (!active_) return;
  if (!OnOwnPad()) {
    const std::int32_t gh = assets.GlyphSizeOrZero(kDockFont).height;
    // The box leaves half a line above and below the two text lines. With glyphs 16 high it runs
    // from 16 to 64, around text from 24 to 56.
    canvas.FillRectAlpha({80, 24 - gh / 2, 560, 3 * gh + 24 - gh / 2}, 0, 199);
    DrawCentredTitle(canvas, assets, 24, std::string(snapshot_.pad_team != 0 ? "HOSTILE " : "NEUTRAL ") + "REFUEL PAD");
    DrawCentredTitle(canvas, assets, gh + 24, "(CANNOT DOCK HERE)");
    return;
  }
  DrawLoadout(canvas, assets);
}

void DockScreen::DrawLoadout(UiCanvas& canvas, UiAssets& assets) const {
  const std::string colour = snapshot_.own_team == 2 ? "blue" : "red";
  DrawCentredTitle(canvas, assets, 33, "REFUEL PAD");
  DrawCentredImage(canvas, assets.ImageOrEmpty("load_select"), 56);
  DrawCentredTitle(canvas, assets, 268, "Weapon Load");
  DrawCentredImage(canvas, assets.ImageOrEmpty(colour + "_bar_back"), 291);
  std::int32_t y = 86;
  // A row moves y on by its picture's height, or by 32 when blank, so taller pictures push later
  // rows down.
  for (const std::int32_t slot : VisibleRows()) y = DrawRow(canvas, assets, slot, y);
  const std::int32_t capacity = snapshot_.capacity;
  if (capacity > 0) {
    const data::Bitmap& bar = assets.ImageOrEmpty(colour + "_bar");
    std::int32_t bar_x = CentredX(bar.levels.at(0).width);
    bar_x = DrawBarSegment(canvas, bar, snapshot_.total_mass, capacity, bar_x);
    // An overloaded vehicle gets no preview of a further unit.
    if (SlotEnabled(selection_) && snapshot_.total_mass <= capacity) {
      const WeaponSlot& slot = snapshot_.slots[static_cast<std::size_t>(selection_)];
      if (slot.unit_mass > 0) {
        // A load far below zero (negative masses) leaves more room than 64 bits hold.
        const __int128 needed = slot.loaded == 0 ? slot.fixed_mass : 0;
        // Capacity 1000, total 700, fixed mass 100 and unit mass 50 with nothing loaded leave
        // (1000 - 100 - 700) / 50 = 4 units. A negative result is clamped to 0 and draws nothing.
        const __int128 units = (__int128{capacity} - needed - snapshot_.total_mass) / slot.unit_mass;
        const std::int64_t room =
            static_cast<std::int64_t>(std::clamp<__int128>(units, 0, std::numeric_limits<std::int32_t>::max()));
        if (room >= 1) {
          // Yellow: the fixed mass the first unit brings along; green: one more unit.
          if (slot.loaded == 0)
            bar_x = DrawBarSegment(canvas, assets.ImageOrEmpty("yellow_bar"), slot.fixed_mass, capacity, bar_x);
          // Starts after the yellow part if there is one, else right after the current load. With
          // those masses on a bar 400 wide from 120, the load ends at 400, yellow at 440 and green
          // at 460.
          DrawBarSegment(canvas, assets.ImageOrEmpty("green_bar"), slot.unit_mass, capacity, bar_x);
        }
      }
    }
  }
  DrawCentredTitle(canvas, assets, 325,
                   Format("%3lld Mu / %3d Mu", static_cast<long long>(snapshot_.total_mass), capacity));
}

std::int32_t DockScreen::DrawRow(UiCanvas& canvas, UiAssets& assets, std::int32_t slot, std::int32_t y) const {
  // The range tests come first, since an empty row arrives as -1 and must not index the table.
  if (slot < 0 || slot >= kDockSlots || *kSlotLooks[static_cast<std::size_t>(slot)].picture == '\0') return y + 32;
  const SlotLook& look = kSlotLooks[static_cast<std::size_t>(slot)];
  const WeaponSlot& w = snapshot_.slots[static_cast<std::size_t>(slot)];
  const UiGlyphSize glyph = assets.GlyphSizeOrZero(kDockFont);
  // Selection outranks stock: a selected slot looks selected even with nothing on the pad.
  const char* state = slot == selection_ ? "selected" : w.pad_stock > 0 ? "normal" : "dark";
  const char* suffix = snapshot_.own_team == 2 ? "_blue_pad_" : "_red_pad_";
  const data::Bitmap& image = assets.ImageOrEmpty(std::string(look.picture) + suffix + state);
  const auto width = static_cast<std::int32_t>(image.levels.at(0).width);
  const auto height = static_cast<std::int32_t>(image.levels.at(0).height);
  const auto x = static_cast<std::int32_t>(std::trunc(216.0 - width * 0.5));
  canvas.DrawImage(image, x, y, 0, 1.0f, kUiImageZeroKey);
  const float shade = slot == selection_ ? 1.4f : 0.7f;
  // Centres the text on the picture, one pixel low: height 32 and glyph height 16 give an offset
  // of 9.
  const std::int32_t ty = y + (height - glyph.height + 2) / 2;
  // The name is padded to ten characters, so its column ends exactly at the picture's left edge.
  canvas.DrawShadedText(assets, kDockFont, x - 10 * glyph.width, ty, Format("%-10s", look.name), shade);
  if (w.pad_stock > 0) {
    const std::string a = Format("%3d On Pad, %2d Mu", w.pad_stock, w.unit_mass);
    canvas.DrawShadedText(assets, kDockFont, x + width + 10, ty, a, shade);
    const std::string b = DockMassText(w.fixed_mass, w.loaded);
    // Starts one blank glyph after the first text, so a wider stock figure shifts this column. It
    // is dimmed once units are loaded, when another unit adds no fixed mass.
    canvas.DrawShadedText(assets, kDockFont, x + width + 10 + glyph.width * static_cast<std::int32_t>(a.size() + 1), ty,
                          b, w.loaded != 0 ? 0.2f : shade);
  }
  return y + height;
}

}  // namespace quorvel::client::ui
