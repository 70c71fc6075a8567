#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <utility>

namespace quorvel::client::physics {

/// The event sweep's queues: 30 buckets, each a first-in first-out queue,
/// handled in bucket order. An event that falls before the bucket being
/// handled goes to the front of that bucket, so it is handled next.
template <typename Event>
class TimeBuckets {
 public:
  static constexpr std::int32_t kCount = 30;

  /// `bucket` as TimeBucket gives it (0 to 29).
  void Add(Event event, std::int32_t bucket) {
    if (bucket < current_) {
      queues_[static_cast<std::size_t>(current_)].push_front(std::move(event));
    } else {
      queues_[static_cast<std::size_t>(bucket)].push_back(std::move(event));
    }
  }

  /// The next event, moving on past empty buckets; false when all are empty.
  bool Take(Event& out) {
    while (current_ < kCount && queues_[static_cast<std::size_t>(current_)].empty()) ++current_;
    if (current_ == kCount) return false;
    std::deque<Event>& queue = queues_[static_cast<std::size_t>(current_)];
    out = std::move(queue.front());
    queue.pop_front();
    return true;
  }

  /// Empty again, at the first bucket; the queues keep their storage.
  void Clear() {
    for (std::deque<Event>& queue : queues_) queue.clear();
    current_ = 0;
  }

  /// The bucket being handled: that of the last event taken.
  std::int32_t Current() const { return current_; }

 private:
  std::array<std::deque<Event>, kCount> queues_;
  std::int32_t current_ = 0;
};

}  // namespace quorvel::client::physics
