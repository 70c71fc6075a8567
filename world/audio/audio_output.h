#pragma once

#include <cstdint>
#include <memory>

#include "world/audio/ogg_sample_decoder.h"

namespace quorvel::client::world {

/// One playing source of 16-bit PCM.
class AudioVoice {
 public:
  virtual ~AudioVoice() = default;
  /// Queues the sample's PCM without copying it: the sample must stay unchanged and in place while
  /// this voice exists. Loops endlessly when `loop`.
  virtual bool Submit(const DecodedSample& sample, bool loop) = 0;
  virtual void Stop() = 0;
  virtual void Flush() = 0;
  virtual bool Start() = 0;
  /// True while a buffer is queued; a looping voice stays playing.
  virtual bool IsPlaying() = 0;
  /// Mono voices send (left, right) to the two outputs; stereo voices keep their channels apart.
  virtual void SetVolumeAndPan(float volume, float left, float right) = 0;
  virtual float FrequencyRatio() = 0;
  virtual void SetFrequencyRatio(float ratio) = 0;
  virtual float Volume() = 0;
};

/// The output device; without an engine it is unavailable and creates no voices.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual bool IsAvailable() = 0;
  /// Empty when the output is unavailable or the voice cannot be made.
  virtual std::unique_ptr<AudioVoice> CreateVoice(std::uint32_t sample_rate, std::uint32_t channels) = 0;
};

/// The platform's output: XAudio2 2.9 from the system folder on Windows; always returned, possibly
/// unavailable (no library, no engine or no device).
std::unique_ptr<AudioOutput> CreateAudioOutput();

}  // namespace quorvel::client::world
