#pragma once

#include <cstdint>
#include <string>

namespace quorvel::client::ui {

/// The interface input event the frame builds from each window event.
enum class UiEventKind : std::int32_t {
  kText = 0,
  kKey = 1,  // key or button
  kPointerMove = 2,
  kFocus = 3,
  kWheel = 4,
};

/// Key codes of UiEvent::key; 0 is any other key.
enum UiKey : std::int32_t {
  kUiKeyOther = 0,
  kUiKeyEnter = 1,
  kUiKeyEscape = 2,
  kUiKeyBackspace = 3,
  kUiKeyDelete = 4,
  kUiKeyTab = 5,
  kUiKeyUp = 6,
  kUiKeyDown = 7,
  kUiKeyPageUp = 8,
  kUiKeyPageDown = 9,
  kUiKeyHome = 10,
  kUiKeyEnd = 11,
  kUiKeyMouse1 = 12,
  kUiKeyEquals = 13,
  kUiKeyLeft = 14,
  kUiKeyRight = 15,
  kUiKeyM = 16,
};

/// Pointer positions are logical pixels of the 640 x 480 interface space.
struct UiEvent {
  UiEventKind kind = UiEventKind::kKey;
  std::int32_t key = kUiKeyOther;
  std::string text;  // the typed bytes of a text event
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool down = false;
  bool repeat = false;
  bool focus = false;
  std::int32_t wheel = 0;  // notches, positive away from the user
  std::string key_name;
};

/// A key or button going down, not an auto-repeat.
inline bool IsPress(const UiEvent& e) { return e.kind == UiEventKind::kKey && e.down && !e.repeat; }

}  // namespace quorvel::client::ui
