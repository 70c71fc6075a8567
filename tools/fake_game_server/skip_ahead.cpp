/*
 * Drives the skip as a small state machine polled with the caller's clock. Due appends a datagram
 * to the list or resends the last one, and OnAck ticks off that datagram's controls until it is
 * complete, which lets Due move on. The skip ends when the last datagram completes or the tries
 * run out; from then on Due returns nothing.
 */
#include "tools/fake_game_server/skip_ahead.h"

#include <algorithm>

namespace quorvel::tools::fake_server {
namespace {

constexpr std::uint8_t kSkipIgnoreOpcode = 1;
// Sequences run modulo 65535: 0xFFFF is never one.
constexpr std::uint32_t kSkipSequences = 65535;

std::uint16_t SkipWrapped(std::uint64_t unwrapped) { return static_cast<std::uint16_t>(unwrapped % kSkipSequences); }

}  // namespace

// Counts enough datagrams to pass the wrap. From 65000, 535 / 700 + 1 = 1 datagram covers 65000 to
// 65534 and then 0 to 164, so NextSequence gives 165.
SkipAhead::SkipAhead(std::uint8_t stream, std::uint16_t first_sequence)
    : stream_(stream),
      first_sequence_(first_sequence),
      datagram_count_((kSkipSequences - first_sequence % kSkipSequences) / kSkipAheadControls + 1) {}

std::uint16_t SkipAhead::NextSequence() const {
  return SkipWrapped(std::uint64_t{first_sequence_} + datagram_count_ * kSkipAheadControls);
}

// Needs a datagram in the list already, as it derives the sequences from the list's size. A resend
// therefore yields identical bytes.
std::vector<std::uint8_t> SkipAhead::Build() const {
  const std::uint64_t first = std::uint64_t{first_sequence_} + (datagrams_.size() - 1) * kSkipAheadControls;
  std::vector<std::uint8_t> datagram;
  datagram.reserve(4 * kSkipAheadControls);
  for (std::size_t i = 0; i < kSkipAheadControls; ++i) {
    const std::uint16_t sequence = SkipWrapped(first + i);
    datagram.insert(datagram.end(), {kSkipIgnoreOpcode, stream_, static_cast<std::uint8_t>(sequence >> 8),
                                     static_cast<std::uint8_t>(sequence & 0xFF)});
  }
  return datagram;
}

std::vector<std::uint8_t> SkipAhead::Due(std::uint64_t now) {
  if (Over()) return {};
  if (datagrams_.empty() || datagrams_.back().acknowledged_at != 0) {
    SkipAheadDatagram next;
    next.first_sequence = SkipWrapped(std::uint64_t{first_sequence_} + datagrams_.size() * kSkipAheadControls);
    next.first_sent_at = next.last_sent_at = now;
    next.tries = 1;
    datagrams_.push_back(next);
    acknowledged_.assign(kSkipAheadControls, false);
    acknowledged_count_ = 0;
    return Build();
  }
  SkipAheadDatagram& current = datagrams_.back();
  if (now < current.last_sent_at + kSkipAheadResendMs) return {};
  // With timely polling from time 0, copies go out at 0, 300, 600, 900 and 1200 ms, and the skip
  // gives up at 1500.
  if (current.tries >= kSkipAheadTries) {
    gave_up_ = true;
    // Zero means "not over", so an end at time 0 is stored as 1.
    over_at_ = std::max<std::uint64_t>(now, 1);
    return {};
  }
  ++current.tries;
  current.last_sent_at = now;
  return Build();
}

void SkipAhead::OnAck(std::uint8_t stream, std::uint16_t sequence, std::uint64_t now) {
  if (stream != stream_ || sequence == 0xFFFF) return;
  // Counted before the checks below, so duplicates and late acknowledgements are included.
  ++acks_heard_;
  if (Over() || datagrams_.empty() || datagrams_.back().acknowledged_at != 0) return;
  // Acknowledgements of an earlier datagram's copies fall outside the current one.
  const std::uint32_t index = (sequence + kSkipSequences - datagrams_.back().first_sequence) % kSkipSequences;
  if (index >= kSkipAheadControls || acknowledged_[index]) return;
  acknowledged_[index] = true;
  if (++acknowledged_count_ < kSkipAheadControls) return;
  datagrams_.back().acknowledged_at = std::max<std::uint64_t>(now, 1);
  if (datagrams_.size() == datagram_count_) over_at_ = datagrams_.back().acknowledged_at;
}

}  // namespace quorvel::tools::fake_server
