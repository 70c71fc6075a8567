#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/transport.h"

namespace quorvel::client::net::testing {

/// Both ends of an in-memory connection. The client side is an
/// InMemoryTransport; tests (or a scripted server) act as the server through
/// the public fields. Every Open starts a fresh connection on the same link.
struct InMemoryLink {
  // Knobs set by the test.
  std::string open_failure;    // non-empty: Open throws it as std::runtime_error
  bool accept_connect = true;  // PollConnected reports completion
  std::size_t stream_send_limit = std::numeric_limits<std::size_t>::max();
  bool datagrams_would_block = false;
  bool server_closed = false;  // the client's next stream read sees end of stream
  /// Bytes of datagrams the client's socket holds, as its receive buffer
  /// does: a datagram the scripted server sends that does not fit is lost.
  std::size_t to_client_datagram_capacity = std::numeric_limits<std::size_t>::max();
  /// Called on each datagram send, on the thread that sends: a test's clock
  /// advanced by what a starved machine's system call takes.
  std::function<void()> on_datagram_send;
  /// Called on each datagram read that finds one, as on_datagram_send.
  std::function<void()> on_datagram_read;
  /// Wall time each datagram send spins for, for benchmarks of slow sends.
  std::chrono::microseconds datagram_send_cost{0};

  /// While held, each datagram send waits, as a send the system holds; a
  /// hold still on after 10 s ends (counted) so that a test which waits on
  /// its own sends fails instead of hanging.
  void HoldDatagramSends(bool hold);
  int held_send_timeouts = 0;
  /// Waits until `count` datagrams reached to_server_datagrams since Open;
  /// false after 10 s, a hang's guard.
  bool WaitForDatagrams(std::uint64_t count);
  /// to_server_datagrams, taken; safe beside a send thread.
  std::vector<std::vector<std::uint8_t>> TakeServerDatagrams();
  /// Guards to_server_datagrams, datagrams_taken and the hold: a send
  /// thread pushes while the test's reads.
  std::mutex datagram_mutex;
  std::condition_variable datagram_change;
  bool datagram_sends_held = false;
  std::uint64_t datagrams_taken = 0;

  // What the client did.
  int opens = 0;
  int closes = 0;
  bool open = false;
  std::uint16_t udp_port = 0;  // from ConnectDatagram
  std::uint64_t datagram_budget = 0;
  std::string host;
  std::size_t to_client_datagrams_lost = 0;
  /// Reads and sends tried on a transport that was closed (each threw).
  std::atomic<int> calls_after_close = 0;

  std::vector<std::uint8_t> to_server_stream;
  std::vector<std::uint8_t> to_client_stream;
  std::deque<std::vector<std::uint8_t>> to_server_datagrams;
  std::deque<std::vector<std::uint8_t>> to_client_datagrams;
};

/// Once closed (and before it opens), its reads and sends throw as closed
/// sockets do: "Receive failed (socket 9)", "UDP send failed (socket 9)".
class InMemoryTransport final : public Transport {
 public:
  explicit InMemoryTransport(std::shared_ptr<InMemoryLink> link) : link_(std::move(link)) {}
  ~InMemoryTransport() override { Close(); }

  void Open(const ServerConnectionSettings& settings) override;
  void Close() noexcept override;
  bool PollConnected() override;
  void ConnectDatagram(std::uint16_t udp_port) override;
  bool ReceiveStream(std::vector<std::uint8_t>& out) override;
  bool ReceiveDatagram(std::vector<std::uint8_t>& out) override;
  std::size_t SendStream(const std::uint8_t* data, std::size_t size) override;
  bool SendDatagram(const std::vector<std::uint8_t>& datagram) override;
  std::uint64_t DatagramLimit() const override { return budget_; }
  std::string ServerAddress() const override { return "127.0.0.1"; }

 private:
  std::shared_ptr<InMemoryLink> link_;
  std::uint64_t budget_ = kInitialDatagramBudget;
  bool open_ = false;
};

/// A factory whose transports all share the given link.
TransportFactory InMemoryTransportFactory(std::shared_ptr<InMemoryLink> link);

}  // namespace quorvel::client::net::testing
