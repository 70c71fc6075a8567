/*
 * Makes the pictures behind the map screen and the turning model preview. The visual image is cut
 * from an offscreen top-down frame of the world, mapped to palette indices and darkened if its
 * average is too bright, while the altitude and slope images are computed straight from the land
 * grid. RenderVisualMapImage drives all three and keeps them until the world's texture generation
 * changes. Each image holds palette indices and colours side by side, and the two are written
 * together. The preview draws on a backend of its own, created on first use and kept in the
 * UiImageRenderer between calls.
 */
#include "ui/map/map_images.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "data/palette_mip_tables.h"
#include "data/world_assets.h"
#include "ui/ui_assets.h"
#include "ui/ui_palette.h"
#include "world/scene_renderer.h"
#include "world/world_mesh.h"

namespace quorvel::client::ui {
namespace {

using physics::Vector3;

// The square is centred in the frame: 640 - 2 * 192 and 480 - 2 * 112 both leave 256 pixels.
// VisualMapCamera projects to the same centre, 320 by 240, so the frame size, these offsets and
// that camera have to change together.
constexpr std::uint32_t kFrameWidth = 640;
constexpr std::uint32_t kFrameHeight = 480;
constexpr std::uint32_t kSquareX = 192;
constexpr std::uint32_t kSquareY = 112;

int Channel(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFFu); }

data::Bitmap EmptyImage() {
  data::Bitmap b;
  b.levels.push_back(
      {kMapImageSide, kMapImageSide, std::vector<std::uint32_t>(std::size_t{kMapImageSide} * kMapImageSide)});
  b.index_planes.emplace_back(kMapImageSide * kMapImageSide);
  return b;
}

// Writes index and colour in one step so the two planes cannot drift apart; BuildVisualMapImage
// later reads the index back to shade a pixel.
void SetPixel(data::Bitmap& b, std::size_t at, std::uint8_t index, const data::Palette& palette) {
  b.index_planes[0][at] = index;
  b.levels[0].pixels[at] = palette[index];
}

struct MipEntry {
  std::uint8_t index;
  int error;
};

// Each key owns two bytes: a palette index, then an error read as signed, so a stored 0xFF means
// -1. Callers form the key from two palette indices as low + 256 * high, which keeps it within 0
// to 65535.
MipEntry Entry(const std::uint8_t* table, std::uint32_t key) {
  return {table[2 * std::size_t{key}], static_cast<int>(static_cast<std::int8_t>(table[2 * std::size_t{key} + 1]))};
}

// A point of the slope window in double, for lands whose float normals overflow.
struct WidePoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Sutherland-Hodgman against one side of the window: keep = coordinate (0 x, 1 y)
// on the side of `limit` given by `above`. In the point's own precision.
template <typename Point, typename Real = decltype(Point::x)>
std::vector<Point> ClipPolygon(const std::vector<Point>& in, int axis, Real limit, bool above) {
  std::vector<Point> out;
  if (in.empty()) return out;
  auto coord = [axis](const Point& p) { return axis == 0 ? p.x : p.y; };
  // Points exactly on the limit count as inside, so a triangle edge lying along the window's side
  // is kept.
  auto inside = [&](const Point& p) { return above ? coord(p) >= limit : coord(p) <= limit; };
  auto cross = [&](const Point& a, const Point& b) {
    // Called only for an edge with one end inside and one outside, so the two coordinates differ
    // and the divisor is not zero. An edge from 2 to 6 cut at 3 gives t = 0.25, and the height is
    // interpolated by the same t.
    const Real t = (limit - coord(a)) / (coord(b) - coord(a));
    return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  };
  // Starting from the last point makes the closing edge, last to first, the first one tested.
  Point previous = in.back();
  for (const Point& current : in) {
    if (inside(current)) {
      if (!inside(previous)) out.push_back(cross(previous, current));
      out.push_back(current);
    } else if (inside(previous)) {
      out.push_back(cross(previous, current));
    }
    previous = current;
  }
  return out;
}

// An index of a wrapped land axis: below 0 or above c it wraps modulo c.
std::int64_t Wrap(std::int64_t index, std::int64_t c) {
  // Index c itself is left alone because the last row or column of vertices has heights of its
  // own. Beyond that, with c = 4, 5 becomes 1 and -1 becomes 3; adding c first is needed because %
  // keeps the sign of a negative index. c must be at least 1, which LandSlopeAt ensures by
  // refusing lands of fewer than two vertices a side.
  if (index >= 0 && index <= c) return index;
  return (c + index % c) % c;
}

// Clips the triangle to the square of half-width r around (x, y), then fans what is left from its
// first point and adds the cross products. They are not normalised: each is as long as twice its
// piece's area, so larger pieces weigh more in the sum. Fewer than three points left adds nothing.
template <typename Point, typename Real = decltype(Point::x)>
void AccumulateNormal(const std::array<Point, 3>& triangle, Real x, Real y, Real r, Point& normal) {
  std::vector<Point> polygon(triangle.begin(), triangle.end());
  polygon = ClipPolygon(polygon, 0, x - r, true);
  polygon = ClipPolygon(polygon, 0, x + r, false);
  polygon = ClipPolygon(polygon, 1, y - r, true);
  polygon = ClipPolygon(polygon, 1, y + r, false);
  if (polygon.size() < 3) return;
  const Point& p0 = polygon[0];
  for (std::size_t j = 2; j < polygon.size(); ++j) {
    const Point u{polygon[j - 1].x - p0.x, polygon[j - 1].y - p0.y, polygon[j - 1].z - p0.z};
    const Point v{polygon[j].x - p0.x, polygon[j].y - p0.y, polygon[j].z - p0.z};
    normal.x += u.y * v.z - u.z * v.y;
    normal.y += u.z * v.x - u.x * v.z;
    normal.z += u.x * v.y - u.y * v.x;
  }
}

// The summed normal of the land's triangles within the window, cells [k0, k1] x [i0, i1].
template <typename Point, typename Real = decltype(Point::x)>
Point WindowNormal(const data::LandGrid& land, float x, float y, float r, double cw, double ch, double i0, double i1,
                   double k0, double k1) {
  const std::int64_t cc = land.columns - 1;
  const std::int64_t cr = land.rows - 1;
  // Only the height lookup wraps. The position keeps the unwrapped cell number, so cells beyond
  // the land's edge still lie next to the window and are clipped correctly.
  auto corner = [&](std::int64_t k, std::int64_t i) {
    const std::size_t at = static_cast<std::size_t>(Wrap(i, cr)) * land.columns + static_cast<std::size_t>(Wrap(k, cc));
    return Point{static_cast<Real>(static_cast<double>(k) * cw), static_cast<Real>(static_cast<double>(i) * ch),
                 land.heights[at]};
  };
  Point normal{0.0f, 0.0f, 0.0f};
  for (auto i = static_cast<std::int64_t>(i0); i <= static_cast<std::int64_t>(i1); ++i) {
    for (auto k = static_cast<std::int64_t>(k0); k <= static_cast<std::int64_t>(k1); ++k) {
      const Point a = corner(k, i);
      const Point b = corner(k + 1, i);
      const Point c = corner(k, i + 1);
      const Point d = corner(k + 1, i + 1);
      const Real wx = x;
      const Real wy = y;
      const Real wr = r;
      // The diagonal alternates like a chessboard: cells with an odd i + k are split from b to c,
      // even ones from a to d. All four triangles run the same way round, so level ground adds up
      // along +z instead of cancelling out.
      if (((i + k) & 1) != 0) {
        AccumulateNormal<Point>({a, b, c}, wx, wy, wr, normal);
        AccumulateNormal<Point>({b, d, c}, wx, wy, wr, normal);
      } else {
        AccumulateNormal<Point>({a, b, d}, wx, wy, wr, normal);
        AccumulateNormal<Point>({a, d, c}, wx, wy, wr, normal);
      }
    }
  }
  return normal;
}

}  // namespace

// Any type other than 1 or 2 selects the visual image. The result is null while that image is
// empty, as after ResetVisualMapImage, and otherwise points into this set.
const data::Bitmap* MapImageSet::ImageForType(std::int32_t type) const {
  const data::Bitmap& b = type == 1 ? altitude : (type == 2 ? slope : visual);
  return b.levels.empty() ? nullptr : &b;
}

// Keeps a pointer to the palette, which must outlive the cache. Where a colour occurs twice,
// emplace keeps the first entry, so the lower index wins just as it does in NearestPaletteIndex.
PaletteLookupCache::PaletteLookupCache(const data::Palette& palette) : palette_(&palette) {
  cache_.reserve(1024);
  for (std::size_t i = 0; i < palette.size(); ++i) cache_.emplace(palette[i] & 0xFFFFFFu, static_cast<std::uint8_t>(i));
}

// The top byte is dropped before the search, so colours differing only there share an entry. A
// miss costs a scan of the whole palette, but just once per colour.
std::uint8_t PaletteLookupCache::Lookup(std::uint32_t colour) {
  const std::uint32_t key = colour & 0xFFFFFFu;
  if (const auto at = cache_.find(key); at != cache_.end()) return at->second;
  const std::uint8_t index = NearestPaletteIndex(*palette_, key);
  cache_.emplace(key, index);
  return index;
}

// Smallest squared distance over the three low bytes. The strict comparison gives ties to the
// lower index, and the largest sum, 3 * 255 * 255 = 195075, fits an int.
std::uint8_t NearestPaletteIndex(const data::Palette& palette, std::uint32_t colour) {
  int best = 0;
  int best_distance = std::numeric_limits<int>::max();
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t p = palette[static_cast<std::size_t>(i)];
    const int d0 = Channel(p, 0) - Channel(colour, 0);
    const int d1 = Channel(p, 8) - Channel(colour, 8);
    const int d2 = Channel(p, 16) - Channel(colour, 16);
    const int d = d0 * d0 + d1 * d1 + d2 * d2;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

// Reduces each 2 x 2 block to one index by table lookups: the top pair, the bottom pair, then the
// two results. Two tables alternate according to the errors left by neighbouring blocks, which
// keeps rounding from drifting one way. An odd n loses its last row and column. Throws when the
// tables are missing, n is below 2 or the input is too short.
std::vector<std::uint8_t> HalvePaletteImage(const std::vector<std::uint8_t>& in, std::uint32_t n,
                                            const std::uint8_t* tables) {
  if (tables == nullptr) throw std::invalid_argument("Palette mip tables are missing");
  if (n < 2 || in.size() < std::size_t{n} * n) throw std::invalid_argument("Invalid palette image size");
  const std::uint8_t* a = tables;
  const std::uint8_t* b = tables + 2 * data::kPaletteMipTableEntries;
  const std::uint32_t half = n / 2;
  std::vector<std::uint8_t> out(std::size_t{half} * half);
  std::vector<int> column_error(half, 0);
  auto at = [&](std::uint32_t x, std::uint32_t y) -> std::uint32_t { return in[std::size_t{y} * n + x]; };
  for (std::uint32_t y = 0; y < half; ++y) {
    int e = 0;
    for (std::uint32_t x = 0; x < half; ++x) {
      // e is the error of the block to the left and column_error[x] that of the block above. With
      // 3 and -5 the sum is -2, so table a takes the top pair and the final join and b the bottom
      // pair; a positive sum swaps them.
      const bool first = e + column_error[x] <= 0;
      const std::uint8_t* p = first ? a : b;
      const std::uint8_t* q = first ? b : a;
      const MipEntry top = Entry(p, at(2 * x, 2 * y) + 256 * at(2 * x + 1, 2 * y));
      const MipEntry bottom = Entry(q, at(2 * x, 2 * y + 1) + 256 * at(2 * x + 1, 2 * y + 1));
      // The order matters: the bottom result goes in the low byte of the key and the top one in
      // the high byte.
      const MipEntry both = Entry(p, bottom.index + 256u * top.index);
      out[std::size_t{y} * half + x] = both.index;
      e = both.error + top.error + bottom.error;
      column_error[x] = e;
    }
  }
  return out;
}

// Adds to normal without clearing it, so the caller starts it at zero and can sum several
// triangles.
void AccumulateClippedNormal(const std::array<Vector3, 3>& triangle, float x, float y, float r, Vector3& normal) {
  AccumulateNormal(triangle, x, y, r, normal);
}

// Averages the land's normal over a square window and returns its tilt from 0 for level to 1 for
// vertical. At 45 degrees |z| / length is 0.7071, acos gives 0.7854, and times 2 / pi that is 0.5.
// Lands without cells and unusable sizes or coordinates give 0.
float LandSlopeAt(const data::LandGrid& land, float x, float y, float r) {
  // A land of fewer than two vertices a side has no cells to take a slope of.
  if (land.columns < 2 || land.rows < 2 || land.heights.size() < std::size_t{land.columns} * land.rows) return 0.0f;
  const double cw = static_cast<double>(land.extent_x) / (land.columns - 1);
  const double ch = static_cast<double>(land.extent_y) / (land.rows - 1);
  // Written as !(cw > 0.0) so that NaN is refused along with zero and negative sizes.
  if (!(cw > 0.0) || !(ch > 0.0) || !std::isfinite(cw) || !std::isfinite(ch)) return 0.0f;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r) || r < 0.0f) return 0.0f;
  // floor rather than a cast, so positions below zero reach the cell before the edge: y = 0, r = 2
  // and ch = 10 give i0 = -1, which WindowNormal wraps to the far side.
  const double i0 = std::floor((y - r) / ch);
  const double i1 = std::floor((y + r) / ch);
  const double k0 = std::floor((x - r) / cw);
  const double k1 = std::floor((x + r) / cw);
  // A window wider than the land itself would only repeat it.
  if (i1 - i0 > land.rows || k1 - k0 > land.columns || std::fabs(i0) > 1e9 || std::fabs(k0) > 1e9) return 0.0f;
  const Vector3 narrow = WindowNormal<Vector3>(land, x, y, r, cw, ch, i0, i1, k0, k1);
  WidePoint normal{narrow.x, narrow.y, narrow.z};
  if (!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z)) {
    // Heights or cells near the float limit overflow the float normal; in double it holds.
    normal = WindowNormal<WidePoint>(land, x, y, r, cw, ch, i0, i1, k0, k1);
  }
  const double length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
  // A window that catches no area sums to a zero normal; dividing by its length would give NaN.
  if (!(length > 0.0)) return 0.0f;
  // The clamp stops rounding from pushing the ratio past 1, where acos has no result.
  return static_cast<float>(std::acos(std::clamp(std::fabs(normal.z) / length, 0.0, 1.0)) * 2.0 / std::numbers::pi);
}

// Takes the centre square of a 640 x 480 frame, maps it to the world palette, then darkens it if
// its average brightness is above 0.35. Throws if the frame holds too few pixels.
data::Bitmap BuildVisualMapImage(const std::vector<std::uint32_t>& frame, const data::Palette& world_palette,
                                 const UiPalette& interface_palette, const std::uint8_t* mip_tables) {
  if (frame.size() < std::size_t{kFrameWidth} * kFrameHeight) throw std::invalid_argument("Map frame is too small");
  data::Bitmap image = EmptyImage();
  PaletteLookupCache cache(world_palette);
  for (std::uint32_t a = 0; a < kMapImageSide; ++a) {
    for (std::uint32_t j = 0; j < kMapImageSide; ++j) {
      const std::uint32_t colour = frame[std::size_t{kSquareY + a} * kFrameWidth + kSquareX + j];
      SetPixel(image, std::size_t{a} * kMapImageSide + j, cache.Lookup(colour), world_palette);
    }
  }
  std::vector<std::uint8_t> plane = image.index_planes[0];
  // Halving down to a single pixel leaves the image's average colour in plane[0]. It works on a
  // copy because the full-size plane is still needed for shading.
  for (std::uint32_t n = kMapImageSide; n >= 2; n /= 2) plane = HalvePaletteImage(plane, n, mip_tables);
  const std::uint32_t mean = world_palette[plane[0]];
  const double l = (Channel(mean, 0) + Channel(mean, 8) + Channel(mean, 16)) / 3.0 / 255.0;
  // Images are darkened but never brightened: a mean of 0.7 gives a shade of 0.5, while 0.35 or
  // less gives 1.0 and skips the pass. Testing l > 0 first avoids dividing by zero for a black
  // image.
  const double shade = l > 0.0 && 0.35 / l < 1.0 ? 0.35 / l : 1.0;
  if (shade != 1.0) {
    const std::uint8_t* row = UiShadeRow(interface_palette, static_cast<float>(shade));
    for (std::size_t i = 0; i < image.index_planes[0].size(); ++i) {
      SetPixel(image, i, row[image.index_planes[0][i]], world_palette);
    }
  }
  return image;
}

// Looks straight down from above the middle of a land taken as square, since y is centred by
// land_extent_x too. The height is nearly the land's width, so with a focal length of 256 half the
// width projects to about 256 / 2 = 128 pixels. The land therefore about fills the square that
// BuildVisualMapImage cuts out.
Camera VisualMapCamera(float land_extent_x) {
  // The loop below raises e in float steps of 0.001 and stops when one more would pass 1, so e
  // ends within a step of 1.
  float e = 0.95f;
  while (e + 0.001f <= 1.0f) e += 0.001f;
  const double h = (256.0 / (256.0 / land_extent_x) - 0.8) * e;
  Camera camera;
  const double rows[3][4] = {{1, 0, 0, -land_extent_x / 2.0}, {0, 0, -1, h}, {0, 1, 0, -land_extent_x / 2.0}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) camera.view[i][j] = rows[i][j];
  }
  camera.focal = 256.0;
  camera.centre_x = 320.0;
  camera.centre_y = 240.0;
  camera.near_plane = 0.25f;
  camera.far_plane = 100000.0f;
  return camera;
}

// Places the eye from the model's radius r, the farthest vertex from the origin, so models of any
// size fill the picture alike. The mean distance m comes to about 2.007 * r whatever the width.
// The eye swings nearer and farther once per 9000 units of now, while the model makes a full turn
// every 4500.
PreviewView MakePreviewCamera(const std::vector<Vector3>& vertices, std::uint64_t now, std::uint32_t width,
                              std::uint32_t height) {
  double largest = 0.0;
  for (const Vector3& v : vertices) {
    largest = std::max(
        largest, static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y + static_cast<double>(v.z) * v.z);
  }
  // A model without extent would put the eye on its origin.
  const double r = std::isfinite(largest) && largest > 1e-4 ? std::sqrt(largest) : 0.01;
  const double w = std::max<std::uint32_t>(width, 1);
  // k is world units per pixel and l the focal length in pixels. For a width of 200, k = r / 120
  // and l is about 137.6, so the swing of 75 * k is 0.625 * r either side of m.
  const double k = 2.0 * r / (w * 1.2);
  const double l = (w / 2.0) / std::tan(0.6283185);
  const double m = k * l * 1.75;
  const double z = std::tan(0.3926991) * m;
  const double u = std::cos(static_cast<double>(now % 9000) / 9000.0 * 2.0 * std::numbers::pi) * k * 75.0 + m;
  // On very narrow pictures the swing exceeds m and u can drop below zero, which would carry the
  // eye past the model; a fixed -2 keeps it on the same side.
  const Vector3 eye{static_cast<float>(u < 0.0 ? -2.0 : -u), 0.0f, static_cast<float>(z)};
  PreviewView view;
  view.camera = MakeLookAtCamera(eye, {0.0f, 0.0f, 0.0f}, width, height);
  view.camera.near_plane = 0.01f;
  view.camera.far_plane = 14000.0f;
  view.camera.focal = l;
  view.camera.centre_x = w / 2.0;
  view.camera.centre_y = height / 2.0 - 10.0;
  view.yaw = static_cast<float>(static_cast<double>(now % 4500) / 4500.0 * 2.0 * std::numbers::pi);
  view.radius = static_cast<float>(r);
  return view;
}

// Only the addresses are kept, so the backend and the assets must outlive this object.
UiImageRenderer::UiImageRenderer(osk::renderer::Backend& presentation, UiAssets& interface_assets)
    : backend(&presentation), assets(&interface_assets) {}

UiImageRenderer::~UiImageRenderer() = default;

// The option is stored as well as applied, because the preview renderer may not exist yet;
// RenderModelPreview reads it when creating one. Negative options count as 0.
void UiImageRenderer::SetSceneOption(std::int32_t option) {
  scene_option = option;
  if (preview_renderer) preview_renderer->texture_filtering = static_cast<std::uint32_t>(std::max(option, 0));
}

// Empties the altitude and slope images too. With no visual levels left, the next
// RenderVisualMapImage rebuilds everything whatever the generation.
void ResetVisualMapImage(UiImageRenderer& r) {
  r.map_images.visual = {};
  r.map_images.altitude = {};
  r.map_images.slope = {};
  r.map_images.world_generation = 0;
}

// Does nothing while the images match the current texture generation. The visual image and the
// generation are stored last, so if a step throws, visual stays empty and the next call tries
// again.
void RenderVisualMapImage(UiImageRenderer& r, const data::WorldAssets& world, const world::WorldMesh& mesh,
                          world::SceneRenderer& scene) {
  if (r.map_images.world_generation == world.textures.Generation() && !r.map_images.visual.levels.empty()) return;
  ResetVisualMapImage(r);
  const std::vector<std::uint32_t> frame =
      scene.RenderOffscreenImage(world, mesh, VisualMapCamera(world.land.extent_x));
  // Tables set on the renderer take precedence over the shared ones.
  const std::uint8_t* tables = r.mip_tables != nullptr ? r.mip_tables : data::GetPaletteMipTables();
  data::Bitmap visual = BuildVisualMapImage(frame, world.palette, r.assets->Palette(), tables);
  RenderHeightMapImages(r, world);
  r.map_images.visual = std::move(visual);
  r.map_images.world_generation = world.textures.Generation();
  r.backend->InvalidateState();
}

// Colours each pixel by its height band and by its slope band, using ramps of the interface
// palette. A land without cells leaves lo and hi at 0 and every slope at 0, so both images come
// out in their lowest colour.
void BuildHeightMapImages(const data::LandGrid& land, const data::Palette& world_palette,
                          const UiPalette& interface_palette, data::Bitmap& altitude, data::Bitmap& slope) {
  // Listed from lowest to highest: 12 + 7 + 7 + 2 = 28 colours, matching the 28 bands into which
  // the height range is divided below.
  std::vector<std::uint8_t> heights;
  for (const double level : {0.001, 0.08, 0.16, 0.24}) {
    for (const int ramp : {3, 4, 6}) heights.push_back(UiColorRamp(interface_palette, ramp, level));
  }
  for (const double level : {0.31, 0.39, 0.47, 0.54, 0.62, 0.7, 0.77})
    heights.push_back(UiColorRamp(interface_palette, 4, level));
  for (const double level : {0.54, 0.62, 0.7, 0.77, 0.85, 0.93, 1.0})
    heights.push_back(UiColorRamp(interface_palette, 18, level));
  heights.push_back(UiColorRamp(interface_palette, 1, 0.95));
  heights.push_back(UiColorRamp(interface_palette, 1, 1.0));
  // Fifteen steps, matching the division by 15 below. 0.84 stands twice, so bands 11 and 12 share
  // a colour; dropping one would leave index 14 outside the list.
  std::vector<std::uint8_t> slopes;
  for (const double level : {0.01, 0.08, 0.16, 0.24, 0.3, 0.38, 0.46, 0.53, 0.61, 0.69, 0.76, 0.84, 0.84, 0.92, 1.0}) {
    slopes.push_back(UiColorRamp(interface_palette, 2, level));
  }
  const bool has_cells =
      land.columns >= 2 && land.rows >= 2 && land.heights.size() >= std::size_t{land.columns} * land.rows;
  float lo = 0.0f;
  float hi = 0.0f;
  if (has_cells) {
    const auto [min, max] = std::minmax_element(land.heights.begin(), land.heights.end());
    lo = *min;
    hi = *max;
  }
  altitude = EmptyImage();
  slope = EmptyImage();
  const double ex = land.extent_x;
  const double ey = land.extent_y;
  // The slope window reaches a fifth of a map pixel to each side, measured along x.
  const float r = static_cast<float>(ex / 256.0 * 0.2);
  for (std::uint32_t a = 0; a < kMapImageSide; ++a) {
    for (std::uint32_t j = 0; j < kMapImageSide; ++j) {
      const auto x = static_cast<float>(j * ex / 256.0);
      const auto y = static_cast<float>(a * ey / 256.0);
      // Land y grows upwards while image rows run downwards, so a = 0 fills the bottom row.
      const std::size_t at = std::size_t{kMapImageSide - 1 - a} * kMapImageSide + j;
      const float z = has_cells ? land.HeightAt(x, y) : lo;
      std::size_t h = 0;
      // Flat land, where hi equals lo, ends here and never reaches the division by the span.
      if (z <= lo || hi <= lo) {
        h = 0;
      } else if (z >= hi) {
        h = heights.size() - 1;
      } else {
        // Heights near the float limit overflow the differences in float; in
        // double the band lies within the land's range.
        const float rise = z - lo;
        const float span = hi - lo;
        // With lo = 0 and hi = 280 a band is 10 high, so z = 95 gives 9.5 and band 9. The cap at
        // 27 catches a quotient that rounds up to 28 just below the top.
        const double band = std::isfinite(rise) && std::isfinite(span)
                                ? rise / (span / 28.0)
                                : (static_cast<double>(z) - lo) / ((static_cast<double>(hi) - lo) / 28.0);
        h = std::min<std::size_t>(static_cast<std::size_t>(band), 27);
      }
      SetPixel(altitude, at, heights[h], world_palette);
      const float s = LandSlopeAt(land, x, y, r);
      std::size_t k = 0;
      if (s <= 0.0f) {
        k = 0;
      } else if (s >= 0.65f) {
        k = slopes.size() - 1;
      } else {
        // A band is 0.65 / 15, about 0.0433, wide: a slope of 0.2 gives 4.6 and so band 4.
        k = std::min<std::size_t>(static_cast<std::size_t>(s / (0.65 / 15.0)), 14);
      }
      SetPixel(slope, at, slopes[k], world_palette);
    }
  }
}

// Refreshes only the two land images; the visual one and the stored generation stay as they are.
void RenderHeightMapImages(UiImageRenderer& r, const data::WorldAssets& world) {
  BuildHeightMapImages(world.land, world.palette, r.assets->Palette(), r.map_images.altitude, r.map_images.slope);
}

// Draws the backdrop and then the turning model, and returns the preview backend, which r still
// owns. The target's size and the backdrop texture are set up only while r.ready is false; later
// calls reuse them. Throws if the texture upload or the backdrop draw fails.
osk::renderer::Backend* RenderModelPreview(UiImageRenderer& r, const data::WorldAssets& world, data::ShapeAsset& model,
                                           std::int32_t team, std::uint64_t now, std::uint32_t width,
                                           std::uint32_t height, const std::string& backdrop, float offset_x,
                                           float offset_y) {
  const data::Bitmap& picture = r.assets->ImageOrEmpty(backdrop);
  // A backdrop that cannot be read is left out (its lookup noted it); the model is still drawn.
  const bool has_backdrop = !picture.levels.empty() && picture.levels[0].width != 0 && picture.levels[0].height != 0;
  if (!r.ready) {
    // The renderer was built on the old backend, so it has to go before that backend is replaced.
    r.preview_renderer.reset();
    r.preview_backend = r.backend->CreateCompatible(width, height);
    r.preview_renderer = std::make_unique<world::SceneRenderer>(*r.preview_backend);
    r.preview_renderer->texture_filtering = static_cast<std::uint32_t>(std::max(r.scene_option, 0));
    if (has_backdrop) {
      std::vector<osk::renderer::Image> mips;
      for (const data::BitmapLevel& level : picture.levels) mips.push_back({level.width, level.height, level.pixels});
      if (!r.preview_backend->UploadTexture(kEntryGridTextureId, mips)) {
        throw std::runtime_error(r.preview_backend->LastError());
      }
    }
    // Set only after the upload succeeded, so a failed setup is repeated from the start on the
    // next call.
    r.ready = true;
  }
  osk::renderer::Backend& preview = *r.preview_backend;
  r.backend->InvalidateState();
  preview.InvalidateState();
  preview.Clear(0xFF000000u, 1.0f, true, true);

  const float image_w = picture.levels.empty() ? 1.0f : static_cast<float>(std::max(picture.levels[0].width, 1u));
  const float image_h = picture.levels.empty() ? 1.0f : static_cast<float>(std::max(picture.levels[0].height, 1u));
  const bool tiled = backdrop == "entry_grid";
  // A tiled backdrop covers the whole target and lets the texture coordinates run past 1: a width
  // of 200 over a 64 pixel image gives u1 = 3.125. Any other picture is drawn at its own size with
  // u1 = v1 = 1.
  const float qw = tiled ? static_cast<float>(width) : image_w;
  const float qh = tiled ? static_cast<float>(height) : image_h;
  const float x0 = offset_x - 0.5f;
  const float y0 = offset_y - 0.5f;
  const float u1 = qw / image_w;
  const float v1 = qh / image_h;
  auto vertex = [](float x, float y, float u, float v) {
    osk::renderer::Vertex out;
    out.x = x;
    out.y = y;
    out.z = 0.0f;
    out.rhw = 1.0f;
    out.color = 0xFFFFFFFFu;
    out.u = u;
    out.v = v;
    return out;
  };
  const std::array<osk::renderer::Vertex, 6> quad{vertex(x0, y0, 0.0f, 0.0f),       vertex(x0 + qw, y0, u1, 0.0f),
                                                  vertex(x0 + qw, y0 + qh, u1, v1), vertex(x0, y0, 0.0f, 0.0f),
                                                  vertex(x0 + qw, y0 + qh, u1, v1), vertex(x0, y0 + qh, 0.0f, v1)};
  // Depth is neither tested nor written, so the backdrop leaves the cleared depth untouched and
  // the model always draws over it.
  osk::renderer::BackendDrawState state;
  state.depth_test = 0;
  state.depth_write = 0;
  state.blend = 0;
  if (has_backdrop &&
      !preview.Draw(quad.data(), static_cast<std::uint32_t>(quad.size()), kEntryGridTextureId, state, 4)) {
    throw std::runtime_error(preview.LastError());
  }

  // These vertices serve only to measure the model for the camera; the second mesh is preferred
  // when it has any.
  const auto& vertices = model.second_mesh.vertices.empty() ? model.first_mesh.vertices : model.second_mesh.vertices;
  const PreviewView view = MakePreviewCamera(vertices, now, width, height);
  world::WorldMesh scene;
  world::ModelPose pose;
  // MakePreviewCamera sets only the yaw of this pose; position, roll and pitch keep the defaults
  // of PreviewView.
  pose.x = view.x;
  pose.y = view.y;
  pose.z = view.z;
  pose.a0 = view.roll;
  pose.a1 = view.pitch;
  pose.a2 = view.yaw;
  scene.AddModelInstance(model, pose, team, false);
  r.preview_renderer->PrepareWorld(world, scene, false, true);
  r.preview_renderer->DrawFrame(world, scene, view.camera, true, world::SceneDrawOptions{});
  r.backend->InvalidateState();
  return r.preview_backend.get();
}

}  // namespace quorvel::client::ui
