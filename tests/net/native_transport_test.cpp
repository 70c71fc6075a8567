/*
 * Runs the native transport against real server sockets on loopback, over TCP and UDP. The calls
 * do not wait, so a test polls them through WaitFor until they succeed. Open starts the TCP
 * connection, PollConnected finishes it, and ConnectDatagram then adds UDP on the port the server
 * names. Failures of the TCP link are thrown, while errors that ICMP reports raise on the UDP
 * socket must pass without ending the link.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/datagram_errors.h"
#include "net/server_connection_settings.h"
#include "net/transport.h"
#include "tests/support/forged_icmp.h"
#include "tools/fake_game_server/loopback_server_sockets.h"

namespace quorvel::client::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tools::fake_server::LoopbackServerSockets;

// Loopback traffic arrives within moments; the bound only keeps a broken
// build from hanging.
bool WaitFor(const std::function<bool()>& done) {
  // The steady clock is used because a change of the system time must not shorten or stretch the
  // wait.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    // Asked before the first sleep, so a condition that already holds costs no time. An exception
    // from it passes straight through, which the tests for failure texts rely on.
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

ServerConnectionSettings Loopback(std::uint16_t port, std::uint64_t budget = 3072) {
  ServerConnectionSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  settings.datagram_budget = budget;
  return settings;
}

// Returns the text of a runtime_error, or a fixed text that matches no expected message, so a
// missing exception fails the comparison.
std::string ThrownText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(nothing thrown)";
}

class NativeTransportTest : public ::testing::Test {
 protected:
  void Connect() {
    // The budget of 1024 differs from the limit before opening, so a test can tell that Open took
    // it over.
    transport->Open(Loopback(server.TcpPort(), 1024));
    ASSERT_TRUE(WaitFor([&] { return transport->PollConnected(); }));
    // Both ends must see the connection. The client may be connected before the server has
    // accepted it.
    ASSERT_TRUE(WaitFor([&] { return server.ClientConnected(); }));
  }

  LoopbackServerSockets server;
  // Declared after the server and therefore destroyed before it, so the client side closes first.
  std::unique_ptr<Transport> transport = CreateNativeTransport();
};

TEST_F(NativeTransportTest, MovesStreamBytesBothWays) {
  // Before Open the limit is the largest datagram size, 3072.
  EXPECT_EQ(transport->DatagramLimit(), 3072u);
  Connect();
  EXPECT_EQ(transport->DatagramLimit(), 1024u);

  const Bytes hello{0x00, 0x07, 19, 0, 0, 0x4E, 0x89};
  ASSERT_EQ(transport->SendStream(hello.data(), hello.size()), hello.size());
  Bytes received;
  ASSERT_TRUE(WaitFor([&] { return server.ReceiveStream(received); }));
  EXPECT_EQ(received, hello);

  // With nothing to read, the call returns false and must leave the marker byte alone.
  Bytes untouched{0xEE};
  EXPECT_FALSE(transport->ReceiveStream(untouched));
  EXPECT_EQ(untouched, Bytes{0xEE});

  server.SendStream(Bytes{1, 2, 3});
  ASSERT_TRUE(WaitFor([&] { return transport->ReceiveStream(received); }));
  EXPECT_EQ(received, (Bytes{1, 2, 3}));

  server.CloseClient();
  // The end of the stream may take a moment to arrive. Until then the read returns false and
  // WaitFor goes on; then it throws, and the exception ends the wait.
  EXPECT_EQ(ThrownText([&] { WaitFor([&] { return transport->ReceiveStream(received); }); }),
            "Server closed the connection");
}

TEST_F(NativeTransportTest, ExchangesDatagramsWithTheAdvertisedPort) {
  Connect();
  transport->ConnectDatagram(server.UdpPort());
  EXPECT_EQ(transport->ServerAddress(), "127.0.0.1");
  // The server's SendDatagram takes no address, so the client has to speak first for the server to
  // know where to answer.
  ASSERT_TRUE(transport->SendDatagram(Bytes{77}));
  Bytes received;
  ASSERT_TRUE(WaitFor([&] { return server.ReceiveDatagram(received); }));
  EXPECT_EQ(received, Bytes{77});

  server.SendDatagram(Bytes{12, 0, 0, 0, 5});
  ASSERT_TRUE(WaitFor([&] { return transport->ReceiveDatagram(received); }));
  EXPECT_EQ(received, (Bytes{12, 0, 0, 0, 5}));

  // An empty datagram is a datagram all the same.
  server.SendDatagram(Bytes{});
  // Filled beforehand, so that the empty result proves the buffer was cleared and not just left
  // empty.
  received = Bytes{0xEE};
  ASSERT_TRUE(WaitFor([&] { return transport->ReceiveDatagram(received); }));
  EXPECT_TRUE(received.empty());
}

TEST_F(NativeTransportTest, DatagramLargerThanTheReadIsReadCutShortNotAFailure) {
  Connect();
  transport->ConnectDatagram(server.UdpPort());
  ASSERT_TRUE(transport->SendDatagram(Bytes{77}));
  Bytes received;
  ASSERT_TRUE(WaitFor([&] { return server.ReceiveDatagram(received); }));
  // Windows reports such a datagram as an error (WSAEMSGSIZE); either way the
  // caller sees more than any valid datagram and drops it as malformed.
  server.SendDatagram(Bytes(kTransportReadSize + 3000, 12));
  ASSERT_TRUE(WaitFor([&] { return transport->ReceiveDatagram(received); }));
  EXPECT_EQ(received.size(), kTransportReadSize);
  // The cut-off part is gone and does not turn up as a datagram of its own: the next read gives
  // the next datagram whole.
  server.SendDatagram(Bytes{12, 0, 0, 0, 5});
  ASSERT_TRUE(WaitFor([&] { return transport->ReceiveDatagram(received); }));
  EXPECT_EQ(received, (Bytes{12, 0, 0, 0, 5}));
}

TEST_F(NativeTransportTest, UnreachableDatagramPortIsNothingToRead) {
  Connect();
  std::uint16_t dead_port = 0;
  {
    // Takes a port from the system and closes it again at the end of the block, which leaves a
    // number nobody listens on.
    LoopbackServerSockets gone;
    dead_port = gone.UdpPort();
  }
  transport->ConnectDatagram(dead_port);
  // The port-unreachable answer must not turn into a receive failure.
  for (int i = 0; i < 20; ++i) {
    // The result is ignored because a send may meet the report about an earlier datagram and
    // return false.
    transport->SendDatagram(Bytes{19, 1});
    // Gives the port-unreachable answer time to arrive before the read that could trip over it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Bytes out;
    EXPECT_FALSE(transport->ReceiveDatagram(out));
  }
}

// Every error an ICMP report can raise is nothing to read, and on a send only
// a lost datagram; the socket's own failures still fail.
TEST(DatagramErrors, IcmpReportsAreNoFailure) {
  // An error that counts as an ICMP report also counts as a deferred send, but not the other way
  // round: a full buffer delays a send and reports nothing. The systems differ on similar names.
  // EMSGSIZE is a report on the POSIX side, while WSAEMSGSIZE comes from a datagram cut on
  // receive.
  struct Case {
    const char* name;
    int error;
    bool icmp_report;
    bool deferred_send;
  } const cases[] = {
#ifdef _WIN32
      // The documented Winsock codes.
      {"WSAECONNRESET, port unreachable", 10054, true, true},
      {"WSAECONNREFUSED, port unreachable under Wine", 10061, true, true},
      {"WSAENETRESET, time to live exceeded", 10052, true, true},
      {"WSAEHOSTUNREACH", 10065, true, true},
      {"WSAENETUNREACH", 10051, true, true},
      {"WSAEHOSTDOWN", 10064, true, true},
      {"WSAEOPNOTSUPP, source route failed under Wine", 10045, true, true},
      {"WSAEACCES, prohibited under Wine", 10013, true, true},
      {"WSAEMSGSIZE, a cut datagram on receive", 10040, false, true},
      {"WSAEWOULDBLOCK", 10035, false, true},
      {"WSAENOBUFS", 10055, false, true},
      {"WSAENOTSOCK", 10038, false, false},
      {"WSAESHUTDOWN", 10058, false, false},
      {"WSAENOTCONN", 10057, false, false},
      {"WSAENETDOWN", 10050, false, false},
      {"WSAEINVAL, protocol unreachable, host unknown, isolated or parameter problem under Wine", 10022, true, true},
#else
      {"ECONNREFUSED", ECONNREFUSED, true, true},
      {"ENOPROTOOPT", ENOPROTOOPT, true, true},
      {"EHOSTUNREACH", EHOSTUNREACH, true, true},
      {"ENETUNREACH", ENETUNREACH, true, true},
      {"EHOSTDOWN", EHOSTDOWN, true, true},
      {"ENONET", ENONET, true, true},
      {"EMSGSIZE", EMSGSIZE, true, true},
      {"EOPNOTSUPP", EOPNOTSUPP, true, true},
      {"EPROTO", EPROTO, true, true},
      {"EACCES", EACCES, true, true},
      {"EAGAIN", EAGAIN, false, true},
      {"ENOBUFS", ENOBUFS, false, true},
      {"EBADF", EBADF, false, false},
      {"ENOTSOCK", ENOTSOCK, false, false},
      {"ENOMEM", ENOMEM, false, false},
      {"ENOTCONN", ENOTCONN, false, false},
      {"EINVAL", EINVAL, false, false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsIcmpReport(c.error), c.icmp_report);
    EXPECT_EQ(IsDeferredSend(c.error), c.deferred_send);
  }
}

// Reports forged on loopback about the game's datagrams: a receive passes
// each over, counted, and reads the datagrams queued behind it at once; a
// send meeting one loses its datagram; none ends the link.
TEST_F(NativeTransportTest, ForgedIcmpReportsDoNotEndTheLink) {
  using test_support::IcmpReportCase;
  Connect();
  transport->ConnectDatagram(server.UdpPort());
  ASSERT_TRUE(transport->SendDatagram(Bytes{77}));
  Bytes received;
  ASSERT_TRUE(WaitFor([&] { return server.ReceiveDatagram(received); }));
  // The forged report has to name the client's own port, which the server learned from the
  // datagram just received.
  const std::uint16_t local_port = server.PeerUdpPort();
  // The error a witness met once the report was there; -1 when none was sent.
  const auto forge = [&](const IcmpReportCase& report) {
    if (!test_support::ForgeIcmpReport(report, local_port, server.UdpPort())) return -1;
    // The witness meets the report itself, so the transport is not asked before the report has
    // really arrived.
    return test_support::WitnessIcmpReport(report, server.UdpPort());
  };
  // The first report, which Wine's server may take for itself.
  const IcmpReportCase& first = test_support::IcmpReportCases().front();
  const int first_error = forge(first);
  // Skips only when forging is not possible at all. Once it works, a wrong error is a failure.
  if (first_error < 0) GTEST_SKIP() << "forging ICMP needs a raw socket (root)";
  ASSERT_EQ(first_error, first.error);
  Bytes untouched{0xEE};
  EXPECT_FALSE(transport->ReceiveDatagram(untouched));

  for (const IcmpReportCase& report : test_support::IcmpReportCases()) {
    SCOPED_TRACE(report.name);
    // Counted from here in every round, because the report before the loop and the one met by a
    // send are not checked against the counter.
    const std::uint64_t passed = transport->IcmpReports().passed_over;
    ASSERT_EQ(forge(report), report.error);
    // Only a report is waiting, so there is nothing to read. It is passed over and counted once.
    EXPECT_FALSE(transport->ReceiveDatagram(untouched));
    EXPECT_EQ(untouched, Bytes{0xEE});
    EXPECT_EQ(transport->IcmpReports().passed_over, passed + 1);

    // The system answers with the report ahead of the datagrams queued before it.
    server.SendDatagram(Bytes{12, report.code});
    // Two datagrams show that reading goes on normally after the report. The code in the second
    // byte ties them to this round, so a leftover from an earlier one would not match.
    server.SendDatagram(Bytes{13, report.code});
    ASSERT_EQ(forge(report), report.error);
    // No WaitFor here: a single call has to step over the report and return the datagram behind
    // it.
    ASSERT_TRUE(transport->ReceiveDatagram(received));
    EXPECT_EQ(received, (Bytes{12, report.code}));
    ASSERT_TRUE(transport->ReceiveDatagram(received));
    EXPECT_EQ(received, (Bytes{13, report.code}));
    EXPECT_EQ(transport->IcmpReports().passed_over, passed + 2);

    // This third report is left for a send to find. The send returns false and clears the error,
    // so the next one gets through.
    ASSERT_EQ(forge(report), report.error);
    EXPECT_FALSE(transport->SendDatagram(Bytes{19, 1})) << "that datagram is lost";
    ASSERT_TRUE(transport->SendDatagram(Bytes{19, report.code}));
    ASSERT_TRUE(WaitFor([&] { return server.ReceiveDatagram(received); }));
    // The lost datagram would have ended in 1; the first to arrive is the one sent after it.
    EXPECT_EQ(received, (Bytes{19, report.code}));
  }
  // None of these reports made a read give up early.
  EXPECT_EQ(transport->IcmpReports().stopped_reads, 0u);
}

TEST_F(NativeTransportTest, ReopeningDropsTheOldConnection) {
  Connect();
  // Opened again without closing first; the new budget of 512 replaces the old 1024 at once.
  transport->Open(Loopback(server.TcpPort(), 512));
  EXPECT_EQ(transport->DatagramLimit(), 512u);
  ASSERT_TRUE(WaitFor([&] { return transport->PollConnected(); }));
  // The old client connection ends; the server then accepts the new one.
  Bytes bytes;
  ASSERT_TRUE(WaitFor([&] {
    // The result is ignored. The read is there for the server to notice that the old connection
    // has ended, after which it can accept the new one.
    server.ReceiveStream(bytes);
    return server.ClientConnected();
  }));
  const Bytes ping{0x00, 0x03, 11};
  // Bytes that arrive prove that both ends use the new connection.
  ASSERT_EQ(transport->SendStream(ping.data(), ping.size()), ping.size());
  ASSERT_TRUE(WaitFor([&] { return server.ReceiveStream(bytes); }));
  EXPECT_EQ(bytes, ping);
}

TEST(NativeTransport, RefusedConnectionFailsThePoll) {
  std::uint16_t closed_port = 0;
  {
    LoopbackServerSockets gone;
    closed_port = gone.TcpPort();
  }
  auto transport = CreateNativeTransport();
  // Open itself does not fail on a refused port. The refusal shows in a later PollConnected, so
  // that is where the text is caught.
  transport->Open(Loopback(closed_port));
  const std::string text = ThrownText([&] { WaitFor([&] { return transport->PollConnected(); }); });
  // Only the start is compared, since the socket error code after it differs between systems.
  EXPECT_EQ(text.rfind("TCP connection failed (socket ", 0), 0u) << text;
}

TEST(NativeTransport, UnresolvableHostNamesTheHostAndTheCode) {
  auto transport = CreateNativeTransport();
  ServerConnectionSettings settings = Loopback(2627);
  // The top-level name invalid is reserved and never resolves, so the test does not depend on the
  // network it runs in.
  settings.host = "no-such-host.invalid";
  // Unlike a refused connection, a name that cannot be resolved already fails in Open.
  const std::string text = ThrownText([&] { transport->Open(settings); });
  EXPECT_EQ(text.rfind("Cannot resolve server no-such-host.invalid (", 0), 0u) << text;
  // The code between the brackets depends on the system, so only its closing bracket is checked.
  EXPECT_EQ(text.back(), ')');
}

}  // namespace
}  // namespace quorvel::client::net
