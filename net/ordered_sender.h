#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace quorvel::client::net {

// Outgoing ordered record: opcode (1), record id mod 65535 (2, big-endian),
// message length + 4 (2), the message after its opcode byte. One per datagram.
inline constexpr std::size_t kMaxOrderedMessage = 3068;
inline constexpr std::size_t kMaxOrderedHeld = 255;
inline constexpr std::uint64_t kMaxOrderedUnacknowledged = 15;

/// Ordered reliable requests of one connection attempt, retransmitted on a
/// timeout that follows the measured round trip.
class OrderedSender {
 public:
  struct InFlight {
    std::vector<std::uint8_t> record;
    std::uint64_t sent_ms = 0;
    std::uint64_t deadline_ms = 0;
  };

  /// Keeps a copy for the next Pump; throws DecodeError when it can never be sent.
  void Queue(const std::vector<std::uint8_t>& message);
  /// Retransmissions that are due, then new records while the window allows.
  std::vector<std::vector<std::uint8_t>> Pump(std::uint64_t now_ms);
  bool Acknowledge(std::uint32_t opcode, std::uint16_t sequence, std::uint64_t now_ms);
  void AddRttSample(double rtt_ms);

  std::uint32_t TimeoutMs() const { return timeout_ms_; }
  std::size_t InFlightCount() const { return in_flight_.size(); }
  std::size_t BacklogCount() const { return backlog_.size(); }
  std::size_t Pending() const { return in_flight_.size() + backlog_.size(); }

 private:
  void AddSample(double sample);

  std::uint64_t next_id_ = 1;
  std::uint64_t oldest_unacknowledged_ = 0;
  std::uint32_t timeout_ms_ = 500;
  std::array<double, 10> samples_{500.0, 500.0, 500.0, 500.0, 500.0, 500.0, 500.0, 500.0, 500.0, 500.0};
  std::uint64_t sample_index_ = 0;
  double sample_sum_ = 5000.0;
  std::map<std::uint64_t, InFlight> in_flight_;
  std::deque<std::vector<std::uint8_t>> backlog_;
};

}  // namespace quorvel::client::net
