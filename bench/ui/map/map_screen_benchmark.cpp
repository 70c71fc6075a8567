// The map screen's per-frame image copy at the largest view (437 x 437) with
// its column and row tables beside the per-pixel mapping, and the visual map's
// nearest-colour matching with its cache beside a full palette scan per pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "data/bitmap.h"
#include "tools/sample_data/sample_palette.h"
#include "ui/map/map_drawing.h"
#include "ui/map/map_images.h"
#include "ui/ui_canvas.h"

namespace {

using quorvel::client::data::Bitmap;
using quorvel::client::data::Palette;
using quorvel::client::ui::HudSnapshot;
using quorvel::client::ui::MapScreen;
using quorvel::client::ui::UiCanvas;
using quorvel::client::ui::UiPalette;

// Built on the first call and kept until the program ends, so callers may hold references into it
// across their timed loops.
const UiPalette& SamplePalette() {
  static const UiPalette palette =
      quorvel::client::ui::MakeUiPalette(quorvel::client::data::DecodePalette(quorvel::tools::SamplePaletteBytes()));
  return palette;
}

Bitmap LandImage() {
  Bitmap b;
  // The level's pixels stay zero; the varied content is in the index plane below.
  b.levels.push_back({256, 256, std::vector<std::uint32_t>(256 * 256)});
  std::vector<std::uint8_t> plane(256 * 256);
  // The row number i / 256 is added to a step of 7 per pixel, and the remainder keeps indices
  // within 0 to 250. For example, i = 36 gives 252 % 251 = 1, and i = 256, the start of the second
  // row, gives 1793 % 251 = 36.
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>((i * 7 + i / 256) % 251);
  b.index_planes.push_back(std::move(plane));
  return b;
}

// Both copy benchmarks build this same scene before their timed loops, so they differ only in the
// copy function they call.
struct MapScene {
  Bitmap image = LandImage();
  HudSnapshot hud;
  MapScreen screen;
  UiCanvas canvas{SamplePalette(), 640, 480, false};
  MapScene() {
    hud.land_size = {4096.0f, 4096.0f};
    // Points into this same object, so a copied or moved scene would still refer to the image of
    // the one it came from.
    hud.map_image = &image;
    screen.view_height = 480;  // the largest view: 437 x 437
    screen.zoom = 0.6f;
    screen.centre_x = 0.45f;
    screen.centre_y = 0.55f;
  }
};

void BM_MapImageCopyTables(benchmark::State& state) {
  MapScene scene;
  for (auto _ : state) {
    quorvel::client::ui::CopyMapImage(scene.screen, scene.canvas, scene.hud);
    benchmark::DoNotOptimize(scene.canvas.Indices().data());
  }
  // The pixel count is written out by hand for the view set up in MapScene; a different
  // view_height needs a new figure here and in the per-pixel benchmark, or the rates are wrong.
  state.SetItemsProcessed(state.iterations() * 437 * 437);
}
BENCHMARK(BM_MapImageCopyTables);

void BM_MapImageCopyPerPixel(benchmark::State& state) {
  MapScene scene;
  for (auto _ : state) {
    quorvel::client::ui::CopyMapImagePerPixel(scene.screen, scene.canvas, scene.hud);
    benchmark::DoNotOptimize(scene.canvas.Indices().data());
  }
  state.SetItemsProcessed(state.iterations() * 437 * 437);
}
BENCHMARK(BM_MapImageCopyPerPixel);

// A palette-lit land seen from above: patches of palette colours whose edges
// the texture filter blends, a few thousand distinct colours over the square.
std::vector<std::uint32_t> TopDownFrame() {
  const Palette& palette = SamplePalette().colours;
  auto patch = [](std::uint32_t x, std::uint32_t y) {
    // Whole-number division makes patches 6 wide and 5 high, and the last term shifts them from
    // one 17 x 13 block to the next. At (20, 30) this is 3 * 37 + 6 * 11 + 1 * 2 = 179. The
    // remainder keeps the result a valid index into 256 colours.
    return ((x / 6) * 37 + (y / 5) * 11 + (x / 17) * (y / 13)) % 256;
  };
  auto blend = [](std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0xFF000000u;
    // Averages each channel by itself, so no carry spills into its neighbour, and rounds down:
    // 0x10 and 0x31 give 65 / 2 = 32, or 0x20. Alpha is left out of the loop because out starts
    // opaque.
    for (int shift = 0; shift < 24; shift += 8) out |= ((((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu)) / 2) << shift;
    return out;
  };
  std::vector<std::uint32_t> frame(256 * 256);
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) {
      const std::uint32_t here = palette[patch(x, y)];
      // Only the right-hand neighbour is compared, so changes between rows stay sharp. On row 0, x
      // = 5 is an edge between entries 0 and 37. At x = 255 the neighbour lies outside the frame,
      // which is fine because patch is computed, not read from the frame.
      const bool edge = patch(x + 1, y) != patch(x, y);
      frame[y * 256 + x] = edge ? blend(here, palette[patch(x + 1, y)]) : here;
    }
  }
  return frame;
}

void BM_VisualMapNearestCached(benchmark::State& state) {
  const Palette& palette = SamplePalette().colours;
  const std::vector<std::uint32_t> frame = TopDownFrame();
  std::vector<std::uint8_t> out(frame.size());
  std::size_t distinct = 0;
  for (auto _ : state) {
    // Made anew in every pass so that each one pays for filling the cache; kept across passes, it
    // would mostly time lookups of colours already met.
    quorvel::client::ui::PaletteLookupCache cache(palette);
    for (std::size_t i = 0; i < frame.size(); ++i) out[i] = cache.Lookup(frame[i]);
    benchmark::DoNotOptimize(out.data());
    distinct = cache.Size();
  }
  state.counters["cached_colours"] = static_cast<double>(distinct);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_VisualMapNearestCached);

void BM_VisualMapNearestScan(benchmark::State& state) {
  const Palette& palette = SamplePalette().colours;
  const std::vector<std::uint32_t> frame = TopDownFrame();
  std::vector<std::uint8_t> out(frame.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
      out[i] = quorvel::client::ui::NearestPaletteIndex(palette, frame[i]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Counted after the timed loop, so building the set does not add to the scan's time.
  std::unordered_set<std::uint32_t> colours(frame.begin(), frame.end());
  state.counters["distinct_colours"] = static_cast<double>(colours.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_VisualMapNearestScan);

}  // namespace
