/*
 * Draws what lies over the cockpit's view of the world, the current target and the map markers,
 * and runs a small dialog for editing one marker. DrawTargetOverlay projects the target through
 * the snapshot's camera, then draws either a bracket with bars or an arrow towards it; both paths
 * hand the same label lines to DrawTargetLabel. The drawing functions keep nothing between calls,
 * and those that narrow the clip do so under a UiClipScope. MarkerDialog does hold state: Open
 * fills it, HandleEvent edits the copy and reports the outcome, and Draw shows it. HandleEvent and
 * Draw repeat the same offsets from the dialog's origin, so they must change together.
 */
#include "ui/hud/target_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/shade_index_table.h"
#include "ui/hud/hud.h"
#include "ui/hud/radar.h"
#include "ui/scroll_bar.h"

namespace quorvel::client::ui {
namespace {

// Serves the uplink slot as well as the contact's team, so slots 1 and 2 take the team colours.
// Team 2 uses ramp 10 here, whereas TeamRamp gives 11 for radar marks; the two are not
// interchangeable.
std::uint8_t TeamColour(std::int64_t team) {
  if (team == 1) return UiRampOffset(15, 0.2);
  if (team == 2) return UiRampOffset(10, 0.15);
  return UiRampOffset(1, 0.0);
}

// All four edges count as inside, so a rectangle's own corner coordinates can be passed unchanged.
bool Inside(UiPoint p, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
}

}  // namespace

// Maps a fraction of a ramp to a palette index. In a ramp of 16 entries, 0.25 gives step 4, while
// 1.0 gives step 16, which is held to the last entry, 15.
std::uint8_t UiRampOffset(std::int32_t ramp, double offset) {
  if (ramp < 0 || ramp >= kUiRampCount) throw std::invalid_argument("Invalid UI color ramp");
  const data::PaletteRamp& r = data::kPaletteRamps[static_cast<std::size_t>(ramp)];
  // The clamp comes before the cast because converting an out-of-range double to int is undefined.
  // A NaN or infinite offset selects the ramp's first entry, as a negative one does after the
  // second clamp.
  const int step = std::isfinite(offset) ? static_cast<int>(std::clamp(r.count * offset, -1.0, 1e6)) : 0;
  return static_cast<std::uint8_t>(r.first + std::clamp(step, 0, r.count - 1));
}

// Switches from metres to kilometres at 2000, so 2500 reads "2.50km". NaN fails the comparison and
// ends up as "0m" through PixelOf. The caps on both branches bound the digits, so the text fits
// its buffer.
std::string TargetDistanceText(const TargetInfo& t) {
  char text[64];
  if (t.distance >= 2000.0f) {
    std::snprintf(text, sizeof text, "%.2fkm", static_cast<double>(std::min(t.distance, 1e9f)) / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%dm", PixelOf(t.distance));
  }
  std::string out = text;
  // A negative count means no hit points are shown; zero still prints "0hp".
  if (t.show_hit_points && t.contact.hit_points >= 0) out += " " + std::to_string(t.contact.hit_points) + "hp";
  return out;
}

// Lines are in drawing order, top to bottom. Kind and distance are always present, so the list has
// two to five entries, and callers use its size to place the label.
std::vector<TargetLabelLine> TargetLabelLines(const TargetInfo& t) {
  std::vector<TargetLabelLine> lines;
  if (!t.pilot_name.empty()) lines.push_back({t.pilot_name, UiRampOffset(1, 0.0), t.pilot_tag});
  lines.push_back({t.kind_name, TeamColour(t.contact.team), {}});
  if (!t.uplink_text.empty()) lines.push_back({t.uplink_text, TeamColour(t.uplink_slot), {}});
  if (!t.cargo_text.empty()) lines.push_back({t.cargo_text, UiRampOffset(14, 0.13), {}});
  lines.push_back({TargetDistanceText(t), t.line_of_sight ? UiRampOffset(6, 0.25) : UiRampOffset(1, 0.25), {}});
  return lines;
}

// Apparent radius in pixels: focal 320, radius 10 and distance 99.2 give 3200 / 100 = 32. The
// added 0.8 keeps the divisor above zero at distance 0, where the result, 4000, is held to 60. NaN
// would pass through the clamp, hence the separate test.
float TargetBracketHalfSize(const TargetInfo& t, double focal) {
  const double d = focal * t.model_radius / (static_cast<double>(t.distance) + 0.8);
  return std::isnan(d) ? 8.0f : static_cast<float>(std::clamp(d, 8.0, 60.0));
}

void DrawShadowedLabel(UiCanvas& canvas, UiAssets& assets, std::int32_t font, UiPoint p, std::string_view text,
                       std::uint8_t colour) {
  // The shadow goes first, one pixel right and down, so that the coloured text covers it where
  // they overlap.
  canvas.DrawColoredText(assets, font, p.x + 1, p.y + 1, text, 0);
  canvas.DrawColoredText(assets, font, p.x, p.y, text, colour);
}

void DrawTargetLabel(UiCanvas& canvas, UiAssets& assets, const std::vector<TargetLabelLine>& lines, UiPoint p) {
  const UiGlyphSize cell = assets.GlyphSizeOrZero(1);
  const auto count = static_cast<std::int32_t>(lines.size());
  // Only canvases wider than 640 move the label to fit the clip; at 640 or less it stays where the
  // caller put it and may be cut off.
  if (canvas.Width() > 640) {
    std::int32_t widest = 0;
    for (const TargetLabelLine& line : lines) {
      // Both texts, half a cell between them if there is a second one, and one pixel for the
      // shadow. With cells 6 wide, 5 and 3 characters need 48 + 3 + 1 = 52.
      const std::int32_t w = (TextLength(line.text) + TextLength(line.secondary)) * cell.width +
                             (line.secondary.empty() ? 0 : cell.width / 2) + 1;
      widest = std::max(widest, w);
    }
    const UiRect& clip = canvas.Clip();
    // With a clip of 0..799 and a width of 52, x stops at 748, so the last column used is 799. The
    // inner max handles a label larger than the clip: its left or top edge then stays visible.
    p.x = std::min(std::max(p.x, clip.x0), std::max(clip.x0, clip.x1 - widest + 1));
    p.y = std::min(std::max(p.y, clip.y0), std::max(clip.y0, clip.y1 - count * cell.height));
  }
  for (const TargetLabelLine& line : lines) {
    DrawShadowedLabel(canvas, assets, 1, p, line.text, line.colour);
    if (!line.secondary.empty()) {
      DrawShadowedLabel(canvas, assets, 1, {p.x + cell.width / 2 + cell.width * TextLength(line.text), p.y},
                        line.secondary, UiRampOffset(6, 0.25));
    }
    p.y += cell.height;
  }
}

// The arrow lies on a circle around the middle of the view: its tip is 180 pixels out, its tail
// 108, and the label sits at the tail. A non-finite direction draws neither arrow nor label.
void DrawEdgeArrow(UiCanvas& canvas, UiAssets& assets, const ProjectedPoint& projection,
                   const std::vector<TargetLabelLine>& lines, std::uint8_t colour) {
  const float r = projection.right;
  const float u = projection.up;
  if (!std::isfinite(r) || !std::isfinite(u)) return;
  double a;
  // Handles the vertical directions and also the case where both parts are zero, for which atan2
  // would give 0 and point right; here the arrow points up.
  if (r == 0.0f) {
    a = u >= 0.0f ? 1.5707963270715 : -1.5707963270715;
  } else {
    a = std::atan2(u, r);
  }
  const double c = std::cos(a);
  const double s = std::sin(a);
  const std::uint32_t centre = canvas.Width() / 2;  // a whole pixel
  const double cx = static_cast<double>(centre);
  // Sines are subtracted because screen rows grow downwards while `up` grows upwards.
  const double ax = cx + 180.0 * c, ay = 180.0 - 180.0 * s;
  const double bx = cx + 108.0 * c, by = 180.0 - 108.0 * s;
  const UiPoint tip{PixelOf(ax), PixelOf(ay)};
  canvas.PlotLine(tip, {PixelOf(bx), PixelOf(by)}, colour);
  // The angles are 1.1 and 0.9 times pi, so each barb runs 12 pixels back from the tip, 18 degrees
  // to either side of the shaft.
  for (const double b : {3.4557519195573, 2.8274333887287}) {
    canvas.PlotLine(tip, {PixelOf(ax + 12.0 * std::cos(a + b)), PixelOf(ay - 12.0 * std::sin(a + b))}, colour);
  }
  const UiGlyphSize cell = assets.GlyphSizeOrZero(1);
  std::int32_t widest = 0;
  for (const TargetLabelLine& line : lines) widest = std::max(widest, cell.width * TextLength(line.text));
  // The share of the label placed left of and above the tail, so that it stays on the inner side.
  // Pointing right, c = 1 gives 1.21, held to 1, and the label ends at the tail; pointing left
  // gives 0 and it starts there; pointing up centres it horizontally and hangs it below the tail.
  const double hx = std::clamp((c + 0.7071067811865476) / 1.4142135623730951, 0.0, 1.0);
  const double hy = std::clamp((0.7071067811865476 - s) / 1.4142135623730951, 0.0, 1.0);
  DrawTargetLabel(canvas, assets, lines,
                  {PixelOf(bx - hx * widest), PixelOf(by - hy * static_cast<double>(lines.size()) * cell.height)});
}

// Draws two strokes at each corner, 15.5% of the side's length rounded up: a box 65 pixels wide
// gets 10.075, so 11. The corners are inclusive, hence the + 1.
void DrawTargetBracket(UiCanvas& canvas, const UiRect& b, std::uint8_t colour) {
  const auto mx = std::max(1, static_cast<std::int32_t>(std::ceil((b.x1 - b.x0 + 1) * 0.155)));
  const auto my = std::max(1, static_cast<std::int32_t>(std::ceil((b.y1 - b.y0 + 1) * 0.155)));
  canvas.PlotLine({b.x0, b.y0}, {b.x0 + mx, b.y0}, colour);
  canvas.PlotLine({b.x0, b.y0}, {b.x0, b.y0 + my}, colour);
  canvas.PlotLine({b.x1, b.y0}, {b.x1 - mx, b.y0}, colour);
  canvas.PlotLine({b.x1, b.y0}, {b.x1, b.y0 + my}, colour);
  canvas.PlotLine({b.x0, b.y1}, {b.x0 + mx, b.y1}, colour);
  canvas.PlotLine({b.x0, b.y1}, {b.x0, b.y1 - my}, colour);
  canvas.PlotLine({b.x1, b.y1}, {b.x1 - mx, b.y1}, colour);
  canvas.PlotLine({b.x1, b.y1}, {b.x1, b.y1 - my}, colour);
}

void DrawTargetBar(UiCanvas& canvas, const UiRect& rect, float value, bool horizontal) {
  canvas.FillRect(rect, 14);
  // NaN is treated as empty, and an empty bar shows just its background.
  const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
  if (v == 0.0f) return;
  const std::uint8_t colour = UiRampOffset(v > 0.7f ? 6 : (v > 0.35f ? 19 : 15), 0.25);
  if (horizontal) {
    canvas.FillRect({rect.x0, rect.y0 + 1,
                     rect.x0 + static_cast<std::int32_t>(static_cast<float>(rect.x1 - rect.x0) * v), rect.y1 - 1},
                    colour);
  } else {
    // Grows upwards from the bottom: y0 - y1 is negative, so with rows 100 to 164 and a value of
    // 0.5 the fill starts at 164 - 32 = 132.
    canvas.FillRect({rect.x0 + 1, rect.y1 + static_cast<std::int32_t>(static_cast<float>(rect.y0 - rect.y1) * v),
                     rect.x1 - 1, rect.y1},
                    colour);
  }
}

void DrawTargetOverlay(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s) {
  UiClipScope restore(canvas);
  const auto w = static_cast<std::int32_t>(canvas.Width());
  // Limits drawing to the top 360 rows. Intersecting with the current clip means a narrower one
  // set by the caller still holds.
  canvas.SetClip(IntersectRect(canvas.Clip(), {0, 0, w - 1, 359}));
  const UiGlyphSize cell = assets.GlyphSizeOrZero(1);
  if (s.target) {
    const TargetInfo& t = *s.target;
    const ProjectedPoint p =
        ProjectPoint({t.contact.position[0], t.contact.position[1], t.contact.position[2]}, s.camera);
    const float d = TargetBracketHalfSize(t, s.camera.focal);
    const std::int32_t ramp = t.contact.team == 1 ? 15 : (t.contact.team == 2 ? 10 : 1);
    const std::uint8_t colour = UiRampOffset(ramp, !t.line_of_sight ? 0.5 : (t.contact.team == 1 ? 0.13 : 0.0));
    const std::vector<TargetLabelLine> lines = TargetLabelLines(t);
    const float sx = p.screen_x;
    const float sy = p.screen_y;
    // Chooses the bracket as soon as part of its square reaches the view, not just its centre:
    // with d = 20, sx = -15 still gets a bracket and sx = -25 gets the arrow. A depth that is
    // zero, negative or NaN also leads to the arrow.
    if (p.depth > 0.0f && std::isfinite(sx) && std::isfinite(sy) && sx + d >= 0.0f && sx - d < static_cast<float>(w) &&
        sy + d >= 0.0f && sy - d < 360.0f) {
      // The half size is truncated once and applied to a single centre pixel, so the box is always
      // 2k + 1 pixels on a side and symmetrical.
      const auto k = static_cast<std::int32_t>(d);
      const std::int32_t l = PixelOf(sx) - k, top = PixelOf(sy) - k, r = PixelOf(sx) + k;
      std::int32_t b = PixelOf(sy) + k;
      DrawTargetBracket(canvas, {l, top, r, b}, colour);
      DrawTargetBar(canvas, {l - 6, top, l - 2, b}, t.contact.health, false);
      if (t.lock_count > 0) {
        DrawTargetBracket(canvas, {l + 1, top + 1, r - 1, b - 1}, 45);
        // Lock marks fill columns of three, top to bottom, moving right: i = 4 is column 1, row 1,
        // at x = r + 7, y = top + 6. Since x never decreases, the break at the canvas edge also
        // bounds the loop for a large count.
        for (std::int32_t i = 0; i < t.lock_count; ++i) {
          const std::int32_t x = r + (i / 3) * 5 + 2;
          if (x >= w) break;
          const std::int32_t y = top + (i % 3) * 5 + 1;
          canvas.FillRect({x, y, x + 3, y + 3}, 0);
          canvas.FillRect({x, y, x + 2, y + 2}, 45);
        }
      }
      if (t.contact.type == 25 && t.contact.team == s.own_team && t.contact.energy > 0.0f) {
        DrawTargetBar(canvas, {l, b + 2, r, b + 6}, t.contact.energy, true);
        // Moves the bottom edge past the energy bar, which ends at b + 6, so the label placed next
        // does not cover it.
        b += 8;
      }
      const auto count = static_cast<std::int32_t>(lines.size());
      // The label goes below the bracket if it fits in the 360 rows, otherwise above. Four lines
      // of height 10 fit while b + 1 is under 320.
      const std::int32_t y = b + 1 < 360 - cell.height * count ? b + 1 : top - cell.height * count - 1;
      DrawTargetLabel(canvas, assets, lines, {l, y});
    } else {
      DrawEdgeArrow(canvas, assets, p, lines, colour);
    }
  }
  if (!s.centre_message.empty()) {
    std::string text = s.centre_message;
    for (char& ch : text) {
      // Converts ASCII letters only; other bytes pass unchanged, whatever the locale.
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    // The colour index climbs from 1 to 5 while the age goes from 0 to 250, then stays: an age of
    // 125 gives 0.5 * 4.5 = 2.25, so index 3.
    const double age = std::min(static_cast<double>(s.centre_message_age) / 250.0, 1.0);
    const auto colour = static_cast<std::uint8_t>(1 + std::min(static_cast<int>(age * 0.25 * 18), 17));
    // Keeps the text's place within a centred 640-pixel layout: a canvas 800 wide gives 80 + 126 =
    // 206.
    DrawShadowedLabel(canvas, assets, 1, {(w - 640) / 2 + 126, 348 - cell.height}, text, colour);
  }
}

// `size` is the distance from the centre to the icon's outer edge, truncated to whole pixels. A
// kind outside 0 to 3 draws nothing.
void DrawMarkerIcon(UiCanvas& canvas, std::int32_t kind, UiPoint c, float size, std::uint8_t colour) {
  const auto n = static_cast<std::int32_t>(size);
  const std::int32_t x = c.x, y = c.y;
  switch (kind) {
    case 0: {
      // Four corner angles whose strokes cover the outer quarter: at size 20 they run from 15 to
      // 20.
      const auto q = static_cast<std::int32_t>(0.75f * size);
      for (const std::int32_t sx : {-1, 1}) {
        for (const std::int32_t sy : {-1, 1}) {
          canvas.PlotLine({x + q * sx, y + n * sy}, {x + n * sx, y + n * sy}, colour);
          canvas.PlotLine({x + n * sx, y + n * sy}, {x + n * sx, y + q * sy}, colour);
        }
      }
      break;
    }
    case 1: {
      // A square with open corners and a tick outwards from each side. At size 20 the sides lie 10
      // from the centre and reach 7 each way, and the ticks run from 10 to 20.
      const auto f = static_cast<std::int32_t>(size / 2.0f);
      const auto g = static_cast<std::int32_t>(size / 2.0f * 0.7f);
      for (const std::int32_t l : {-1, 1}) {
        canvas.PlotLine({x - g, y + f * l}, {x + g, y + f * l}, colour);
        canvas.PlotLine({x + f * l, y - g}, {x + f * l, y + g}, colour);
        canvas.PlotLine({x, y + n * l}, {x, y + f * l}, colour);
        canvas.PlotLine({x + n * l, y}, {x + f * l, y}, colour);
      }
      break;
    }
    // Four diagonal strokes from the corners halfway in, leaving the middle open so the marked
    // spot stays visible.
    case 2:
      for (const std::int32_t sx : {-1, 1}) {
        for (const std::int32_t sy : {-1, 1}) {
          canvas.PlotLine({x + n * sx, y + n * sy}, {x + (n / 2) * sx, y + (n / 2) * sy}, colour);
        }
      }
      break;
    case 3: {
      // Four separate bars at the outer edge, each half as long as the full side.
      const auto f = static_cast<std::int32_t>(size / 2.0f);
      for (const std::int32_t s : {-1, 1}) {
        canvas.PlotLine({x - f, y + n * s}, {x + f, y + n * s}, colour);
        canvas.PlotLine({x + n * s, y - f}, {x + n * s, y + f}, colour);
      }
      break;
    }
    default:
      break;
  }
}

void DrawWorldMarkers(UiCanvas& canvas, const HudSnapshot& s, std::int32_t view_height) {
  UiClipScope restore(canvas);
  const auto w = static_cast<std::int32_t>(canvas.Width());
  canvas.SetClip(IntersectRect(canvas.Clip(), {0, 0, w - 1, view_height - 1}));
  for (const HudMarker& m : s.markers) {
    // The range test on the kind must precede the lookup, since the kind indexes marker_kinds.
    if (m.kind < 0 || m.kind > 3 || m.team != s.own_team || !s.marker_kinds[static_cast<std::size_t>(m.kind)]) {
      continue;
    }
    const ProjectedPoint p = ProjectPoint({m.position.x, m.position.y, m.position.z}, s.camera);
    // Written as a negated comparison so that a NaN depth is skipped too.
    if (!(p.depth > 0.0f) || !std::isfinite(p.screen_x) || !std::isfinite(p.screen_y)) continue;
    // Tests the centre alone, so a marker vanishes once its centre leaves the view, and no arrow
    // replaces it.
    if (p.screen_x < 0.0f || p.screen_x >= static_cast<float>(w) || p.screen_y < 0.0f ||
        p.screen_y >= static_cast<float>(view_height)) {
      continue;
    }
    const double dx = static_cast<double>(m.position.x) - s.own_position[0];
    const double dy = static_cast<double>(m.position.y) - s.own_position[1];
    const double dz = static_cast<double>(m.position.z) - s.own_position[2];
    // Full icon size, halved for the call below: focal 320 at distance 439.2 gives 17600 / 440 =
    // 40, so 20 is passed. The limits of 8 and 60 become 4 and 30, and NaN takes the smaller.
    const double size = std::clamp(s.camera.focal * 55.0 / (std::sqrt(dx * dx + dy * dy + dz * dz) + 0.8), 8.0, 60.0);
    DrawMarkerIcon(canvas, m.kind, {PixelOf(p.screen_x), PixelOf(p.screen_y)},
                   std::isnan(size) ? 4.0f : static_cast<float>(size * 0.5), 243);
  }
}

std::string MarkerKindName(std::int32_t kind) {
  switch (kind) {
    case 0:
      return "Target";
    case 1:
      return "Warning";
    case 2:
      return "Crashpoint";
    case 3:
      return "Waypoint";
    default:
      return {};
  }
}

// Kind 2 is shown without its author. The blank line before the comment is added even if the
// comment is empty, so the text ends with one either way.
std::string MarkerInfoText(const server::protocol::MapMarker& m) {
  std::string text = MarkerKindName(m.kind);
  if (!m.title.empty()) text += " \"" + m.title + "\"";
  if (m.kind != 2) text += "\nby " + m.author;
  text += "\n\n" + m.comment;
  if (!m.comment.empty()) text += "\n\n";
  return text;
}

// Edits a copy, so the caller's marker is untouched. Both texts are cut to their limits first, and
// typing starts in the title.
void MarkerDialog::Open(const server::protocol::MapMarker& marker, UiPoint p, std::int32_t area_bottom) {
  edited = marker;
  if (edited->title.size() > kTitleLimit) edited->title.resize(kTitleLimit);
  if (edited->comment.size() > kDescriptionLimit) edited->comment.resize(kDescriptionLimit);
  // Puts the dialog left of the pointer: p.x = 400 gives columns 222 to 389. It is 168 pixels
  // wide, so the limit of 472 makes it end at 639.
  origin.x = std::clamp(p.x - 178, 0, 472);
  // The bottom limit is applied last and wins over the top one: in an area less than 134 high, the
  // origin becomes negative.
  origin.y = std::min(std::max(p.y - 10, 0), area_bottom - 134);
  pointer = p;
  focused_field = 0;
  has_focus = true;
}

// Handled is returned for ignored input as well. Accepting leaves `edited` set so the caller can
// read the result; cancelling clears it, after which calls return Closed until Open runs again.
std::int32_t MarkerDialog::HandleEvent(const UiEvent& e) {
  if (!edited) return kMarkerDialogClosed;
  if (e.kind == UiEventKind::kFocus) {
    has_focus = e.focus;
    return kMarkerDialogHandled;
  }
  // Updated before the focus test, so button highlighting follows the pointer even without focus.
  pointer = {e.x, e.y};
  if (!has_focus) return kMarkerDialogHandled;
  std::string& field = focused_field == 0 ? edited->title : edited->comment;
  const std::size_t limit = focused_field == 0 ? 19 : 255;
  if (e.kind == UiEventKind::kText) {
    bool added = false;
    for (const char ch : e.text) {
      const auto byte = static_cast<unsigned char>(ch);
      // Characters are judged one by one: bytes outside printable ASCII, and those beyond the
      // limit, are dropped while the rest of the text is kept.
      if (byte < 32 || byte > 126 || field.size() >= limit) continue;
      field.push_back(ch);
      added = true;
    }
    return added ? kMarkerDialogChanged : kMarkerDialogHandled;
  }
  if (e.kind != UiEventKind::kKey) return kMarkerDialogHandled;
  if (!e.down) return kMarkerDialogHandled;
  // Comes before the repeat test so that holding the key keeps deleting; the keys below act once
  // per press. Both keys remove the last character, as the caret is always at the end.
  if (e.key == kUiKeyBackspace || e.key == kUiKeyDelete) {
    if (field.empty()) return kMarkerDialogHandled;
    field.pop_back();
    return kMarkerDialogChanged;
  }
  if (e.repeat) return kMarkerDialogHandled;
  if (e.key == kUiKeyEscape) {
    edited.reset();
    return kMarkerDialogCancelled;
  }
  if (e.key == kUiKeyTab) {
    focused_field = 1 - focused_field;
    return kMarkerDialogHandled;
  }
  if (e.key == kUiKeyMouse1) {
    const UiPoint p{e.x, e.y};
    const std::int32_t ox = origin.x, oy = origin.y;
    if (Inside(p, ox + 4, oy + 18, ox + 163, oy + 31)) {
      focused_field = 0;
    } else if (Inside(p, ox + 4, oy + 50, ox + 163, oy + 103)) {
      focused_field = 1;
    } else if (Inside(p, ox + 4, oy + 110, ox + 41, oy + 123)) {
      return kMarkerDialogAccepted;
    } else if (Inside(p, ox + 42, oy + 110, ox + 85, oy + 123)) {
      edited.reset();
      return kMarkerDialogCancelled;
    }
  }
  return kMarkerDialogHandled;
}

void MarkerDialog::Draw(UiCanvas& canvas, UiAssets& assets, std::uint64_t now) const {
  if (!edited) return;
  const std::int32_t x = origin.x, y = origin.y;
  const UiRect box{x, y, x + 167, y + 133};
  canvas.FillRectAlpha(box, 0, 204);
  canvas.DrawBevel(box, 1, true);
  canvas.DrawColoredText(assets, 1, x + 8, y + 6, "Marker name:", 220);
  canvas.DrawColoredText(assets, 1, x + 8, y + 38, "Description:", 220);
  const UiPalette& palette = canvas.Palette();
  for (std::int32_t i = 0; i < 2; ++i) {
    const UiRect field = i == 0 ? UiRect{x + 4, y + 18, x + 163, y + 31} : UiRect{x + 4, y + 50, x + 163, y + 103};
    canvas.FillRect(field, UiColorRamp(palette, 1, focused_field == i ? 0.5 : 0.25));
    canvas.DrawBevel(field, 1, false);
    const std::string& text = i == 0 ? edited->title : edited->comment;
    std::vector<std::string> pieces;
    // Wraps at 25 characters regardless of words; at 6 pixels each that is 150, within the 152
    // columns of the text clip.
    for (std::size_t at = 0; at < text.size(); at += 25) pieces.push_back(text.substr(at, 25));
    // Empty text still needs one piece, because the caret is placed from pieces.back().
    if (pieces.empty()) pieces.emplace_back();
    const std::size_t shown = std::min<std::size_t>(pieces.size(), i == 0 ? 1 : 5);
    // Shows the end of the text, where typing happens: 130 characters make 6 pieces, so a
    // description starts at piece 1 and its first 25 characters scroll out of sight.
    const std::size_t first = pieces.size() - shown;
    {
      // The scope ends before the caret is drawn. After a full row of 25 characters the caret
      // covers x + 158 to x + 162, which this clip would cut at x + 159.
      UiClipScope restore(canvas);
      canvas.SetClip(IntersectRect(canvas.Clip(), {x + 8, field.y0 + 2, x + 159, field.y1 - 2}));
      for (std::size_t k = 0; k < shown; ++k) {
        canvas.DrawColoredText(assets, 1, x + 8, field.y0 + 2 + 10 * static_cast<std::int32_t>(k), pieces[first + k],
                               72);
      }
    }
    if (focused_field == i && has_focus) {
      const std::int32_t cx = x + 8 + 6 * TextLength(pieces.back());
      const std::int32_t cy = field.y0 + 2 + 10 * static_cast<std::int32_t>(shown - 1);
      canvas.FillRect({cx, cy, cx + 4, cy + 9}, UiColorRamp(palette, 6, PulseLevel(now)));
    }
  }
  const UiRect okay{x + 4, y + 110, x + 41, y + 123};
  const UiRect cancel{x + 42, y + 110, x + 85, y + 123};
  for (const UiRect& button : {okay, cancel}) {
    // Uses the same inclusive test as the click, so the highlighted button is the one a press
    // would hit.
    const bool over = Inside(pointer, button.x0, button.y0, button.x1, button.y1);
    canvas.FillRect(button, UiColorRamp(palette, 1, over ? 0.5 : 0.25));
    canvas.DrawBevel(button, 1, true);
  }
  canvas.DrawColoredText(assets, 1, x + 8, y + 112, "Okay!", 220);
  canvas.DrawColoredText(assets, 1, x + 46, y + 112, "Cancel", 220);
}

}  // namespace quorvel::client::ui
