#pragma once

#include <cstdint>
#include <string>

namespace osk::renderer {

enum class WindowEventKind : std::int32_t {
  Key = 0,          // keys, system keys and mouse buttons
  MouseDelta = 1,   // raw motion and wheel while captured; the window wheel otherwise
  FocusLost = 2,    // also sent by the Alt+Enter toggle
  PointerMove = 3,  // client pixels while not captured
  Character = 4,    // printable ASCII only
  FocusGained = 5,  // also after the Alt+Enter toggle while focused
};

/// One input event of the window, queued in arrival order.
struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Key;
  std::uint32_t time = 0;  // message time, milliseconds of the system tick count
  std::string key;         // key or button name, or the one character
  bool down = false;
  float x = 0.0f;  // client pixels, or raw mouse counts
  float y = 0.0f;
  float wheel = 0.0f;   // notches, positive away from the user
  bool repeat = false;  // key-down of an already held key
};

/// The name of a Win32 virtual key; empty for keys the game does not name.
std::string KeyName(std::uint32_t virtual_key);

}  // namespace osk::renderer
