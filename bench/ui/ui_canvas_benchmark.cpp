// A full-screen fill and conversion of a 640 x 480 canvas, each beside a plain
// per-pixel loop doing the same work, and the presenter with an unchanged and a
// changing layer (the recording backend stands in for the device).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "data/bitmap.h"
#include "tests/support/recording_backend.h"
#include "tools/sample_data/sample_palette.h"
#include "ui/ui_canvas.h"
#include "ui/ui_presenter.h"

namespace {

using quorvel::client::ui::UiBlendEntry;
using quorvel::client::ui::UiCanvas;
using quorvel::client::ui::UiPalette;

enum Path { kOpaque = 0, kCoverage = 1, kBlend = 2 };

const UiPalette& Palette() {
  static const UiPalette palette =
      quorvel::client::ui::MakeUiPalette(quorvel::client::data::DecodePalette(quorvel::tools::SamplePaletteBytes()));
  return palette;
}

// A screen of varied indices; the blend path has a pulsing ring's worth of blended pixels.
UiCanvas MakeCanvas(Path path) {
  UiCanvas canvas(Palette(), 640, 480, path != kOpaque);
  for (std::int32_t y = 0; y < 480; y += 8) {
    canvas.FillRectAlpha({0, y, 639, y + 7}, static_cast<std::uint8_t>(1 + y % 200),
                         static_cast<std::uint8_t>(y % 256));
  }
  if (path == kBlend) canvas.BlendShade({100, 100, 539, 379}, 0.5f, 1.5f, 0.35f);
  return canvas;
}

// The map's and the radar's blips: a crowd of 4096 vehicles on whole pixels
// (their points are whole), as a map over 4096 Tanks draws them; argument 1
// puts them a quarter pixel off, where each pixel's weight is worked out.
void BM_DrawBlips(benchmark::State& state) {
  UiCanvas canvas = MakeCanvas(kOpaque);
  const float offset = state.range(0) != 0 ? 0.25f : 0.0f;
  for (auto _ : state) {
    for (std::int32_t i = 0; i < 4096; ++i) {
      canvas.DrawBlip(static_cast<float>(300 + i % 64 * 4) + offset, static_cast<float>(40 + i / 64 * 4) + offset,
                      i % 2 == 0 ? 15 : 11, -1, 1.0f);
    }
    benchmark::DoNotOptimize(canvas.Indices().data());
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_DrawBlips)->Arg(0)->Arg(1);

void BM_FillRect(benchmark::State& state) {
  UiCanvas canvas = MakeCanvas(static_cast<Path>(state.range(0)));
  std::uint8_t index = 0;
  for (auto _ : state) {
    canvas.FillRect({0, 0, 639, 479}, ++index);
    benchmark::DoNotOptimize(canvas.Indices().data());
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_FillRect)->Arg(kOpaque)->Arg(kCoverage)->Arg(kBlend);

// The same fill as one plotted pixel after another.
void BM_FillPerPixel(benchmark::State& state) {
  UiCanvas canvas = MakeCanvas(static_cast<Path>(state.range(0)));
  std::uint8_t index = 0;
  for (auto _ : state) {
    ++index;
    for (std::int32_t y = 0; y < 480; ++y) {
      for (std::int32_t x = 0; x < 640; ++x) canvas.PutPixel(x, y, index);
    }
    benchmark::DoNotOptimize(canvas.Indices().data());
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_FillPerPixel)->Arg(kOpaque)->Arg(kCoverage)->Arg(kBlend);

// Two frames, the second a shade of the first (nearly every pixel differs), converted
// in turn into one image.
void BM_ToBgra(benchmark::State& state) {
  const UiCanvas first = MakeCanvas(static_cast<Path>(state.range(0)));
  UiCanvas second = first;
  second.ShadeRect({0, 0, 639, 479}, 0.5f);
  osk::renderer::Image image;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    (flip ? first : second).ToBgra(image, state.range(0) != kOpaque);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_ToBgra)->Arg(kOpaque)->Arg(kCoverage)->Arg(kBlend);

// The same frame again: compared, nothing stored.
void BM_ToBgraUnchanged(benchmark::State& state) {
  const UiCanvas canvas = MakeCanvas(static_cast<Path>(state.range(0)));
  osk::renderer::Image image;
  canvas.ToBgra(image, state.range(0) != kOpaque);
  for (auto _ : state) {
    benchmark::DoNotOptimize(canvas.ToBgra(image, state.range(0) != kOpaque));
    benchmark::DoNotOptimize(image.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_ToBgraUnchanged)->Arg(kOpaque)->Arg(kCoverage)->Arg(kBlend);

// The conversion rules decided pixel by pixel, as a first implementation would.
void BM_ToBgraPerPixel(benchmark::State& state) {
  const UiCanvas canvas = MakeCanvas(static_cast<Path>(state.range(0)));
  const bool with_alpha = state.range(0) != kOpaque;
  osk::renderer::Image image;
  for (auto _ : state) {
    image.width = canvas.Width();
    image.height = canvas.Height();
    image.pixels.resize(canvas.Indices().size());
    for (std::size_t i = 0; i < canvas.Indices().size(); ++i) {
      std::uint32_t colour = canvas.Palette().colours[canvas.Indices()[i]];
      if (canvas.BlendInUse() && canvas.Blend()[i].weight >= 0.0f) {
        const UiBlendEntry& entry = canvas.Blend()[i];
        const std::uint32_t under = canvas.Palette().colours[entry.index];
        std::uint32_t out = colour & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const float p = static_cast<float>((colour >> shift) & 0xFF);
          const float e = static_cast<float>((under >> shift) & 0xFF);
          out |= static_cast<std::uint32_t>(std::lround(e + (p - e) * entry.weight)) << shift;
        }
        colour = out;
      }
      if (with_alpha && !canvas.Coverage().empty()) {
        const std::uint32_t c = canvas.Coverage()[i];
        colour = c == 0 ? 0 : (colour & 0xFFFFFFu) | (c << 24);
      } else if (with_alpha && canvas.Indices()[i] == 0) {
        colour = 0;
      }
      image.pixels[i] = colour;
    }
    benchmark::DoNotOptimize(image.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_ToBgraPerPixel)->Arg(kOpaque)->Arg(kCoverage)->Arg(kBlend);

// Arg 0: the layer never changes (conversion and comparison only); 1: one pixel changes
// every frame (conversion, comparison and upload).
void BM_PresentOverlay(benchmark::State& state) {
  osk::renderer::testing::RecordingBackend backend;
  backend.Initialize(640, 480);
  quorvel::client::ui::UiPresenter presenter(backend, quorvel::client::ui::UiPresenter::kDefaultFirstTexture);
  UiCanvas canvas = MakeCanvas(kCoverage);
  std::uint8_t index = 0;
  std::int64_t uploads = 0;
  for (auto _ : state) {
    if (state.range(0) == 1) canvas.PutPixel(320, 240, ++index);
    presenter.PresentOverlay(canvas);
    for (const auto& call : backend.Calls()) uploads += call.operation == "UpdateImage";
    backend.ClearCalls();
  }
  state.counters["uploads"] = static_cast<double>(uploads);
}
BENCHMARK(BM_PresentOverlay)->Arg(0)->Arg(1);

}  // namespace
