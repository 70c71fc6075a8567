/*
 * Decouples the effects from the sound system through an abstract set of operations, and supplies
 * an adapter that hands calls on with their arguments unchanged. One-shot sounds are started and
 * forgotten, while loops are addressed by a key that the caller keeps and later switches off. The
 * two Reaches queries let a caller drop a sound out of hearing before spending work on it.
 */
#pragma once

// The sound operations the effects use. The run plays them through the
// SoundSystem; tests record them.

#include <cstdint>
#include <optional>
#include <string>

#include "world/audio/sound_system.h"

namespace quorvel::client {

using world::EntityPositionLookup;
using world::SoundVector;

class EffectSounds {
 public:
  // Effects owns its implementation through a unique_ptr to this base, so deleting it needs the
  // virtual destructor.
  virtual ~EffectSounds() = default;
  virtual void Play(const std::string& name, const std::optional<SoundVector>& position, std::uint64_t loop_key,
                    float volume) = 0;
  virtual void PlayAt(const std::string& name, const std::optional<SoundVector>& position, float volume,
                      float pitch) = 0;
  virtual void PlayAttached(const std::string& name, std::int32_t entity_id, const SoundVector& position,
                            const SoundVector& offset, float pitch) = 0;
  virtual void PlayGrouped(std::int32_t group, const std::string& name, const SoundVector& position) = 0;
  // Effects switches a loop off with an empty name and no position, so an implementation must find
  // the loop by its key alone. An active loop without a position is used for the own vehicle's
  // engine.
  virtual void SetLoop(std::uint64_t key, const std::string& name, bool active,
                       const std::optional<SoundVector>& position, float volume) = 0;
  /// False when a loop of `name` at `position` cannot sound at the listener's place.
  virtual bool LoopReaches(const std::string& name, const SoundVector& position) const = 0;
  /// False when a play of `name` at `position` would be refused before it is
  /// tried: an unknown name, or too far from the listener.
  virtual bool PlayReaches(const std::string& name, const std::optional<SoundVector>& position) const = 0;
  virtual void StopAttached(std::int32_t entity_id) = 0;
  // Effects calls this when it is switched off; StopAll belongs to its full reset.
  virtual void StopWorldSounds() = 0;
  virtual void StopAll() = 0;
  // The lookup turns an entity id and a body-frame offset into a world position, or nothing once
  // the entity is gone. The one from Effects::Draw holds a reference to the session, so an
  // implementation that stores it depends on that session staying alive.
  virtual void SetListener(const SoundVector& position, const SoundVector& right,
                           const EntityPositionLookup& lookup) = 0;
};

/// Forwards every operation to a sound system that outlives it.
class SoundSystemEffectSounds final : public EffectSounds {
 public:
  explicit SoundSystemEffectSounds(world::SoundSystem& sound) : sound_(sound) {}
  void Play(const std::string& name, const std::optional<SoundVector>& position, std::uint64_t loop_key,
            float volume) override {
    sound_.Play(name, position, loop_key, volume);
  }
  void PlayAt(const std::string& name, const std::optional<SoundVector>& position, float volume, float pitch) override {
    sound_.PlayAt(name, position, volume, pitch);
  }
  void PlayAttached(const std::string& name, std::int32_t entity_id, const SoundVector& position,
                    const SoundVector& offset, float pitch) override {
    sound_.PlayAttached(name, entity_id, position, offset, pitch);
  }
  void PlayGrouped(std::int32_t group, const std::string& name, const SoundVector& position) override {
    sound_.PlayGrouped(group, name, position);
  }
  void SetLoop(std::uint64_t key, const std::string& name, bool active, const std::optional<SoundVector>& position,
               float volume) override {
    sound_.SetLoop(key, name, active, position, volume);
  }
  bool LoopReaches(const std::string& name, const SoundVector& position) const override {
    return sound_.LoopReaches(name, position);
  }
  bool PlayReaches(const std::string& name, const std::optional<SoundVector>& position) const override {
    return sound_.PlayReaches(name, position);
  }
  void StopAttached(std::int32_t entity_id) override { sound_.StopAttached(entity_id); }
  void StopWorldSounds() override { sound_.StopWorldSounds(); }
  void StopAll() override { sound_.StopAll(); }
  void SetListener(const SoundVector& position, const SoundVector& right, const EntityPositionLookup& lookup) override {
    sound_.SetListener(position, right, lookup);
  }

 private:
  // Not owned. The reference member also means that the adapter cannot be reassigned to another
  // sound system.
  world::SoundSystem& sound_;
};

}  // namespace quorvel::client
