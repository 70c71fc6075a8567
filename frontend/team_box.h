#pragma once

#include <cstdint>

#include "frontend/front_end_snapshot.h"
#include "ui/scroll_bar.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::frontend {

/// One of the two team boxes of the teams page; side 0 is the left (first) team.
struct TeamBox {
  std::uint32_t side = 0;
  ui::ScrollBar list_bar;
  bool pointer_over = false;
  bool selected = false;
  std::uint64_t change_time = 0;  // ms; 0 never
  float level = 0.35f;
  float level_at_change = 0.35f;

  TeamBox(const ui::UiPalette& palette, std::uint32_t side);

  ui::UiRect Box() const;
  bool Contains(std::int32_t x, std::int32_t y) const;
  /// The highlight level: an active box dips at once and brightens slowly, an
  /// inactive one flashes and dims quickly.
  float Level(std::uint64_t now) const;
  /// Remembers the level reached when the hover or selection state changes.
  void NoteChange(std::uint64_t now);
  void Draw(ui::UiCanvas& canvas, ui::UiAssets& assets, const FrontEndTeamColumn& column, std::uint64_t now,
            bool is_selected);
};

/// The text in one palette colour, centred in the rectangle by the font's cell.
void DrawCentredText(ui::UiCanvas& canvas, ui::UiAssets& assets, std::int32_t font, const ui::UiRect& rect,
                     std::string_view text, std::uint8_t colour);

/// A team box row: rank, name cut to 14, tag, kudos, the first count and the ratio
/// of the first count to the second ("N/A" without a second count).
std::string FormatTeamBoxRow(const RosterRow& row);
/// An entry roster row: the third count as kills and the whole-number ratio.
std::string FormatEntryRosterRow(const RosterRow& row);

}  // namespace quorvel::client::frontend
