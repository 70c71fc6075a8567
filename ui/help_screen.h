#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "ui/scroll_bar.h"
#include "ui/ui_event.h"
#include "ui/ui_palette.h"

namespace quorvel::client::ui {

class UiAssets;
class UiCanvas;

/// The full-screen text overlay: the four tabbed help documents or the server's
/// message of the day, scrolled over a decorated backdrop. While visible it takes
/// every interface event until Enter or Escape closes it.
class HelpScreen {
 public:
  static constexpr std::int32_t kTabCount = 4;

  HelpScreen() = default;
  /// The decoded documents, in tab order.
  explicit HelpScreen(std::array<std::string, kTabCount> documents);

  /// Shows the first help tab from the top.
  void OpenHelp();
  /// Shows `text` decoded; the help tab stays.
  void OpenMessageOfTheDay(const std::string& text);
  /// True only when the event closed the screen.
  bool HandleInput(const UiEvent& event);
  void Draw(UiCanvas& canvas, UiAssets& assets, std::uint64_t now, bool show_pointer);

  bool Visible() const { return visible_; }
  bool HelpMode() const { return help_mode_; }
  std::int32_t Tab() const { return tab_; }
  const std::string& Document(std::int32_t tab) const { return documents_.at(static_cast<std::size_t>(tab)); }
  const std::string& MessageOfTheDay() const { return motd_; }
  const ScrollBar& Scroll() const { return scroll_bar_; }
  const std::array<UiRect, kTabCount>& TabRects() const { return tab_rects_; }

 private:
  void ResetScroll();
  void SelectTab(std::int32_t tab);
  void DrawHelpFrame(UiCanvas& canvas, UiAssets& assets);
  void DrawMotdFrame(UiCanvas& canvas, UiAssets& assets, std::uint64_t now);

  std::array<std::string, kTabCount> documents_;
  std::string motd_;
  bool visible_ = false;
  bool help_mode_ = true;
  std::int32_t tab_ = 0;
  UiPoint pointer_{-1, -1};
  ScrollBar scroll_bar_{UiRect{}, UiColorSet{1, {14, 10, 10, 5}}};
  std::array<UiRect, kTabCount> tab_rects_{};
};

/// Reads "help_navigation.txt", "help_weapons.txt", "help_targeting.txt" and
/// "help_misc.txt" from the data folder; a file that cannot be opened throws
/// std::runtime_error "Cannot read original Help document: " + its document name.
HelpScreen LoadHelpDocuments(const std::filesystem::path& folder);

/// The document names of the tabs ("navigation" ...) and their labels ("Navigation" ...).
const char* HelpDocumentName(std::int32_t tab);
const char* HelpTabLabel(std::int32_t tab);

}  // namespace quorvel::client::ui
