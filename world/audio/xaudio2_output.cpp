// The audio output on XAudio2 2.9, loaded at run time from the system folder only (no import
// library, so the program starts on systems without it and runs silent there).
#include <windows.h>
#include <xaudio2.h>

#include "world/audio/xaudio2_output.h"

namespace quorvel::client::world {
namespace {

using CreateWithVersionInfoFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, UINT32, DWORD);
using CreateFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, UINT32);

// The processor argument the 2.9 engine calls its default, and the platform version this
// program declares to it.
constexpr UINT32 kDefaultProcessor = 1;
// Passed only to XAudio2CreateWithVersionInfo; the older XAudio2Create entry point has no argument
// for it.
constexpr DWORD kDeclaredPlatformVersion = 0x0A000012;
constexpr UINT32 kAudioCategoryGameEffects = 6;

// A loaded library is never released: the engine's threads may still run its code.
struct XAudio2Module {
  // Null when the library did not load; both entry points are then null too, and Open leaves the
  // output silent.
  HMODULE module = nullptr;
  CreateWithVersionInfoFn create_with_version_info = nullptr;
  CreateFn create = nullptr;
};

// Reports failure through null members instead of an error, so the caller can pass the result
// straight to Open.
XAudio2Module LoadXAudio2Module(const wchar_t* library_name) {
  XAudio2Module m;
  // Only the system folder: never a same-named library beside the program or in the current folder.
  m.module = LoadLibraryExW(library_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!m.module) return m;
  m.create_with_version_info = reinterpret_cast<CreateWithVersionInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(m.module, "XAudio2CreateWithVersionInfo")));
  // The plain entry point is looked up only as a fallback, so at most one of the two pointers is
  // ever set.
  if (!m.create_with_version_info) {
    m.create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(m.module, "XAudio2Create")));
  }
  return m;
}

// The function-local static makes the load happen once, even with several threads calling. A
// failed load is kept as well, so later calls do not try again.
const XAudio2Module& SystemXAudio2() {
  static const XAudio2Module loaded = LoadXAudio2Module(L"xaudio2_9.dll");
  return loaded;
}

// Owns its source voice but only borrows the mastering voice, so it has to be destroyed before the
// Output that made it.
class Voice final : public AudioVoice {
 public:
  Voice(IXAudio2SourceVoice* source, IXAudio2MasteringVoice* destination, int channels)
      : source_(source), destination_(destination), channels_(channels) {}
  // DestroyVoice waits for the engine's processing to let go of the voice; after it returns,
  // submitted sample memory is no longer read.
  ~Voice() override { source_->DestroyVoice(); }
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // XAudio2 copies the buffer description but not the audio, so the sample's PCM must stay alive
  // and unmoved until it has played out, been flushed or the voice is destroyed.
  bool Submit(const DecodedSample& sample, bool loop) override {
    XAUDIO2_BUFFER buffer{};
    buffer.Flags = XAUDIO2_END_OF_STREAM;
    // pcm counts 16-bit values over all channels: one second of 44100 Hz stereo is 88200 values,
    // or 176400 bytes.
    buffer.AudioBytes = static_cast<UINT32>(sample.pcm.size() * sizeof(std::int16_t));
    buffer.pAudioData = reinterpret_cast<const BYTE*>(sample.pcm.data());
    // The loop start and length stay zero from the initialiser, which makes the whole sample
    // repeat.
    buffer.LoopCount = loop ? XAUDIO2_LOOP_INFINITE : 0;
    return SUCCEEDED(source_->SubmitSourceBuffer(&buffer, nullptr));
  }
  // Stopping keeps the queue and the play position. Stop before Flush to empty the queue, because
  // flushing a running voice leaves the buffer being played.
  void Stop() override { source_->Stop(0, XAUDIO2_COMMIT_NOW); }
  void Flush() override { source_->FlushSourceBuffers(); }
  bool Start() override { return SUCCEEDED(source_->Start(0, XAUDIO2_COMMIT_NOW)); }
  // Tells whether a buffer is still queued, not whether Start was called: a stopped voice with a
  // queued sample also counts. The flag skips the sample counter, which is not needed here.
  bool IsPlaying() override {
    XAUDIO2_VOICE_STATE state{};
    source_->GetState(&state, XAUDIO2_VOICE_NOSAMPLESPLAYED);
    return state.BuffersQueued > 0;
  }
  void SetVolumeAndPan(float volume, float left, float right) override {
    source_->SetVolume(volume, XAUDIO2_COMMIT_NOW);
    if (channels_ == 1) {
      const float matrix[2] = {left, right};
      source_->SetOutputMatrix(destination_, 1, 2, matrix, XAUDIO2_COMMIT_NOW);
    } else {
      // Destination-major: left output takes (source left, source right), then the right output.
      const float matrix[4] = {left, 0.0f, 0.0f, right};
      source_->SetOutputMatrix(destination_, 2, 2, matrix, XAUDIO2_COMMIT_NOW);
    }
  }
  float FrequencyRatio() override {
    float ratio = 1.0f;
    source_->GetFrequencyRatio(&ratio);
    return ratio;
  }
  void SetFrequencyRatio(float ratio) override { source_->SetFrequencyRatio(ratio, XAUDIO2_COMMIT_NOW); }
  float Volume() override {
    float volume = 0.0f;
    source_->GetVolume(&volume);
    return volume;
  }

 private:
  IXAudio2SourceVoice* source_;
  IXAudio2MasteringVoice* destination_;
  int channels_;
};

class Output final : public AudioOutput {
 public:
  Output() = default;
  // The mastering voice belongs to the engine, so it goes before the engine is released.
  ~Output() override {
    if (mastering_) mastering_->DestroyVoice();
    if (engine_) engine_->Release();
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Sets both members only after both objects exist. That lets IsAvailable and CreateVoice test
  // engine_ alone and rely on mastering_.
  void Open(const XAudio2Module& m) {
    IXAudio2* engine = nullptr;
    HRESULT hr = E_FAIL;
    if (m.create_with_version_info) {
      hr = m.create_with_version_info(&engine, 0, kDefaultProcessor, kDeclaredPlatformVersion);
    } else if (m.create) {
      hr = m.create(&engine, 0, kDefaultProcessor);
    }
    if (FAILED(hr) || !engine) return;
    IXAudio2MasteringVoice* mastering = nullptr;
    // The two output channels must match the two destination channels of the matrices in
    // SetVolumeAndPan.
    hr = engine->CreateMasteringVoice(&mastering, 2, 48000, 0, nullptr, nullptr,
                                      static_cast<AUDIO_STREAM_CATEGORY>(kAudioCategoryGameEffects));
    if (FAILED(hr) || !mastering) {
      engine->Release();
      return;
    }
    engine_ = engine;
    mastering_ = mastering;
  }

  bool IsAvailable() override { return engine_ != nullptr; }

  // Returns null when the output is silent or the engine refuses the format.
  std::unique_ptr<AudioVoice> CreateVoice(std::uint32_t sample_rate, std::uint32_t channels) override {
    if (!engine_) return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = sample_rate;
    format.wBitsPerSample = 16;
    // A block is one 16-bit value for each channel: stereo gives 4 bytes, and at 44100 Hz 176400
    // bytes a second.
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = sample_rate * channels * 2;
    format.cbSize = 0;
    IXAudio2SourceVoice* source = nullptr;
    // 4.0 is the highest frequency ratio the voice will accept later. The null send list routes it
    // to the engine's mastering voice.
    if (FAILED(engine_->CreateSourceVoice(&source, &format, 0, 4.0f, nullptr, nullptr, nullptr)) || !source) {
      return nullptr;
    }
    return std::make_unique<Voice>(source, mastering_, static_cast<int>(channels));
  }

 private:
  IXAudio2* engine_ = nullptr;
  IXAudio2MasteringVoice* mastering_ = nullptr;
};

}  // namespace

// Gives back an object even when no engine could be opened; IsAvailable tells the two cases apart.
std::unique_ptr<AudioOutput> CreateAudioOutput() {
  auto output = std::make_unique<Output>();
  output->Open(SystemXAudio2());
  return output;
}

// Loads by name on each call and bypasses the shared module, so a missing library here does not
// affect CreateAudioOutput.
std::unique_ptr<AudioOutput> CreateXAudio2Output(const wchar_t* library_name) {
  auto output = std::make_unique<Output>();
  output->Open(LoadXAudio2Module(library_name));
  return output;
}

}  // namespace quorvel::client::world
