/*
 * Holds the player's preferences as plain data with a default for each field, so a freshly
 * constructed copy is already a full set; nothing here checks ranges.
 */
#pragma once

#include <cstdint>

#include "renderer/display_selection.h"

namespace quorvel::client {

/// The plain copy of the preference values that the options pages edit.
struct ClientSettings {
  int help_level = 0;
  int show_ads = 1;
  int bandwidth = 1;
  bool tag_all_players = true;
  // Starts true, while ControlBindings::auto_level starts false until the preference is copied
  // into it.
  bool auto_level = true;
  int texture_filtering = 0;  // 0 sharp, 1 classic, 2 smooth
  bool static_lighting = true;
  bool palette_shading = true;
  bool dynamic_lighting = true;
  bool terrain_shading = true;
  bool legacy_present = false;
  int model_lod = 1;
  std::uint32_t anisotropy = 0;
  int render_resolution = 0;  // 0 the window's size, 2 the 480-line classic size
  int aspect_ratio = 0;       // 0 4:3, 1 16:9, 2 16:10
  float lobby_bezel_brightness = 0.5f;
  bool vsync = true;
  bool terrain_seam_blending = true;
  int frame_rate_limit = 0;
  osk::renderer::DisplaySelection display;
  float brightness = 0.9f;
  float visibility = 1.0f;
  float game_volume = 0.84f;
  float voice_volume = 1.0f;
  float vad_level = 0.84f;
  float ava_level = 0.0f;
  int record_voice = 0;
  int speaker_setup = 2;
  int sound_override = 1;
  bool sound_debug = false;
  // The mouse_control action flips the member of the same name in ControlBindings, not this value,
  // so the two can differ during play.
  bool mouse_control = true;
  bool mouse_invert = false;
  bool joystick_enabled = false;
  bool joystick_invert = false;
  float mouse_x = 0.08f;
  float mouse_y = 0.09f;
  float joystick_sensitivity_x = 0.7f;
  float joystick_sensitivity_y = 0.7f;
};

}  // namespace quorvel::client
