#pragma once

// ICMP error reports forged on loopback, as a router on the way (or anyone
// who can reach the host) could send them about a UDP datagram. Forging needs
// a raw socket: root or CAP_NET_RAW natively, a process run as root under
// Wine.
//
// Wine's server takes the first report a socket meets while it watches the
// socket for itself, and stops watching it then: every later report reaches
// the program. Tests therefore forge one report about a socket before those
// they check.

#include <cstdint>
#include <span>
#include <vector>

namespace quorvel::test_support {

/// A report that becomes the error of a connected UDP socket's next call.
struct IcmpReportCase {
  const char* name;
  std::uint8_t type;
  std::uint8_t code;
  int error;  // what the socket's next call fails with on this platform
};

/// The reports this platform's sockets are tested with.
std::span<const IcmpReportCase> IcmpReportCases();

/// The ICMP message of the report about a UDP datagram from local_port to
/// peer_port, both on 127.0.0.1, with its checksum.
std::vector<std::uint8_t> IcmpReportMessage(const IcmpReportCase& report, std::uint16_t local_port,
                                            std::uint16_t peer_port);

/// Sends the report to 127.0.0.1; false when no raw socket can be had.
bool ForgeIcmpReport(const IcmpReportCase& report, std::uint16_t local_port, std::uint16_t peer_port);

/// Forges the report against a connected socket of its own (to peer_port)
/// and returns the error its next call fails with; 0 when none came within
/// ten seconds. Loopback reports are handled in order, so once this one has
/// arrived, one forged before it against another socket has too.
int WitnessIcmpReport(const IcmpReportCase& report, std::uint16_t peer_port);

}  // namespace quorvel::test_support
