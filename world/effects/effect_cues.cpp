// Reactions to the server's messages, explosions, the entry, health and
// incoming-missile cues, and the frame's dynamic lights.

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

#include "data/asset_catalog.h"
#include "world/audio/sound_id.h"
#include "world/effects/effects.h"
#include "world/effects/effects_internal.h"

namespace quorvel::client {

using namespace effects_detail;
namespace protocol = server::protocol;

namespace {

/// The launch sound of a new projectile; -1 for units without one.
std::int32_t LaunchSound(std::int32_t unit) {
  // Units 7, 8, 9, 13 and 15 share one release sound; OnUpdates adds a second, delayed one for
  // unit 8.
  switch (unit) {
    case 5:
      return world::kSoundFlakShot;
    case 6:
      return world::kSoundPulseShellShot;
    case 7:
    case 8:
    case 9:
    case 13:
    case 15:
      return world::kSoundMissileRelease;
    case 11:
      return world::kSoundPiercerShot;
    case 12:
      return world::kSoundThumperShot;
    case 17:
      return world::kSoundFlareShot;
    default:
      return -1;
  }
}

// Size matters only for unit 12, where size 1 has its own sound. Unit -1, which OnTransients
// passes when it knows no unit, takes the generic sound.
std::int32_t ExplosionSound(std::int32_t unit, std::int32_t size) {
  switch (unit) {
    case 0:
      return world::kSoundTankExplosion;
    case 5:
      return world::kSoundFlakExplosion;
    case 6:
      return world::kSoundPulseExplosion;
    case 8:
      return world::kSoundMissileExplosion;
    case 11:
      return world::kSoundPiercerExplosion;
    case 12:
      return size == 1 ? world::kSoundThumperExplosion : world::kSoundGenericExplosion;
    case 14:
      return world::kSoundOrbitalBombExplosion;
    case 21:
      return world::kSoundSpaceshipExplosion;
    case 25:
    case 26:
    case 27:
    case 29:
      return world::kSoundUnitExplosion;
    default:
      return world::kSoundGenericExplosion;
  }
}

/// The sound of a fired weapon other than the gun.
std::int32_t WeaponSound(std::int64_t index) {
  // Index 0, the gun, is handled by OnTransients before this is called. An unknown index still
  // gets a sound.
  switch (index) {
    case 1:
    case 2:
    case 3:
      return world::kSoundMissileSchwoop;
    case 4:
      return world::kSoundPulseShellShot;
    case 5:
      return world::kSoundPiercerShot;
    case 6:
      return world::kSoundThumperShot;
    case 7:
    case 8:
    case 9:
      return world::kSoundMissileRelease;
    case 10:
      return world::kSoundFlareShot;
    default:
      return world::kSoundMissileSchwoop;
  }
}

/// The sound of a simple transient kind; -1 when the kind has none of its own.
std::int32_t TransientSound(std::uint32_t kind, std::int32_t unit) {
  switch (kind) {
    case 6:
      return world::kSoundCargoDrop;
    case 7:
      return world::kSoundCargoPickup;
    case 8:
      return world::kSoundSentryRaidWarn;
    case 9:
      return world::kSoundMissileUp;
    case 10:
      return world::kSoundMissileDown;
    case 11:
      return world::kSoundUplinkActivate;
    case 12:
      return world::kSoundUplinkDeactivate;
    case 13:
      return world::kSoundTankTouchdown;
    case 14:
      return world::kSoundTankTakeoff;
    case 15:
      return unit == 1 ? world::kSoundScoutPowerdown : world::kSoundTankPowerdown;
    case 37:
      return world::kSoundTankRam;
    case 38:
      return world::kSoundNewUnit;
    default:
      // Kinds 17 to 36 map in order to sound ids 46 to 65, so those ids must stay consecutive and
      // in the same order as the kinds.
      return kind >= 17 && kind <= 36 ? static_cast<std::int32_t>(kind) + 29 : -1;
  }
}

// With a zero second argument this is the length of the first, which OnWarpStatus uses to measure
// shapes.
float Distance(const physics::Vector3& a, const physics::Vector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// When the list is full the new sound is lost, unlike AddLight, which gives up its oldest entry.
// The due time is on the same clock as now.
void Effects::AddDelayedSound(std::int32_t sound, const EffectPoint& position, std::uint64_t due) {
  if (delayed_sounds_.size() >= kMaxDelayedSounds) {
    ++counters_.dropped_sounds;
    LogOnce("Delayed effect sounds are full; new ones are dropped");
    return;
  }
  delayed_sounds_.push_back({sound, position.x, position.y, position.z, due});
}

// Lights are appended in order of arrival, so the first element is the one to drop when the list
// is full.
void Effects::AddLight(const TimedLight& light) {
  if (lights_.size() >= kMaxTimedLights) {
    lights_.erase(lights_.begin());
    ++counters_.dropped_lights;
    LogOnce("Timed effect lights are full; the oldest are dropped");
  }
  lights_.push_back(light);
}

// Must run before the session takes in the packet: several cues compare the message with the state
// still stored in the session, and would find no change afterwards.
void Effects::OnPacket(const net::Packet& packet, GameSession& session, std::uint64_t now) {
  NoteFrameClock(now);
  if (packet.opcode == 22 || packet.opcode == 63) {
    Reset();
    return;
  }
  const auto& message = packet.message;
  // Warp, comm and clock messages are handled ahead of the active_ test below, so they take effect
  // while the effects are inactive too.
  if (const auto* warp = std::get_if<protocol::WarpStatusMessage>(&message)) {
    const ConnectionView connection = ReadConnection(session);
    // OnWarpStatus uses the assets, the catalogue and the behaviour without checking them, so all
    // three must exist here.
    if (session.world_assets && session.asset_catalog && connection.behavior) {
      OnWarpStatus(*warp, session, *connection.behavior, now);
    }
    return;
  }
  if (const auto* comm = std::get_if<protocol::CommMessage>(&message)) {
    const auto local = static_cast<std::uint32_t>(session.local_player_id);
    // The hail sounds only for a non-empty text sent to the local player by someone else.
    // Requiring a local id of at least 1 keeps a negative id from being compared in its unsigned
    // form.
    if (comm->kind == 5 && comm->value == 5 && session.local_player_id >= 1 && comm->value2 == local &&
        comm->sender_player_id >= 1 && comm->sender_player_id != local && !comm->text.empty()) {
      sound_->Play(world::SoundName(world::kSoundMessageHail), std::nullopt, 0, 1.0f);
    }
    return;
  }
  if (const auto* clock = std::get_if<protocol::GameClockMessage>(&message)) {
    // Only a change of the flag is heard; a set flag plays the mode-off sound and a clear one the
    // mode-on sound.
    if (clock->flag != session.game_clock.flag) {
      sound_->Play(world::SoundName(clock->flag ? world::kSoundTournamentModeOff : world::kSoundTournamentModeOn),
                   std::nullopt, 0, 1.0f);
    }
    return;
  }
  if (!active_) return;

  if (const auto* uplink = std::get_if<protocol::UplinkInfoMessage>(&message)) {
    // The slot is checked before it indexes the stored uplinks. Without a vehicle the own id is 0,
    // and a carrier of 0 would look like the player.
    if ((uplink->slot == 1 || uplink->slot == 2) && session.own_vehicle_id != 0) {
      const auto own = static_cast<std::uint32_t>(session.own_vehicle_id);
      const protocol::UplinkInfoMessage& stored = session.uplinks[uplink->slot];
      const bool mine = uplink->carrier == own;
      // Only entering or leaving state 3 counts: 2 to 3 plays the activation, 3 to 1 the
      // deactivation, and 1 to 2 nothing.
      if (mine && (stored.state == 3) != (uplink->state == 3)) {
        PlayOwnCue(uplink->state == 3 ? world::kSoundUplinkActivate : world::kSoundUplinkDeactivate, std::nullopt);
      }
      // Independent of the state test above, so one message can play both a pickup and an
      // activation.
      if ((stored.carrier == own) != mine) {
        PlayOwnCue(mine ? world::kSoundCargoPickup : world::kSoundCargoDrop, std::nullopt);
      }
    }
  } else if (const auto* carrying = std::get_if<protocol::CarryingInfoMessage>(&message)) {
    if (static_cast<std::int32_t>(carrying->player_id) == session.local_player_id) {
      const auto stored = session.cargo.find(session.local_player_id);
      // No stored entry counts as not carrying, so a first message that says the same stays
      // silent.
      const bool was = stored != session.cargo.end() && stored->second.carrying;
      if (carrying->carrying != was)
        PlayOwnCue(carrying->carrying ? world::kSoundCargoPickup : world::kSoundCargoDrop, std::nullopt);
    }
  } else if (const auto* continuous = std::get_if<protocol::ContinuousSoundMessage>(&message)) {
    const auto id = static_cast<std::int32_t>(continuous->sound_id);
    if (id >= 0) {
      // Setting bit 32 keeps these loop keys apart from any key that fits in 32 bits: sound 5 gets
      // key 4294967301.
      sound_->SetLoop((std::uint64_t{1} << 32) + static_cast<std::uint64_t>(id), world::SoundName(id), continuous->on,
                      std::nullopt, 1.0f);
    }
  } else if (const auto* batch = std::get_if<net::Update>(&message)) {
    OnUpdates(*batch, session, now);
  } else if (const auto* transients = std::get_if<protocol::TransientArrayMessage>(&message)) {
    if (ReadConnection(session).ready) OnTransients(*transients, session, now);
  } else if (const auto* deletes = std::get_if<protocol::DeleteObjectMessage>(&message)) {
    OnDeletes(*deletes, session, now);
  }
}

// Each cell's status is read as bit groups: 0x3 asks for a cloud, 0x3C turns the cloud into a push
// and removes it, and 0xC within that also plays the warp-in sound. A status of 0x05 does it all
// in one pass: the cloud is made, pushed and erased.
void Effects::OnWarpStatus(const protocol::WarpStatusMessage& message, GameSession& session,
                           const BehaviorMessage& behavior, std::uint64_t now) {
  const StrategicGrid grid = GetStrategicGrid(session);
  const auto altitude = static_cast<float>(BehaviorWarpAltitude(behavior));
  // Zero means not measured yet. The scan over the shapes of units 0 to 36 for both teams is done
  // once; the added 15 keeps the result above zero even if no shape was found, so it is not
  // repeated.
  if (ship_clearance_ == 0.0f) {
    float largest = 0.0f;
    for (unsigned unit = 0; unit <= 36; ++unit) {
      for (int team : {1, 2}) {
        const std::string name = EntityShapeName(unit, team);
        if (name.empty() || !session.asset_catalog->HasShape(name)) continue;
        const data::ShapeAsset* shape = models_->Find(session.asset_catalog.get(), session.world_assets.get(), name);
        if (shape == nullptr) continue;
        // Takes the farthest vertex from the shape's origin, so the clearance holds however the
        // ship is turned.
        for (const physics::Vector3& v : shape->second_mesh.vertices) largest = std::max(largest, Distance(v, {}));
      }
    }
    ship_clearance_ = largest + 15.0f;
  }
  const float cell_width = grid.width / static_cast<float>(grid.columns);
  for (std::size_t i = 0; i < message.cells.size(); ++i) {
    const std::uint32_t b = message.cells[i];
    const int cell = static_cast<int>(i);
    // Cells run down a column before moving to the next: with 8 rows, cell 19 is column 2, row 3.
    // The half added below puts the position at the cell's centre.
    const auto column = static_cast<std::int64_t>(i) / grid.rows;
    const auto row = static_cast<std::int64_t>(i) % grid.rows;
    const float x = (static_cast<float>(column) + 0.5f) * grid.width / static_cast<float>(grid.columns) + grid.origin_x;
    const float y = (static_cast<float>(row) + 0.5f) * grid.height / static_cast<float>(grid.rows) + grid.origin_y;
    // A cell that already has a cloud is left alone, so repeated statuses do not restart it.
    if ((b & 3u) != 0 && !warp_clouds_.contains(cell)) {
      if (warp_clouds_.size() < kMaxWarpClouds) {
        // The cloud lies below the warp altitude by the clearance, and its size follows the cell:
        // a width of 420 gives 110.
        warp_clouds_[cell] = {x, y, altitude - ship_clearance_, cell_width / 4.2f * 1.1f, now};
      } else {
        ++counters_.dropped_clouds;
        LogOnce("Warp clouds are full; new ones are dropped");
      }
    }
    // One push a cell a frame: the statuses of a frame leave the cloud as
    // the last says, with one sound and one push drawn.
    const bool pushed = (b & 0x3Cu) != 0 && !frame_starts_.pushed_cells.insert(cell).second;
    if (pushed) {
      ++counters_.skipped_warp_pushes;
      LogOnce("A warp cell pushes more than once a frame; the repeats are skipped");
    }
    // The sound and the counter do not need a cloud. Bits 0x30 alone push without either.
    if ((b & 0xCu) != 0 && !pushed) {
      if (active_) Play(world::kSoundSpaceshipWarpin, SoundVector{x, y, altitude});
      ++counters_.warp_pushes;
    }
    if ((b & 0x3Cu) != 0) {
      if (const auto at = warp_clouds_.find(cell); at != warp_clouds_.end()) {
        const WarpCloud& cloud = at->second;
        if (pushed) {
          // Its cloud goes as the push would take it.
        } else if (warp_pushes_.size() < kMaxWarpPushes) {
          warp_pushes_.push_back({cloud.x, cloud.y, cloud.z, cloud.size, now, (b & 0xCu) != 0});
        } else {
          ++counters_.dropped_pushes;
          LogOnce("Warp pushes are full; new ones are dropped");
        }
        // The cloud goes even when its push was a repeat or found no room, so the set of clouds
        // follows the server's statuses and not the drawing limits.
        warp_clouds_.erase(at);
      }
    }
  }
}

// Plays launch sounds for entities that are new to the session, so it has to see the batch before
// the session stores it. A batch that is not newer than the stored one is ignored whole.
void Effects::OnUpdates(const net::Update& batch, GameSession& session, std::uint64_t now) {
  if (!ReadConnection(session).ready || !session.entities.IsNewerBatch(batch.sequence)) return;
  std::set<std::uint32_t> seen;
  for (const net::EntityUpdate& update : batch.updates) {
    if ((update.component_mask & 1u) == 0 || !update.position) continue;
    if (!session.entities.IsFreshEvent(static_cast<std::int32_t>(update.entity_id), batch.sequence)) continue;
    // An entity listed twice in a batch launches once.
    if (!seen.insert(update.entity_id).second) continue;
    const std::int32_t sound = LaunchSound(update.unit);
    if (sound < 0) continue;
    const EffectPoint at = ToPoint(*update.position);
    Play(sound, ToSound(at));
    ++counters_.weapon_fires;
    // The second sound stays at the launch point and does not follow the missile.
    if (update.unit == 8) AddDelayedSound(world::kSoundMissileSchwoop, at, now + 250);
  }
}

void Effects::OnTransients(const protocol::TransientArrayMessage& message, GameSession& session, std::uint64_t now) {
  for (const protocol::TransientObject& record : message.objects) {
    // Without a position the first value names the entity; kind 39 carries the unit, and the
    // trailing value is the weapon index.
    const std::optional<std::int32_t> entity_id =
        record.position ? std::nullopt : std::optional<std::int32_t>(record.first_value.value_or(0));
    const Entity* entity = entity_id ? session.entities.Find(*entity_id) : nullptr;
    // Kind 16 is heard only for the player's own vehicle. It ends before the position lookup and
    // is not counted as an effect event.
    if (record.kind == 16) {
      if (entity && entity->id == session.own_vehicle_id && session.own_vehicle_id != 0) {
        PlayOwnCue(world::kSoundTankJump, ToSound(ToPoint(EntityPoseOf(session, *entity, now).position)));
      }
      continue;
    }
    EffectPoint position;
    if (record.position) {
      position = ToPoint(*record.position);
    } else if (entity) {
      position = ToPoint(EntityPoseOf(session, *entity, now).position);
    } else {
      // An entity the session does not know gives no place to put the effect, so the record is
      // dropped.
      continue;
    }
    ++counters_.effect_events;
    // A record with its own position has no entity, so its unit can only come from the kind 39
    // value; -1 stands for unknown.
    const std::int32_t unit =
        entity ? entity->unit : (record.kind39_value ? static_cast<std::int32_t>(*record.kind39_value) : -1);
    switch (record.kind) {
      case 0:
        Play(world::kSoundBulletMiss, ToSound(position));
        SpawnImpactSprite(position, false, now, session);
        break;
      case 1:
        Play(world::kSoundBulletHit, ToSound(position));
        SpawnImpactSprite(position, true, now, session);
        break;
      case 2:
      case 3:
        SpawnQuad(position, "fire/1", 3.3f, now, 300, 0xFFFFD099u, true, {});
        break;
      // The muzzle is worked out from the firing entity, so a record that carries a position
      // instead does nothing here.
      case 5: {
        if (!entity) break;
        ++counters_.weapon_fires;
        const EffectPoint muzzle =
            ToPoint(MuzzlePosition(session, *entity, EntityPoseOf(session, *entity, now), *models_));
        // A missing weapon index counts as 0, the gun.
        const std::int64_t index = record.trailing_value ? static_cast<std::int64_t>(*record.trailing_value) : 0;
        if (index == 0) {
          PlayGunFire(session, *entity, muzzle, now);
          fired_this_frame_.insert(entity->id);
        } else {
          Play(WeaponSound(index), ToSound(muzzle));
          // The same pairing with the same delay that OnUpdates gives unit 8.
          if (index == 8) AddDelayedSound(world::kSoundMissileSchwoop, muzzle, now + 250);
        }
        break;
      }
      case 39:
        // These records carry no size, so size 0 is passed: an ordinary unit bursts into 3 pieces,
        // and units 5 and 6 show only their sprite.
        Explode(position, unit, 0, now, {}, false);
        break;
      default: {
        const std::int32_t sound = TransientSound(record.kind, unit);
        if (sound >= 0) Play(sound, ToSound(position));
        // Unit 1 gets this on top of the common takeoff sound, not in place of it.
        if (record.kind == 14 && unit == 1) Play(world::kSoundScoutTakeoff, ToSound(position));
        break;
      }
    }
  }
}

// Needs the session to still hold the entities, because the explosion takes its unit, position and
// velocity from them.
void Effects::OnDeletes(const protocol::DeleteObjectMessage& message, GameSession& session, std::uint64_t now) {
  if (!session.entities.IsNewerBatch(message.sequence)) return;
  std::set<std::uint32_t> seen;
  for (const protocol::DeletedObject& object : message.objects) {
    if (!seen.insert(object.entity_id).second) continue;
    const auto id = static_cast<std::int32_t>(object.entity_id);
    const Entity* entity = session.entities.Find(id);
    // An entity with a newer sequence than the delete is left alone: the message is out of date
    // for it.
    if (!entity || IsSequenceNewer(entity->newest_sequence, message.sequence)) continue;
    // The attached sounds and the warning slots are cleared for every accepted delete, whether or
    // not it explodes.
    sound_->StopAttached(id);
    for (IncomingSlot& slot : incoming_) {
      if (slot.entity_id == id) slot = IncomingSlot{};
    }
    // Zero removes the entity silently. Otherwise only the low byte is the size: 0x102 explodes
    // with size 2, 0x100 with size 0.
    if (object.value != 0) {
      Explode(ToPoint(entity->PositionAtSequence(message.sequence)), entity->unit,
              static_cast<std::int32_t>(object.value & 0xFFu), now, ToPoint(entity->velocity), true);
    }
  }
}

void Effects::Explode(const EffectPoint& position, std::int32_t unit, std::int32_t size, std::uint64_t now,
                      const EffectPoint& velocity, bool from_delete) {
  ++counters_.explosions;
  NoteFrameClock(now);
  // The frame limit comes before the sound and the light, so a skipped explosion is neither heard
  // nor lit. It is still included in counters_.explosions.
  if (frame_starts_.explosions >= kMaxFrameExplosions) {
    ++counters_.skipped_explosions;
    LogOnce("More explosions start in a frame than are drawn; the rest are skipped");
    return;
  }
  ++frame_starts_.explosions;
  Play(ExplosionSound(unit, size), ToSound(position));
  AddLight({position.x, position.y, position.z, now, (unit == 5 && from_delete) ? 750u : 970u});
  // Units 5 and 6 take their own path with animated sprites and return; the quad burst further
  // down is for the other units.
  if (unit == 5 || unit == 6) {
    if (unit == 5 && from_delete) {
      SpawnAnimatedSprite(position, "flak", 15, 50, 17.6f, now, {}, false);
    } else {
      SpawnAnimatedSprite(position, "x", 18, 80, 17.6f, now, {}, false);
    }
    if (!from_delete) return;
    constexpr float kPi = 3.14159265358979f;
    // The number of pieces grows with the size: size 2 throws 5.
    for (std::int32_t piece = 0; piece < size + 3; ++piece) {
      const std::uint32_t g = NextRandom();
      // The 15 random bits spread the pitch from -pi/2 to 0. The vertical speed subtracts its
      // sine, so pieces fly level or upwards before the inherited velocity is added: a draw of 0
      // goes straight up.
      const float pitch = static_cast<float>(NextRandom() & 0x7fffu) * (kPi / 2) / 32767.0f - kPi / 2;
      const float yaw = static_cast<float>(NextRandom() & 0x7fffu) * (2 * kPi) / 32767.0f;
      float speed = 20.0f;
      // Unit 5 throws every piece at 20 * 15 = 300. Other shells draw from 14.406 to 20.58, which
      // gives about 216 to 309.
      if (unit != 5) speed = static_cast<float>(NextRandom() & 0x7fffu) * 6.174f / 32767.0f + 14.406f;
      speed *= 15.0f;
      // Pieces also inherit three tenths of the exploding object's velocity.
      const EffectPoint v{std::cos(yaw) * std::cos(pitch) * speed + 0.3f * velocity.x,
                          std::sin(yaw) * std::cos(pitch) * speed + 0.3f * velocity.y,
                          0.3f * velocity.z - std::sin(pitch) * speed};
      const bool odd = (g & 1u) != 0;
      SpawnAnimatedSprite(position, odd ? "spk" : "cnk", odd ? 18 : 16, 80, 3.85f, now, v, true);
    }
    return;
  }
  SpawnQuad(position, "lightwhite006", 17.6f, now, 1700, 0xFFFFC18Au, true, {});
  // Unit 0 has a fixed 12 pieces. Otherwise size 2 gives 9, a negative size counts as 0 and gives
  // 3, and sizes from 7 up stay at 24.
  const int n = unit == 0 ? 12 : std::min(3 * std::max(size, 0) + 3, 24);
  for (int i = 0; i < n; ++i) {
    // Spreads the pieces evenly over a sphere without random numbers: f steps down from top to
    // bottom, l is the radius of the circle at that height, and each piece turns 2.3999631 radians
    // further. Three pieces get f of about 0.67, 0 and -0.67, all with speed 14.
    const float f = 1.0f - (static_cast<float>(i) + 0.5f) * 2.0f / static_cast<float>(n);
    const float l = std::sqrt(std::max(1.0f - f * f, 0.0f));
    const float angle = static_cast<float>(i) * 2.3999631f;
    const EffectPoint v{std::cos(angle) * l * 14.0f, std::sin(angle) * l * 14.0f, f * 14.0f};
    SpawnQuad(position, "fire/1", unit == 21 ? 32.0f : 3.0f, now, 700 + 31 * static_cast<std::uint64_t>(i), 0xFFFFC297u,
              true, v);
  }
}

// Compares the session with the state remembered from the previous call, so it is meant to run
// once a frame.
void Effects::UpdateSoundCues(GameSession& session, std::uint64_t now) {
  if (session.own_vehicle_id != own_entity_) {
    own_entity_ = session.own_vehicle_id;
    // Starting from 0 means the first health reading of a new vehicle cannot count as a drop, so
    // entering with low health gives no warning.
    own_health_ = 0.0f;
    incoming_.fill(IncomingSlot{});
    fade_ = ScreenFade{};
    // Losing the vehicle clears the same state but makes no sound.
    if (own_entity_ != 0) PlayOwnCue(world::kSoundEnterGame, std::nullopt);
  }
  if (!active_) return;
  const Entity* own = session.entities.Find(session.own_vehicle_id);
  if (!own || session.own_vehicle_id == 0) return;
  const float x = own->health;
  // Needs a drop since the last reading, not just a low value: 0.25 to 0.15 warns, while staying
  // at 0.15 does not. Testing now against the last warning first keeps the unsigned difference
  // from wrapping.
  const bool due = x < own_health_ && x < 0.2f && now >= last_health_warning_ && now - last_health_warning_ > 20000;
  // A warning the frame has no room for starts no mute: it is due again next frame.
  const bool skipped = due && !PlayOwnCue(world::kSoundHealthWarning, std::nullopt);
  if (due && !skipped) last_health_warning_ = now;
  // After a skipped warning the old health is kept, so the same drop is still seen on the next
  // frame.
  if (!skipped) own_health_ = x;
  UpdateIncomingWarning(session, *own, now);
}

// Beeps for the nearest threat only, while the slots remember the last beep of several, so a
// threat that becomes nearest again keeps its rhythm.
void Effects::UpdateIncomingWarning(GameSession& session, const Entity& own, std::uint64_t now) {
  auto is_threat = [&](const Entity& e) {
    return (e.unit == 8 || e.unit == 11 || e.unit == 12) && TargetEntityOf(e) == own.id && IsLiveEntity(e) &&
           e.health > 0.0f;
  };
  // Slots of threats that are gone, dead or aimed elsewhere are freed first, so they are available
  // when a new threat needs one.
  for (IncomingSlot& slot : incoming_) {
    if (slot.entity_id == -1) continue;
    const Entity* e = session.entities.Find(slot.entity_id);
    if (!e || !is_threat(*e)) slot = IncomingSlot{};
  }
  const EntityPose own_pose = EntityPoseOf(session, own, now);
  const Entity* nearest = nullptr;
  float d = 0.0f;
  physics::Vector3 threat_position;
  for (const auto& [id, e] : session.entities.Entities()) {
    if (!is_threat(e)) continue;
    const physics::Vector3 at = EntityPoseOf(session, e, now).position;
    const float distance = Distance(at, own_pose.position);
    // On equal distances the first one found stays.
    if (!nearest || distance < d) {
      nearest = &e;
      d = distance;
      threat_position = at;
    }
  }
  if (!nearest) return;
  const EffectPoint delta = Sub(ToPoint(threat_position), ToPoint(own_pose.position));

  IncomingSlot* slot = nullptr;
  for (IncomingSlot& s : incoming_) {
    if (s.entity_id == nearest->id) slot = &s;
  }
  if (!slot) {
    for (IncomingSlot& s : incoming_) {
      if (s.entity_id == -1) slot = &s;  // the last free one
    }
    if (!slot) {
      slot = &incoming_[0];
      // With no slot free, the one with the greatest recorded distance is replaced. That distance
      // is set when a slot is taken.
      for (IncomingSlot& s : incoming_) {
        if (s.distance > slot->distance) slot = &s;
      }
    }
    *slot = {nearest->id, d, 0};
  }
  // The beeps quicken as the threat closes in: a distance of 1900 gives 1200, anything from 2500
  // up gives 1578, and below about 633 the floor of 400 holds.
  const auto interval =
      std::max<std::uint64_t>(400, static_cast<std::uint64_t>(std::floor(std::min(d, 2500.0f) * 1200.0f / 1900.0f)));
  if (now < slot->last_beep || now - slot->last_beep < interval) return;
  slot->last_beep = now;
  // The sound sits 4 percent of the way to the threat, so it comes from the right direction yet
  // close by: a threat 1000 away is heard 40 away.
  const EffectPoint offset = Scale(delta, 0.04f);
  // The offset is turned into the vehicle's own frame because the sound is attached to the
  // vehicle.
  const physics::Vector3 local = UnrotateByAngles(own_pose.angles, ToVector(offset));
  // The pitch rises as the threat nears: 0.4 at a distance of 2500, 1.0 at about 833 and 1.3 at
  // zero.
  const float pitch = (833.3333f - d) / 1666.6666f * 0.6f + 1.0f;
  sound_->PlayAttached(world::SoundName(world::kSoundIncoming), own.id,
                       ToSound(Add(ToPoint(own_pose.position), offset)), {local.x, local.y, local.z}, pitch);
}

std::vector<world::DynamicLight> Effects::CollectLights(const GameSession& session, std::uint64_t now,
                                                        bool dynamic_lighting) {
  // Runs before the early return, so lights also expire while dynamic lighting is off. A light
  // that starts after now is dropped as well, which keeps the subtraction here and in the fade
  // from wrapping.
  std::erase_if(lights_,
                [now](const TimedLight& light) { return now < light.start || now - light.start >= light.lifetime; });
  std::vector<world::DynamicLight> result;
  if (!dynamic_lighting || !active_ || session.own_vehicle_id == 0) return result;
  for (const TimedLight& light : lights_) {
    // This limit covers the timed lights only; the entity lights below are added on top of it.
    if (result.size() >= kMaxLightsCollected) break;
    result.push_back({light.x, light.y, light.z, world::LightFade(now - light.start), 10.0f, 120.0f});
  }
  const int local_team = session.LocalTeam();
  for (const auto& [id, e] : session.entities.Entities()) {
    if (e.unit != 35 || !IsLiveEntity(e)) continue;
    const physics::Vector3 at = e.Position().position;
    // The fourth value, which carries the fade for timed lights, is negative here, and stronger
    // for units of another team than for the player's own.
    result.push_back({at.x, at.y, at.z, e.team == local_team ? -0.08f : -0.2f, 161.0f, 211.0f});
  }
  return result;
}

}  // namespace quorvel::client
