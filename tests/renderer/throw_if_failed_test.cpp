/*
 * Checks that failed HRESULT codes become exceptions with readable text, and that counter readings
 * convert to nanoseconds without overflow or lost precision.
 */
#include "renderer/throw_if_failed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "renderer/platform_services.h"

namespace osk::renderer {
namespace {

// The sign decides, not zero: 0x087A0001 is nonzero but positive, so it counts as success.
TEST(ThrowIfFailedTest, SuccessCodesReturn) {
  EXPECT_NO_THROW(ThrowIfFailed(0, "Present"));
  EXPECT_NO_THROW(ThrowIfFailed(0x087A0001, "Present"));  // an occlusion status
}

TEST(ThrowIfFailedTest, FailureTextCarriesTheSignedCode) {
  // 0x887A0001 - 2^32 = -2005270527.
  try {
    ThrowIfFailed(static_cast<std::int32_t>(0x887A0001u), "Resize display buffers");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Resize display buffers failed (HRESULT -2005270527)");
  }
  // The smallest 32-bit value has no positive counterpart, so it must be printed without negating
  // it.
  EXPECT_EQ(FailureText(static_cast<std::int32_t>(0x80000000u), "PNG file"), "PNG file failed (HRESULT -2147483648)");
}

// Fractions are cut off: the one count left over after a year at 24 MHz is 41.67 ns and adds 41.
// That result is beyond the 53 bits a double holds exactly. A frequency of 0 gives 0.
TEST(CounterNanosecondsTest, ExactForCommonFrequencies) {
  struct Case {
    const char* name;
    std::int64_t counter;
    std::int64_t frequency;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"10 MHz: 100 ns a count", 123'456'789, 10'000'000, 12'345'678'900},
      // A year of 24 MHz counts: 24e6 * 31536000 = 756864000000000.
      {"24 MHz, a year", 756'864'000'000'001, 24'000'000, 31'536'000'000'000'041},
      {"3 MHz", 4'500'000, 3'000'000, 1'500'000'000},
      // Product counter * 1e9 would overflow 64 bits here: 2^62 counts at 1 GHz.
      {"large counter", 4'611'686'018'427'387'904, 1'000'000'000, 4'611'686'018'427'387'904},
      {"no frequency", 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CounterNanoseconds(c.counter, c.frequency), c.expected);
  }
}

}  // namespace
}  // namespace osk::renderer
