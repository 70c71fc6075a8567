#pragma once

// The session report of a multiplayer run (--report, or the script's
// "report"): one JSON document of the state the session is in, keys in a
// fixed order, line breaks only between its main sections. Numbers use the
// stream's default format (floats with six significant digits); a value that
// is not finite is written as null so the document stays valid JSON.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "app/client_preferences.h"
#include "app/options.h"
#include "net/session/game_session.h"
#include "net/session/target_selector.h"
#include "settings/control_bindings.h"
#include "world/audio/sound_system.h"
#include "world/scene_renderer.h"

namespace quorvel::client {

/// Opcode -> messages seen, filled by the packet observer.
using PacketCounts = std::map<std::uint32_t, std::uint64_t>;

/// The effects counters the report prints; zero while the run has no effects.
struct EffectsReportCounters {
  std::uint64_t effect_events = 0;
  std::uint64_t explosions = 0;
  std::uint64_t weapon_fires = 0;
  std::uint64_t effect_quads = 0;
  std::uint32_t warp_clouds = 0;
  std::uint64_t warp_pushes = 0;
  std::uint64_t skipped_tints = 0;
  std::uint64_t skipped_trails = 0;
  /// Starts past a frame's caps.
  std::uint64_t skipped_explosions = 0;
  std::uint64_t skipped_sounds = 0;
  std::uint64_t skipped_warp_pushes = 0;
};

/// Everything the report reads.
struct SessionReportInput {
  const GameOptions& options;
  const GameSession& session;
  std::uint32_t frames = 0;
  std::uint64_t now = 0;  // session clock
  const world::SceneDrawStats& scene_stats;
  const PacketCounts& packet_counts;
  std::uint64_t texture_count = 0;
  const world::AudioStats& audio;
  const std::string& audio_status;
  EffectsReportCounters effects;
  const char* ui_state = "";
  const TargetSelector& target_selector;
  std::int32_t dock_selection = -1;
  std::int64_t weapon_load = 0;
  std::uint32_t camera_mode = 0;
  const ControlBindings& bindings;
  const ClientPreferences& preferences;
  std::uint32_t world_width = 0;
  std::uint32_t world_height = 0;
  const char* presentation_name = "";
  /// Requests and routes that failed along the way while the run went on.
  std::uint64_t failed_requests = 0;
  /// Frames whose view rig camera the renderers could not take (the fallback was drawn).
  std::uint64_t unusable_rig_cameras = 0;
  /// Model instances the world scene left out: their camera passed a float's range.
  std::uint64_t unusable_model_cameras = 0;
};

/// The whole document. std::out_of_range "invalid map<K, T> key" for a
/// roster id without a player record.
std::string BuildSessionReport(const SessionReportInput& input);

/// Writes the report to `path` (text mode) after creating its folders; does
/// nothing for an empty path. std::runtime_error "Session report write
/// failed" when the file could not be written.
void WriteSessionReport(const SessionReportInput& input, const std::filesystem::path& path);
/// To the options' report path.
void WriteSessionReport(const SessionReportInput& input);

/// Creates the folder that will hold `file` and its missing parents; nothing
/// for a bare file name. Throws std::filesystem::filesystem_error.
void CreateParentDirectories(const std::filesystem::path& file);

/// "Classic" for 1, "Smooth" for 2, else "Sharp".
const char* TextureFilterName(int filter);
/// "16:9" for 1, "16:10" for 2, else "4:3 (Classic)".
const char* AspectRatioName(int aspect_mode);

}  // namespace quorvel::client
