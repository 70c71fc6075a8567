#pragma once

// The replica of every game object the server reports. Each batch carries a
// 32-bit sequence that is also the server's clock in ms; each component of
// each entity remembers the sequence that last set it, so late or reordered
// data never overwrites newer data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/protocol/server_messages.h"
#include "net/session/entity_motion.h"
#include "net/session/server_clock.h"

namespace quorvel::client {

/// Bit numbers of an entity update's component mask.
enum EntityComponent : int {
  kIdentityComponent,
  kPositionComponent,
  kVelocityComponent,
  kAnglesComponent,
  kSpinComponent,
  kHealthComponent,
  kWeaponsComponent,
  kEnergyComponent,
  kComponent8,
  kMotionResetComponent,
};

/// True when a differs from b and (a - b) as a signed 32-bit value is not
/// negative; of two sequences 2^31 apart neither is newer.
bool IsSequenceNewer(std::uint32_t a, std::uint32_t b);

inline constexpr int kEntityComponents = 10;
inline constexpr std::size_t kMaxEntities = 4096;
inline constexpr std::size_t kMaxRemovalRecords = 8192;
inline constexpr std::uint64_t kRemovalLifetimeMs = 10000;

struct Entity {
  std::int32_t id = 0;
  std::int32_t unit = -1;
  std::int32_t team = 0;
  std::int32_t definition_team = 0;
  std::int32_t unit19_value = -1;
  std::int32_t weapon_table = -1;
  std::uint32_t weapon_flag3_mask = 0;
  std::uint32_t component8_value = 0;
  std::uint32_t table1_slot1_value = 0;
  float health = 1.0f;
  float energy = 1.0f;  // fraction of the class's maximum fuel
  bool identity_flag = false;
  bool docked = false;
  std::uint32_t newest_sequence = 0;
  Vector3 position;
  Vector3 angles;  // Euler, radians
  Vector3 velocity;
  Vector3 spin;
  Vector3 position_step;  // per-axis quantisation of the wire value; 0 = exact
  Vector3 velocity_step;
  Vector3 angles_step;
  Vector3 spin_step;
  std::array<std::uint32_t, 13> quantities{};
  std::array<std::uint32_t, 2> unit37_values{};
  std::array<std::uint32_t, kEntityComponents> component_sequences{};
  std::uint32_t received_mask = 0;
  std::uint32_t weapon_flag2_slots = 0;
  EntityMotion motion;

  bool HasReceived(int component) const { return (received_mask >> component) & 1u; }
  /// The interpolated pose once there is one, else the stored values.
  MotionPose Position() const;
  /// The stored position when batch `sequence` set it, else Position().
  Vector3 PositionAtSequence(std::uint32_t sequence) const;
  /// Queues a snapshot; returns how many old ones were dropped for room.
  static std::size_t InsertSnapshot(EntityMotion& motion, const MotionSnapshot& snapshot);
};

/// Refusals and limits, printed by the session report.
struct EntityTableCounters {
  std::uint64_t definitions = 0;     // entities created
  std::uint64_t entity_updates = 0;  // updates that changed something
  std::uint64_t stale_fields = 0;    // components or removals refused as older
  std::uint64_t unknown_deltas = 0;  // updates for entities that cannot be created
  std::uint64_t hides = 0;
  std::uint64_t deletes = 0;
  std::uint64_t dropped_snapshots = 0;  // oldest snapshots dropped past the per-entity cap
  std::uint64_t dropped_entities = 0;   // new entities refused with the table full
  std::uint64_t dropped_removals = 0;   // oldest removal records dropped past the cap
  std::uint64_t held_motions = 0;       // entity frames not drawn on: past a float's range
};

class EntityTable {
 public:
  struct Removal {
    std::uint32_t sequence = 0;
    std::uint64_t expiry_ms = 0;
  };

  /// True when there is no batch floor or `sequence` is newer than it.
  bool IsNewerBatch(std::uint32_t sequence) const;
  /// Returns the ids whose update asked for a receipt and changed something.
  std::vector<std::int32_t> ApplyBatch(const net::Update& batch, std::uint64_t now_ms);
  void ApplyOwnState(const server::protocol::TankMessage& message, std::uint64_t now_ms);
  void ApplyDeletes(const server::protocol::DeleteObjectMessage& message, std::uint64_t now_ms);
  void ApplyHides(const server::protocol::HideObjectMessage& message, std::uint64_t now_ms);
  /// Whether an event about an entity outside the table is new.
  bool IsFreshEvent(std::int32_t id, std::uint32_t sequence) const;
  /// A world change keeps the floor so the old world's batches in flight
  /// are refused.
  void Clear(bool keep_batch_floor);
  /// Once per frame: moves every entity but the own vehicle to the render time.
  void Interpolate(std::uint64_t now_ms, std::int32_t own_vehicle_id);

  const std::map<std::int32_t, Entity>& Entities() const { return entities_; }
  Entity* Find(std::int32_t id);
  const Entity* Find(std::int32_t id) const;
  const std::map<std::int32_t, Removal>& Removals() const { return removals_; }
  std::optional<std::uint32_t> NewestSequence() const { return newest_sequence_; }
  std::optional<std::uint32_t> BatchFloor() const { return batch_floor_; }
  const EntityTableCounters& Counters() const { return counters_; }
  std::uint64_t ClearCount() const { return clear_count_; }
  const ServerClock& Clock() const { return clock_; }
  std::optional<double> LastPlayoutTime() const { return last_playout_ms_; }
  double FrameInterval() const { return frame_interval_ms_; }

 private:
  void ApplyRemovals(const std::vector<std::int32_t>& ids, std::uint32_t sequence, std::uint64_t now_ms,
                     std::uint64_t& counter);
  void SetRemoval(std::int32_t id, Removal removal);
  void EraseRemoval(std::map<std::int32_t, Removal>::iterator at);
  void NoteSequence(std::uint32_t sequence);
  bool ApplyUpdate(const net::EntityUpdate& update, std::uint32_t sequence);

  std::map<std::int32_t, Entity> entities_;
  std::map<std::int32_t, Removal> removals_;
  std::set<std::pair<std::uint64_t, std::int32_t>> removals_by_expiry_;
  std::optional<std::uint32_t> newest_sequence_;
  std::optional<std::uint32_t> batch_floor_;
  EntityTableCounters counters_;
  std::uint64_t clear_count_ = 0;
  ServerClock clock_;
  std::optional<double> last_playout_ms_;
  double frame_interval_ms_ = 30.0;
};

/// "Tank", "Scout", ...; "Unknown entity" outside 0..37.
std::string_view EntityTypeName(int type);
/// The model name, with the team suffix where the type takes one; empty
/// outside 0..37.
const std::string& EntityShapeName(unsigned type, int team);

}  // namespace quorvel::client
