#include <gtest/gtest.h>

namespace {

// Physics and replay depend on every multiply and add rounding on its own;
// a fused multiply-add would change results between builds.
TEST(BuildFlags, MultiplyAndAddRoundSeparately) {
  volatile double a = 1.0 + 0x1p-30;
  volatile double b = 1.0 - 0x1p-30;
  volatile double c = -1.0;
  double r = a * b + c;  // exact: -2^-60; rounded product first: 0
  EXPECT_EQ(r, 0.0);
}

}  // namespace
