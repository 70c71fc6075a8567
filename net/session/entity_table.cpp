/*
 * Keeps the client's copy of the server's entities in step with batches that may arrive late,
 * twice or out of order. ApplyBatch merges each update component by component and queues a motion
 * snapshot; deletes and hides share one removal path that leaves a record behind, so older data
 * can't bring an entity back. Order rests on wrapping sequences held at three levels: the batch
 * floor set by Clear, the removal records and the components. Interpolate then moves the entities
 * once per frame, on the clock the batches have fed. The tables at the top and the functions at
 * the end turn type numbers into names.
 */
#include "net/session/entity_table.h"

#include <algorithm>

namespace quorvel::client {
namespace {

Vector3 ToPhysics(const server::protocol::Vector3& v) { return {v.x, v.y, v.z}; }

// Stores a vector component; false when the update carried no value.
bool CopyVector(const std::optional<server::protocol::Vector3>& from, const server::protocol::Vector3& step,
                Vector3& value, Vector3& value_step) {
  // Returning before any write keeps the old value and its step, and an empty update alone then
  // queues no snapshot.
  if (!from) return false;
  value = ToPhysics(*from);
  value_step = ToPhysics(step);
  return true;
}

// One row per entity type, with the row's index as the type number. An empty model with no suffix
// gives an empty shape name.
struct EntityKind {
  const char* name;
  const char* model;
  bool team_suffix;
};

// Must stay the index of the Uplink row, because ShapeNameOf tests the number: Tank is 0, Cargo
// 19, Uplink 20.
constexpr int kUplinkType = 20;
// Looked up by position, so a row inserted in the middle shifts the type numbers of those after
// it.
constexpr std::array<EntityKind, 38> kEntityKinds = {{
    {"Tank", "tank", true},
    {"Scout", "scout", true},
    {"Assault Platform", "refuel", true},
    {"Bomber", "bomber", false},
    {"Transport", "bomber", false},
    {"Flak shell", "flak_shell", false},
    {"Pulse shell", "pulse_shell", false},
    {"Short missile", "s_missile", true},
    {"Hunter", "missile", true},
    {"Heavy missile", "heavy_missile", true},
    {"Mine", "mine", false},
    {"Piercer", "p_rocket", true},
    {"Thumper", "rocket", true},
    {"Caltrop", "caltrop", true},
    {"Orbital bomb", "flak_shell", false},
    {"Cruise missile", "heavy_missile", true},
    {"Mortar shell", "flak_shell", false},
    {"Flare", "flak_shell", false},
    {"Aerial bomb", "flak_shell", false},
    {"Cargo", "cargo", false},
    {"Uplink", "uplink", false},
    {"Supply ship", "spaceship", true},
    {"Torpedo", "torpedo", false},
    {"Particle beam", "", false},
    {"Space explosion", "", false},
    {"Power cell", "energy", true},
    {"Refueling pad", "refuel", true},
    {"Repair pad", "repair", true},
    {"Shield", "shield", true},
    {"Flak turret", "flak_turret", true},
    {"Gun turret", "gun_turret", true},
    {"Heavy silo", "heavy_silo", true},
    {"Missile launcher", "missile_launcher", true},
    {"Skypump", "skypump", true},
    {"Portal", "portal", true},
    {"Darklight", "darklight", true},
    {"Spy bug", "bug", true},
    {"Decoration", "unit_box", false},
}};

}  // namespace

// The unsigned subtraction wraps, so order survives a rollover: a = 5 and b = 0xFFFFFFFE give 7,
// hence newer. This holds only for sequences less than 2^31 apart.
bool IsSequenceNewer(std::uint32_t a, std::uint32_t b) { return a != b && static_cast<std::int32_t>(a - b) >= 0; }

MotionPose Entity::Position() const {
  if (motion.initialised) return motion.Pose();
  return {position, angles};
}

// The match is exact, so a position set by an earlier or later batch falls back to the pose. The
// received bit is tested first because an unset component's sequence is 0, which a real sequence 0
// would match.
Vector3 Entity::PositionAtSequence(std::uint32_t sequence) const {
  if (HasReceived(kPositionComponent) && component_sequences[kPositionComponent] == sequence) return position;
  return Position().position;
}

std::size_t Entity::InsertSnapshot(EntityMotion& motion, const MotionSnapshot& snapshot) {
  return client::InsertSnapshot(motion, snapshot);
}

// The floor's own sequence is refused too, as no sequence is newer than itself.
bool EntityTable::IsNewerBatch(std::uint32_t sequence) const {
  return !batch_floor_ || IsSequenceNewer(sequence, *batch_floor_);
}

Entity* EntityTable::Find(std::int32_t id) {
  const auto at = entities_.find(id);
  return at == entities_.end() ? nullptr : &at->second;
}

const Entity* EntityTable::Find(std::int32_t id) const {
  const auto at = entities_.find(id);
  return at == entities_.end() ? nullptr : &at->second;
}

void EntityTable::NoteSequence(std::uint32_t sequence) {
  if (!newest_sequence_ || IsSequenceNewer(sequence, *newest_sequence_)) newest_sequence_ = sequence;
}

// The index entry goes first because its key is read through `at`, which erasing from the map
// invalidates. Both containers hold the same records and must change together.
void EntityTable::EraseRemoval(std::map<std::int32_t, Removal>::iterator at) {
  removals_by_expiry_.erase({at->second.expiry_ms, at->first});
  removals_.erase(at);
}

void EntityTable::SetRemoval(std::int32_t id, Removal removal) {
  // Dropping the id's old record first keeps one entry per id and stops a replacement from pushing
  // out another record at the cap.
  if (const auto at = removals_.find(id); at != removals_.end()) EraseRemoval(at);
  // The record nearest to its expiry protects least.
  while (removals_.size() >= kMaxRemovalRecords) {
    EraseRemoval(removals_.find(removals_by_expiry_.begin()->second));
    ++counters_.dropped_removals;
  }
  removals_.emplace(id, removal);
  removals_by_expiry_.emplace(removal.expiry_ms, id);
}

// Receipts follow the batch's order, and an id appears twice if two of its updates ask and both
// are taken.
std::vector<std::int32_t> EntityTable::ApplyBatch(const net::Update& batch, std::uint64_t now_ms) {
  const std::uint32_t s = batch.sequence;
  if (!IsNewerBatch(s)) {
    // Counts one per update here, while ApplyUpdate counts one per component.
    counters_.stale_fields += batch.updates.size();
    return {};
  }
  // Sampled after the floor test, so a refused batch can't disturb the clock, and before the
  // updates, whose snapshots take their time from it.
  clock_.AddSample(s, now_ms);
  // The set is ordered by expiry, so the loop stops at the first live record. A removal made at
  // 5000 expires at 15000 and goes with a batch at that very millisecond.
  while (!removals_by_expiry_.empty() && removals_by_expiry_.begin()->first <= now_ms) {
    EraseRemoval(removals_.find(removals_by_expiry_.begin()->second));
  }
  NoteSequence(s);

  std::vector<std::int32_t> receipts;
  for (const net::EntityUpdate& u : batch.updates) {
    // ApplyUpdate stands first in the condition so that it runs whether or not a receipt was
    // requested.
    if (ApplyUpdate(u, s) && u.ack_requested) receipts.push_back(static_cast<std::int32_t>(u.entity_id));
  }
  return receipts;
}

// Checks the removal record, finds or creates the entity, merges the carried components, applies a
// motion reset and last queues one snapshot of the result. Returns true when a component or the
// reset was taken.
bool EntityTable::ApplyUpdate(const net::EntityUpdate& u, std::uint32_t s) {
  const auto id = static_cast<std::int32_t>(u.entity_id);
  const auto carries = [&](int c) { return ((u.component_mask >> c) & 1u) != 0; };
  // Keeps the table's keys positive, so an own vehicle id of 0 matches nothing in Interpolate.
  if (id <= 0) {
    ++counters_.unknown_deltas;
    return false;
  }
  if (const auto removal = removals_.find(id); removal != removals_.end()) {
    // The removal wins a tie: an update with the same sequence is refused.
    if (!IsSequenceNewer(s, removal->second.sequence)) {
      ++counters_.stale_fields;
      return false;
    }
    // Only an update with identity may revive a removed id. Without it the record stays and goes
    // on refusing older data.
    if (!carries(kIdentityComponent)) {
      ++counters_.unknown_deltas;
      return false;
    }
    EraseRemoval(removal);
  }
  auto at = entities_.find(id);
  if (at == entities_.end()) {
    if (!carries(kIdentityComponent)) {
      ++counters_.unknown_deltas;
      return false;
    }
    // Reached for new ids alone, so known entities still update when the table is full.
    if (entities_.size() >= kMaxEntities) {
      ++counters_.dropped_entities;
      return false;
    }
    at = entities_.emplace(id, Entity{}).first;
    at->second.id = id;
    ++counters_.definitions;
  }
  Entity& e = at->second;

  bool changed = false;
  std::array<bool, 4> delivered{};  // position, velocity, angles, spin
  // The reset bit lies past this range and is handled below, since it depends on newest_sequence.
  for (int c = kIdentityComponent; c <= kComponent8; ++c) {
    if (!carries(c)) continue;
    // Equal sequences pass: a component set at 100 refuses 99 and takes 100 or 101. The received
    // test matters for a new entity, whose stored 0 would otherwise count as newer than
    // 0x90000000.
    if (e.HasReceived(c) && IsSequenceNewer(e.component_sequences[c], s)) {
      ++counters_.stale_fields;
      continue;
    }
    // Marked even when the optional value turns out to be absent, so older data for the component
    // is refused from here on.
    e.received_mask |= 1u << c;
    e.component_sequences[c] = s;
    changed = true;
    switch (c) {
      case kIdentityComponent:
        e.unit = u.unit;
        e.team = u.team;
        e.definition_team = u.definition_team;
        e.unit19_value = u.unit19_value;
        e.identity_flag = u.identity_flag;
        e.unit37_values = u.unit37_values;
        break;
      case kPositionComponent:
        delivered[0] = CopyVector(u.position, u.quantisation_steps[0], e.position, e.position_step);
        break;
      case kVelocityComponent:
        delivered[1] = CopyVector(u.velocity, u.quantisation_steps[1], e.velocity, e.velocity_step);
        break;
      case kAnglesComponent:
        delivered[2] = CopyVector(u.angles, u.quantisation_steps[2], e.angles, e.angles_step);
        break;
      case kSpinComponent:
        delivered[3] = CopyVector(u.spin, u.quantisation_steps[3], e.spin, e.spin_step);
        break;
      case kHealthComponent:
        if (u.health) e.health = *u.health;
        break;
      case kWeaponsComponent:
        // These three are replaced outright, while the value and quantities below keep what they
        // had where the update carries none.
        e.weapon_table = u.weapon_table;
        e.weapon_flag3_mask = u.weapon_flag3_mask;
        e.weapon_flag2_slots = u.weapon_flag2_slots;
        if (u.table1_slot1_value) e.table1_slot1_value = *u.table1_slot1_value;
        for (std::size_t k = 0; k < e.quantities.size(); ++k) {
          if (u.quantities[k]) e.quantities[k] = *u.quantities[k];
        }
        break;
      case kEnergyComponent:
        if (u.energy) e.energy = *u.energy;
        break;
      case kComponent8:
        if (u.component8_value) e.component8_value = *u.component8_value;
        break;
    }
  }
  // 0 stands for no sequence yet; without that test a first sequence of 2^31 or above would not
  // count as newer.
  if (e.newest_sequence == 0 || IsSequenceNewer(s, e.newest_sequence)) e.newest_sequence = s;

  bool reset = false;
  // newest_sequence is already at least s here, so the reset applies only if nothing later has
  // reached the entity: with 101 stored, a reset at 100 is ignored.
  if (carries(kMotionResetComponent) && !IsSequenceNewer(e.newest_sequence, s)) {
    // Velocity and spin end at zero even if this update carried them; position and angles keep
    // their merged values.
    e.velocity = {};
    e.spin = {};
    for (int c = kPositionComponent; c <= kSpinComponent; ++c) e.component_sequences[c] = s;
    // Bits 1 to 4, position to spin. Without them the staleness test would ignore the sequences
    // just written.
    e.received_mask |= 0x1Eu;
    changed = true;
    reset = true;
  }
  if (reset || std::find(delivered.begin(), delivered.end(), true) != delivered.end()) {
    MotionSnapshot snapshot;
    snapshot.time_ms = clock_.Extend(s);
    snapshot.position = e.position;
    snapshot.velocity = e.velocity;
    snapshot.angles = e.angles;
    snapshot.spin = e.spin;
    // A reset places the entity by everything it holds now.
    snapshot.has_position = delivered[0] || reset;
    snapshot.has_velocity = delivered[1] || reset;
    snapshot.has_angles = delivered[2] || reset;
    snapshot.has_spin = delivered[3] || reset;
    snapshot.reset = reset;
    counters_.dropped_snapshots += Entity::InsertSnapshot(e.motion, snapshot);
  }
  if (changed) ++counters_.entity_updates;
  return changed;
}

// Recasts the message as a batch of one, so it meets the same floor, removal and component checks.
// Carrying identity, it can create the entity.
void EntityTable::ApplyOwnState(const server::protocol::TankMessage& message, std::uint64_t now_ms) {
  net::Update batch;
  batch.sequence = message.sequence;
  net::EntityUpdate& u = batch.updates.emplace_back();
  u.entity_id = message.entity_id;
  u.ack_requested = false;
  u.identity_flag = true;
  u.component_mask = 0x1Fu;  // identity, position, velocity, angles, spin
  u.unit = static_cast<std::int32_t>(message.vehicle_type);
  u.team = static_cast<std::int32_t>(message.team);
  u.definition_team = u.team;
  u.unit19_value = -1;
  // Not copied to the entity, as the mask lacks the weapons bit.
  u.weapon_table = -1;
  u.position = message.position;
  u.angles = message.angles;
  // A present zero, unlike an absent value, overwrites the stored velocity.
  u.velocity = server::protocol::Vector3{};
  u.spin = server::protocol::Vector3{};
  ApplyBatch(batch, now_ms);
}

void EntityTable::ApplyDeletes(const server::protocol::DeleteObjectMessage& message, std::uint64_t now_ms) {
  std::vector<std::int32_t> ids;
  ids.reserve(message.objects.size());
  for (const auto& object : message.objects) ids.push_back(static_cast<std::int32_t>(object.entity_id));
  ApplyRemovals(ids, message.sequence, now_ms, counters_.deletes);
}

void EntityTable::ApplyHides(const server::protocol::HideObjectMessage& message, std::uint64_t now_ms) {
  std::vector<std::int32_t> ids;
  ids.reserve(message.entity_ids.size());
  for (const std::uint32_t id : message.entity_ids) ids.push_back(static_cast<std::int32_t>(id));
  ApplyRemovals(ids, message.sequence, now_ms, counters_.hides);
}

// Counts each id named, even a refused one. Deletes and hides differ only in the counter passed.
void EntityTable::ApplyRemovals(const std::vector<std::int32_t>& ids, std::uint32_t s, std::uint64_t now_ms,
                                std::uint64_t& counter) {
  for (const std::int32_t id : ids) {
    ++counter;
    if (!IsNewerBatch(s)) continue;
    if (const auto at = entities_.find(id); at != entities_.end()) {
      // An entity last updated at 120 survives a removal at 119 but not one at 120.
      if (IsSequenceNewer(at->second.newest_sequence, s)) {
        ++counters_.stale_fields;
        continue;
      }
      entities_.erase(at);
    }
    const auto removal = removals_.find(id);
    // Recorded even for an id not in the table, so a creating update overtaken by its own removal
    // is refused when it lands. A repeat doesn't extend the expiry.
    if (removal == removals_.end() || IsSequenceNewer(s, removal->second.sequence)) {
      SetRemoval(id, {s, now_ms + kRemovalLifetimeMs});
    }
    NoteSequence(s);
  }
}

// Takes no time, so a record past its expiry still refuses events until a later batch purges it.
bool EntityTable::IsFreshEvent(std::int32_t id, std::uint32_t s) const {
  if (id <= 0 || !IsNewerBatch(s) || entities_.contains(id)) return false;
  const auto removal = removals_.find(id);
  return removal == removals_.end() || IsSequenceNewer(s, removal->second.sequence);
}

void EntityTable::Clear(bool keep_batch_floor) {
  // newest_sequence_ survives with the floor, so a second clear before any batch keeps the same
  // floor.
  if (keep_batch_floor && newest_sequence_) {
    batch_floor_ = newest_sequence_;
  } else {
    newest_sequence_.reset();
    batch_floor_.reset();
  }
  entities_.clear();
  removals_.clear();
  removals_by_expiry_.clear();
  clock_ = ServerClock{};
  ++clear_count_;
  frame_interval_ms_ = 30.0;
  last_playout_ms_.reset();
}

void EntityTable::Interpolate(std::uint64_t now_ms, std::int32_t own_vehicle_id) {
  const double p = clock_.PlayoutTime(now_ms);
  // Zero on the first frame after a Clear, when there is no earlier playout time to measure from.
  const double dt = last_playout_ms_ ? p - *last_playout_ms_ : 0.0;
  for (auto& [id, entity] : entities_) {
    if (id == own_vehicle_id) {
      // Predicted elsewhere: never drawn from snapshots.
      entity.motion = EntityMotion{};
      continue;
    }
    if (!InterpolateEntity(entity.motion, p, dt, frame_interval_ms_, -1.0)) ++counters_.held_motions;
  }
  last_playout_ms_ = p;
  // A running average updated after the entities have used the old one: from 30, a 50 ms step
  // gives 31. The cap lets a long stall add at most 25.
  frame_interval_ms_ = std::min(dt, 500.0) * 0.05 + frame_interval_ms_ * 0.95;
}

std::string_view EntityTypeName(int type) {
  if (type < 0 || type >= static_cast<int>(kEntityKinds.size())) return "Unknown entity";
  return kEntityKinds[type].name;
}

namespace {

// Type 0 gives "tank_1" for team two and "tank_2" otherwise; the uplink gives "uplinkblue" or
// "uplinkred". The type must be in range.
std::string ShapeNameOf(unsigned type, bool team_two) {
  const EntityKind& kind = kEntityKinds[type];
  std::string name = kind.model;
  if (type == kUplinkType) {
    name += team_two ? "blue" : "red";
  } else if (kind.team_suffix) {
    name += team_two ? "_1" : "_2";
  }
  return name;
}

}  // namespace

const std::string& EntityShapeName(unsigned type, int team) {
  // Asked for every entity every frame: the names are made once.
  static const std::array<std::array<std::string, 2>, kEntityKinds.size()> names = [] {
    std::array<std::array<std::string, 2>, kEntityKinds.size()> made;
    for (unsigned t = 0; t < kEntityKinds.size(); ++t) made[t] = {ShapeNameOf(t, false), ShapeNameOf(t, true)};
    return made;
  }();
  // Static, because the function returns a reference that must outlive the call.
  static const std::string none;
  if (type >= kEntityKinds.size()) return none;
  return names[type][team == 2 ? 1 : 0];
}

}  // namespace quorvel::client
