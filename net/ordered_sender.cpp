/*
 * Holds outgoing messages in a backlog, frames them into numbered records and repeats each record
 * until it is acknowledged. Queue only stores; Pump, driven by the caller's clock, returns the
 * bytes to send, and Acknowledge removes a record and moves the window on. Both feed the sample
 * ring that sets the timeout for later deadlines.
 */
#include "net/ordered_sender.h"

#include <algorithm>

#include "net/incoming_streams.h"
#include "net/protocol_errors.h"

namespace quorvel::client::net {

// An empty message is refused because Pump takes the opcode from its first byte. The backlog limit
// also counts records still in flight.
void OrderedSender::Queue(const std::vector<std::uint8_t>& message) {
  if (message.empty() || message.size() > kMaxOrderedMessage) {
    throw protocol::DecodeError("ordered UDP payload exceeds original client receive limit including framing");
  }
  if (Pending() >= kMaxOrderedHeld) throw protocol::DecodeError("ordered send backlog exceeded");
  backlog_.push_back(message);
}

// Replaces the oldest of ten samples and keeps the sum current. From the initial state, a round
// trip of 100 ms adds 150, so the sum goes from 5000 to 4650 and the timeout becomes 465 ms.
void OrderedSender::AddSample(double sample) {
  sample_index_ = (sample_index_ + 1) % samples_.size();
  sample_sum_ -= samples_[sample_index_];
  samples_[sample_index_] = sample;
  sample_sum_ += sample;
  const double mean = std::clamp(sample_sum_ / static_cast<double>(samples_.size()), 200.0, 1000.0);
  timeout_ms_ = static_cast<std::uint32_t>(mean);
}

void OrderedSender::AddRttSample(double rtt_ms) { AddSample(rtt_ms * 1.5); }

std::vector<std::vector<std::uint8_t>> OrderedSender::Pump(std::uint64_t now_ms) {
  std::vector<std::vector<std::uint8_t>> out;
  for (auto& [id, record] : in_flight_) {
    if (record.deadline_ms > now_ms) continue;
    // An expiry counts as a sample of 2.25 times the current timeout.
    AddSample(static_cast<double>(timeout_ms_) * 1.5 * 1.5);
    // Restarting the clock makes a later acknowledgement measure from the latest transmission.
    record.sent_ms = now_ms;
    record.deadline_ms = now_ms + timeout_ms_;
    out.push_back(record.record);
  }
  // At the start ids 1 to 15 go out; then 16 - 0 exceeds 15 and the rest waits for an
  // acknowledgement.
  while (!backlog_.empty() && next_id_ - oldest_unacknowledged_ <= kMaxOrderedUnacknowledged) {
    const std::vector<std::uint8_t> message = std::move(backlog_.front());
    backlog_.pop_front();
    // The modulus keeps 0xFFFF off the wire: id 65534 is sent as 65534, id 65535 as 0.
    const std::uint64_t sequence = next_id_ % kSequenceModulus;
    const std::size_t length = message.size() + 4;
    std::vector<std::uint8_t> record;
    record.reserve(length);
    record.push_back(message[0]);
    record.push_back(static_cast<std::uint8_t>(sequence >> 8));
    record.push_back(static_cast<std::uint8_t>(sequence & 0xFF));
    record.push_back(static_cast<std::uint8_t>(length >> 8));
    record.push_back(static_cast<std::uint8_t>(length & 0xFF));
    record.insert(record.end(), message.begin() + 1, message.end());
    in_flight_.emplace(next_id_, InFlight{record, now_ms, now_ms + timeout_ms_});
    ++next_id_;
    out.push_back(std::move(record));
  }
  return out;
}

bool OrderedSender::Acknowledge(std::uint32_t opcode, std::uint16_t sequence, std::uint64_t now_ms) {
  if (sequence == kReservedSequence) return false;
  for (auto it = in_flight_.begin(); it != in_flight_.end(); ++it) {
    if (it->first % kSequenceModulus != sequence || it->second.record[0] != opcode) continue;
    const std::uint64_t id = it->first;
    AddRttSample(static_cast<double>(now_ms - it->second.sent_ms));
    in_flight_.erase(it);
    // With nothing left in flight, the id just acknowledged becomes the window base.
    oldest_unacknowledged_ = in_flight_.empty() ? id : in_flight_.begin()->first;
    return true;
  }
  return false;
}

}  // namespace quorvel::client::net
