// What a hostile server can make one Poll hold, and where a password goes.
// Every allocation of this program is counted, so a test sees the peak of
// live heap bytes while one Poll decodes a flood; while a secret is watched,
// every block given back is searched for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "net/protocol/codec.h"
#include "net/protocol/secure_wipe.h"
#include "tests/net/connection_fixture.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/scripted_server.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
std::string_view g_watched;    // empty: nothing watched
std::atomic<int> g_leaked{0};  // blocks given back with the watched text in them

bool Holds(const char* bytes, std::size_t size, std::string_view text) {
  if (text.empty() || size < text.size()) return false;
  for (std::size_t i = 0; i + text.size() <= size; ++i) {
    if (std::memcmp(bytes + i, text.data(), text.size()) == 0) return true;
  }
  return false;
}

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
  if (Holds(static_cast<const char*>(pointer), *block, g_watched)) ++g_leaked;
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
  /// 256 datagrams, more than one Poll reads.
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

INSTANTIATE_TEST_SUITE_P(HostileServer, OnePollFloodTest,
                         ::testing::Values(Flood{"OneByteTcpMessages", Bytes{77}, {}},
                                           Flood{"DatagramsOfOneByteMessages", {}, Bytes(3072, 77)},
                                           Flood{"LargestEntityBatchesOverTcp", LargestUpdateBatch(), {}},
                                           Flood{"LargestEntityBatchesAsDatagrams", {}, LargestUpdateBatch()},
                                           Flood{"BothAtOnce", Bytes{77}, Bytes(3072, 77)}),
                         [](const ::testing::TestParamInfo<Flood>& info) { return std::string(info.param.name); });

// The flood scenario's burst: a TCP backlog that takes many Polls to drain
// leaves every Poll its share of datagrams, within the memory goal.
TEST_F(ConnectionMemoryTest, ATcpBacklogLeavesEveryPollItsDatagrams) {
  namespace fake = tools::fake_server;
  FloodTcp(Bytes{77});
  for (int i = 0; i < fake::kFloodDatagrams; ++i) ServerDatagram(Bytes(fake::kFloodMessagesPerDatagram, 77));
  std::size_t peak = 0;
  for (int poll = 1; poll <= 3; ++poll) {
    SCOPED_TRACE(poll);
    const std::size_t datagrams_before = link->to_client_datagrams.size();
    std::size_t packets = 0;
    peak = std::max(peak, PeakOfOnePoll(packets));
    EXPECT_LT(link->to_client_datagrams.size(), datagrams_before) << "no datagram was read";
    EXPECT_FALSE(link->to_client_stream.empty()) << "the TCP backlog drained in one Poll";
  }
  std::printf("TCP backlog with datagrams: peak of one Poll %.1f MB\n", static_cast<double>(peak) / 1e6);
  EXPECT_LT(peak, kPollMemoryGoal);
  EXPECT_EQ(connection.State(), kStateLoadingWorld) << connection.FailureText();
}

// What the datagrams leave of a Poll goes to the TCP frames: once no datagram
// waits, a TCP backlog drains as fast as before.
TEST_F(ConnectionMemoryTest, ATcpBacklogAloneHasTheWholePoll) {
  FloodTcp(Bytes{77});
  for (int i = 0; i < 8; ++i) ServerDatagram(Bytes(tools::fake_server::kFloodMessagesPerDatagram, 77));
  const std::size_t with_datagrams = Poll(1).size();
  for (int polls = 0; polls < 10 && !link->to_client_datagrams.empty(); ++polls) Poll(1);
  ASSERT_TRUE(link->to_client_datagrams.empty());
  const std::size_t tcp_alone = Poll(1).size();
  EXPECT_FALSE(link->to_client_stream.empty()) << "the backlog drained: nothing was measured";
  // One datagram's messages may go over the limit.
  EXPECT_GE(tcp_alone + tools::fake_server::kFloodMessagesPerDatagram, with_datagrams);
  EXPECT_EQ(connection.State(), kStateLoadingWorld) << connection.FailureText();
}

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

// The TCP send buffer is wiped after every flush: only the bytes in use, as
// its spare capacity was wiped when those bytes last stood there.
TEST(ConnectionSecrets, WipeUsedBytesZeroesExactlyTheBytesInUse) {
  Bytes buffer(64, 0xAB);
  buffer.resize(5);
  const std::uint8_t* storage = buffer.data();
  const std::size_t capacity = buffer.capacity();
  protocol::WipeUsedBytes(buffer);
  EXPECT_TRUE(buffer.empty());
  ASSERT_EQ(buffer.data(), storage);
  ASSERT_EQ(buffer.capacity(), capacity);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(storage[i], 0) << i;
  for (std::size_t i = 5; i < 64; ++i) EXPECT_EQ(storage[i], 0xAB) << i;
}

TEST(ConnectionSecrets, NoBlockGivenBackHoldsThePassword) {
  // Long enough to live on the heap, and typed through the login path.
  const std::string password = "Correct-Horse-Battery-Staple-42";
  // Its first 8 bytes: a buffer grown out of holds the password's beginning.
  g_watched = std::string_view(password).substr(0, 8);
  g_leaked = 0;
  {
    auto link = std::make_shared<InMemoryLink>();
    ServerConnection connection(InMemoryTransportFactory(link));
    ServerConnectionSettings settings;
    settings.handle = "Pilot";
    settings.password = password;
    std::uint64_t now = 1000;
    connection.Connect(settings, now);
    connection.Poll(now += 10);
    const auto tcp = [&](const Bytes& message) {
      const Bytes frame = FrameTcpPayload(message);
      link->to_client_stream.insert(link->to_client_stream.end(), frame.begin(), frame.end());
    };
    tcp(tools::fake_server::HelloUdpPort(5000));
    tcp(tools::fake_server::HelloToken("tok"));
    connection.Poll(now += 10);
    link->to_client_datagrams.push_back(Bytes{77});
    connection.Poll(now += 10);  // LOGIN with the password goes out
    ASSERT_EQ(connection.State(), kStateLoggingIn);
    // What the server received is the server's copy, not the client's.
    ASSERT_TRUE(
        Holds(reinterpret_cast<const char*>(link->to_server_stream.data()), link->to_server_stream.size(), password));
    protocol::WipeBytes(link->to_server_stream);
    connection.Reset();
    protocol::WipeString(settings.password);
  }
  g_watched = {};
  EXPECT_EQ(g_leaked, 0);
}

}  // namespace
}  // namespace quorvel::client::net::testing
