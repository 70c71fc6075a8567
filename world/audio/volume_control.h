#pragma once

namespace quorvel::client::world {

/// The sound system's master volume, as the preferences persist it.
class VolumeControl {
 public:
  virtual ~VolumeControl() = default;
  virtual float MasterVolume() const = 0;
  /// Stores the volume clamped to 0..1.
  virtual void SetMasterVolume(float volume) = 0;
};

}  // namespace quorvel::client::world
