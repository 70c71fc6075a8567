/*
 * Runs the effects against in-memory doubles, so a test can drive frames and then read what was
 * drawn, played and logged. The fixture wires the effects to its own members through references
 * and lambdas: sound calls are appended to one vector, log lines to another, and the connection
 * state is read back from fields the test may change between frames. Entities enter the session as
 * update batches, not by direct insertion. Maps and altered shape archives are optional extras
 * that a test loads before it draws.
 */
#pragma once

// A fixture for the effects: the sample data folder, a recording backend, a
// recording sound sink, a scripted session and behaviour data the test owns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/asset_catalog.h"
#include "data/map_loader.h"
#include "tests/net/session/session_test_support.h"
#include "tests/support/recording_backend.h"
#include "tests/support/sample_world.h"
#include "tests/support/unique_temp_path.h"
#include "world/effects/effects.h"

namespace quorvel::client::testing {

// One flat record serves every operation. Values an operation does not take keep a neutral filler
// (key 0, pitch 1, entity 0), and the unnamed float arguments of the sink are not kept at all.
struct SoundCall {
  std::string operation;
  std::string name;
  std::uint64_t key = 0;
  bool active = false;
  std::optional<SoundVector> position;
  float pitch = 1.0f;
  std::int32_t entity = 0;
};

// Appends to a vector it does not own, so that vector must outlive the sink. A test can clear it
// between frames to look at one frame alone.
class RecordingSounds final : public EffectSounds {
 public:
  explicit RecordingSounds(std::vector<SoundCall>& calls) : calls_(calls) {}
  void Play(const std::string& name, const std::optional<SoundVector>& position, std::uint64_t key, float) override {
    calls_.push_back({"Play", name, key, false, position, 1.0f, 0});
  }
  void PlayAt(const std::string& name, const std::optional<SoundVector>& position, float, float pitch) override {
    calls_.push_back({"PlayAt", name, 0, false, position, pitch, 0});
  }
  void PlayAttached(const std::string& name, std::int32_t entity, const SoundVector& position, const SoundVector&,
                    float pitch) override {
    calls_.push_back({"PlayAttached", name, 0, false, position, pitch, entity});
  }
  // The group number is stored in `entity`, as the record has no field of its own for it.
  void PlayGrouped(std::int32_t group, const std::string& name, const SoundVector& position) override {
    calls_.push_back({"PlayGrouped", name, 0, false, position, 1.0f, group});
  }
  void SetLoop(std::uint64_t key, const std::string& name, bool active, const std::optional<SoundVector>& position,
               float) override {
    calls_.push_back({"SetLoop", name, key, active, position, 1.0f, 0});
  }
  /// Sounds beyond `hearing` of the listener do not reach it; without one, every sound does.
  bool LoopReaches(const std::string&, const SoundVector& position) const override {
    if (!hearing) return true;
    const float dx = position.x - listener_.x;
    const float dy = position.y - listener_.y;
    const float dz = position.z - listener_.z;
    // Squared distances are compared and the limit counts as heard: with hearing 5 and the
    // listener at the origin, (3, 4, 0) gives 25 <= 25 and is reached.
    return dx * dx + dy * dy + dz * dz <= *hearing * *hearing;
  }
  // A sound without a position is heard whatever `hearing` is.
  bool PlayReaches(const std::string& name, const std::optional<SoundVector>& position) const override {
    return !position || LoopReaches(name, *position);
  }
  void StopAttached(std::int32_t entity) override {
    calls_.push_back({"StopAttached", "", 0, false, {}, 1.0f, entity});
  }
  void StopWorldSounds() override { calls_.push_back({"StopWorldSounds", "", 0, false, {}, 1.0f, 0}); }
  void StopAll() override { calls_.push_back({"StopAll", "", 0, false, {}, 1.0f, 0}); }
  // Leaves no record; it only moves the point that the hearing test measures from.
  void SetListener(const SoundVector& position, const SoundVector&, const EntityPositionLookup&) override {
    listener_ = position;
  }

  std::optional<float> hearing;

 private:
  std::vector<SoundCall>& calls_;
  SoundVector listener_;
};

/// Identity, position, velocity, angles and health of a live entity.
inline net::EntityUpdate LiveThing(std::uint32_t id, int unit, int team, Vector3 position, float health = 1.0f) {
  net::EntityUpdate u = Thing(id, unit, team, position, health);
  u.identity_flag = true;
  return u;
}

/// Looking along +x from the origin: depth is x, right is -y, up is z; focal 480.
inline Camera AlongX() { return MakeLookAtCamera({0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, 640, 480); }

// Members are destroyed in reverse order, so `effects` goes before the backend, sounds, log and
// session declared above it, which it or its hooks refer to. Keep it below them.
class EffectsTest : public ::testing::Test {
 protected:
  EffectsTest() {
    backend.Initialize(640, 480);
    EffectHooks hooks;
    hooks.log = [this](const std::string& text) { logged.push_back(text); };
    // Evaluated on each call, so changes to `ready`, `behavior_present` or `behavior` show at the
    // next read.
    hooks.read_connection = [this](const GameSession&) {
      return ConnectionView{ready, behavior_present ? &behavior : nullptr};
    };
    auto recording = std::make_unique<RecordingSounds>(sounds);
    // The raw pointer is taken before the move, which leaves `recording` empty.
    recording_sounds = recording.get();
    effects = std::make_unique<Effects>(backend, std::move(recording), SampleDataFolder(), std::move(hooks));
  }

  Entity& AddEntity(std::uint32_t id, int unit, int team, Vector3 position, float health = 1.0f) {
    // Each batch gets a fresh number, the first being 101.
    session.entities.ApplyBatch(Batch(++sequence, {LiveThing(id, unit, team, position, health)}), 0);
    return *session.entities.Find(static_cast<std::int32_t>(id));
  }

  void LoadMap() {
    session.world_assets = std::make_unique<data::WorldAssets>();
    data::LoadWorldAssets(*session.world_assets, SampleDataFolder(), tools::kSampleMapName, "tank_1", 1);
    session.asset_catalog = std::make_unique<data::AssetCatalog>(SampleDataFolder());
  }

  /// Names of the sounds started by these operations, in order.
  std::vector<std::string> Played(std::initializer_list<const char*> operations = {"PlayAt", "Play"}) const {
    std::vector<std::string> names;
    // Calls form the outer loop, so names come in the order played, not in the order of
    // `operations`.
    for (const SoundCall& call : sounds) {
      for (const char* op : operations) {
        if (call.operation == op) names.push_back(call.name);
      }
    }
    return names;
  }

  /// The draws of one effect texture.
  std::size_t DrawsOf(const std::string& texture) {
    const std::optional<TextureId> id = effects->EffectTexture(texture);
    // An unavailable texture also counts as 0 draws.
    if (!id) return 0;
    return static_cast<std::size_t>(std::count_if(backend.Calls().begin(), backend.Calls().end(), [&](const auto& c) {
      return c.operation == "Draw" && c.texture == *id;
    }));
  }

  std::size_t DrawCount() const {
    return static_cast<std::size_t>(std::count_if(backend.Calls().begin(), backend.Calls().end(),
                                                  [](const auto& c) { return c.operation == "Draw"; }));
  }

  /// The session's catalog reads sample data of its own whose shape `name`
  /// holds `bytes`, or which lacks it when `bytes` is empty.
  void UseShapes(const std::string& name, const std::optional<std::vector<std::uint8_t>>& bytes) {
    // Each call gets a new folder, kept until the fixture ends. The entry is changed before the
    // catalog is built on it, and a later LoadMap would put the plain sample catalog back.
    shapes_folders.push_back(test_support::UniqueTempPath("effects_shapes"));
    tools::WriteSampleDataFolder(shapes_folders.back());
    quorvel::testing::ReplaceArchiveEntry(shapes_folders.back() / "shapes.zip", name, bytes);
    session.asset_catalog = std::make_unique<data::AssetCatalog>(shapes_folders.back());
  }

  ~EffectsTest() override {
    // Members outlive this body, so the catalog is released by hand before its folders are
    // deleted. The error code keeps a failed removal from throwing in a destructor.
    session.asset_catalog.reset();
    std::error_code ignored;
    for (const std::filesystem::path& folder : shapes_folders) std::filesystem::remove_all(folder, ignored);
  }

  osk::renderer::testing::RecordingBackend backend;
  std::vector<SoundCall> sounds;
  RecordingSounds* recording_sounds = nullptr;  // owned by the effects
  std::vector<std::string> logged;
  server::protocol::BehaviorMessage behavior;
  bool ready = true;
  bool behavior_present = true;
  ScriptedSession session;
  std::uint32_t sequence = 100;
  std::unique_ptr<Effects> effects;
  std::vector<std::filesystem::path> shapes_folders;
};

}  // namespace quorvel::client::testing
