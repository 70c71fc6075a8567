/*
 * Lets a scripted server talk over an InMemoryLink: it drains what the client put in the to_server
 * queues and appends to the to_client queues. All state sits in the shared link. Datagrams from
 * the client are taken under datagram_mutex because a send thread may be pushing them; the other
 * queues are used without a lock, so the two ends must not touch those at the same time.
 */
#pragma once

#include <limits>
#include <memory>

#include "tests/support/in_memory_transport.h"
#include "tools/fake_game_server/server_port.h"

namespace quorvel::client::net::testing {

/// The server's end of an InMemoryLink, for the scripted server.
class InMemoryServerPort final : public tools::fake_server::ServerPort {
 public:
  explicit InMemoryServerPort(std::shared_ptr<InMemoryLink> link) : link_(std::move(link)) {}

  bool ClientConnected() override { return link_->open && link_->accept_connect; }
  bool ReceiveStream(std::vector<std::uint8_t>& out) override {
    if (link_->to_server_stream.empty()) return false;
    out = std::move(link_->to_server_stream);
    // A moved-from vector has no specified content, so it is cleared lest old bytes be delivered
    // again.
    link_->to_server_stream.clear();
    return true;
  }
  void SendStream(const std::vector<std::uint8_t>& bytes) override {
    link_->to_client_stream.insert(link_->to_client_stream.end(), bytes.begin(), bytes.end());
  }
  // Bytes count as unsent until the client's ReceiveStream takes them.
  std::size_t UnsentStream() const override { return link_->to_client_stream.size(); }
  bool ReceiveDatagram(std::vector<std::uint8_t>& out) override {
    const std::lock_guard lock(link_->datagram_mutex);
    if (link_->to_server_datagrams.empty()) return false;
    out = std::move(link_->to_server_datagrams.front());
    link_->to_server_datagrams.pop_front();
    return true;
  }
  void SendDatagram(const std::vector<std::uint8_t>& datagram) override {
    if (link_->to_client_datagram_capacity != std::numeric_limits<std::size_t>::max()) {
      // With a capacity of 100 and 90 bytes waiting, 10 more fit and 11 are lost.
      std::size_t held = datagram.size();
      for (const auto& waiting : link_->to_client_datagrams) held += waiting.size();
      if (held > link_->to_client_datagram_capacity) {
        ++link_->to_client_datagrams_lost;
        return;
      }
    }
    link_->to_client_datagrams.push_back(datagram);
  }
  void CloseClient() override { link_->server_closed = true; }
  std::uint16_t UdpPort() const override { return 5000; }

 private:
  std::shared_ptr<InMemoryLink> link_;
};

}  // namespace quorvel::client::net::testing
