// What a hostile server can make one Poll hold. Every allocation of this
// program is counted, so a test sees the peak of live heap bytes while one
// Poll decodes a flood, and checks that the rest of the flood arrives later.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "net/protocol/codec.h"
#include "tests/net/connection_fixture.h"
#include "tests/support/server_message_encoder.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* Allocate(std::size_t size) {
  // The size sits in front of the block so a free knows what it returns.
  auto* block = static_cast<std::size_t*>(std::malloc(size + 16));
  if (block == nullptr) throw std::bad_alloc();
  *block = size;
  const std::size_t live = g_live += size;
  std::size_t peak = g_peak;
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return reinterpret_cast<char*>(block) + 16;
}

void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - 16);
  g_live -= *block;
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }

namespace quorvel::client::net::testing {
namespace {

namespace protocol = quorvel::server::protocol;

constexpr std::size_t kPollMemoryGoal = std::size_t{64} << 20;

class ConnectionMemoryTest : public ConnectionTest {
 protected:
  void SetUp() override {
    LinkUdp(Settings());
    ServerTcp(LoginStatus(8));
    Poll();
    ASSERT_EQ(connection.State(), kStateLoadingWorld);
  }

  /// Heap growth at the worst moment of one Poll, the packets it returns included.
  std::size_t PeakOfOnePoll(std::size_t& packets) {
    const std::size_t before = g_live;
    g_peak = before;
    packets = Poll(1).size();
    return g_peak - before;
  }

  /// 1 MiB of TCP, the most one Poll reads, as frames of one message each.
  void FloodTcp(const Bytes& message) {
    const Bytes frame = FrameTcpPayload(message);
    while (link->to_client_stream.size() < (std::size_t{1} << 20)) {
      link->to_client_stream.insert(link->to_client_stream.end(), frame.begin(), frame.end());
    }
  }
  /// 256 datagrams, the most one Poll reads.
  void FloodDatagrams(const Bytes& datagram) {
    for (int i = 0; i < 256; ++i) ServerDatagram(datagram);
  }

};

// The largest entity batch: 255 updates of nothing but an id, about 1.4 KB on
// the wire and over 70 KB decoded.
Bytes LargestUpdateBatch() {
  client::net::Update batch;
  batch.updates.resize(255);
  protocol::Codec codec;
  return protocol::testing::EncodeServerMessage(Packet{14, batch}, codec);
}

struct Flood {
  const char* name;
  Bytes tcp_message;  // empty: none
  Bytes datagram;     // empty: none
};

class OnePollFloodTest : public ConnectionMemoryTest, public ::testing::WithParamInterface<Flood> {};

TEST_P(OnePollFloodTest, StaysUnderTheGoal) {
  const Flood& flood = GetParam();
  if (!flood.tcp_message.empty()) FloodTcp(flood.tcp_message);
  if (!flood.datagram.empty()) FloodDatagrams(flood.datagram);
  std::size_t packets = 0;
  const std::size_t peak = PeakOfOnePoll(packets);
  std::printf("%s: %zu packets, peak %.1f MB\n", flood.name, packets, static_cast<double>(peak) / 1e6);
  EXPECT_LT(peak, kPollMemoryGoal);
  EXPECT_GT(packets, 0u);
  EXPECT_EQ(connection.State(), kStateLoadingWorld) << connection.FailureText();
}

INSTANTIATE_TEST_SUITE_P(
    HostileServer, OnePollFloodTest,
    ::testing::Values(Flood{"OneByteTcpMessages", Bytes{77}, {}},
                      Flood{"DatagramsOfOneByteMessages", {}, Bytes(3072, 77)},
                      Flood{"LargestEntityBatchesOverTcp", LargestUpdateBatch(), {}},
                      Flood{"LargestEntityBatchesAsDatagrams", {}, LargestUpdateBatch()},
                      Flood{"BothAtOnce", Bytes{77}, Bytes(3072, 77)}),
    [](const ::testing::TestParamInfo<Flood>& info) { return std::string(info.param.name); });

TEST_F(ConnectionMemoryTest, WhatOnePollLeavesArrivesInOrderLater) {
  // Every message a different PLAYER id, so order and loss show.
  constexpr std::uint32_t kMessages = 60000;
  for (std::uint32_t i = 0; i < kMessages; ++i) ServerTcp(tools::fake_server::Player(i));
  std::vector<std::uint32_t> ids;
  int polls = 0;
  while (ids.size() < kMessages && polls < 100) {
    ++polls;
    for (const Packet& packet : Poll(1)) {
      ids.push_back(std::get<protocol::PlayerMessage>(packet.message).local_player_id);
    }
  }
  EXPECT_GT(polls, 1) << "the flood fitted one Poll: the limit was never reached";
  ASSERT_EQ(ids.size(), kMessages);
  for (std::uint32_t i = 0; i < kMessages; ++i) ASSERT_EQ(ids[i], i);
  EXPECT_EQ(connection.State(), kStateLoadingWorld) << connection.FailureText();
  EXPECT_GT(connection.Statistics().deferred_polls, 0u);
}

}  // namespace
}  // namespace quorvel::client::net::testing
