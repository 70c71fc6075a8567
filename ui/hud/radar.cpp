/*
 * Draws the radar window and the small map inset from a HudSnapshot and the current time.
 * DrawRadar paints the map under both, then the inset's grid, the contacts, the target with its
 * range rings, and last the own tank, so later steps cover earlier ones. RadarFrame turns the
 * world so that the own heading points up, while InsetMap leaves the world's axes as they are.
 * Blinking and pulsing come from the time passed in, with no state kept between frames. The canvas
 * clip is shared by the steps, and each drawing stage sets the one it needs from the clip saved at
 * the start.
 */
#include "ui/hud/radar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace quorvel::client::ui {
namespace {

constexpr double kPi = std::numbers::pi;

struct Offset {
  std::int8_t dx;
  std::int8_t dy;
};

template <std::size_t N>
void Plot(UiCanvas& canvas, UiPoint p, const std::array<Offset, N>& pixels, std::uint8_t colour) {
  for (const Offset& o : pixels) canvas.PutPixel(p.x + o.dx, p.y + o.dy, colour);
}

// False in the first period, true in the second, and so on: with period 500, times 500 to 999 are
// odd. The period must not be 0.
bool Odd(std::uint64_t now, std::uint64_t period) { return ((now / period) & 1u) != 0; }

// The world distance that 103 radar pixels stand for, so one pixel is about 6.8 units zoomed and
// 19.4 otherwise.
float RadarRange(const HudSnapshot& s) { return s.radar_zoom ? 700.0f : 2000.0f; }

// The map image's index at a world point (0 off the land or without an image),
// with the image checked once per drawing rather than once per pixel.
class MapSampler {
 public:
  explicit MapSampler(const HudSnapshot& s) : lx_(s.land_size[0]), ly_(s.land_size[1]) {
    const data::Bitmap* image = s.map_image;
    if (image == nullptr || image->levels.empty() || image->index_planes.empty()) return;
    const std::uint32_t w = image->levels[0].width;
    const std::uint32_t h = image->levels[0].height;
    const std::vector<std::uint8_t>& plane = image->index_planes[0];
    // The product is formed in size_t so that large sides cannot wrap in 32 bits. Any failed check
    // leaves plane_ null, which the sampler reads as no image.
    if (w == 0 || h == 0 || plane.size() < std::size_t{w} * h) return;
    plane_ = plane.data();
    w_ = w;
    h_ = h;
  }

  std::uint8_t operator()(double wx, double wy) const {
    // Written as a negated range so that NaN coordinates also give 0. With a land size of 0 no
    // point passes, so the divisions below are not reached.
    if (plane_ == nullptr || !(wx >= 0.0 && wx < lx_ && wy >= 0.0 && wy < ly_)) return 0;
    const auto column = std::min<std::uint32_t>(static_cast<std::uint32_t>(wx / lx_ * w_), w_ - 1);
    // World y grows upward and image rows grow downward, hence the 1 - wy / ly_. At wy 0 and
    // height 256 the product is exactly 256, which the min brings back to the last row, 255.
    const auto row = std::min<std::uint32_t>(static_cast<std::uint32_t>((1.0 - wy / ly_) * h_), h_ - 1);
    return plane_[std::size_t{row} * w_ + column];
  }

 private:
  // Points into the snapshot's bitmap, so the sampler must not outlive that image.
  const std::uint8_t* plane_ = nullptr;
  std::uint32_t w_ = 0;
  std::uint32_t h_ = 0;
  double lx_;
  double ly_;
};

// The inset mapping; false while the view has no area (no map loaded).
struct InsetMap {
  WorldRect v;
  bool valid = false;
  explicit InsetMap(const HudSnapshot& s) : v(RadarInsetView(s)) {
    const float w = v.x1 - v.x0;
    const float h = v.y1 - v.y0;
    // Also guards the divisions in X and Y; callers must test it before using Point.
    valid = std::isfinite(w) && std::isfinite(h) && w > 0.0f && h > 0.0f;
  }
  double X(double wx) const { return (wx - v.x0) * 99.0 / (v.x1 - v.x0); }
  double Y(double wy) const { return (wy - v.y0) * 99.0 / (v.y1 - v.y0); }
  // Screen y grows downward, so the world's y is subtracted from the bottom row 465. In a view
  // from 0 to 1000, x 500 maps to 49.5 and lands on pixel 584.
  UiPoint Point(double wx, double wy) const { return {535 + PixelOf(X(wx)), 465 - PixelOf(Y(wy))}; }
};

// Starts from the saved clip, not the current one, so switching between the radar and inset areas
// does not shrink the clip step by step.
void ClipTo(UiCanvas& canvas, const UiRect& saved, const UiRect& rect) { canvas.SetClip(IntersectRect(saved, rect)); }

void DrawGridPresence(UiCanvas& canvas, const HudSnapshot& s, const InsetMap& inset) {
  const int n = GridSideOf(s.grid_columns);
  const int m = GridSideOf(s.grid_rows);
  const double f = s.grid_fraction;
  const double lx = s.land_size[0];
  const double ly = s.land_size[1];
  // The grid covers the fraction f of the land, centred. Land 1000 wide with f 0.8 and four
  // columns gives cells of 200 starting at 100. GridSideOf returns at least 1, so the division
  // holds.
  const double cw = f * lx / n;
  const double ch = f * ly / m;
  const double ox0 = (lx - f * lx) / 2.0;
  const double oy0 = (ly - f * ly) / 2.0;
  DrawPumpCells(canvas, s.space_map, n, m, [&](std::int32_t i, std::int32_t j) {
    // The box lies one pixel inside the cell's grid lines. Its top comes from j + 1 because a
    // higher world y is higher on the screen.
    return UiRect{536 + PixelOf(inset.X(i * cw + ox0)), 466 - PixelOf(inset.Y((j + 1) * ch + oy0)),
                  534 + PixelOf(inset.X((i + 1) * cw + ox0)), 464 - PixelOf(inset.Y(j * ch + oy0))};
  });
  const std::uint8_t cross = UiColorRamp(canvas.Palette(), 17, 1.0);
  const std::int32_t half = s.radar_zoom ? 8 : 3;
  // n cells have n + 1 boundaries, so both loops include the upper end and mark the grid's outer
  // edge too.
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= m; ++j) {
      const std::int32_t x = 535 + PixelOf(inset.X(i * cw + ox0));
      const std::int32_t y = 465 - PixelOf(inset.Y(j * ch + oy0));
      canvas.PlotLine({x - half, y}, {x + half, y}, cross);
      canvas.PlotLine({x, y - half}, {x, y + half}, cross);
    }
  }
}

// Ceiling of a / b for b > 0.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// Corners in sixteenths of a pixel. The arrays hold 32, the most AnnulusCorners returns;
// MakePolygon does not check n itself.
struct Polygon {
  std::array<std::int64_t, 32> x{};
  std::array<std::int64_t, 32> y{};
  std::int32_t n = 0;
};

Polygon MakePolygon(double cx, double cy, double radius, std::int32_t n) {
  Polygon p;
  p.n = n;
  for (std::int32_t k = 0; k < n; ++k) {
    const double a = static_cast<double>(k) / n * 2.0 * kPi;
    // floor rounds the same way on both sides of zero, where a cast alone would pull negative
    // coordinates toward it. A corner at x 64.5 is stored as 1032.
    p.x[static_cast<std::size_t>(k)] = static_cast<std::int64_t>(std::floor((std::cos(a) * radius + cx) * 16.0));
    p.y[static_cast<std::size_t>(k)] = static_cast<std::int64_t>(std::floor((std::sin(a) * radius + cy) * 16.0));
  }
  return p;
}

// The pixel span [lo, hi) of a polygon on scan line v (1/16 pixel); false when empty.
bool Span(const Polygon& p, std::int64_t v, std::int64_t& lo, std::int64_t& hi) {
  bool any = false;
  for (std::int32_t k = 0; k < p.n; ++k) {
    const std::size_t a = static_cast<std::size_t>(k);
    const std::size_t b = static_cast<std::size_t>((k + 1) % p.n);
    std::int64_t x0 = p.x[a], y0 = p.y[a], x1 = p.x[b], y1 = p.y[b];
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    // The upper end is left out so that a corner shared by two edges is not counted twice.
    // Horizontal edges fail the test as well, which keeps y1 - y0 above 0 in the next division.
    if (!(y0 <= v && v < y1)) continue;
    // Interpolates along the edge and goes from sixteenths to whole pixels in one division,
    // rounding up. The edge from (0, 0) to (160, 160) at v 80 gives 12800 / 2560 = 5.
    const std::int64_t x = CeilDiv((v - y0) * (x1 - x0) + x0 * (y1 - y0), (y1 - y0) * 16);
    if (!any) {
      lo = hi = x;
      any = true;
    } else {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  return any && lo < hi;
}

}  // namespace

// The clamp comes before the cast because converting a double outside the integer's range is
// undefined. Infinities end at the limits, which leave room for the pixel offsets callers add.
// Fractions are cut toward zero.
std::int32_t PixelOf(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -1e6, 1e6));
}

// Team 1 gets the top and left sides and team 2 the bottom and right. If one team has no count,
// the other takes all four sides. A count of 2 or more is brighter and adds a second line one
// pixel further in.
void DrawCellOutline(UiCanvas& canvas, const UiRect& box, std::int32_t team1, std::int32_t team2) {
  if (team1 <= 0 && team2 <= 0) return;
  auto colour = [&](int team, std::int32_t count) {
    if (team == 1) return UiColorRamp(canvas.Palette(), 15, count >= 2 ? 0.5 : 0.35);
    return UiColorRamp(canvas.Palette(), 11, count >= 2 ? 0.7 : 0.45);
  };
  const auto [l, t, r, b] = box;
  const std::int32_t first = team1 > 0 ? team1 : team2;
  const std::uint8_t first_colour = colour(team1 > 0 ? 1 : 2, first);
  for (std::int32_t k = 0; k < (first >= 2 ? 2 : 1); ++k) {
    canvas.PlotLine({l + k, t + k}, {r - k, t + k}, first_colour);
    canvas.PlotLine({l + k, t + k + 1}, {l + k, b - k - 1}, first_colour);
  }
  const std::int32_t second = team2 > 0 ? team2 : team1;
  const std::uint8_t second_colour = colour(team2 > 0 ? 2 : 1, second);
  for (std::int32_t k = 0; k < (second >= 2 ? 2 : 1); ++k) {
    canvas.PlotLine({l + k, b - k}, {r - k, b - k}, second_colour);
    canvas.PlotLine({r - k, t + k + 1}, {r - k, b - k - 1}, second_colour);
  }
}

// The negated health test hides NaN as well as 0. These rules cover the radar window; the inset
// has its own list in DrawInsetContact.
bool RadarShows(const RadarContact& c, std::uint32_t own_entity, std::int32_t own_team, std::uint64_t now) {
  if (c.id == own_entity || !(c.health > 0.0f) || c.type > 35) return false;
  switch (c.type) {
    case 2:
    case 3:
    case 4:
    case 14:
    case 16:
    case 17:
    case 18:
    case 21:
    case 22:
    case 23:
    case 24:
    case 28:
    case 31:
    case 34:
      return false;
    case 10:
      // A type 10 contact of another team appears for 250 ms in every 5 seconds, at a moment set
      // by its id: id 47 gives 7, so it shows from 1750 to 1999 ms of each cycle. Different
      // remainders spread the appearances out.
      return c.team == own_team || c.id % 20 == (now / 250) % 20;
    default:
      return true;
  }
}

namespace {

// The heading's turn, worked once per drawing rather than once per contact.
struct RadarFrame {
  double c;
  double sn;
  // World range that 103 pixels stand for; ox and oy are the own position at pixel (54, 397).
  double r;
  double ox;
  double oy;
  explicit RadarFrame(const HudSnapshot& s)
      : c(std::cos(static_cast<double>(s.own_angles[2]))),
        sn(std::sin(static_cast<double>(s.own_angles[2]))),
        r(RadarRange(s)),
        ox(s.own_position[0]),
        oy(s.own_position[1]) {}
  UiPoint Point(float x, float y) const {
    const double dx = static_cast<double>(x) - ox;
    const double dy = static_cast<double>(y) - oy;
    // The first term is the distance to the right of the heading, the second the distance ahead,
    // which goes up the screen. With heading 0 and range 2000, a contact 1000 units along +x is
    // 51.5 pixels ahead and lands on (54, 346). The map loop in DrawRadar inverts this, so both
    // must change together.
    return {54 + PixelOf((sn * dx - c * dy) * 103.0 / r), 397 - PixelOf((sn * dy + c * dx) * 103.0 / r)};
  }
};

}  // namespace

UiPoint RadarPoint(const HudSnapshot& s, float x, float y) { return RadarFrame(s).Point(x, y); }

WorldRect RadarInsetView(const HudSnapshot& s) {
  const float f = s.grid_fraction;
  const float lx = s.land_size[0];
  const float ly = s.land_size[1];
  const WorldRect g{(lx - f * lx) / 2.0f, (ly - f * ly) / 2.0f, (lx - f * lx) / 2.0f + f * lx,
                    (ly - f * ly) / 2.0f + f * ly};
  if (!s.radar_zoom) return g;
  // Half of 1.3 cell widths: land 1200 wide with f 1 and six columns gives 130. The same half is
  // used for y, so the zoomed view is square in world units.
  const float half = f * lx * 0.5f / static_cast<float>(GridSideOf(s.grid_columns)) * 1.3f;
  const float ox = s.own_position[0];
  const float oy = s.own_position[1];
  WorldRect v{ox - half, oy - half, ox + half, oy + half};
  // Slides the view back over the grid without changing its size: own x 50 with half 130 turns
  // -80..180 into 0..260. One side is fixed per axis, so a view wider than the grid still reaches
  // past the other.
  if (v.x0 < g.x0) {
    v.x1 += g.x0 - v.x0;
    v.x0 = g.x0;
  } else if (v.x1 > g.x1) {
    v.x0 -= v.x1 - g.x1;
    v.x1 = g.x1;
  }
  if (v.y0 < g.y0) {
    v.y1 += g.y0 - v.y0;
    v.y0 = g.y0;
  } else if (v.y1 > g.y1) {
    v.y0 -= v.y1 - g.y1;
    v.y1 = g.y1;
  }
  return v;
}

std::uint8_t BlipColour(const RadarContact& c, std::uint64_t now, bool flash) {
  if (flash) {
    // Ten steps of 35 ms make a 350 ms cycle: colour 1 from 105 to 174 ms, colour 72 from 280 to
    // 349 ms, and the team's colour in between.
    const std::uint64_t phase = (now / 35) % 10;
    if (phase == 3 || phase == 4) return 1;
    if (phase == 8 || phase == 9) return 72;
  }
  return c.team == 1 ? 191 : (c.team == 2 ? 127 : 2);
}

void DrawProjectileBlip(UiCanvas& canvas, UiPoint p, std::int32_t ramp, std::int32_t fixed, std::uint64_t now) {
  // Dims the whole blip in alternate 175 ms periods, so the centre goes from level 0.8 to 0.28. A
  // fixed colour of 0 or more bypasses these levels.
  const double b = Odd(now, 175) ? 0.35 : 1.0;
  for (std::int32_t j = -1; j <= 1; ++j) {
    for (std::int32_t i = -1; i <= 1; ++i) {
      const int edges = (i != 0) + (j != 0);
      const double level = (edges == 2 ? 0.4 : (edges == 1 ? 0.6 : 0.8)) * b;
      const std::uint8_t colour =
          fixed >= 0 ? static_cast<std::uint8_t>(fixed) : UiColorRamp(canvas.Palette(), ramp, level);
      canvas.PutPixel(p.x + i, p.y + j, colour);
    }
  }
}

namespace {

void DrawSupplyShipGlyph(UiCanvas& canvas, const RadarContact& c, UiPoint p, std::uint8_t k, std::uint64_t now) {
  for (std::int32_t y = -3; y <= 3; ++y) canvas.PutPixel(p.x, p.y + y, k);
  for (std::int32_t y = -1; y <= 2; ++y) {
    canvas.PutPixel(p.x - 1, p.y + y, k);
    canvas.PutPixel(p.x + 1, p.y + y, k);
  }
  for (std::int32_t y = 1; y <= 2; ++y) {
    canvas.PutPixel(p.x - 2, p.y + y, k);
    canvas.PutPixel(p.x + 2, p.y + y, k);
  }
  const bool odd = Odd(now, 700);
  const std::uint8_t nose = c.team == 1 ? (odd ? 217 : 191) : (c.team == 2 ? (odd ? 100 : 127) : 1);
  // Drawn after the body because the top pixel overlaps it. These three pixels keep their own
  // blink even while k is flashing.
  Plot(canvas, p, std::array<Offset, 3>{{{0, -3}, {-2, 3}, {2, 3}}}, nose);
}

void DrawPowerCellGlyph(UiCanvas& canvas, UiPoint p, std::uint8_t k, std::uint64_t now) {
  Plot(canvas, p,
       std::array<Offset, 12>{
           {{-1, -1}, {0, -1}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {-2, 1}, {-1, 1}, {0, 1}, {1, 1}, {-1, 2}, {0, 2}}},
       k);
  double phase = static_cast<double>(now % 550) / 550.0;
  // Reverses the ramp in every second period so that the brightness rises and falls smoothly;
  // otherwise it would jump from 1.0 back to 0.5. At 825 ms both directions meet at phase 0.5.
  if (Odd(now, 550)) phase = 1.0 - phase;
  Plot(canvas, p, std::array<Offset, 4>{{{-1, 0}, {0, 0}, {-1, 1}, {0, 1}}},
       UiColorRamp(canvas.Palette(), 1, 0.5 + 0.5 * phase));
}

void DrawPadGlyph(UiCanvas& canvas, const RadarContact& c, UiPoint p, std::uint8_t k, std::uint64_t now) {
  if (c.type == 26) {
    Plot(canvas, p,
         std::array<Offset, 9>{{{-2, -1}, {-2, 0}, {-2, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 1}, {2, -1}, {2, 0}}}, k);
    if (Odd(now, 500)) Plot(canvas, p, std::array<Offset, 2>{{{-2, -1}, {2, -1}}}, 244);
    return;
  }
  Plot(canvas, p,
       std::array<Offset, 10>{{{-2, 1}, {-1, 1}, {1, 1}, {2, 1}, {-1, 0}, {0, 0}, {1, 0}, {0, -2}, {1, -2}, {2, -2}}},
       k);
  // Has to follow the body, since (0, -2) is already painted there in k.
  Plot(canvas, p, std::array<Offset, 2>{{{0, -1}, {0, -2}}},
       UiColorRamp(canvas.Palette(), TeamRamp(c.team), Odd(now, 500) ? 0.75 : 0.5));
}

void DrawGunGlyph(UiCanvas& canvas, const RadarContact& c, UiPoint p, std::uint8_t k, std::uint64_t now) {
  if (c.type == 30) {
    Plot(canvas, p,
         std::array<Offset, 9>{{{-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {-1, -1}, {0, -1}, {1, -1}, {0, 0}}}, k);
    if (Odd(now, 140)) canvas.PutPixel(p.x, p.y - 2, 1);
    return;
  }
  Plot(canvas, p,
       std::array<Offset, 9>{{{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}, {-1, -1}, {0, -1}, {1, -1}, {0, -2}}}, k);
  if (!Odd(now, 140)) return;
  canvas.PutPixel(p.x, p.y, 1);
  // Types 29 and 32 share one shape, and the longer blinking line upward tells type 32 apart.
  if (c.type == 32) Plot(canvas, p, std::array<Offset, 2>{{{0, -1}, {0, -2}}}, 1);
}

void DrawSkypumpGlyph(UiCanvas& canvas, UiPoint p, std::uint8_t k, std::uint64_t now) {
  Plot(canvas, p,
       std::array<Offset, 10>{{{-2, -1}, {-2, 0}, {-2, 1}, {-2, 2}, {-1, 2}, {0, 2}, {1, 2}, {-1, 1}, {0, 0}, {1, -1}}},
       k);
  // Six steps of 120 ms: in the first three a pixel climbs from lower left through the centre to
  // upper right, and in the other three it is absent.
  const auto step = static_cast<std::int32_t>((now / 120) % 6);
  if (step < 3) canvas.PutPixel(p.x + step - 1, p.y + 1 - step, 73);
}

// Mines and every type without a glyph of its own: a 2 x 2 square.
void DrawSquareGlyph(UiCanvas& canvas, const RadarContact& c, UiPoint p, std::int32_t flash_colour) {
  std::uint8_t colour;
  if (flash_colour >= 0) {
    colour = static_cast<std::uint8_t>(flash_colour);
  } else {
    // Type 10 has one ramp for both teams, so its colour does not tell whose it is.
    const std::int32_t ramp = c.type == 10 ? 19 : (c.team == 1 ? 17 : (c.team == 2 ? 9 : 1));
    colour = UiColorRamp(canvas.Palette(), ramp, 1.0);
  }
  Plot(canvas, p, std::array<Offset, 4>{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}, colour);
}

}  // namespace

void DrawRadarContact(UiCanvas& canvas, const RadarContact& c, UiPoint p, std::int32_t own_team, std::uint64_t now,
                      bool flash) {
  const std::uint8_t k = BlipColour(c, now, flash);
  // DrawBlip and DrawSquareGlyph take either an override colour or -1. BlipColour also returns
  // team colours, but those are 191, 127 and 2, so 1 and 72 identify a flash step.
  const std::int32_t f = flash && (k == 1 || k == 72) ? k : -1;
  switch (c.type) {
    case 0:
    case 1:
      canvas.DrawBlip(static_cast<float>(p.x), static_cast<float>(p.y), TeamRamp(c.team), f, 1.0f);
      return;
    case 5:
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 15:
      // Passes no fixed colour, so these types do not flash when they are the target.
      DrawProjectileBlip(canvas, p, 17, -1, now);
      return;
    case 6:
      DrawProjectileBlip(canvas, p, TeamRamp(c.team), -1, now);
      return;
    case 13:
      canvas.PlotLine({p.x - 2, p.y - 2}, {p.x + 2, p.y - 2}, k);
      canvas.PlotLine({p.x - 2, p.y + 2}, {p.x + 2, p.y + 2}, k);
      canvas.PlotLine({p.x - 2, p.y - 2}, {p.x - 2, p.y + 2}, k);
      canvas.PlotLine({p.x + 2, p.y - 2}, {p.x + 2, p.y + 2}, k);
      return;
    case 19:
      Plot(canvas, p, std::array<Offset, 4>{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}, k);
      return;
    case 20:
      Plot(canvas, p, std::array<Offset, 7>{{{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, -1}, {1, 0}}}, k);
      return;
    case 21:
      DrawSupplyShipGlyph(canvas, c, p, k, now);
      return;
    case 25:
      DrawPowerCellGlyph(canvas, p, k, now);
      return;
    case 26:
    case 27:
      DrawPadGlyph(canvas, c, p, k, now);
      return;
    case 29:
    case 30:
    case 32:
      DrawGunGlyph(canvas, c, p, k, now);
      return;
    case 33:
      DrawSkypumpGlyph(canvas, p, k, now);
      return;
    case 35:
      if (c.team == own_team) {
        Plot(canvas, p, std::array<Offset, 8>{{{-1, -1}, {-1, 0}, {-1, 1}, {1, -1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}},
             k);
      }
      return;
    default:
      DrawSquareGlyph(canvas, c, p, f);
      return;
  }
}

// Allows for glyph pixels up to 3 from the centre, the reach of the supply ship. A glyph extending
// further would disappear while part of it still lies inside the clip.
bool GlyphMayShow(UiPoint p, const UiRect& clip) {
  constexpr std::int32_t kReach = 3;
  return p.x >= clip.x0 - kReach && p.x <= clip.x1 + kReach && p.y >= clip.y0 - kReach && p.y <= clip.y1 + kReach;
}

bool DrawInsetContact(UiCanvas& canvas, const HudSnapshot& s, const RadarContact& c, std::uint64_t now, bool flash) {
  // The type range 0 to 40 has to be checked before unit_kinds, which has 41 entries, is indexed
  // with it.
  if (c.id == s.own_entity || !(c.health > 0.0f) || c.type < 0 || c.type > 40) return false;
  if (!s.unit_kinds[static_cast<std::size_t>(c.type)]) return false;
  switch (c.type) {
    case 0:
    case 1:
    case 19:
    case 20:
    case 21:
    case 25:
    case 26:
    case 27:
    case 29:
    case 30:
    case 32:
    case 33:
      break;
    case 35:
      if (c.team == s.own_team) break;
      return false;
    default:
      return false;
  }
  const InsetMap inset(s);
  if (!inset.valid) return false;
  const UiPoint p = inset.Point(c.position[0], c.position[1]);
  // Tests the canvas's current clip, so the caller has to set the inset clip before the call.
  if (!GlyphMayShow(p, canvas.Clip())) return false;
  canvas.FillRect({p.x, p.y, p.x + 1, p.y + 1}, BlipColour(c, now, flash));
  return true;
}

// One corner per three pixels of radius: 60 gives 20, below 30 stays at 10, and above 96 stops at
// 32, the size of Polygon's arrays.
std::int32_t AnnulusCorners(float outer) { return static_cast<std::int32_t>(std::clamp(outer / 3.0f, 10.0f, 32.0f)); }

void FillPulsingAnnulus(UiCanvas& canvas, float x, float y, float inner_radius, float outer_radius,
                        std::uint64_t now_ms) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(inner_radius) || !std::isfinite(outer_radius)) return;
  // The limit of 1e6 pixels keeps the products in Span well within 64 bits. An inner radius that
  // is not below the outer one draws nothing, which covers a radius of 0 from rules that have not
  // arrived.
  if (std::fabs(x) > 1e6f || std::fabs(y) > 1e6f || outer_radius > 1e6f || inner_radius < 0.0f ||
      !(inner_radius < outer_radius))
    return;
  const std::int32_t n = AnnulusCorners(outer_radius);
  const Polygon outer = MakePolygon(x, y, outer_radius, n);
  const Polygon inner = MakePolygon(x, y, inner_radius, n);
  // A cosine wave over 6 seconds: weight 1 at 0 ms, 0 at 3000 ms and 1 again at 6000 ms.
  const float w = static_cast<float>(std::cos(static_cast<double>(now_ms % 6000) / 6000.0 * 2.0 * kPi) * 0.5 + 0.5);
  const UiRect clip = canvas.Clip();
  for (std::int32_t row = clip.y0; row <= clip.y1; ++row) {
    const std::int64_t v = std::int64_t{row} * 16;
    std::int64_t lo = 0, hi = 0;
    if (!Span(outer, v, lo, hi)) continue;
    // Spans are within the clip's row range, so they fit in 32 bits after clamping.
    const auto left = static_cast<std::int32_t>(std::clamp<std::int64_t>(lo, -1, 1 << 20));
    const auto right = static_cast<std::int32_t>(std::clamp<std::int64_t>(hi, -1, 1 << 20));
    std::int64_t a = 0, b = 0;
    // A row crossing the hole is filled in two parts. Spans leave out their upper end, so outer
    // [10, 50) and inner [20, 40) fill 10 to 19 and 40 to 49.
    if (inner_radius > 0.0f && Span(inner, v, a, b)) {
      canvas.BlendShade({left, row, static_cast<std::int32_t>(std::clamp<std::int64_t>(a, -1, 1 << 20)) - 1, row}, 1.5f,
                        1.8f, w);
      canvas.BlendShade({static_cast<std::int32_t>(std::clamp<std::int64_t>(b, -1, 1 << 20)), row, right - 1, row},
                        1.5f, 1.8f, w);
    } else {
      canvas.BlendShade({left, row, right - 1, row}, 1.5f, 1.8f, w);
    }
  }
}

void DrawRangeDisc(UiCanvas& canvas, float x, float y, float radius, float u, std::uint64_t now) {
  if (!std::isfinite(u) || !(u > 0.0f)) return;
  // u is world units per pixel, and the drawn radius is a tenth larger than the converted one: 200
  // units at 2000 / 103 per pixel become 10.3, then 11.33 pixels.
  FillPulsingAnnulus(canvas, x, y, 0.0f, radius / u * 1.1f, now);
}

void DrawRangeAnnulus(UiCanvas& canvas, float x, float y, float inner, float outer, float u, std::uint64_t now) {
  if (!std::isfinite(u) || !(u > 0.0f)) return;
  FillPulsingAnnulus(canvas, x, y, inner / u * 1.1f, outer / u * 1.1f, now);
}

// x and y are pixels, while the radii in the snapshot are world units that u converts. Type 35 has
// a fixed radius of 155 and shows its ring to its own team only.
void DrawRangeRings(UiCanvas& canvas, const HudSnapshot& s, const RadarContact& c, float x, float y, float u,
                    std::uint64_t now) {
  switch (c.type) {
    case 25:
      DrawRangeDisc(canvas, x, y, s.power_radius, u, now);
      break;
    case 29:
      DrawRangeAnnulus(canvas, x, y, s.flak_inner, s.flak_outer, u, now);
      break;
    case 30:
      DrawRangeDisc(canvas, x, y, s.gun_radius, u, now);
      break;
    case 32:
      DrawRangeAnnulus(canvas, x, y, s.launcher_inner, s.launcher_outer, u, now);
      break;
    case 35:
      if (c.team == s.own_team) DrawRangeDisc(canvas, x, y, 155.0f, u, now);
      break;
    default:
      break;
  }
}

// The result counts radar glyphs and inset squares separately, so one contact can add two.
std::size_t DrawRadar(UiCanvas& canvas, UiAssets& assets, const HudSnapshot& s, std::uint64_t now) {
  UiClipScope restore(canvas);
  const UiRect saved = canvas.Clip();
  const double r = RadarRange(s);
  const double h = s.own_angles[2];
  const double c = std::cos(h);
  const double sn = std::sin(h);
  const double ox = s.own_position[0];
  const double oy = s.own_position[1];
  const MapSampler map_pixel(s);

  std::array<std::uint8_t, kRadarWindow.x1 - kRadarWindow.x0 + 1> row{};
  for (std::int32_t y = kRadarWindow.y0; y <= kRadarWindow.y1; ++y) {
    for (std::int32_t x = kRadarWindow.x0; x <= kRadarWindow.x1; ++x) {
      // Inverts RadarFrame::Point: a is the world distance to the right of the heading and b the
      // distance ahead. With heading 0 and range 2000, pixel (54, 346) samples the map about 990
      // units along +x from the own position.
      const double a = (x - 54) * r / 103.0;
      const double b = (397 - y) * r / 103.0;
      row[static_cast<std::size_t>(x - kRadarWindow.x0)] = map_pixel(ox + a * sn + b * c, oy - a * c + b * sn);
    }
    canvas.PutRow(kRadarWindow.x0, y, row);
  }

  const InsetMap inset(s);
  // Clears the box before the map is sampled into it; while the view has no area, this blank box
  // is all the inset shows.
  canvas.FillRect({533, 366, 634, 467}, 0);
  if (inset.valid) {
    const WorldRect& v = inset.v;
    std::array<std::uint8_t, 633 - 535 + 1> inset_row{};
    for (std::int32_t y = 368; y <= 465; ++y) {
      for (std::int32_t x = 535; x <= 633; ++x) {
        inset_row[static_cast<std::size_t>(x - 535)] =
            map_pixel(v.x0 + (x - 535) * (static_cast<double>(v.x1) - v.x0) / 99.0,
                      v.y0 + (465 - y) * (static_cast<double>(v.y1) - v.y0) / 99.0);
      }
      canvas.PutRow(535, y, inset_row);
    }
    ClipTo(canvas, saved, kRadarInsetClip);
    DrawGridPresence(canvas, s, inset);
    canvas.SetClip(saved);
  }

  // A crowd spread over the map mostly lies beyond the window: its glyphs are not drawn at all.
  const UiRect radar_clip = IntersectRect(saved, kRadarWindow);
  const RadarFrame radar_frame(s);
  std::size_t drawn = 0;
  const bool has_target = s.target.has_value();
  for (const RadarContact& contact : s.contacts) {
    // The target is left for after the loop, so that it flashes and lies over the other contacts.
    if (has_target && contact.id == s.target->contact.id) continue;
    if (RadarShows(contact, s.own_entity, s.own_team, now)) {
      const UiPoint p = radar_frame.Point(contact.position[0], contact.position[1]);
      if (GlyphMayShow(p, radar_clip)) {
        canvas.SetClip(radar_clip);
        DrawRadarContact(canvas, contact, p, s.own_team, now, false);
        ++drawn;
      }
    }
    // Set again for each contact, because the radar part above may have changed the clip that
    // DrawInsetContact tests and draws in.
    ClipTo(canvas, saved, kRadarInsetClip);
    if (DrawInsetContact(canvas, s, contact, now, false)) ++drawn;
  }
  if (has_target) {
    const RadarContact& t = s.target->contact;
    if (RadarShows(t, s.own_entity, s.own_team, now)) {
      ClipTo(canvas, saved, kRadarWindow);
      // No GlyphMayShow test here: the target's range rings can reach into the window even when
      // its glyph lies outside.
      DrawRadarContact(canvas, t, RadarPoint(s, t.position[0], t.position[1]), s.own_team, now, true);
      ++drawn;
      const double dx = static_cast<double>(t.position[0]) - ox;
      const double dy = static_cast<double>(t.position[1]) - oy;
      // The ring's centre keeps its fraction instead of going through PixelOf, so it moves
      // smoothly between pixels.
      DrawRangeRings(canvas, s, t, static_cast<float>(54.0 + (dx * sn - dy * c) * 103.0 / r),
                     static_cast<float>(397.0 - (dx * c + dy * sn) * 103.0 / r), static_cast<float>(r / 103.0), now);
    }
    ClipTo(canvas, saved, kRadarInsetClip);
    if (DrawInsetContact(canvas, s, t, now, true)) ++drawn;
  }
  // While a type 25 item is carried, its power radius is previewed around the own position, at the
  // middle of pixel (54, 397).
  if (s.carried_type == 25) {
    ClipTo(canvas, saved, kRadarWindow);
    DrawRangeDisc(canvas, 54.5f, 397.5f, s.power_radius, static_cast<float>(r / 103.0), now);
  }
  canvas.SetClip(saved);
  // This picture stays the same for any heading because the map turns around it.
  canvas.DrawImage(assets.ImageOrEmpty("radartank1"), 50, 393, 0, 1.0f, kUiImageZeroKey);

  if (inset.valid) {
    ClipTo(canvas, saved, kRadarInsetClip);
    const UiPoint p = inset.Point(ox, oy);
    int sector = 0;
    double best = -2.0;
    for (int k = 0; k < 8; ++k) {
      // The cosine is largest for the direction nearest the heading, with no need to wrap angles.
      // Direction 0 is a heading of 90 degrees and each step turns 45 degrees back, so heading 0
      // picks k 2 and the image "radartank3".
      const double score = std::cos(kPi / 2.0 - k * kPi / 4.0 - h);
      if (score > best) {
        best = score;
        sector = k;
      }
    }
    canvas.DrawImage(assets.ImageOrEmpty("radartank" + std::to_string(sector + 1)), p.x - 4, p.y - 4, 0, 1.0f,
                     kUiImageZeroKey);
  }
  return drawn;
}

}  // namespace quorvel::client::ui
