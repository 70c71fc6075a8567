// A test program of one test that fails only in the repeat named by
// QUORVEL_PROBE_FAILING_REPEAT (1 is the first; never without it), linked with
// the end record every Windows test program carries: run_end_record_test
// starts it to read the verdict it records.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int g_repeat = 0;

TEST(RunEndRecordProbe, FailsOnlyInTheNamedRepeat) {
  ++g_repeat;
  const char* failing = std::getenv("QUORVEL_PROBE_FAILING_REPEAT");
  if (failing != nullptr && std::atoi(failing) == g_repeat) ADD_FAILURE() << "failing as asked, in repeat " << g_repeat;
}

}  // namespace
