#include "world/audio/sound_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/test_helpers.h"
#include "tests/support/fake_audio_output.h"
#include "tools/sample_data/sample_sounds.h"

namespace quorvel::client::world {
namespace {

using testing::FakeAudioOutput;
using testing::FakeVoiceState;

// name sample volume limit pitch-variation min max weight loop
constexpr const char* kIndex =
    "PLAIN        click 1 -1 0   1  100 1 0\n"
    "FAR          click 1 -1 0   0  100 1 0\n"
    "LIMITED      click 1  2 0   0  100 1 0\n"
    "GROUPED      click 1 -1 0   1  100 1 0\n"
    "OTHER        click 1 -1 0   1  100 1 0\n"
    "PITCHED      click 1 -1 0.5 1  100 1 0\n"
    "LOOPED       hum   1 -1 0   1  100 1 1\n"
    "STEREO       blast 1 -1 0   1  100 1 0\n"
    "TANK_BUMP_1  click 1 -1 0   40 400 1 0\n"
    "DOUBLED      click.ogg 1 -1 0 1 100 1 0\n"
    "BROKEN       broken 1 -1 0  1  100 1 0\n"
    "ZOOM_AMBIENT hum   1  1 0   1  100 1 1\n"
    "ZOOMIN_HEAD  click 1  1 0   1  100 1 0\n"
    "ZOOMIN_TAIL  blast 1  1 0   1  100 1 0\n"
    "ZOOMOUT_HEAD click 1  1 0   1  100 1 0\n"
    "ZOOMOUT_TAIL blast 1  1 0   1  100 1 0\n";

void CopyFixture(const std::filesystem::path& folder, const std::string& from, const std::string& to) {
  std::filesystem::copy_file(std::filesystem::path(QUORVEL_SOUND_SAMPLES) / (from + ".ogg"), folder / to);
}

class SoundSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeSystem(true); }

  void MakeSystem(bool available) {
    sounds_.reset();
    const std::filesystem::path folder = root_.path() / "base_sound";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "index.zov") << kIndex;
    CopyFixture(folder, "click", "click.ogg");
    CopyFixture(folder, "click", "click.ogg.ogg");
    CopyFixture(folder, "blast", "blast.ogg");
    CopyFixture(folder, "hum", "hum.ogg");
    std::ofstream(folder / "broken.ogg") << "not an Ogg stream";
    auto output = std::make_unique<FakeAudioOutput>(available);
    output_ = output.get();
    sounds_ = std::make_unique<SoundSystem>(root_.path(), std::move(output),
                                            [this](const std::string& line) { log_.push_back(line); });
  }

  const AudioStats& Stats() const { return sounds_->Stats(); }
  FakeVoiceState& Voice(std::size_t i) { return output_->voices.at(i); }
  std::size_t Created() const { return output_->voices.size(); }

  testing::TempFolder root_;
  FakeAudioOutput* output_ = nullptr;
  std::unique_ptr<SoundSystem> sounds_;
  std::vector<std::string> log_;
};

TEST_F(SoundSystemTest, DistanceBoundaryIsTwiceMaxSquared) {
  // max 100: a squared distance of exactly 20000 is accepted, beyond it refused.
  sounds_->PlayAt("PLAIN", SoundVector{100, 100, 0}, 1, 1);
  EXPECT_EQ(Stats().voices_played, 1u);
  EXPECT_EQ(Stats().distance_rejected, 0u);
  sounds_->PlayAt("PLAIN", SoundVector{100, 101, 0}, 1, 1);
  EXPECT_EQ(Stats().voices_played, 1u);
  EXPECT_EQ(Stats().distance_rejected, 1u);
  sounds_->PlayAt("PLAIN", SoundVector{INFINITY, 0, 0}, 1, 1);
  EXPECT_EQ(Stats().distance_rejected, 2u);
  // Without a position nothing is far.
  sounds_->Play("PLAIN");
  EXPECT_EQ(Stats().voices_played, 2u);
  // What the effects ask before a play takes a share of the frame: the same boundary.
  EXPECT_TRUE(sounds_->PlayReaches("PLAIN", SoundVector{100, 100, 0}));
  EXPECT_FALSE(sounds_->PlayReaches("PLAIN", SoundVector{100, 101, 0}));
  EXPECT_FALSE(sounds_->PlayReaches("PLAIN", SoundVector{INFINITY, 0, 0}));
  EXPECT_TRUE(sounds_->PlayReaches("PLAIN", std::nullopt));
  EXPECT_FALSE(sounds_->PlayReaches("UNKNOWN", std::nullopt));
}

TEST_F(SoundSystemTest, NearLoopRangeAndCulling) {
  // A positional loop is near: refused beyond max at start, culled past max + 20 once playing.
  sounds_->SetLoop(9, "LOOPED", true, SoundVector{101, 0, 0}, 1);
  EXPECT_EQ(Stats().distance_rejected, 1u);
  EXPECT_EQ(Stats().active_voices, 0);
  sounds_->SetLoop(9, "LOOPED", true, SoundVector{50, 0, 0}, 1);
  ASSERT_EQ(Stats().active_voices, 1);
  sounds_->SetLoop(9, "LOOPED", true, SoundVector{119, 0, 0}, 1);
  EXPECT_EQ(Stats().active_voices, 1);
  EXPECT_EQ(Created(), 1u);
  sounds_->SetLoop(9, "LOOPED", true, SoundVector{121, 0, 0}, 1);
  EXPECT_EQ(Stats().active_voices, 0);
  EXPECT_EQ(Stats().culled, 1u);
  EXPECT_TRUE(Voice(0).destroyed);
  // What the effects ask before keeping a loop: it reaches while a playing one would stay.
  EXPECT_TRUE(sounds_->LoopReaches("LOOPED", SoundVector{119, 0, 0}));
  EXPECT_TRUE(sounds_->LoopReaches("LOOPED", SoundVector{0, -120, 0}));
  EXPECT_FALSE(sounds_->LoopReaches("LOOPED", SoundVector{121, 0, 0}));
  EXPECT_FALSE(sounds_->LoopReaches("LOOPED", SoundVector{INFINITY, 0, 0}));
  EXPECT_FALSE(sounds_->LoopReaches("UNKNOWN", SoundVector{0, 0, 0}));
}

TEST_F(SoundSystemTest, FarVoicesAreCulledWhenTheListenerMoves) {
  // Accepted at squared distance 19600; culled once 0.85 x d2 exceeds 20000 (d above about 153.4).
  sounds_->PlayAt("PLAIN", SoundVector{140, 0, 0}, 1, 1);
  sounds_->Play("PLAIN");
  ASSERT_EQ(Stats().active_voices, 2);
  sounds_->SetListener({-10, 0, 0}, {1, 0, 0}, {});
  EXPECT_EQ(Stats().active_voices, 2);
  sounds_->SetListener({-20, 0, 0}, {1, 0, 0}, {});
  EXPECT_EQ(Stats().active_voices, 1);
  EXPECT_EQ(Stats().culled, 1u);
  EXPECT_TRUE(Voice(0).destroyed);
  EXPECT_FALSE(Voice(1).destroyed);
}

TEST_F(SoundSystemTest, StealAndLimit) {
  // Audibility with min 0, max 100: (100 - d) / 100.
  struct Case {
    const char* name;
    std::vector<float> playing;  // distances of the voices already playing
    float next;                  // distance of the new play
    bool stolen;
    int victim;  // index into `playing` of the voice that gives way
  };
  const Case cases[] = {
      {"louder steals the quieter", {50, 20}, 0, true, 0},
      {"louder steals the quieter, second", {20, 50}, 0, true, 1},
      {"equal to the quieter is dropped", {50, 20}, 50, false, -1},
      {"quieter than both is dropped", {50, 20}, 60, false, -1},
      {"equal voices: the earlier gives way", {50, 50}, 10, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeSystem(true);
    for (const float d : c.playing) sounds_->PlayAt("LIMITED", SoundVector{d, 0, 0}, 1, 1);
    ASSERT_EQ(Stats().active_voices, 2);
    sounds_->PlayAt("LIMITED", SoundVector{c.next, 0, 0}, 1, 1);
    EXPECT_EQ(Stats().active_voices, 2);
    EXPECT_EQ(Stats().stolen, c.stolen ? 1u : 0u);
    EXPECT_EQ(Stats().limited, c.stolen ? 0u : 1u);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Voice(static_cast<std::size_t>(i)).destroyed, i == c.victim) << i;
  }
  // The limit counts one name only: another name still plays.
  sounds_->PlayAt("FAR", SoundVector{60, 0, 0}, 1, 1);
  EXPECT_EQ(Stats().active_voices, 3);
}

TEST_F(SoundSystemTest, FullPoolStealsTheQuietestVoice) {
  for (int i = 0; i < 96; ++i) sounds_->PlayAt("FAR", SoundVector{50, 0, 0}, 1, 1);
  ASSERT_EQ(Stats().active_voices, 96);
  // A sound without position has gain 1: louder than every voice at 50, so the first gives way.
  sounds_->Play("PLAIN");
  EXPECT_EQ(Stats().active_voices, 96);
  EXPECT_EQ(Stats().stolen, 1u);
  EXPECT_TRUE(Voice(0).destroyed);
  EXPECT_FALSE(Voice(1).destroyed);
  // Not louder than any: dropped.
  sounds_->PlayAt("FAR", SoundVector{50, 0, 0}, 1, 1);
  EXPECT_EQ(Stats().limited, 1u);
  EXPECT_EQ(Stats().active_voices, 96);
  EXPECT_EQ(Stats().voices_played, 97u);
}

TEST_F(SoundSystemTest, GroupRestart) {
  sounds_->PlayGrouped(5, "GROUPED", {10, 0, 0});
  sounds_->PlayGrouped(5, "GROUPED", {-10, 0, 0});
  EXPECT_EQ(Stats().restarted, 1u);
  EXPECT_EQ(Stats().active_voices, 1);
  ASSERT_EQ(Created(), 1u);
  EXPECT_EQ(Voice(0).stops, 1);
  EXPECT_EQ(Voice(0).flushes, 1);
  EXPECT_EQ(Voice(0).submits, 2);
  EXPECT_EQ(Voice(0).starts, 2);
  EXPECT_FALSE(Voice(0).loop);
  EXPECT_EQ(Voice(0).right, 0.0f);  // moved to the left of the listener
  // Another name in the same group, or the same name in another group, adds a voice.
  sounds_->PlayGrouped(5, "OTHER", {10, 0, 0});
  sounds_->PlayGrouped(6, "GROUPED", {10, 0, 0});
  EXPECT_EQ(Stats().active_voices, 3);
  EXPECT_EQ(Stats().restarted, 1u);
}

TEST_F(SoundSystemTest, SetLoopKeepsReplacesAndRemoves) {
  sounds_->SetLoop(7, "LOOPED", true, std::nullopt, 0.5f);
  sounds_->SetLoop(7, "LOOPED", true, std::nullopt, 0.25f);
  ASSERT_EQ(Created(), 1u);
  EXPECT_TRUE(Voice(0).loop);
  EXPECT_EQ(Voice(0).volume, 0.25f * 0.8f);
  EXPECT_EQ(Stats().active_voices, 1);
  sounds_->SetLoop(7, "PLAIN", true, std::nullopt, 1);
  ASSERT_EQ(Created(), 2u);
  EXPECT_TRUE(Voice(0).destroyed);
  EXPECT_TRUE(Voice(1).loop);
  EXPECT_EQ(Stats().active_voices, 1);
  sounds_->SetLoop(7, "PLAIN", false, std::nullopt, 1);
  EXPECT_TRUE(Voice(1).destroyed);
  EXPECT_EQ(Stats().active_voices, 0);
  EXPECT_EQ(Stats().culled, 0u);
  EXPECT_THROW(sounds_->SetLoop(0, "PLAIN", true, std::nullopt, 1), std::invalid_argument);
}

TEST_F(SoundSystemTest, PanAndGains) {
  // Listener at the origin facing +y with its right axis +x; master volume 0.8.
  sounds_->PlayAt("PLAIN", SoundVector{5, 0, 0}, 1, 1);
  EXPECT_EQ(Voice(0).left, 0.0f);
  EXPECT_EQ(Voice(0).right, 1.0f);
  EXPECT_NEAR(Voice(0).volume, 0.26180502f, 1e-6);
  sounds_->PlayAt("PLAIN", SoundVector{0.005f, 0, 0}, 1, 1);
  EXPECT_FLOAT_EQ(Voice(1).left, std::sqrt(0.5f));
  EXPECT_FLOAT_EQ(Voice(1).right, std::sqrt(0.5f));
  EXPECT_NEAR(Voice(1).volume, 0.8f, 1e-6);
  sounds_->PlayAt("PLAIN", SoundVector{-3, 0, 0}, 0.5f, 1);
  EXPECT_EQ(Voice(2).left, 1.0f);
  EXPECT_EQ(Voice(2).right, 0.0f);
  // A vehicle sound with min distance 40 rolls off from 10 as a world sound, from 40 otherwise.
  sounds_->PlayAt("TANK_BUMP_1", SoundVector{0, 20, 0}, 1, 1);
  EXPECT_NEAR(Voice(3).volume, 0.52756302f, 1e-6);
  sounds_->Play("TANK_BUMP_1", SoundVector{0, 20, 0});
  EXPECT_NEAR(Voice(4).volume, 0.8f, 1e-6);
  // Master volume reaches playing voices at the next listener update.
  sounds_->SetMasterVolume(0.4f);
  EXPECT_NEAR(Voice(4).volume, 0.8f, 1e-6);
  sounds_->SetListener({0, 0, 0}, {1, 0, 0}, {});
  EXPECT_NEAR(Voice(4).volume, 0.4f, 1e-6);
  EXPECT_NEAR(Voice(1).volume, 0.4f, 1e-6);
}

TEST_F(SoundSystemTest, MasterVolumeClamp) {
  EXPECT_EQ(sounds_->MasterVolume(), 0.8f);
  sounds_->SetMasterVolume(1.5f);
  EXPECT_EQ(sounds_->MasterVolume(), 1.0f);
  sounds_->SetMasterVolume(-1.0f);
  EXPECT_EQ(sounds_->MasterVolume(), 0.0f);
  sounds_->SetMasterVolume(NAN);
  EXPECT_EQ(sounds_->MasterVolume(), 0.0f);
  sounds_->SetMasterVolume(0.3f);
  EXPECT_EQ(sounds_->MasterVolume(), 0.3f);
}

TEST_F(SoundSystemTest, PitchRatios) {
  sounds_->PlayAt("PLAIN", std::nullopt, 1, 1.25f);
  sounds_->PlayAt("PLAIN", std::nullopt, 1, 8.0f);
  sounds_->PlayAt("PLAIN", std::nullopt, 1, 0.0f);
  EXPECT_EQ(Voice(0).ratio, 1.25f);
  EXPECT_EQ(Voice(1).ratio, 4.0f);
  EXPECT_EQ(Voice(2).ratio, 1.0f / 1024.0f);
  // Variation 0.5 around 1 from the generator seeded with 1 (outputs 1791095845, 4282876139).
  // The generator advanced once per voice above, so start a fresh system.
  MakeSystem(true);
  sounds_->PlayAt("PITCHED", std::nullopt, 1, 1);
  sounds_->PlayAt("PITCHED", std::nullopt, 1, 1);
  EXPECT_FLOAT_EQ(Voice(0).ratio, 0.95851099f);
  EXPECT_FLOAT_EQ(Voice(1).ratio, 1.24859238f);
}

TEST_F(SoundSystemTest, AttachedVoicesFollowTheirEntity) {
  sounds_->PlayAttached("PLAIN", 7, {5, 0, 0}, {1, 0, 0}, 1);
  sounds_->PlayAttached("OTHER", 7, {5, 0, 0}, {1, 0, 0}, 1);
  sounds_->PlayAttached("PLAIN", 8, {5, 0, 0}, {2, 0, 0}, 1);
  sounds_->Play("PLAIN");
  ASSERT_EQ(Stats().active_voices, 4);
  std::vector<std::pair<int, float>> asked;
  sounds_->SetListener({0, 0, 0}, {1, 0, 0},
                       [&](std::int32_t id, const SoundVector& offset) -> std::optional<SoundVector> {
                         asked.emplace_back(id, offset.x);
                         if (id == 7) return std::nullopt;
                         return SoundVector{-5, 0, 0};
                       });
  EXPECT_EQ((std::vector<std::pair<int, float>>{{7, 1.0f}, {7, 1.0f}, {8, 2.0f}}), asked);
  EXPECT_EQ(Stats().active_voices, 2);
  EXPECT_EQ(Stats().culled, 0u);
  EXPECT_TRUE(Voice(0).destroyed);
  EXPECT_TRUE(Voice(1).destroyed);
  EXPECT_EQ(Voice(2).left, 1.0f);  // moved to the entity's new place, left of the listener
  sounds_->StopAttached(8);
  EXPECT_TRUE(Voice(2).destroyed);
  EXPECT_EQ(Stats().active_voices, 1);
}

TEST_F(SoundSystemTest, StopsAndFinishedVoices) {
  sounds_->Play("PLAIN");
  sounds_->PlayAt("PLAIN", SoundVector{1, 0, 0}, 1, 1);
  sounds_->SetLoop(3, "LOOPED", true, std::nullopt, 1);
  EXPECT_EQ(Stats().world_voices, 2);
  sounds_->StopWorldSounds();
  EXPECT_EQ(Stats().active_voices, 1);
  EXPECT_EQ(Stats().world_voices, 0);
  EXPECT_FALSE(Voice(0).destroyed);
  // A finished voice leaves at the next prune, uncounted.
  Voice(0).playing = false;
  sounds_->SetListener({0, 0, 0}, {1, 0, 0}, {});
  EXPECT_EQ(Stats().active_voices, 0);
  EXPECT_EQ(Stats().culled, 0u);
  sounds_->Play("PLAIN");
  sounds_->Play("OTHER");
  sounds_->StopAll();
  EXPECT_EQ(Stats().active_voices, 0);
  EXPECT_TRUE(Voice(4).destroyed);
}

// Whether a voice still plays is a call into the output: a frame of many
// plays asks each voice at most once more than the listener's update does,
// and a finished voice still makes room for a play that needs it.
TEST_F(SoundSystemTest, AFrameOfPlaysAsksEachVoiceOnceWhetherItPlays) {
  for (int i = 0; i < 96; ++i) sounds_->PlayAt("FAR", SoundVector{50, 0, 0}, 1, 1);
  sounds_->SetListener({0, 0, 0}, {1, 0, 0}, {});
  const auto queries = [&] {
    int sum = 0;
    for (const FakeVoiceState& voice : output_->voices) sum += voice.playing_queries;
    return sum;
  };
  const int before = queries();
  Voice(5).playing = false;
  for (int i = 0; i < 200; ++i) sounds_->PlayAt("FAR", SoundVector{50, 0, 0}, 1, 1);
  EXPECT_LE(queries() - before, 96);
  // The finished voice made room; the rest of the plays found none and no quieter voice.
  EXPECT_EQ(Stats().voices_played, 97u);
  EXPECT_EQ(Stats().limited, 199u);
  EXPECT_TRUE(Voice(5).destroyed);
  EXPECT_EQ(Stats().active_voices, 96);
}

TEST_F(SoundSystemTest, FailingVoicesAreDroppedWithoutStealing) {
  for (int i = 0; i < 96; ++i) sounds_->PlayAt("FAR", SoundVector{50, 0, 0}, 1, 1);
  for (bool FakeAudioOutput::*failure :
       {&FakeAudioOutput::fail_create, &FakeAudioOutput::fail_submit, &FakeAudioOutput::fail_start}) {
    output_->*failure = true;
    sounds_->Play("PLAIN");
    output_->*failure = false;
  }
  EXPECT_EQ(Stats().active_voices, 96);
  EXPECT_EQ(Stats().stolen, 0u);
  EXPECT_EQ(Stats().limited, 0u);
  EXPECT_EQ(Stats().voices_played, 96u);
  EXPECT_FALSE(Voice(0).destroyed);
}

TEST_F(SoundSystemTest, SamplesAreDecodedOnceAndShared) {
  sounds_->Play("PLAIN");
  sounds_->Play("OTHER");
  sounds_->Play("STEREO");
  EXPECT_EQ(Stats().decoded_samples, 2);
  EXPECT_EQ(Stats().decoded_values, 1000u + 2000u);
  EXPECT_EQ(Voice(0).sample, Voice(1).sample);
  EXPECT_EQ(Voice(0).channels, 1u);
  EXPECT_EQ(Voice(0).sample_rate, 22050u);
  EXPECT_EQ(Voice(2).channels, 2u);
  EXPECT_EQ(Voice(2).sample_rate, 44100u);
  // A sample word ending in ".ogg" gets the extension a second time.
  sounds_->Play("DOUBLED");
  EXPECT_EQ(Stats().decoded_samples, 3);
  EXPECT_EQ(Stats().active_voices, 4);
}

TEST_F(SoundSystemTest, BadSampleIsRememberedAndLoggedOnce) {
  EXPECT_NO_THROW(sounds_->Play("BROKEN"));
  EXPECT_NO_THROW(sounds_->PlayGrouped(1, "BROKEN", {0, 0, 0}));
  EXPECT_EQ(Stats().failed_samples, 1);
  EXPECT_EQ(Stats().failed_plays, 2u);
  EXPECT_EQ(Stats().active_voices, 0);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "Sound sample cannot be played: Cannot decode original sound: broken");
  // The file is not read again: a repaired file is only picked up by a new sound system.
  CopyFixture(root_.path() / "base_sound", "click", "broken.ogg.tmp");
  std::filesystem::rename(root_.path() / "base_sound" / "broken.ogg.tmp", root_.path() / "base_sound" / "broken.ogg");
  sounds_->Play("BROKEN");
  EXPECT_EQ(Stats().failed_plays, 3u);
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(SoundSystemTest, PreloadStopsAtTheFirstFailureInNameOrder) {
  EXPECT_EQ(testing::ErrorText([&] { sounds_->PreloadSamples(); }), "Cannot decode original sound: broken");
  std::filesystem::remove(root_.path() / "base_sound" / "broken.ogg");
  std::ofstream(root_.path() / "base_sound" / "index.zov") << "A click 1 1 0 1 2 1 0\nB missing 1 1 0 1 2 1 0\n";
  sounds_ = std::make_unique<SoundSystem>(root_.path(), std::make_unique<FakeAudioOutput>());
  const std::string error = testing::ErrorText([&] { sounds_->PreloadSamples(); });
  EXPECT_EQ(error.rfind("Cannot open asset: ", 0), 0u) << error;
  EXPECT_EQ(sounds_->Stats().decoded_samples, 1);
}

TEST_F(SoundSystemTest, OversizedSampleIsRefusedBeforeReading) {
  std::filesystem::resize_file(root_.path() / "base_sound" / "broken.ogg", 16 * 1024 * 1024 + 1);
  sounds_->Play("BROKEN");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "Sound sample cannot be played: Sound sample is too large");
}

TEST_F(SoundSystemTest, WithoutOutputEverythingIsSilent) {
  MakeSystem(false);
  EXPECT_EQ(sounds_->StatusText(), "Audio output is unavailable");
  sounds_->Play("PLAIN");
  sounds_->PlayAt("PLAIN", SoundVector{1e9f, 0, 0}, 1, 1);
  sounds_->SetLoop(4, "LOOPED", true, std::nullopt, 1);
  sounds_->SetListener({1, 2, 3}, {1, 0, 0}, [](std::int32_t, const SoundVector&) { return std::nullopt; });
  sounds_->UpdateZoomSounds(0.5f, true, {1, 1});
  sounds_->StopAll();
  EXPECT_EQ(Created(), 0u);
  EXPECT_EQ(Stats().voices_played, 0u);
  EXPECT_EQ(Stats().distance_rejected, 0u);
  EXPECT_EQ(Stats().decoded_samples, 0);
  EXPECT_THROW(sounds_->SetLoop(0, "LOOPED", true, std::nullopt, 1), std::invalid_argument);
}

TEST_F(SoundSystemTest, UnknownNamesAndIdsPlayNothing) {
  sounds_->Play("NOT_IN_THE_INDEX");
  sounds_->Play("");
  EXPECT_EQ(Created(), 0u);
  EXPECT_EQ(Stats().voices_played, 0u);
  EXPECT_EQ(Stats().limited, 0u);
  EXPECT_EQ(sounds_->StatusText(), "");
}

TEST_F(SoundSystemTest, ZoomSounds) {
  const ZoomSoundVolumes volumes{0.5f, 0.25f};
  // Zoom values 0, 0.1, 0.2, 0.2: the ambient loop starts with the zoom, a head sound (mono
  // click) when it starts moving and a tail sound (stereo blast) when it stops.
  sounds_->UpdateZoomSounds(0.0f, true, volumes);
  EXPECT_EQ(Created(), 0u);
  sounds_->UpdateZoomSounds(0.1f, true, volumes);
  ASSERT_EQ(Created(), 2u);
  EXPECT_TRUE(Voice(0).loop);
  EXPECT_EQ(Voice(0).volume, 0.5f * 0.8f);
  EXPECT_FALSE(Voice(1).loop);
  EXPECT_EQ(Voice(1).channels, 1u);
  EXPECT_EQ(Voice(1).volume, 0.25f * 0.8f);
  sounds_->UpdateZoomSounds(0.2f, true, volumes);
  EXPECT_EQ(Created(), 2u);
  sounds_->UpdateZoomSounds(0.2f, true, volumes);
  ASSERT_EQ(Created(), 3u);
  EXPECT_EQ(Voice(2).channels, 2u);
  EXPECT_EQ(Stats().world_voices, 3);
  // Zooming off ends the loop and forgets the motion: the next zoom starts with a head again.
  sounds_->UpdateZoomSounds(0.2f, false, volumes);
  EXPECT_TRUE(Voice(0).destroyed);
  Voice(1).playing = false;  // the head and tail sounds have finished
  Voice(2).playing = false;
  sounds_->UpdateZoomSounds(0.3f, true, volumes);
  ASSERT_EQ(Created(), 5u);
  EXPECT_EQ(Voice(4).channels, 1u);
}

TEST(SampleSoundsTest, SampleDataIndexAndSamplesLoad) {
  testing::TempFolder root;
  tools::WriteSampleSounds(root.path());
  SoundSystem sounds(root.path(), std::make_unique<FakeAudioOutput>());
  sounds.PreloadSamples();
  EXPECT_EQ(sounds.Stats().decoded_samples, 3);
  EXPECT_EQ(sounds.Stats().decoded_values, 1000u + 2000u + 5512u);
  sounds.UpdateZoomSounds(0.5f, true, {1, 1});
  EXPECT_EQ(sounds.Stats().voices_played, 2u);  // the ambient loop and a zoom-in head
}

}  // namespace
}  // namespace quorvel::client::world
