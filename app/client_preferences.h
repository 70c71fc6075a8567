#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "renderer/display_selection.h"
#include "settings/client_settings.h"
#include "world/camera.h"

namespace quorvel::client {

class TextStorage;
namespace world {
class VolumeControl;
}

/// The player's persistent client settings in "client-preferences.txt". Saves
/// merge with the file on disk under the storage's lock, so clients sharing a
/// player folder keep each other's changes.
class ClientPreferences {
 public:
  ClientPreferences(world::VolumeControl* sound, std::filesystem::path path, bool vsync_allowed, TextStorage* storage);

  void Load();
  /// The file's text: a value set for this run only is written as the
  /// player's own until the player changes it.
  std::string Serialize() const;
  /// Rewrites the keys changed since the last load or save, and those the file
  /// lacks; every other line of the file stays as it is on disk.
  void Save();
  ClientSettings Snapshot() const;
  /// The player's edits; one that changes a value set for this run only makes
  /// it the player's.
  void Apply(const ClientSettings& settings);
  /// The command line's display mode, for this run only.
  void OverrideDisplayMode(std::int32_t mode);
  /// A display the window changed to during the run (a toggle, a lost display).
  void ChangeDisplay(const osk::renderer::DisplaySelection& selection);

  const std::filesystem::path& Path() const { return path_; }
  const std::string& LastSavedText() const { return last_saved_text_; }

  // Read directly by the frame every frame.
  int help_level = 0;
  int show_ads = 1;
  int bandwidth = 1;
  bool tag_all_players = true;
  bool auto_level = true;
  int texture_filtering = 0;
  bool static_lighting = true;
  bool palette_shading = true;
  bool dynamic_lighting = true;
  bool terrain_shading = true;
  bool legacy_present = false;
  int model_lod = 1;
  std::uint32_t anisotropy = 0;
  int render_resolution = 0;
  int aspect_ratio = 0;
  float lobby_bezel_brightness = 0.5f;
  bool vsync = true;
  bool terrain_seam_blending = true;
  int frame_rate_limit = 0;
  osk::renderer::DisplaySelection display;
  float brightness = 0.9f;
  float visibility = 1.0f;
  float voice_volume = 1.0f;
  float vad_level = 0.84f;
  float ava_level = 0.0f;
  int record_voice = 0;
  int speaker_setup = 2;
  int sound_override = 1;
  bool sound_debug = false;
  bool mouse_control = true;
  bool mouse_invert = false;
  bool joystick_enabled = false;
  bool joystick_invert = false;
  float mouse_x = 0.08f;
  float mouse_y = 0.09f;
  float joystick_sensitivity_x = 0.7f;
  float joystick_sensitivity_y = 0.7f;
  bool hud = true;
  bool radar_ranges = false;
  float sensitivity = 1.0f;

 private:
  float Volume() const;
  void SetVolume(float volume);
  void ApplyLine(const std::string& line, bool& texture_filtering_seen, bool& bezel_brightness_seen);

  world::VolumeControl* sound_;
  std::filesystem::path path_;
  TextStorage* storage_;
  std::string last_saved_text_;
  // The player's own values while this run overrides them.
  std::optional<bool> player_vsync_;
  std::optional<std::int32_t> player_display_mode_;
  float volume_without_sound_ = 0.84f;  // only when no sound system is given
};

/// Key (first whitespace-separated token) -> whole line; a later line of the
/// same key wins; lines without a token are left out.
std::map<std::string, std::string> ReadKeyValueText(const std::string& text);

/// A copy of a camera made for the 640 x 480 screen, scaled to the viewport.
Camera ScaleCameraToViewport(const Camera& camera, std::uint32_t width, std::uint32_t height);

struct WorldSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const WorldSize&) const = default;
};

/// The window's size, or the classic 480-line size for render_resolution 2.
WorldSize WorldSizeForAspect(std::int32_t width, std::int32_t height, int render_resolution, int aspect_ratio);

}  // namespace quorvel::client
