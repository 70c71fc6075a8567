// The diagnostic widgets under a feed of 2000 messages a second: the sample
// window's running-total sum beside a walk over its entries, one frame's feed and
// update, and the uploads per frame of the net graphs and histograms through one
// shared overlay texture beside one texture per widget.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "frontend/command_dialogue.h"
#include "frontend/diagnostic_layers.h"
#include "frontend/diagnostic_widgets.h"
#include "frontend/time_graph.h"
#include "tests/support/recording_backend.h"
#include "tests/ui/ui_test_folder.h"
#include "ui/ui_assets.h"
#include "ui/ui_presenter.h"

namespace {

using quorvel::client::net::DiagnosticEvent;
using quorvel::client::ui::CommandDialogue;
using quorvel::client::ui::DiagnosticLayers;
using quorvel::client::ui::DiagnosticWidgets;
using quorvel::client::ui::SampleWindow;
using quorvel::client::ui::UiAssets;
using quorvel::client::ui::UiCanvas;
using quorvel::client::ui::UiPresenter;

constexpr std::uint64_t kFrameMs = 16;
constexpr int kMessagesPerSecond = 2000;

// Five seconds of 2000 messages a second: two a millisecond, merged into one entry each.
SampleWindow FullWindow(std::uint64_t now) {
  SampleWindow w;
  for (std::uint64_t i = 0; i < 5 * kMessagesPerSecond; ++i)
    w.Add(now - 5000 + i / 2, 60.0 + static_cast<double>(i % 7));
  return w;
}

// Arg: the span in ms.
void BM_SampleWindowSum(benchmark::State& state) {
  const SampleWindow w = FullWindow(100000);
  const auto span = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(w.Sum(100000, span));
  state.counters["entries"] = static_cast<double>(w.Size());
}
BENCHMARK(BM_SampleWindowSum)->Arg(500)->Arg(5000);

void BM_SampleWindowSumByScan(benchmark::State& state) {
  const SampleWindow w = FullWindow(100000);
  const auto span = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(w.SumByScan(100000, span));
  state.counters["entries"] = static_cast<double>(w.Size());
}
BENCHMARK(BM_SampleWindowSumByScan)->Arg(500)->Arg(5000);

// One frame's share of the feed, in bursts of 16 to 48 messages (32 on average, 2000 a
// second) so that the graphs move: bytes in and a message event per message.
void FeedFrame(DiagnosticWidgets& widgets, std::uint64_t frame_start, bool traffic) {
  if (!traffic) return;
  const int messages = 16 + static_cast<int>(frame_start / kFrameMs * 7919 % 33);
  for (int m = 0; m < messages; ++m) {
    const std::uint64_t t =
        frame_start + static_cast<std::uint64_t>(m) * kFrameMs / static_cast<std::uint64_t>(messages);
    const auto opcode = static_cast<std::uint32_t>(m % 5 == 0 ? 14 : 8 + m % 40);
    widgets.OnNetEvent(DiagnosticEvent{quorvel::client::net::kDiagnosticBytesReceived, t, 80, 0, 0.0f});
    widgets.OnNetEvent(DiagnosticEvent{quorvel::client::net::kDiagnosticMessageReceived, t, 80, opcode, 0.0f});
  }
  widgets.OnNetEvent(DiagnosticEvent{quorvel::client::net::kDiagnosticBytesSent, frame_start, 40, 0, 0.0f});
  widgets.OnNetEvent(DiagnosticEvent{quorvel::client::net::kDiagnosticInputSent, frame_start, 0, 0, 0.0f});
}

void BM_FeedAndUpdateFrame(benchmark::State& state) {
  CommandDialogue console;
  DiagnosticWidgets widgets;
  widgets.Register(console);
  console.ExecuteCommandLine("peek net");
  console.ExecuteCommandLine("peek histo");
  std::uint64_t now = 1000;
  for (auto _ : state) {
    FeedFrame(widgets, now, true);
    now += kFrameMs;
    widgets.Update(now, 0.0f, 0.0f);
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerSecond * static_cast<std::int64_t>(kFrameMs) / 1000);
}
BENCHMARK(BM_FeedAndUpdateFrame);

// Arg 0: shared overlay texture, 1: a texture per widget. Arg 1 of the pair: 1 with
// 2000 messages a second, 0 when the traffic has stopped (the graphs run on at zero).
void BM_WidgetUploadsPerFrame(benchmark::State& state) {
  const bool per_widget = state.range(0) == 1;
  const bool traffic = state.range(1) == 1;
  quorvel::client::ui::testing::UiTestFolder folder;
  UiAssets assets(folder.Root());
  UiCanvas canvas(assets.Palette(), 640, 480, true);
  osk::renderer::testing::RecordingBackend backend;
  backend.Initialize(640, 480);
  UiPresenter presenter(backend, UiPresenter::kDefaultFirstTexture);
  DiagnosticLayers layers;
  CommandDialogue console;
  DiagnosticWidgets widgets;
  widgets.Register(console);
  console.ExecuteCommandLine("peek net");
  console.ExecuteCommandLine("peek histo");
  std::uint64_t now = 1000;
  const auto frame = [&] {
    FeedFrame(widgets, now, traffic);
    now += kFrameMs;
    widgets.Update(now, 0.0f, 0.0f);
    for (std::uint32_t n = 0; n < widgets.VisibleWidgetCount(); ++n) {
      canvas.Clear(0);
      widgets.DrawWidget(n, canvas, assets);
      if (per_widget) {
        layers.Present(presenter, canvas, n);
      } else {
        presenter.PresentOverlay(canvas);
      }
    }
  };
  // 25 s of history first, so the graphs span their whole window.
  for (int i = 0; i < 25000 / static_cast<int>(kFrameMs); ++i) frame();
  backend.ClearCalls();
  std::int64_t uploads = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    frame();
    ++frames;
    for (const auto& call : backend.Calls()) uploads += call.operation == "UpdateImage";
    backend.ClearCalls();
  }
  state.counters["widgets"] = widgets.VisibleWidgetCount();
  state.counters["uploads_per_frame"] = static_cast<double>(uploads) / static_cast<double>(frames);
}
BENCHMARK(BM_WidgetUploadsPerFrame)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Iterations(600);

}  // namespace
