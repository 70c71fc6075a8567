#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "renderer/display_selection.h"
#include "settings/client_settings.h"
#include "ui/ui_event.h"

namespace quorvel::client::ui {

class UiAssets;
class UiCanvas;

enum MenuPage : std::int32_t {
  kMenuRoot = 0,
  kMenuOptions = 1,
  kMenuGraphics = 2,
  kMenuSound = 3,
  kMenuControls = 4,
  kMenuTerrain = 5,
};
inline constexpr std::int32_t kMenuPageCount = 6;

enum MenuItemKind : std::int32_t {
  kMenuItemPlain = 0,
  kMenuItemSlider = 1,
  kMenuItemValue = 2,
  kMenuItemSensitivity = 3,  // a slider too
};

/// One row of a page, built afresh for every draw and every input event.
struct MenuItem {
  std::string label;
  std::string value;
  std::int32_t kind = kMenuItemPlain;
  bool enabled = true;
  float slider_value = 0.0f;
};

/// What the menu reads of the running client; filled anew for every use.
struct GameMenuContext {
  bool reserved = false;
  bool renderer_not_d3d9 = true;
  bool renderer_is_d3d11 = true;
  bool ready = false;
  bool team_chosen = false;
  // Rows of services this client does not offer; always false, so they show disabled.
  bool donor = false;
  bool help_level = false;
  bool show_ads = false;
  bool tag_all_players = false;
  bool voice = false;
  bool sound_driver = false;
  bool speaker_setup = false;
  bool audio_override = false;
  bool audio_debug = false;
  bool restart_offered = false;
  bool connected = false;
  std::string audio_driver = "XAudio2";
  std::vector<osk::renderer::DisplayInfo> displays;
  std::string version_label;  // printed at the bottom right
};

enum GameMenuAction : std::int32_t {
  kMenuNothing = 0,
  kMenuClosed = 1,
  kMenuHelp = 2,
  kMenuMessageOfTheDay = 3,
  kMenuQuit = 4,
  kMenuSwitchTeam = 5,
  kMenuSettingChanged = 6,
  kMenuRestartToUpdate = 7,
  kMenuConnect = 8,
};

enum GameMenuCue : std::int32_t {
  kMenuCueNone = 0,
  kMenuCueMoved = 1,
  kMenuCueActivated = 2,
  kMenuCueRefused = 3,
  kMenuCueClosed = 4,
};

struct GameMenuResult {
  std::int32_t result = kMenuNothing;
  std::int32_t cue = kMenuCueNone;
  bool operator==(const GameMenuResult&) const = default;
};

/// The escape menu: a root page of actions and five option pages on which the
/// keyboard edits a `ClientSettings` copy. It never touches files, the window
/// or the connection; the frame applies and acts on what it hands back.
class GameMenu {
 public:
  static constexpr std::uint64_t kRepeatDelayMs = 450;
  static constexpr std::uint64_t kRepeatIntervalMs = 40;

  void Reset();
  void OpenRoot();

  bool IsOpen() const { return open_; }
  bool IsFocused() const { return focused_; }
  std::int32_t Page() const { return page_; }
  std::int32_t Selected(std::int32_t page) const { return selected_.at(static_cast<std::size_t>(page)); }
  std::int32_t RepeatDirection() const { return repeat_direction_; }

  std::vector<MenuItem> BuildItems(const ClientSettings& settings, const GameMenuContext& context) const;
  GameMenuResult HandleInput(const UiEvent& e, ClientSettings& settings, const GameMenuContext& context,
                             std::uint64_t clock_ms);
  void RepeatHeldKey(ClientSettings& settings, std::uint64_t clock_ms);
  void Draw(UiCanvas& canvas, UiAssets& assets, const ClientSettings& settings, const GameMenuContext& context,
            bool shade_behind) const;

  /// The left/right change of a plain or value row; true when something changed.
  bool Activate(ClientSettings& settings, const GameMenuContext& context, std::int32_t step, bool repeat);
  /// The change of a slider row; true when the stored value changed.
  bool StepValue(ClientSettings& settings, std::int32_t step);

 private:
  void ClearHeld();
  std::int32_t& SelectedRow() { return selected_[static_cast<std::size_t>(page_)]; }
  void ChangePage(std::int32_t page);
  GameMenuResult Close(std::int32_t result);
  GameMenuResult Enter(const std::vector<MenuItem>& items);

  bool open_ = false;
  bool focused_ = false;
  std::int32_t page_ = kMenuRoot;
  std::array<std::int32_t, kMenuPageCount> selected_{};
  bool left_held_ = false;
  bool right_held_ = false;
  std::int32_t repeat_direction_ = 0;
  std::uint64_t next_repeat_ms_ = 0;
};

void AddMenuItem(std::vector<MenuItem>& items, std::string label, bool enabled);
void AddMenuValueItem(std::vector<MenuItem>& items, std::string label, std::string value, bool enabled);
void AddMenuSlider(std::vector<MenuItem>& items, std::string label, float value, bool enabled, std::int32_t kind);

void DrawMenuSlider(UiCanvas& canvas, UiAssets& assets, std::int32_t x, std::int32_t y, float value, bool highlighted,
                    bool enabled);

/// Width in the low 32 bits, height in the high 32 bits.
constexpr std::uint64_t PackDisplayMode(std::int32_t width, std::int32_t height) {
  return static_cast<std::uint32_t>(width) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(height)) << 32);
}
/// "1920x1080".
std::string FormatDisplayMode(std::uint64_t mode);

/// Snaps `value` to the nearest of n + 1 grid points over 0..scale and moves `step`
/// points; true when the value changed.
bool StepOnGrid(float& value, std::int32_t step, std::int32_t n, float scale);

/// The report name of an open menu page: "menu-root" .. "menu-controls", "menu-terrain".
const char* MenuPageName(std::int32_t page);

}  // namespace quorvel::client::ui
