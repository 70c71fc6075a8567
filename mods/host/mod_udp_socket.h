#pragma once

// The one UDP socket a session mod may have: IPv4, non-blocking, connected to
// one endpoint so that it exchanges datagrams with that endpoint only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "net/datagram_errors.h"

namespace quorvel::client {

enum class ModSocketResult { kDone, kWouldBlock, kError };

class ModUdpSocket {
 public:
  virtual ~ModUdpSocket() = default;
  /// kDone only when the whole datagram was sent. An ICMP report about an
  /// earlier datagram, or a moment short of buffers, counts as would-block:
  /// this one was not sent.
  virtual ModSocketResult Send(const std::uint8_t* data, std::size_t size) = 0;
  /// One waiting datagram into the buffer; kWouldBlock when none is waiting.
  /// Neither an ICMP report (port unreachable while the peer is not listening
  /// yet, or any other, perhaps forged) nor a datagram longer than the buffer
  /// ends the link: the report is passed over and the datagram dropped, each
  /// counted, and the next one is read (net::kMaxSkippedReads passed over at
  /// most, then kWouldBlock).
  virtual ModSocketResult Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& received) = 0;

  /// Datagrams dropped because they did not fit the receive buffer.
  std::uint64_t DroppedOverlong() const { return dropped_overlong_; }
  /// The ICMP reports Receive passed over, and the calls that stopped at
  /// net::kMaxSkippedReads reads passed over, ICMP reports and over-long
  /// datagrams alike.
  const net::IcmpReportCounts& IcmpReports() const { return icmp_reports_; }

 protected:
  std::uint64_t dropped_overlong_ = 0;
  net::IcmpReportCounts icmp_reports_;
};

/// A dotted IPv4 address ("a.b.c.d", each part 0..255 in decimal) as four
/// bytes in network order; nothing for any other text.
std::optional<std::uint32_t> ParseModIpv4(std::string_view text);

/// Creates, switches to non-blocking and connects the socket. Throws
/// std::runtime_error when any step fails (the socket is closed again).
std::unique_ptr<ModUdpSocket> OpenModUdpSocket(std::uint32_t address_network_order, std::uint16_t port);

}  // namespace quorvel::client
