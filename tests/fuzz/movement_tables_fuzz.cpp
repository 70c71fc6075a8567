// Movement tables are outside input: every parser must refuse a malformed
// file with an error, never crash, and never grow a curve past its cap. The
// first byte picks the format; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "physics/movement_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client::physics;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  TableTokens tokens(text, "fuzz.table", "fuzz");
  try {
    switch (data[0] % 3) {
      case 0: {
        Curve curve;
        ParseAuthoredCurve(tokens, curve);
        if (curve.size() < 2 || curve.size() > kMaxCurveSamples) std::abort();
        break;
      }
      case 1: {
        FeedbackTable table;
        ParseFeedbackTable(tokens, table);
        if (!(table.abs_max_error > 0.0f) || !(table.abs_max_prime > 0.0f)) std::abort();
        for (const Curve* c : {&table.raw, &table.cor, &table.err, &table.prm}) {
          if (c->size() < 2 || c->size() > kMaxCurveSamples) std::abort();
        }
        break;
      }
      default: {
        JetTables tables;
        ParseJetSettings(tokens, tables);
        if (!(tables.max_xy_speed > 0.0f)) std::abort();
        break;
      }
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
