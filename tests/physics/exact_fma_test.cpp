#include "physics/exact_fma.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace quorvel::client::physics {
namespace {

struct FmaCase {
  const char* name;
  std::uint64_t a, b, c, expected;
};

#include "tests/physics/golden_fma.inc"

// Expected results come from the native C library's fma, so the Windows
// build proves it rounds exactly like it.
TEST(ExactFmaTest, HardCasesMatchTheHostLibrary) {
  for (const FmaCase& c : kFmaCases) {
    SCOPED_TRACE(c.name);
    const double a = std::bit_cast<double>(c.a), b = std::bit_cast<double>(c.b), addend = std::bit_cast<double>(c.c);
    const double expected = std::bit_cast<double>(c.expected);
    // With the processor's instruction where it has one, and without.
    for (const double result : {ExactFma(a, b, addend), SoftwareFma(a, b, addend)}) {
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(result)) << result;
      } else {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(result), c.expected) << std::hexfloat << result << " vs " << expected;
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::client::physics
