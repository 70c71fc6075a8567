#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/fake_game_server/server_port.h"

namespace quorvel::tools::fake_server {

/// The UDP socket's receive buffer: 4 MiB, what Linux lets a program ask for by default.
inline constexpr int kServerReceiveBuffer = 4 << 20;

/// Real sockets on 127.0.0.1 only: a TCP listener serving one client at a time
/// and a UDP socket. Port 0 lets the system choose; both ports are then readable.
class LoopbackServerSockets final : public ServerPort {
 public:
  explicit LoopbackServerSockets(std::uint16_t tcp_port = 0, std::uint16_t udp_port = 0);
  ~LoopbackServerSockets() override;
  LoopbackServerSockets(const LoopbackServerSockets&) = delete;
  LoopbackServerSockets& operator=(const LoopbackServerSockets&) = delete;

  std::uint16_t TcpPort() const;
  std::uint16_t UdpPort() const override;

  bool ClientConnected() override;
  bool ReceiveStream(std::vector<std::uint8_t>& out) override;
  /// Queues the bytes and sends what the socket takes now; the rest leaves on
  /// later calls (every ClientConnected), so a large reply never holds the loop.
  void SendStream(const std::vector<std::uint8_t>& bytes) override;
  std::size_t UnsentStream() const override;
  bool ReceiveDatagram(std::vector<std::uint8_t>& out) override;
  void SendDatagram(const std::vector<std::uint8_t>& datagram) override;
  void CloseClient() override;

  /// The UDP port the last datagram came from; 0 before any arrived.
  std::uint16_t PeerUdpPort() const;
  /// One datagram to a UDP port of 127.0.0.1, whoever wrote last.
  void SendDatagramTo(std::uint16_t port, const std::vector<std::uint8_t>& datagram);

 private:
  void FlushStream();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::tools::fake_server
