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

#ifdef QUORVEL_SANITIZED
// A float converted to an integer it does not fit is undefined; the sanitized
// build stops at the first one, so every native test sees them.
TEST(BuildFlagsDeathTest, AFloatBeyondAnIntegersRangeStopsTheSanitizedBuild) {
  struct Case {
    const char* name;
    float value;
  };
  const Case cases[] = {
      {"3.4e38", 3.4e38f}, {"-3e9", -3e9f}, {"infinity", __builtin_inff()}, {"NaN", __builtin_nanf("")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    volatile float v = c.value;
    EXPECT_DEATH({ [[maybe_unused]] volatile int i = static_cast<int>(v); },
                 "is outside the range of representable values");
  }
}
#endif

}  // namespace
