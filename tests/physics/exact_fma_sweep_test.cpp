// Native only: the host C library's fma is correctly rounded here, so it can
// judge many generated cases beyond the hand-picked table.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "physics/exact_fma.h"

namespace quorvel::client::physics {
namespace {

// Doubles with exponents drawn near `centre` so that products and addends
// overlap, cancel and carry.
double Draw(std::mt19937_64& random, int centre, int spread) {
  const std::uint64_t fraction = random() & ((std::uint64_t{1} << 52) - 1);
  const int exponent = centre + static_cast<int>(random() % static_cast<std::uint64_t>(2 * spread + 1)) - spread;
  const std::uint64_t sign = random() & 1;
  const std::uint64_t biased = static_cast<std::uint64_t>(std::clamp(exponent + 1023, 0, 2046));
  return std::bit_cast<double>((sign << 63) | (biased << 52) | fraction);
}

TEST(ExactFmaSweepTest, AgreesWithTheHostLibrary) {
  struct Range {
    const char* name;
    int a_centre, b_centre, c_centre, spread;
  };
  const Range ranges[] = {
      {"ordinary", 0, 0, 0, 3},
      {"addend near the product", 10, -4, 6, 1},
      {"addend far below", 0, 0, -60, 8},
      {"tiny results", -520, -520, -1040, 20},
      {"near overflow", 600, 420, 1022, 2},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.name);
    std::mt19937_64 random(12345);
    int failures = 0;
    for (int k = 0; k < 50000 && failures < 5; ++k) {
      const double a = Draw(random, r.a_centre, r.spread);
      const double b = Draw(random, r.b_centre, r.spread);
      double c = Draw(random, r.c_centre, r.spread);
      // Exact cancellation now and then.
      if (k % 7 == 0) c = -(a * b);
      const double expected = std::fma(a, b, c);
      for (const double actual : {ExactFma(a, b, c), SoftwareFma(a, b, c)}) {
        if (std::bit_cast<std::uint64_t>(actual) != std::bit_cast<std::uint64_t>(expected)) {
          ++failures;
          ADD_FAILURE() << std::hexfloat << a << " * " << b << " + " << c << ": " << actual << " vs " << expected;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::client::physics
