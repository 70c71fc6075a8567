#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/connection_state.h"
#include "net/protocol/server_messages.h"
#include "net/server_connection_settings.h"
#include "net/transport.h"

namespace quorvel::server::protocol {
class Codec;
}

namespace quorvel::client::net {

using ActionArray = std::array<float, 22>;
using DiagnosticSink = std::function<void(const DiagnosticEvent&)>;
/// What a Poll's time is measured by; std::chrono::steady_clock::now unless set.
using SteadyClockSource = std::function<std::chrono::steady_clock::time_point()>;
/// Route 1: one TCP message; route 2: one whole datagram. True: consumed.
using IncomingHook = std::function<bool(unsigned route, const std::vector<std::uint8_t>& bytes)>;
/// One ordered request. True: consumed, not sent.
using OutgoingHook = std::function<bool(const std::vector<std::uint8_t>& bytes)>;

/// The connection to one game server: transport, framing, reliable records,
/// login and negotiation, polled once per frame on the main thread.
class ServerConnection {
 public:
  /// The messages one Poll hands on at most (one more datagram's may go
  /// over); the rest wait for the next Polls, in their order.
  static constexpr std::size_t kMaxMessagesPerPoll = 2048;
  /// The answers one Poll may send before it stops reading: the
  /// acknowledgements of records and IGNORE controls, ping replies, the
  /// streams' answer and the receipts the session sends for this Poll's
  /// batches, each a datagram (a system call) of its own: under Wine on a
  /// busy machine a send took up to about 0.2 ms. The allowance grows with
  /// the time since the last Poll on the connection's clock, kAnswersPerMs a
  /// millisecond, so a client that draws slowly answers as many a second as
  /// one that draws fast; it is never less than kAnswersPerPoll (what any
  /// Poll may send) and never more than kMaxAnswerMs' worth, so a long stall
  /// allows no unbounded burst: under Wine here a send took about 0.04 ms,
  /// and 1800 answers some 70 ms. What a Poll leaves unused is not kept: a
  /// flood after a quiet spell gets no more than its own time's share. Play
  /// answers four a frame at most (BM_PlayAnswers). The rest wait in the
  /// socket, or in the connection for a datagram cut part-way, and are
  /// answered in order by the next Polls; a session provider's datagram,
  /// read whole, may go over by its own answers.
  static constexpr std::size_t kAnswersPerPoll = 64;
  /// 6000 a second: a datagram of 768 IGNORE controls is answered whole
  /// within one Poll of a frame of 128 ms or more, and within 256 ms at a
  /// frame every 300 ms or less; 60 frames a second answered 64 a frame
  /// (3840 a second).
  static constexpr std::size_t kAnswersPerMs = 6;
  static constexpr std::uint64_t kMaxAnswerMs = 300;
  /// However large its allowance, a Poll stops reading and answering once it
  /// has spent this long in its reads and answers by the connection's steady
  /// clock (looked at every kAnswersPerClockLook answers and as many reads):
  /// no lap of a frame may take 100 ms. The client's own transport sends on a
  /// thread of its own, so this bounds what the frame itself does; over a
  /// transport that sends in the call (on a starved machine under Wine
  /// 0.1 to 0.2 ms a send) it bounds the sends too.
  static constexpr std::uint64_t kMaxAnswerSendingMs = 80;
  static constexpr std::size_t kAnswersPerClockLook = 32;
  /// A Poll answers nothing while this many datagrams still wait for the send
  /// thread (300 ms' worth of answers): a flood the system sends more slowly
  /// than the allowance grows waits in the socket, not in memory.
  static constexpr std::size_t kMaxWaitingAnswers = kMaxAnswerMs * kAnswersPerMs;
  /// What a Poll `elapsed_ms` after the last may answer, and how many
  /// datagrams it may read: a flood of one record a datagram is read as fast
  /// at 7 frames a second as at 60.
  static constexpr std::size_t AnswerAllowance(std::uint64_t elapsed_ms) {
    const std::uint64_t ms = elapsed_ms < kMaxAnswerMs ? elapsed_ms : kMaxAnswerMs;
    const std::size_t paced = static_cast<std::size_t>(ms) * kAnswersPerMs;
    return paced > kAnswersPerPoll ? paced : kAnswersPerPoll;
  }

  /// The system's sockets, datagrams sent on a thread of their own.
  ServerConnection();
  /// For tests and other transports: every connect gets a transport from it.
  explicit ServerConnection(TransportFactory factory);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  void Connect(const ServerConnectionSettings& settings, std::uint64_t now_ms);
  void Reset();
  /// Never throws; a failure moves to "Connection failed". Returns what was decoded.
  std::vector<Packet> Poll(std::uint64_t now_ms);

  ConnectionState State() const;
  const std::string& FailureText() const;
  void Fail(const std::string& reason);
  std::uint32_t LoginStatus() const;

  void SubmitHandle(std::string handle);
  void SubmitPassword(std::string password);
  void ReturnToHandleEntry();

  const ConnectionStatistics& Statistics() const;
  void SetDiagnosticSink(DiagnosticSink sink);
  /// Kept by later Connects, as the sink is.
  void SetSteadyClock(SteadyClockSource clock);
  std::string ServerAddress() const;
  const quorvel::server::protocol::Codec& Codec() const;
  const std::string& LinkToken() const;
  const ServerConnectionSettings& Settings() const;

  void SelectSessionProvider(bool provider, IncomingHook incoming, OutgoingHook outgoing);
  bool ProviderReadinessPending() const;
  void MarkProviderConfigured();
  void CommitReadiness(bool ready, std::uint32_t want_updates);
  std::uint32_t WorldGeneration() const;
  void WorldLoaded(std::uint32_t generation);
  bool UpdateRequired() const;

  std::int32_t SendInput(const ActionArray& actions, bool force);
  const ActionArray& LastSentActions() const;
  std::uint64_t SinceLastReceive(std::uint64_t now_ms) const;
  void SendOrdered(const std::vector<std::uint8_t>& message, bool consult_provider);
  void SendTcp(const std::vector<std::uint8_t>& message);
  void SendDatagram(const std::vector<std::uint8_t>& message);
  void SendReceipts(std::uint32_t value, const std::vector<std::uint32_t>& ids);
  void DeliverModPacket(unsigned route, const std::vector<std::uint8_t>& bytes);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::client::net
