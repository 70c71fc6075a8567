// BSD-socket transport of the native build: the same contract as the Winsock
// one, with errno in place of WSAGetLastError.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "net/datagram_errors.h"
#include "net/server_connection_settings.h"
#include "net/transport.h"

namespace quorvel::client::net {
namespace {

// Equals the value socket() returns on failure, so a failed creation and a closed descriptor pass
// the same test.
constexpr int kClosed = -1;

// The number in the text is whatever errno holds on entry, so another call between the failure and
// this one could replace it.
[[noreturn]] void ThrowSocketFailure(const char* operation) {
  throw std::runtime_error(std::string(operation) + " (socket " + std::to_string(errno) + ")");
}

// EINPROGRESS comes from a connect that has only started; the other two mean nothing to read or no
// room to send yet.
bool WouldBlock(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EINPROGRESS; }

// Resetting the caller's descriptor makes a second close a no-op; otherwise it could close an
// unrelated descriptor that has since been given the same number.
void CloseSocket(int& socket) noexcept {
  if (socket != kClosed) {
    ::close(socket);
    socket = kClosed;
  }
}

// Open starts the TCP connect without waiting, PollConnected is then asked until it returns true,
// and ConnectDatagram gives the UDP socket its peer before datagrams are sent. If Open throws
// halfway, sockets already created stay in the members until Close, the next Open or the
// destructor releases them.
class NativeTransport final : public Transport {
 public:
  NativeTransport() = default;
  NativeTransport(const NativeTransport&) = delete;
  NativeTransport& operator=(const NativeTransport&) = delete;
  ~NativeTransport() override { Close(); }

  void Open(const ServerConnectionSettings& settings) override {
    Close();
    datagram_budget_ = settings.datagram_budget;
    icmp_reports_ = {};

    addrinfo hints{};
    // Restricts the lookup to IPv4, so a result fits the sockaddr_in it is copied into.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(settings.port);
    // The lookup may block, unlike the socket calls further down. Its failure code is the return
    // value rather than errno, hence the separate message.
    const int resolved = getaddrinfo(settings.host.c_str(), service.c_str(), &hints, &list);
    if (resolved != 0 || list == nullptr) {
      if (list != nullptr) freeaddrinfo(list);
      throw std::runtime_error("Cannot resolve server " + settings.host + " (" + std::to_string(resolved) + ")");
    }
    server_address_ = sockaddr_in{};
    // Only the first address found is used, and it must be copied before freeaddrinfo releases the
    // list.
    std::memcpy(&server_address_, list->ai_addr, std::min<std::size_t>(sizeof server_address_, list->ai_addrlen));
    freeaddrinfo(list);

    tcp_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    udp_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (tcp_ == kClosed || udp_ == kClosed) ThrowSocketFailure("Cannot create client sockets");
    // Adds O_NONBLOCK to the flags already set. This has to precede the TCP connect, which would
    // otherwise wait for the handshake.
    if (::fcntl(tcp_, F_SETFL, ::fcntl(tcp_, F_GETFL) | O_NONBLOCK) != 0 ||
        ::fcntl(udp_, F_SETFL, ::fcntl(udp_, F_GETFL) | O_NONBLOCK) != 0) {
      throw std::runtime_error("Cannot make socket nonblocking");
    }
    // Turns off Nagle's algorithm, so a small write is not held back until earlier data is
    // acknowledged. The result is ignored: a refusal costs only latency.
    const int no_delay = 1;
    ::setsockopt(tcp_, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);

    // The port stays zero, which lets the system pick a free local one.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(udp_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
      ThrowSocketFailure("Cannot bind UDP socket");
    }
    // A non-blocking connect normally returns -1 with EINPROGRESS here; PollConnected finds out
    // later how it ended.
    if (::connect(tcp_, reinterpret_cast<const sockaddr*>(&server_address_), sizeof server_address_) != 0 &&
        !WouldBlock(errno)) {
      ThrowSocketFailure("TCP connect failed");
    }
  }

  void Close() noexcept override {
    CloseSocket(tcp_);
    CloseSocket(udp_);
  }

  // Returns at once because the select timeout is zero: false while the handshake is pending, an
  // exception when it failed. Open must have succeeded first, since FD_SET needs a real
  // descriptor.
  bool PollConnected() override {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(tcp_, &writable);
    FD_SET(tcp_, &failed);
    timeval zero{};
    if (::select(tcp_ + 1, nullptr, &writable, &failed, &zero) < 0) {
      ThrowSocketFailure("TCP connect polling failed");
    }
    if (FD_ISSET(tcp_, &failed)) ThrowSocketFailure("TCP connection failed");
    if (!FD_ISSET(tcp_, &writable)) return false;
    // A socket also turns writable when its connect fails, so SO_ERROR decides. A refused
    // connection, for example, gives ECONNREFUSED here and throws.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(tcp_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
      ThrowSocketFailure("TCP status failed");
    }
    if (error != 0) {
      throw std::runtime_error("TCP connection failed (socket " + std::to_string(error) + ")");
    }
    return true;
  }

  void ConnectDatagram(std::uint16_t udp_port) override {
    // Keeps the IP address resolved by Open and replaces only the port. Connecting a UDP socket
    // sends nothing; it fixes the peer, filters out other senders and lets ICMP errors reach later
    // calls.
    server_address_.sin_port = htons(udp_port);
    if (::connect(udp_, reinterpret_cast<const sockaddr*>(&server_address_), sizeof server_address_) != 0 &&
        !WouldBlock(errno)) {
      ThrowSocketFailure("UDP connect failed");
    }
  }

  // Makes one read, whose bytes may end in the middle of a message. On false, out is left
  // untouched.
  bool ReceiveStream(std::vector<std::uint8_t>& out) override {
    std::array<std::uint8_t, kTransportReadSize> buffer;
    const ssize_t count = ::recv(tcp_, buffer.data(), buffer.size(), 0);
    if (count < 0) {
      if (WouldBlock(errno)) return false;
      ThrowSocketFailure("Receive failed");
    }
    if (count == 0) throw std::runtime_error("Server closed the connection");
    out.assign(buffer.begin(), buffer.begin() + count);
    return true;
  }

  // A pending ICMP error makes recv fail once although datagrams may be queued behind it, so the
  // loop counts it and reads again, up to kMaxSkippedReads times. False means an empty queue or
  // that limit; stopped_reads tells them apart.
  bool ReceiveDatagram(std::vector<std::uint8_t>& out) override {
    std::array<std::uint8_t, kTransportReadSize> buffer;
    for (int skipped = 0; skipped < kMaxSkippedReads; ++skipped) {
      const ssize_t count = ::recv(udp_, buffer.data(), buffer.size(), 0);
      // Zero counts as success here, unlike on the stream: an empty datagram is valid.
      if (count >= 0) {
        out.assign(buffer.begin(), buffer.begin() + count);
        return true;
      }
      if (WouldBlock(errno)) return false;
      if (!IsIcmpReport(errno)) ThrowSocketFailure("Receive failed");
      ++icmp_reports_.passed_over;
    }
    ++icmp_reports_.stopped_reads;
    return false;
  }

  // May take only part of the data, so the caller must go on from the returned count; 0 means the
  // send buffer is full. MSG_NOSIGNAL turns a broken connection into an error instead of a
  // SIGPIPE.
  std::size_t SendStream(const std::uint8_t* data, std::size_t size) override {
    const ssize_t count = ::send(tcp_, data, size, MSG_NOSIGNAL);
    if (count < 0) {
      if (WouldBlock(errno)) return 0;
      ThrowSocketFailure("TCP send failed");
    }
    // A call with size 0 would also end here, so callers need at least one byte.
    if (count == 0) throw std::runtime_error("TCP send made no progress");
    return static_cast<std::size_t>(count);
  }

  // False means this datagram was not sent. The cause can be an ICMP report about an earlier one,
  // which the system hands to the next call on the socket.
  bool SendDatagram(const std::vector<std::uint8_t>& datagram) override {
    if (::send(udp_, datagram.data(), datagram.size(), 0) < 0) {
      if (IsDeferredSend(errno)) return false;
      ThrowSocketFailure("UDP send failed");
    }
    return true;
  }

  std::uint64_t DatagramLimit() const override { return datagram_budget_; }
  IcmpReportCounts IcmpReports() const override { return icmp_reports_; }

  std::string ServerAddress() const override {
    // Zero-filled, so a failed conversion yields an empty string. Dotted IPv4 text needs at most
    // 16 characters with its terminator.
    std::array<char, 22> text{};
    in_addr address = server_address_.sin_addr;
    ::inet_ntop(AF_INET, &address, text.data(), text.size());
    return text.data();
  }

 private:
  int tcp_ = kClosed;
  int udp_ = kClosed;
  sockaddr_in server_address_{};
  std::uint64_t datagram_budget_ = kInitialDatagramBudget;
  IcmpReportCounts icmp_reports_;
};

}  // namespace

// The errors Linux gives a connected UDP socket for the hard ICMP and ICMPv6
// reports (the soft ones are not reported without IP_RECVERR).
bool IsIcmpReport(int error) {
  switch (error) {
    case ECONNREFUSED:  // port unreachable
    case ENOPROTOOPT:   // protocol unreachable
    case EHOSTUNREACH:  // host unreachable, prohibited or filtered
    case ENETUNREACH:   // network unreachable, unknown or prohibited
    case EHOSTDOWN:     // host unknown
    case ENONET:        // host isolated
    case EMSGSIZE:      // fragmentation needed, packet too big
    case EOPNOTSUPP:    // source route failed
    case EPROTO:        // parameter problem
    case EACCES:        // IPv6: administratively prohibited, policy failure
      return true;
    default:
      return false;
  }
}

// ENOBUFS, a full output queue, passes like a full socket buffer, so SendDatagram returns false
// instead of throwing.
bool IsDeferredSend(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || IsIcmpReport(error);
}

std::unique_ptr<Transport> CreateNativeTransport() { return std::make_unique<NativeTransport>(); }

}  // namespace quorvel::client::net
