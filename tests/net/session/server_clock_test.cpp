#include "net/session/server_clock.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::client {
namespace {

TEST(ServerClockTest, ExtendUnwrapsAcrossTheWrap) {
  ServerClock clock;
  EXPECT_EQ(clock.Extend(0xFFFFFFF0u), 4294967280.0) << "before the first sample: the value itself";
  clock.AddSample(0xFFFFFFF0u, 0);
  EXPECT_EQ(clock.Extend(0x00000010u), 4294967312.0) << "forward by 32 across the wrap";
  clock.AddSample(0x00000010u, 20);
  EXPECT_EQ(clock.SampleCount(), 2u);
  EXPECT_EQ(clock.Extend(0xFFFFFFF0u), 4294967280.0) << "backward by 32 across the wrap";
  clock.AddSample(0xFFFFFFF0u, 30);
  clock.AddSample(0x00000010u, 40);
  EXPECT_EQ(clock.SampleCount(), 2u) << "older and equal server times are no samples";
  // Half the range ahead is read as behind.
  EXPECT_EQ(clock.Extend(0x80000010u), 4294967312.0 - 2147483648.0);
  EXPECT_EQ(clock.Extend(0x8000000Fu), 4294967312.0 + 2147483647.0);
}

TEST(ServerClockTest, PlayoutTimeFollowsTheLocalClockAndSlewsAtMostFivePercent) {
  struct Step {
    std::uint64_t now_ms;
    double want;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> samples;  // server, local
    std::vector<Step> steps;
  };
  // Worked by hand: estimate += elapsed, then moves toward now + largest
  // offset by at most 5 % of elapsed.
  const std::vector<Case> cases = {
      {"one sample runs at the local rate", {{5000, 1000}}, {{1000, 5000}, {1100, 5100}, {900, 5100}, {1200, 5200}}},
      {"less-delayed sample: speeds up by 5 %",
       {{1000, 0}, {1200, 100}},  // offsets 1000 and 1100
       {{100, 1105}, {200, 1210}, {2200, 3300}, {2300, 3400}}},
      {"sample 10000 ms old is kept",
       {{1000, 0}, {5500, 5000}},  // offsets 1000 and 500
       {{5000, 6000}, {10000, 11000}}},
      {"sample 10001 ms old is dropped: slows down by 5 %",
       {{1000, 0}, {5500, 5000}},
       {{5000, 6000}, {10001, 10750.95}}},
      {"the single remaining sample is never dropped", {{1000, 0}}, {{50000, 51000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerClock clock;
    EXPECT_EQ(clock.PlayoutTime(0), 0.0) << "not started";
    for (const auto& [server, local] : c.samples) clock.AddSample(server, local);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.now_ms);
      EXPECT_NEAR(clock.PlayoutTime(s.now_ms), s.want, 1e-9);
    }
  }
}

TEST(ServerClockTest, BatchesBetweenTwoFramesKeepOneSample) {
  // A server may send any number of batches between two frames; each
  // arrives at the same local time.
  ServerClock clock;
  clock.AddSample(1000, 0);  // offset 1000
  for (std::uint32_t server = 2000; server < 102000; ++server) clock.AddSample(server, 500);
  EXPECT_EQ(clock.SampleCount(), 2u) << "one sample per local moment";
  // Worked by hand: the largest offset is 102000 - 1 - 500 = 101499; the
  // estimate 1000 + 500 moves toward 500 + 101499 by at most 5 % of 500 ms.
  EXPECT_NEAR(clock.PlayoutTime(500), 1525.0, 1e-9);
  clock.AddSample(200000, 1000);
  EXPECT_EQ(clock.SampleCount(), 3u) << "the next frame's sample is kept beside them";
}

}  // namespace
}  // namespace quorvel::client
