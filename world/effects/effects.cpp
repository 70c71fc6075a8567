/*
 * Runs the effects frame by frame and holds what lasts between frames: uploaded textures, running
 * loops, trails, warp clouds and per-frame start limits. Draw sets the listener, then plays due
 * sounds, draws the warp clouds and visits the live entities, and afterwards stops loops that were
 * not renewed and forgets entities that have left the table. Beams and quads come last, so quads
 * spawned by entities appear in the same frame. SetActive and Reset share ClearTransient but
 * differ in what else they drop.
 */
#include "world/effects/effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "data/asset_file.h"
#include "world/audio/sound_id.h"
#include "world/effects/effects_internal.h"

namespace quorvel::client {

using namespace effects_detail;

namespace {

// Bounds the remembered log texts, which may carry varying exception messages. Sixteen times this,
// 1024, bounds the remembered names of missing textures.
constexpr std::size_t kMaxLoggedTexts = 64;

// These units also have a flight loop; units 5, 6 and 17 have the loop but leave no contrail.
bool IsContrailUnit(std::int32_t unit) {
  return unit == 7 || unit == 8 || unit == 9 || unit == 11 || unit == 12 || unit == 13 || unit == 15;
}

const char* FlightLoop(std::int32_t unit) {
  switch (unit) {
    case 5:
      return "FLAK_FLIGHT";
    case 6:
      return "PULSE_FLIGHT";
    case 7:
    case 8:
    case 9:
    case 15:
      return "MISSILE_FLIGHT";
    case 11:
      return "PIERCER_FLIGHT";
    case 12:
      return "THUMPER_FLIGHT";
    case 13:
      return "CALTROP_FLIGHT";
    case 17:
      return "FLARE";
    default:
      return nullptr;
  }
}

// Null means no loop. DrawEntity asks for this one just for units that belong to a team.
const char* UnitLoop(std::int32_t unit) {
  switch (unit) {
    case 25:
      return "ENERGY_UNIT";
    case 33:
      return "SKYPUMP_UNIT";
    case 35:
      return "DARKLIGHT";
    default:
      return nullptr;
  }
}

}  // namespace

namespace effects_detail {

EffectPoint EyePoint(const Camera& camera) {
  const std::array<double, 3> eye = CameraEye(camera);
  return {static_cast<float>(eye[0]), static_cast<float>(eye[1]), static_cast<float>(eye[2])};
}

}  // namespace effects_detail

// Pads to at least three digits: "warp" and 7 give "warp007". The buffer holds any int, sign and
// terminator included.
std::string FrameTextureName(const std::string& base, int n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", n);
  return base + digits;
}

Effects::Effects(Backend& backend, world::SoundSystem& sound, const std::filesystem::path& data_root, EffectHooks hooks)
    : Effects(backend, std::make_unique<SoundSystemEffectSounds>(sound), data_root, std::move(hooks)) {}

// own_models_ and models_ read hooks_, so the class must declare hooks_ before them: members are
// initialised in declaration order, not in the order of this list. models_ may point into this
// very object, so a memberwise copy or move would leave it aimed at the old one.
Effects::Effects(Backend& backend, std::unique_ptr<EffectSounds> sound, const std::filesystem::path& data_root,
                 EffectHooks hooks)
    : backend_(&backend),
      sound_(std::move(sound)),
      archive_(data_root / "bitmaps" / "base.zip"),
      palette_(data::DecodePalette(data::ReadAssetFile(data_root / "palette0"))),
      hooks_(std::move(hooks)),
      own_models_(hooks_.log),
      models_(hooks_.models != nullptr ? hooks_.models : &own_models_) {}

// The backend must still be alive here, as the uploaded textures are handed back to it.
Effects::~Effects() {
  for (const auto& [name, id] : textures_) backend_->ReleaseTexture(id);
}

void Effects::LogOnce(const std::string& text) {
  // The size is tested before the insert, so the set stops growing at 64 texts and later new ones
  // are dropped silently. Without a log hook nothing is recorded.
  if (!hooks_.log || logged_.size() >= kMaxLoggedTexts || !logged_.insert(text).second) return;
  hooks_.log(text);
}

ConnectionView Effects::ReadConnection(const GameSession& session) const {
  return hooks_.read_connection ? hooks_.read_connection(session) : ReadSessionConnection(session);
}

// The time value identifies the frame: calls with the same now share one set of limits. Testing
// for a difference, not for an increase, also renews them when the clock steps back.
void Effects::NoteFrameClock(std::uint64_t now) {
  if (now == frame_clock_) return;
  frame_clock_ = now;
  frame_starts_.explosions = 0;
  frame_starts_.sounds = 0;
  frame_starts_.own_cues = 0;
  frame_starts_.pushed_cells.clear();
}

// True means go ahead, not that the sound will be heard: one out of reach passes without being
// counted. Own cues have a separate count, so a crowd of other sounds cannot use up their share.
bool Effects::TakeFrameSound(const std::string& name, const std::optional<SoundVector>& position, bool own_cue) {
  // The sound system refuses it at once: a flood's far sounds must not use up the share.
  if (!sound_->PlayReaches(name, position)) return true;
  std::uint32_t& started = own_cue ? frame_starts_.own_cues : frame_starts_.sounds;
  if (started < (own_cue ? kMaxFrameOwnCues : kMaxFrameSounds)) {
    ++started;
    return true;
  }
  ++counters_.skipped_sounds;
  LogOnce("More effect sounds start in a frame than are played; the rest are skipped");
  return false;
}

bool Effects::Play(std::int32_t sound, const std::optional<SoundVector>& position, bool own_cue) {
  const std::string name = world::SoundName(sound);
  if (!TakeFrameSound(name, position, own_cue)) return false;
  sound_->PlayAt(name, position, 1.0f, 1.0f);
  return true;
}

// Forgets the running loops without stopping them, so a caller must silence the sound system
// itself, as SetActive and Reset do. Warp clouds, pushes and textures are left alone.
void Effects::ClearTransient() {
  quads_.clear();
  lights_.clear();
  delayed_sounds_.clear();
  next_shot_time_.clear();
  last_gun_sound_.clear();
  fired_this_frame_.clear();
  trails_.clear();
  loops_kept_.clear();
  loops_this_frame_.clear();
  repair_beams_.clear();
  beam_clock_.reset();
  beam_frame_ = 1;
  beam_ms_left_ = 50;
  fade_ = ScreenFade{};
  own_health_ = 0.0f;
  last_health_warning_ = 0;
  incoming_.fill(IncomingSlot{});
  counters_.live_quads = 0;
}

// A repeated call with the same value does nothing. Switching off keeps the warp clouds and
// pushes, which Reset drops.
void Effects::SetActive(bool on) {
  if (on == active_) return;
  active_ = on;
  if (on) return;
  ClearTransient();
  own_entity_ = 0;
  sound_->StopWorldSounds();
}

// Sets active_ directly instead of calling SetActive, which would return early when already
// inactive and leave sounds playing. Uploaded textures stay cached.
void Effects::Reset() {
  ClearTransient();
  warp_clouds_.clear();
  warp_pushes_.clear();
  ship_clearance_ = 0.0f;
  counters_.warp_clouds = 0;
  active_ = false;
  sound_->StopAll();
}

// A texture that cannot be read or decoded gives nullopt and is remembered, so later draws do not
// try the archive again. A failed upload is treated as a backend error and throws.
std::optional<TextureId> Effects::EffectTexture(const std::string& name) {
  if (const auto at = textures_.find(name); at != textures_.end()) return at->second;
  if (missing_textures_.contains(name)) {
    ++counters_.missing_textures;
    return std::nullopt;
  }
  data::Bitmap bitmap;
  try {
    bitmap = data::DecodeBitmap(archive_.ReadEntry(name), palette_);
  } catch (const std::exception& e) {
    // A texture the data lacks must not end the session: the effect goes undrawn.
    if (missing_textures_.size() < kMaxLoggedTexts * 16) missing_textures_.insert(name);
    ++counters_.missing_textures;
    LogOnce(std::string("Effect texture cannot be used: ") + e.what());
    return std::nullopt;
  }
  std::vector<osk::renderer::Image> mips;
  mips.reserve(bitmap.levels.size());
  for (std::size_t level = 0; level < bitmap.levels.size(); ++level) {
    data::BitmapLevel& source = bitmap.levels[level];
    // The pixels are moved out of the bitmap level, so source.pixels must not be read after this.
    // The index planes are separate and stay intact.
    osk::renderer::Image image{source.width, source.height, std::move(source.pixels)};
    if (level < bitmap.index_planes.size()) {
      const std::vector<std::uint8_t>& plane = bitmap.index_planes[level];
      for (std::size_t i = 0; i < image.pixels.size() && i < plane.size(); ++i) {
        // Palette index 0 becomes transparent: the alpha byte is cleared and the colour kept, so
        // 0xFF102030 turns into 0x00102030.
        if (plane[i] == 0) image.pixels[i] &= 0x00FFFFFFu;
      }
    }
    mips.push_back(std::move(image));
  }
  // Ids stay unique because entries are added and not removed: with three textures, erasing one
  // would make the next id equal to that of the third. The entry is stored after the upload, so a
  // failure is not cached.
  const TextureId id = kEffectTextureBase + textures_.size();
  if (!backend_->UploadTexture(id, mips)) throw std::runtime_error(backend_->LastError());
  textures_.emplace(name, id);
  return id;
}

// Frames last 110 ms. A cloud plays warp001 to warp024 once and then cycles through 27 repeat
// frames: at an age of 3000 ms k is 27, giving warprepeat004. A start later than now counts as age
// 0, since the unsigned difference would wrap.
void Effects::DrawWarp(const Camera& camera, std::uint64_t now) {
  for (const auto& [cell, cloud] : warp_clouds_) {
    const std::uint64_t k = (now >= cloud.start ? now - cloud.start : 0) / 110;
    const std::string texture = k < 24 ? FrameTextureName("warp", static_cast<int>(k + 1))
                                       : FrameTextureName("warprepeat", static_cast<int>((k - 24) % 27 + 1));
    DrawBillboard(camera, {cloud.x, cloud.y, cloud.z}, cloud.size, texture, 0xFFFFFFFFu, 0.0f, false);
  }
  // The predicate draws as well as decides, which works because it runs once per element. A push
  // that is not pushing plays warp023 down to warp001, the opening in reverse; a pushing one plays
  // 48 frames, 5280 ms. Past its last frame it is erased.
  std::erase_if(warp_pushes_, [&](const WarpPush& push) {
    const std::uint64_t k = (now >= push.start ? now - push.start : 0) / 110;
    if (!push.pushing && k < 23) {
      DrawBillboard(camera, {push.x, push.y, push.z}, push.size, FrameTextureName("warp", static_cast<int>(23 - k)),
                    0xFFFFFFFFu, 0.0f, false);
      return false;
    }
    if (push.pushing && k < 48) {
      DrawBillboard(camera, {push.x, push.y, push.z}, push.size, FrameTextureName("warppush", static_cast<int>(k + 1)),
                    0xFFFFFFFFu, 0.0f, false);
      return false;
    }
    return true;
  });
  counters_.warp_clouds = static_cast<std::int32_t>(warp_pushes_.size() + warp_clouds_.size());
}

void Effects::Draw(GameSession& session, const Camera& camera, std::uint64_t now, bool first_person,
                   bool show_support_jets) {
  NoteFrameClock(now);
  first_person_ = first_person;
  if (!active_) return;

  const EffectPoint eye = EyePoint(camera);
  // The first row of the view matrix is the camera's right axis in world space.
  const SoundVector right{static_cast<float>(camera.view[0][0]), static_cast<float>(camera.view[0][1]),
                          static_cast<float>(camera.view[0][2])};
  const EntityPositionLookup lookup = [&session, now](std::int32_t id,
                                                      const SoundVector& offset) -> std::optional<SoundVector> {
    const Entity* entity = session.entities.Find(id);
    if (!entity) return std::nullopt;
    const EntityPose pose = EntityPoseOf(session, *entity, now);
    const physics::Vector3 turned = RotateByAngles(pose.angles, {offset.x, offset.y, offset.z});
    return SoundVector{pose.position.x + turned.x, pose.position.y + turned.y, pose.position.z + turned.z};
  };
  sound_->SetListener(ToSound(eye), right, lookup);

  FrameContext frame{session, camera, now, ReadConnection(session), show_support_jets, eye};
  // The listener is already set at this point; delayed sounds and loop bookkeeping wait until the
  // connection is ready.
  if (!frame.connection.ready) return;

  std::erase_if(delayed_sounds_, [&](const DelayedSound& delayed) {
    if (delayed.due > now) return false;
    // The result is ignored: a due sound refused by the frame's limit is dropped, not tried again.
    Play(delayed.sound, SoundVector{delayed.x, delayed.y, delayed.z});
    return true;
  });
  UpdateSoundCues(session, now);
  AdvanceFade(session, now);

  DrawWarp(camera, now);

  for (const auto& [id, entity] : session.entities.Entities()) {
    // The negated comparison also skips a health that is not a number. A skipped entity does not
    // renew its loops, so they stop below.
    if (!IsLiveEntity(entity) || !(entity.health > 0.0f)) continue;
    DrawEntity(frame, entity);
  }

  // Keys renewed last frame but not in this one are switched off, so this must follow the entity
  // pass.
  for (const std::uint64_t key : loops_kept_) {
    if (!loops_this_frame_.contains(key)) sound_->SetLoop(key, "", false, std::nullopt, 1.0f);
  }
  loops_kept_ = std::move(loops_this_frame_);
  // A moved-from set has an unspecified content, so it is emptied explicitly.
  loops_this_frame_.clear();
  const auto& table = session.entities.Entities();
  // Tied to presence in the table, not to health: a dead entity keeps its entries until it leaves,
  // and a reused id then starts afresh.
  std::erase_if(trails_, [&](const auto& entry) { return !table.contains(entry.first); });
  std::erase_if(next_shot_time_, [&](const auto& entry) { return !table.contains(entry.first); });
  std::erase_if(last_gun_sound_, [&](const auto& entry) { return !table.contains(entry.first); });
  fired_this_frame_.clear();

  if (frame.connection.behavior) UpdateRepairBeams(frame);
  DrawQuads(camera, now, frame.connection.behavior ? BehaviorGravity(*frame.connection.behavior) : 160.0f);
}

void Effects::DrawEntity(FrameContext& frame, const Entity& entity) {
  const EntityPose pose = EntityPoseOf(frame.session, entity, frame.now);
  const EffectPoint position = ToPoint(pose.position);
  // The low byte numbers the loops of one entity: id 3 has 768 for the engine, 769 for flight and
  // 770 for the unit loop. Going through uint32 keeps a negative id from being sign-extended.
  const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(entity.id)) * 256u;
  const bool own = entity.id == frame.session.own_vehicle_id;
  const std::int32_t unit = entity.unit;

  if ((unit == 0 || unit == 1) && entity.energy > 0.0f && !entity.docked) {
    const bool inside = own && first_person_;
    const char* engine = unit == 1 ? (inside ? "SCOUT_INTERNAL" : "SCOUT") : (inside ? "TANK_INTERNAL" : "TANK");
    KeepLoop(key, engine, own ? std::nullopt : std::optional<SoundVector>(ToSound(position)));
    if (frame.show_support_jets && frame.connection.behavior && !inside) {
      const bool team_two = entity.definition_team == 2;
      for (const physics::Vector3& jet : BehaviorSupportJets(*frame.connection.behavior, unit, team_two)) {
        const EffectPoint at = Add(position, ToPoint(RotateByAngles(pose.angles, jet)));
        DrawBillboard(frame.camera, at, 0.8f, team_two ? "lightblue006" : "lightred006", 0x98FFFFFFu, 0.0f, false);
      }
    }
  }

  if (const char* flight = FlightLoop(unit)) KeepLoop(key + 1, flight, ToSound(position));

  if (IsContrailUnit(unit)) {
    TrailPoint& trail = trails_[entity.id];
    // A new point is taken after at least 40 ms, or when the clock has stepped back.
    if (frame.now - trail.time > 39 || frame.now < trail.time) {
      // Time 0 marks a fresh entry with no earlier point, so the first visit just records the
      // position.
      if (trail.time != 0) {
        const EffectPoint last{trail.x, trail.y, trail.z};
        const EffectPoint step = Sub(position, last);
        if (!std::isfinite(step.x) || !std::isfinite(step.y) || !std::isfinite(step.z)) {
          // Two points further apart than a float reaches: no piece between them is finite.
          ++counters_.skipped_trails;
          LogOnce("A contrail step beyond the float range is not drawn");
        } else {
          // Capped before the conversion: a finite step's length may still overflow a float.
          const int n = static_cast<int>(std::min(11.0f, Length(step) / 3.0f)) + 1;
          // A step of length 10 gives n = 4, with quads at 0, 1/4, 2/4 and 3/4 of the way; the end
          // point is left to the next step. Twelve is the maximum, so quads of a longer step lie
          // further apart.
          for (int i = 0; i < n; ++i) {
            SpawnQuad(Add(last, Scale(step, static_cast<float>(i) / static_cast<float>(n))), "contrail_head1", 0.55f,
                      frame.now, 450, 0x80C7D7DDu, true, {});
          }
        }
      }
      // Recorded even when the step was skipped, so the next one starts from the new position.
      trail = {position.x, position.y, position.z, frame.now};
    }
  }

  if (unit == 17) {
    const std::string base = entity.team == 1 ? "lightred" : "lightblue";
    if (entity.velocity.z > 0.0f) {
      DrawBillboard(frame.camera, position, 2.42f, FrameTextureName(base, 6), 0xFFFFFFFFu, 0.0f, true);
    } else {
      // Steps down from frame 6 to frame 2 every 120 ms and starts over. The id shifts the phase:
      // at 1200 ms, id 3 gives (10 + 3) % 5 = 3 and frame 3.
      const int n = 6 - static_cast<int>((frame.now / 120 + static_cast<std::uint64_t>(entity.id)) % 5);
      DrawBillboard(frame.camera, position, 4.4f, FrameTextureName(base, n), 0xFFFFFFFFu, 0.0f, true);
    }
  }

  if (entity.team != 0) {
    if (const char* loop = UnitLoop(unit)) KeepLoop(key + 2, loop, ToSound(position));
  }

  if ((unit == 0 || unit == 1 || unit == 30) && frame.connection.behavior) DrawGunfire(frame, entity, pose);
}

// Must be called anew in each frame for the loop to go on. Returning early leaves the key out of
// this frame's set, so Draw stops a loop that has moved out of reach.
void Effects::KeepLoop(std::uint64_t key, const std::string& name, const std::optional<SoundVector>& position) {
  // A loop out of hearing would be refused or culled at once: a crowd far off costs no sound work.
  if (position && !sound_->LoopReaches(name, *position)) return;
  loops_this_frame_.insert(key);
  sound_->SetLoop(key, name, true, position, 1.0f);
}

}  // namespace quorvel::client
