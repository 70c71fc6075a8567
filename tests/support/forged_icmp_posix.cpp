// The forger on POSIX sockets (the native build).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/forged_icmp.h"

namespace quorvel::test_support {
namespace {

// Type and code from RFC 792 and RFC 1812; the errors from Linux's table for
// UDP sockets (the hard reports; soft ones are only reported with IP_RECVERR).
const IcmpReportCase kLinuxReportCases[] = {
    {"protocol unreachable", 3, 2, ENOPROTOOPT},
    {"port unreachable", 3, 3, ECONNREFUSED},
    {"fragmentation needed", 3, 4, EMSGSIZE},
    {"destination network unknown", 3, 6, ENETUNREACH},
    {"destination host unknown", 3, 7, EHOSTDOWN},
    {"source host isolated", 3, 8, ENONET},
    {"host administratively prohibited", 3, 10, EHOSTUNREACH},
    {"communication administratively prohibited", 3, 13, EHOSTUNREACH},
    {"parameter problem", 12, 0, EPROTO},
};

}  // namespace

std::span<const IcmpReportCase> IcmpReportCases() { return kLinuxReportCases; }

bool ForgeIcmpReport(const IcmpReportCase& report, std::uint16_t local_port, std::uint16_t peer_port) {
  const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (raw < 0) return false;
  const std::vector<std::uint8_t> message = IcmpReportMessage(report, local_port, peer_port);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool sent = ::sendto(raw, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to) == static_cast<ssize_t>(message.size());
  ::close(raw);
  return sent;
}

int WitnessIcmpReport(const IcmpReportCase& report, std::uint16_t peer_port) {
  const int witness = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(peer_port);
  sockaddr_in local{};
  socklen_t local_size = sizeof local;
  const timeval bound{10, 0};
  int error = 0;
  if (::connect(witness, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
      ::getsockname(witness, reinterpret_cast<sockaddr*>(&local), &local_size) == 0 &&
      ::setsockopt(witness, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) == 0 &&
      ForgeIcmpReport(report, ntohs(local.sin_port), peer_port)) {
    char byte = 0;
    // Blocking: the report wakes the read as soon as it is queued.
    if (::recv(witness, &byte, 1, 0) < 0 && errno != EAGAIN) error = errno;
  }
  ::close(witness);
  return error;
}

}  // namespace quorvel::test_support
