// Reads any bytes as a key-map file: only the key-map errors may come out,
// every binding made has a lower-case key and drives at most one thing, and
// no keys held make an action non-finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "settings/control_bindings.h"
#include "tests/app/test_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client;
  static const testing::TempFolder folder;
  folder.Write("keymap", std::string(reinterpret_cast<const char*>(data), size)).Write("keymap_tank", "");
  ControlBindings bindings;
  try {
    bindings.LoadKeymaps(folder.path(), 0);
  } catch (const std::runtime_error&) {
  }
  for (const ControlBinding& b : bindings.Bindings()) {
    for (char ch : b.key) {
      if (ch >= 'A' && ch <= 'Z') __builtin_trap();
    }
    const int kinds = (b.control.empty() ? 0 : 1) + (b.action.empty() ? 0 : 1) + (b.action_index != 0 ? 1 : 0);
    if (kinds > 1) __builtin_trap();
  }
  // Every binding can be pressed and released without harm.
  std::uint64_t t = 0;
  for (const ControlBinding& b : bindings.Bindings()) {
    bindings.HandleKey(b.key, true, t += 7);
    bindings.HandleKey(SplitKeyModifiers(b.key).first, false, t += 7);
  }
  // Every key held at once, shift too: the actions sent stay finite.
  bindings.HandleKey("shift", true, t += 7);
  for (const ControlBinding& b : bindings.Bindings()) bindings.HandleKey(SplitKeyModifiers(b.key).first, true, t += 7);
  bindings.AdvanceTo(t += 1000);
  for (const float action : bindings.ActionArray()) {
    if (!std::isfinite(action)) __builtin_trap();
  }
  return 0;
}
