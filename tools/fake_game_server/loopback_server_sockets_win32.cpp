/*
 * Puts the fake server's traffic on real Winsock sockets: a TCP listener, at most one accepted
 * client and one UDP socket, each non-blocking so a single polling loop can drive them.
 * ClientConnected is the pump: it accepts a waiting client when there is none and otherwise pushes
 * out queued TCP bytes, so it must be called regularly. Outgoing stream bytes pass through one
 * queue that SendStream fills and FlushStream drains. Datagrams are answered to whoever wrote
 * last, an address that is forgotten when a new client is accepted.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/fake_game_server/loopback_server_sockets.h"

namespace quorvel::tools::fake_server {
namespace {

// Call this straight after the failing operation: another Winsock call in between may replace the
// error code that goes into the message.
[[noreturn]] void ThrowFailure(const char* operation) {
  throw std::runtime_error(std::string(operation) + " (socket " + std::to_string(WSAGetLastError()) + ")");
}

// Only meaningful right after a failed call, since it reads the thread's last error. True means
// nothing is wrong and the caller tries again on a later poll.
bool WouldBlock() {
  const int error = WSAGetLastError();
  return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

void MakeNonBlocking(SOCKET socket) {
  u_long on = 1;
  if (ioctlsocket(socket, FIONBIO, &on) != 0) ThrowFailure("ioctlsocket");
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Asks the socket itself, so a socket bound to port 0 gives the port the system picked.
std::uint16_t LocalPort(SOCKET socket) {
  sockaddr_in address{};
  int size = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ThrowFailure("getsockname");
  }
  return ntohs(address.sin_port);
}

// Takes the handle by reference and resets it, so closing twice does nothing and the other methods
// see at once that there is no client.
void CloseSocket(SOCKET& socket) {
  if (socket != INVALID_SOCKET) closesocket(socket);
  socket = INVALID_SOCKET;
}

}  // namespace

struct LoopbackServerSockets::Impl {
  bool winsock_started = false;
  SOCKET listener = INVALID_SOCKET;
  SOCKET client = INVALID_SOCKET;
  SOCKET udp = INVALID_SOCKET;
  // Holds a sender's address only while has_peer is true.
  sockaddr_in peer{};
  bool has_peer = false;
  std::vector<std::uint8_t> unsent;  // TCP bytes the client's socket has not taken yet
  // Set by CloseClient and acted on by FlushStream once unsent is empty.
  bool close_after_send = false;
};

LoopbackServerSockets::LoopbackServerSockets(std::uint16_t tcp_port, std::uint16_t udp_port)
    : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  s.winsock_started = true;
  s.listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  s.udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s.listener == INVALID_SOCKET || s.udp == INVALID_SOCKET) ThrowFailure("socket");
  // A client that vanished must not make the next recvfrom fail.
  BOOL report_reset = FALSE;
  DWORD returned = 0;
  constexpr DWORD kUdpConnReset = 0x9800000C;  // SIO_UDP_CONNRESET
  // The result is not checked; ReceiveDatagram also takes a connection reset as "nothing arrived".
  WSAIoctl(s.udp, kUdpConnReset, &report_reset, sizeof report_reset, nullptr, 0, &returned, nullptr, nullptr);
  const sockaddr_in tcp_address = Loopback(tcp_port);
  const sockaddr_in udp_address = Loopback(udp_port);
  if (bind(s.listener, reinterpret_cast<const sockaddr*>(&tcp_address), sizeof tcp_address) != 0 ||
      bind(s.udp, reinterpret_cast<const sockaddr*>(&udp_address), sizeof udp_address) != 0) {
    ThrowFailure("bind");
  }
  // While one client is served, others wait in this short queue until ClientConnected accepts
  // again.
  if (listen(s.listener, 4) != 0) ThrowFailure("listen");
  MakeNonBlocking(s.listener);
  MakeNonBlocking(s.udp);
  // A real server reads its socket as datagrams come; this one polls every
  // millisecond or so, and a slow client's frame answers a burst of a
  // thousand and more: the default buffer would drop most of them.
  const int receive_buffer = kServerReceiveBuffer;
  setsockopt(s.udp, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer), sizeof receive_buffer);
}

LoopbackServerSockets::~LoopbackServerSockets() {
  CloseSocket(impl_->client);
  CloseSocket(impl_->listener);
  CloseSocket(impl_->udp);
  if (impl_->winsock_started) WSACleanup();
}

std::uint16_t LoopbackServerSockets::TcpPort() const { return LocalPort(impl_->listener); }
std::uint16_t LoopbackServerSockets::UdpPort() const { return LocalPort(impl_->udp); }

bool LoopbackServerSockets::ClientConnected() {
  if (impl_->client != INVALID_SOCKET) {
    FlushStream();
    return true;
  }
  const SOCKET client = accept(impl_->listener, nullptr, nullptr);
  if (client == INVALID_SOCKET) {
    if (WouldBlock()) return false;
    ThrowFailure("accept");
  }
  MakeNonBlocking(client);
  impl_->client = client;
  // State of the previous client must not reach this one: no datagram goes out until the new
  // client has sent one, and old unsent bytes would corrupt its stream.
  impl_->has_peer = false;
  impl_->unsent.clear();
  impl_->close_after_send = false;
  return true;
}

// Hands over at most 16384 bytes a call, cut wherever TCP happened to cut them, so the caller must
// put messages together. When it gives false, out keeps its old content.
bool LoopbackServerSockets::ReceiveStream(std::vector<std::uint8_t>& out) {
  if (impl_->client == INVALID_SOCKET) return false;
  std::array<char, 16384> buffer;
  const int count = recv(impl_->client, buffer.data(), static_cast<int>(buffer.size()), 0);
  if (count < 0) {
    if (WouldBlock()) return false;
    // A reset counts as the client leaving, not as a failure, so the server lives on to accept the
    // next one.
    if (WSAGetLastError() == WSAECONNRESET) {
      CloseSocket(impl_->client);
      return false;
    }
    ThrowFailure("recv");
  }
  if (count == 0) {  // the client went away: serve the next one
    CloseSocket(impl_->client);
    return false;
  }
  out.assign(buffer.begin(), buffer.begin() + count);
  return true;
}

void LoopbackServerSockets::SendStream(const std::vector<std::uint8_t>& bytes) {
  if (impl_->client == INVALID_SOCKET) return;
  impl_->unsent.insert(impl_->unsent.end(), bytes.begin(), bytes.end());
  FlushStream();
}

std::size_t LoopbackServerSockets::UnsentStream() const { return impl_->unsent.size(); }

// Sends from the front of the queue until it is empty or the socket takes no more. With 100 bytes
// queued and 60 taken, 40 stay at the front for the next call, which keeps the stream in order.
void LoopbackServerSockets::FlushStream() {
  Impl& s = *impl_;
  std::size_t sent = 0;
  while (s.client != INVALID_SOCKET && sent < s.unsent.size()) {
    const int count = send(s.client, reinterpret_cast<const char*>(s.unsent.data() + sent),
                           static_cast<int>(s.unsent.size() - sent), 0);
    if (count < 0) {
      if (WouldBlock()) break;
      ThrowFailure("send");
    }
    sent += static_cast<std::size_t>(count);
  }
  s.unsent.erase(s.unsent.begin(), s.unsent.begin() + static_cast<std::ptrdiff_t>(sent));
  // Only the sending side is shut, and only after the last queued byte: the client can read
  // everything, and the socket stays open here until ReceiveStream sees the client's end.
  if (s.client != INVALID_SOCKET && s.unsent.empty() && s.close_after_send) {
    shutdown(s.client, SD_SEND);
    s.close_after_send = false;
  }
}

bool LoopbackServerSockets::ReceiveDatagram(std::vector<std::uint8_t>& out) {
  std::array<char, 16384> buffer;
  sockaddr_in from{};
  int size = sizeof from;
  const int count = recvfrom(impl_->udp, buffer.data(), static_cast<int>(buffer.size()), 0,
                             reinterpret_cast<sockaddr*>(&from), &size);
  if (count < 0) {
    if (WouldBlock() || WSAGetLastError() == WSAECONNRESET) return false;
    ThrowFailure("recvfrom");
  }
  impl_->peer = from;
  impl_->has_peer = true;
  // An empty datagram is valid in UDP: out becomes empty and the result is still true.
  out.assign(buffer.begin(), buffer.begin() + count);
  return true;
}

void LoopbackServerSockets::SendDatagram(const std::vector<std::uint8_t>& datagram) {
  if (!impl_->has_peer) return;
  sendto(impl_->udp, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
         reinterpret_cast<const sockaddr*>(&impl_->peer), sizeof impl_->peer);
}

std::uint16_t LoopbackServerSockets::PeerUdpPort() const { return impl_->has_peer ? ntohs(impl_->peer.sin_port) : 0; }

// Leaves from the same UDP socket, so the receiver sees the server's usual port as the source; the
// remembered peer does not change.
void LoopbackServerSockets::SendDatagramTo(std::uint16_t port, const std::vector<std::uint8_t>& datagram) {
  const sockaddr_in to = Loopback(port);
  sendto(impl_->udp, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
         reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// With nothing queued the shutdown happens at once; otherwise it waits for a later flush.
void LoopbackServerSockets::CloseClient() {
  if (impl_->client == INVALID_SOCKET) return;
  impl_->close_after_send = true;  // once everything queued has left
  FlushStream();
}

}  // namespace quorvel::tools::fake_server
