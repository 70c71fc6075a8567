/*
 * Keeps the player's settings in memory and in a text file of "key value" lines. The constructor
 * loads the file through ApplyLine, which skips keys it does not know, and Serialize writes the
 * present values in the same form. Save compares that text with the one from the last load or save
 * and merges only the differences into the file as it then stands. Snapshot and Apply exchange the
 * values with other code as one ClientSettings. Vsync and display mode can differ from the
 * player's choice for one run, with that choice kept beside them for saving.
 */
#include "app/client_preferences.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "app/text_storage.h"
#include "data/asset_file.h"
#include "world/audio/volume_control.h"

namespace quorvel::client {
namespace {

bool IsInteger(float v) { return v == std::trunc(v); }

// Both ends are allowed. Callers convert to an integer type only after this check, so the
// conversion neither overflows nor drops a fraction.
bool IsIntegerIn(float v, float lo, float hi) { return v >= lo && v <= hi && IsInteger(v); }

// Exact comparison is right here: the small whole numbers in the lists have exact float values.
bool IsOneOf(float v, std::initializer_list<float> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// Lines as a line-by-line reader sees them: a final LF ends the last line and
// does not start an empty one.
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) visit(line);
}

// Leading blanks are skipped, and a blank line gives an empty token, which the callers take as "no
// key".
std::string FirstToken(const std::string& line) {
  std::istringstream in(line);
  std::string token;
  in >> token;
  return token;
}

}  // namespace

ClientPreferences::ClientPreferences(world::VolumeControl* sound, std::filesystem::path path, bool vsync_allowed,
                                     TextStorage* storage)
    : sound_(sound), path_(std::move(path)), storage_(storage) {
  // Loading comes first, so that the vsync ban below acts on the player's value from the file and
  // not on the default.
  Load();
  // Off for this run only; a file without the key keeps the default.
  if (!vsync_allowed) {
    player_vsync_ = vsync;
    vsync = false;
  }
  // The base for Save is the loaded values written out again, not the file's own text. A file's
  // "brightness 9" is loaded as 2 and counts as unchanged, so Save leaves that line alone until
  // the brightness is changed here.
  last_saved_text_ = Serialize();
}

void ClientPreferences::OverrideDisplayMode(std::int32_t mode) {
  // Only the first override remembers the mode; a second one would take the first override for the
  // player's choice. With mode 2 overridden by 0 and then by 1, 2 is still what gets saved.
  if (!player_display_mode_) player_display_mode_ = display.mode;
  display.mode = mode;
}

void ClientPreferences::ChangeDisplay(const osk::renderer::DisplaySelection& selection) {
  // A different mode is a new choice, so the remembered one is dropped. Changing only the size or
  // the device during an override keeps it.
  if (selection.mode != display.mode) player_display_mode_.reset();
  display = selection;
}

// With a sound object the volume lives there and nowhere else, so changes made to it directly are
// saved too.
float ClientPreferences::Volume() const { return sound_ ? sound_->MasterVolume() : volume_without_sound_; }

void ClientPreferences::SetVolume(float volume) {
  const float clamped = std::clamp(volume, 0.0f, 1.0f);
  if (sound_) {
    sound_->SetMasterVolume(clamped);
  } else {
    volume_without_sound_ = clamped;
  }
}

// Without storage, or when it has no text to give, every field keeps its default. The two "seen"
// flags last for one load and settle which of two related keys wins.
void ClientPreferences::Load() {
  const std::string text = storage_ ? storage_->Read(path_).value_or(std::string()) : std::string();
  bool texture_filtering_seen = false;
  bool bezel_brightness_seen = false;
  ForEachLine(text, [&](const std::string& line) { ApplyLine(line, texture_filtering_seen, bezel_brightness_seen); });
  // Width and height count only as a pair: when one of them is 0, the other is cleared too.
  if (display.width == 0 || display.height == 0) {
    display.width = 0;
    display.height = 0;
  }
}

void ClientPreferences::ApplyLine(const std::string& line, bool& texture_filtering_seen, bool& bezel_brightness_seen) {
  std::istringstream in(line);
  std::string key;
  if (!(in >> key)) return;
  // Handled before the number is read, as its value is quoted text that may contain blanks.
  if (key == "display_device") {
    std::string id;
    if (in >> std::quoted(id)) display.displayId = std::move(id);
    return;
  }
  float v = 0;
  // A line without a finite number changes nothing. Ruling out NaN and infinity here matters to
  // the clamps below, which would let NaN through.
  if (!(in >> v) || !std::isfinite(v)) return;

  // `flag` takes any number but 0 as on, while `strict_flag` ignores all but 0 and 1: "hud 3"
  // switches the HUD on, "terrain_shading 3" leaves the field as it was.
  const auto flag = [&](bool& field) { field = v != 0; };
  const auto strict_flag = [&](bool& field) {
    if (v == 0 || v == 1) field = v == 1;
  };
  if (key == "volume") {
    SetVolume(v);
  } else if (key == "sensitivity") {
    // Sliding values out of range are pulled to the nearest end; settings with a fixed set of
    // choices ignore such a value instead.
    sensitivity = std::clamp(v, 0.1f, 4.0f);
  } else if (key == "vsync") {
    flag(vsync);
  } else if (key == "hud") {
    flag(hud);
  } else if (key == "radar_ranges") {
    flag(radar_ranges);
  } else if (key == "auto_level") {
    flag(auto_level);
  } else if (key == "mouse_invert") {
    flag(mouse_invert);
  } else if (key == "joystick_enabled") {
    flag(joystick_enabled);
  } else if (key == "joystick_invert") {
    flag(joystick_invert);
  } else if (key == "mouse_control") {
    flag(mouse_control);
  } else if (key == "terrain_seam_blending") {
    strict_flag(terrain_seam_blending);
  } else if (key == "terrain_shading") {
    strict_flag(terrain_shading);
  } else if (key == "legacy_present") {
    strict_flag(legacy_present);
  } else if (key == "static_lighting") {
    strict_flag(static_lighting);
  } else if (key == "palette_shading") {
    strict_flag(palette_shading);
  } else if (key == "dynamic_lighting") {
    strict_flag(dynamic_lighting);
  } else if (key == "joystick_sensitivity_x") {
    joystick_sensitivity_x = std::clamp(v, 0.0f, 2.0f);
  } else if (key == "joystick_sensitivity_y") {
    joystick_sensitivity_y = std::clamp(v, 0.0f, 2.0f);
  } else if (key == "mouse_x") {
    mouse_x = std::clamp(v, 0.0f, 2.0f);
  } else if (key == "mouse_y") {
    mouse_y = std::clamp(v, 0.0f, 2.0f);
  } else if (key == "brightness") {
    brightness = std::clamp(v, 0.0f, 2.0f);
  } else if (key == "visibility") {
    visibility = std::clamp(v, 0.0f, 1.0f);
  } else if (key == "model_lod") {
    if (IsOneOf(v, {0, 1, 2})) model_lod = static_cast<int>(v);
  } else if (key == "anisotropy") {
    if (IsOneOf(v, {0, 1, 2, 4, 8, 16})) anisotropy = static_cast<std::uint32_t>(v);
  } else if (key == "texture_filtering") {
    if (IsIntegerIn(v, 0, 2)) {
      texture_filtering = static_cast<int>(v);
      texture_filtering_seen = true;
    }
  } else if (key == "smooth_textures") {
    // An on/off form of texture_filtering, with on meaning 2. It gives way to a valid
    // texture_filtering line in either order: one before it sets the flag, one after it overwrites
    // the value.
    if (!texture_filtering_seen) texture_filtering = v != 0 ? 2 : 0;
  } else if (key == "render_resolution") {
    // 1 is accepted but stored as 0, so the field is set to 0 or 2 and no other value.
    if (IsIntegerIn(v, 0, 2)) render_resolution = v == 2 ? 2 : 0;
  } else if (key == "aspect_ratio") {
    if (IsIntegerIn(v, 0, 2)) aspect_ratio = static_cast<int>(v);
  } else if (key == "lobby_bezel") {
    // Works like smooth_textures: on becomes a brightness of 0.5, and a valid
    // lobby_bezel_brightness line wins wherever it stands.
    if (!bezel_brightness_seen && (v == 0 || v == 1)) lobby_bezel_brightness = v * 0.5f;
  } else if (key == "lobby_bezel_brightness") {
    if (v >= 0 && v <= 1) {
      lobby_bezel_brightness = v;
      bezel_brightness_seen = true;
    }
  } else if (key == "frame_rate_limit") {
    if (IsOneOf(v, {0, 60, 120, 144, 240})) frame_rate_limit = static_cast<int>(v);
  } else if (key == "display_mode") {
    if (IsIntegerIn(v, 0, 2)) display.mode = static_cast<std::int32_t>(v);
  } else if (key == "fullscreen_width") {
    if (IsIntegerIn(v, 640, 16384)) display.width = static_cast<std::int32_t>(v);
  } else if (key == "fullscreen_height") {
    if (IsIntegerIn(v, 480, 16384)) display.height = static_cast<std::int32_t>(v);
  } else if (key == "bandwidth") {
    // Clamped before the conversion, so a huge value cannot overflow it.
    bandwidth = static_cast<int>(std::trunc(std::clamp(v, 0.0f, 4.0f)));
  }
}

// The keys must match those in ApplyLine, or a saved value is not read back. Numbers are written
// with the stream's default six significant digits, so a smaller change leaves the text the same
// and does not count as a change in Save.
std::string ClientPreferences::Serialize() const {
  std::ostringstream out;
  const auto line = [&out](const char* key, const auto& value) { out << key << ' ' << value << '\n'; };
  const auto flag = [&out](const char* key, bool value) { out << key << ' ' << (value ? 1 : 0) << '\n'; };
  line("volume", Volume());
  line("sensitivity", sensitivity);
  // Writes the player's own choice when vsync is off for this run only, so the file does not take
  // over the forced value. The display mode below is treated alike.
  flag("vsync", player_vsync_.value_or(vsync));
  flag("hud", hud);
  flag("radar_ranges", radar_ranges);
  flag("auto_level", auto_level);
  flag("mouse_invert", mouse_invert);
  flag("joystick_enabled", joystick_enabled);
  flag("joystick_invert", joystick_invert);
  line("joystick_sensitivity_x", joystick_sensitivity_x);
  line("joystick_sensitivity_y", joystick_sensitivity_y);
  line("mouse_x", mouse_x);
  line("mouse_y", mouse_y);
  flag("mouse_control", mouse_control);
  line("brightness", brightness);
  line("visibility", visibility);
  line("bandwidth", bandwidth);
  line("texture_filtering", texture_filtering);
  line("render_resolution", render_resolution);
  flag("static_lighting", static_lighting);
  flag("palette_shading", palette_shading);
  flag("dynamic_lighting", dynamic_lighting);
  line("anisotropy", anisotropy);
  flag("terrain_shading", terrain_shading);
  flag("legacy_present", legacy_present);
  line("model_lod", model_lod);
  // A fixed line; ApplyLine has no case for this key and passes over it.
  out << "graphics_version 1\n";
  line("aspect_ratio", aspect_ratio);
  line("lobby_bezel_brightness", lobby_bezel_brightness);
  line("frame_rate_limit", frame_rate_limit);
  flag("terrain_seam_blending", terrain_seam_blending);
  line("display_mode", player_display_mode_.value_or(display.mode));
  // Quoting also escapes quotes and backslashes inside the id, which the matching read undoes.
  out << "display_device " << std::quoted(display.displayId) << '\n';
  line("fullscreen_width", display.width);
  line("fullscreen_height", display.height);
  if (!out) {
    throw std::runtime_error("Cannot save client settings to " + data::PathToUtf8(path_));
  }
  return out.str();
}

// A three-way merge of the last known text, the present values and the file. If vsync is unchanged
// here but another client wrote "vsync 0", that line stays; if hud was changed here, this client's
// line replaces the file's.
void ClientPreferences::Save() {
  if (storage_ == nullptr) throw std::logic_error("Client preferences have no storage to save to");
  const std::string new_text = Serialize();
  const auto base = ReadKeyValueText(last_saved_text_);
  const auto mine = ReadKeyValueText(new_text);
  storage_->Update(path_, [&](const std::string& current) {
    const auto disk = ReadKeyValueText(current);
    // Starts with all keys and loses those the file may keep. A key missing from the file stays
    // in, so it is written even when unchanged.
    auto rewrite = mine;
    for (const auto& [key, line] : mine) {
      const auto was = base.find(key);
      // Unchanged here since the last load or save: the file's line wins, so
      // another client's change to it survives.
      if (was != base.end() && was->second == line && disk.count(key) != 0) rewrite.erase(key);
    }
    std::string result;
    ForEachLine(current, [&](const std::string& line) {
      const std::string key = FirstToken(line);
      // Drops every line of a key about to be rewritten, duplicates included. Blank lines and keys
      // unknown to this class are kept.
      if (!key.empty() && rewrite.count(key) != 0) return;
      result += line;
      result += '\n';
    });
    // The rewritten lines go to the end in alphabetical order of their keys, the order of the map.
    for (const auto& [key, line] : rewrite) {
      result += line;
      result += '\n';
    }
    return result;
  });
  // Set only once Update has returned. If it throws, the changes still differ from the base and
  // the next Save tries them again.
  last_saved_text_ = new_text;
}

// Gives the values in force, so an overridden vsync or display mode appears as overridden. A new
// setting has to be added here and in Apply, and to outlast the run in ApplyLine and Serialize
// too.
ClientSettings ClientPreferences::Snapshot() const {
  ClientSettings s;
  s.help_level = help_level;
  s.show_ads = show_ads;
  s.bandwidth = bandwidth;
  s.tag_all_players = tag_all_players;
  s.auto_level = auto_level;
  s.texture_filtering = texture_filtering;
  s.static_lighting = static_lighting;
  s.palette_shading = palette_shading;
  s.dynamic_lighting = dynamic_lighting;
  s.terrain_shading = terrain_shading;
  s.legacy_present = legacy_present;
  s.model_lod = model_lod;
  s.anisotropy = anisotropy;
  s.render_resolution = render_resolution;
  s.aspect_ratio = aspect_ratio;
  s.lobby_bezel_brightness = lobby_bezel_brightness;
  s.vsync = vsync;
  s.terrain_seam_blending = terrain_seam_blending;
  s.frame_rate_limit = frame_rate_limit;
  s.display = display;
  s.brightness = brightness;
  s.visibility = visibility;
  s.game_volume = Volume();
  s.voice_volume = voice_volume;
  s.vad_level = vad_level;
  s.ava_level = ava_level;
  s.record_voice = record_voice;
  s.speaker_setup = speaker_setup;
  s.sound_override = sound_override;
  s.sound_debug = sound_debug;
  s.mouse_control = mouse_control;
  s.mouse_invert = mouse_invert;
  s.joystick_enabled = joystick_enabled;
  s.joystick_invert = joystick_invert;
  s.mouse_x = mouse_x;
  s.mouse_y = mouse_y;
  s.joystick_sensitivity_x = joystick_sensitivity_x;
  s.joystick_sensitivity_y = joystick_sensitivity_y;
  return s;
}

void ClientPreferences::Apply(const ClientSettings& s) {
  // Compared before the fields are assigned, while the old values are still there. A snapshot
  // handed back with vsync untouched keeps the remembered choice; one with vsync switched makes
  // the new value the one to save.
  if (s.vsync != vsync) player_vsync_.reset();
  if (s.display.mode != display.mode) player_display_mode_.reset();
  help_level = s.help_level;
  show_ads = s.show_ads;
  bandwidth = s.bandwidth;
  tag_all_players = s.tag_all_players;
  auto_level = s.auto_level;
  texture_filtering = s.texture_filtering;
  static_lighting = s.static_lighting;
  palette_shading = s.palette_shading;
  dynamic_lighting = s.dynamic_lighting;
  terrain_shading = s.terrain_shading;
  legacy_present = s.legacy_present;
  model_lod = s.model_lod;
  anisotropy = s.anisotropy;
  render_resolution = s.render_resolution;
  aspect_ratio = s.aspect_ratio;
  lobby_bezel_brightness = s.lobby_bezel_brightness;
  vsync = s.vsync;
  terrain_seam_blending = s.terrain_seam_blending;
  frame_rate_limit = s.frame_rate_limit;
  display = s.display;
  brightness = s.brightness;
  visibility = s.visibility;
  // Goes through SetVolume, which clamps it and passes it to the sound object. The other values
  // are copied as they come.
  SetVolume(s.game_volume);
  voice_volume = s.voice_volume;
  vad_level = s.vad_level;
  ava_level = s.ava_level;
  record_voice = s.record_voice;
  speaker_setup = s.speaker_setup;
  sound_override = s.sound_override;
  sound_debug = s.sound_debug;
  mouse_control = s.mouse_control;
  mouse_invert = s.mouse_invert;
  joystick_enabled = s.joystick_enabled;
  joystick_invert = s.joystick_invert;
  mouse_x = s.mouse_x;
  mouse_y = s.mouse_y;
  joystick_sensitivity_x = s.joystick_sensitivity_x;
  joystick_sensitivity_y = s.joystick_sensitivity_y;
}

std::map<std::string, std::string> ReadKeyValueText(const std::string& text) {
  std::map<std::string, std::string> result;
  ForEachLine(text, [&](const std::string& line) {
    const std::string key = FirstToken(line);
    // Keeps the whole line, key included, so that Save can write it back as it is. Of several
    // lines with one key the last wins.
    if (!key.empty()) result[key] = line;
  });
  return result;
}

// Fits a camera made for a 640 by 480 picture to another size. Both axes scale with the height, so
// nothing is stretched, and extra width is shared between left and right. At 1920 by 1080 the
// scale is 2.25: a centre of (330, 240) becomes (982.5, 540).
Camera ScaleCameraToViewport(const Camera& camera, std::uint32_t width, std::uint32_t height) {
  const double scale = static_cast<double>(height) / 480.0;
  Camera result = camera;
  result.focal = camera.focal * scale;
  result.centre_y = camera.centre_y * scale;
  result.centre_x = (camera.centre_x - 320.0) * static_cast<double>(height) / 480.0 + static_cast<double>(width) / 2.0;
  return result;
}

WorldSize WorldSizeForAspect(std::int32_t width, std::int32_t height, int render_resolution, int aspect_ratio) {
  // The aspect ratio counts only for render resolution 2, which fixes the height at 480; otherwise
  // the given size is used unchanged. 854 by 480 is about 16:9, 768 by 480 is 16:10 and 640 by 480
  // is 4:3.
  if (render_resolution != 2) return {width, height};
  if (aspect_ratio == 1) return {854, 480};
  if (aspect_ratio == 2) return {768, 480};
  return {640, 480};
}

}  // namespace quorvel::client
