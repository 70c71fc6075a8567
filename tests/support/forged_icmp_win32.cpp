// The forger on Winsock: a raw ICMP socket, which Wine grants a process run
// as root.

#include <winsock2.h>

#include <chrono>
#include <thread>

#include "tests/support/forged_icmp.h"

namespace quorvel::test_support {
namespace {

// Type and code from RFC 792 and RFC 1812; the errors as measured under Wine,
// which passes on Linux's: those it has no code for (ENOPROTOOPT, EHOSTDOWN,
// ENONET, EPROTO) become WSAEINVAL. Port unreachable is left to the tests of
// a port nobody listens on. Wine turns path MTU discovery off on UDP sockets,
// so a fragmentation-needed report never reaches them.
const IcmpReportCase kWineReportCases[] = {
    {"protocol unreachable", 3, 2, WSAEINVAL},
    {"destination network unknown", 3, 6, WSAENETUNREACH},
    {"destination host unknown", 3, 7, WSAEINVAL},
    {"source host isolated", 3, 8, WSAEINVAL},
    {"host administratively prohibited", 3, 10, WSAEHOSTUNREACH},
    {"communication administratively prohibited", 3, 13, WSAEHOSTUNREACH},
    {"parameter problem", 12, 0, WSAEINVAL},
};

class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data{};
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    if (started_) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;

 private:
  bool started_ = false;
};

}  // namespace

std::span<const IcmpReportCase> IcmpReportCases() { return kWineReportCases; }

bool ForgeIcmpReport(const IcmpReportCase& report, std::uint16_t local_port, std::uint16_t peer_port) {
  const WinsockUse winsock;
  const SOCKET raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (raw == INVALID_SOCKET) return false;
  const std::vector<std::uint8_t> message = IcmpReportMessage(report, local_port, peer_port);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool sent = sendto(raw, reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size()), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<int>(message.size());
  closesocket(raw);
  return sent;
}

int WitnessIcmpReport(const IcmpReportCase& report, std::uint16_t peer_port) {
  const WinsockUse winsock;
  const SOCKET witness = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (witness == INVALID_SOCKET) return 0;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(peer_port);
  sockaddr_in local{};
  int local_size = sizeof local;
  u_long nonblocking = 1;
  int error = 0;
  if (connect(witness, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
      getsockname(witness, reinterpret_cast<sockaddr*>(&local), &local_size) == 0 &&
      ioctlsocket(witness, FIONBIO, &nonblocking) == 0) {
    // Wine's server may take the report for itself (see the header): forge
    // it again until one reaches the socket.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (error == 0 && std::chrono::steady_clock::now() < give_up &&
           ForgeIcmpReport(report, ntohs(local.sin_port), peer_port)) {
      for (int wait = 0; wait < 20 && error == 0; ++wait) {
        char byte = 0;
        if (recv(witness, &byte, 1, 0) == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
          error = WSAGetLastError();
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    }
  }
  closesocket(witness);
  return error;
}

}  // namespace quorvel::test_support
