// The per-frame cost of the sound system with a full pool of 96 positional voices: the listener
// update (entity lookups, prune, gain and pan of every voice), beside a bare loop that computes
// the same gains and pans without the pool, the play path that steals from a full pool, and a
// frame of a flood's plays (with how often the voices are asked whether they play, a call into
// XAudio2 each).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/fake_audio_output.h"
#include "tools/sample_data/sample_sounds.h"
#include "world/audio/sound_system.h"

namespace {

using quorvel::client::world::SoundSystem;
using quorvel::client::world::SoundVector;

constexpr int kVoices = 96;

class SoundFolder {
 public:
  SoundFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("quorvel_sound_bench_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    quorvel::tools::WriteSampleSounds(path_);
    // Vehicle and plain names, no instance limit, a wide range so that no voice is culled.
    std::ofstream(path_ / "base_sound" / "index.zov") << "TANK_BUMP_1 click 1 -1 0.1 40 2000 1 0\n"
                                                         "BULLET_HIT click 1 -1 0.2 10 2000 1 0\n"
                                                         "ENGINE hum 1 -1 0 20 2000 1 1\n";
  }
  ~SoundFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

SoundVector Around(int i, float radius) {
  const float a = 0.0654f * static_cast<float>(i);
  return SoundVector{radius * std::cos(a), radius * std::sin(a), 2.0f * static_cast<float>(i % 5)};
}

// A third of the voices follow entities, a third loop under keys, a third are one-shots.
void FillPool(SoundSystem& sounds) {
  for (int i = 0; i < kVoices; ++i) {
    const SoundVector at = Around(i, 50.0f + static_cast<float>(i));
    if (i % 3 == 0) {
      sounds.PlayAttached("TANK_BUMP_1", 1 + i, at, SoundVector{0, 0, 1}, 1.0f);
    } else if (i % 3 == 1) {
      sounds.SetLoop(static_cast<std::uint64_t>(1000 + i), "ENGINE", true, at, 1.0f);
    } else {
      sounds.PlayAt("BULLET_HIT", at, 1.0f, 1.0f);
    }
  }
}

void BM_ListenerUpdate96Voices(benchmark::State& state) {
  SoundFolder folder;
  SoundSystem sounds(folder.path(), std::make_unique<quorvel::client::testing::FakeAudioOutput>());
  FillPool(sounds);
  if (sounds.Stats().active_voices != kVoices) state.SkipWithError("pool not full");
  const quorvel::client::world::EntityPositionLookup lookup = [](std::int32_t id, const SoundVector& offset) {
    const SoundVector at = Around(id - 1, 50.0f + static_cast<float>(id - 1));
    return std::optional<SoundVector>(SoundVector{at.x + offset.x, at.y + offset.y, at.z + offset.z});
  };
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    sounds.SetListener(SoundVector{std::sin(t), std::cos(t), 0.0f}, SoundVector{std::cos(t), -std::sin(t), 0.0f},
                       lookup);
  }
  if (sounds.Stats().active_voices != kVoices) state.SkipWithError("voices were lost");
  state.SetItemsProcessed(state.iterations() * kVoices);
}
BENCHMARK(BM_ListenerUpdate96Voices);

// The floor: the same distance, roll-off and pan arithmetic for 96 positions, with no pool.
void BM_BareGainAndPan96(benchmark::State& state) {
  SoundVector positions[kVoices];
  for (int i = 0; i < kVoices; ++i) positions[i] = Around(i, 50.0f + static_cast<float>(i));
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    const SoundVector listener{std::sin(t), std::cos(t), 0.0f};
    const SoundVector right{std::cos(t), -std::sin(t), 0.0f};
    float sum = 0.0f;
    for (const SoundVector& p : positions) {
      const SoundVector v{p.x - listener.x, p.y - listener.y, p.z - listener.z};
      const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      const float r = 10.0f;
      const float tt = std::clamp((std::sqrt(0.85f) * d - r) / (2000.0f - r), 0.0f, 1.0f);
      const float gain = 0.8f * r / (r + 0.5f * std::max(d - r, 0.0f)) * (1.0f - 0.5f * tt);
      const float pan = std::clamp((v.x * right.x + v.y * right.y + v.z * right.z) / d, -1.0f, 1.0f);
      sum += gain * std::sqrt((1.0f - pan) / 2.0f) + std::sqrt((1.0f + pan) / 2.0f);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kVoices);
}
BENCHMARK(BM_BareGainAndPan96);

// One play into a full pool: prune, count, steal the quietest, start (the fake output makes
// voices for free, so this is the system's own share).
void BM_PlayIntoFullPool(benchmark::State& state) {
  SoundFolder folder;
  SoundSystem sounds(folder.path(), std::make_unique<quorvel::client::testing::FakeAudioOutput>());
  FillPool(sounds);
  int i = 0;
  for (auto _ : state) {
    sounds.PlayAt("BULLET_HIT", Around(i % kVoices, 5.0f), 1.0f, 1.0f);
    ++i;
  }
  if (sounds.Stats().active_voices != kVoices) state.SkipWithError("pool not full");
}
BENCHMARK(BM_PlayIntoFullPool);

// One frame of a warp flood's sounds: the listener update, then 64 plays as loud as the pool's
// voices, which neither find room nor steal.
void BM_FrameOfPlaysIntoFullPool(benchmark::State& state) {
  SoundFolder folder;
  auto output = std::make_unique<quorvel::client::testing::FakeAudioOutput>();
  const quorvel::client::testing::FakeAudioOutput& voices = *output;
  SoundSystem sounds(folder.path(), std::move(output));
  for (int i = 0; i < kVoices; ++i) sounds.PlayAt("BULLET_HIT", SoundVector{50.0f, 0.0f, 0.0f}, 1.0f, 1.0f);
  for (auto _ : state) {
    sounds.SetListener({0, 0, 0}, {1, 0, 0}, {});
    for (int i = 0; i < 64; ++i) sounds.PlayAt("BULLET_HIT", SoundVector{50.0f, 0.0f, 0.0f}, 1.0f, 1.0f);
  }
  if (sounds.Stats().active_voices != kVoices) state.SkipWithError("pool not full");
  double queries = 0.0;
  for (const auto& voice : voices.voices) queries += voice.playing_queries;
  state.counters["voice_queries_per_frame"] = benchmark::Counter(queries, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameOfPlaysIntoFullPool);

}  // namespace
