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
    const double result = ExactFma(std::bit_cast<double>(c.a), std::bit_cast<double>(c.b), std::bit_cast<double>(c.c));
    const double expected = std::bit_cast<double>(c.expected);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(result)) << result;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(result), c.expected) << std::hexfloat << result << " vs " << expected;
    }
  }
}

}  // namespace
}  // namespace quorvel::client::physics
