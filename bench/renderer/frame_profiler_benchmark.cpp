// The frame profiler's cost per frame: off (every hook a null-pointer test),
// recording every frame in detail, and recording at the usual sampling of 30.
// One frame here is every CPU timer once, 4 GPU markers and 300 draws.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "renderer/frame_profiler.h"

namespace osk::renderer {
namespace {

constexpr int kDrawsPerFrame = 300;

class ProfileFolder {
 public:
  ProfileFolder() {
    dir_ = std::filesystem::temp_directory_path() / "quorvel_profile_bench";
    dir_ += std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::filesystem::create_directories(dir_);
  }
  ~ProfileFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path Next() {
    std::filesystem::path path = dir_ / std::to_string(count_++);
    path += ".jsonl";
    return path;
  }

 private:
  std::filesystem::path dir_;
  int count_ = 0;
};

// What the frame loop, the session and the backend do with the profiler in one frame.
void OneFrame(const BackendDrawState (&states)[2]) {
  if (FrameProfiler* profiler = g_frameProfiler) profiler->EndFrame(true);
  for (std::uint32_t t = 0; t < kCpuTimerCount; ++t) {
    CpuTimerScope timer(g_frameProfiler, t, t % 2 == 0);
    benchmark::ClobberMemory();
  }
  for (std::uint32_t m = 1; m <= 4; ++m) {
    GpuMarkerScope marker(g_frameProfiler, m);
    for (int d = 0; d < kDrawsPerFrame / 4; ++d) {
      if (FrameProfiler* profiler = g_frameProfiler) {
        profiler->CountDraw(6, static_cast<TextureId>(d % 3), states[d % 2], 4);
      }
    }
  }
  if (FrameProfiler* profiler = g_frameProfiler) profiler->EndGpuFrame();
}

BackendDrawState Lit(float level) {
  BackendDrawState state;
  state.sunlight = {level, level, level};
  return state;
}

void BM_ProfilerOff(benchmark::State& state) {
  const BackendDrawState states[2] = {Lit(1.0f), Lit(0.5f)};
  g_frameProfiler = nullptr;
  for (auto _ : state) OneFrame(states);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProfilerOff);

// Arg: sampleEvery. GPU queries are not available here, so markers cost only their checks.
void BM_ProfilerRecording(benchmark::State& state) {
  const BackendDrawState states[2] = {Lit(1.0f), Lit(0.5f)};
  ProfileFolder folder;
  std::unique_ptr<FrameProfiler> profiler;
  ProfileOptions options;
  options.enabled = true;
  options.delay_ms = 0;
  options.duration_seconds = 300;
  options.sample_every = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    if (!profiler || !profiler->IsOpen()) {
      state.PauseTiming();
      profiler.reset();
      profiler = std::make_unique<FrameProfiler>();
      if (!profiler->Open(folder.Next(), {}, options, 640, 480, {})) {
        state.SkipWithError("cannot open a profile");
        state.ResumeTiming();
        break;
      }
      g_frameProfiler = profiler.get();
      state.ResumeTiming();
    }
    OneFrame(states);
  }
  profiler.reset();  // after the timed loop
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProfilerRecording)->Arg(1)->Arg(30);

// Writing the profile at the end: formatting and writing one frame line.
void BM_ProfilerCloseWrite(benchmark::State& state) {
  ProfileFolder folder;
  ProfileOptions options;
  options.enabled = true;
  options.delay_ms = 0;
  options.duration_seconds = 300;
  options.sample_every = 1;
  const std::int64_t records = 2000;
  for (auto _ : state) {
    state.PauseTiming();
    FrameProfiler profiler;
    profiler.Open(folder.Next(), {}, options, 640, 480, {});
    for (std::int64_t i = 0; i <= records; ++i) profiler.EndFrame(true);
    state.ResumeTiming();
    profiler.Close("session_end");
  }
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_ProfilerCloseWrite);

}  // namespace
}  // namespace osk::renderer
