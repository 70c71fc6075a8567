/*
 * Puts incoming reliable records back in sequence for each stream and says which ones to
 * acknowledge. An opcode finds its stream through stream_of_, so grouped opcodes share one
 * sequence count, mode and window. Accept classifies a record's 16-bit sequence against the
 * stream's running count, then delivers it, holds it or drops it. Skip and Start move that count
 * without a record.
 */
#include "net/incoming_streams.h"

#include "net/protocol_errors.h"

namespace quorvel::client::net {

// Accepts the window values from next up to next + window - 1 and maps them onto the 32-bit
// running count. With next 10 and window 5, sequence 12 is accepted as 12 and 3 is old. Outside
// kAccept, unwrapped stays 0 and means nothing.
SequenceClass ClassifySequence(std::uint16_t sequence, std::uint32_t next, std::uint32_t window,
                               std::uint32_t& unwrapped) {
  unwrapped = 0;
  const std::uint32_t lo = next % kSequenceModulus;
  const std::uint32_t hi = (next + window) % kSequenceModulus;
  const std::uint32_t s = sequence;
  if (hi > lo) {
    if (lo <= s && s < hi) {
      unwrapped = next + (s - lo);
      return SequenceClass::kAccept;
    }
    // The window does not wrap here. Sequences outside it are split around its midpoint, with
    // about 32766 values on either side taken as old or ahead.
    const std::uint32_t mid = hi / 2 + lo / 2;
    if (mid > 32766) {
      const std::uint32_t old_from = (mid - 32766) % kSequenceModulus;
      return (old_from <= s && s <= mid) ? SequenceClass::kOld : SequenceClass::kAhead;
    }
    if (s < mid) return SequenceClass::kOld;
    if (s <= (mid + 32766) % kSequenceModulus) return SequenceClass::kAhead;
    return SequenceClass::kOld;
  }
  if (s >= lo) {
    unwrapped = next + (s - lo);
    return SequenceClass::kAccept;
  }
  if (s < hi) {
    // The window wraps and the sequence lies past the wrap, so one modulus is added. If lo is 2
    // below the modulus, sequence 1 becomes next + 3.
    unwrapped = next + kSequenceModulus + s - lo;
    return SequenceClass::kAccept;
  }
  const std::uint32_t mid = hi / 2 + lo / 2;
  return s < mid ? SequenceClass::kAhead : SequenceClass::kOld;
}

// Call this after next_sequence has moved. With 7, 8 and 10 held and 7 next, it delivers 7 and 8
// and stops at the gap. An empty entry marks a skipped sequence: it advances the count but
// delivers nothing.
void IncomingStream::DeliverReady(StreamDelivery& delivery) {
  for (auto it = early.find(next_sequence); it != early.end(); it = early.find(next_sequence)) {
    ++next_sequence;
    if (!it->second.empty()) delivery.records.push_back(std::move(it->second));
    early.erase(it);
  }
}

void IncomingStreams::Reset() {
  for (std::uint32_t i = 0; i < kStreamOpcodeCount; ++i) {
    stream_of_[i] = i;
    streams_[i] = IncomingStream{};
  }
}

std::uint8_t IncomingStreams::Mode(std::uint32_t opcode) const {
  if (opcode >= kStreamOpcodeCount) return kStreamUnreliable;
  return streams_[stream_of_[opcode]].mode;
}

void IncomingStreams::Configure(std::uint32_t opcode, std::uint32_t mode, std::uint32_t window) {
  if (opcode >= kStreamOpcodeCount || mode > 3 || window < 1 || window > 16) {
    throw protocol::DecodeError("invalid incoming stream configuration");
  }
  // Applies to the whole group that shares the stream; its count and held records stay as they
  // are.
  IncomingStream& stream = streams_[stream_of_[opcode]];
  stream.mode = static_cast<std::uint8_t>(mode);
  stream.window = static_cast<std::uint8_t>(window);
}

void IncomingStreams::Group(const std::vector<std::uint8_t>& members) {
  // Checks the whole list before changing any mapping, so a throw leaves the groups as they were.
  for (const std::uint8_t member : members) {
    if (member >= kStreamOpcodeCount) throw protocol::DecodeError("invalid stream group opcode");
  }
  if (members.empty()) return;
  const std::uint64_t target = stream_of_[members.front()];
  for (const std::uint8_t member : members) stream_of_[member] = target;
}

StreamDelivery IncomingStreams::Accept(const std::vector<std::uint8_t>& record) {
  if (record.size() < kReliableHeaderSize || record[0] >= kStreamOpcodeCount) {
    throw protocol::DecodeError("invalid incoming reliable record");
  }
  const auto sequence = static_cast<std::uint16_t>((record[1] << 8) | record[2]);
  if (sequence == kReservedSequence) throw protocol::DecodeError("reserved reliable sequence");
  // The length field counts the header as well, so it must equal the full record size.
  const std::size_t length = (std::size_t{record[3]} << 8) | record[4];
  if (length != record.size()) throw protocol::DecodeError("invalid incoming reliable length");
  IncomingStream& stream = streams_[stream_of_[record[0]]];
  if (stream.mode != kStreamSequenced && stream.mode != kStreamOrdered) {
    throw protocol::DecodeError("unsupported incoming reliable mode");
  }

  StreamDelivery delivery;
  std::uint32_t unwrapped = 0;
  if (stream.mode == kStreamSequenced) {
    // Sequenced streams always look 5 ahead, whatever window was negotiated.
    if (ClassifySequence(sequence, stream.next_sequence, 5, unwrapped) == SequenceClass::kAccept) {
      // Jumps over gaps: if 12 arrives while 10 is next, 13 becomes next, and a late 10 or 11 is
      // neither delivered nor acknowledged.
      stream.next_sequence = unwrapped + 1;
      delivery.acknowledge = true;
      delivery.records.push_back(record);
    }
    return delivery;
  }
  const SequenceClass kind = ClassifySequence(sequence, stream.next_sequence, stream.window, unwrapped);
  // Too far ahead to hold, so it stays unacknowledged and only a resend can deliver it.
  if (kind == SequenceClass::kAhead) return delivery;
  delivery.acknowledge = true;
  // Already passed: it is acknowledged again, in case the first acknowledgement was lost, but not
  // delivered twice.
  if (kind == SequenceClass::kOld) return delivery;
  if (unwrapped == stream.next_sequence) {
    delivery.records.push_back(record);
    ++stream.next_sequence;
    stream.DeliverReady(delivery);
  } else {
    // A repeated early record keeps the first copy, while the repeat is still acknowledged.
    stream.early.try_emplace(unwrapped, record);
  }
  return delivery;
}

StreamDelivery IncomingStreams::Skip(std::uint32_t opcode, std::uint16_t sequence) {
  StreamDelivery delivery;
  delivery.acknowledge = true;
  if (opcode >= kStreamOpcodeCount || sequence == kReservedSequence) return delivery;
  IncomingStream& stream = streams_[stream_of_[opcode]];
  if (stream.mode != kStreamOrdered) return delivery;
  std::uint32_t unwrapped = 0;
  if (ClassifySequence(sequence, stream.next_sequence, stream.window, unwrapped) != SequenceClass::kAccept) {
    return delivery;
  }
  if (unwrapped == stream.next_sequence) {
    ++stream.next_sequence;
    stream.DeliverReady(delivery);
  } else {
    // Stores an empty record as a placeholder, so DeliverReady can step over this sequence once
    // the gap before it closes.
    stream.early.try_emplace(unwrapped);
  }
  return delivery;
}

void IncomingStreams::Start(std::uint32_t opcode, std::uint16_t sequence) {
  if (opcode >= kStreamOpcodeCount || sequence == kReservedSequence) return;
  IncomingStream& stream = streams_[stream_of_[opcode]];
  // Only sequenced streams take the new start; an ordered stream keeps its count, to which its
  // held records are keyed.
  if (stream.mode == kStreamSequenced) stream.next_sequence = sequence;
}

}  // namespace quorvel::client::net
