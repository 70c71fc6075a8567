// Winsock transport: one TCP and one UDP socket, both non-blocking and polled.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "net/datagram_errors.h"
#include "net/server_connection_settings.h"
#include "net/transport.h"

namespace quorvel::client::net {
namespace {

[[noreturn]] void ThrowSocketFailure(const char* operation) {
  throw std::runtime_error(std::string(operation) + " (socket " + std::to_string(WSAGetLastError()) + ")");
}

bool WouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }

void CloseSocket(SOCKET& socket) noexcept {
  if (socket != INVALID_SOCKET) {
    closesocket(socket);
    socket = INVALID_SOCKET;
  }
}

class NativeTransport final : public Transport {
 public:
  NativeTransport() = default;
  NativeTransport(const NativeTransport&) = delete;
  NativeTransport& operator=(const NativeTransport&) = delete;

  ~NativeTransport() override {
    Close();
    if (winsock_started_) WSACleanup();
  }

  void Start() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      throw std::runtime_error("Winsock initialization failed");
    }
    winsock_started_ = true;
  }

  void Open(const ServerConnectionSettings& settings) override {
    Close();
    datagram_budget_ = settings.datagram_budget;
    icmp_reports_ = {};

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(settings.port);
    const int resolved = getaddrinfo(settings.host.c_str(), service.c_str(), &hints, &list);
    if (resolved != 0 || list == nullptr) {
      if (list != nullptr) freeaddrinfo(list);
      throw std::runtime_error("Cannot resolve server " + settings.host + " (" + std::to_string(resolved) + ")");
    }
    server_address_ = sockaddr_in{};
    std::memcpy(&server_address_, list->ai_addr, std::min<std::size_t>(sizeof server_address_, list->ai_addrlen));
    freeaddrinfo(list);

    tcp_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    udp_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (tcp_ == INVALID_SOCKET || udp_ == INVALID_SOCKET) {
      ThrowSocketFailure("Cannot create client sockets");
    }
    u_long nonblocking = 1;
    if (ioctlsocket(tcp_, FIONBIO, &nonblocking) != 0 || ioctlsocket(udp_, FIONBIO, &nonblocking) != 0) {
      throw std::runtime_error("Cannot make socket nonblocking");
    }
    // Small login and request messages must leave at once.
    const BOOL no_delay = TRUE;
    setsockopt(tcp_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);

    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    if (bind(udp_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
      ThrowSocketFailure("Cannot bind UDP socket");
    }
    if (connect(tcp_, reinterpret_cast<const sockaddr*>(&server_address_), sizeof server_address_) != 0 &&
        !WouldBlock(WSAGetLastError())) {
      ThrowSocketFailure("TCP connect failed");
    }
  }

  void Close() noexcept override {
    CloseSocket(tcp_);
    CloseSocket(udp_);
  }

  bool PollConnected() override {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(tcp_, &writable);
    FD_SET(tcp_, &failed);
    timeval zero{};
    if (select(0, nullptr, &writable, &failed, &zero) < 0) {
      ThrowSocketFailure("TCP connect polling failed");
    }
    if (FD_ISSET(tcp_, &failed)) ThrowSocketFailure("TCP connection failed");
    if (!FD_ISSET(tcp_, &writable)) return false;
    int error = 0;
    int size = sizeof error;
    if (getsockopt(tcp_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
      ThrowSocketFailure("TCP status failed");
    }
    if (error != 0) {
      throw std::runtime_error("TCP connection failed (socket " + std::to_string(error) + ")");
    }
    return true;
  }

  void ConnectDatagram(std::uint16_t udp_port) override {
    server_address_.sin_port = htons(udp_port);
    if (connect(udp_, reinterpret_cast<const sockaddr*>(&server_address_), sizeof server_address_) != 0 &&
        !WouldBlock(WSAGetLastError())) {
      ThrowSocketFailure("UDP connect failed");
    }
  }

  bool ReceiveStream(std::vector<std::uint8_t>& out) override {
    std::array<char, kTransportReadSize> buffer;
    const int count = recv(tcp_, buffer.data(), static_cast<int>(buffer.size()), 0);
    if (count < 0) {
      if (WouldBlock(WSAGetLastError())) return false;
      ThrowSocketFailure("Receive failed");
    }
    if (count == 0) throw std::runtime_error("Server closed the connection");
    out.assign(buffer.begin(), buffer.begin() + count);
    return true;
  }

  bool ReceiveDatagram(std::vector<std::uint8_t>& out) override {
    std::array<char, kTransportReadSize> buffer;
    for (int skipped = 0; skipped < kMaxSkippedReads; ++skipped) {
      const int count = recv(udp_, buffer.data(), static_cast<int>(buffer.size()), 0);
      if (count >= 0) {
        out.assign(buffer.begin(), buffer.begin() + count);
        return true;
      }
      const int error = WSAGetLastError();
      if (WouldBlock(error)) return false;
      // A datagram longer than the buffer arrives cut to it, reported as an
      // error; hand on the cut bytes so the caller drops it as malformed.
      if (error == WSAEMSGSIZE) {
        out.assign(buffer.begin(), buffer.end());
        return true;
      }
      if (!IsIcmpReport(error)) ThrowSocketFailure("Receive failed");
      ++icmp_reports_.passed_over;
    }
    ++icmp_reports_.stopped_reads;
    return false;
  }

  std::size_t SendStream(const std::uint8_t* data, std::size_t size) override {
    const int length = static_cast<int>(std::min<std::size_t>(size, 0x7fffffff));
    const int count = send(tcp_, reinterpret_cast<const char*>(data), length, 0);
    if (count < 0) {
      if (WouldBlock(WSAGetLastError())) return 0;
      ThrowSocketFailure("TCP send failed");
    }
    if (count == 0) throw std::runtime_error("TCP send made no progress");
    return static_cast<std::size_t>(count);
  }

  bool SendDatagram(const std::vector<std::uint8_t>& datagram) override {
    const int count = send(udp_, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0);
    if (count < 0) {
      if (IsDeferredSend(WSAGetLastError())) return false;
      ThrowSocketFailure("UDP send failed");
    }
    return true;
  }

  std::uint64_t DatagramLimit() const override { return datagram_budget_; }
  IcmpReportCounts IcmpReports() const override { return icmp_reports_; }

  std::string ServerAddress() const override {
    std::array<char, 22> text{};
    in_addr address = server_address_.sin_addr;
    inet_ntop(AF_INET, &address, text.data(), text.size());
    return text.data();
  }

 private:
  SOCKET tcp_ = INVALID_SOCKET;
  SOCKET udp_ = INVALID_SOCKET;
  sockaddr_in server_address_{};
  std::uint64_t datagram_budget_ = kInitialDatagramBudget;
  IcmpReportCounts icmp_reports_;
  bool winsock_started_ = false;
};

}  // namespace

// Windows reports port unreachable as WSAECONNRESET and an expired time to
// live as WSAENETRESET. Wine passes on the Linux errors: port unreachable as
// WSAECONNREFUSED, a source route failure as WSAEOPNOTSUPP, an IPv6
// prohibition as WSAEACCES, and those it has no code for (protocol
// unreachable, host unknown, host isolated, parameter problem) as WSAEINVAL,
// which a connected socket called without flags has no other cause for.
bool IsIcmpReport(int error) {
  switch (error) {
    case WSAECONNRESET:
    case WSAECONNREFUSED:
    case WSAENETRESET:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAEHOSTDOWN:
    case WSAEOPNOTSUPP:
    case WSAEACCES:
    case WSAEINVAL:
      return true;
    default:
      return false;
  }
}

// On a send WSAEMSGSIZE cannot mean a datagram too large for UDP (every one
// sent is far smaller): Wine reports fragmentation needed with it. On a
// receive it means a datagram cut to the buffer, which the readers handle.
bool IsDeferredSend(int error) {
  return error == WSAEWOULDBLOCK || error == WSAENOBUFS || error == WSAEMSGSIZE || IsIcmpReport(error);
}

std::unique_ptr<Transport> CreateNativeTransport() {
  auto transport = std::make_unique<NativeTransport>();
  transport->Start();
  return transport;
}

}  // namespace quorvel::client::net
