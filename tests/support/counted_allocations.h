#pragma once

// A test program that links counted_allocations.cpp replaces the global
// operator new, so that a test can show a path allocates nothing, or no more
// with thousands of records than with a handful.

#include <cstddef>
#include <cstdint>

namespace quorvel::client::testing {

/// Allocations of this program so far.
std::uint64_t CountedAllocations();

/// Allocations of `low` to `high` bytes (both included) from now on, counted
/// apart: a test shows that a path makes no copy of a text of such a size.
void WatchAllocationSizes(std::size_t low, std::size_t high);
std::uint64_t WatchedAllocations();

}  // namespace quorvel::client::testing
