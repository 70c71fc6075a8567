#pragma once

// ICMP error reports forged on loopback, as a router on the way (or anyone
// who can reach the host) could send them about a UDP datagram. Natively only:
// it needs a raw socket, so root or CAP_NET_RAW.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace quorvel::test_support {

/// A report Linux turns into an error on a connected UDP socket (the hard
/// ones; soft ones are only reported with IP_RECVERR).
struct IcmpReportCase {
  const char* name;
  std::uint8_t type;
  std::uint8_t code;
  int error;  // what the socket's next call fails with
};

// Type and code from RFC 792 and RFC 1812; the errors from Linux's table for
// UDP sockets.
inline const IcmpReportCase kIcmpReportCases[] = {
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

/// Sends the report to 127.0.0.1 about a datagram from local_port to
/// peer_port on 127.0.0.1; false when no raw socket can be had.
inline bool ForgeIcmpReport(const IcmpReportCase& report, std::uint16_t local_port, std::uint16_t peer_port) {
  const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (raw < 0) return false;
  std::vector<std::uint8_t> message(8 + 20 + 8, 0);
  message[0] = report.type;
  message[1] = report.code;
  // Fragmentation needed names the next hop's MTU: the largest, so the
  // loopback route keeps its own.
  if (report.type == 3 && report.code == 4) message[6] = message[7] = 0xff;
  // The quoted datagram: IPv4 header without options, then the UDP header.
  std::uint8_t* quoted = message.data() + 8;
  quoted[0] = 0x45;
  quoted[3] = 36;  // total length: 20 + 8 + 8 bytes of payload
  quoted[8] = 64;  // time to live
  quoted[9] = IPPROTO_UDP;
  const std::uint8_t loopback[4] = {127, 0, 0, 1};
  for (int i = 0; i < 4; ++i) quoted[12 + i] = quoted[16 + i] = loopback[i];
  quoted[20] = static_cast<std::uint8_t>(local_port >> 8);
  quoted[21] = static_cast<std::uint8_t>(local_port);
  quoted[22] = static_cast<std::uint8_t>(peer_port >> 8);
  quoted[23] = static_cast<std::uint8_t>(peer_port);
  quoted[25] = 16;  // UDP length
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < message.size(); i += 2) sum += (message[i] << 8) | message[i + 1];
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  message[2] = static_cast<std::uint8_t>(~sum >> 8);
  message[3] = static_cast<std::uint8_t>(~sum);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool sent = ::sendto(raw, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to) == static_cast<ssize_t>(message.size());
  ::close(raw);
  return sent;
}

/// Forges the report against a connected socket of its own (to peer_port)
/// and returns the error its next call fails with; 0 when none came within
/// ten seconds. Loopback reports are handled in order, so once this one has
/// arrived, one forged before it against another socket has too.
inline int WitnessIcmpReport(const IcmpReportCase& report, std::uint16_t peer_port) {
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
