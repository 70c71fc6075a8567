#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/launcher_ticket.h"
#include "net/server_connection_settings.h"

namespace quorvel::client {

class GameSession;
namespace world {
class SoundSystem;
struct SceneDrawStats;
}  // namespace world

/// Called once per frame by the frame driver when set: session, the frame's
/// draw statistics, sound, interface state name, frame count, session clock
/// (ms) and the mouse-control flag.
using FrameHook = std::function<void(GameSession&, const world::SceneDrawStats&, world::SoundSystem&,
                                     const std::string&, std::uint32_t, std::uint64_t, bool)>;

/// The settings of one multiplayer run.
struct GameOptions {
  std::filesystem::path data_folder;
  std::filesystem::path screenshot_file;
  std::filesystem::path report_file;
  std::filesystem::path trace_file;
  std::filesystem::path session_script_file;
  std::filesystem::path profile_file;
  std::filesystem::path player_folder;
  std::filesystem::path keymaps_folder;
  std::string renderer_name = "d3d11";
  net::ServerConnectionSettings connection_settings;
  std::filesystem::path mods_folder;
  std::filesystem::path mods_config_file;
  std::filesystem::path mods_log_file;
  std::string session_mod_id;
  bool no_mods = false;
  std::uint32_t width = 960;
  std::uint32_t height = 720;
  std::uint32_t frame_limit = 0;        // 0 = none
  std::uint32_t duration_limit_ms = 0;  // 0 = none
  std::uint32_t frame_period_ms = 0;    // 0 = none
  std::uint32_t camera_mode = 0;
  std::uint32_t team = 0;
  std::uint32_t spawn_vehicle = 0;  // 0 Tank, 1 Scout
  std::uint32_t profile_delay_ms = 5000;
  std::uint32_t profile_seconds = 15;
  bool hidden = false;
  bool warp = false;
  bool connect_given = false;
  bool spawn_given = false;
  bool vsync = true;
  bool legacy_present = false;
  std::int32_t display_mode_override = -1;  // -1 preference, 0 windowed, 1 fullscreen
  bool auto_connect = false;
  FrameHook frame_hook;
};

/// One `--obstacle` entry: a static model placed in the local scene.
struct ObstacleSpec {
  std::string shape;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float roll = 0.0f;
  float pitch = 0.0f;
  float yaw = 0.0f;
};

/// The whole result of parsing the command line and option files.
struct LaunchOptions {
  std::filesystem::path data_folder;  // empty: "data" beside the executable
  std::filesystem::path screenshot_file;
  std::filesystem::path report_file;
  std::filesystem::path trace_file;
  std::filesystem::path input_script_file;
  std::string map_name = "melee";
  std::string scene_shape_name = "tank_1";
  std::uint32_t width = 960;
  std::uint32_t height = 720;
  std::uint32_t frame_limit = 0;
  std::uint32_t texture_seed = 1;
  bool hidden = false;
  bool warp = false;
  bool help = false;
  bool vehicle_given = false;
  bool camera_given = false;
  bool look_at_given = false;
  bool matrix_given = false;
  bool focal_given = false;
  bool centre_given = false;
  bool static_scene = false;
  bool multiplayer = true;
  GameOptions game;
  std::uint32_t local_step_ms = 0;  // 0 = real time
  std::uint32_t camera_mode = 0;
  std::vector<ObstacleSpec> obstacles;
  std::array<float, 3> vehicle_position{};
  std::array<float, 3> vehicle_angles{};  // roll, pitch, yaw in radians
  std::array<float, 3> camera_position{};
  std::array<float, 3> look_at{};
  std::array<double, 12> camera_matrix{};  // 3 x 4, row by row
  double focal_length = 480.0;
  double centre_x = 320.0;
  double centre_y = 240.0;
  float near_plane = 0.25f;
  float far_plane = 10000.0f;
};

/// The arguments, the index of the argument last read, and the option's own
/// text for messages.
struct OptionCursor {
  const std::vector<std::string>& arguments;
  std::size_t index;
  std::string_view option;
};

/// How many arguments follow the option as its values; no value for an
/// argument that is no option.
std::optional<std::size_t> OptionValueCount(std::string_view name);

/// Advances to the next argument and returns it; throws "Missing value for
/// OPTION" at the end of the list.
std::string NextOptionValue(OptionCursor& cursor);
/// The next argument as a whole finite double.
double ParseNumberOption(OptionCursor& cursor);
/// The next argument narrowed to a finite float.
float ParseFloatOption(OptionCursor& cursor);
/// The next argument as a whole number within [minimum, maximum].
std::int64_t ParseIntegerOption(OptionCursor& cursor, std::uint32_t minimum, std::uint32_t maximum);

/// Parses UTF-8 arguments in order into `options`; throws on the first error,
/// leaving what was parsed before it. `--launcher-ticket-stdin` reads the
/// ticket from `ticket_input` (standard input in the two-argument form).
void ParseOptions(LaunchOptions& options, const std::vector<std::string>& arguments);
void ParseOptions(LaunchOptions& options, const std::vector<std::string>& arguments, const ByteSource& ticket_input);

/// The `--help` text, every line ending in a line feed.
std::string_view UsageText();

}  // namespace quorvel::client
