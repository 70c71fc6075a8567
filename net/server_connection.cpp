#include "net/server_connection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "net/connection_opcodes.h"
#include "net/framing.h"
#include "net/protocol/client_requests.h"
#include "net/protocol/secure_wipe.h"
#include "net/protocol_errors.h"
#include "net/send_thread_transport.h"
#include "net/server_connection_impl.h"

namespace quorvel::client::net {
namespace {

constexpr std::size_t kMaxTcpSendQueue = 1048576;
constexpr int kMaxStreamReads = 64;
// What the packets of one Poll may hold before it stops reading; the rest
// waits in the TCP buffer or the socket for the next Poll. A game sends far
// less per frame; a flood costs at most a few times this (one more datagram,
// the packet list's growth), whatever the server sends. The count bounds
// floods of small messages, each handled on the main thread: the most play
// sends at once is a full server's login, a roster of kMaxPlayers (1024)
// and a few dozen more.
// The answers' share is the Poll's allowance (ServerConnection::AnswerAllowance),
// and so is the datagram reads': each read is a system call, which under Wine
// goes through its server and costs a fraction of a millisecond on a busy
// machine, so the reads grow with the time since the last Poll as the answers
// do, and the steady clock's bound stops both. Play's worst is a few a frame.
// The rest wait in the socket.
ServerConnection::Impl::PollShare PollShareOf(std::size_t allowance) {
  return {std::size_t{8} << 20, ServerConnection::kMaxMessagesPerPoll, allowance, allowance};
}
// TCP frames stop at half of it before the datagrams are read, so however
// long a TCP backlog is, every Poll still reads datagrams, acknowledges
// records and answers pings, and the socket does not overflow meanwhile.
ServerConnection::Impl::PollShare TcpPollShareOf(std::size_t answers) {
  const ServerConnection::Impl::PollShare all = PollShareOf(answers);
  return {all.bytes / 2, all.messages / 2, all.answers / 2, all.datagram_reads};
}
constexpr std::uint64_t kLinkTickMs = 500;
constexpr std::uint64_t kPingIntervalMs = 2000;
constexpr std::uint64_t kActionDumpMs = 250;
constexpr std::uint64_t kActionRefreshMs = 60;
constexpr std::size_t kMaxReceiptsPerMessage = 255;

bool ValidSettings(const ServerConnectionSettings& s) {
  return s.handle.size() <= 64 && (!s.handle.empty() || s.interactive_login) && s.port >= 1 && s.port <= 65535 &&
         s.timeout_ms >= 1000 && s.udp_port <= 65535 && s.datagram_budget >= 256 && s.datagram_budget <= 3072;
}

bool IsOrderedRequestOpcode(std::uint8_t opcode) {
  const auto& opcodes = protocol::OrderedRequestOpcodes();
  return std::find(opcodes.begin(), opcodes.end(), opcode) != opcodes.end();
}

}  // namespace

ServerConnection::Impl::Impl(TransportFactory factory_in) : factory(std::move(factory_in)), transport(factory()) {}

ServerConnection::Impl::~Impl() {
  if (transport) transport->Close();
  WipePassword();
  protocol::WipeBytes(tcp_send);  // an unsent LOGIN frame holds the password
}

void ServerConnection::Impl::WipePassword() { protocol::WipeString(settings.password); }

void ServerConnection::Impl::DropPending() {
  pending = {};
  pending_heap_bytes = 0;
}

void ServerConnection::Impl::Report(std::uint32_t kind, std::uint64_t bytes, std::uint32_t opcode, float value) const {
  if (diagnostic_sink) diagnostic_sink(DiagnosticEvent{kind, now, bytes, opcode, value});
}

void ServerConnection::Impl::Fail(const std::string& text) {
  // What the player reads is the cause: the server's last words, not the
  // sends and reads that went on to meet the closed sockets.
  if (state == kStateFailed) return;
  if (state == kStateEnterHandle && last_login_status == 6) {
    failure_text = "Invalid username or password. " + text;
  } else {
    failure_text = text;
  }
  state = kStateFailed;
  transport->Close();
  TakeSendCounts();
  WipePassword();
}

bool ServerConnection::Impl::ReadinessComplete() const {
  const bool physics_ready = provider_selected ? (readiness_committed && movement_configured) : physics_agreed;
  return behavior_seen && translation_seen && physics_ready && player_seen && world_stats_seen && world_loaded &&
         !readiness_sent;
}

void ServerConnection::Impl::Pump() {
  if (HasEnded(state)) return;
  if (!tcp_connected && transport->PollConnected()) {
    tcp_connected = true;
    QueueTcp(protocol::EncodeHello());
    QueueTcp(protocol::EncodeClientOption("want_voice_data", "", 0));
  }
  if (tcp_connected) {
    FlushTcp();
    Receive();
    if (Ended()) return;
    if (udp_confirmed && !login_started) {
      if (settings.interactive_login) {
        login_started = true;
        state = kStateEnterHandle;
      } else {
        SendLogin(3);
      }
    }
    if (udp_linked && (last_link_tick == 0 || now - last_link_tick >= kLinkTickMs)) {
      if (!udp_confirmed && !link_token.empty()) {
        SendDatagram(protocol::EncodeDatagramHello(link_token));
        ++statistics.hello_link_attempts;
      }
      if (session_start_seen && !streams_configured) {
        SendDatagram(protocol::EncodeStreamRequest(SinceConnect()));
      }
      last_link_tick = now;
    }
    if (streams_configured) {
      if (ReadinessComplete()) {
        sender.Queue(protocol::EncodeWorldReady());
        readiness_sent = true;
      }
      for (const auto& record : sender.Pump(now)) SendDatagram(record);
      statistics.ordered_pending = static_cast<std::uint32_t>(sender.Pending());
      if (readiness_sent && world_stats_seen && world_loaded && sender.Pending() == 0 && state == kStateLoadingWorld) {
        QueueTcp(protocol::EncodeWantUpdates(want_updates));
        state = kStateReady;
      }
    }
    if (udp_linked && now - last_ping >= kPingIntervalMs) {
      SendDatagram(protocol::EncodePing(kOpcodePingRequest, SinceConnect()));
      last_ping = now;
    }
    FlushTcp();
  }
  if (now > last_receive && now - last_receive > settings.timeout_ms) {
    throw std::runtime_error("Connection timed out");
  }
}

void ServerConnection::Impl::Receive() {
  stream_reads = 0;
  answers = 0;
  send_backlog_held = false;
  answers_held = false;
  poll_slow = false;
  poll_started = SteadyNow();
  const std::size_t allowance = AnswerAllowance(now > last_answer_poll ? now - last_answer_poll : 0);
  last_answer_poll = std::max(now, last_answer_poll);
  poll_share = PollShareOf(allowance);
  // TCP frames first, up to their share: however long a TCP backlog is, the
  // datagrams have the rest of every Poll. What they leave goes to the TCP
  // frames again.
  bool deferred = false;
  if (!ReceiveStream(TcpPollShareOf(allowance))) {
    if (udp_linked) deferred = !ReceiveDatagrams();
    deferred = !ReceiveStream(poll_share) || deferred;
  } else if (udp_linked) {
    deferred = !ReceiveDatagrams();
  }
  if (deferred) {
    ++statistics.deferred_polls;
    if (answers_held) ++statistics.deferred_answers;
    if (poll_slow) ++statistics.slow_answer_polls;
  }
  const IcmpReportCounts reports = transport->IcmpReports();
  statistics.icmp_reports = reports.passed_over;
  statistics.icmp_report_stops = reports.stopped_reads;
  TakeSendCounts();
}

void ServerConnection::Impl::TakeSendCounts() { statistics.send_thread = transport->SendCounts(); }

std::chrono::steady_clock::time_point ServerConnection::Impl::SteadyNow() const {
  return steady_clock ? steady_clock() : std::chrono::steady_clock::now();
}

void ServerConnection::Impl::LookAtPollTime() {
  if (poll_slow) return;
  if (SteadyNow() - poll_started >= std::chrono::milliseconds(kMaxAnswerSendingMs)) poll_slow = true;
}

bool ServerConnection::Impl::Holding(PollShare limit) {
  if (answers >= limit.answers || poll_slow) {
    answers_held = true;
    return true;
  }
  if (transport->DatagramsWaiting() >= kMaxWaitingAnswers) {
    if (!send_backlog_held) ++statistics.send_backlog_polls;
    send_backlog_held = true;
    answers_held = true;
    return true;
  }
  return pending.size() >= limit.messages || pending.size() * sizeof(Packet) + pending_heap_bytes >= limit.bytes;
}

bool ServerConnection::Impl::ReceiveStream(PollShare limit) {
  // Frames the hold limit left behind go first.
  if (!TakeTcpFrames(limit)) return false;
  std::vector<std::uint8_t> bytes;
  for (; !Ended() && stream_reads < kMaxStreamReads && transport->ReceiveStream(bytes); ++stream_reads) {
    last_receive = now;
    statistics.bytes_received += bytes.size();
    tcp_receive.insert(tcp_receive.end(), bytes.begin(), bytes.end());
    Report(kDiagnosticBytesReceived, bytes.size(), 0, 0.0F);
    if (!TakeTcpFrames(limit)) return false;
  }
  return true;
}

// Hands on every whole frame of the receive buffer; false when the limit
// stopped it first, leaving the rest buffered.
bool ServerConnection::Impl::TakeTcpFrames(PollShare limit) {
  std::size_t offset = 0;
  bool stopped = false;
  std::vector<std::uint8_t> payload;
  // A session provider may end the attempt from its hook without throwing.
  while (!Ended() && !(stopped = Holding(limit)) && ExtractTcpFrameAt(tcp_receive, offset, payload)) {
    if (!incoming_hook || !incoming_hook(1, payload)) HandleMessage(payload, true);
  }
  tcp_receive.erase(tcp_receive.begin(), tcp_receive.begin() + static_cast<std::ptrdiff_t>(offset));
  if (!Ended() && !stopped && tcp_receive.size() > kMaxTcpFrame) {
    throw protocol::DecodeError("TCP receive buffer exceeded protocol limit");
  }
  return !stopped;
}

bool ServerConnection::Impl::ReceiveDatagrams() {
  // The rest of a datagram that the answers' bound cut goes first.
  if (!held_datagram.empty()) {
    std::vector<std::uint8_t> rest = std::exchange(held_datagram, {});
    if (!ReadDatagram(rest, std::exchange(held_offset, 0))) return false;
  }
  std::vector<std::uint8_t> datagram;
  std::size_t reads = 0;
  for (; reads < poll_share.datagram_reads && !Ended(); ++reads) {
    if (reads % kAnswersPerClockLook == kAnswersPerClockLook - 1) LookAtPollTime();
    if (Holding(poll_share)) return false;
    if (!transport->ReceiveDatagram(datagram)) return true;
    if (datagram.empty()) continue;
    last_receive = now;
    ++statistics.datagrams_received;
    statistics.bytes_received += datagram.size();
    Report(kDiagnosticBytesReceived, datagram.size(), 0, 0.0F);
    if (!ReadDatagram(datagram, 0)) return false;
  }
  // Stopped by the reads' bound, more may wait.
  return reads < poll_share.datagram_reads;
}

bool ServerConnection::Impl::ReadDatagram(std::vector<std::uint8_t>& datagram, std::size_t from) {
  try {
    if (from == 0) {
      // Also drops what a transport cut short to its read size.
      CheckDatagramSize(datagram.size());
      if (incoming_hook && incoming_hook(2, datagram)) return true;
    }
    // A datagram of 768 IGNORE controls asks for 768 answers: it stops at
    // the allowance like the datagrams behind it, and its rest waits here.
    const std::size_t stop = ProcessRecords(datagram, from, poll_share.answers);
    if (stop < datagram.size()) {
      held_datagram = std::move(datagram);
      held_offset = stop;
      answers_held = true;
      return false;
    }
  } catch (const protocol::DecodeError&) {
    ++statistics.malformed_datagrams;
  } catch (const protocol::PacketSizeError&) {
    ++statistics.malformed_datagrams;
  }
  return true;
}

// A session provider's datagrams come whole: the bound stops the reads after them.
void ServerConnection::Impl::ProcessDatagram(const std::vector<std::uint8_t>& datagram) {
  ProcessRecords(datagram, 0, std::numeric_limits<std::size_t>::max());
}

std::size_t ServerConnection::Impl::ProcessRecords(const std::vector<std::uint8_t>& datagram, std::size_t from,
                                                   std::size_t answers_limit) {
  auto deliver = [this](const StreamDelivery& delivery) {
    for (const auto& record : delivery.records) {
      std::vector<std::uint8_t> message;
      message.reserve(record.size() - kReliableHeaderSize + 1);
      message.push_back(record[0]);
      message.insert(message.end(), record.begin() + kReliableHeaderSize, record.end());
      HandleMessage(message, false);
    }
  };
  std::size_t p = from;
  while (p < datagram.size()) {
    // A session provider's datagram (no limit) is read whole.
    if (answers >= answers_limit || (poll_slow && answers_limit != std::numeric_limits<std::size_t>::max())) {
      return p;
    }
    const std::size_t r = datagram.size() - p;
    const std::uint8_t opcode = datagram[p];
    const std::uint8_t mode = streams.Mode(opcode);
    if (mode == kStreamSequenced || mode == kStreamOrdered) {
      if (r < kReliableHeaderSize) throw protocol::DecodeError("Truncated reliable header");
      const std::size_t length = (std::size_t{datagram[p + 3]} << 8) | datagram[p + 4];
      if (length < kReliableHeaderSize || length > r) {
        throw protocol::DecodeError("Invalid reliable record length");
      }
      const std::vector<std::uint8_t> record(datagram.begin() + static_cast<std::ptrdiff_t>(p),
                                             datagram.begin() + static_cast<std::ptrdiff_t>(p + length));
      const StreamDelivery delivery = streams.Accept(record);
      if (delivery.acknowledge) {
        SendAnswer(protocol::EncodeRecordAck(opcode, static_cast<std::uint16_t>((record[1] << 8) | record[2])));
      }
      deliver(delivery);
      p += length;
      continue;
    }
    if (opcode == kOpcodeIgnore || opcode == kOpcodeStreamStart) {
      if (r < 4) {
        throw protocol::DecodeError(opcode == kOpcodeIgnore ? "Truncated IGNORE control" : "Truncated stream start");
      }
      const std::uint8_t stream = datagram[p + 1];
      const auto sequence = static_cast<std::uint16_t>((datagram[p + 2] << 8) | datagram[p + 3]);
      if (opcode == kOpcodeIgnore) {
        const StreamDelivery delivery = streams.Skip(stream, sequence);
        SendAnswer(protocol::EncodeRecordAck(stream, sequence));
        deliver(delivery);
      } else {
        streams.Start(stream, sequence);
      }
      Report(kDiagnosticMessageReceived, 3, opcode, 0.0F);
      p += 4;
      continue;
    }
    std::size_t size = r;
    if (opcode == kOpcodeAck) {
      if (r < 2) throw protocol::DecodeError("Truncated ACK");
      switch (datagram[p + 1]) {
        case 0:
          size = 6;
          break;
        case 1:
          size = 5;
          break;
        case 2:
          size = 9;
          break;
        default:
          size = 0;
          break;
      }
    } else if (opcode == kOpcodeUdpConfirm) {
      size = 1;
    }
    if (size == 0 || size > r) throw protocol::DecodeError("Truncated control payload");
    HandleMessage(std::vector<std::uint8_t>(datagram.begin() + static_cast<std::ptrdiff_t>(p),
                                            datagram.begin() + static_cast<std::ptrdiff_t>(p + size)),
                  false);
    p += size;
  }
  return p;
}

void ServerConnection::Impl::QueueTcp(const std::vector<std::uint8_t>& message) {
  std::vector<std::uint8_t> frame = FrameTcpPayload(message);
  if (tcp_send.size() + frame.size() > kMaxTcpSendQueue) {
    protocol::WipeBytes(frame);
    throw std::runtime_error("TCP send queue is full");
  }
  // A LOGIN frame holds the password: leave no copy behind, not even in a
  // buffer the queue grows out of.
  protocol::AppendWiping(tcp_send, frame.data(), frame.size());
  protocol::WipeBytes(frame);
}

void ServerConnection::Impl::FlushTcp() {
  while (tcp_sent < tcp_send.size()) {
    const std::size_t count = transport->SendStream(tcp_send.data() + tcp_sent, tcp_send.size() - tcp_sent);
    if (count == 0) return;
    tcp_sent += count;
    statistics.bytes_sent += count;
    Report(kDiagnosticBytesSent, count, 0, 0.0F);
  }
  // Spare capacity was wiped when it was last used: only the bytes in use now.
  protocol::WipeUsedBytes(tcp_send);
  tcp_sent = 0;
}

void ServerConnection::Impl::SendAnswer(const std::vector<std::uint8_t>& datagram) {
  ++answers;
  SendDatagram(datagram);
  if (answers % kAnswersPerClockLook == 0) LookAtPollTime();
}

void ServerConnection::Impl::SendDatagram(const std::vector<std::uint8_t>& datagram) {
  // Receipts, input and replies of an ended attempt have no socket to go to.
  if (Ended()) return;
  CheckDatagramSize(datagram.size());
  if (!udp_linked) throw std::runtime_error("Datagram endpoint is unavailable");
  if (datagram.size() > transport->DatagramLimit()) {
    throw protocol::PacketSizeError("Datagram exceeds transport budget");
  }
  if (!transport->SendDatagram(datagram)) return;
  ++statistics.datagrams_sent;
  statistics.bytes_sent += datagram.size();
  Report(kDiagnosticBytesSent, datagram.size(), 0, 0.0F);
  if (datagram[0] == kOpcodeActionDump || datagram[0] == kOpcodeActionUpdate) {
    Report(kDiagnosticInputSent, 0, 0, 0.0F);
  }
}

ServerConnection::ServerConnection() : ServerConnection(WithSendThread(CreateNativeTransport)) {}

ServerConnection::ServerConnection(TransportFactory factory) : impl_(std::make_unique<Impl>(std::move(factory))) {}

ServerConnection::~ServerConnection() = default;

void ServerConnection::Connect(const ServerConnectionSettings& settings, std::uint64_t now_ms) {
  impl_->transport->Close();
  impl_->state = kStateDisconnected;
  impl_->DropPending();
  impl_->WipePassword();

  // A factory that throws leaves the old attempt, with its hooks and sink, in place.
  auto fresh = std::make_unique<Impl>(impl_->factory);
  fresh->provider_selected = impl_->provider_selected;
  fresh->incoming_hook = std::move(impl_->incoming_hook);
  fresh->outgoing_hook = std::move(impl_->outgoing_hook);
  fresh->diagnostic_sink = std::move(impl_->diagnostic_sink);
  fresh->steady_clock = std::move(impl_->steady_clock);
  impl_ = std::move(fresh);

  Impl& c = *impl_;
  c.settings = settings;
  c.now = now_ms;
  c.connect_time = now_ms;
  c.last_receive = now_ms;
  c.last_answer_poll = now_ms;
  c.Report(kDiagnosticConnect, 0, 0, 0.0F);
  if (!ValidSettings(c.settings)) {
    c.WipePassword();
    throw std::invalid_argument("Invalid server connection settings");
  }
  // Interactive login only ever sends a password typed for this attempt.
  if (c.settings.interactive_login) c.WipePassword();
  try {
    c.transport->Open(c.settings);
    c.state = kStateConnecting;
  } catch (const std::exception& error) {
    c.Fail(error.what());
  }
}

void ServerConnection::Reset() {
  impl_->transport->Close();
  impl_->TakeSendCounts();
  impl_->state = kStateDisconnected;
  impl_->DropPending();
  impl_->WipePassword();
}

std::vector<Packet> ServerConnection::Poll(std::uint64_t now_ms) {
  impl_->now = now_ms;
  try {
    impl_->Pump();
  } catch (const std::exception& error) {
    impl_->Fail(error.what());
  }
  impl_->pending_heap_bytes = 0;
  return std::exchange(impl_->pending, {});
}

ConnectionState ServerConnection::State() const { return impl_->state; }
const std::string& ServerConnection::FailureText() const { return impl_->failure_text; }

void ServerConnection::Fail(const std::string& reason) {
  impl_->Fail(reason);
  impl_->DropPending();
}

std::uint32_t ServerConnection::LoginStatus() const { return impl_->last_login_status; }
const ConnectionStatistics& ServerConnection::Statistics() const { return impl_->statistics; }
void ServerConnection::SetDiagnosticSink(DiagnosticSink sink) { impl_->diagnostic_sink = std::move(sink); }
void ServerConnection::SetSteadyClock(SteadyClockSource clock) { impl_->steady_clock = std::move(clock); }
std::string ServerConnection::ServerAddress() const { return impl_->transport->ServerAddress(); }
const protocol::Codec& ServerConnection::Codec() const { return impl_->codec; }
const std::string& ServerConnection::LinkToken() const { return impl_->link_token; }
const ServerConnectionSettings& ServerConnection::Settings() const { return impl_->settings; }

void ServerConnection::SelectSessionProvider(bool provider, IncomingHook incoming, OutgoingHook outgoing) {
  if (impl_->state != kStateDisconnected) {
    throw std::logic_error("Select the session provider before connecting");
  }
  impl_->provider_selected = provider;
  impl_->incoming_hook = std::move(incoming);
  impl_->outgoing_hook = std::move(outgoing);
}

bool ServerConnection::ProviderReadinessPending() const {
  return impl_->provider_selected && !impl_->readiness_sent && impl_->state != kStateReady;
}

void ServerConnection::MarkProviderConfigured() { impl_->movement_configured = true; }

void ServerConnection::CommitReadiness(bool ready, std::uint32_t want_updates) {
  if (!impl_->provider_selected || impl_->state == kStateReady || impl_->readiness_sent) {
    throw std::logic_error("Readiness already committed or provider absent");
  }
  impl_->readiness_committed = ready;
  impl_->want_updates = want_updates;
}

std::uint32_t ServerConnection::WorldGeneration() const { return impl_->world_generation; }

void ServerConnection::WorldLoaded(std::uint32_t generation) {
  if (generation == impl_->world_generation && impl_->world_stats_seen) impl_->world_loaded = true;
}

bool ServerConnection::UpdateRequired() const { return impl_->update_required; }

std::int32_t ServerConnection::SendInput(const ActionArray& actions, bool force) {
  Impl& c = *impl_;
  if (c.state != kStateReady) return c.input_sequence;
  std::vector<std::uint32_t> changed;
  for (std::uint32_t i = 1; i < actions.size(); ++i) {
    // NaN never equals anything, so it always counts as changed.
    if (!(actions[i] == c.last_sent_actions[i])) changed.push_back(i);
  }
  const bool dump = force || c.last_action_dump == 0 || c.now - c.last_action_dump >= kActionDumpMs;
  if (!dump) {
    const bool refresh_due = c.now - c.last_input_send >= kActionRefreshMs;
    if (changed.empty() && !refresh_due) return c.input_sequence;
    if (refresh_due) {
      changed.clear();
      for (std::uint32_t i = 1; i < actions.size(); ++i) changed.push_back(i);
    }
  }
  if (c.input_sequence == 2147483647) {
    throw std::runtime_error("Input sequence exhausted; reconnect required");
  }
  const std::int32_t sequence = c.input_sequence + 1;
  c.SendDatagram(protocol::EncodeActions(c.codec, actions, sequence, dump, changed));
  c.input_sequence = sequence;
  c.last_sent_actions = actions;
  c.last_input_send = c.now;
  if (dump) c.last_action_dump = c.now;
  return sequence;
}

const ActionArray& ServerConnection::LastSentActions() const { return impl_->last_sent_actions; }

std::uint64_t ServerConnection::SinceLastReceive(std::uint64_t now_ms) const {
  return now_ms > impl_->last_receive ? now_ms - impl_->last_receive : 0;
}

void ServerConnection::SendOrdered(const std::vector<std::uint8_t>& message, bool consult_provider) {
  Impl& c = *impl_;
  if (c.state != kStateReady) throw std::runtime_error("Connection is not ready");
  if (message.empty() || !IsOrderedRequestOpcode(message[0])) {
    throw std::invalid_argument("Request has no negotiated ordered route");
  }
  if (consult_provider && c.outgoing_hook && c.outgoing_hook(message)) return;
  if (message.size() + 4 > c.transport->DatagramLimit()) {
    throw protocol::PacketSizeError("Ordered request exceeds transport budget");
  }
  c.sender.Queue(message);
}

void ServerConnection::SendTcp(const std::vector<std::uint8_t>& message) { impl_->QueueTcp(message); }

void ServerConnection::SendDatagram(const std::vector<std::uint8_t>& message) { impl_->SendDatagram(message); }

void ServerConnection::SendReceipts(std::uint32_t value, const std::vector<std::uint32_t>& ids) {
  std::size_t start = 0;
  while (start < ids.size()) {
    std::size_t count = std::min(kMaxReceiptsPerMessage, ids.size() - start);
    auto chunk_of = [&](std::size_t n) {
      return std::vector<std::uint32_t>(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                        ids.begin() + static_cast<std::ptrdiff_t>(start + n));
    };
    std::vector<std::uint8_t> message = protocol::EncodeReceipts(value, chunk_of(count));
    while (message.size() > impl_->transport->DatagramLimit() && count > 1) {
      --count;
      message = protocol::EncodeReceipts(value, chunk_of(count));
    }
    impl_->SendDatagram(message);
    start += count;
  }
}

void ServerConnection::DeliverModPacket(unsigned route, const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) throw std::invalid_argument("Empty mod packet");
  if (route != 1 && route != 2 && route != 4) throw std::invalid_argument("Invalid mod delivery route");
  // Nothing reaches an attempt that has not started or has ended.
  if (impl_->Ended()) return;
  try {
    if (route == 2) {
      CheckDatagramSize(bytes.size());
      impl_->ProcessDatagram(bytes);
    } else {
      impl_->HandleMessage(bytes, route == 1);
    }
  } catch (const ServerEndedSession& end) {
    // The server's end is no failure of the provider that handed it on.
    impl_->Fail(end.what());
  }
}

}  // namespace quorvel::client::net
