#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace quorvel::client::net {

// Reliable record: opcode (1), sequence (2, big-endian, 0xFFFF reserved),
// record length including this 5-byte header (2), message body.
inline constexpr std::size_t kReliableHeaderSize = 5;
inline constexpr std::uint32_t kStreamOpcodeCount = 87;
inline constexpr std::uint16_t kReservedSequence = 0xFFFF;
inline constexpr std::uint32_t kSequenceModulus = 65535;

enum : std::uint8_t {
  kStreamUnreliable = 0,
  kStreamSequenced = 1,
  kStreamOrdered = 3,
};

enum class SequenceClass : int { kOld = 0, kAccept = 1, kAhead = 2 };

/// Places a 16-bit sequence against the next expected unwrapped one; unwrapped
/// is written (0 unless accepted).
SequenceClass ClassifySequence(std::uint16_t sequence, std::uint32_t next, std::uint32_t window,
                               std::uint32_t& unwrapped);

struct StreamDelivery {
  bool acknowledge = false;
  std::vector<std::vector<std::uint8_t>> records;  // whole records, header included
};

struct IncomingStream {
  std::uint8_t mode = kStreamUnreliable;
  std::uint32_t next_sequence = 1;
  std::uint8_t window = 5;
  // Keyed by unwrapped sequence; an empty entry is a gap an IGNORE marked delivered.
  std::map<std::uint32_t, std::vector<std::uint8_t>> early;

  void DeliverReady(StreamDelivery& delivery);
};

/// Per-opcode receive state of one connection attempt.
class IncomingStreams {
 public:
  IncomingStreams() { Reset(); }

  void Reset();
  std::uint8_t Mode(std::uint32_t opcode) const;
  void Configure(std::uint32_t opcode, std::uint32_t mode, std::uint32_t window);
  void Group(const std::vector<std::uint8_t>& members);
  StreamDelivery Accept(const std::vector<std::uint8_t>& record);
  StreamDelivery Skip(std::uint32_t opcode, std::uint16_t sequence);
  void Start(std::uint32_t opcode, std::uint16_t sequence);

  const IncomingStream& StreamOf(std::uint32_t opcode) const { return streams_[stream_of_[opcode]]; }

 private:
  std::array<std::uint64_t, kStreamOpcodeCount> stream_of_{};
  std::array<IncomingStream, kStreamOpcodeCount> streams_{};
};

}  // namespace quorvel::client::net
