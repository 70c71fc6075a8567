#pragma once

// The cockpit's heading-up radar and its north-up inset of the strategic
// grid; the glyphs, blips and range rings also serve the map screen.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ui/hud/hud_snapshot.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui {

struct WorldRect {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
};

inline constexpr UiRect kRadarWindow{3, 346, 105, 448};
inline constexpr UiRect kRadarInsetClip{533, 366, 633, 466};

/// Returns the contacts' glyphs and inset marks it drew: those that reach the radar's
/// window or the inset, however many the snapshot holds.
std::size_t DrawRadar(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& snapshot, std::uint64_t now_ms);
UiPoint RadarPoint(const HudSnapshot& snapshot, float x, float y);
bool RadarShows(const RadarContact& contact, std::uint32_t own_entity, std::int32_t own_team, std::uint64_t now_ms);
WorldRect RadarInsetView(const HudSnapshot& snapshot);
/// False, drawing nothing, for a contact the inset leaves out or whose mark misses the canvas's clip.
bool DrawInsetContact(UiCanvas& canvas, const HudSnapshot& snapshot, const RadarContact& contact, std::uint64_t now_ms,
                      bool flash);
void DrawRadarContact(UiCanvas& canvas, const RadarContact& contact, UiPoint point, std::int32_t own_team,
                      std::uint64_t now_ms, bool flash);
inline void DrawMapContact(UiCanvas& canvas, const RadarContact& contact, UiPoint point, std::int32_t own_team,
                           std::uint64_t now_ms, bool flash) {
  DrawRadarContact(canvas, contact, point, own_team, now_ms, flash);
}
/// Every contact glyph lies within 3 pixels of its point: false when one at `point`
/// cannot touch `clip`, so its drawing can be skipped.
bool GlyphMayShow(UiPoint point, const UiRect& clip);
std::uint8_t BlipColour(const RadarContact& contact, std::uint64_t now_ms, bool flash);
void DrawProjectileBlip(UiCanvas& canvas, UiPoint point, std::int32_t ramp, std::int32_t fixed, std::uint64_t now_ms);
void DrawRangeRings(UiCanvas& canvas, const HudSnapshot& snapshot, const RadarContact& contact, float x, float y,
                    float units_per_pixel, std::uint64_t now_ms);
void DrawRangeDisc(UiCanvas& canvas, float x, float y, float radius, float units_per_pixel, std::uint64_t now_ms);
void DrawRangeAnnulus(UiCanvas& canvas, float x, float y, float inner, float outer, float units_per_pixel,
                      std::uint64_t now_ms);
/// Scan-line fill between two polygons of 10..32 corners in 1/16 pixel; the pulse repeats every 6 s.
void FillPulsingAnnulus(UiCanvas& canvas, float x, float y, float inner_radius, float outer_radius,
                        std::uint64_t now_ms);
/// Corners of the pulsing annulus's polygons for an outer radius in pixels.
std::int32_t AnnulusCorners(float outer);

/// Float to pixel for server-derived values: NaN gives 0, the rest is held within +-1e6.
std::int32_t PixelOf(double v);

/// The outline of a strategic grid cell inside the inclusive box: the top and left
/// sides for team 1 when it has pumps there, else for team 2; the bottom and right
/// sides for team 2 when it has, else for team 1. Team 1 draws in ramp 15, team 2
/// in ramp 11, brighter and two pixels thick for a count of 2 or more. Nothing for
/// a cell without pumps.
void DrawCellOutline(UiCanvas& canvas, const UiRect& box, std::int32_t team1, std::int32_t team2);

/// DrawCellOutline for every cell of a columns x rows grid that `space_map` (one
/// pair per cell, column x rows + row) gives pumps; `box_of(column, row)` places it.
template <typename BoxOf>
void DrawPumpCells(UiCanvas& canvas, const std::vector<std::pair<std::int32_t, std::int32_t>>& space_map,
                   std::int32_t columns, std::int32_t rows, BoxOf box_of) {
  for (std::int32_t c = 0; c < columns; ++c) {
    for (std::int32_t r = 0; r < rows; ++r) {
      const std::size_t index =
          static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(r);
      if (index >= space_map.size()) return;
      const auto [team1, team2] = space_map[index];
      if (team1 > 0 || team2 > 0) DrawCellOutline(canvas, box_of(c, r), team1, team2);
    }
  }
}

/// The colour ramp of a team's marks: 15 for team 1, 11 for team 2, 1 otherwise.
inline std::int32_t TeamRamp(std::int32_t team) { return team == 1 ? 15 : (team == 2 ? 11 : 1); }

}  // namespace quorvel::client::ui
