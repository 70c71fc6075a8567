// The XAudio2 output under Wine (an ALSA null device stands in for a sound card).
#include "world/audio/xaudio2_output.h"

#include <windows.h>
#include <gtest/gtest.h>

#include "tests/app/test_helpers.h"
#include "tools/sample_data/sample_sounds.h"
#include "world/audio/sound_system.h"

namespace quorvel::client::world {
namespace {

DecodedSample Click() {
  const std::string bytes = testing::ReadBytes(std::filesystem::path(QUORVEL_SOUND_SAMPLES) / "click.ogg");
  return DecodeOggSample(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "click");
}

// Real playback: waits until the voice has no buffer left. A 45 ms sample
// ends at once; the bound is only for a voice that never ends, and no stall
// of a loaded machine's audio thread reaches it.
bool EndsWithinBound(AudioVoice& voice) {
  // The deadline is fixed once, 60,000 ms ahead; a 64-bit tick count cannot wrap around during the
  // wait as the 32-bit one could.
  const ULONGLONG bound = GetTickCount64() + 60000;
  while (voice.IsPlaying()) {
    if (GetTickCount64() >= bound) return false;
    Sleep(10);
  }
  return true;
}

TEST(XAudio2OutputTest, MissingLibraryLeavesTheOutputUnavailable) {
  // The factory hands back an output object even when the library cannot be loaded, so callers ask
  // IsAvailable() instead of testing for null; only the voice is null.
  const auto output = CreateXAudio2Output(L"quorvel_no_such_audio_library.dll");
  EXPECT_FALSE(output->IsAvailable());
  EXPECT_EQ(output->CreateVoice(22050, 1), nullptr);
}

TEST(XAudio2OutputTest, SoundSystemWithoutEngineRunsSilent) {
  testing::TempFolder root;
  tools::WriteSampleSounds(root.path());
  // Without an engine the calls below still go through: no voice is counted as played or active,
  // yet PreloadSamples decodes the three samples from disk.
  SoundSystem sounds(root.path(), CreateXAudio2Output(L"quorvel_no_such_audio_library.dll"));
  EXPECT_EQ(sounds.StatusText(), "Audio output is unavailable");
  sounds.Play("CLICK_MINOR");
  sounds.SetLoop(1, "TANK", true, SoundVector{0, 10, 0}, 1);
  sounds.SetListener({0, 0, 0}, {1, 0, 0}, {});
  EXPECT_EQ(sounds.Stats().voices_played, 0u);
  EXPECT_EQ(sounds.Stats().active_voices, 0);
  sounds.PreloadSamples();  // the index and samples are still checked
  EXPECT_EQ(sounds.Stats().decoded_samples, 3);
}

TEST(XAudio2OutputTest, OneShotEndsAndLoopKeepsPlaying) {
  const auto output = CreateAudioOutput();
  ASSERT_TRUE(output->IsAvailable()) << "no XAudio2 engine: is the ALSA null device set up?";
  const DecodedSample click = Click();  // 1000 frames at 22050 Hz: 45 ms
  auto once = output->CreateVoice(22050, 1);
  auto looping = output->CreateVoice(22050, 1);
  ASSERT_NE(once, nullptr);
  ASSERT_NE(looping, nullptr);
  EXPECT_FALSE(once->IsPlaying());
  ASSERT_TRUE(once->Submit(click, false));
  ASSERT_TRUE(looping->Submit(click, true));
  // A queued buffer alone makes the voice count as playing, before Start() is called.
  // EndsWithinBound relies on this: otherwise it could see an idle voice just after Start() and
  // return at once.
  EXPECT_TRUE(once->IsPlaying());
  ASSERT_TRUE(once->Start());
  ASSERT_TRUE(looping->Start());
  EXPECT_TRUE(EndsWithinBound(*once));
  EXPECT_TRUE(looping->IsPlaying());
  // A restart flushes and submits again.
  once->Stop();
  // XAudio2 keeps the buffer being played when a running voice is flushed, so Stop() has to come
  // first.
  once->Flush();
  ASSERT_TRUE(once->Submit(click, false));
  ASSERT_TRUE(once->Start());
  EXPECT_TRUE(EndsWithinBound(*once));
  looping->Stop();
}

TEST(XAudio2OutputTest, VoiceSettingsAndFormats) {
  const auto output = CreateAudioOutput();
  ASSERT_TRUE(output->IsAvailable());
  auto low = output->CreateVoice(8000, 1);
  auto high = output->CreateVoice(192000, 2);
  ASSERT_NE(low, nullptr);
  ASSERT_NE(high, nullptr);
  high->SetVolumeAndPan(0.5f, 0.0f, 1.0f);
  EXPECT_EQ(high->Volume(), 0.5f);
  low->SetVolumeAndPan(0.25f, 1.0f, 0.0f);
  EXPECT_EQ(low->Volume(), 0.25f);
  EXPECT_EQ(low->FrequencyRatio(), 1.0f);
  // XAudio2 clamps the ratio to the maximum given when the source voice is created, 2.0 by
  // default, so 4.0 takes effect only on a voice created with a higher one.
  low->SetFrequencyRatio(4.0f);
  EXPECT_EQ(low->FrequencyRatio(), 4.0f);
}

TEST(XAudio2OutputTest, SoundSystemPlaysTheSampleData) {
  testing::TempFolder root;
  tools::WriteSampleSounds(root.path());
  // Declared before the sound system so that it is destroyed after it: the callback holds a
  // reference to this vector.
  std::vector<std::string> log;
  SoundSystem sounds(root.path(), [&log](const std::string& line) { log.push_back(line); });
  EXPECT_EQ(sounds.StatusText(), "");
  sounds.PreloadSamples();
  EXPECT_EQ(sounds.Stats().decoded_samples, 3);
  sounds.Play("CLICK_MINOR");
  sounds.PlayAt("GUN_FIRE", SoundVector{30, 0, 0}, 1, 1.5f);
  sounds.SetLoop(1, "TANK", true, SoundVector{0, 10, 0}, 1);
  sounds.UpdateZoomSounds(0.5f, true, {0.5f, 0.5f});
  // At one voice each, the click, the shot and the loop make three; the zoom update accounts for
  // the other two.
  EXPECT_EQ(sounds.Stats().voices_played, 5u);
  EXPECT_EQ(sounds.Stats().active_voices, 5);
  sounds.SetListener({0, 0, 0}, {1, 0, 0}, {});
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace quorvel::client::world
