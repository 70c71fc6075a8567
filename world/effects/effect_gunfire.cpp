// Client-simulated gunfire with tracers and impacts, the laser sight and the
// repair beams of Scouts.

#include <algorithm>
#include <cmath>

#include "maths/matrix3.h"
#include "net/session/network_world.h"
#include "physics/collision_primitives.h"
#include "physics/shot_ray.h"
#include "world/effects/effects.h"
#include "world/effects/effects_internal.h"

namespace quorvel::client {

using namespace effects_detail;

namespace {

// Decides each frame what armed entities fire and shows it. DrawGunfire runs a timer per entity,
// computes a shot ray, cuts it at the first impact and then adds sprite, sound, muzzle blast and
// tracers, with the laser sight drawn separately. UpdateRepairBeams keeps an entry per beaming
// entity, with one attached segment and any number of detached ones that run out on their own.
// Both dereference the connection's behavior message without a check, so it must be present before
// they are called. Shot timers, sound times and beam progress persist between frames, and
// everything visible ends in the streak, quad or sprite methods.
constexpr std::int32_t kGun = 0;
constexpr std::int32_t kRepairBeam = 1;
constexpr std::int32_t kLaser = 11;

float DistanceTo(const EffectPoint& a, const EffectPoint& b) { return Length(Sub(a, b)); }

// Any team other than 2 gets the red texture, so callers that want only teams 1 and 2 must filter
// first.
const char* ShotTexture(std::int32_t team) { return team == 2 ? "shotblue" : "shotred"; }

}  // namespace

// Makes up to five random 40-unit pieces along the shot and trims them to the segment. Outside the
// cockpit a piece may begin up to 40 units before the muzzle, so it can appear partly emerged;
// from the cockpit it begins at least 0.5 units ahead. An empty or NaN length returns no streaks
// and draws no random numbers.
std::vector<TracerStreak> MakeTracerStreaks(const EffectPoint& from, const EffectPoint& to, bool cockpit,
                                            const std::function<std::uint32_t()>& next) {
  std::vector<TracerStreak> streaks;
  const float length = Length(Sub(to, from));
  if (!(length > 0.0f)) return streaks;
  const EffectPoint dir = Scale(Sub(to, from), 1.0f / length);
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::uint32_t r = next();
    const float low = cockpit ? 0.5f : -40.0f;
    // Maps 15 random bits evenly onto low to 570. Offsets past the end of the shot are skipped, so
    // short shots tend to show fewer streaks.
    const float a = static_cast<float>(r & 0x7fffu) * (570.0f - low) / 32767.0f + low;
    if (length < a) continue;
    TracerStreak streak;
    streak.start = Add(from, Scale(dir, std::max(a, 0.0f)));
    streak.end = Add(from, Scale(dir, std::min(a + 40.0f, length)));
    // Texture is trimmed along with the geometry so it is not squashed. An offset of -10 starts at
    // v 0.25; on a shot of length 100, an offset of 80 stops at the impact with v 0.5.
    streak.v_start = a < 0.0f ? -a / 40.0f : 0.0f;
    streak.v_end = a + 40.0f > length ? 1.0f - (a + 40.0f - length) / 40.0f : 1.0f;
    streaks.push_back(streak);
  }
  return streaks;
}

void Effects::PlayGunFire(GameSession& session, const Entity& entity, const EffectPoint& position, std::uint64_t now) {
  std::uint64_t interval = 100;
  const ConnectionView connection = ReadConnection(session);
  const std::int32_t row = WeaponRowOf(session, entity);
  if (connection.behavior && row >= 0 && row <= 3) {
    const std::int32_t repeat = BehaviorWeapon(*connection.behavior, row, kGun).repeat_ms;
    // The repeat time spaces the sounds, but never closer than 100 ms: a repeat of 40 gives 100
    // and one of 250 gives 250.
    interval = std::max<std::uint64_t>(100, repeat > 0 ? static_cast<std::uint64_t>(repeat) : 0);
  }
  // A stored time later than now is ignored, since the unsigned subtraction would otherwise wrap.
  // The sound then plays and the stored time is corrected.
  if (const auto at = last_gun_sound_.find(entity.id);
      at != last_gun_sound_.end() && at->second <= now && now - at->second < interval) {
    return;
  }
  // The time is recorded even if TakeFrameSound then refuses the sound, so a refused sound also
  // holds back the next one.
  last_gun_sound_[entity.id] = now;
  const std::string name = entity.unit == 1 ? "SCOUT_GUN_FIRE" : "GUN_FIRE";
  if (TakeFrameSound(name, ToSound(position))) sound_->PlayGrouped(entity.id, name, ToSound(position));
}

void Effects::SpawnImpactSprite(const EffectPoint& position, bool hit, std::uint64_t now, GameSession& session) {
  if (hit) {
    if (first_person_ && session.network_world) {
      if (const physics::PhysicsBody* body = session.network_world->LocalVehicle()) {
        const EffectPoint own = ToPoint(session.network_world->PresentationPose(now).position);
        // In first person, hits on or close to the player's own vehicle get no sprite, which would
        // otherwise fill the view. A body of radius 3 suppresses hits within 3.6 units.
        if (DistanceTo(position, own) < 1.2f * physics::ShapeRadius(body->shape)) return;
      }
    }
    SpawnAnimatedSprite(position, "Ht", 11, 45, 4.84f, now, {}, false);
  } else {
    SpawnAnimatedSprite({position.x, position.y, position.z + 3.0f}, "Ms", 17, 45, 3.3f, now, {}, false);
  }
}

void Effects::DrawGunfire(FrameContext& frame, const Entity& entity, const EntityPose& pose) {
  GameSession& session = frame.session;
  const BehaviorMessage& behavior = *frame.connection.behavior;
  const bool cockpit = first_person_ && entity.id == session.own_vehicle_id;
  const bool fired_by_server = fired_this_frame_.contains(entity.id);
  // A shot reported for this frame shows its blast at once, whatever the local timer says. The
  // timer branch below then leaves the blast and sound out, so the blast is not drawn twice.
  if (fired_by_server) DrawGunBlast(frame, entity, pose, cockpit);

  if (HasWeapon(session, &behavior, entity, kGun)) {
    const auto next = next_shot_time_.find(entity.id);
    // An entity without a timer fires immediately. At most one shot is simulated per call, and the
    // next is counted from now, so a long frame does not cause a burst of missed shots.
    if (next == next_shot_time_.end() || frame.now >= next->second) {
      const WeaponRule gun = BehaviorWeapon(behavior, WeaponRowOf(session, entity), kGun);
      // The floor of 10 ms also covers a zero or negative repeat time, which would otherwise not
      // move the timer forward.
      next_shot_time_[entity.id] = frame.now + static_cast<std::uint64_t>(std::max(10, gun.repeat_ms));
      ++counters_.weapon_fires;

      physics::BodyState state;
      state.position = pose.position;
      state.euler = pose.angles;
      state.orientation = physics::Matrix3::FromEuler(pose.angles);
      physics::ShotTarget target;
      // If the aimed entity is not found, the target keeps its default state and the ray is
      // computed with that.
      if (const Entity* aimed = session.entities.Find(TargetEntityOf(entity))) {
        target.position = aimed->Position().position;
        target.entity_type = aimed->unit;
        target.present = true;
      }
      const physics::ShotParameters parameters{gun.reach, gun.reach_jitter, gun.spread, gun.aim_cone_cos};
      std::array<std::uint16_t, 3> random{};
      for (std::uint16_t& r : random) r = static_cast<std::uint16_t>(NextRandom() & 0x7fffu);
      const physics::ShotRay ray =
          physics::ComputeShotRay(state, static_cast<std::uint32_t>(std::max(entity.unit, 0)),
                                  WeaponMountOffset(session, entity, *models_), target, parameters, random);

      EffectPoint tracer_end = ToPoint(ray.end);
      if (session.network_world) {
        const physics::SegmentHit impact =
            session.network_world->CastSegment(ray.muzzle, ray.end, BodyId(entity.id), 0, std::nullopt);
        if (impact.hit) {
          // A hit with body id 0 belongs to no entity and is shown as a miss. A teammate is also
          // shown as a miss when friendly fire is off, yet the tracer still stops at the impact
          // point.
          bool hit = impact.body_id != 0;
          if (hit) {
            const Entity* struck = session.entities.Find(static_cast<std::int32_t>(impact.body_id));
            if (struck && struck->team == entity.team && !BehaviorFriendlyFire(behavior)) hit = false;
          }
          tracer_end = ToPoint(impact.point);
          SpawnImpactSprite(tracer_end, hit, frame.now, session);
          const std::string name = hit ? "BULLET_HIT" : "BULLET_MISS";
          if (TakeFrameSound(name, ToSound(tracer_end))) sound_->PlayAt(name, ToSound(tracer_end), 1.0f, 1.0f);
        }
      }
      if (!fired_by_server) {
        PlayGunFire(session, entity, ToPoint(MuzzlePosition(session, entity, pose, *models_)), frame.now);
        DrawGunBlast(frame, entity, pose, cockpit);
      }
      if (entity.team == 1 || entity.team == 2) {
        const auto streaks =
            MakeTracerStreaks(ToPoint(ray.muzzle), tracer_end, cockpit, [this] { return NextRandom(); });
        const float focal = static_cast<float>(frame.camera.focal);
        for (const TracerStreak& streak : streaks) {
          const float nearest = std::min(DistanceTo(streak.start, frame.eye), DistanceTo(streak.end, frame.eye));
          // Width grows with the distance of the nearer end, so the streak keeps about 0.4 pixels
          // of half width when far away. At distance 1000 and focal 800 it is 0.5; close up the
          // floor of 0.2835 applies.
          const float half_width = std::max(nearest * 0.4f / focal, 0.2835f);
          DrawStreak(frame.camera, streak.start, streak.end, half_width, ShotTexture(entity.team), streak.v_start,
                     streak.v_end, 0.0f);
        }
      }
    }
  } else {
    // Forgetting the timer lets the entity fire at once when it has the gun again.
    next_shot_time_.erase(entity.id);
  }
  if (HasWeapon(session, &behavior, entity, kLaser)) DrawLaserSight(frame, entity, pose);
}

void Effects::DrawGunBlast(FrameContext& frame, const Entity& entity, const EntityPose& pose, bool cockpit) {
  physics::Vector3 m = WeaponMountOffset(frame.session, entity, *models_);
  const bool tank = entity.unit == 0;
  if (cockpit && tank && entity.team != 2) {
    m.x += 0.35f;
    m.z += 0.35f;
  }
  m.x -= 0.3f;
  EffectPoint origin = Add(ToPoint(pose.position), ToPoint(RotateByAngles(pose.angles, m)));
  const EffectPoint forward = ToPoint(RotateByAngles(pose.angles, {1.0f, 0.0f, 0.0f}));
  const EffectPoint side = ToPoint(RotateByAngles(pose.angles, {0.0f, 1.0f, 0.0f}));
  const EffectPoint up = ToPoint(RotateByAngles(pose.angles, {0.0f, 0.0f, 1.0f}));
  // Random scale from 0.75 to 1.10, drawn anew on each call so the flash flickers. The blast is
  // twice as large when seen from outside.
  const float w = static_cast<float>(NextRandom() & 0x7fffu) * 0.35f / 32767.0f + 0.75f;
  const float k = cockpit ? 1.0f : 2.0f;
  const float c = w * 0.3f * k;
  const float x = w * 0.9f * k;
  const float focal = static_cast<float>(frame.camera.focal);
  if (!cockpit) {
    const float depth = ProjectPoint(ToVector(origin), frame.camera).depth;
    // Skips flashes that would cover less than 0.7 pixels: with focal 800 and w 1, that is beyond
    // a depth of about 1029. The lower bound on depth prevents a division by zero for a muzzle at
    // or behind the eye.
    if (focal * w * 0.9f / std::max(depth, 0.001f) < 0.7f) return;
  }
  origin = Add(origin, Scale(forward, 0.08f));
  const std::string side_texture = "gunblast_side" + std::to_string(NextRandom() % 3 + 1);
  const std::string front_texture = "gunblast_front" + std::to_string(NextRandom() % 3 + 1);
  // The upright sheet is drawn as two halves that meet on the barrel axis, each with its half of
  // the texture. In a tank cockpit only one orientation remains: team 2 keeps this upright sheet,
  // other teams keep the flat one below.
  if (!(cockpit && tank && entity.team != 2)) {
    DrawOrientedQuad(frame.camera, origin, up, forward, x, 0.0f, 1.0f, c, 0.0f, 1.0f, false, side_texture);
    DrawOrientedQuad(frame.camera, origin, up, forward, x, 0.0f, 1.0f, c, -1.0f, 0.0f, false, side_texture);
  }
  if (!(cockpit && tank && entity.team == 2)) {
    DrawOrientedQuad(frame.camera, origin, side, forward, x, 0.0f, 1.0f, c, -1.0f, 1.0f, false, side_texture);
  }
  if (cockpit) return;
  origin = Add(origin, Scale(forward, 0.34f));
  // Four tiles around the barrel axis form the front face. Index -1 covers texture 0 to 0.5 and
  // index 0 covers 0.5 to 1, so together they show one whole image.
  for (int i : {-1, 0}) {
    for (int j : {-1, 0}) {
      const auto fi = static_cast<float>(i);
      const auto fj = static_cast<float>(j);
      const std::array<EffectPoint, 4> corners{Add(origin, Add(Scale(side, fi * c), Scale(up, fj * c))),
                                               Add(origin, Add(Scale(side, fi * c), Scale(up, (fj + 1) * c))),
                                               Add(origin, Add(Scale(side, (fi + 1) * c), Scale(up, (fj + 1) * c))),
                                               Add(origin, Add(Scale(side, (fi + 1) * c), Scale(up, fj * c)))};
      const float u0 = (fi + 1) / 2, u1 = (fi + 2) / 2, v0 = (fj + 1) / 2, v1 = (fj + 2) / 2;
      DrawWorldQuad(frame.camera, corners, {{{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}}}, front_texture);
    }
  }
}

void Effects::DrawShotLine(const Camera& camera, const EffectPoint& a, const EffectPoint& b, std::int32_t team) {
  if (team != 1 && team != 2) return;
  const EffectPoint eye = EyePoint(camera);
  // The cross product is perpendicular to both the line and the view towards it, so the ribbon
  // faces the eye. It vanishes when the eye lies on the line or the line has no length, and then
  // no width direction exists.
  const EffectPoint n = Cross(Sub(eye, a), Sub(b, a));
  const float length = Length(n);
  if (length <= 1e-6f) return;
  const float w =
      std::max(std::min(DistanceTo(eye, b), DistanceTo(eye, a)) * 0.4f / static_cast<float>(camera.focal), 0.2835f);
  const EffectPoint offset = Scale(n, w / length);
  // Every corner has v 0.5, so only the middle of the texture is sampled and neighbouring pieces
  // join without a visible repeat.
  DrawWorldQuad(camera, {Sub(b, offset), Sub(a, offset), Add(a, offset), Add(b, offset)},
                {{{0.0f, 0.5f}, {0.0f, 0.5f}, {1.0f, 0.5f}, {1.0f, 0.5f}}}, ShotTexture(team));
}

void Effects::DrawLaserSight(FrameContext& frame, const Entity& entity, const EntityPose& pose) {
  const EffectPoint from = ToPoint(MuzzlePosition(frame.session, entity, pose, *models_));
  EffectPoint to = Add(from, ToPoint(RotateByAngles(pose.angles, {6000.0f, 0.0f, 0.0f})));
  if (frame.session.network_world) {
    const physics::SegmentHit hit =
        frame.session.network_world->CastSegment(ToVector(from), ToVector(to), BodyId(entity.id), 0, std::nullopt);
    if (hit.hit) to = ToPoint(hit.point);
  }
  // The ray is split into 30 pieces because DrawShotLine picks one width per piece from its nearer
  // end. An unobstructed ray of 6000 gives pieces of 200 units, so the line can widen gradually
  // with distance.
  const EffectPoint piece = Scale(Sub(to, from), 1.0f / 30.0f);
  for (int i = 0; i < 30; ++i) {
    const EffectPoint a = Add(from, Scale(piece, static_cast<float>(i)));
    DrawShotLine(frame.camera, a, Add(a, piece), entity.team);
  }
}

// Without a collision world, or when nothing is struck, the end lies at full range along the
// direction.
EffectPoint Effects::CastBeamEnd(GameSession& session, const BeamSegment& segment, std::int32_t owner, float range) {
  EffectPoint end = Add(segment.start, Scale(segment.direction, range));
  if (session.network_world) {
    const physics::SegmentHit hit =
        session.network_world->CastSegment(ToVector(segment.start), ToVector(end), BodyId(owner), 0, std::nullopt);
    if (hit.hit) end = ToPoint(hit.point);
  }
  return end;
}

void Effects::UpdateRepairBeams(FrameContext& frame) {
  GameSession& session = frame.session;
  const BehaviorMessage& behavior = *frame.connection.behavior;
  const std::uint64_t now = frame.now;
  // The first call, or a clock that ran backwards, counts as no time passed instead of wrapping to
  // a huge step.
  const std::uint64_t dt = beam_clock_ && now >= *beam_clock_ ? now - *beam_clock_ : 0;
  beam_clock_ = now;
  // The remaining time is reduced only when it exceeds dt, so it stays positive and the cast is
  // sound. Otherwise the frame steps once through 1 to 5, with 5 going back to 1, however much
  // time has passed.
  if (dt < static_cast<std::uint64_t>(beam_ms_left_)) {
    beam_ms_left_ -= static_cast<int>(dt);
  } else {
    beam_frame_ = beam_frame_ % 5 + 1;
    beam_ms_left_ = 50;
  }
  // A beam takes 650 ms to reach full length, so a step of 65 ms adds a tenth.
  const double grow = static_cast<double>(dt) / 650.0;
  const float range = BehaviorBeamRange(behavior);

  auto is_beaming = [&](const Entity& e) {
    return e.unit == 1 && IsLiveEntity(e) && e.health > 0.0f && HasWeapon(session, &behavior, e, kRepairBeam);
  };
  for (const auto& [id, e] : session.entities.Entities()) {
    // The team is copied into the entry because detached segments still need their colour after
    // the entity is gone.
    if (is_beaming(e) && !repair_beams_.contains(id)) repair_beams_[id] = RepairBeam{e.team, {}, false, {}};
  }

  for (auto it = repair_beams_.begin(); it != repair_beams_.end();) {
    const std::int32_t id = it->first;
    RepairBeam& beam = it->second;
    const Entity* scout = session.entities.Find(id);
    const bool valid = scout && is_beaming(*scout);
    // The id goes through an unsigned 32-bit type first, so a negative id is not sign-extended. Id
    // 5 gives key 1283.
    const std::uint64_t loop_key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) * 256u + 3u;
    if (!valid) sound_->SetLoop(loop_key, "", false, std::nullopt, 1.0f);
    // The validity test must come first, since scout may be null. On a lost entity or a changed
    // target the attached segment is copied to the detached list, and a valid entity starts a
    // fresh segment in this same update.
    if (beam.active && (!valid || beam.segment.target != BeamTargetOf(*scout))) {
      BeamSegment detached = beam.segment;
      // The tail now runs from 0 towards the head while the head keeps growing. A beam detached at
      // 0.4 keeps that span until its head reaches 1, then shrinks, and is gone 650 ms after
      // detaching.
      detached.start_fraction = 0.0;
      detached.retracting = true;
      beam.detached.push_back(detached);
      beam.active = false;
    }
    if (valid) {
      bool started = false;
      if (!beam.active) {
        beam.segment = BeamSegment{};
        beam.segment.target = BeamTargetOf(*scout);
        beam.active = true;
        started = true;
      }
      const EntityPose pose = EntityPoseOf(session, *scout, now);
      sound_->SetLoop(loop_key, "SCOUT_REPAIRBEAM", true, ToSound(ToPoint(pose.position)), 1.0f);
      const physics::Vector3 m = WeaponMountOffset(session, *scout, *models_);
      beam.segment.start = Add(ToPoint(pose.position), ToPoint(RotateByAngles(pose.angles, {m.x + 0.1f, m.y, m.z})));
      beam.segment.direction = ToPoint(RotateByAngles(pose.angles, {1.0f, 0.0f, 0.0f}));
      // A lost target leaves the end where it was, unless the beam has just started.
      const Entity* target = beam.segment.target == -1 ? nullptr : session.entities.Find(beam.segment.target);
      // A found target pins the end to its position, with no range or obstacle test. Only a beam
      // without a target, or a new one whose target is missing, is cast straight ahead.
      if (target != nullptr) {
        beam.segment.end = ToPoint(EntityPoseOf(session, *target, now).position);
      } else if (beam.segment.target == -1 || started) {
        beam.segment.end = CastBeamEnd(session, beam.segment, id, range);
      }
      beam.segment.end_fraction = std::min(beam.segment.end_fraction + grow, 1.0);
      DrawBeamRibbon(frame.camera, beam.segment, beam.team);
    }
    // The predicate also does the work: it moves each segment's end, advances its fractions and
    // draws it if it survives. The start point stays where it was at detachment.
    std::erase_if(beam.detached, [&](BeamSegment& segment) {
      if (segment.target == -1) {
        segment.end = CastBeamEnd(session, segment, id, range);
      } else if (const Entity* target = session.entities.Find(segment.target)) {
        segment.end = ToPoint(EntityPoseOf(session, *target, now).position);
      }
      if (segment.retracting) segment.start_fraction = std::min(segment.start_fraction + grow, 1.0);
      segment.end_fraction = std::min(segment.end_fraction + grow, 1.0);
      if (segment.start_fraction >= segment.end_fraction) return true;
      DrawBeamRibbon(frame.camera, segment, beam.team);
      return false;
    });
    // The entry must outlive its entity until the last detached segment has run out. Erasing
    // returns the next iterator, so the loop advances in exactly one of the two branches.
    if (!beam.active && beam.detached.empty()) {
      it = repair_beams_.erase(it);
    } else {
      ++it;
    }
  }
}

void Effects::DrawBeamRibbon(const Camera& camera, const BeamSegment& segment, std::int32_t team) {
  if (segment.start_fraction >= segment.end_fraction) return;
  const EffectPoint span = Sub(segment.end, segment.start);
  const EffectPoint tail = Add(segment.start, Scale(span, static_cast<float>(segment.start_fraction)));
  const EffectPoint head = Add(segment.start, Scale(span, static_cast<float>(segment.end_fraction)));
  const EffectPoint eye = EyePoint(camera);
  // The whole span gives the same facing as the visible part, since both lie on one line, and it
  // does not shrink as the beam grows or retracts.
  const EffectPoint n = Cross(Sub(eye, segment.start), span);
  const float length = Length(n);
  if (length <= 1e-6f) return;
  const float w =
      std::max(std::min(DistanceTo(eye, head), DistanceTo(eye, tail)) * 0.3f / static_cast<float>(camera.focal), 0.5f);
  const EffectPoint offset = Scale(n, w / length);
  // The texture always runs from v 1 at the tail to v 0 at the head, so it stretches with the
  // visible part of the beam.
  DrawWorldQuad(camera, {Add(head, offset), Add(tail, offset), Sub(tail, offset), Sub(head, offset)},
                {{{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}}},
                FrameTextureName(team == 1 ? "shockred" : "shockblue", beam_frame_));
}

}  // namespace quorvel::client
