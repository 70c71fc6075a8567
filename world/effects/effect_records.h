#pragma once

// The plain records of the world effects: timed quads and lights, delayed
// sounds, the screen fade, warp clouds, trails and repair beams.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::client {

/// One timed billboard: a static quad that fades out, or an animated sprite.
struct EffectQuad {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float vx = 0.0f, vy = 0.0f, vz = 0.0f;  // world units per second
  std::string texture;                    // an animated sprite's frame base name
  float size = 0.0f;                      // half the side, world units
  std::uint64_t start = 0;
  std::uint64_t lifetime = 0;
  std::uint32_t colour = 0xFFFFFFFFu;  // 0xAARRGGBB
  bool grow = false;                   // static quads: the size doubles over the lifetime
  std::int32_t frames = 0;             // 0: static
  std::int32_t frame_ms = 0;
  bool ballistic = false;
  std::uint64_t last_update = 0;
  float angle = 0.0f;  // screen rotation, radians
};

struct TimedLight {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  std::uint64_t start = 0;
  std::uint64_t lifetime = 0;
};

struct DelayedSound {
  std::int32_t sound = 0;  // SoundId
  float x = 0.0f, y = 0.0f, z = 0.0f;
  std::uint64_t due = 0;
};

/// A missile closing in on the own vehicle and when it last beeped.
struct IncomingSlot {
  std::int32_t entity_id = -1;  // -1: free
  float distance = 0.0f;
  std::uint64_t last_beep = 0;  // 0: never
};

using FadeColour = std::array<float, 3>;  // red, green, blue; 1 = unchanged

struct ScreenFade {
  std::int32_t mode = 0;  // 0 none, 1 hit, 2 death
  float last_health = 0.0f;
  std::uint64_t start = 0;
  std::uint32_t duration = 0;
  FadeColour start_colour{1.0f, 1.0f, 1.0f};
  FadeColour target_colour{1.0f, 1.0f, 1.0f};
  FadeColour colour{1.0f, 1.0f, 1.0f};
};

struct TrailPoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  std::uint64_t time = 0;
};

struct WarpCloud {
  float x = 0.0f, y = 0.0f, z = 0.0f, size = 0.0f;
  std::uint64_t start = 0;
};

struct WarpPush {
  float x = 0.0f, y = 0.0f, z = 0.0f, size = 0.0f;
  std::uint64_t start = 0;
  bool pushing = false;
};

struct EffectPoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

/// One piece of a repair beam; the visible part runs from start_fraction to end_fraction of start..end.
struct BeamSegment {
  EffectPoint start;
  EffectPoint direction;  // unit, the Scout's nose
  EffectPoint end;
  std::int32_t target = -1;  // entity id, -1 none
  double start_fraction = 0.0;
  double end_fraction = 0.0;
  bool retracting = false;
};

struct RepairBeam {
  std::int32_t team = 0;
  BeamSegment segment;
  bool active = false;
  std::vector<BeamSegment> detached;
};

/// A 40-unit piece of a tracer; v cuts off what lies before the muzzle or beyond the end.
struct TracerStreak {
  EffectPoint start;
  EffectPoint end;
  float v_start = 0.0f;
  float v_end = 1.0f;
};

/// Read by the session report and the frame profile.
struct EffectCounters {
  std::uint64_t effect_events = 0;
  std::uint64_t explosions = 0;
  std::uint64_t weapon_fires = 0;
  std::uint64_t effect_quads = 0;  // successful effect draws
  std::uint64_t warp_pushes = 0;
  std::int32_t live_quads = 0;
  std::int32_t warp_clouds = 0;
  /// Entries refused or dropped because a list fed by the server was full.
  std::uint64_t dropped_lights = 0;
  std::uint64_t dropped_sounds = 0;
  std::uint64_t dropped_clouds = 0;
  std::uint64_t dropped_pushes = 0;
  std::uint64_t dropped_quads = 0;
  /// Draws and plays skipped because their texture could not be read.
  std::uint64_t missing_textures = 0;
  /// Hit fades whose start colour overflowed the float range and was held at the
  /// largest float, hit fades not started for a health that is not a number, and
  /// screen tints not drawn for a fade colour that is not finite.
  std::uint64_t saturated_fades = 0;
  std::uint64_t skipped_fades = 0;
  std::uint64_t skipped_tints = 0;
  /// Contrail steps not drawn: their ends lie further apart than a float reaches.
  std::uint64_t skipped_trails = 0;
  /// Starts skipped past a frame's caps: explosions (with their sound, light
  /// and sprites), sounds, and warp pushes of a cell that already pushed.
  std::uint64_t skipped_explosions = 0;
  std::uint64_t skipped_sounds = 0;
  std::uint64_t skipped_warp_pushes = 0;
};

}  // namespace quorvel::client
