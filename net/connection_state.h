#pragma once

#include <cstdint>
#include <string>

#include "net/datagram_errors.h"

namespace quorvel::client::net {

using ConnectionState = int;

enum : ConnectionState {
  kStateDisconnected = 0,
  kStateConnecting = 1,
  kStateLinkingUdp = 2,
  kStateEnterHandle = 3,
  kStateEnterPassword = 4,
  kStateChoosePassword = 5,
  kStateLoggingIn = 6,
  kStateLoadingWorld = 7,
  kStateReady = 8,
  kStateFailed = 9,
};

/// The state's text for the interface; "Unknown" outside 0..9.
std::string ConnectionStateName(ConnectionState state);

/// No attempt runs: never started, reset, or failed. Nothing is read, handled
/// or sent then.
inline bool HasEnded(ConnectionState state) { return state == kStateDisconnected || state == kStateFailed; }

/// Traffic counters of one connection attempt.
struct ConnectionStatistics {
  std::uint64_t datagrams_received = 0;  // non-empty datagrams read
  std::uint64_t datagrams_sent = 0;      // datagrams the transport took: the system, or its send thread's queue
  std::uint64_t messages_handled = 0;
  std::uint64_t malformed_datagrams = 0;
  std::uint64_t bytes_received = 0;  // TCP and UDP
  std::uint64_t bytes_sent = 0;      // TCP and UDP
  std::uint32_t last_round_trip_ms = 0;
  std::uint32_t ordered_pending = 0;  // in flight plus backlog
  std::uint32_t hello_link_attempts = 0;
  std::uint32_t udp_port = 0;
  std::uint64_t deferred_polls = 0;      // Polls that stopped reading at the hold limit
  std::uint64_t deferred_answers = 0;    // of those, Polls stopped by the answers they sent
  std::uint64_t slow_answer_polls = 0;   // of those, Polls stopped by their answers' time (kMaxAnswerSendingMs)
  std::uint64_t icmp_reports = 0;        // ICMP reports the datagram reads passed over
  std::uint64_t icmp_report_stops = 0;   // datagram reads that met kMaxSkippedReads reports in a row
  std::uint64_t send_backlog_polls = 0;  // Polls that answered nothing more while kMaxWaitingAnswers waited to go out
  DatagramSendCounts send_thread;        // what became of those the send thread's queue took
};

enum : std::uint32_t {
  kDiagnosticConnect = 0,
  kDiagnosticBytesReceived = 1,
  kDiagnosticBytesSent = 2,
  kDiagnosticMessageReceived = 3,
  kDiagnosticRoundTrip = 4,
  kDiagnosticInputSent = 5,
};

/// One traffic event for the diagnostic sink.
struct DiagnosticEvent {
  std::uint32_t kind = 0;
  std::uint64_t time_ms = 0;
  std::uint64_t byte_count = 0;
  std::uint32_t opcode = 0;
  float value = 0.0F;
};

}  // namespace quorvel::client::net
