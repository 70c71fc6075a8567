/*
 * Holds the calculations around a frame, with the times passed in so the same inputs give the same
 * results. FrameLaps gathers named durations, and SlowFrameLine prints them for a frame that
 * TakeSlowFrameTurn lets through. SessionClockMs starts at 1, which leaves 0 free as
 * TakeSlowFrameTurn's mark for nothing logged yet.
 */
#include "app/frame_timing.h"

#include <cmath>
#include <iomanip>
#include <sstream>

#include "net/connection_state.h"

namespace quorvel::client {

std::int64_t SteadyNanoseconds(SteadyClock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

double FrameLaps::LapAt(const char* name, SteadyClock::time_point now) {
  const double ms =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_).count()) / 1e6;
  // Only the name's pointer is stored, so its text must outlive the laps.
  if (count_ < kMaxLaps) laps_[count_++] = {name, ms};
  last_ = now;
  return ms;
}

void FrameLaps::Clear(SteadyClock::time_point start) {
  count_ = 0;
  last_ = start;
}

std::uint64_t SessionClockMs(SteadyClock::time_point start, SteadyClock::time_point now) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  // A clock that went backwards counts as the start.
  const std::uint64_t ns = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
  // Part milliseconds are cut off before the 1 is added: 2,999,999 ns gives 2 + 1 = 3.
  return ns / 1000000u + 1u;
}

PacingDecision DecidePacing(std::int64_t pacing_start_ns, std::int64_t now_ns, std::uint32_t frame_period_ms,
                            int frame_rate_limit, bool hidden) {
  if (frame_period_ms != 0) {
    // Counted from the pacing start, not from now, so time already spent in the frame is part of
    // the period.
    return {PacingKind::kWaitUntil, pacing_start_ns + static_cast<std::int64_t>(frame_period_ms) * 1000000};
  }
  // A negative limit would put the deadline before the frame: no limit.
  if (frame_rate_limit > 0) {
    // A limit of 60 gives 16,666,666 ns, the fraction dropped.
    const double period = std::trunc(1e9 / static_cast<double>(frame_rate_limit));
    return {PacingKind::kWaitUntil, pacing_start_ns + static_cast<std::int64_t>(period)};
  }
  if (hidden) return {PacingKind::kSleep, now_ns + 1000000};
  return {};
}

bool TakeSlowFrameTurn(double frame_ms, std::uint64_t clock, std::uint64_t& last_logged) {
  // Written as a negated comparison so that a NaN duration is turned away too.
  if (!(frame_ms >= kSlowFrameMs)) return false;
  // After a line at 5000, clock 5999 is refused and 6000 passes.
  if (last_logged != 0 && clock - last_logged < kSlowFrameLogSpacingMs) return false;
  last_logged = clock;
  return true;
}

std::string SlowFrameLine(double frame_ms, std::string_view state_before, std::string_view state_after,
                          const FrameLaps& laps, std::size_t entities, bool presented) {
  std::ostringstream line;
  line << std::fixed << std::setprecision(1);
  line << "Slow frame " << frame_ms << "ms state=" << state_before << "->" << state_after;
  for (std::size_t i = 0; i < laps.Count(); ++i) line << ' ' << laps[i].name << '=' << laps[i].ms << "ms";
  line << " entities=" << entities << " presented=" << (presented ? 1 : 0);
  return line.str();
}

std::string SessionSummaryLine(std::uint64_t frames, std::uint64_t spawns, std::uint64_t deaths,
                               std::uint64_t live_entities) {
  return "Session: " + std::to_string(frames) + " frames, " + std::to_string(spawns) + " spawns, " +
         std::to_string(deaths) + " deaths, " + std::to_string(live_entities) + " live entities.\n";
}

int RunResult(bool restart_to_update, int connection_state) {
  // Tested first, so a restart gives 3 even when the connection also failed.
  if (restart_to_update) return 3;
  return connection_state == net::kStateFailed ? 1 : 0;
}

std::string ServerLabel(const std::string& host, std::uint32_t port) {
  if (port == 2627) return host;
  return host + ":" + std::to_string(port);
}

}  // namespace quorvel::client
