/*
 * Lets a test drive the mod's callbacks with a tick and a connection state in place of a whole
 * snapshot. SetUp only queries the descriptor; a test calls Initialize itself, after changing
 * settings or the table on host_. State() dereferences CompatState(), which is null after
 * shutdown.
 */
#pragma once

// The mod loaded in-process: its descriptor from the real export, initialised
// against a FakeCompatHost, shut down at the end of each test.

#include <gtest/gtest.h>

#include "mods/q3_server_compat/compat_entry.h"
#include "tests/mods/q3_server_compat/fake_compat_host.h"

namespace quorvel::q3compat::testing {

class CompatFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Query refuses a descriptor with the wrong size, so the size is set first.
    descriptor_.size = sizeof(ModDescriptor);
    ASSERT_EQ(QuorvelModQuery(2, &descriptor_), 0);
  }
  // Also runs after a test that has already shut down, so shutdown gets called twice there.
  void TearDown() override { descriptor_.shutdown(nullptr); }

  std::int32_t Initialize() { return descriptor_.initialize(nullptr, host_.Api()); }
  CompatModState& State() { return *CompatState(); }
  void Event(std::uint32_t event, std::uint64_t tick, std::uint32_t connection_state = 7) {
    const ModSessionSnapshot snapshot = MakeSnapshot(tick, connection_state);
    descriptor_.on_session_event(nullptr, event, &snapshot);
  }
  void Tick(std::uint64_t tick, std::uint32_t connection_state = 7) {
    const ModSessionSnapshot snapshot = MakeSnapshot(tick, connection_state);
    descriptor_.on_tick(nullptr, &snapshot);
  }
  void PostTick(std::uint64_t tick, std::uint32_t connection_state = 8) {
    const ModSessionSnapshot snapshot = MakeSnapshot(tick, connection_state);
    descriptor_.on_post_tick(nullptr, &snapshot);
  }
  std::int32_t Incoming(std::uint32_t route, const std::vector<std::uint8_t>& bytes) {
    return descriptor_.on_incoming_packet(nullptr, route, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }

  // The mod's state keeps the pointer from Api(); as a member, the host is still there in
  // TearDown.
  FakeCompatHost host_;
  ModDescriptor descriptor_{};
};

}  // namespace quorvel::q3compat::testing
