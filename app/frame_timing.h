#pragma once

// The frame's own arithmetic: laps, the session clock, pacing deadlines, the
// slow-frame line and the run's summary line and result.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::client {

using SteadyClock = std::chrono::steady_clock;

/// Nanoseconds of the steady clock, the unit of every frame deadline.
std::int64_t SteadyNanoseconds(SteadyClock::time_point time);

struct FrameLap {
  const char* name = nullptr;  // static text
  double ms = 0.0;
};

/// The named phases of one frame, kept on the frame's stack.
class FrameLaps {
 public:
  static constexpr std::size_t kMaxLaps = 16;

  explicit FrameLaps(SteadyClock::time_point start) : last_(start) {}

  /// Milliseconds since the previous lap; a lap beyond the sixteenth is not
  /// kept, but the next one is measured from it.
  double Lap(const char* name) { return LapAt(name, SteadyClock::now()); }
  double LapAt(const char* name, SteadyClock::time_point now);
  void Clear(SteadyClock::time_point start);

  std::size_t Count() const { return count_; }
  const FrameLap& operator[](std::size_t index) const { return laps_[index]; }

 private:
  std::array<FrameLap, kMaxLaps> laps_{};
  std::size_t count_ = 0;
  SteadyClock::time_point last_;
};

/// Whole milliseconds since `start`, plus 1: never 0, so 0 means "never".
std::uint64_t SessionClockMs(SteadyClock::time_point start, SteadyClock::time_point now);

enum class PacingKind {
  kNone,       // the present's vsync paces the loop
  kWaitUntil,  // the high-resolution frame timer
  kSleep,      // whole-millisecond sleeps (hidden runs)
};

struct PacingDecision {
  PacingKind kind = PacingKind::kNone;
  std::int64_t deadline_ns = 0;  // steady-clock nanoseconds
};

/// The first rule that applies: `--frame-ms`, the frame-rate limit, the
/// hidden window's 1 ms sleep from `now_ns`, else none.
PacingDecision DecidePacing(std::int64_t pacing_start_ns, std::int64_t now_ns, std::uint32_t frame_period_ms,
                            int frame_rate_limit, bool hidden);

inline constexpr double kSlowFrameMs = 100.0;
inline constexpr std::uint64_t kSlowFrameLogSpacingMs = 1000;

/// Whether a frame of `frame_ms` gets the slow-frame line at session clock
/// `clock`; when it does, `last_logged` becomes `clock`.
bool TakeSlowFrameTurn(double frame_ms, std::uint64_t clock, std::uint64_t& last_logged);

/// "Slow frame 131.4ms state=game->game window_input=0.2ms ... entities=212 presented=1".
std::string SlowFrameLine(double frame_ms, std::string_view state_before, std::string_view state_after,
                          const FrameLaps& laps, std::size_t entities, bool presented);

/// "Session: F frames, S spawns, D deaths, L live entities.\n".
std::string SessionSummaryLine(std::uint64_t frames, std::uint64_t spawns, std::uint64_t deaths,
                               std::uint64_t live_entities);

/// 3 after "Restart to Update", else 1 when the connection ended failed, else 0.
int RunResult(bool restart_to_update, int connection_state);

/// The host alone on the default port 2627, else "host:port".
std::string ServerLabel(const std::string& host, std::uint32_t port);

}  // namespace quorvel::client
