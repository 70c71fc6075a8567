#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvel::client::physics {

/// Values by 64-bit key, in open addressing. Clear empties the table by
/// starting a new generation, so a table cleared and filled again reuses its
/// slots and allocates nothing once it has grown to the most keys it holds.
template <typename Value>
class KeyedSlots {
 public:
  void Clear() {
    ++generation_;
    size_ = 0;
  }

  std::size_t size() const { return size_; }

  /// The value kept for the key, and whether it was added just now (as
  /// Value{}). The pointer stands until the next Find or Clear.
  std::pair<Value*, bool> Find(std::uint64_t key) {
    if (2 * (size_ + 1) > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Home(key, mask);; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.generation != generation_) {
        slot = {generation_, key, Value{}};
        ++size_;
        return {&slot.value, true};
      }
      if (slot.key == key) return {&slot.value, false};
    }
  }

 private:
  struct Slot {
    std::uint64_t generation = 0;
    std::uint64_t key = 0;
    Value value;
  };

  static std::size_t Home(std::uint64_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }

  void Grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (Slot& kept : old) {
      if (kept.generation != generation_) continue;
      std::size_t i = Home(kept.key, mask);
      while (slots_[i].generation == generation_) i = (i + 1) & mask;
      slots_[i] = std::move(kept);
    }
  }

  std::vector<Slot> slots_;  // a power of two long
  std::uint64_t generation_ = 1;
  std::size_t size_ = 0;
};

}  // namespace quorvel::client::physics
