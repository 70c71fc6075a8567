/*
 * Paints the information page in view onto a canvas, with Draw choosing the routine by page
 * number. Each routine lays out fixed pixel positions, takes images and strip maps from the assets
 * and reads the state that the input code keeps. Drawing also changes state: the statistics page
 * turns an overdue request into a failed one, and the briefing page rebuilds the link areas and
 * scroll range used by input. Button and field boxes are repeated as numbers in the click tests,
 * so a box moved here must move there too.
 */
#include <string>

#include "frontend/info_pages.h"
#include "frontend/team_resources.h"
#include "net/session/game_session.h"
#include "renderer/json_text.h"
#include "ui/text_wrap.h"

namespace quorvel::client::frontend {
namespace {

using osk::renderer::FormatFixed;

// Indexed by the squad action, as are both headline tables; the click code numbers its rows in the
// same order.
constexpr const char* kSquadButtons[6] = {"Squad Invitations",  "Form A Squad",      "Invite Players",
                                          "Oust Squad Members", "Resign From Squad", "Disband Squad"};
constexpr const char* kMemberHeadlines[6] = {"SQUAD INVITATIONS",  "CREATE A NEW SQUADRON", "INVITE OTHER PLAYERS",
                                             "OUST SQUAD MEMBERS", "RESIGN FROM SQUAD",     "DISBAND SQUAD"};
constexpr const char* kGuestHeadlines[6] = {"SQUAD INVITATIONS",           "CANNOT FORM A SQUAD",
                                            "CANNOT INVITE OTHER PLAYERS", "CANNOT OUST ANY MEMEBERS",
                                            "CANNOT RESIGN FROM SQUAD",    "CANNOT DISBAND SQUAD"};
constexpr const char* kSquadFieldLabels[4] = {"Squad Name", "Squad Charter", "Your Title", "Description"};
constexpr const char* kNotInSquad =
    "You don't look like you belong to a squadron just yet. Either start your own squad, or ask for an "
    "invitation from another squad you would like to be part of.";
constexpr const char* kGuestText =
    "You are a guest, and guests are not allowed to perform any squadron activities. Moreover, we do not keep "
    "any permanent records on guest activities.\n\nPlease sign up with Tarnix and get a real account.\nIt will be "
    "worth it, and you'll support a kick-ass game!";
constexpr const char* kResignText = "You can't resign!  You're not even a member of a squadron yet.";
constexpr const char* kDisbandText = "You can't dispand!  You're not even a member of a squadron.";

constexpr const char* kCategoryButtons[4] = {"baseunits", "utilityunits", "vehicles", "weapons"};
constexpr const char* kCategoryTitles[4] = {"BASE UNIT BRIEFING", "UTILITY UNIT BRIEFING", "VEHICLE BRIEFING",
                                            "WEAPON BRIEFING"};
constexpr std::int32_t kCategoryX[4] = {82, 171, 12, 241};

// At 6 pixels a glyph, 62 characters take 372 pixels and end at x = 581, which leaves room for the
// cursor before the box edge at 590.
constexpr std::size_t kSquadFieldShown = 62;
// Each letter of the status line starts this long after the one before it.
constexpr std::int32_t kStatusDelayMs = 25;

std::int32_t Length(const std::string& text) { return static_cast<std::int32_t>(text.size()); }

// Any number other than 1 or 2 gets the neutral colour. TeamBoxRamp picks the ramp by the same
// rule, so text and box match only while the two agree.
std::uint8_t TeamColour(const ui::UiPalette& palette, std::int32_t team) {
  if (team == 1) return ui::UiColorRamp(palette, 15, 0.9);
  if (team == 2) return ui::UiColorRamp(palette, 10, 0.85);
  return ui::UiColorRamp(palette, 1, 0.9);
}

std::int32_t TeamBoxRamp(std::int32_t team) { return team == 1 ? 15 : (team == 2 ? 10 : 1); }

// The tests build on each other: 2..18 is a weapon, 20 is cargo, and 19 as well as 21 and up fall
// through to the last line. The caller leaves out negative types.
const char* UnitKind(std::int32_t type) {
  if (type <= 1) return "Manned Unit";
  if (type <= 18) return "Weapon";
  if (type == 20) return "Cargo";
  return "Ground Unit";
}

// A letter of the status line fades in over 200 ms, flashes to full and settles at 0.8.
double StatusLevel(std::uint64_t d) {
  // For example, 100 ms gives 0.5, 200 ms gives 1.0 and 350 ms gives 0.9. The fall reaches 0.8 at
  // 500 ms, so the last step joins without a jump.
  if (d < 200) return static_cast<double>(d) / 200.0;
  if (d < 500) return 1.0 - static_cast<double>(d - 200) / 1500.0;
  return 0.8;
}

}  // namespace

void InfoPages::DrawCentred(ui::UiCanvas& canvas, std::int32_t font, std::int32_t centre_x, std::int32_t y,
                            const std::string& text, std::uint8_t colour) {
  // Width is glyph width times byte count, which holds for fixed-width fonts and one-byte
  // characters. Ten letters of 6 pixels centred on 400 start at 370.
  const std::int32_t width = assets_->GlyphSizeOrZero(font).width;
  canvas.DrawColoredText(*assets_, font, centre_x - width * Length(text) / 2, y, text, colour);
}

void InfoPages::Draw(ui::UiCanvas& canvas, const GameSession* session, std::uint64_t now) {
  if (page_ != kInfoCredits) canvas.Clear(0);
  switch (page_) {
    case kInfoSquads:
      DrawSquadsPage(canvas);
      break;
    case kInfoStatistics:
      DrawStatisticsPage(canvas, now);
      break;
    case kInfoTeamResources:
      DrawTeamResourcesPage(canvas, session);
      break;
    case kInfoUnitsBriefing:
      DrawUnitsBriefingPage(canvas);
      break;
    // SelectPage admits only 0..4, so this is the credits page, the one page drawn without
    // clearing the canvas first.
    default:
      canvas.DrawImage(assets_->ImageOrEmpty("credits"), 0, 0, 0, 1.0f, ui::kUiImageOpaque);
      break;
  }
}

// Hovering doubles the fill level, judged by the last pointer position that HandleInput recorded.
// The label is centred as if 9 pixels high: a box from y 35 to 48 puts it at 35 + (13 - 9) / 2 =
// 37.
void InfoPages::DrawButton(ui::UiCanvas& canvas, const ui::UiRect& rect, const std::string& text, bool selected) {
  const ui::UiPalette& palette = assets_->Palette();
  canvas.FillRect(rect, ui::UiColorRamp(palette, 1, PointerIn(rect) ? 0.5 : 0.25));
  canvas.DrawBevel(rect, 1, selected);
  const std::uint8_t colour = selected ? ui::UiColorRamp(palette, 6, 1.0) : ui::UiColorRamp(palette, 1, 1.0);
  const std::int32_t width = assets_->GlyphSizeOrZero(1).width;
  canvas.DrawColoredText(*assets_, 1, (rect.x0 + rect.x1) / 2 - width * Length(text) / 2,
                         rect.y0 + (rect.y1 - rect.y0 - 9) / 2, text, colour);
}

void InfoPages::DrawSquadsPage(ui::UiCanvas& canvas) {
  const ui::UiPalette& palette = assets_->Palette();
  canvas.DrawStripMap(assets_->StripMapOrEmpty("squads_skeleton"), 0, 0);
  for (std::int32_t i = 0; i < 6; ++i) {
    DrawButton(canvas, {33, 35 + 20 * i, 157, 48 + 20 * i}, kSquadButtons[i], squad_action_ == i);
  }
  // Until an action is chosen only the menu shows. The check also keeps the headline index in
  // range.
  if (squad_action_ < 0 || squad_action_ > 5) return;
  // Actions 2 to 5 take the "cannot" headlines for members too, as the page treats every player as
  // being in no squad.
  const bool guest_table = guest_ || squad_action_ > 1;
  DrawCentred(canvas, 1, 400, 45, (guest_table ? kGuestHeadlines : kMemberHeadlines)[squad_action_], 1);

  const std::uint8_t text_colour = ui::UiColorRamp(palette, 6, 0.8);
  if (squad_action_ == 1 && !guest_) {
    for (std::int32_t i = 0; i < 4; ++i) {
      const std::int32_t top = 88 + 48 * i;
      canvas.DrawColoredText(*assets_, 1, 205, top - 13, kSquadFieldLabels[i], 1);
      const ui::UiRect box{205, top, 590, top + 22};
      canvas.FillRect(box, ui::UiColorRamp(palette, 17, 0.2));
      canvas.DrawBevel(box, 1, true);
      const std::string& field = squad_fields_[static_cast<std::size_t>(i)];
      // Shows the tail of a long text so that the end being typed stays in view: of 100
      // characters, those from index 38 on appear.
      std::string shown = field.size() > kSquadFieldShown ? field.substr(field.size() - kSquadFieldShown) : field;
      if (squad_field_ == i) shown += '|';
      // One scope per field: each box must be intersected with the page's clip, not with the box
      // of the field before, which would leave nothing.
      ui::UiClipScope clip(canvas);
      canvas.SetClip(ui::IntersectRect(canvas.Clip(), box));
      canvas.DrawColoredText(*assets_, 1, 209, top + 6, shown, ui::UiColorRamp(palette, 17, 0.8));
    }
    DrawButton(canvas, {205, 298, 250, 313}, "Okay!", false);
    DrawButton(canvas, {270, 298, 313, 313}, "Clear", false);
  } else {
    // Actions 2 and 3 keep this default. The guest test comes first, so a guest reads the same
    // text for all six actions.
    const char* text = kNotInSquad;
    if (guest_) {
      text = kGuestText;
    } else if (squad_action_ == 0) {
      text = kNoSquadServices;
    } else if (squad_action_ == 4) {
      text = kResignText;
    } else if (squad_action_ == 5) {
      text = kDisbandText;
    }
    const std::vector<std::string> lines = ui::WrapDocumentColumns(text, 65);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      canvas.DrawColoredText(*assets_, 1, 205, 75 + 10 * static_cast<std::int32_t>(k), lines[k], text_colour);
    }
  }
  if (!squad_message_.empty()) {
    const std::vector<std::string> lines = ui::WrapDocumentColumns(squad_message_, 65);
    // Starts just below the form's buttons, which end at y = 313.
    for (std::size_t k = 0; k < lines.size(); ++k) {
      canvas.DrawColoredText(*assets_, 1, 205, 316 + 10 * static_cast<std::int32_t>(k), lines[k], text_colour);
    }
  }
}

void InfoPages::DrawStatisticsPage(ui::UiCanvas& canvas, std::uint64_t now) {
  const ui::UiPalette& palette = assets_->Palette();
  canvas.DrawStripMap(assets_->StripMapOrEmpty("blankscreen_skeleton"), 0, 0);
  DrawCentred(canvas, 2, 320, 30,
              (show_current_ ? "Current Game Statistics: " : "Overall Character Statistics: ") + stats_handle_, 1);

  // The last stored reply stays on show while a newer one is awaited; without one the area stays
  // blank and only the status line speaks.
  if (const auto entry = stats_store_.find({stats_handle_, show_current_}); entry != stats_store_.end()) {
    ui::UiClipScope clip(canvas);
    canvas.SetClip(ui::IntersectRect(canvas.Clip(), {45, 55, 624, 401}));
    const std::uint8_t row_colour = ui::UiColorRamp(palette, 6, 0.8);
    std::int32_t x = 55;
    std::int32_t y = 60;
    bool at_column_top = true;
    // The pairs are read in order as layout commands. Keys without a dollar sign are rows of name
    // and value; a dollar key with no branch here, such as "$NAME", draws nothing.
    for (const auto& [key, value] : entry->second) {
      if (key == "$NEXT_COL") {
        x = 350;
        y = 60;
        at_column_top = true;
      } else if (key == "$CTRL") {
        for (const std::string& line : ui::WrapDocumentColumns(value, 90)) {
          canvas.DrawColoredText(*assets_, 1, x, y, line, 1);
          y += 10;
        }
        // Leaves the loop over the pairs, so whatever follows a "$CTRL" entry is not drawn.
        break;
      } else if (key == "$CATEGORY") {
        // A blank line parts a category from the rows above, but not at the top of a column. With
        // a category at 60 and one row at 70, the next category lands at 90.
        if (!at_column_top) y += 10;
        canvas.DrawColoredText(*assets_, 1, x, y, value, 1);
        y += 10;
        at_column_top = false;
      } else if (key == "$LABEL") {
        canvas.DrawColoredText(*assets_, 1, x + 150, y, value, 1);
        y += 10;
        at_column_top = false;
      } else if (!key.starts_with('$')) {
        canvas.DrawColoredText(*assets_, 1, x, y, key, row_colour);
        canvas.DrawColoredText(*assets_, 1, x + 150, y, value, row_colour);
        y += 10;
        at_column_top = false;
      }
    }
  }

  // Checked only while this page is drawn, so an overdue request fails at the next draw. A request
  // made at 5000 fails on the first draw after 15000. Comparing the times first keeps the unsigned
  // difference from wrapping when the clock is behind the request.
  if (request_time_ != 0 && now > request_time_ && now - request_time_ > kStatsTimeoutMs) {
    status_text_ = kStatusFailed;
    request_time_ = 0;
    status_time_ = now;
  }
  // Comes after the timeout check so that a failure shows its own text in the same frame.
  DrawStatusLine(canvas, now);

  DrawButton(canvas, {382, 430, 425, 443}, "Reload", false);
  DrawButton(canvas, {430, 430, 479, 443}, "Current", show_current_);
  DrawButton(canvas, {484, 430, 533, 443}, "Overall", !show_current_);
}

void InfoPages::DrawStatusLine(ui::UiCanvas& canvas, std::uint64_t now) {
  // A clock behind the status time counts as no time elapsed, instead of wrapping to a huge value
  // that would show the whole line at once.
  const std::uint64_t elapsed = now > status_time_ ? now - status_time_ : 0;
  for (std::size_t i = 0; i < status_text_.size(); ++i) {
    // Letter i starts at 25 * (i + 1) ms. At 100 ms letters 0 to 2 are visible, the first at (100
    // - 25) / 200 = 0.375; letter 3 is due only then, and the loop stops because later letters
    // start later still.
    const std::uint64_t due = kStatusDelayMs * (i + 1);
    if (elapsed <= due) break;
    const std::uint8_t colour = ui::UiColorRamp(assets_->Palette(), 6, StatusLevel(elapsed - due));
    canvas.DrawColoredText(*assets_, 1, 382 + 6 * static_cast<std::int32_t>(i), 410,
                           std::string_view(&status_text_[i], 1), colour);
  }
}

void InfoPages::DrawTeamResourcesPage(ui::UiCanvas& canvas, const GameSession* session) {
  const ui::UiPalette& palette = assets_->Palette();
  std::int32_t team = session != nullptr ? session->LocalTeam() : 0;
  // From here on the team is 0, 1 or 2 and can index the totals and the order table; 0 also means
  // that no team is selected.
  if (team != 1 && team != 2) team = 0;
  const TeamResourceCounts counts = session != nullptr ? CountTeamResources(session->entities) : TeamResourceCounts{};

  DrawCentred(canvas, 3, 398, 19, team != 0 ? TeamNameOrNeutral(session, team) : "Team", 1);
  DrawCentred(canvas, 3, 398, 39, "Resources", 1);
  if (team != 0) {
    canvas.DrawImage(assets_->ImageOrEmpty(team == 1 ? "red_crest" : "blue_crest"), 13, 14, 0, 1.0f,
                     ui::kUiImageOpaque);
    canvas.DrawColoredText(*assets_, 1, 470, 101, "   Total", 1);
    const std::uint8_t head = ui::UiColorRamp(palette, 1, 0.9);
    canvas.DrawColoredText(*assets_, 1, 254, 111, "Resource", head);
    canvas.DrawColoredText(*assets_, 1, 350, 111, "Count", head);
    canvas.DrawColoredText(*assets_, 1, 410, 111, "Value", head);
    canvas.DrawColoredText(*assets_, 1, 470, 111, "   Value", head);
    canvas.DrawColoredText(*assets_, 1, 530, 111, "Percent", head);

    const auto m = static_cast<std::size_t>(team);
    const double team_total = counts.total[m];
    const std::uint8_t label_colour = TeamColour(palette, team);
    const std::uint8_t figure_colour = ui::UiColorRamp(palette, 17, 0.6);
    std::int32_t y = 131;
    for (std::size_t row = 0; row < kTeamResourceRows; ++row) {
      const std::uint32_t n = counts.count[row][m];
      const std::int32_t type = TeamResourceType(row);
      const double value = UnitValue(type);
      const double sum = n * value;
      // Sixteen glyphs of 6 pixels fill the 96 pixels up to the count column at 350.
      canvas.DrawColoredText(*assets_, 1, 254, y, TeamResourceLabel(row).substr(0, 16), label_colour);
      canvas.DrawColoredText(*assets_, 1, 350, y, PadLeft(std::to_string(n), 3), figure_colour);
      canvas.DrawColoredText(*assets_, 1, 410, y, PadLeft(FormatFixed(value, 0), 5), figure_colour);
      canvas.DrawColoredText(*assets_, 1, 470, y, PadLeft(FormatFixed(sum, 0), 8), figure_colour);
      // With no value in play the percent column stays empty, which also avoids a division by
      // zero.
      if (team_total >= 1.0) {
        canvas.DrawColoredText(*assets_, 1, 530, y, PadLeft(FormatFixed(sum * 100.0 / team_total, 2), 6),
                               figure_colour);
      }
      // Wider gaps set the vehicles, the weapons and the cargo apart.
      y += type == 0 || type == 1 || type == 10 || type == 19 ? 21 : 11;
    }
  } else {
    DrawCentred(canvas, 1, 398, 111, "No information is available because you haven't selected a team.",
                ui::UiColorRamp(palette, 6, 1.0));
  }

  DrawCentred(canvas, 1, 76, 178, "Resource Summary", TeamColour(palette, team));
  canvas.FillRect({11, 189, 144, 190}, ui::UiColorRamp(palette, 17, 0.6));
  // The row is the viewer's team, which comes first in its own list. Team 1 sees 1, 2, 0; the
  // neutral share is last for both teams and first for a viewer without one.
  const std::int32_t order[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 1, 0}};
  const double all = counts.total[0] + counts.total[1] + counts.total[2];
  const std::int32_t tops[3] = {208, 288, 370};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::int32_t t = order[team][k];
    const std::int32_t top = tops[k];
    const std::uint8_t colour = TeamColour(palette, t);
    DrawCentred(canvas, 1, 77, top, TeamNameOrNeutral(session, t), colour);
    const ui::UiRect box{12, top + 15, 142, top + 56};
    canvas.FillRect(box, ui::UiColorRamp(palette, TeamBoxRamp(t), 0.15));
    canvas.DrawBevel(box, TeamBoxRamp(t), true);
    const std::string value = FormatFixed(counts.total[static_cast<std::size_t>(t)], 0);
    // Aligns the figure to end at x = 65: five digits start at 35. The share below is set the same
    // way, and both captions begin at 80.
    canvas.DrawColoredText(*assets_, 1, 65 - 6 * Length(value), top + 23, value, colour);
    canvas.DrawColoredText(*assets_, 1, 80, top + 23, "Value", 1);
    if (all >= 1.0) {
      const std::string share = FormatFixed(counts.total[static_cast<std::size_t>(t)] * 100.0 / all, 2);
      canvas.DrawColoredText(*assets_, 1, 65 - 6 * Length(share), top + 38, share, colour);
      canvas.DrawColoredText(*assets_, 1, 80, top + 38, "Percent", 1);
    }
  }
  // Drawn after the figures, so it lies over them; the squad and statistics pages lay theirs down
  // first.
  canvas.DrawStripMap(assets_->StripMapOrEmpty("team_resources_skeleton"), 0, 0);
}

void InfoPages::DrawUnitsBriefingPage(ui::UiCanvas& canvas) {
  const ui::UiPalette& palette = assets_->Palette();
  canvas.DrawImage(assets_->ImageOrEmpty("units_briefing_grid_left"), 71, 75, 0, 1.0f, ui::kUiImageOpaque);
  canvas.DrawImage(assets_->ImageOrEmpty("units_briefing_grid"), 362, 75, 0, 1.0f, ui::kUiImageOpaque);
  // The frame goes over the two grid images but under the title and text that follow.
  DrawBriefingFrame(canvas);
  DrawCentred(canvas, 3, 320, 257, document_.title, 1);
  // A negative type marks a document without a unit, which gets no type and value lines.
  if (document_.entity_type >= 0) {
    canvas.DrawColoredText(*assets_, 1, 40, 414, std::string("Type: ") + UnitKind(document_.entity_type), 1);
    canvas.DrawColoredText(*assets_, 1, 40, 424, "Value: " + FormatFixed(UnitValue(document_.entity_type), 0), 1);
  }

  // Rebuilt at each draw, because scrolling moves the links. Clicks are therefore tested against
  // the areas of the last frame drawn.
  links_.clear();
  const auto line_count = static_cast<std::uint32_t>(document_.lines.size());
  scroll_bar_.SetRange(line_count, kBriefingVisibleLines);
  {
    ui::UiClipScope clip(canvas);
    canvas.SetClip(ui::IntersectRect(canvas.Clip(), {52, 288, 589, 400}));
    const std::uint32_t first = scroll_bar_.FirstVisible();
    // The second test ends the loop early when fewer than 11 lines remain.
    for (std::uint32_t i = first; i < first + kBriefingVisibleLines && i < line_count; ++i) {
      const BriefingLine& line = document_.lines[i];
      const std::int32_t y = 288 + 10 * static_cast<std::int32_t>(i - first);
      std::size_t j = 0;
      // Each pass draws one run of neighbouring characters that share a link, with plain text
      // forming runs under an empty link. The end starts one past the beginning, so the loop
      // always advances. A link broken across lines yields one area for each line.
      while (j < line.size()) {
        std::size_t end = j + 1;
        while (end < line.size() && line[end].link == line[j].link) ++end;
        const auto x = 52 + 6 * static_cast<std::int32_t>(j);
        // The right edge belongs to the area, hence the minus one: characters 10 to 14 cover x
        // from 112 to 141.
        const ui::UiRect area{x, y, x + 6 * static_cast<std::int32_t>(end - j) - 1, y + 9};
        std::string text;
        for (std::size_t c = j; c < end; ++c) text.push_back(line[c].ch);
        const std::string& target = line[j].link;
        std::uint8_t colour = ui::UiColorRamp(palette, 1, 0.8);
        if (!target.empty()) colour = ui::UiColorRamp(palette, 6, PointerIn(area) ? 1.0 : 0.8);
        canvas.DrawColoredText(*assets_, 1, x, y, text, colour);
        if (!target.empty()) links_.push_back({area, target});
        j = end;
      }
    }
  }
  // Must follow the end of the clip scope: the bar begins at x = 591, outside the text's clip,
  // which ends at 589.
  scroll_bar_.Draw(canvas);
}

void InfoPages::DrawBriefingFrame(ui::UiCanvas& canvas) {
  canvas.DrawStripMap(assets_->StripMapOrEmpty("units_briefing_skeleton"), 0, 0);
  DrawCentred(canvas, 1, 480, 17, kCategoryTitles[category_ < 4 ? category_ : 0], 1);
  for (std::uint32_t c = 0; c < 4; ++c) {
    // The selected category and the one under the pointer look the same, both at full brightness.
    const bool lit = c == category_ || PointerIn({kCategoryX[c], 9, kCategoryX[c] + 79, 32});
    canvas.DrawImage(assets_->ImageOrEmpty(std::string("units_briefing_button_") + kCategoryButtons[c]), kCategoryX[c],
                     9, 0, lit ? 1.0f : 0.6f, ui::kUiImageZeroKey);
  }
  // Dimmed when there is nowhere to go; a click on it is still taken but opens nothing.
  canvas.DrawImage(assets_->ImageOrEmpty("units_briefing_button_prev"), 10, 204, 0,
                   document_.previous_link.empty() ? 0.35f : 1.0f, ui::kUiImageZeroKey);
  canvas.DrawImage(assets_->ImageOrEmpty("units_briefing_button_next"), 574, 205, 0,
                   document_.next_link.empty() ? 0.35f : 1.0f, ui::kUiImageZeroKey);
}

}  // namespace quorvel::client::frontend
