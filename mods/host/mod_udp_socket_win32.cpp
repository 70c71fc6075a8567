// The session mod's UDP socket on Winsock.

#include <winsock2.h>

#include <stdexcept>
#include <string>

#include "mods/host/mod_udp_socket.h"
#include "net/datagram_errors.h"

namespace quorvel::client {
namespace {

using net::IsDeferredSend;
using net::IsIcmpReport;
using net::kMaxSkippedReads;

bool WouldBlock(int error) { return error == WSAEWOULDBLOCK; }

// Owns both the socket and one Winsock startup reference, taken by OpenModUdpSocket before
// construction. Copying is deleted because a copy would release both twice.
class WinsockModUdpSocket final : public ModUdpSocket {
 public:
  WinsockModUdpSocket(SOCKET handle) : handle_(handle) {}
  ~WinsockModUdpSocket() override {
    // The socket is closed while Winsock is still running; after the last WSACleanup the call
    // would fail.
    closesocket(handle_);
    WSACleanup();
  }
  WinsockModUdpSocket(const WinsockModUdpSocket&) = delete;
  WinsockModUdpSocket& operator=(const WinsockModUdpSocket&) = delete;

  ModSocketResult Send(const std::uint8_t* data, std::size_t size) override {
    const int sent = ::send(handle_, reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
    if (sent == SOCKET_ERROR) {
      return IsDeferredSend(WSAGetLastError()) ? ModSocketResult::kWouldBlock : ModSocketResult::kError;
    }
    // A datagram goes out whole or not at all, so any other count is an error.
    return static_cast<std::size_t>(sent) == size ? ModSocketResult::kDone : ModSocketResult::kError;
  }

  ModSocketResult Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& received) override {
    // Stays 0 unless the result is kDone, though a dropped datagram may have written to the
    // buffer.
    received = 0;
    // Each skipped read uses up one turn, so a flood of reports or over-long datagrams cannot hold
    // the caller here.
    for (int skipped = 0; skipped < kMaxSkippedReads; ++skipped) {
      const int count = ::recv(handle_, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
      // Zero counts as success too: on a datagram socket it means an empty datagram, not a closed
      // connection.
      if (count != SOCKET_ERROR) {
        received = static_cast<std::size_t>(count);
        return ModSocketResult::kDone;
      }
      // Read once, straight after recv, since a later Winsock call may replace the code.
      const int error = WSAGetLastError();
      if (IsIcmpReport(error)) {
        ++icmp_reports_.passed_over;
        continue;
      }
      // A datagram longer than the buffer arrives cut to it; the rest is lost.
      if (error == WSAEMSGSIZE) {
        ++dropped_overlong_;
        continue;
      }
      return WouldBlock(error) ? ModSocketResult::kWouldBlock : ModSocketResult::kError;
    }
    // All permitted reads were skipped. The caller sees would-block, although more datagrams may
    // be queued.
    ++icmp_reports_.stopped_reads;
    return ModSocketResult::kWouldBlock;
  }

 private:
  SOCKET handle_;
};

// Undoes the setup so far and throws. It may be called only after WSAStartup has succeeded,
// because it gives that reference back.
[[noreturn]] void Refuse(SOCKET handle, const char* operation) {
  // Taken before the cleanup calls, which can overwrite the last error.
  const int error = WSAGetLastError();
  if (handle != INVALID_SOCKET) closesocket(handle);
  WSACleanup();
  throw std::runtime_error(std::string(operation) + " (socket " + std::to_string(error) + ")");
}

}  // namespace

std::unique_ptr<ModUdpSocket> OpenModUdpSocket(std::uint32_t address_network_order, std::uint16_t port) {
  WSADATA data{};
  // Winsock counts startups per process, so each success needs its own WSACleanup. A failed
  // startup needs none, hence the direct throw instead of Refuse.
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("Winsock initialization failed");
  const SOCKET handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (handle == INVALID_SOCKET) Refuse(handle, "Mod socket could not be created");
  u_long non_blocking = 1;
  if (ioctlsocket(handle, FIONBIO, &non_blocking) != 0) Refuse(handle, "Mod socket could not be made non-blocking");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = address_network_order;
  // No packet is sent here; the call sets the default peer and filters out datagrams from other
  // addresses.
  if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Refuse(handle, "Mod socket could not be connected");
  }
  // From here the object's destructor closes the socket and releases Winsock.
  return std::make_unique<WinsockModUdpSocket>(handle);
}

}  // namespace quorvel::client
