#pragma once

// The client's transient world visuals and effect sounds: muzzle blasts,
// tracers, impact sprites, explosions, contrails, warp clouds, glows, repair
// beams, loop sounds, server sound cues, the frame's dynamic lights and the
// hit and death screen fade. Main thread only.
//
// Per frame the run calls SetActive, CollectLights before the scene is drawn,
// Draw after it and ApplyScreenFade (with Fade()) after the HUD; every
// received server message goes to OnPacket before the session applies it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/asset_archive.h"
#include "data/asset_catalog.h"
#include "data/bitmap.h"
#include "net/protocol/server_messages.h"
#include "renderer/backend.h"
#include "world/camera.h"
#include "world/effects/effect_records.h"
#include "world/effects/effect_session.h"
#include "world/effects/effect_sounds.h"
#include "world/terrain_lighting.h"

namespace quorvel::client {

using osk::renderer::Backend;
using osk::renderer::TextureId;

/// Effect textures live above the ids of the scene renderer and the interface.
inline constexpr TextureId kEffectTextureBase = 0x200000000ull;
inline constexpr std::size_t kMaxEffectQuads = 2048;
inline constexpr std::size_t kEffectQuadsDropped = 256;
inline constexpr std::size_t kMaxLightsCollected = 64;
/// Caps on lists the server can grow without a bound of their own.
inline constexpr std::size_t kMaxTimedLights = 1024;
inline constexpr std::size_t kMaxDelayedSounds = 256;
inline constexpr std::size_t kMaxWarpClouds = 4096;
inline constexpr std::size_t kMaxWarpPushes = 1024;
/// What one frame may start: a battle starts a few explosions and a few tens
/// of sounds a frame; a server's flood would start hundreds, each with its
/// light and sprites. Beyond these the rest are skipped and counted. Sounds
/// the sound system refuses anyway (too far, unknown) take no share, and the
/// own vehicle's cues (entry, low health, cargo, uplink, jump: a few a frame
/// at most) have a share of their own, so no crowd of world sounds mutes them.
inline constexpr std::uint32_t kMaxFrameExplosions = 64;
inline constexpr std::uint32_t kMaxFrameSounds = 128;
inline constexpr std::uint32_t kMaxFrameOwnCues = 16;

/// base followed by n in at least three digits: warp001, shockred005.
std::string FrameTextureName(const std::string& base, int n);

/// Up to five tracer pieces from `from` to `to`, placed with draws of `next`.
std::vector<TracerStreak> MakeTracerStreaks(const EffectPoint& from, const EffectPoint& to, bool cockpit,
                                            const std::function<std::uint32_t()>& next);

/// Tints the frame for a running fade; false, and nothing drawn, when its colour
/// is not finite. Throws std::runtime_error with the backend's last error.
bool ApplyScreenFade(const ScreenFade& fade, Backend& backend);

struct EffectHooks {
  /// Notices written once each (a missing texture, a full list).
  std::function<void(const std::string&)> log;
  /// Where readiness and behaviour data come from; the session's connection when empty.
  ConnectionReader read_connection;
  /// The run's model lookup (outliving the effects); without one the effects
  /// keep their own, which logs through `log`.
  data::ModelLookup* models = nullptr;
};

class Effects {
 public:
  /// Opens `data_root`/"bitmaps/base.zip" and reads "palette0"; their errors propagate.
  Effects(Backend& backend, world::SoundSystem& sound, const std::filesystem::path& data_root, EffectHooks hooks = {});
  Effects(Backend& backend, std::unique_ptr<EffectSounds> sound, const std::filesystem::path& data_root,
          EffectHooks hooks = {});
  ~Effects();
  Effects(const Effects&) = delete;
  Effects& operator=(const Effects&) = delete;

  void SetActive(bool on);
  void Reset();
  void Draw(GameSession& session, const Camera& camera, std::uint64_t now, bool first_person, bool show_support_jets);
  void OnPacket(const net::Packet& packet, GameSession& session, std::uint64_t now);
  std::vector<world::DynamicLight> CollectLights(const GameSession& session, std::uint64_t now, bool dynamic_lighting);
  /// ApplyScreenFade of Fade(); a tint it cannot draw is counted and logged once.
  void ApplyFade(Backend& backend);

  /// The texture's id, uploaded on first use; nothing when it cannot be read (logged once).
  std::optional<TextureId> EffectTexture(const std::string& name);

  // Drawing primitives.
  void DrawBillboard(const Camera& camera, const EffectPoint& position, float size, const std::string& texture,
                     std::uint32_t colour, float angle, bool overlay);
  void DrawStreak(const Camera& camera, const EffectPoint& start, const EffectPoint& end, float half_width,
                  const std::string& texture, float v_start, float v_end, float min_half_width_px);
  void DrawWorldQuad(const Camera& camera, const std::array<EffectPoint, 4>& corners,
                     const std::array<std::array<float, 2>, 4>& uv, const std::string& texture);
  void DrawOrientedQuad(const Camera& camera, const EffectPoint& origin, const EffectPoint& axis_a,
                        const EffectPoint& axis_b, float length, float a, float b, float c, float d, float e,
                        bool front, const std::string& texture);

  // Spawners and the quad list.
  void SpawnQuad(const EffectPoint& position, const std::string& texture, float size, std::uint64_t start,
                 std::uint64_t lifetime, std::uint32_t colour, bool grow, const EffectPoint& velocity);
  void SpawnAnimatedSprite(const EffectPoint& position, const std::string& base, std::int32_t frames,
                           std::int32_t frame_ms, float size, std::uint64_t start, const EffectPoint& velocity,
                           bool ballistic);
  void DrawQuads(const Camera& camera, std::uint64_t now, float gravity);

  void Explode(const EffectPoint& position, std::int32_t unit, std::int32_t size, std::uint64_t now,
               const EffectPoint& velocity, bool from_delete);
  void KeepLoop(std::uint64_t key, const std::string& name, const std::optional<SoundVector>& position);
  void UpdateSoundCues(GameSession& session, std::uint64_t now);
  void UpdateIncomingWarning(GameSession& session, const Entity& own, std::uint64_t now);

  // Gunfire and beams.
  void PlayGunFire(GameSession& session, const Entity& entity, const EffectPoint& position, std::uint64_t now);
  void SpawnImpactSprite(const EffectPoint& position, bool hit, std::uint64_t now, GameSession& session);

  bool IsActive() const { return active_; }
  /// The player's texture filter (0 Sharp, 1 Classic, 2 Smooth), kept with the
  /// scene's; the effect draws themselves always sample the same way.
  void SetTextureFilter(int filter) { texture_filter_ = filter; }
  int TextureFilter() const { return texture_filter_; }
  const ScreenFade& Fade() const { return fade_; }
  const EffectCounters& Counters() const { return counters_; }
  const std::vector<EffectQuad>& Quads() const { return quads_; }
  const std::vector<TimedLight>& Lights() const { return lights_; }
  const std::vector<DelayedSound>& DelayedSounds() const { return delayed_sounds_; }
  const std::map<int, WarpCloud>& WarpClouds() const { return warp_clouds_; }
  const std::vector<WarpPush>& WarpPushes() const { return warp_pushes_; }
  const std::map<std::int32_t, RepairBeam>& RepairBeams() const { return repair_beams_; }
  const std::array<IncomingSlot, 10>& Incoming() const { return incoming_; }
  int BeamFrame() const { return beam_frame_; }
  float ShipClearance() const { return ship_clearance_; }

 private:
  struct FrameContext;

  void ClearTransient();
  ConnectionView ReadConnection(const GameSession& session) const;
  void LogOnce(const std::string& text);
  /// A new frame's counts when `now` moved on.
  void NoteFrameClock(std::uint64_t now);
  /// False, counted and logged once, when this frame started its most sounds
  /// of the kind (the own vehicle's cues or the others).
  bool TakeFrameSound(const std::string& name, const std::optional<SoundVector>& position, bool own_cue = false);
  /// Plays a sound within the frame's share; false when it was skipped.
  bool Play(std::int32_t sound, const std::optional<SoundVector>& position, bool own_cue = false);
  bool PlayOwnCue(std::int32_t sound, const std::optional<SoundVector>& position) {
    return Play(sound, position, true);
  }
  void AdvanceFade(GameSession& session, std::uint64_t now);
  void DrawWarp(const Camera& camera, std::uint64_t now);
  void DrawEntity(FrameContext& frame, const Entity& entity);
  void DrawGunfire(FrameContext& frame, const Entity& entity, const EntityPose& pose);
  void DrawGunBlast(FrameContext& frame, const Entity& entity, const EntityPose& pose, bool cockpit);
  void DrawShotLine(const Camera& camera, const EffectPoint& a, const EffectPoint& b, std::int32_t team);
  void DrawLaserSight(FrameContext& frame, const Entity& entity, const EntityPose& pose);
  void UpdateRepairBeams(FrameContext& frame);
  void DrawBeamRibbon(const Camera& camera, const BeamSegment& segment, std::int32_t team);
  EffectPoint CastBeamEnd(GameSession& session, const BeamSegment& segment, std::int32_t owner, float range);
  void OnWarpStatus(const server::protocol::WarpStatusMessage& message, GameSession& session,
                    const BehaviorMessage& behavior, std::uint64_t now);
  void OnUpdates(const net::Update& batch, GameSession& session, std::uint64_t now);
  void OnTransients(const server::protocol::TransientArrayMessage& message, GameSession& session, std::uint64_t now);
  void OnDeletes(const server::protocol::DeleteObjectMessage& message, GameSession& session, std::uint64_t now);
  void AddDelayedSound(std::int32_t sound, const EffectPoint& position, std::uint64_t due);
  void AddLight(const TimedLight& light);
  void DrawTriangles(const osk::renderer::Vertex* vertices, std::uint32_t count, TextureId texture,
                     const osk::renderer::BackendDrawState& state);
  std::uint32_t NextRandom() { return static_cast<std::uint32_t>(random_()); }

  Backend* backend_;
  bool active_ = false;
  bool first_person_ = true;
  std::unique_ptr<EffectSounds> sound_;
  data::AssetArchive archive_;
  data::Palette palette_;
  std::map<std::string, TextureId> textures_;
  std::vector<EffectQuad> quads_;
  std::vector<TimedLight> lights_;
  std::vector<DelayedSound> delayed_sounds_;
  std::map<std::int32_t, std::uint64_t> next_shot_time_;
  std::map<std::int32_t, std::uint64_t> last_gun_sound_;
  std::set<std::int32_t> fired_this_frame_;
  std::mt19937 random_{1};
  std::set<std::uint64_t> loops_kept_;
  std::set<std::uint64_t> loops_this_frame_;
  std::map<std::int32_t, TrailPoint> trails_;
  std::map<std::int32_t, RepairBeam> repair_beams_;
  ScreenFade fade_;
  std::optional<std::uint64_t> beam_clock_;
  int beam_frame_ = 1;
  int beam_ms_left_ = 50;
  std::map<int, WarpCloud> warp_clouds_;
  std::vector<WarpPush> warp_pushes_;
  float ship_clearance_ = 0.0f;
  std::int32_t own_entity_ = 0;
  float own_health_ = 0.0f;
  std::uint64_t last_health_warning_ = 0;
  std::array<IncomingSlot, 10> incoming_{};
  EffectCounters counters_;
  int texture_filter_ = 0;
  struct FrameStarts {
    std::uint32_t explosions = 0;
    std::uint32_t sounds = 0;
    std::uint32_t own_cues = 0;
    std::set<int> pushed_cells;
  };
  std::uint64_t frame_clock_ = 0;
  FrameStarts frame_starts_;

  EffectHooks hooks_;
  data::ModelLookup own_models_;
  data::ModelLookup* models_;  // the hooks' or the own
  std::set<std::string> missing_textures_;
  std::set<std::string> logged_;
};

}  // namespace quorvel::client
