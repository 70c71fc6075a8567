#pragma once

// The server's clock as seen from here: batch sequences are the server's
// milliseconds (32 bits, wrapping); they are unwrapped onto one f64
// timeline and followed by an estimate that runs at the local rate and is
// slewed toward the least-delayed sample of the last ten seconds.

#include <cstdint>
#include <deque>

namespace quorvel::client {

class ServerClock {
 public:
  /// A batch stamped `server_ms` arrived at `local_ms`; only strictly newer
  /// server times are kept, and of one local moment only the newest.
  void AddSample(std::uint32_t server_ms, std::uint64_t local_ms);
  /// `server_ms` on the unwrapped timeline: the nearest value (within half
  /// the 32-bit range) to the last sample's time; unchanged before the first.
  double Extend(std::uint32_t server_ms) const;
  /// The render time for `now_ms`; 0 before the first sample.
  double PlayoutTime(std::uint64_t now_ms);

  bool IsStarted() const { return started_; }
  std::size_t SampleCount() const { return samples_.size(); }

 private:
  struct Sample {
    std::uint64_t local_ms;
    double offset_ms;  // server time - local time
  };

  std::deque<Sample> samples_;
  std::uint64_t last_local_ms_ = 0;
  double estimate_ms_ = 0.0;
  double last_server_ms_ = 0.0;
  bool started_ = false;
};

}  // namespace quorvel::client
