#pragma once

// How a failed call on a connected UDP socket is taken, from its error code:
// errno natively, WSAGetLastError under Windows. Each platform's transport
// file defines them; the game connection and the mod socket share them.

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

}  // namespace quorvel::client::net
