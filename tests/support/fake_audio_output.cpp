/*
 * Records sound calls in a FakeVoiceState instead of playing anything. CreateVoice adds a state to
 * the output's voices and returns a FakeVoice that refers to both, so the output must outlive its
 * voices: even the voice's destructor writes to the state.
 */
#include "tests/support/fake_audio_output.h"

namespace quorvel::client::testing {
namespace {

class FakeVoice final : public world::AudioVoice {
 public:
  FakeVoice(FakeVoiceState& state, const FakeAudioOutput& output) : state_(state), output_(output) {}
  ~FakeVoice() override { state_.destroyed = true; }

  bool Submit(const world::DecodedSample& sample, bool loop) override {
    // Read at each call, so a test can make an existing voice fail; a refused submit changes
    // nothing in the state.
    if (output_.fail_submit) return false;
    state_.sample = &sample;
    state_.loop = loop;
    ++state_.submits;
    return true;
  }
  void Stop() override {
    ++state_.stops;
    state_.playing = false;
  }
  void Flush() override { ++state_.flushes; }
  bool Start() override {
    if (output_.fail_start) return false;
    ++state_.starts;
    state_.playing = true;
    return true;
  }
  bool IsPlaying() override {
    ++state_.playing_queries;
    return state_.playing;
  }
  void SetVolumeAndPan(float volume, float left, float right) override {
    state_.volume = volume;
    state_.left = left;
    state_.right = right;
  }
  float FrequencyRatio() override { return state_.ratio; }
  void SetFrequencyRatio(float ratio) override { state_.ratio = ratio; }
  float Volume() override { return state_.volume; }

 private:
  FakeVoiceState& state_;
  const FakeAudioOutput& output_;
};

}  // namespace

std::unique_ptr<world::AudioVoice> FakeAudioOutput::CreateVoice(std::uint32_t sample_rate, std::uint32_t channels) {
  if (!available_ || fail_create) return nullptr;
  // A deque keeps references to its elements valid when more are added at the end, which the
  // earlier voices rely on.
  FakeVoiceState& state = voices.emplace_back();
  state.sample_rate = sample_rate;
  state.channels = channels;
  return std::make_unique<FakeVoice>(state, *this);
}

}  // namespace quorvel::client::testing
