#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::tools::fake_server {

/// The server's end of one client connection: a TCP stream and a UDP socket.
/// Everything is polled; nothing waits.
class ServerPort {
 public:
  virtual ~ServerPort() = default;

  /// True once a client's TCP connection is up (accepting it when needed).
  virtual bool ClientConnected() = 0;
  /// Bytes the client sent over TCP since the last call; false when none.
  virtual bool ReceiveStream(std::vector<std::uint8_t>& out) = 0;
  virtual void SendStream(const std::vector<std::uint8_t>& bytes) = 0;
  /// TCP bytes sent that the client has not taken yet (that its socket has
  /// not, for real sockets).
  virtual std::size_t UnsentStream() const = 0;
  /// One datagram from the client; false when none.
  virtual bool ReceiveDatagram(std::vector<std::uint8_t>& out) = 0;
  /// To the endpoint the last datagram came from; dropped before any arrived.
  virtual void SendDatagram(const std::vector<std::uint8_t>& datagram) = 0;
  /// Ends the client's TCP connection in an orderly way.
  virtual void CloseClient() = 0;
  virtual std::uint16_t UdpPort() const = 0;
};

}  // namespace quorvel::tools::fake_server
