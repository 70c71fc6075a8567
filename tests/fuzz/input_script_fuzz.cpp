// Input scripts are outside input: the parser must refuse a bad row with an
// error, never crash, and what it accepts must obey the script's rules.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "app/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto rows = ParseInputScript(text, "fuzz");
    if (rows.size() > kMaxInputScriptRows) std::abort();
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& r = rows[i];
      if (r.sequence != i + 1 || r.time_ms < previous || r.time_ms > kMaxInputScriptTimeMs) std::abort();
      previous = r.time_ms;
      const auto& c = r.controls;
      for (const float v : {c.turn, c.move, c.strafe, c.jet, c.tilt, c.roll, c.jump}) {
        if (!std::isfinite(v) || v < -1.0f || v > 1.0f) std::abort();
      }
      if (c.jet < 0.0f || c.jump < 0.0f) std::abort();
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
