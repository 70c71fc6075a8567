#pragma once

// The skip-ahead session's skip: an ordered stream skipped by IGNORE
// controls from the sequence the client expects next to its wrap and past
// it, kSkipAheadControls to a datagram, stop and wait: the next datagram
// goes out once every control of the last is acknowledged, and one not
// wholly acknowledged kSkipAheadResendMs after it went out is sent again,
// kSkipAheadTries times in all, after which the skip gives up.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::tools::fake_server {

inline constexpr std::size_t kSkipAheadControls = 700;
inline constexpr std::uint64_t kSkipAheadResendMs = 300;
inline constexpr int kSkipAheadTries = 5;
/// The game beside the skip: a PING_REQUEST every second and an update
/// batch asking for receipts on the sequenced stream every 100 ms, from the
/// skip's start until it is over; the session ends this long after that.
inline constexpr std::uint64_t kSkipAheadPingMs = 1000;
inline constexpr std::uint64_t kSkipAheadBatchMs = 100;
inline constexpr std::uint64_t kSkipAheadEndMs = 5000;

/// One datagram of the skip: when it first went out, how often, and when its
/// last control was acknowledged (0: not yet).
struct SkipAheadDatagram {
  std::uint16_t first_sequence = 0;
  std::uint64_t first_sent_at = 0;
  std::uint64_t last_sent_at = 0;
  std::uint64_t acknowledged_at = 0;
  int tries = 0;
};

class SkipAhead {
 public:
  /// Skips the ordered stream of `stream` from `first_sequence` (the next the
  /// client expects) to its wrap and into the datagram that crosses it.
  SkipAhead(std::uint8_t stream, std::uint16_t first_sequence);

  /// The datagram due at `now`: the next one, or a copy of one not wholly
  /// acknowledged in time. Empty when nothing is due.
  std::vector<std::uint8_t> Due(std::uint64_t now);
  /// An acknowledgement of one record or control (ACK kind 1) the client sent.
  void OnAck(std::uint8_t stream, std::uint16_t sequence, std::uint64_t now);

  /// Every datagram acknowledged, or one given up after its last try.
  bool Over() const { return over_at_ != 0; }
  std::uint64_t OverAt() const { return over_at_; }
  bool GaveUp() const { return gave_up_; }
  /// The sequence the stream expects once the skip is over.
  std::uint16_t NextSequence() const;
  std::size_t DatagramCount() const { return datagram_count_; }
  /// The datagrams sent so far, the last possibly unfinished.
  const std::vector<SkipAheadDatagram>& Datagrams() const { return datagrams_; }
  /// Acknowledgements of the skip's stream heard, copies' included.
  std::uint64_t AcksHeard() const { return acks_heard_; }

 private:
  std::vector<std::uint8_t> Build() const;

  std::uint8_t stream_;
  std::uint16_t first_sequence_;
  std::size_t datagram_count_;
  std::vector<SkipAheadDatagram> datagrams_;
  std::vector<bool> acknowledged_;  // of the current datagram's controls
  std::size_t acknowledged_count_ = 0;
  std::uint64_t acks_heard_ = 0;
  std::uint64_t over_at_ = 0;
  bool gave_up_ = false;
};

}  // namespace quorvel::tools::fake_server
