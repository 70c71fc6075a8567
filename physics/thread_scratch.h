#pragma once

// Storage the searches keep from one call to the next: built afresh every
// time, it made the allocator hand pages back and forth, which cost more than
// the searches themselves. There is one store of each kind for each thread:
// a world is stepped on one thread, and a search that could begin inside
// another of its kind says how it keeps them apart.

namespace quorvel::client::physics {

/// This thread's store of kind `Store`. Each user names a type of its own,
/// so no two share a store.
template <typename Store>
Store& ThreadScratch() {
  thread_local Store store;
  return store;
}

}  // namespace quorvel::client::physics
