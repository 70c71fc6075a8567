/*
 * Converts counter readings to nanoseconds; a frequency that is not positive gives 0, and at 10
 * MHz a tick is exactly 100 ns.
 */
#include "renderer/platform_services.h"

namespace osk::renderer {

std::int64_t CounterNanoseconds(std::int64_t counter, std::int64_t frequency) {
  constexpr std::int64_t kNanoseconds = 1'000'000'000;
  if (frequency <= 0) return 0;
  if (frequency == 10'000'000) return counter * 100;
  return (counter / frequency) * kNanoseconds + (counter % frequency) * kNanoseconds / frequency;
}

}  // namespace osk::renderer
