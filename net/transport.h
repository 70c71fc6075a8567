#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/datagram_errors.h"

namespace quorvel::client::net {

struct ServerConnectionSettings;

/// The socket pair of one server connection: a TCP stream and a connected UDP
/// socket. Every operation returns at once; "would block" is never an error.
class Transport {
 public:
  virtual ~Transport() = default;

  /// Discards any earlier sockets, resolves the host and starts the TCP connect.
  virtual void Open(const ServerConnectionSettings& settings) = 0;
  /// Closes whatever is open. Idempotent.
  virtual void Close() noexcept = 0;
  /// True once the non-blocking TCP connect has completed.
  virtual bool PollConnected() = 0;
  /// Points the UDP socket at the server address with the given port.
  virtual void ConnectDatagram(std::uint16_t udp_port) = 0;
  /// One read of at most 16384 bytes; false when nothing is there (out untouched).
  virtual bool ReceiveStream(std::vector<std::uint8_t>& out) = 0;
  /// One datagram, possibly empty; false when nothing is there (out untouched).
  /// ICMP reports met on the way are passed over and counted, at most
  /// kMaxSkippedReads of them per call.
  virtual bool ReceiveDatagram(std::vector<std::uint8_t>& out) = 0;
  /// Bytes accepted by the system, possibly fewer than size; 0 when it would block.
  virtual std::size_t SendStream(const std::uint8_t* data, std::size_t size) = 0;
  /// False when it would block (the datagram is then lost).
  virtual bool SendDatagram(const std::vector<std::uint8_t>& datagram) = 0;
  virtual std::uint64_t DatagramLimit() const = 0;
  /// The ICMP reports the datagram receives passed over since Open; none
  /// where the link cannot carry any.
  virtual IcmpReportCounts IcmpReports() const { return {}; }
  /// None where every send is the system's call itself.
  virtual DatagramSendCounts SendCounts() const { return {}; }
  /// Datagrams taken but not yet handed to the system.
  virtual std::size_t DatagramsWaiting() const { return 0; }
  /// The server's IPv4 address as dotted decimal text, without the port.
  virtual std::string ServerAddress() const = 0;
};

using TransportFactory = std::function<std::unique_ptr<Transport>()>;

inline constexpr std::size_t kTransportReadSize = 16384;
inline constexpr std::uint64_t kInitialDatagramBudget = 3072;

/// The operating system's sockets.
std::unique_ptr<Transport> CreateNativeTransport();

}  // namespace quorvel::client::net
