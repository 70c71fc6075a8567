#pragma once

#include <cstdint>
#include <string>

#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_event.h"

namespace quorvel::client::ui {

struct TextDialogSetup {
  std::string prompt;
  std::int32_t x = 95;
  std::int32_t y = 293;
  std::int32_t width = 170;
  std::int32_t height = 72;
  std::int32_t max_length = 24;  // 1..1024
  std::int32_t masked = 0;       // non-zero: the entry shows as asterisks (passwords)
};

/// HandleKey results.
enum TextDialogResult : int {
  kTextDialogUnused = 0,
  kTextDialogUsed = 1,
  kTextDialogChanged = 2,
  kTextDialogAccepted = 3,
  kTextDialogCancelled = 4,
};

/// A modal one-line entry box. Results 3 and 4 leave it open: the owner reads the
/// entry and closes it. The entry's storage is wiped whenever the text is dropped,
/// so a password leaves no copy behind.
class TextDialog {
 public:
  TextDialog() = default;
  ~TextDialog();
  TextDialog(const TextDialog&) = delete;
  TextDialog& operator=(const TextDialog&) = delete;

  /// Throws std::invalid_argument "Invalid text dialog dimensions" and changes nothing
  /// when max_length is not 1..1024 or the box has no size.
  void Open(TextDialogSetup setup, std::string_view initial_text);
  void Close();
  int HandleKey(const UiEvent& event);
  void Draw(UiCanvas& canvas, UiAssets& assets, std::uint64_t clock_ms) const;

  const std::string& Entry() const { return entry_; }
  bool IsActive() const { return active_; }
  bool IsFocused() const { return focused_; }
  const TextDialogSetup& Setup() const { return setup_; }

 private:
  void AppendPrintable(std::string_view text);

  TextDialogSetup setup_;
  std::string outer_tile_ = "dark-grey/02";
  std::string inner_tile_ = "brown/12";
  std::int32_t prompt_font_ = 1;
  std::int32_t entry_font_ = 1;
  std::int32_t bevel_ramp_ = 1;
  std::uint8_t prompt_colour_ = 1;
  std::uint8_t entry_colour_ = 1;
  std::int32_t inset_ = 3;
  std::string entry_;
  bool active_ = false;
  bool focused_ = true;
};

}  // namespace quorvel::client::ui
