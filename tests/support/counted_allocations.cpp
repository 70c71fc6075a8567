/*
 * Replaces the global operator new forms that take no alignment, so that their requests pass
 * through Count, which raises the total and, when the size lies in the watched range, a second
 * counter. The counters are atomic, so allocations in other threads count too.
 */
#include "tests/support/counted_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::size_t> g_watch_low{1};
// Below the low bound at the start, so nothing is watched until a test asks.
std::atomic<std::size_t> g_watch_high{0};
std::atomic<std::uint64_t> g_watched{0};

void Count(std::size_t size) {
  ++g_allocations;
  if (size >= g_watch_low && size <= g_watch_high) ++g_watched;
}

void* Allocate(std::size_t size) {
  Count(size);
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace quorvel::client::testing {

std::uint64_t CountedAllocations() { return g_allocations; }

void WatchAllocationSizes(std::size_t low, std::size_t high) {
  // Lowered first, so that while the bounds change no allocation larger than zero bytes matches a
  // mix of old and new ones.
  g_watch_high = 0;
  g_watched = 0;
  g_watch_low = low;
  g_watch_high = high;
}

std::uint64_t WatchedAllocations() { return g_watched; }

}  // namespace quorvel::client::testing

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The standard library's temporary buffers ask without exceptions.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Counted before malloc, so a request that fails and returns null counts as well.
  Count(size);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { std::free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { std::free(pointer); }
void operator delete(void* pointer) noexcept { std::free(pointer); }
void operator delete[](void* pointer) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { std::free(pointer); }
