// libFuzzer's coverage counters, for a fuzz target that runs its inputs in
// copies of its process. Compiled without coverage itself: the coverage pass
// declares these section symbols in every file it instruments and would
// otherwise rename its own.
#include <cstdint>
#include <span>

extern "C" {
// Clang's fuzzer builds put the counters in this section; other builds have
// none, and these stay null.
__attribute__((weak, visibility("hidden"))) extern std::uint8_t __start___sancov_cntrs[];
__attribute__((weak, visibility("hidden"))) extern std::uint8_t __stop___sancov_cntrs[];
}

std::span<std::uint8_t> FuzzerCoverageCounters() {
  if (__start___sancov_cntrs == nullptr || __stop___sancov_cntrs == nullptr) return {};
  return {__start___sancov_cntrs, __stop___sancov_cntrs};
}
