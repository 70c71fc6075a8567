/*
 * Paints the front end's pages from the stored snapshot and the page state. Draw advances the
 * animation and takes the snapshot first, since that can change the page, then paints the page,
 * the map popup and the pointer, in that order. Within a page, later calls cover earlier ones: the
 * teams, entry and squads pages put their message panel down first and their skeleton strip map
 * over it. DrawEntryMap, DrawUnitsInfo and DrawVehicleChoice take no snapshot and clear nothing;
 * they add to a canvas the caller has filled and rely on an earlier Update or Draw.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/entry_map.h"
#include "frontend/front_end.h"
#include "ui/map/map_drawing.h"
#include "ui/text_wrap.h"

namespace quorvel::client::frontend {
namespace {

// `name` completes the image name "nav_button_...", `x` is the image's left edge, and `page` is
// the page on which the button stays lit.
struct NavButton {
  const char* name;
  std::int32_t x;
  std::int32_t page;
};

// The entry button has to stay first: DrawNavButtons gives index 0 its own rule.
constexpr NavButton kNavButtons[7] = {
    {"entry", 10, kPageEntry},          {"switchteam", 99, kPageTeams},     {"ranksquad", 189, kPageSquads},
    {"yourstats", 279, kPageYourStats}, {"teamstats", 369, kPageTeamStats}, {"unitsinfo", 459, kPageUnitsInfo},
    {"credits", 548, kPageCredits},
};

// Has to agree with the area EntryMapPosition maps to, because the land image is stretched into
// this rectangle and the flags and blips are placed over it.
constexpr ui::UiRect kEntryMapRect{291, 4, 633, 347};
constexpr ui::UiRect kRosterRect{12, 203, 278, 345};

// DrawVehicleChoice reads exactly five lines from either table.
constexpr const char* kTankLines[5] = {"top speed 201kph", "weapon load 325mu", "autocannon", "pulse cannon",
                                       "missile rack"};
constexpr const char* kScoutLines[5] = {"top speed 288kph", "weapon load 136mu", "chain gun", "repair beam",
                                        "lt missile rack"};

// The two rectangles differ because the bevel starts one pixel further left and up than the shaded
// area, as in (71, 191) inside (70, 190).
void ShadeAndBevel(ui::UiCanvas& canvas, const ui::UiRect& shaded, float shade, const ui::UiRect& bevel, bool sunken) {
  canvas.ShadeRect(shaded, shade);
  canvas.DrawBevel(bevel, 1, sunken);
}

void DrawClippedText(ui::UiCanvas& canvas, ui::UiAssets& assets, std::int32_t x, std::int32_t y,
                     const std::string& text, std::uint8_t colour, const ui::UiRect& clip) {
  ui::UiClipScope keep(canvas);
  // Intersecting with the current clip means the text can't escape a narrower clip the caller has
  // set. Text that is too long is cut at the edge, not wrapped.
  canvas.SetClip(ui::IntersectRect(canvas.Clip(), clip));
  canvas.DrawColoredText(assets, 1, x, y, text, colour);
}

// Lines of a wrapped document in font 2 with the font's own colours.
void DrawDocumentLines(ui::UiCanvas& canvas, ui::UiAssets& assets, const std::string& text, std::int32_t columns,
                       std::int32_t x, std::int32_t y, const ui::UiRect& clip) {
  ui::UiClipScope keep(canvas);
  canvas.SetClip(ui::IntersectRect(canvas.Clip(), clip));
  std::int32_t line_y = y;
  for (const std::string& line : ui::WrapDocumentColumns(text, columns)) {
    canvas.DrawShadedText(assets, 2, x, line_y, line, 1.0f);
    // Lines are 13 pixels apart, and the clip decides how many show. In the teams page's box, from
    // 14 to 64, tops at 14, 27, 40 and 53 lie inside, while a fifth line at 66 is cut away whole.
    line_y += 13;
  }
}

}  // namespace

// The first column is tested first, so it wins if both columns hold the same id.
std::int32_t FrontEnd::OwnSide() const {
  if (snapshot_.own_team == snapshot_.columns[0].team_id) return 1;
  if (snapshot_.own_team == snapshot_.columns[1].team_id) return 2;
  return 0;
}

std::int32_t FrontEnd::TeamRamp(std::int32_t team, std::int32_t second, std::int32_t other) const {
  if (team == snapshot_.columns[0].team_id) return 15;
  if (team == snapshot_.columns[1].team_id) return second;
  return other;
}

void FrontEnd::Draw(ui::UiCanvas& canvas, const FrontEndSnapshot& snapshot, std::uint64_t now, bool draw_pointer,
                    const GameSession* session, bool draw_map_popup) {
  AdvanceSpinner(now);
  // Comes before the page is chosen: a due switch from teams to entry happens in here, and the
  // entry page is then drawn in this same frame.
  TakeSnapshot(snapshot, now);
  if (page_ == kPageTeams) {
    DrawTeamsPage(canvas, now);
  } else if (page_ == kPageEntry) {
    DrawEntryPage(canvas, now);
  } else if (page_ >= kPageServer && page_ <= kPageLoading) {
    DrawTitlePage(canvas, now);
  } else {
    DrawInformationPage(canvas, now, session);
  }
  // The popup lies over the whole page and under the pointer. It is held back while the message
  // panel's text entry is active.
  if (draw_map_popup && page_ == kPageEntry && map_shown_ && !message_panel_.entry_active) {
    ui::DrawMapPopup(map_screen_, canvas, *assets_, snapshot_.hud, session, now, false);
  }
  if (draw_pointer) DrawPointer(canvas);
}

void FrontEnd::DrawEntryMap(ui::UiCanvas& canvas, const GameSession* session, std::uint64_t now, bool draw_pointer,
                            bool translucent) {
  if (page_ == kPageEntry && map_shown_ && !message_panel_.entry_active) {
    ui::DrawMapPopup(map_screen_, canvas, *assets_, snapshot_.hud, session, now, translucent);
  }
  if (draw_pointer) DrawPointer(canvas);
}

// The canvas is not cleared here, so the unit previews already on it stay visible.
void FrontEnd::DrawUnitsInfo(ui::UiCanvas& canvas, bool draw_pointer) {
  info_pages_.DrawBriefingFrame(canvas);
  DrawNavButtons(canvas);
  if (draw_pointer) DrawPointer(canvas);
}

void FrontEnd::DrawTitlePage(ui::UiCanvas& canvas, std::uint64_t now) {
  ui::UiAssets& assets = *assets_;
  const ui::UiPalette& palette = canvas.Palette();
  canvas.DrawImage(assets.ImageOrEmpty("title_screen"), 0, 0, 0, 1.0f, ui::kUiImageOpaque);

  const ui::UiGlyphSize tiny = assets.GlyphSizeOrZero(0);
  // The box grows leftwards with the label but is at least 35 pixels wide: ten characters of width
  // 6 start at 615 - 60 = 555, while two would give 603 and are held at 590. The 64-bit arithmetic
  // and the lower bound keep a very long label from overflowing the 32-bit coordinate.
  const std::int64_t label_x =
      std::min<std::int64_t>(615 - std::int64_t{tiny.width} * static_cast<std::int64_t>(version_label_.size()), 590);
  const ui::UiRect label_box{static_cast<std::int32_t>(std::max<std::int64_t>(label_x, -1000000)), 457, 625, 465};
  canvas.ShadeRect(label_box, 0.7f);
  DrawCentredText(canvas, assets, 0, label_box, version_label_, 1);

  ShadeAndBevel(canvas, {71, 191, 571, 441}, 0.7f, {70, 190, 571, 441}, false);
  ShadeAndBevel(canvas, {96, 216, 546, 266}, 0.5f, {95, 215, 546, 266}, true);
  ShadeAndBevel(canvas, {96, 394, 546, 416}, 0.5f, {95, 393, 546, 416}, true);
  // The server and account fields appear once an address has been given; on the server page the
  // address is still being typed.
  if (page_ != kPageServer) {
    ShadeAndBevel(canvas, {291, 294, 546, 316}, 0.5f, {290, 293, 546, 316}, true);
    ShadeAndBevel(canvas, {291, 344, 546, 366}, 0.5f, {290, 343, 546, 366}, true);
  }

  const std::uint8_t plain = ui::UiColorRamp(palette, 6, 1.0);
  for (std::size_t i = 0; i < prompt_lines_.size(); ++i) {
    // On the new password page the first line has its own colour, to set the notice of a new
    // handle apart from the instruction below it.
    const std::uint8_t colour = i == 0 && page_ == kPageNewPassword ? ui::UiColorRamp(palette, 19, 1.0) : plain;
    canvas.DrawColoredText(assets, 1, 103, 219 + 10 * static_cast<std::int32_t>(i), prompt_lines_[i], colour);
  }

  {
    ui::UiClipScope keep(canvas);
    canvas.SetClip(ui::IntersectRect(canvas.Clip(), {103, 397, 540, 416}));
    std::int32_t y = 397;
    // Two lines fit: tops at 397 and 407 lie inside the clip, which ends at 416, while a third at
    // 417 would be cut.
    for (const std::string& line : ui::WrapTextColumns(status_line_, 73, 2)) {
      canvas.DrawColoredText(assets, 1, 103, y, line, ui::UiColorRamp(palette, 15, 1.0));
      y += 10;
    }
  }

  if (page_ != kPageServer) {
    const std::uint8_t heading = ui::UiColorRamp(palette, 14, 1.0);
    const std::uint8_t value = ui::UiColorRamp(palette, 18, 0.8);
    canvas.DrawColoredText(assets, 1, 298, 300, "Server:", heading);
    DrawClippedText(canvas, assets, 365, 300, server_label_, value, {365, 300, 540, 311});
    canvas.DrawColoredText(assets, 1, 298, 350, "Account:", heading);
    DrawClippedText(canvas, assets, 365, 350, handle_in_use_, value, {365, 350, 540, 361});
  }
  // Drawn last, so the prompt lies over the shaded panels.
  dialog_.Draw(canvas, assets, now);
}

void FrontEnd::DrawNavButtons(ui::UiCanvas& canvas) {
  for (std::size_t i = 0; i < std::size(kNavButtons); ++i) {
    const NavButton& button = kNavButtons[i];
    bool lit = page_ == button.page;
    // Both ends count. The zones of neighbouring buttons do not overlap: the first covers x 8 to
    // 94 and the second starts at 97.
    const bool under_pointer =
        pointer_x_ >= button.x - 2 && pointer_x_ <= button.x + 84 && pointer_y_ >= 463 && pointer_y_ <= 476;
    // Without a team the entry button does not light up under the pointer, in line with
    // EnterTeamPages, which refuses the entry page then.
    if (under_pointer && (i != 0 || snapshot_.own_team != 0)) lit = true;
    if (!lit) continue;
    canvas.DrawImage(assets_->ImageOrEmpty(std::string("nav_button_") + button.name), button.x, 465, 0, 1.0f,
                     ui::kUiImageZeroKey);
  }
}

void FrontEnd::DrawTeamsPage(ui::UiCanvas& canvas, std::uint64_t now) {
  ui::UiAssets& assets = *assets_;
  canvas.Clear(0);
  for (int side = 0; side < 2; ++side) {
    const FrontEndTeamColumn& column = snapshot_.columns[side];
    // The test for 0 keeps a column that has no team yet from looking selected to a player without
    // one.
    const bool selected = snapshot_.own_team != 0 && snapshot_.own_team == column.team_id;
    team_boxes_[side].Draw(canvas, assets, column, now, selected);
  }
  ui::DrawMessagePanel(message_panel_, canvas, assets, snapshot_.message_lines, OwnSide(), now, snapshot_.chat_label);
  canvas.DrawStripMap(assets.StripMapOrEmpty("switchteam_skeleton"), 0, 0);
  DrawNavButtons(canvas);
  // The two branches yield a temporary string, which the reference keeps alive until the end of
  // the function.
  const std::string& text = teams_message_.empty()
                                ? std::string("Select the team you wish to join by clicking on either team box.")
                                : teams_message_;
  DrawDocumentLines(canvas, assets, text, 54, 22, 14, {22, 14, 620, 64});
}

void FrontEnd::DrawEntryFlags(ui::UiCanvas& canvas) {
  for (const EntryPoint& point : snapshot_.entry_points) {
    std::string name = point.team == snapshot_.columns[0].team_id   ? "flag_red"
                       : point.team == snapshot_.columns[1].team_id ? "flag_blue"
                                                                    : "flag_grey";
    // Team 0 owns nothing, so an unclaimed point is never the player's own and can't be
    // highlighted.
    const bool own = point.team != 0 && point.team == snapshot_.own_team;
    const bool hovered = own && point.entity_id == hovered_entry_point_;
    if (name != "flag_grey") {
      char frame[16];
      // Image numbers start at 1. The hovered flag runs through ten images and the player's other
      // flags through five: at step 7 they show "_008" and "_003". The other side's flags stand
      // still and dim, and grey ones have no suffix.
      std::snprintf(frame, sizeof frame, "_%03u", animation_step_ % (hovered ? 10u : 5u) + 1);
      if (hovered) {
        name += std::string("_glow") + frame;
      } else if (own) {
        name += frame;
      } else {
        name += "_dim";
      }
    }
    // With no map loaded the position is (-1000, -1000), so the flags fall outside the canvas.
    const EntryMapPoint at = EntryMapPosition(point.x, point.y, snapshot_.land_width, snapshot_.land_height);
    const std::int32_t offset = hovered ? 13 : 8;
    canvas.DrawImage(assets_->ImageOrEmpty(name), at.x - offset, at.y - offset, 0, 1.0f, ui::kUiImageZeroKey);
  }
}

void FrontEnd::DrawEntryContacts(ui::UiCanvas& canvas) {
  // Written as negated comparisons so that a NaN size is refused as well.
  if (!(snapshot_.land_width > 0.0f) || !(snapshot_.land_height > 0.0f)) return;
  ui::UiClipScope keep(canvas);
  canvas.SetClip(ui::IntersectRect(canvas.Clip(), kEntryMapRect));
  for (const ui::RadarContact& contact : snapshot_.hud.contacts) {
    if ((contact.type != 0 && contact.type != 1) || !(contact.health > 0.0f)) continue;
    // Has to come before the conversion to map pixels, as turning a NaN or infinite float into an
    // integer is undefined.
    if (!std::all_of(contact.position.begin(), contact.position.end(), [](float v) { return std::isfinite(v); })) {
      continue;
    }
    const EntryMapPoint at =
        EntryMapPosition(contact.position[0], contact.position[1], snapshot_.land_width, snapshot_.land_height);
    // Team 0 is no side: its blips stay neutral even while a column has no team yet.
    const std::int32_t ramp = contact.team == 0                              ? 1
                              : contact.team == snapshot_.columns[0].team_id ? 15
                              : contact.team == snapshot_.columns[1].team_id ? 11
                                                                             : 1;
    // The limits lie 3 pixels inside the map's edges, so a contact beyond the land shows at the
    // border: x 700 becomes 630.
    canvas.DrawBlip(static_cast<float>(std::clamp(at.x, 294, 630)), static_cast<float>(std::clamp(at.y, 7, 344)), ramp,
                    -1, 1.0f);
  }
}

void FrontEnd::DrawRoster(ui::UiCanvas& canvas) {
  ui::UiAssets& assets = *assets_;
  const ui::UiPalette& palette = canvas.Palette();
  canvas.FillRect(kRosterRect, 17);
  ui::UiClipScope keep(canvas);
  canvas.SetClip(ui::IntersectRect(canvas.Clip(), kRosterRect));
  char heading[96];
  std::snprintf(heading, sizeof heading, "%-4s %-*.*s %3s   %-5.5s %-5.5s %-7.7s", "Rank", 13, 13, "Name", "Tag",
                "Kudos", "Kills", "Ratio");
  canvas.DrawColoredText(assets, 1, 18, 213, heading, 3);
  canvas.FillRect({20, 225, 256, 225}, 10);
  const std::size_t rows = snapshot_.roster.size();
  // The 10 is the number of rows that fit: the loop below covers y 227 to 327 in steps of 10. A
  // change to one needs the other. The range is set before the first visible row is read.
  roster_bar_.SetRange(static_cast<std::uint32_t>(std::min<std::size_t>(rows, UINT32_MAX)), 10);
  roster_bar_.Draw(canvas);
  std::size_t row = roster_bar_.FirstVisible();
  // Stops at the end of the roster or of the box, whichever comes first: with 25 rows and the
  // first visible one at 20, five rows are drawn, at y 227 to 267.
  for (std::int32_t y = 227; row < rows && y < 327; y += 10, ++row) {
    const RosterRow& entry = snapshot_.roster[row];
    // Stripes follow the roster index rather than the place on screen, so a row keeps its shade
    // while the list scrolls.
    canvas.FillRect({18, y, 258, y + 10}, row % 2 == 1 ? 15 : 16);
    const std::int32_t ramp = TeamRamp(entry.team, 10, 1);
    // The brightness is picked by the ramp number, so it depends on the values TeamRamp returns
    // for this call: 15, 10 or 1.
    const double level = ramp == 15 ? 0.85 : ramp == 10 ? 0.8 : 0.6;
    canvas.DrawColoredText(assets, 1, 18, y, FormatEntryRosterRow(entry), ui::UiColorRamp(palette, ramp, level));
  }
}

// A set message wins over the built-in texts, which then go from the most pressing reason to the
// plain invitation.
void FrontEnd::DrawEntryText(ui::UiCanvas& canvas, std::uint64_t now) {
  std::string text = entry_message_;
  if (text.empty()) {
    if (now < snapshot_.spawn_wait_until) {
      text = "Please wait while your government processes your request for a new vehicle.";
    } else if (snapshot_.entry_points.empty()) {
      text =
          "There are no more repair pads on the map. You must wait for the game to end, or a teammate to deploy a "
          "new pad.";
    } else if (std::none_of(snapshot_.entry_points.begin(), snapshot_.entry_points.end(),
                            [&](const EntryPoint& p) { return p.team == snapshot_.own_team; })) {
      text =
          "Your team has no powered repair pads. You must wait for the game to end, or for your team to deploy a new "
          "pad.";
    } else {
      text = "Choose your entry point by selecting a flag on the map.";
    }
  }
  DrawDocumentLines(canvas, *assets_, text, 23, 16, 12, {16, 12, 272, 93});
}

void FrontEnd::DrawEntryPage(ui::UiCanvas& canvas, std::uint64_t now) {
  ui::UiAssets& assets = *assets_;
  const ui::UiPalette& palette = canvas.Palette();
  canvas.Clear(0);
  if (map_shown_) {
    // The whole land with the units, north up, in place of the entry map.
    ui::HudSnapshot hud = snapshot_.hud;
    // Only the local copy of the HUD data gets the entry page's map image; the stored snapshot
    // keeps its own.
    hud.map_image = snapshot_.map_image;
    ui::DrawMapScreen(map_screen_, canvas, assets, hud, now, false, nullptr, 480, 0, nullptr, false);
  } else {
    if (snapshot_.map_image != nullptr) canvas.DrawImageStretched(*snapshot_.map_image, kEntryMapRect);
    DrawEntryFlags(canvas);
    DrawEntryContacts(canvas);
  }
  const bool has_team = snapshot_.own_team != 0;
  // The grid and the countdown below exclude each other: at the very moment the wait ends, the
  // grid shows.
  if (has_team && now >= snapshot_.spawn_wait_until) {
    canvas.DrawImage(assets.ImageOrEmpty("entry_grid"), 22, 112, 0, 1.0f, ui::kUiImageOpaque);
  }
  if (has_team && now < snapshot_.spawn_wait_until) {
    const ui::UiGlyphSize cell = assets.GlyphSizeOrZero(2);
    const double w = cell.width;
    const double h = cell.height;
    const std::uint8_t colour = ui::UiColorRamp(palette, OwnSide() == 1 ? 15 : 10, 0.8);
    const std::int32_t y1 = 112 + static_cast<std::int32_t>(1.75 * h);
    // Centres the heading's 21 characters in a width of 170 from x 22, then shifts it right by 3.5
    // characters. With glyphs 8 wide and 12 high this gives x 1 + 22 + 28 = 51 and y 112 + 21 =
    // 133.
    canvas.DrawColoredText(assets, 2, static_cast<std::int32_t>((170 - 21 * w) / 2 + 22 + 3.5 * w), y1,
                           "Construction Timeout:", colour);
    char seconds[32];
    // The unsigned subtraction can't wrap, because this branch requires `now` to be before the end
    // of the wait. Seconds are rounded to the nearest: 4600 ms shows "5", and the last 300 ms show
    // "0".
    std::snprintf(seconds, sizeof seconds, "%.0f", static_cast<double>(snapshot_.spawn_wait_until - now) / 1000.0);
    const double n = static_cast<double>(std::char_traits<char>::length(seconds));
    canvas.DrawColoredText(assets, 2, static_cast<std::int32_t>((170 - w * n) / 2 + 22 + 3 * w),
                           y1 + static_cast<std::int32_t>(1.25 * h), seconds, colour);
  }
  ui::DrawMessagePanel(message_panel_, canvas, assets, snapshot_.message_lines, OwnSide(), now, snapshot_.chat_label);
  // No pointer here: Draw adds it after the page and the popup. This call also paints the entry
  // skeleton, so the roster and the text have to follow it.
  DrawVehicleChoice(canvas, now, false);
  DrawRoster(canvas);
  DrawEntryText(canvas, now);
  DrawNavButtons(canvas);
}

void FrontEnd::DrawVehicleChoice(ui::UiCanvas& canvas, std::uint64_t now, bool draw_pointer) {
  ui::UiAssets& assets = *assets_;
  const ui::UiPalette& palette = canvas.Palette();
  // The same test as IsEntryReady. While it fails, the skeleton, the select button and the
  // navigation are still drawn, without name and figures.
  if (page_ == kPageEntry && snapshot_.own_team != 0 && now >= snapshot_.spawn_wait_until) {
    DrawCentredText(canvas, assets, 2, {22, 106, 229, 118}, vehicle_ == 0 ? "Tank" : "Scout",
                    ui::UiColorRamp(palette, 17, 0.8));
    const data::PaletteRamp& ramp = data::kPaletteRamps[17];
    // Picks the entry just past the first quarter of the ramp: one that starts at 96 and has 16
    // entries would give 96 + 4 + 1 = 101.
    const auto colour = static_cast<std::uint8_t>(ramp.first + ramp.count / 4 + 1);
    const auto& lines = vehicle_ == 0 ? kTankLines : kScoutLines;
    for (int i = 0; i < 5; ++i) canvas.DrawColoredText(assets, 1, 176, 105 + 10 * i, lines[i], colour);
  }
  canvas.DrawStripMap(assets.StripMapOrEmpty("entry_skeleton"), 0, 0);
  if (pointer_over_select_) {
    canvas.DrawImage(assets.ImageOrEmpty("entry_select_button_lit"), 227, 177, 0, 1.0f, ui::kUiImageZeroKey);
  }
  DrawNavButtons(canvas);
  if (draw_pointer) DrawPointer(canvas);
}

void FrontEnd::DrawInformationPage(ui::UiCanvas& canvas, std::uint64_t now, const GameSession* session) {
  canvas.Clear(0);
  info_pages_.Draw(canvas, session, now);
  // The squads page is the only information page with the message panel.
  if (page_ == kPageSquads) {
    ui::DrawMessagePanel(message_panel_, canvas, *assets_, snapshot_.message_lines, snapshot_.own_team, now,
                         snapshot_.chat_label);
    canvas.DrawStripMap(assets_->StripMapOrEmpty("squads_skeleton"), 0, 0);
  }
  DrawNavButtons(canvas);
}

void FrontEnd::DrawPointer(ui::UiCanvas& canvas) {
  // The position starts at (-1, -1), so nothing is drawn until the pointer has a place on the
  // canvas.
  if (!pointer_visible_ || pointer_x_ < 0 || pointer_x_ > 639 || pointer_y_ < 0 || pointer_y_ > 479) return;
  const data::Bitmap& pointer = assets_->ImageOrEmpty("mousepointer");
  // Puts the image's anchor pixel on the pointer position. The casts keep the subtraction signed,
  // since the corner may be negative: pointer x 1 with anchor 3 gives -2.
  canvas.DrawImage(pointer, pointer_x_ - static_cast<std::int32_t>(pointer.anchor_x),
                   pointer_y_ - static_cast<std::int32_t>(pointer.anchor_y), 0, 1.0f, ui::kUiImageZeroKey);
}

}  // namespace quorvel::client::frontend
