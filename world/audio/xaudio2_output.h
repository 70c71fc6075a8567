#pragma once

#include <memory>

#include "world/audio/audio_output.h"

namespace quorvel::client::world {

/// An XAudio2 output from the named library of the system folder (tests name a missing one);
/// CreateAudioOutput uses "xaudio2_9.dll", loaded once for the process.
std::unique_ptr<AudioOutput> CreateXAudio2Output(const wchar_t* library_name);

}  // namespace quorvel::client::world
