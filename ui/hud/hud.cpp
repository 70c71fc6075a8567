/*
 * Paints the in-game overlay from one HudSnapshot, back to front, so later calls cover earlier
 * ones. DrawHud places the message panel for the canvas width, then either draws straight onto a
 * canvas up to 640 wide or hands over to DrawWideHud. The wide path draws several 640-wide parts
 * on one reused layer and copies them to the left, the middle or the right. Between frames the Hud
 * keeps that layer, the message panel and the queue of info messages with its timing.
 */
#include "ui/hud/hud.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "renderer/frame_profiler.h"
#include "ui/hud/radar.h"
#include "ui/hud/target_overlay.h"
#include "ui/text_wrap.h"
#include "ui/ui_data_faults.h"
#include "world/zoom_optics.h"

namespace quorvel::client::ui {
namespace {

constexpr std::uint32_t kHudDrawSection = 23;
constexpr std::int32_t kLayerWidth = 640;

std::int32_t OwnTeamRamp(std::int32_t team) { return team == 2 ? 11 : 15; }
const char* TeamSuffix(std::int32_t team) { return team == 2 ? "blue" : "red"; }

std::uint8_t Ramp(const UiCanvas& canvas, std::int32_t ramp, double level) {
  return UiColorRamp(canvas.Palette(), ramp, level);
}

void Image(UiCanvas& canvas, UiAssets& assets, const std::string& name, std::int32_t x, std::int32_t y,
           std::int32_t mode = kUiImageZeroKey) {
  canvas.DrawImage(assets.ImageOrEmpty(name), x, y, 0, 1.0f, mode);
}

std::int32_t ImageWidth(const data::Bitmap& b) {
  return b.levels.empty() ? 0 : static_cast<std::int32_t>(b.levels[0].width);
}
std::int32_t ImageHeight(const data::Bitmap& b) {
  return b.levels.empty() ? 0 : static_cast<std::int32_t>(b.levels[0].height);
}

// Pixel length of a bar for a 0..1 value, cut to whole pixels: 0.5 of 217 gives 108. NaN is turned
// into 0 first, because std::clamp would pass it on and the cast of NaN to an integer is
// undefined.
std::int32_t BarLength(float value, float length) {
  const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
  return static_cast<std::int32_t>(v * length);
}

void DrawGauge(UiCanvas& canvas, UiAssets& assets, const char* name, std::int32_t image_x, std::int32_t bar_x,
               float value, std::int32_t ramp) {
  Image(canvas, assets, name, image_x, 1);
  canvas.FillRect({bar_x, 4, bar_x + 217, 6}, Ramp(canvas, ramp, 0.5));
  const std::int32_t n = BarLength(value, 217.0f);
  // Rectangles include their last column, so a length of 0 would still paint one; hence the test.
  if (n != 0) canvas.FillRect({bar_x, 4, bar_x + n, 6}, Ramp(canvas, ramp, 1.0));
}

// Draws ticks around (54.5, 397.5), one for every 45 degrees except i = 4, where a small N-shaped
// mark stands instead. Angles are in radians, and sines are subtracted because screen y grows
// downwards. With heading 0 the mark sits at x = 4, straight left of the centre.
void DrawCompass(UiCanvas& canvas, const HudSnapshot& s) {
  const std::uint8_t colour = Ramp(canvas, 17, 1.0);
  const double heading = s.own_angles[2];
  auto point = [](double x, double y) { return UiPoint{PixelOf(x), PixelOf(y)}; };
  for (int i = 0; i < 8; ++i) {
    if (i == 4) continue;
    const double a = i * std::numbers::pi * 0.25 - heading;
    const double inner = 44.5;
    const double outer = 44.5 + (i % 2 == 1 ? 3.63 : 6.6);
    canvas.PlotLine(point(54.5 + std::cos(a) * inner, 397.5 - std::sin(a) * inner),
                    point(54.5 + std::cos(a) * outer, 397.5 - std::sin(a) * outer), colour);
  }
  const double b = std::numbers::pi - heading;
  const double c = std::cos(b);
  const double sn = std::sin(b);
  const double x = 54.5 + 50.5 * c;
  const double y = 397.5 - 50.5 * sn;
  const double ox = x - 2.5 * sn, oy = y - 2.5 * c;
  const double rx = x + 2.5 * sn, ry = y + 2.5 * c;
  const UiPoint o = point(ox, oy);
  const UiPoint r = point(rx, ry);
  const UiPoint m = point(ox - 6 * c, oy + 6 * sn);
  const UiPoint u = point(rx - 6 * c, ry + 6 * sn);
  canvas.PlotLine(m, o, colour);
  canvas.PlotLine(o, u, colour);
  canvas.PlotLine(u, r, colour);
}

void DrawCounterStrip(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s) {
  constexpr std::uint8_t kColour = 222;
  canvas.DrawColoredText(assets, 1, 115, 466, "Kills", kColour);
  canvas.DrawColoredText(assets, 1, 164, 466, std::to_string(s.own_kills), kColour);
  canvas.DrawColoredText(assets, 1, 196, 466, s.push_phase != 0 ? "Push" : "Glimpse", kColour);
  const std::int32_t countdown = std::max(s.countdown_ms, 0);
  char clock[16];
  // Minutes stop at 99 while seconds go on: 125000 ms prints 02:05, and 6061000 ms prints 99:01.
  std::snprintf(clock, sizeof clock, "%02u:%02u", static_cast<unsigned>(std::min(countdown / 60000, 99)),
                static_cast<unsigned>((countdown / 1000) % 60));
  canvas.DrawColoredText(assets, 1, 250, 466, clock, kColour);
  canvas.FillRect({305, 467, 450, 470}, Ramp(canvas, 1, 0.25));
  const auto rtt = static_cast<std::uint32_t>(s.rtt_ms);
  {
    UiClipScope restore(canvas);
    // The clip uncovers the bar image from the left, full at 1000 ms: 200 ms gives 305 + 29 = 334.
    // The scope ends before the ping text is drawn, which the clip would cut off.
    const auto end = static_cast<std::int32_t>(305 + std::min<std::uint32_t>(rtt, 1000) * 145 / 1000);
    canvas.SetClip(IntersectRect(canvas.Clip(), {305, 0, end, static_cast<std::int32_t>(canvas.Height()) - 1}));
    Image(canvas, assets, "pingbar", 305, 467, kUiImageOpaque);
  }
  const std::string ping = std::to_string(rtt) + "ms";
  canvas.DrawColoredText(assets, 1, 488 - 6 * static_cast<std::int32_t>(ping.size()), 466, ping, kColour);
  canvas.DrawColoredText(assets, 1, 508, 465, s.grid_reference, kColour);
}

// m is the canvas width beyond 640, 0 for the narrow panel. The fill on the right moves by m, and
// the two long ones at the bottom stretch by it.
void DrawTeamFills(UiCanvas& canvas, const HudSnapshot& s, std::int32_t m) {
  const std::uint8_t colour = TeamFillColour(s.own_team);
  canvas.FillRect({130, 357, 142, 453}, colour);
  canvas.FillRect({m + 510, 364, m + 516, 436}, colour);
  canvas.FillRect({109, 463, m + 523, 474}, colour);
  canvas.FillRect({137, 455, m + 509, 458}, colour);
}

void DrawLamps(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s) {
  if (s.clock_flag == 0) Image(canvas, assets, "tournlighton", 48, 459);
  if (s.powered_team != 0) Image(canvas, assets, s.powered_team == 1 ? "eindicator_red" : "eindicator_blue", 9, 466);
}

// The left gauge stays put, the right one moves by the full extra width m, and the player counts
// move by half of it to stay in the middle.
void DrawTopRow(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s, std::int32_t m, std::int32_t half) {
  DrawGauge(canvas, assets, "shield", 4, 17, s.health, 6);
  DrawGauge(canvas, assets, "lightning", m + 402, m + 412, s.energy, 19);
  Image(canvas, assets, "tankblue", half + 260, 1);
  Image(canvas, assets, "tankred", half + 351, 2);
  const std::string team2 = std::to_string(static_cast<std::uint32_t>(s.team_players[2]));
  const std::string team1 = std::to_string(static_cast<std::uint32_t>(s.team_players[1]));
  DrawShadowedText(canvas, assets, half + 286, 0, team2, 246);
  DrawShadowedText(canvas, assets, half + 350 - 6 * static_cast<std::int32_t>(team1.size()), 0, team1, 246);
}

void DrawRadarPart(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s, std::uint64_t now) {
  DrawRadar(canvas, assets, s, now);
  DrawCompass(canvas, s);
  canvas.ClearOutsideEllipse(kRadarWindow);
}

void DrawCockpitPanel(Hud& hud, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s, std::uint64_t now) {
  DrawRadarPart(canvas, assets, s, now);
  DrawTeamFills(canvas, s, 0);
  DrawMessagePanel(hud.message_panel, canvas, assets, s.message_lines, s.own_team, now, s.chat_label);
  // The strip map goes over the radar, the team fills and the message panel, and under the
  // counters, lamps and gauges.
  canvas.DrawStripMap(assets.StripMapOrEmpty("shockforce_cockpit"), 0, 0);
  DrawCounterStrip(canvas, assets, s);
  DrawLamps(canvas, assets, s);
  DrawTopRow(canvas, assets, s, 0, 0);
}

// Returns the shared 640 by 480 layer, emptied and with its full clip. There is just one, so a
// part must be copied out before the next call wipes it. It lives on between frames and is rebuilt
// only when the canvas uses another palette object, compared by address.
UiCanvas& WideLayer(Hud& hud, const UiCanvas& canvas) {
  if (!hud.wide_layer || &hud.wide_layer->Palette() != &canvas.Palette()) {
    hud.wide_layer = std::make_unique<UiCanvas>(canvas.Palette(), kLayerWidth, 480, true);
  }
  hud.wide_layer->SetClip({0, 0, kLayerWidth - 1, 479});
  hud.wide_layer->Clear(0);
  return *hud.wide_layer;
}

void DrawWideCockpitPanel(Hud& hud, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s, std::uint64_t now,
                          std::int32_t m, std::int32_t half) {
  UiCanvas& layer = WideLayer(hud, canvas);
  DrawRadarPart(layer, assets, s, now);
  // On the layer the radar part was drawn as for 640 pixels; its left and right corners are copied
  // apart. On a canvas 854 wide m is 214, so the right corner goes from x = 520 to 734.
  canvas.CopyLayer(layer, {0, 340, 119, 479}, 0, 340);
  canvas.CopyLayer(layer, {520, 340, 639, 479}, m + 520, 340);
  DrawTeamFills(canvas, s, m);
  layer.Clear(0);
  layer.DrawStripMap(assets.StripMapOrEmpty("shockforce_cockpit"), 0, 0);
  canvas.CopyLayer(layer, {0, 0, 299, 479}, 0, 0);
  canvas.CopyLayer(layer, {300, 0, 639, 479}, m + 300, 0);
  // Column 300 of the strip map fills the gap between the halves: with m = 214 it is repeated at x
  // = 300..513. The layer must still hold the strip map here, so it is cleared only afterwards.
  for (std::int32_t x = 300; x <= m + 299; ++x) canvas.CopyLayer(layer, {300, 0, 300, 479}, x, 0);
  DrawMessagePanel(hud.message_panel, canvas, assets, s.message_lines, s.own_team, now, s.chat_label);
  layer.Clear(0);
  DrawCounterStrip(layer, assets, s);
  canvas.CopyLayer(layer, {0, 460, 299, 479}, 0, 460);
  canvas.CopyLayer(layer, {300, 460, 639, 479}, m + 300, 460);
  DrawLamps(canvas, assets, s);
  DrawTopRow(canvas, assets, s, m, half);
}

void DrawAltitudeAndThrust(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s) {
  const std::int32_t ramp = OwnTeamRamp(s.own_team);
  const std::string team = TeamSuffix(s.own_team);
  canvas.FillRect({4, 259, 9, 330}, Ramp(canvas, ramp, 0.1));
  {
    UiClipScope restore(canvas);
    // The image is drawn whole and the clip shows its lower part: a value of 0.5 gives 35 pixels,
    // so rows 295..330 appear. At 0 the row 330 still shows.
    canvas.SetClip(IntersectRect(canvas.Clip(), {4, 330 - BarLength(s.altitude_control, 71.0f), 9, 330}));
    Image(canvas, assets, "bar_alt_" + team, 4, 259);
  }
  canvas.FillRect({12, 333, 23, 338}, Ramp(canvas, 6, 0.1));
  canvas.FillRect({24, 333, 83, 338}, Ramp(canvas, ramp, 0.1));
  UiClipScope restore(canvas);
  canvas.SetClip(IntersectRect(canvas.Clip(), {12, 333, 12 + BarLength(s.thrust, 71.0f), 338}));
  Image(canvas, assets, "bar_thrust_" + team, 12, 333);
}

// Draws one row right-aligned at x = 615 and moves y down by the image height, so rows stack by
// their own sizes; x_out receives the image's left edge for the charge bars. An image without
// levels has size 0 and takes no room. A null count leaves the number out.
void WeaponRow(UiCanvas& canvas, UiAssets& assets, const std::string& image, const std::string* count, const char* key,
               std::int32_t& y, std::int32_t& x_out) {
  const data::Bitmap& bitmap = assets.ImageOrEmpty(image);
  const std::int32_t w = ImageWidth(bitmap);
  const std::int32_t h = ImageHeight(bitmap);
  canvas.DrawImage(bitmap, 615 - w, y, 0, 1.0f, kUiImageZeroKey);
  const std::uint8_t label = UiColorRamp(canvas.Palette(), 6, 1.0);
  if (count != nullptr) DrawShadowedText(canvas, assets, 593 - w, y + (h - 8) / 2, *count, label);
  DrawShadowedText(canvas, assets, 619, y + (h - 8) / 2, key, label);
  x_out = 615 - w;
  y += h;
}

void DrawWeaponColumn(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s) {
  std::int32_t y = 16;
  std::int32_t x = 0;
  const std::int32_t header_y = y;
  if (s.own_type == 0) {
    WeaponRow(canvas, assets, "pulse_cannon_icon_charged", nullptr, "1", y, x);
    canvas.FillRect({x - 16, header_y + 8, x + 4, header_y + 9}, Ramp(canvas, 19, 0.25));
    const float p = s.pulse_charge;
    const bool low = p < s.min_pulse_charge;
    const double level = p >= 0.9f ? 1.0 : (low ? 0.4 : 0.38);
    const std::int32_t n = BarLength(p, 20.0f);
    // The bar grows to the left from x + 4: a charge of 0.5 gives n = 10 and fills x - 6 to x + 4.
    // Below min_pulse_charge it changes from ramp 19 to ramp 15.
    if (n != 0) canvas.FillRect({x + 4 - n, header_y + 8, x + 4, header_y + 9}, Ramp(canvas, low ? 15 : 19, level));
  } else {
    WeaponRow(canvas, assets, s.own_team == 2 ? "repair_icon_blue" : "repair_icon_red", nullptr, "1", y, x);
    canvas.FillRect({x - 34, header_y + 4, x - 4, header_y + 5}, Ramp(canvas, 19, 0.25));
    const std::int32_t n = BarLength(s.repair_charge, 30.0f);
    if (n != 0) canvas.FillRect({x - 4 - n, header_y + 4, x - 4, header_y + 5}, Ramp(canvas, 19, 1.0));
  }
  struct Row {
    std::int32_t slot;
    const char* name;
    const char* key;
  };
  // Rows stand in key order, not slot order: slot 8 comes before 7. The slot indexes ammo, so that
  // array must reach index 11.
  static constexpr std::array<Row, 7> kRows{{{5, "piercer", "2"},
                                             {6, "thumper", "3"},
                                             {8, "missile", "4"},
                                             {7, "caltrop", "5"},
                                             {9, "mine", "6"},
                                             {10, "flare", "7"},
                                             {11, "maser", "8"}}};
  for (const Row& row : kRows) {
    const std::int32_t ammo = s.ammo[static_cast<std::size_t>(row.slot)];
    // An empty weapon takes no row, so those below move up, but each keeps its key number.
    if (ammo <= 0) continue;
    const std::string image = std::string(row.name) + (s.own_team == 2 ? "_blue_tank_" : "_red_tank_") +
                              (row.slot == s.selected_slot ? "selected" : "normal");
    const std::string count = std::to_string(ammo);
    WeaponRow(canvas, assets, image, &count, row.key, y, x);
  }
}

void DrawCarryingBlock(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s) {
  if (s.carried_name.empty()) return;
  const std::uint8_t k = Ramp(canvas, 17, 1.0);
  canvas.DrawColoredText(assets, 1, 86, 23, "Carrying:", 0);
  canvas.DrawColoredText(assets, 1, 85, 22, "Carrying:", k);
  DrawShadowedText(canvas, assets, 112 - 3 * static_cast<std::int32_t>(s.carried_name.size()), 83, s.carried_name, k);
  if (s.deploy_level >= 0) {
    static constexpr const char* kIcons[] = {"icon_cargo_deploy_good", "icon_cargo_deploy_iffy",
                                             "icon_cargo_deploy_bad"};
    // Levels above 2 use the last icon; negative ones must be kept out by the test above, as min
    // does not stop them.
    Image(canvas, assets, kIcons[std::min(s.deploy_level, 2)], 134, 47);
  }
  for (std::size_t i = 0; i < s.deploy_lines.size(); ++i) {
    DrawShadowedText(canvas, assets, 174, 48 + 10 * static_cast<std::int32_t>(i), s.deploy_lines[i], k);
  }
}

void DrawReticle(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s, std::int32_t centre_x) {
  if (!s.show_reticle) return;
  const data::Bitmap& bitmap = assets.ImageOrEmpty(s.own_type != 0 ? "reticle_scout1" : "reticle_tank");
  canvas.DrawImage(bitmap, centre_x - (ImageWidth(bitmap) - 1) / 2, 180 - (ImageHeight(bitmap) - 1) / 2, 0, 1.0f,
                   kUiImageZeroKey);
}

// A warning image for one contact type: its pixels are the block e columns wide and d rows high
// that starts at (x0, y0) in the bitmap.
struct WarningSprite {
  std::int32_t type;
  const char* image;
  std::int32_t x0;
  std::int32_t y0;
  std::int32_t d;
  std::int32_t e;
};

constexpr std::array<WarningSprite, 3> kWarningSprites{{{8, "incomming_missile", 11, 25, 15, 40},
                                                        {11, "incomming_piercer", 11, 24, 16, 38},
                                                        {12, "incomming_thumper", 13, 24, 16, 35}}};

// Places the sprite near the edge of the 640 by 360 view, in the direction of p from the centre
// (320, 180), and turns it to that direction. Straight to the right, q is 300; the missile sprite
// then spans x 580..620 and y 165..180.
void DrawWarningSprite(UiCanvas& canvas, const data::Bitmap& image, const WarningSprite& sprite,
                       const ProjectedPoint& p) {
  const double h = std::sqrt(static_cast<double>(p.right) * p.right + static_cast<double>(p.up) * p.up);
  if (!std::isfinite(h) || h < 0.0001) return;
  const double dx = p.right / h;
  const double dy = -p.up / h;
  // Distance along the direction until a limit is met: 300 pixels sideways, 145 down or 160 up.
  // The smaller one wins, and 1e20 stands for a limit that is never reached.
  const double rx = dx == 0.0 ? 1e20 : 300.0 / std::fabs(dx);
  const double ry = dy > 0.0 ? 145.0 / dy : (dy < 0.0 ? 160.0 / -dy : 1e20);
  const double q = std::min(rx, ry);
  const double d = sprite.d;
  const double e = sprite.e;
  const double ox = 320.0 + q * dx + d * dy / 2.0;
  const double oy = 180.0 + q * dy - d / 2.0 - d * dx / 2.0;
  const double ax = -e * dx, ay = -e * dy;
  const double bx = -d * dy, by = d * dx;
  // Only decides which way round the image columns run: mirrored when the point is in front and no
  // more than 2 pixels outside the view.
  const bool on_screen =
      p.depth > 0.0f && p.screen_x >= -2.0f && p.screen_x <= 642.0f && p.screen_y >= -2.0f && p.screen_y <= 362.0f;
  const double xs[] = {ox, ox + ax, ox + bx, ox + ax + bx};
  const double ys[] = {oy, oy + ay, oy + by, oy + ay + by};
  const std::int32_t x0 = std::max(0, PixelOf(std::floor(*std::min_element(xs, xs + 4))));
  const std::int32_t x1 = std::min(639, PixelOf(std::ceil(*std::max_element(xs, xs + 4))));
  const std::int32_t y0 = std::max(0, PixelOf(std::floor(*std::min_element(ys, ys + 4))));
  const std::int32_t y1 = std::min(359, PixelOf(std::ceil(*std::max_element(ys, ys + 4))));
  if (image.levels.empty() || image.index_planes.empty()) return;
  const std::uint32_t iw = image.levels[0].width;
  const std::uint32_t ih = image.levels[0].height;
  const std::vector<std::uint8_t>& plane = image.index_planes[0];
  if (plane.size() < std::size_t{iw} * ih) return;
  // (dx, dy) has length 1, so this comes to -d * e, for the missile -600, and cannot be 0.
  const double det = ax * by - ay * bx;
  // Works backwards from the screen: each pixel in the bounding box is expressed as a along the
  // length and b across the width, and is skipped when either falls outside 0..1. Turning
  // therefore leaves no holes.
  for (std::int32_t py = y0; py <= y1; ++py) {
    for (std::int32_t px = x0; px <= x1; ++px) {
      const double rxp = px - ox;
      const double ryp = py - oy;
      const double a = (rxp * by - ryp * bx) / det;
      const double b = (ax * ryp - ay * rxp) / det;
      if (!(a >= 0.0 && a < 1.0 && b >= 0.0 && b < 1.0)) continue;
      const auto column = std::clamp(static_cast<std::int32_t>(e * (on_screen ? 1.0 - a : a)), 0, sprite.e - 1);
      const auto row = std::clamp(static_cast<std::int32_t>((1.0 - b) * d), 0, sprite.d - 1);
      const auto sx = static_cast<std::uint32_t>(column + sprite.x0);
      const auto sy = static_cast<std::uint32_t>(row + sprite.y0);
      if (sx >= iw || sy >= ih) continue;
      const std::uint8_t index = plane[std::size_t{sy} * iw + sx];
      if (index != 0) canvas.PutPixel(px, py, index);
    }
  }
}

}  // namespace

Hud::Hud() {
  message_panel.rect = {142, 358, 510, 458};
  message_panel.scroll_bar.rect = {501, 361, 509, 455};
}

void DrawShadowedText(UiCanvas& canvas, UiAssets& assets, std::int32_t x, std::int32_t y, std::string_view text,
                      std::uint8_t colour) {
  canvas.DrawColoredText(assets, 1, x + 1, y + 1, text, 0);
  canvas.DrawColoredText(assets, 1, x, y, text, colour);
}

// Warns only of contacts that target the own entity, have health left and a type listed in
// kWarningSprites. The test !(health > 0) also turns away NaN. An own entity of 0 shows no
// warnings.
void IncomingWeaponWarnings(Hud&, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s) {
  if (s.own_entity == 0) return;
  UiClipScope restore(canvas);
  canvas.SetClip(IntersectRect(canvas.Clip(), {0, 0, 639, 359}));
  for (const RadarContact& c : s.contacts) {
    if (c.target_id != static_cast<std::int32_t>(s.own_entity) || !(c.health > 0.0f)) continue;
    const auto sprite = std::find_if(kWarningSprites.begin(), kWarningSprites.end(),
                                     [&](const WarningSprite& w) { return w.type == c.type; });
    if (sprite == kWarningSprites.end()) continue;
    const ProjectedPoint p = ProjectPoint({c.position[0], c.position[1], c.position[2]}, s.camera);
    DrawWarningSprite(canvas, assets.ImageOrEmpty(sprite->image), *sprite, p);
  }
}

void Hud::DrawInfoMessages(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s, std::uint64_t now) {
  for (const InfoMessage& m : s.info_messages) {
    // Snapshots may bring the same message again; only sequence numbers above the last one taken
    // count. Empty texts use up their number without being queued.
    if (m.sequence <= last_info_sequence) continue;
    last_info_sequence = m.sequence;
    if (m.text.empty()) continue;
    info_queue.push_back(m.text);
    if (info_queue.size() > kMaxInfoQueue) {
      info_queue.pop_front();
      front_shown_ms = 0;
      NoteDroppedInfoMessage();
    }
  }
  const std::uint64_t elapsed = last_info_draw != 0 && last_info_draw < now ? now - last_info_draw : 0;
  // Updated before the early return, so time spent outside the world view is not charged to the
  // front message. The first call and a clock that has not advanced count as 0.
  last_info_draw = now;
  if (!s.world_view || info_queue.empty()) return;
  front_shown_ms += elapsed;
  for (;;) {
    // 175 ms a character, at least 3000: 10 characters stay 3000 ms, 20 stay 3500. Time left over
    // passes to the next message, so a long gap between draws can skip several.
    const std::uint64_t duration = std::max<std::uint64_t>(3000, 175 * info_queue.front().size());
    if (front_shown_ms < duration) break;
    front_shown_ms -= duration;
    info_queue.pop_front();
    if (info_queue.empty()) {
      front_shown_ms = 0;
      return;
    }
  }
  const std::vector<std::string> lines = WrapTextColumns(info_queue.front(), 70, 0);
  const std::int32_t y0 = s.carried_type < 0 ? 35 : 80;
  const auto count = static_cast<std::int32_t>(lines.size());
  canvas.FillRectAlpha({96, y0, 543, y0 + 9 + 10 * count}, 0, 128);
  for (std::int32_t i = 0; i < count; ++i) {
    canvas.DrawColoredText(assets, 1, 108, y0 + 5 + 10 * i, lines[static_cast<std::size_t>(i)], 1);
  }
}

void DrawHud(Hud& hud, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s, std::uint64_t now,
             bool with_target_overlay) {
  osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, kHudDrawSection);
  const auto w = static_cast<std::int32_t>(canvas.Width());
  hud.message_panel.rect = {142, 358, w - 130, 458};
  hud.message_panel.scroll_bar.rect = {w - 139, 361, w - 131, 455};
  if (w > kLayerWidth) {
    DrawWideHud(hud, canvas, assets, s, now, with_target_overlay);
    return;
  }
  canvas.Clear(0);
  // With the dock open and no map, the panel is left for the end, where it is drawn after the
  // shading. An open map leaves the panel as the only part drawn.
  if (!(s.dock_open && !s.map_open)) DrawCockpitPanel(hud, canvas, assets, s, now);
  if (s.map_open) return;
  DrawAltitudeAndThrust(canvas, assets, s);
  if (with_target_overlay) DrawTargetOverlay(canvas, assets, s);
  DrawWeaponColumn(canvas, assets, s);
  DrawCarryingBlock(canvas, assets, s);
  DrawReticle(canvas, assets, s, 320);
  if (s.bad_connection) Image(canvas, assets, "bad_connection_icon", 5, 30);
  IncomingWeaponWarnings(hud, canvas, assets, s);
  hud.DrawInfoMessages(canvas, assets, s, now);
  if (s.dock_open) {
    canvas.ShadeRect({0, 0, 639, 479}, 0.22f);
    DrawCockpitPanel(hud, canvas, assets, s, now);
    DrawWeaponColumn(canvas, assets, s);
  }
}

// Same order as the narrow path. Parts at the left are drawn directly, weapons move by m, and the
// target overlay, warnings and info messages by half. At 854 wide, m is 214 and half 107, so the
// middle 320 lands on 427, which is also w / 2 for the reticle.
void DrawWideHud(Hud& hud, UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s, std::uint64_t now,
                 bool with_target_overlay) {
  const auto w = static_cast<std::int32_t>(canvas.Width());
  const std::int32_t m = w - kLayerWidth;
  const std::int32_t half = m / 2;
  canvas.Clear(0);
  if (!(s.dock_open && !s.map_open)) DrawWideCockpitPanel(hud, canvas, assets, s, now, m, half);
  if (s.map_open) return;
  DrawAltitudeAndThrust(canvas, assets, s);
  if (with_target_overlay) {
    UiCanvas& layer = WideLayer(hud, canvas);
    DrawTargetOverlay(layer, assets, s);
    canvas.CopyLayer(layer, {0, 0, 639, 479}, half, 0);
  }
  {
    UiCanvas& layer = WideLayer(hud, canvas);
    DrawWeaponColumn(layer, assets, s);
    canvas.CopyLayer(layer, {0, 0, 639, 479}, m, 0);
  }
  DrawCarryingBlock(canvas, assets, s);
  DrawReticle(canvas, assets, s, w / 2);
  if (s.bad_connection) Image(canvas, assets, "bad_connection_icon", 5, 30);
  {
    // Warnings and info messages share one layer, so WideLayer must not be called between them.
    UiCanvas& layer = WideLayer(hud, canvas);
    IncomingWeaponWarnings(hud, layer, assets, s);
    hud.DrawInfoMessages(layer, assets, s, now);
    canvas.CopyLayer(layer, {0, 0, 639, 479}, half, 0);
  }
  if (s.dock_open) {
    canvas.ShadeRect({0, 0, w - 1, 479}, 0.22f);
    DrawWideCockpitPanel(hud, canvas, assets, s, now, m, half);
    UiCanvas& layer = WideLayer(hud, canvas);
    DrawWeaponColumn(layer, assets, s);
    canvas.CopyLayer(layer, {0, 0, 639, 479}, m, 0);
  }
}

// Puts the label in the bottom right corner; a zoom of exactly 0 draws nothing. "Zoom: 2.0x" has
// 10 characters, so at 6 pixels each the box starts 64 pixels from the right edge and the text 62.
void DrawZoomLabel(UiCanvas& canvas, UiAssets& assets, float zoom, std::int32_t bottom) {
  if (zoom == 0.0f) return;
  char text[32];
  std::snprintf(text, sizeof text, "Zoom: %.1fx", static_cast<double>(world::ZoomMagnification(zoom)));
  const UiGlyphSize cell = assets.GlyphSizeOrZero(1);
  const auto w = static_cast<std::int32_t>(canvas.Width());
  const auto n = static_cast<std::int32_t>(std::string_view(text).size());
  const UiRect box{w - n * cell.width - 4, bottom - cell.height - 4, w, bottom};
  canvas.FillRectAlpha(box, 0, 166);
  canvas.DrawBevel(box, 1, false);
  canvas.DrawString(assets, 1, w - n * cell.width - 2, bottom - cell.height - 2, text,
                    UiColorRamp(canvas.Palette(), 6, 1.0), false, 1.0f);
}

}  // namespace quorvel::client::ui
