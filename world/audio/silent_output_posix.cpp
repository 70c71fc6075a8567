// Native builds have no audio output: the sound system runs silent, as on Windows without XAudio2.
#include "world/audio/audio_output.h"

namespace quorvel::client::world {
namespace {

class SilentOutput final : public AudioOutput {
 public:
  bool IsAvailable() override { return false; }
  std::unique_ptr<AudioVoice> CreateVoice(std::uint32_t, std::uint32_t) override { return nullptr; }
};

}  // namespace

std::unique_ptr<AudioOutput> CreateAudioOutput() { return std::make_unique<SilentOutput>(); }

}  // namespace quorvel::client::world
