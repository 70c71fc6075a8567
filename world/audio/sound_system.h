#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "renderer/environment.h"
#include "world/audio/volume_control.h"

namespace quorvel::client::world {

class AudioOutput;

using SoundVector = osk::renderer::environment::Vector;

/// Maps an attached voice's entity id and offset to its world position; nothing when the entity is gone.
using EntityPositionLookup = std::function<std::optional<SoundVector>(std::int32_t, const SoundVector&)>;

/// Where the sound system writes its one-off notices (a sample that cannot be played).
using AudioLogSink = std::function<void(const std::string&)>;

/// Counters of the sound system, read by the session report.
struct AudioStats {
  std::uint64_t voices_played = 0;
  std::uint64_t limited = 0;  // plays dropped because no voice could give way
  std::uint64_t decoded_values = 0;
  std::uint64_t restarted = 0;  // group restarts
  std::uint64_t distance_rejected = 0;
  std::uint64_t stolen = 0;
  std::uint64_t culled = 0;
  std::int32_t active_voices = 0;
  std::int32_t world_voices = 0;
  std::int32_t decoded_samples = 0;
  std::int32_t failed_samples = 0;  // sample files remembered as undecodable
  std::uint64_t failed_plays = 0;   // plays dropped because their sample failed
};

/// Volumes of the zoom sounds: the ambient loop and the gear head and tail sounds.
struct ZoomSoundVolumes {
  float ambient = 0.0f;
  float gear = 0.0f;
};

/// Plays the game's named sounds on at most 96 voices, positioned against a listener.
class SoundSystem final : public VolumeControl {
 public:
  /// Reads the sound index of `data_root`/"base_sound" and opens the platform's audio output;
  /// throws the index errors.
  explicit SoundSystem(const std::filesystem::path& data_root, AudioLogSink log = {});
  /// The same over a given output.
  SoundSystem(const std::filesystem::path& data_root, std::unique_ptr<AudioOutput> output, AudioLogSink log = {});
  ~SoundSystem() override;
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  /// An interface sound: not a world sound, loops under a nonzero key.
  void Play(const std::string& name, const std::optional<SoundVector>& position = std::nullopt,
            std::uint64_t loop_key = 0, float volume = 1.0f);
  void PlayAt(const std::string& name, const std::optional<SoundVector>& position, float volume, float pitch);
  /// A world sound that follows the entity from the next listener update on.
  void PlayAttached(const std::string& name, std::int32_t entity_id, const SoundVector& position,
                    const SoundVector& offset, float pitch);
  /// A second play of the same name and group restarts the first voice instead of adding one.
  void PlayGrouped(std::int32_t group, const std::string& name, const SoundVector& position);
  /// Keeps, moves, replaces or ends the looping world sound of a nonzero key.
  void SetLoop(std::uint64_t key, const std::string& name, bool active, const std::optional<SoundVector>& position,
               float volume);
  /// False when a loop of `name` at `position` cannot sound where the listener
  /// stands: an unknown name, or further than the loop's culling distance.
  bool LoopReaches(const std::string& name, const SoundVector& position) const;
  /// False when a play of `name` (a world sound but for a loop) would be
  /// refused before it is tried: an unknown name, or a position beyond the
  /// sound's reach from the listener. Without a position nothing is far.
  bool PlayReaches(const std::string& name, const std::optional<SoundVector>& position) const;
  void StopAttached(std::int32_t entity_id);
  void StopWorldSounds();
  void StopAll();
  /// Once a frame: moves the listener and attached voices, culls and re-pans every voice.
  void SetListener(const SoundVector& position, const SoundVector& right, const EntityPositionLookup& lookup);
  void UpdateZoomSounds(float zoom, bool zooming, const ZoomSoundVolumes& volumes);
  /// Decodes every sample of the index once; the first failure propagates.
  void PreloadSamples();

  float MasterVolume() const override;
  void SetMasterVolume(float volume) override;
  const AudioStats& Stats() const;
  const std::string& StatusText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Vehicle sounds roll off from at most 10 units when played as world sounds.
bool IsVehicleSound(const std::string& name);

}  // namespace quorvel::client::world
