/*
 * Draws one team's column on the teams page and turns roster rows into fixed-width text. Draw
 * first settles a selection change, then works out one brightness level that tints the crest, the
 * shadow of the name and the player count, and last fills the scrolling list. Level depends on the
 * hover and selection flags as well as on the time, so NoteChange has to run before either flag
 * changes. Positions and ramps that differ between the two sides come from one table.
 */
#include "frontend/team_box.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "ui/text_wrap.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::frontend {
namespace {

struct SideGeometry {
  ui::UiRect box;
  std::int32_t ramp;
  ui::UiRect header_band;
  const char* crest;
  std::int32_t crest_x;
  std::int32_t name_x0;
  std::int32_t name_x1;
  ui::UiRect count_line;
  float name_offset;
  float name_cap;
  std::int32_t row_ramp;
  double row_level;
  ui::UiRect list_bar;
};

// Index 0 is the left box and index 1 the right. The values follow the member order of
// SideGeometry, so a member moved there has to move in both entries here.
constexpr SideGeometry kSides[2] = {
    {{11, 70, 310, 345},
     15,
     {92, 74, 312, 139},
     "red_crest",
     16,
     92,
     305,
     {84, 119, 305, 139},
     -0.1f,
     0.75f,
     15,
     0.75,
     {288, 174, 297, 330}},
    {{329, 70, 627, 345},
     11,
     {333, 74, 560, 139},
     "blue_crest",
     559,
     333,
     553,
     {333, 119, 553, 139},
     0.05f,
     0.87f,
     10,
     0.85,
     {605, 174, 614, 330}},
};

constexpr std::int32_t kListTop = 153;
constexpr std::int32_t kListBottom = 345;
constexpr std::uint32_t kVisibleRows = 16;

// The first pass only measures and the second writes. A pass uses up its va_list, hence the copy
// taken before the first one. A failed or empty result gives an empty string.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (size > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<std::size_t>(size));
  }
  va_end(again);
  return text;
}

}  // namespace

// Any side but 0 becomes 1, which keeps the look-ups in kSides in range.
TeamBox::TeamBox(const ui::UiPalette& palette, std::uint32_t box_side) : side(box_side == 0 ? 0 : 1) {
  list_bar.rect = kSides[side].list_bar;
  list_bar.colours = ui::MakeUiColorSet(palette, kSides[side].ramp);
}

ui::UiRect TeamBox::Box() const { return kSides[side].box; }

bool TeamBox::Contains(std::int32_t x, std::int32_t y) const { return kSides[side].box.Contains(x, y); }

// Two straight ramps: for 10 ms the level runs from level_at_change to the peak, then from the
// peak to rest, over 500 ms when active or 100 ms when not. An active box 260 ms after the change
// is halfway along the second ramp: 0.35 + 0.65 * 0.5 = 0.675.
float TeamBox::Level(std::uint64_t now) const {
  const float e = now > change_time ? static_cast<float>(now - change_time) : 0.0f;
  const bool active = pointer_over || selected;
  const float peak = active ? 0.35f : 1.0f;
  const float rest = active ? 1.0f : 0.35f;
  const float slope_ms = active ? 500.0f : 100.0f;
  if (e < 10.0f) return level_at_change + (peak - level_at_change) * e / 10.0f;
  return peak + (rest - peak) * std::min((e - 10.0f) / slope_ms, 1.0f);
}

void TeamBox::NoteChange(std::uint64_t now) {
  // Level reads change_time, so it has to be called before the new time is stored. The next fade
  // then starts from the level reached, without a jump.
  level_at_change = Level(now);
  change_time = now;
}

void TeamBox::Draw(ui::UiCanvas& canvas, ui::UiAssets& assets, const FrontEndTeamColumn& column, std::uint64_t now,
                   bool is_selected) {
  const SideGeometry& g = kSides[side];
  const ui::UiPalette& palette = canvas.Palette();
  if (is_selected != selected) {
    // Under the pointer the box is active either way, so a selection change there does not restart
    // the fade.
    if (!pointer_over) NoteChange(now);
    selected = is_selected;
  }
  // A box that has never changed rests at 0.35 instead of playing a fade from time 0.
  level = pointer_over || selected || change_time != 0 ? Level(now) : 0.35f;

  canvas.FillRect(g.box, 0);
  const std::uint8_t band = selected ? ui::UiColorRamp(palette, g.ramp, 0.0) : 0;
  canvas.FillRect(g.header_band, band);
  // The box shows the crest's second level; a crest without one (a flat picture) is left out.
  const data::Bitmap& crest = assets.ImageOrEmpty(g.crest);
  if (crest.levels.size() > 1 && crest.index_planes.size() > 1) {
    canvas.DrawImage(crest, g.crest_x, 75, 1, level, ui::kUiImageOpaque);
  } else {
    ui::NoteEmptyPicture("crest without its second level");
  }

  const ui::UiGlyphSize cell = assets.GlyphSizeOrZero(2);
  const std::int32_t area_width = g.name_x1 - g.name_x0 + 1;
  // A font without a width gives no columns, which skips the name and avoids a division by zero.
  const std::int32_t columns = cell.width > 0 ? area_width / cell.width : 0;
  if (columns > 0) {
    const std::vector<std::string> lines = ui::WrapTextColumns(column.name, columns, 3);
    const std::int32_t count = static_cast<std::int32_t>(lines.size());
    std::int32_t y = 74 + static_cast<std::int32_t>((46 - (cell.height + 4) * count) * 0.5);
    // The shadow follows the level up to a cap for each side: at level 1 the left side has 0.9 cut
    // to 0.75, the right 1.05 cut to 0.87.
    const std::uint8_t shadow = ui::UiColorRamp(palette, g.ramp, std::clamp(level + g.name_offset, 0.0f, g.name_cap));
    for (const std::string& line : lines) {
      const std::int32_t length = static_cast<std::int32_t>(line.size());
      const std::int32_t x = g.name_x0 + (g.name_x1 - cell.width * length - g.name_x0 + 1) / 2;
      canvas.DrawColoredText(assets, 2, x + 1, y + 1, line, shadow);
      canvas.DrawShadedText(assets, 2, x, y, line, 1.0f);
      y += cell.height + 2;
    }
  }

  const std::size_t rows = column.players.size();
  DrawCentredText(canvas, assets, 1, g.count_line, std::to_string(rows) + (rows == 1 ? " player" : " players"),
                  ui::UiColorRamp(palette, 1, std::max(level, 0.6f)));

  const ui::UiRect list{g.box.x0, kListTop, g.box.x1, kListBottom};
  canvas.FillRect(list, band);
  // The range is refreshed before FirstVisible is read, as the number of players can differ from
  // the last draw.
  list_bar.SetRange(static_cast<std::uint32_t>(std::min<std::size_t>(rows, UINT32_MAX)), kVisibleRows);
  const std::uint8_t row_colour = ui::UiColorRamp(palette, g.row_ramp, g.row_level);
  if (rows == 0) {
    DrawCentredText(canvas, assets, 1, list, "No players on this team.", row_colour);
  } else {
    ui::UiClipScope keep(canvas);
    canvas.SetClip(ui::IntersectRect(canvas.Clip(), list));
    canvas.DrawColoredText(assets, 1, g.box.x0 + 6, 163, Format("Rank %-14s Tag  Kudos Kills Ratio", "Name"), 1);
    std::size_t row = list_bar.FirstVisible();
    // Steps of 10 from 173 to 323 make 16 rows, the same as kVisibleRows, so the two have to
    // change together.
    for (std::int32_t y = 173; row < rows && y < 333; y += 10, ++row) {
      canvas.DrawColoredText(assets, 1, g.box.x0 + 6, y, FormatTeamBoxRow(column.players[row]), row_colour);
    }
  }
  list_bar.Draw(canvas);
}

void DrawCentredText(ui::UiCanvas& canvas, ui::UiAssets& assets, std::int32_t font, const ui::UiRect& rect,
                     std::string_view text, std::uint8_t colour) {
  const ui::UiGlyphSize cell = assets.GlyphSizeOrZero(font);
  // 64-bit arithmetic keeps a very long text from overflowing. With cells 6 wide, 9 characters in
  // x 92..305 start at 92 + 160 / 2 = 172. A text wider than the rectangle starts left of it and
  // is clipped.
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  const std::int64_t x = rect.x0 + (rect.x1 - cell.width * length - rect.x0 + 1) / 2;
  const std::int32_t y = rect.y0 + (rect.y1 - rect.y0 - cell.height + 1) / 2;
  ui::UiClipScope keep(canvas);
  canvas.SetClip(ui::IntersectRect(canvas.Clip(), rect));
  canvas.DrawColoredText(assets, font, static_cast<std::int32_t>(std::max<std::int64_t>(x, INT32_MIN)), y, text,
                         colour);
}

std::string FormatTeamBoxRow(const RosterRow& row) {
  const std::string name = row.name.substr(0, 14);
  // This branch also keeps the ratio below from dividing by zero. First and second counts of 7 and
  // 2 read 3.50.
  if (row.second_count == 0) {
    return Format("%4.4s %-14s %3s  %-5.0f %-5u N/A", row.rank.c_str(), name.c_str(), row.tag.c_str(), row.kudos,
                  row.first_count);
  }
  return Format("%4.4s %-14s %3s  %-5.0f %-5u %-6.2f", row.rank.c_str(), name.c_str(), row.tag.c_str(), row.kudos,
                row.first_count, static_cast<double>(row.first_count) / row.second_count);
}

// Names are cut to 13 characters here, and the ratio loses its fraction: counts of 7 and 2 read 3,
// where a team box row reads 3.50.
std::string FormatEntryRosterRow(const RosterRow& row) {
  if (row.second_count == 0) {
    return Format("%-4s %-*.*s %3s   %-5.0lf %-5u %-7.7s", row.rank.c_str(), 13, 13, row.name.c_str(), row.tag.c_str(),
                  row.kudos, row.third_count, "N/A");
  }
  // The whole-number quotient goes to %f as a floating value: an integer there is undefined.
  const auto quotient = row.first_count / row.second_count;
  const double ratio = static_cast<double>(quotient);
  return Format("%-4s %-*.*s %3s   %-5.0lf %-5u %-7.0f", row.rank.c_str(), 13, 13, row.name.c_str(), row.tag.c_str(),
                row.kudos, row.third_count, ratio);
}

}  // namespace quorvel::client::frontend
