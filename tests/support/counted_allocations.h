#pragma once

// A test program that links counted_allocations.cpp replaces the global
// operator new, so that a test can show a path allocates nothing, or no more
// with thousands of records than with a handful.

#include <cstdint>

namespace quorvel::client::testing {

/// Allocations of this program so far.
std::uint64_t CountedAllocations();

}  // namespace quorvel::client::testing
