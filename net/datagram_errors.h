#pragma once

// How a failed call on a connected UDP socket is taken, from its error code:
// errno natively, WSAGetLastError under Windows. Each platform's transport
// file defines them; the game connection and the mod socket share them.

#include <cstdint>

namespace quorvel::client::net {

/// True for an error that an ICMP report about an earlier datagram raises on
/// the socket's next call (port, protocol, host or network unreachable,
/// fragmentation needed, parameter problem...). Anyone who can reach the host
/// can forge such a report, so it never ends a link: one datagram was lost.
bool IsIcmpReport(int error);

/// True when a send failed without harm to the socket: it would block, the
/// system is short of buffers for the moment, or an ICMP report surfaced.
/// The datagram is lost.
bool IsDeferredSend(int error);

/// Reads one receive passes over (ICMP reports; at the mod socket also
/// datagrams longer than its buffer) before it answers that nothing waits,
/// so that a stream of them cannot hold the caller. The system reports a
/// pending ICMP report ahead of the datagrams already queued.
inline constexpr int kMaxSkippedReads = 64;

/// What the receives of one socket passed over.
struct IcmpReportCounts {
  std::uint64_t passed_over = 0;    // ICMP reports
  std::uint64_t stopped_reads = 0;  // receives that stopped at kMaxSkippedReads
};

/// What became of the datagrams a transport with a send thread took.
struct DatagramSendCounts {
  std::uint64_t sent = 0;           // the system took them
  std::uint64_t refused = 0;        // the system would not (lost, as a full socket buffer loses them)
  std::uint64_t queue_full = 0;     // a full queue refused them (lost)
  std::uint64_t closed_unsent = 0;  // still waiting when the transport closed or a send failed
  std::uint64_t most_waiting = 0;   // the longest the queue has been
};

}  // namespace quorvel::client::net
