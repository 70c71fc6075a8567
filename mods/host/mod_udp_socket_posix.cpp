// The session mod's UDP socket on POSIX sockets (the native build).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "mods/host/mod_udp_socket.h"
#include "net/datagram_errors.h"

namespace quorvel::client {
namespace {

using net::IsDeferredSend;
using net::IsIcmpReport;
using net::kMaxSkippedReads;

// POSIX lets the two codes differ, so both are tested.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Owns the descriptor and closes it once; copying is deleted because a copy would close it again.
class PosixModUdpSocket final : public ModUdpSocket {
 public:
  explicit PosixModUdpSocket(int handle) : handle_(handle) {}
  ~PosixModUdpSocket() override { ::close(handle_); }
  PosixModUdpSocket(const PosixModUdpSocket&) = delete;
  PosixModUdpSocket& operator=(const PosixModUdpSocket&) = delete;

  ModSocketResult Send(const std::uint8_t* data, std::size_t size) override {
    // MSG_NOSIGNAL makes a broken connection come back as an error instead of raising SIGPIPE,
    // which would end the process by default.
    const ssize_t sent = ::send(handle_, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      return IsDeferredSend(errno) ? ModSocketResult::kWouldBlock : ModSocketResult::kError;
    }
    // A datagram cannot be continued by a second send, so a partial count is an error.
    return static_cast<std::size_t>(sent) == size ? ModSocketResult::kDone : ModSocketResult::kError;
  }

  ModSocketResult Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& received) override {
    // Stays 0 on every path but kDone. An empty datagram also gives 0, so callers must go by the
    // result, not the size.
    received = 0;
    // The bound keeps a stream of reports or over-long datagrams from holding the caller in this
    // loop.
    for (int skipped = 0; skipped < kMaxSkippedReads; ++skipped) {
      // MSG_TRUNC reports the datagram's real length, so one cut short by
      // the buffer shows, as it does under Winsock.
      const ssize_t count = ::recv(handle_, buffer, capacity, MSG_TRUNC);
      if (count < 0) {
        if (IsIcmpReport(errno)) {
          ++icmp_reports_.passed_over;
          continue;
        }
        return WouldBlock(errno) ? ModSocketResult::kWouldBlock : ModSocketResult::kError;
      }
      // With a capacity of 1200 and a datagram of 1500, count is 1500: the buffer holds a cut
      // copy, which the next read overwrites.
      if (static_cast<std::size_t>(count) > capacity) {
        ++dropped_overlong_;
        continue;
      }
      received = static_cast<std::size_t>(count);
      return ModSocketResult::kDone;
    }
    // Reached only when every permitted read was skipped; datagrams may still be waiting for the
    // next call.
    ++icmp_reports_.stopped_reads;
    return ModSocketResult::kWouldBlock;
  }

 private:
  int handle_;
};

// Common exit for a failed setup step. It must be called right after that step, while errno still
// belongs to it.
[[noreturn]] void Refuse(int handle, const char* operation) {
  // Saved first, because close may change errno.
  const int error = errno;
  if (handle >= 0) ::close(handle);
  throw std::runtime_error(std::string(operation) + " (socket " + std::to_string(error) + ")");
}

}  // namespace

std::unique_ptr<ModUdpSocket> OpenModUdpSocket(std::uint32_t address_network_order, std::uint16_t port) {
  const int handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (handle < 0) Refuse(handle, "Mod socket could not be created");
  // The existing flags are read so that O_NONBLOCK is added to them rather than replacing them.
  const int flags = ::fcntl(handle, F_GETFL, 0);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0) {
    Refuse(handle, "Mod socket could not be made non-blocking");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Already in network order, as ParseModIpv4 returns it, so only the port is converted.
  address.sin_addr.s_addr = address_network_order;
  // For UDP this sends nothing; it fixes the peer, which lets send and recv work without an
  // address and drops datagrams from other senders.
  if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Refuse(handle, "Mod socket could not be connected");
  }
  return std::make_unique<PosixModUdpSocket>(handle);
}

}  // namespace quorvel::client
