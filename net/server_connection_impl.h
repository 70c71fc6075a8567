#pragma once

// The state of one connection attempt; rebuilt by every Connect.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/incoming_streams.h"
#include "net/ordered_sender.h"
#include "net/protocol/codec.h"
#include "net/protocol_errors.h"
#include "net/server_connection.h"

namespace quorvel::client::net {

struct ServerConnection::Impl {
  explicit Impl(TransportFactory factory_in);
  ~Impl();

  /// What one Poll's packets may hold, and how many answers it may send,
  /// before it stops reading.
  struct PollShare {
    std::size_t bytes;
    std::size_t messages;
    std::size_t answers;
    std::size_t datagram_reads;
  };

  void Pump();
  void Receive();
  /// Each false when it stopped at the limit, leaving the rest for later.
  bool ReceiveStream(PollShare limit);
  bool TakeTcpFrames(PollShare limit);
  bool ReceiveDatagrams();
  /// Whether the packets or answers of this Poll reach one of `limit`'s bounds.
  bool Holding(PollShare limit);
  /// Reads a datagram's records from `from` on; false when the answers'
  /// bound stopped it, the rest held for the next Poll.
  bool ReadDatagram(std::vector<std::uint8_t>& datagram, std::size_t from);
  void ProcessDatagram(const std::vector<std::uint8_t>& datagram);
  /// Where it stopped: the end, or the record that `answers_limit` held back.
  std::size_t ProcessRecords(const std::vector<std::uint8_t>& datagram, std::size_t from, std::size_t answers_limit);
  /// A datagram sent because the server's traffic asked for it: an
  /// acknowledgement, a ping's reply, the streams' answer.
  void SendAnswer(const std::vector<std::uint8_t>& datagram);
  /// The connection's steady clock: the one set, else the system's.
  std::chrono::steady_clock::time_point SteadyNow() const;
  /// Sets poll_slow once this Poll has taken kMaxAnswerSendingMs.
  void LookAtPollTime();
  /// The transport's send counts into the statistics.
  void TakeSendCounts();
  void HandleMessage(const std::vector<std::uint8_t>& message, bool over_tcp);
  /// The first failure's text stands; a later one changes nothing.
  void Fail(const std::string& text);
  bool Ended() const { return HasEnded(state); }
  void SendLogin(std::uint32_t kind);
  void QueueTcp(const std::vector<std::uint8_t>& message);
  void FlushTcp();
  void SendDatagram(const std::vector<std::uint8_t>& datagram);
  void Report(std::uint32_t kind, std::uint64_t bytes, std::uint32_t opcode, float value) const;
  void WipePassword();
  void DropPending();
  bool ReadinessComplete() const;
  std::uint32_t SinceConnect() const { return static_cast<std::uint32_t>(now - connect_time); }

  // Handshake and login (server_connection_login.cpp).
  void ApplyMessage(const Packet& packet, bool over_tcp);
  void ApplyLoginStatus(std::uint32_t status);
  void NegotiateStreams(const protocol::StreamGroupsMessage& message);
  void NegotiatePhysics(const protocol::PhysicsSessionSettings& session);
  void BeginNewWorld();

  TransportFactory factory;
  std::unique_ptr<Transport> transport;
  ServerConnectionSettings settings;
  ConnectionState state = kStateDisconnected;
  ConnectionStatistics statistics;
  protocol::Codec codec;
  IncomingStreams streams;
  OrderedSender sender;
  std::string failure_text;
  std::string link_token;

  std::uint64_t now = 0;
  std::uint64_t connect_time = 0;
  std::uint64_t last_receive = 0;
  std::uint64_t last_link_tick = 0;
  std::uint64_t last_ping = 0;
  std::uint64_t last_action_dump = 0;
  std::uint64_t last_input_send = 0;

  bool tcp_connected = false;
  bool udp_linked = false;
  bool udp_confirmed = false;
  bool login_started = false;
  bool session_start_seen = false;
  bool streams_configured = false;
  bool behavior_seen = false;
  bool translation_seen = false;
  bool physics_agreed = false;
  bool player_seen = false;
  bool world_stats_seen = false;
  bool world_loaded = false;
  bool readiness_sent = false;

  std::uint32_t world_generation = 0;
  std::uint32_t last_login_status = 0;
  std::int32_t input_sequence = 0;
  ActionArray last_sent_actions{};
  std::vector<std::uint8_t> tcp_receive;
  std::vector<std::uint8_t> tcp_send;
  std::uint64_t tcp_sent = 0;
  std::vector<Packet> pending;
  std::size_t pending_heap_bytes = 0;  // what the pending packets hold outside themselves
  int stream_reads = 0;                // TCP reads of this Poll
  std::size_t answers = 0;             // answers sent this Poll
  std::uint64_t last_answer_poll = 0;  // when the last Poll's allowance was given
  PollShare poll_share{};              // this Poll's, with its answers' allowance
  SteadyClockSource steady_clock;
  std::chrono::steady_clock::time_point poll_started{};
  bool poll_slow = false;          // this Poll's reads and answers took kMaxAnswerSendingMs
  bool answers_held = false;       // this Poll stopped reading at the answers' bound
  bool send_backlog_held = false;  // by the datagrams still waiting to go out
  // A datagram the answers' bound stopped part-way, and where its rest starts.
  std::vector<std::uint8_t> held_datagram;
  std::size_t held_offset = 0;

  bool provider_selected = false;
  bool readiness_committed = false;
  bool movement_configured = false;
  bool login_retried = false;
  bool update_required = false;
  // Set only when the player typed a password for this attempt: a password asked
  // for again (status 2) is then the typed one, never the stored or launcher one.
  bool password_entered = false;
  std::uint32_t want_updates = 1;
  IncomingHook incoming_hook;
  OutgoingHook outgoing_hook;
  DiagnosticSink diagnostic_sink;
};

}  // namespace quorvel::client::net
