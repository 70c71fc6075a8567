/*
 * Plays the client's sockets on top of a shared InMemoryLink: sends append to the to_server
 * queues, reads take from the to_client queues, and the link's knobs inject refusals, delays and
 * failures. Open resets the connection's queues and must succeed before reads or sends, which
 * otherwise throw. The datagram mutex and condition variable tie a sending thread to a test that
 * holds sends, waits for a count or takes what has arrived.
 */
#include "tests/support/in_memory_transport.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "net/server_connection_settings.h"

namespace quorvel::client::net::testing {
namespace {

// What the sockets say to a call after they were closed: EBADF, as the
// native build's sockets do (Winsock's WSAENOTSOCK would read 10038).
[[noreturn]] void ThrowClosed(InMemoryLink& link, const char* operation) {
  ++link.calls_after_close;
  throw std::runtime_error(std::string(operation) + " (socket 9)");
}

}  // namespace

void InMemoryTransport::Open(const ServerConnectionSettings& settings) {
  // Reopening an open transport counts as a close; on one that is not open this does nothing.
  Close();
  budget_ = settings.datagram_budget;
  link_->datagram_budget = settings.datagram_budget;
  link_->host = settings.host;
  // Thrown before open_ is set, so a failed Open leaves the transport closed and uncounted in
  // opens, though host and budget are already recorded.
  if (!link_->open_failure.empty()) throw std::runtime_error(link_->open_failure);
  ++link_->opens;
  link_->open = true;
  link_->udp_port = 0;
  link_->server_closed = false;
  link_->to_server_stream.clear();
  link_->to_client_stream.clear();
  {
    const std::lock_guard lock(link_->datagram_mutex);
    link_->to_server_datagrams.clear();
    link_->datagrams_taken = 0;
  }
  link_->to_client_datagrams.clear();
  open_ = true;
}

void InMemoryTransport::Close() noexcept {
  // Keeps closes at one per successful Open, even when the destructor closes again.
  if (!open_) return;
  open_ = false;
  link_->open = false;
  ++link_->closes;
}

bool InMemoryTransport::PollConnected() { return link_->accept_connect; }

void InMemoryTransport::ConnectDatagram(std::uint16_t udp_port) { link_->udp_port = udp_port; }

bool InMemoryTransport::ReceiveStream(std::vector<std::uint8_t>& out) {
  if (!open_) ThrowClosed(*link_, "Receive failed");
  auto& queue = link_->to_client_stream;
  if (queue.empty()) {
    // Checked only once the queue is empty, so bytes the server sent before closing are still
    // delivered.
    if (link_->server_closed) throw std::runtime_error("Server closed the connection");
    return false;
  }
  const std::size_t count = std::min(queue.size(), kTransportReadSize);
  out.assign(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
  return true;
}

bool InMemoryTransport::ReceiveDatagram(std::vector<std::uint8_t>& out) {
  if (!open_) ThrowClosed(*link_, "Receive failed");
  auto& queue = link_->to_client_datagrams;
  if (queue.empty()) return false;
  if (link_->on_datagram_read) link_->on_datagram_read();
  out = std::move(queue.front());
  queue.pop_front();
  return true;
}

std::size_t InMemoryTransport::SendStream(const std::uint8_t* data, std::size_t size) {
  if (!open_) ThrowClosed(*link_, "TCP send failed");
  // May take less than was offered, even nothing at a limit of 0; the caller has to send the rest
  // again.
  const std::size_t count = std::min(size, link_->stream_send_limit);
  link_->to_server_stream.insert(link_->to_server_stream.end(), data, data + count);
  return count;
}

bool InMemoryTransport::SendDatagram(const std::vector<std::uint8_t>& datagram) {
  if (!open_) ThrowClosed(*link_, "UDP send failed");
  // A refused send returns before the hook and the spin, so it costs the test's clock nothing.
  if (link_->datagrams_would_block) return false;
  if (link_->on_datagram_send) link_->on_datagram_send();
  // The spin ends before the mutex is taken, so a slow send does not keep the test from the queue.
  if (link_->datagram_send_cost.count() != 0) {
    const auto until = std::chrono::steady_clock::now() + link_->datagram_send_cost;
    while (std::chrono::steady_clock::now() < until) {
    }
  }
  std::unique_lock lock(link_->datagram_mutex);
  // The wait gives up the mutex, which lets HoldDatagramSends in to end the hold. A timeout clears
  // the hold itself, so later sends do not each wait ten seconds too.
  if (link_->datagram_sends_held &&
      !link_->datagram_change.wait_for(lock, std::chrono::seconds(10), [&] { return !link_->datagram_sends_held; })) {
    link_->datagram_sends_held = false;
    ++link_->held_send_timeouts;
  }
  link_->to_server_datagrams.push_back(datagram);
  ++link_->datagrams_taken;
  link_->datagram_change.notify_all();
  return true;
}

void InMemoryLink::HoldDatagramSends(bool hold) {
  const std::lock_guard lock(datagram_mutex);
  datagram_sends_held = hold;
  datagram_change.notify_all();
}

bool InMemoryLink::WaitForDatagrams(std::uint64_t count) {
  std::unique_lock lock(datagram_mutex);
  // datagrams_taken does not drop when TakeServerDatagrams empties the queue, so count is a total
  // since Open, not a number still queued.
  return datagram_change.wait_for(lock, std::chrono::seconds(10), [&] { return datagrams_taken >= count; });
}

std::vector<std::vector<std::uint8_t>> InMemoryLink::TakeServerDatagrams() {
  const std::lock_guard lock(datagram_mutex);
  std::vector<std::vector<std::uint8_t>> out(std::make_move_iterator(to_server_datagrams.begin()),
                                             std::make_move_iterator(to_server_datagrams.end()));
  to_server_datagrams.clear();
  return out;
}

TransportFactory InMemoryTransportFactory(std::shared_ptr<InMemoryLink> link) {
  return [link = std::move(link)] { return std::make_unique<InMemoryTransport>(link); };
}

}  // namespace quorvel::client::net::testing
