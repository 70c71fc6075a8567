/*
 * Maps a Windows virtual-key code to the lower-case key name the game uses, with ranges computed
 * and the other keys listed one by one.
 */
#include "renderer/window/window_event.h"

namespace osk::renderer {

std::string KeyName(std::uint32_t virtual_key) {
  const std::uint32_t k = virtual_key;
  if (k >= 'A' && k <= 'Z') return std::string(1, static_cast<char>(k - 'A' + 'a'));
  if (k >= '0' && k <= '9') return std::string(1, static_cast<char>(k));
  // Number pad digits: code 97 gives "num_1", distinct from the "1" of the main row.
  if (k >= 96 && k <= 105) return "num_" + std::string(1, static_cast<char>('0' + (k - 96)));
  // Code 116 gives "f5"; the range ends at "f12".
  if (k >= 112 && k <= 123) return "f" + std::to_string(k - 111);
  switch (k) {
    case 8:
      return "backspace";
    case 9:
      return "tab";
    case 13:
      return "enter";
    case 16:
      return "shift";
    case 17:
      return "ctrl";
    case 18:
      return "alt";
    case 19:
      return "pause";
    case 27:
      return "escape";
    case 32:
      return " ";
    case 33:
      return "page_up";
    case 34:
      return "page_down";
    case 35:
      return "end";
    case 36:
      return "home";
    case 37:
      return "left";
    case 38:
      return "up";
    case 39:
      return "right";
    case 40:
      return "down";
    case 45:
      return "insert";
    case 46:
      return "delete";
    case 107:
      return "num_plus";
    case 109:
      return "num_minus";
    // From here on the codes are punctuation keys, named after their unshifted character on a US
    // layout.
    case 187:
      return "=";
    case 188:
      return ",";
    case 190:
      return ".";
    case 192:
      return "`";
    case 219:
      return "[";
    case 221:
      return "]";
    default:
      // An empty name marks a key without a name here, so callers must expect it.
      return "";
  }
}

}  // namespace osk::renderer
