// How fast a slow frame answers, through the run's real frame, session and
// connection against the scripted server's skip-ahead session (700 IGNORE
// controls a datagram, stop and wait, resent after 300 ms; pings every
// second and sequenced records asking for receipts beside it): at a frame
// every 140 ms, and every 280 ms, of the run's clock, each datagram of the
// skip is wholly acknowledged within 300 ms of going out, so none is sent
// twice, and every ping is answered within a second. The server steps a
// millisecond at a time on the same clock; nothing here reads a wall clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "app/run_game.h"
#include "tests/app/run_game_fixture.h"
#include "tools/fake_game_server/scripted_server.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
namespace fake = tools::fake_server;

std::uint64_t Milliseconds(SteadyClock::time_point t) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

TEST_F(RunGameServerTest, ASlowFrameAnswersTheSkipAheadSessionInTime) {
  for (const int frame_ms : {140, 280}) {
    SCOPED_TRACE("a frame every " + std::to_string(frame_ms) + " ms");
    ServeOnNewPlatform(
        [](fake::ScenarioOptions& scenario) { scenario.message_flood = fake::MessageFlood::kSkipAhead; });
    options.player_folder = folder / ("player-" + std::to_string(frame_ms));
    options.frame_limit = 1000;
    RunState* run = nullptr;
    std::uint64_t server_ms = 0;
    platform->on_set_up = [&](RunState& s) { run = &s; };
    platform->on_window = [&](FakeWindow& window) {
      window.present_cost = std::chrono::milliseconds(frame_ms);
      window.on_pump = [&](int) {
        // Between two frames the server lives through every millisecond.
        const std::uint64_t now = Milliseconds(platform->clock.now);
        if (server_ms == 0) server_ms = now - 1;
        while (server_ms < now) server->Poll(++server_ms);
        if (server->SkipAheadFigures().ended && run != nullptr) run->quit_requested = true;
      };
    };
    EXPECT_NO_THROW(RunGame(options, *platform));

    const fake::SkipAheadResult figures = server->SkipAheadFigures();
    SCOPED_TRACE(fake::SkipAheadLine(figures));
    ASSERT_TRUE(figures.ended) << "the session did not end within the frame limit";
    EXPECT_EQ(figures.whole, figures.datagrams);
    EXPECT_GT(figures.datagrams, 90u) << "the skip runs from the world's records to the stream's wrap";
    EXPECT_LE(figures.worst_ack_ms, fake::kSkipAheadResendMs);
    EXPECT_EQ(figures.most_tries, 1) << "a datagram went out again";
    EXPECT_EQ(figures.acks_heard, figures.datagrams * fake::kSkipAheadControls);
    EXPECT_GT(figures.pings, 5u);
    EXPECT_EQ(figures.pings_unanswered, 0u);
    EXPECT_LE(figures.worst_ping_ms, 1000u);
    EXPECT_GT(figures.records, 50u);
    EXPECT_EQ(figures.records_unanswered, 0u);
    EXPECT_EQ(figures.receipts_unanswered, 0u);
    EXPECT_TRUE(figures.Answered());
    // The frames were as slow as asked.
    const auto& pumps = platform->window.pump_times;
    ASSERT_GT(pumps.size(), 100u);
    EXPECT_GE(Milliseconds(pumps[pumps.size() - 1]) - Milliseconds(pumps[pumps.size() - 2]),
              static_cast<std::uint64_t>(frame_ms));
  }
}

}  // namespace
}  // namespace quorvel::client
