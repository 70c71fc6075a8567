/*
 * Runs a paged, keyboard-driven menu that edits ClientSettings in place and paints itself in 640
 * by 480 coordinates. HandleInput rebuilds the current page's items from the settings, then moves
 * the selection, changes a value through Activate or StepValue, or passes the row to Enter, which
 * switches page or closes with a result code. Draw builds the same list again, so both work from
 * the same rows. Outside the root page rows are known only by index: the order in the item
 * builders must match the row numbers in Enter, Activate and StepValue. OpenRoot has to come
 * first, since a closed menu ignores input and draws nothing.
 */
#include "ui/game_menu.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui {
namespace {

// The sensitivities run from 0 to 2, so crossing the whole range takes 103 steps, the last one cut
// short by the clamp in StepSensitivity.
constexpr float kSensitivityStep = 0.0196f;
constexpr std::int32_t kFont = 2;

const char* OnOff(bool on) { return on ? "On" : "Off"; }
const char* YesNo(bool on) { return on ? "Yes" : "No"; }
const char* EnabledDisabled(bool on) { return on ? "Enabled" : "Disabled"; }

// The second modulo is needed because % keeps the sign of a negative value: Wrap(-1, 5) gives -1,
// then 4, then 4. The count must be above zero.
std::int32_t Wrap(std::int32_t value, std::int32_t count) { return ((value % count) + count) % count; }

/// The position of `value` in `list`; a value not in it counts as the first entry.
template <typename T, std::size_t N>
std::int32_t ListPosition(const T (&list)[N], T value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (list[i] == value) return static_cast<std::int32_t>(i);
  }
  return 0;
}

// Steps through the list with wrap-around and reports whether the value changed. A stored value
// outside the list is replaced by a neighbour of the first entry: a frame rate limit of 75 stepped
// right becomes 60, stepped left 240.
template <typename T, std::size_t N>
bool CycleList(const T (&list)[N], T& value, std::int32_t step) {
  const T next = list[Wrap(ListPosition(list, value) + step, static_cast<std::int32_t>(N))];
  if (next == value) return false;
  value = next;
  return true;
}

// Zero stands for no limit and is shown as "Off".
constexpr int kFrameRateLimits[] = {0, 60, 120, 144, 240};
// Zero is shown as "Preset"; the other entries are shown with an "x" behind them.
constexpr std::uint32_t kAnisotropies[] = {0, 1, 2, 4, 8, 16};
// Right steps Sharp, Smooth, Classic.
constexpr int kFilterCycle[] = {0, 2, 1};

// Width that goes with 480 lines: 854 for 16:9 (853.3 rounded up), 768 for 16:10, and 640 for 4:3
// or an unknown aspect.
int AspectWidth(int aspect) { return aspect == 1 ? 854 : aspect == 2 ? 768 : 640; }

// Returns a pointer into context.displays, so it holds only while that list is left unchanged.
// Callers must handle null, which means the list is empty.
const osk::renderer::DisplayInfo* SelectedDisplay(const ClientSettings& settings, const GameMenuContext& context) {
  if (context.displays.empty()) return nullptr;
  return &context.displays[osk::renderer::FindDisplay(context.displays, settings.display.displayId)];
}

// A stored width of 0 means the desktop size, so the text then shows the selected display's own
// desktop resolution after the word "Desktop", or the word alone when there is no display.
std::string FullscreenText(const ClientSettings& settings, const GameMenuContext& context) {
  if (settings.display.width != 0) {
    return FormatDisplayMode(PackDisplayMode(settings.display.width, settings.display.height));
  }
  const osk::renderer::DisplayInfo* display = SelectedDisplay(settings, context);
  if (display == nullptr) return "Desktop";
  return "Desktop " + FormatDisplayMode(PackDisplayMode(display->desktopWidth, display->desktopHeight));
}

// Two rows come and go with the context, which shifts the rows after them. Enter therefore matches
// this page by label, and a label changed here must be changed there too.
void RootItems(std::vector<MenuItem>& items, const GameMenuContext& context) {
  AddMenuItem(items, "Help", true);
  AddMenuItem(items, "Options", true);
  AddMenuItem(items, "Message of the Day", context.ready);
  if (context.connected) AddMenuItem(items, "Connect to Server", true);
  if (context.restart_offered) AddMenuItem(items, "Restart to Update", true);
  AddMenuItem(items, "Quit Game", true);
}

// The row order is fixed: Enter opens pages from rows 5 to 7 and switches team from row 8, while
// Activate handles rows 3 and 4. A row that does not apply is disabled, not left out, so the
// numbers hold.
void OptionsItems(std::vector<MenuItem>& items, const ClientSettings& s, const GameMenuContext& context) {
  static const char* const kBandwidth[] = {"Minimal (everyone)", "Normal (everyone)", "Extended (donors and up)",
                                           "High (supporters and up)", "Max (sustainers and up)"};
  AddMenuSlider(items, "Help level", static_cast<float>(s.help_level) / 3.0f, context.help_level, kMenuItemSlider);
  AddMenuValueItem(items, "Show Adz",
                   s.show_ads != 0 ? "On"
                   : context.donor ? "Off"
                                   : "Off - for donors only",
                   context.show_ads);
  AddMenuValueItem(items, "Tag all players", YesNo(s.tag_all_players), context.tag_all_players);
  AddMenuValueItem(items, "Autoleveling", EnabledDisabled(s.auto_level), true);
  // The stored number may lie outside the table, so it is clamped before it is used as an index;
  // the other name tables on these pages are read the same way.
  AddMenuValueItem(items, "Bandwidth", kBandwidth[std::clamp(s.bandwidth, 0, 4)], true);
  AddMenuItem(items, "Configure graphics", true);
  AddMenuItem(items, "Configure controls", true);
  AddMenuItem(items, "Configure sound", true);
  AddMenuItem(items, "Try to switch team", context.ready && context.team_chosen);
}

void GraphicsItems(std::vector<MenuItem>& items, const ClientSettings& s, const GameMenuContext& context) {
  static const char* const kFilters[] = {"Sharp", "Classic", "Smooth"};
  static const char* const kModes[] = {"Windowed", "Borderless Windowed", "Fullscreen"};
  static const char* const kAspects[] = {"4:3 (Classic)", "16:9", "16:10"};
  const bool has_display = !context.displays.empty();
  const osk::renderer::DisplayInfo* display = SelectedDisplay(s, context);
  // Brightness is stored from 0 to 2 and the slider takes 0 to 1, hence the halving.
  AddMenuSlider(items, "Brightness", s.brightness / 2.0f, true, kMenuItemSlider);
  AddMenuSlider(items, "Visibility Level", s.visibility, true, kMenuItemSlider);
  AddMenuValueItem(items, "Texture Filtering", kFilters[std::clamp(s.texture_filtering, 0, 2)], true);
  AddMenuValueItem(items, "Render Resolution",
                   s.render_resolution == 2 ? "Classic " + std::to_string(AspectWidth(s.aspect_ratio)) + "x480"
                                            : std::string("Native"),
                   true);
  AddMenuValueItem(items, "VSync", OnOff(s.vsync), true);
  AddMenuValueItem(items, "Frame Rate Limit", s.frame_rate_limit == 0 ? "Off" : std::to_string(s.frame_rate_limit),
                   true);
  AddMenuValueItem(items, "Display Mode", kModes[std::clamp(s.display.mode, 0, 2)], has_display);
  // A display can be picked only in the two non-windowed modes, and a resolution only in mode 2,
  // fullscreen. The rows stay listed in the other modes so that later row numbers do not move.
  AddMenuValueItem(items, "Display", display != nullptr ? display->label : "Unavailable",
                   has_display && s.display.mode != 0);
  AddMenuValueItem(items, "Fullscreen Resolution", FullscreenText(s, context), has_display && s.display.mode == 2);
  AddMenuValueItem(items, "Aspect Ratio", kAspects[std::clamp(s.aspect_ratio, 0, 2)], true);
  AddMenuSlider(items, "Bezel Brightness", s.lobby_bezel_brightness, true, kMenuItemSlider);
  AddMenuItem(items, "Terrain and lighting", true);
}

void SoundItems(std::vector<MenuItem>& items, const ClientSettings& s, const GameMenuContext& context) {
  static const char* const kSpeakers[] = {"Mono", "Stereo", "Headphones", "Quad", "Dolby Digital", "Surround"};
  static const char* const kOverrides[] = {"Use Hardware", "Use Software", "Use Software (good HRTF)",
                                           "Use Software (full HRTF)"};
  // The label changes only at exactly zero. The comparison works for the volume because StepOnGrid
  // computes its lowest position as 0 times the scale, which is exactly 0.
  AddMenuSlider(items, s.game_volume == 0.0f ? "Bypassing Sound" : "Game Volume", s.game_volume, true, kMenuItemSlider);
  AddMenuSlider(items, s.voice_volume == 0.0f ? "No Chat Data" : "Voice Volume", s.voice_volume, context.voice,
                kMenuItemSlider);
  AddMenuSlider(items, s.vad_level == 0.0f ? "NO VAD" : "VAD Level", s.vad_level, context.voice, kMenuItemSlider);
  AddMenuSlider(items, s.ava_level == 0.0f ? "NO AVA" : "AVA Level", s.ava_level, context.voice, kMenuItemSlider);
  AddMenuValueItem(items, "Record Voice", OnOff(s.record_voice != 0), context.voice);
  AddMenuValueItem(items, "Speaker Setup", kSpeakers[std::clamp(s.speaker_setup, 0, 5)], context.speaker_setup);
  AddMenuValueItem(items, "Sound Driver", context.audio_driver, context.sound_driver);
  AddMenuValueItem(items, "Override", kOverrides[std::clamp(s.sound_override, 0, 3)], context.audio_override);
  AddMenuValueItem(items, "Debug", EnabledDisabled(s.sound_debug), context.audio_debug);
}

void ControlsItems(std::vector<MenuItem>& items, const ClientSettings& s) {
  AddMenuValueItem(items, "Mouse Control", EnabledDisabled(s.mouse_control), true);
  // Sensitivities are stored from 0 to 2 and halved for the bar. Their item kind differs from the
  // plain sliders, but Draw paints both alike.
  AddMenuSlider(items, "Mouse: X Sensitivity", s.mouse_x / 2.0f, true, kMenuItemSensitivity);
  AddMenuSlider(items, "Mouse: Y Sensitivity", s.mouse_y / 2.0f, true, kMenuItemSensitivity);
  AddMenuValueItem(items, "Mouse: Invert Y axis", YesNo(s.mouse_invert), true);
  AddMenuValueItem(items, "Joystick Enabled:", YesNo(s.joystick_enabled), true);
  AddMenuSlider(items, "Joystick: X Sensitivity", s.joystick_sensitivity_x / 2.0f, true, kMenuItemSensitivity);
  AddMenuSlider(items, "Joystick: Y Sensitivity", s.joystick_sensitivity_y / 2.0f, true, kMenuItemSensitivity);
  AddMenuValueItem(items, "Joystick: Invert Y axis", YesNo(s.joystick_invert), true);
}

void TerrainItems(std::vector<MenuItem>& items, const ClientSettings& s, const GameMenuContext& context) {
  static const char* const kDetail[] = {"Full", "Balanced", "Performance"};
  const bool shading = s.terrain_shading;
  // The first three rows depend on terrain shading and are disabled without it. The shading row
  // itself stays enabled, or it could not be turned on again.
  AddMenuValueItem(items, "Static Terrain Lighting", OnOff(s.static_lighting), shading);
  AddMenuValueItem(items, "Palette Shading", s.palette_shading ? "Classic" : "RGB", shading);
  AddMenuValueItem(items, "Dynamic Lighting", OnOff(s.dynamic_lighting), shading);
  std::string anisotropy = "Unavailable";
  if (context.renderer_not_d3d9) anisotropy = s.anisotropy == 0 ? "Preset" : std::to_string(s.anisotropy) + "x";
  // Anisotropy can be changed only when the renderer is not D3D9 and the texture filter is not 1,
  // "Classic".
  AddMenuValueItem(items, "Terrain Anisotropy", anisotropy, context.renderer_not_d3d9 && s.texture_filtering != 1);
  AddMenuValueItem(items, "Terrain Shading", OnOff(s.terrain_shading), true);
  AddMenuValueItem(items, "Presentation (restart)",
                   context.renderer_is_d3d11 ? (s.legacy_present ? "Legacy" : "Automatic") : "Automatic",
                   context.renderer_is_d3d11);
  AddMenuValueItem(items, "Model Detail (LOD)", kDetail[std::clamp(s.model_lod, 0, 2)], true);
  AddMenuValueItem(items, "Terrain Seam Blending", OnOff(s.terrain_seam_blending), context.renderer_not_d3d9);
}

// The result is always true because a flip always changes the setting; callers pass it on as
// "setting changed".
bool Toggle(bool& flag) {
  flag = !flag;
  return true;
}

// Wrapping also brings a stored value from outside 0 to 2 back into range: 5 stepped right gives
// 6, which wraps to 0.
bool CycleThree(int& value, std::int32_t step) {
  const int next = Wrap(value + step, 3);
  if (next == value) return false;
  value = next;
  return true;
}

// Moves to the next or previous display and drops the chosen fullscreen size, since the new
// display may not offer it. The whole selection is compared with its earlier state, so with a
// single display the step still counts as a change if it cleared a size.
bool StepDisplay(ClientSettings& s, const GameMenuContext& context, std::int32_t step) {
  if (context.displays.empty()) return false;
  const auto count = static_cast<std::int32_t>(context.displays.size());
  const auto current = static_cast<std::int32_t>(osk::renderer::FindDisplay(context.displays, s.display.displayId));
  const osk::renderer::DisplayInfo& next = context.displays[static_cast<std::size_t>(Wrap(current + step, count))];
  const osk::renderer::DisplaySelection before = s.display;
  s.display.displayId = next.id;
  s.display.width = 0;
  s.display.height = 0;
  return !(s.display == before);
}

// Position 0 is the desktop size, position i the display's mode i - 1.
bool StepFullscreenSize(ClientSettings& s, const GameMenuContext& context, std::int32_t step) {
  const osk::renderer::DisplayInfo* display = SelectedDisplay(s, context);
  if (display == nullptr) return false;
  const auto count = static_cast<std::int32_t>(display->modes.size()) + 1;
  // A stored size that the display does not list leaves the position at 0, so stepping starts from
  // the desktop size.
  std::int32_t position = 0;
  if (s.display.width != 0) {
    for (std::size_t i = 0; i < display->modes.size(); ++i) {
      if (display->modes[i].width == s.display.width && display->modes[i].height == s.display.height) {
        position = static_cast<std::int32_t>(i) + 1;
      }
    }
  }
  // The desktop entry is part of the cycle: with three modes the count is 4, and a left step from
  // position 0 wraps to 3, which is modes[2].
  const std::int32_t next = Wrap(position + step, count);
  const osk::renderer::DisplayMode mode =
      next == 0 ? osk::renderer::DisplayMode{} : display->modes[static_cast<std::size_t>(next - 1)];
  if (mode.width == s.display.width && mode.height == s.display.height) return false;
  s.display.width = mode.width;
  s.display.height = mode.height;
  return true;
}

// Adds a fixed step instead of snapping to a grid, so a value keeps its offset until it meets an
// end: 1.0 becomes 1.0196, and 1.9992 is held at 2.0. At an end it returns false.
bool StepSensitivity(float& value, std::int32_t step) {
  const float next = std::clamp(value + static_cast<float>(step) * kSensitivityStep, 0.0f, 2.0f);
  if (next == value) return false;
  value = next;
  return true;
}

}  // namespace

void AddMenuItem(std::vector<MenuItem>& items, std::string label, bool enabled) {
  items.push_back({std::move(label), {}, kMenuItemPlain, enabled, 0.0f});
}

void AddMenuValueItem(std::vector<MenuItem>& items, std::string label, std::string value, bool enabled) {
  items.push_back({std::move(label), std::move(value), kMenuItemValue, enabled, 0.0f});
}

// Expects a value already scaled to 0 to 1 and clamps anything beyond, so an out-of-range setting
// shows as an empty or full bar while the setting itself is untouched.
void AddMenuSlider(std::vector<MenuItem>& items, std::string label, float value, bool enabled, std::int32_t kind) {
  // NaN shows as an empty bar rather than reaching the pixel arithmetic.
  const float shown = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
  items.push_back({std::move(label), {}, kind, enabled, shown});
}

// The width sits in the low 32 bits and the height in the high 32: (1080 << 32) | 1920 gives
// "1920x1080".
std::string FormatDisplayMode(std::uint64_t mode) {
  const auto width = static_cast<std::int32_t>(static_cast<std::uint32_t>(mode & 0xFFFFFFFFu));
  const auto height = static_cast<std::int32_t>(static_cast<std::uint32_t>(mode >> 32));
  return std::to_string(width) + "x" + std::to_string(height);
}

// Snaps the value to the nearest of n + 1 even positions from 0 to scale, then moves by step. With
// n = 20 and scale 2, 1.04 is position 10.4, rounds to 10, steps to 11 and becomes 1.1. Working
// from whole positions keeps rounding errors from adding up over many steps.
bool StepOnGrid(float& value, std::int32_t step, std::int32_t n, float scale) {
  const float position = value / scale * static_cast<float>(n);
  // A value off any grid (NaN, infinite) starts from the grid's low end.
  const long nearest = std::isfinite(position) ? std::lround(std::clamp(position, -1.0e6f, 1.0e6f)) : 0;
  // The clamp makes a further step at either end yield the same value, which the check below
  // reports as no change; RepeatHeldKey relies on that to stop.
  const long k = std::clamp<long>(nearest + step, 0, n);
  const float next = static_cast<float>(k) * scale / static_cast<float>(n);
  if (next == value) return false;
  value = next;
  return true;
}

const char* MenuPageName(std::int32_t page) {
  switch (page) {
    case kMenuRoot:
      return "menu-root";
    case kMenuOptions:
      return "menu-options";
    case kMenuGraphics:
      return "menu-graphics";
    case kMenuSound:
      return "menu-sound";
    case kMenuControls:
      return "menu-controls";
    default:
      return "menu-terrain";
  }
}

// Forgets which arrow keys are down and stops the repeat. Moving the selection, changing page,
// closing and losing focus all need this, or a held key would go on stepping whatever row is
// selected next.
void GameMenu::ClearHeld() {
  left_held_ = false;
  right_held_ = false;
  repeat_direction_ = 0;
  next_repeat_ms_ = 0;
}

void GameMenu::Reset() {
  open_ = false;
  ClearHeld();
}

// Only the page is set, not the selected rows, so a page comes back with the row it had before.
void GameMenu::OpenRoot() {
  open_ = true;
  focused_ = true;
  page_ = kMenuRoot;
  ClearHeld();
}

void GameMenu::ChangePage(std::int32_t page) {
  page_ = page;
  ClearHeld();
}

// Closes first and leaves the action to the caller, which learns from the result code what was
// chosen.
GameMenuResult GameMenu::Close(std::int32_t result) {
  open_ = false;
  ClearHeld();
  return {result, kMenuCueActivated};
}

std::vector<MenuItem> GameMenu::BuildItems(const ClientSettings& settings, const GameMenuContext& context) const {
  std::vector<MenuItem> items;
  switch (page_) {
    case kMenuRoot:
      RootItems(items, context);
      break;
    case kMenuOptions:
      OptionsItems(items, settings, context);
      break;
    case kMenuGraphics:
      GraphicsItems(items, settings, context);
      break;
    case kMenuSound:
      SoundItems(items, settings, context);
      break;
    case kMenuControls:
      ControlsItems(items, settings);
      break;
    default:
      TerrainItems(items, settings, context);
      break;
  }
  return items;
}

// Reads the selected row without a range check; HandleInput has made that check before calling.
// Rows that neither open a page nor close the menu, such as switches and sliders, end in the
// refused cue, because Left and Right change those.
GameMenuResult GameMenu::Enter(const std::vector<MenuItem>& items) {
  const std::int32_t row = SelectedRow();
  const MenuItem& item = items[static_cast<std::size_t>(row)];
  if (!item.enabled) return {kMenuNothing, kMenuCueRefused};
  switch (page_) {
    case kMenuRoot:
      if (item.label == "Options") {
        ChangePage(kMenuOptions);
        return {kMenuNothing, kMenuCueActivated};
      }
      if (item.label == "Help") return Close(kMenuHelp);
      if (item.label == "Message of the Day") return Close(kMenuMessageOfTheDay);
      if (item.label == "Connect to Server") return Close(kMenuConnect);
      if (item.label == "Restart to Update") return Close(kMenuRestartToUpdate);
      if (item.label == "Quit Game") return Close(kMenuQuit);
      break;
    case kMenuOptions:
      if (row >= 5 && row <= 7) {
        ChangePage(row == 5 ? kMenuGraphics : row == 6 ? kMenuControls : kMenuSound);
        return {kMenuNothing, kMenuCueActivated};
      }
      if (row == 8) return Close(kMenuSwitchTeam);
      break;
    case kMenuGraphics:
      if (row == 11) {
        ChangePage(kMenuTerrain);
        return {kMenuNothing, kMenuCueActivated};
      }
      break;
    default:
      break;
  }
  return {kMenuNothing, kMenuCueRefused};
}

GameMenuResult GameMenu::HandleInput(const UiEvent& e, ClientSettings& settings, const GameMenuContext& context,
                                     std::uint64_t clock_ms) {
  if (!open_) return {};
  // Repeats that are due run before the event is looked at, so steps earned up to this moment
  // still go to the old row even if the event releases the key, moves the selection or takes the
  // focus away.
  if (focused_ && repeat_direction_ != 0) RepeatHeldKey(settings, clock_ms);
  if (e.kind == UiEventKind::kFocus) {
    focused_ = e.focus;
    if (!focused_) ClearHeld();
    return {};
  }
  if (!focused_ || e.kind != UiEventKind::kKey) return {};
  // Escape closes the menu from whichever page is showing; it does not go back one page.
  // Auto-repeats of the key are ignored.
  if (e.key == kUiKeyEscape && e.down && !e.repeat) {
    open_ = false;
    ClearHeld();
    return {kMenuClosed, kMenuCueClosed};
  }
  const std::vector<MenuItem> items = BuildItems(settings, context);
  const auto count = static_cast<std::int32_t>(items.size());
  if ((e.key == kUiKeyUp || e.key == kUiKeyDown) && e.down) {
    ClearHeld();
    // Up from row 0 lands on the last row. Disabled rows can be selected too. Each page has some
    // unconditional rows, so count is never zero here.
    SelectedRow() = Wrap(SelectedRow() + (e.key == kUiKeyUp ? -1 : 1), count);
    return {kMenuNothing, kMenuCueMoved};
  }
  const std::int32_t row = SelectedRow();
  // The root page can lose a row between two events, which may leave the remembered row past the
  // end. Up and Down are handled above this check, and their wrap brings the row back into range.
  if (row < 0 || row >= count) return {};
  const MenuItem& item = items[static_cast<std::size_t>(row)];
  if (e.key == kUiKeyLeft || e.key == kUiKeyRight) {
    const std::int32_t step = e.key == kUiKeyLeft ? -1 : 1;
    bool& held = step < 0 ? left_held_ : right_held_;
    const bool other_held = step < 0 ? right_held_ : left_held_;
    // Releases are handled before the enabled check, so a key is let go even if its row has been
    // disabled meanwhile. If the opposite arrow is still down, the repeat turns to that direction
    // after a fresh delay.
    if (!e.down) {
      held = false;
      if (repeat_direction_ == step) {
        repeat_direction_ = other_held ? -step : 0;
        next_repeat_ms_ = clock_ms + kRepeatDelayMs;
      }
      return {};
    }
    if (!item.enabled) return {};
    // Value rows pass the keyboard's own auto-repeat on, and Activate decides by page and row
    // whether to accept it.
    if (item.kind == kMenuItemPlain || item.kind == kMenuItemValue) {
      return Activate(settings, context, step, e.repeat) ? GameMenuResult{kMenuSettingChanged, kMenuCueMoved}
                                                         : GameMenuResult{};
    }
    // Sliders ignore the keyboard's auto-repeat and use the menu's own timer: one step at once,
    // the next after kRepeatDelayMs, then one each kRepeatIntervalMs.
    if (e.repeat || held) return {};
    held = true;
    repeat_direction_ = step;
    next_repeat_ms_ = clock_ms + kRepeatDelayMs;
    return StepValue(settings, step) ? GameMenuResult{kMenuSettingChanged, kMenuCueMoved} : GameMenuResult{};
  }
  if (e.key == kUiKeyEnter && e.down && !e.repeat) return Enter(items);
  return {};
}

void GameMenu::RepeatHeldKey(ClientSettings& settings, std::uint64_t clock_ms) {
  if (!open_ || !focused_ || repeat_direction_ == 0 || clock_ms < next_repeat_ms_) return;
  // Catches up on the steps that fell due since the last call. If the clock is 2.5 intervals past
  // the deadline, n is 3.
  const std::uint64_t n = (clock_ms - next_repeat_ms_) / kRepeatIntervalMs + 1;
  for (std::uint64_t i = 0; i < n; ++i) {
    // No change means the value has reached its end, so the remaining steps would do nothing.
    if (!StepValue(settings, repeat_direction_)) break;
  }
  // The deadline moves by whole intervals from its old place, not from the clock, so late calls do
  // not slow the rate. In the example of 2.5 intervals it ends up half an interval ahead.
  next_repeat_ms_ += kRepeatIntervalMs * n;
}

// Changes the selected value row by one step and tells whether a setting changed. Graphics and
// Terrain refuse auto-repeats altogether, so a held key does not race through display modes. Pages
// without a case here change nothing.
bool GameMenu::Activate(ClientSettings& s, const GameMenuContext& context, std::int32_t step, bool repeat) {
  const std::int32_t row = SelectedRow();
  switch (page_) {
    case kMenuOptions:
      if (row == 3) return Toggle(s.auto_level);
      if (row == 4 && !repeat) {
        // The stored value is clamped before the step, so 9 counts as 4 and a right step wraps to
        // 0.
        const int next = Wrap(std::clamp(s.bandwidth, 0, 4) + step, 5);
        if (next == s.bandwidth) return false;
        s.bandwidth = next;
        return true;
      }
      return false;
    case kMenuGraphics:
      if (repeat) return false;
      switch (row) {
        case 2:
          return CycleList(kFilterCycle, s.texture_filtering, step);
        case 3:
          // There are only two states, so both directions do the same; any value other than 2
          // counts as native and becomes 2.
          s.render_resolution = s.render_resolution == 2 ? 0 : 2;
          return true;
        case 4:
          return Toggle(s.vsync);
        case 5:
          return CycleList(kFrameRateLimits, s.frame_rate_limit, step);
        case 6:
          return !context.displays.empty() && CycleThree(s.display.mode, step);
        case 7:
          return StepDisplay(s, context, step);
        case 8:
          return StepFullscreenSize(s, context, step);
        case 9:
          return CycleThree(s.aspect_ratio, step);
        default:
          return false;
      }
    case kMenuControls:
      switch (row) {
        case 0:
          return Toggle(s.mouse_control);
        case 3:
          return Toggle(s.mouse_invert);
        case 4:
          return Toggle(s.joystick_enabled);
        case 7:
          return Toggle(s.joystick_invert);
        default:
          return false;
      }
    case kMenuTerrain:
      if (repeat) return false;
      switch (row) {
        case 0:
          return Toggle(s.static_lighting);
        case 1:
          return Toggle(s.palette_shading);
        case 2:
          return Toggle(s.dynamic_lighting);
        case 3:
          return CycleList(kAnisotropies, s.anisotropy, step);
        case 4:
          return Toggle(s.terrain_shading);
        case 5:
          return Toggle(s.legacy_present);
        case 6:
          return CycleThree(s.model_lod, step);
        case 7:
          return Toggle(s.terrain_seam_blending);
        default:
          return false;
      }
    default:
      return false;
  }
}

// Moves the selected slider by one step and returns false when it did not move. It serves both the
// first key press and the timed repeats, so the two always step alike.
bool GameMenu::StepValue(ClientSettings& s, std::int32_t step) {
  const std::int32_t row = SelectedRow();
  switch (page_) {
    case kMenuControls:
      if (row == 1) return StepSensitivity(s.mouse_x, step);
      if (row == 2) return StepSensitivity(s.mouse_y, step);
      if (row == 5) return StepSensitivity(s.joystick_sensitivity_x, step);
      if (row == 6) return StepSensitivity(s.joystick_sensitivity_y, step);
      return false;
    case kMenuGraphics:
      // The third argument is the number of steps from end to end: brightness moves by 0.1,
      // visibility by a ninth, bezel brightness by 0.05 and game volume by 0.02.
      if (row == 0) return StepOnGrid(s.brightness, step, 20, 2.0f);
      if (row == 1) return StepOnGrid(s.visibility, step, 9, 1.0f);
      if (row == 10) return StepOnGrid(s.lobby_bezel_brightness, step, 20, 1.0f);
      return false;
    case kMenuSound:
      if (row == 0) return StepOnGrid(s.game_volume, step, 50, 1.0f);
      return false;
    default:
      return false;
  }
}

void DrawMenuSlider(UiCanvas& canvas, UiAssets& assets, std::int32_t x, std::int32_t y, float value, bool highlighted,
                    bool enabled) {
  const float shade = enabled ? 1.0f : 0.3f;
  const data::Bitmap& frame = assets.ImageOrEmpty("menubar");
  const data::Bitmap& fill = assets.ImageOrEmpty(highlighted ? "bluebar_hi" : "bluebar_lo");
  const data::Bitmap& notch = assets.ImageOrEmpty(highlighted ? "barnotch_hi" : "barnotch_lo");
  const auto width = [](const data::Bitmap& b) { return static_cast<std::int32_t>(b.levels.at(0).width); };
  const auto height = [](const data::Bitmap& b) { return static_cast<std::int32_t>(b.levels.at(0).height); };
  canvas.DrawImage(frame, x, y, 0, shade, kUiImageCornerKey);
  // Centres the fill inside the frame, so the two images may differ in size.
  const std::int32_t fx = x + (width(frame) - width(fill)) / 2;
  const std::int32_t fy = y + (height(frame) - height(fill)) / 2;
  // The x position where the filled part stops: a fill 200 wide starting at 100 with value 0.25
  // ends at 150.
  const std::int32_t end = fx + static_cast<std::int32_t>(static_cast<float>(width(fill)) * value);
  {
    UiClipScope scope(canvas);
    const UiRect clip = canvas.Clip();
    // The fill is drawn whole and cut off by the clip, which keeps its pattern in place as the
    // value moves. Intersecting with the present clip keeps the bar inside the limits set by the
    // caller. The block ends the scope before the notch, which reaches past the end point.
    canvas.SetClip(
        {std::max(clip.x0, fx), std::max(clip.y0, fy), std::min(clip.x1, end), std::min(clip.y1, fy + height(fill))});
    canvas.DrawImage(fill, fx, fy, 0, shade, kUiImageCornerKey);
  }
  canvas.DrawImage(notch, end - width(notch) / 2, y + height(frame) / 2 - height(notch) / 2, 0, shade,
                   kUiImageCornerKey);
}

void GameMenu::Draw(UiCanvas& canvas, UiAssets& assets, const ClientSettings& settings, const GameMenuContext& context,
                    bool shade_behind) const {
  if (!open_) return;
  const std::vector<MenuItem> items = BuildItems(settings, context);
  const auto n = static_cast<std::int32_t>(items.size());
  const UiGlyphSize cell = assets.GlyphSizeOrZero(kFont);
  const std::int32_t cw = cell.width;
  const std::int32_t ch = cell.height;
  if (shade_behind) canvas.ShadeRect({0, 0, 639, 479}, 0.2f);
  // Short pages are placed by the second formula, while long ones are moved up so that the last
  // row's text ends at y 470. With a glyph height of 16, 5 rows give min(334, 222) = 222, and 12
  // rows give min(131, 134) = 131.
  const std::int32_t top = std::min(466 - (ch + 13) * (n - 1) - ch, (489 - n * (ch + 9)) / 2 + 40);
  std::size_t longest = 0;
  for (const MenuItem& item : items) longest = std::max(longest, item.label.size());
  const data::Bitmap& arrow_hi = assets.ImageOrEmpty("arrow_hi");
  const data::Bitmap& arrow_lo = assets.ImageOrEmpty("arrow_lo");
  // Values start in one column to the right of the longest label on the page, so the column moves
  // when the labels change.
  const std::int32_t value_x =
      cw * static_cast<std::int32_t>(longest) + static_cast<std::int32_t>(arrow_hi.levels.at(0).width) + 62;
  const std::uint8_t disabled = UiColorRamp(canvas.Palette(), 1, 0.35);
  const std::int32_t selected = selected_[static_cast<std::size_t>(page_)];
  for (std::int32_t i = 0; i < n; ++i) {
    const MenuItem& item = items[static_cast<std::size_t>(i)];
    const std::int32_t y = top + 4 + i * (ch + 13);
    const bool is_selected = i == selected;
    if (is_selected) {
      const data::Bitmap& arrow = item.enabled ? arrow_hi : arrow_lo;
      // The arrow's right edge stays at x 38 whatever its width, leaving 16 pixels before the
      // label.
      canvas.DrawImage(arrow, 38 - static_cast<std::int32_t>(arrow.levels.at(0).width), y - 10, 0, 1.0f,
                       kUiImageCornerKey);
    }
    // A copy in colour 0, shifted by 3 and 2 pixels, forms the label's shadow. It must be drawn
    // first so that the label covers it.
    canvas.DrawColoredText(assets, kFont, 57, y + 2, item.label, 0);
    if (item.enabled) {
      canvas.DrawShadedText(assets, kFont, 54, y, item.label, is_selected ? 2.0f : 0.75f);
    } else {
      canvas.DrawColoredText(assets, kFont, 54, y, item.label, disabled);
    }
    if (item.kind == kMenuItemValue) {
      if (item.enabled) {
        canvas.DrawShadedText(assets, kFont, value_x, y, item.value, is_selected ? 1.0f : 0.7f);
      } else {
        canvas.DrawColoredText(assets, kFont, value_x, y, item.value, disabled);
      }
    } else if (item.kind == kMenuItemSlider || item.kind == kMenuItemSensitivity) {
      DrawMenuSlider(canvas, assets, value_x, y, item.slider_value, is_selected, item.enabled);
    }
  }
  const std::int32_t cw0 = assets.GlyphSizeOrZero(0).width;
  const auto length = static_cast<std::int32_t>(context.version_label.size());
  // The box grows leftwards with the label and leaves 5 pixels on both sides: 10 characters of
  // width 6 give a box from 555 to 625 and text from 560 to 620.
  canvas.ShadeRect({615 - length * cw0, 457, 625, 465}, 0.7f);
  canvas.DrawColoredText(assets, 0, 620 - length * cw0, 458, context.version_label, 1);
}

}  // namespace quorvel::client::ui
