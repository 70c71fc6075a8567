#include "net/session/server_clock.h"

#include <algorithm>

namespace quorvel::client {
namespace {

constexpr std::uint64_t kSampleWindowMs = 10000;
constexpr double kMaxSlew = 0.05;  // of the elapsed local time

}  // namespace

void ServerClock::AddSample(std::uint32_t server_ms, std::uint64_t local_ms) {
  double t = 0.0;
  if (!started_) {
    started_ = true;
    last_local_ms_ = local_ms;
    estimate_ms_ = server_ms;
    t = server_ms;
  } else {
    t = Extend(server_ms);
    if (t <= last_server_ms_) return;
  }
  last_server_ms_ = t;
  const double offset = t - static_cast<double>(local_ms);
  // A later sample of the same moment has the larger offset and leaves the
  // window together with the earlier one, so the earlier can never be the
  // largest again: a burst of batches between two frames keeps one sample.
  while (!samples_.empty() && samples_.back().local_ms == local_ms && samples_.back().offset_ms <= offset) {
    samples_.pop_back();
  }
  samples_.push_back({local_ms, offset});
}

double ServerClock::Extend(std::uint32_t server_ms) const {
  if (!started_) return server_ms;
  const auto low = static_cast<std::uint32_t>(static_cast<std::int64_t>(last_server_ms_));
  const auto d = static_cast<std::int32_t>(server_ms - low);
  return last_server_ms_ + d;
}

double ServerClock::PlayoutTime(std::uint64_t now_ms) {
  if (!started_) return 0.0;
  const std::uint64_t elapsed = now_ms > last_local_ms_ ? now_ms - last_local_ms_ : 0;
  last_local_ms_ = std::max(last_local_ms_, now_ms);
  while (samples_.size() > 1 && now_ms > samples_.front().local_ms &&
         now_ms - samples_.front().local_ms > kSampleWindowMs) {
    samples_.pop_front();
  }
  double largest_offset = -1e30;
  for (const Sample& s : samples_) largest_offset = std::max(largest_offset, s.offset_ms);
  const double elapsed_ms = static_cast<double>(elapsed);
  const double predicted = estimate_ms_ + elapsed_ms;
  const double error = (static_cast<double>(last_local_ms_) + largest_offset) - predicted;
  const double limit = kMaxSlew * elapsed_ms;
  estimate_ms_ = predicted + std::clamp(error, -limit, limit);
  return estimate_ms_;
}

}  // namespace quorvel::client
