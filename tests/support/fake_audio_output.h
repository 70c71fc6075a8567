#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "world/audio/audio_output.h"

namespace quorvel::client::testing {

/// What the sound system did to one voice; kept after the voice is destroyed.
struct FakeVoiceState {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  const world::DecodedSample* sample = nullptr;  // last submitted
  int submits = 0;
  bool loop = false;
  int starts = 0;
  int stops = 0;
  int flushes = 0;
  bool playing = false;  // set by Start; a test ends a voice by clearing it
  int playing_queries = 0;
  bool destroyed = false;
  float volume = -1.0f;
  float left = -1.0f;
  float right = -1.0f;
  float ratio = -1.0f;
};

/// An output that records every voice instead of playing it. The states live in the output,
/// which the sound system owns: read them while the system exists.
class FakeAudioOutput final : public world::AudioOutput {
 public:
  explicit FakeAudioOutput(bool available = true) : available_(available) {}

  bool IsAvailable() override { return available_; }
  std::unique_ptr<world::AudioVoice> CreateVoice(std::uint32_t sample_rate, std::uint32_t channels) override;

  std::deque<FakeVoiceState> voices;  // in creation order
  bool fail_create = false;
  bool fail_submit = false;
  bool fail_start = false;

 private:
  bool available_;
};

}  // namespace quorvel::client::testing
