// Session set-up of the connection: greeting replies, UDP link, login,
// stream and physics negotiation, readiness and new worlds.

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <variant>

#include "net/connection_opcodes.h"
#include "net/protocol/client_requests.h"
#include "net/protocol/secure_wipe.h"
#include "net/protocol_errors.h"
#include "net/server_connection.h"
#include "net/server_connection_impl.h"
#include "physics/movement_tuning.h"

namespace quorvel::client::net {
namespace {

// Counts bytes, since it is compared with std::string::size(): 24 pass and 25 are refused.
// SubmitHandle and SubmitPassword share it.
constexpr std::size_t kMaxLoginTextBytes = 24;
// A route in the server's message gives only an opcode and a mode, so NegotiateStreams passes this
// same window for each one.
constexpr std::uint32_t kNegotiatedWindow = 16;
// The ids one receipt message holds, as SendReceipts chunks them.
constexpr std::size_t kReceiptsPerAnswer = 255;

// Accepts bytes 32 (space) to 126 (tilde), so tabs, line ends and UTF-8 sequences fail. An empty
// text passes, because all_of is true over no elements.
bool IsPrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 32 && byte <= 126;
  });
}

// The wire replaces other bytes by '?', which would send a different password.
void CheckPasswordCharacters(const std::string& password) {
  if (!IsPrintableAscii(password)) {
    throw std::invalid_argument("Password may contain only printable ASCII characters");
  }
}

}  // namespace

// Decodes one message, lets it change the connection's state, then keeps it for the caller of
// Poll. A throw from ApplyMessage leaves the packet out of pending, though it is already counted
// and reported.
void ServerConnection::Impl::HandleMessage(const std::vector<std::uint8_t>& message, bool over_tcp) {
  Packet packet = codec.Decode(message);
  ++statistics.messages_handled;
  Report(kDiagnosticMessageReceived, message.size() - 1, message[0], 0.0F);
  ApplyMessage(packet, over_tcp);
  // Runs before the packet joins pending, so world_generation already counts the new world when
  // the caller gets these stats.
  if (std::holds_alternative<protocol::WorldStatsMessage>(packet.message)) BeginNewWorld();
  // The session answers a batch whose updates ask for it with receipts
  // (255 ids a message) once this Poll is over: they are its answers too.
  if (const auto* batch = std::get_if<Update>(&packet.message)) {
    const auto asked = static_cast<std::size_t>(std::count_if(batch->updates.begin(), batch->updates.end(),
                                                              [](const EntityUpdate& u) { return u.ack_requested; }));
    // Rounds up to whole receipt messages: 0 ids add 0, 255 add (255 + 254) / 255 = 1, and 256 add
    // 2.
    answers += (asked + kReceiptsPerAnswer - 1) / kReceiptsPerAnswer;
  }
  // Measured before the move below, which would leave nothing in packet to measure.
  pending_heap_bytes += protocol::HeapBytes(packet.message);
  pending.push_back(std::move(packet));
}

// Applies what the connection itself needs from a packet; types not named here pass through
// untouched. Failures are thrown, and over_tcp matters because some messages count on one route
// only.
void ServerConnection::Impl::ApplyMessage(const Packet& packet, bool over_tcp) {
  const auto& message = packet.message;
  if (const auto* hello = std::get_if<protocol::HelloMessage>(&message)) {
    // A second greeting of this kind is ignored once udp_linked is set, so the datagram side is
    // connected once per attempt. A port in the settings wins over the advertised one.
    if (hello->kind == 1 && over_tcp && !udp_linked) {
      const std::uint32_t port = settings.udp_port != 0 ? settings.udp_port : hello->udp_port;
      if (port == 0) throw protocol::DecodeError("Server advertised UDP port zero");
      statistics.udp_port = port;
      transport->ConnectDatagram(static_cast<std::uint16_t>(port));
      udp_linked = true;
      state = kStateLinkingUdp;
    } else if (hello->kind == 2 && over_tcp) {
      link_token = hello->link_token;
    } else if (hello->kind == 3 && !over_tcp && !session_start_seen) {
      session_start_seen = true;
      state = kStateLoadingWorld;
      last_link_tick = 0;
    }
    return;
  }
  if (packet.opcode == kOpcodeUdpConfirm) {
    // Counts only when it came by datagram: over TCP it would say nothing about whether the UDP
    // path works.
    if (!over_tcp) udp_confirmed = true;
    return;
  }
  if (const auto* groups = std::get_if<protocol::StreamGroupsMessage>(&message)) {
    // Only the first groups message is applied; a repeat would replace the streams and lose their
    // state. Each repeat is still answered, and a refused negotiation throws before the answer
    // goes out.
    if (!streams_configured) NegotiateStreams(*groups);
    SendAnswer(protocol::EncodeStreamGroupsAck(SinceConnect()));
    return;
  }
  if (const auto* ack = std::get_if<protocol::AckMessage>(&message)) {
    if (ack->kind == 1) {
      sender.Acknowledge(ack->stream_opcode, static_cast<std::uint16_t>(ack->sequence), now);
    }
    return;
  }
  if (const auto* ping = std::get_if<protocol::PingMessage>(&message)) {
    if (packet.opcode == kOpcodePingRequest) {
      if (udp_linked) SendAnswer(protocol::EncodePing(kOpcodePing, ping->time));
    } else {
      // Unsigned arithmetic: a ping time 5 ms ahead of our clock wraps to 4294967291, which the
      // timeout check below then drops instead of recording.
      const std::uint32_t round_trip = SinceConnect() - ping->time;
      if (round_trip < settings.timeout_ms) {
        statistics.last_round_trip_ms = round_trip;
        Report(kDiagnosticRoundTrip, 0, 0, static_cast<float>(round_trip));
      }
    }
    return;
  }
  if (const auto* status = std::get_if<protocol::LoginStatusMessage>(&message)) {
    // Stored first because ApplyLoginStatus may call SendLogin, which sets it back to 0 until the
    // server answers again.
    last_login_status = status->status;
    ApplyLoginStatus(status->status);
    return;
  }
  if (const auto* end = std::get_if<protocol::SessionEndMessage>(&message)) {
    // The text is carried and shown up to its first zero byte: a text that
    // starts with one would end the attempt with no reason at all.
    const std::string text = end->text.substr(0, end->text.find('\0'));
    throw ServerEndedSession(text.empty() ? std::string("The server ended this session") : text);
  }
  if (const auto* version = std::get_if<protocol::VersionErrorMessage>(&message)) {
    // Set before the throw, so the flag outlives the failure.
    update_required = true;
    throw ServerEndedSession("Server rejected this client version (" + std::to_string(version->version_a) + ", " +
                             std::to_string(version->version_b) + "). Restart Quorvel to check for updates.");
  }
  if (std::holds_alternative<protocol::Boxed<protocol::BehaviorMessage>>(message)) {
    behavior_seen = true;
  } else if (std::holds_alternative<protocol::Boxed<protocol::TranslationMessage>>(message)) {
    translation_seen = true;
    if (!provider_selected) {
      QueueTcp(protocol::EncodeClientOption("portable_physics_v2", "", 1));
      QueueTcp(protocol::EncodeClientOption("portable_physics_v1", "", 1));
    }
  } else if (const auto* session = std::get_if<protocol::Boxed<protocol::PhysicsSessionSettings>>(&message)) {
    NegotiatePhysics(**session);
  } else if (std::holds_alternative<protocol::PlayerMessage>(message)) {
    player_seen = true;
  }
}

void ServerConnection::Impl::BeginNewWorld() {
  ++world_generation;
  world_stats_seen = true;
  world_loaded = false;
  readiness_sent = false;
  // Only a session provider has to commit readiness anew for each world; otherwise an earlier
  // commitment stands.
  if (provider_selected) readiness_committed = false;
  last_sent_actions.fill(0.0F);
  last_action_dump = 0;
  last_input_send = 0;
  state = kStateLoadingWorld;
}

// Without interactive login the stored password is sent at most once from here: a first status 1
// sends it, a second ends the session with code 1. Interactive login turns statuses into states
// that wait for the player.
void ServerConnection::Impl::ApplyLoginStatus(std::uint32_t status) {
  if (!settings.interactive_login) {
    if (status == 1 && !login_retried) {
      login_retried = true;
      SendLogin(3);
    } else if (status == 8) {
      state = kStateLoadingWorld;
      WipePassword();
    } else if (status == 6) {
      throw ServerEndedSession("Invalid username or password");
    } else {
      throw ServerEndedSession("Login rejected (code " + std::to_string(status) + ")");
    }
    return;
  }
  switch (status) {
    case 1:
      state = kStateEnterPassword;
      break;
    case 2:
      // Only a password the player typed for this attempt is ever sent again;
      // without one, ask for it.
      if (password_entered) {
        // A password just chosen went out as kind 2; status 2 then sends the same text again as
        // kind 3. It is still in the settings, since the places here that clear password_entered
        // also wipe it.
        SendLogin(3);
      } else {
        state = kStateEnterPassword;
      }
      break;
    case 3:
      state = kStateChoosePassword;
      break;
    case 4:
      state = kStateLoggingIn;
      break;
    case 5:
    case 6:
    case 7:
      // Back to the handle: a password typed for the old handle is not kept.
      WipePassword();
      password_entered = false;
      state = kStateEnterHandle;
      break;
    case 8:
      state = kStateLoadingWorld;
      WipePassword();
      password_entered = false;
      break;
    default:
      throw ServerEndedSession("Unsupported login status (code " + std::to_string(status) + ")");
  }
}

void ServerConnection::Impl::SendLogin(std::uint32_t kind) {
  // Kind 1 carries the handle alone. For other kinds a bad password throws here, before anything
  // is encoded or the state changes.
  if (kind != 1) CheckPasswordCharacters(settings.password);
  std::vector<std::uint8_t> message = protocol::EncodeLogin(
      kind, settings.handle, kind == 1 ? std::string_view() : std::string_view(settings.password));
  try {
    QueueTcp(message);
  } catch (...) {
    // The encoded message holds the password in plain bytes, so this copy is wiped on failure as
    // well as on success.
    protocol::WipeBytes(message);
    throw;
  }
  protocol::WipeBytes(message);
  last_login_status = 0;
  login_started = true;
  state = kStateLoggingIn;
}

void ServerConnection::Impl::NegotiateStreams(const protocol::StreamGroupsMessage& message) {
  // Built aside and moved in at the end, so a message refused half-way leaves the current streams
  // and streams_configured as they were.
  IncomingStreams fresh;
  std::array<bool, kStreamOpcodeCount> member_seen{};
  for (const auto& group : message.groups) {
    for (const std::uint8_t member : group.opcodes) {
      if (member < kStreamOpcodeCount) {
        if (member_seen[member]) throw protocol::DecodeError("Duplicate stream group member");
        member_seen[member] = true;
      }
    }
    fresh.Group(group.opcodes);
  }
  std::array<bool, kStreamOpcodeCount> routed{};
  for (const auto& [opcode, mode] : message.routes) {
    // The range test comes first because it guards the index into routed. Opcodes below 5 take
    // mode 0 only, so opcode 4 with mode 1 throws; mode 2 and a repeated opcode are refused for
    // any opcode.
    if (opcode >= kStreamOpcodeCount || routed[opcode] || mode == 2 || (opcode < 5 && mode != 0)) {
      throw protocol::DecodeError("Unsupported stream route");
    }
    routed[opcode] = true;
    fresh.Configure(opcode, mode, kNegotiatedWindow);
  }
  streams = std::move(fresh);
  streams_configured = true;
}

void ServerConnection::Impl::NegotiatePhysics(const protocol::PhysicsSessionSettings& session) {
  if (provider_selected) {
    throw std::runtime_error("Session provider must consume native physics negotiation");
  }
  const std::string client_version = physics::BuildReferenceVehicleDefaults().physics_version;
  const std::string& server_version = session.vehicle_defaults.physics_version;
  // The versions must match exactly as text; neither older nor newer is tolerated.
  if (server_version != client_version) {
    update_required = true;
    throw std::runtime_error("This server runs physics " + server_version + "; this client has " + client_version +
                             ". Restart Quorvel to check for updates.");
  }
  physics_agreed = true;
}

void ServerConnection::SubmitHandle(std::string handle) {
  Impl& c = *impl_;
  // Each refusal here throws before anything changes, so the state stays and the player can try
  // again.
  if (c.state != kStateEnterHandle) {
    throw std::logic_error("The server is not waiting for a handle");
  }
  if (handle.empty() || handle.size() > kMaxLoginTextBytes) {
    throw std::invalid_argument("Enter a handle of 1 to 24 characters");
  }
  c.settings.handle = std::move(handle);
  c.SendLogin(1);
}

// Takes the password by value and wipes that copy on each refusal and once it is stored.
void ServerConnection::SubmitPassword(std::string password) {
  Impl& c = *impl_;
  if (c.state != kStateEnterPassword && c.state != kStateChoosePassword) {
    protocol::WipeString(password);
    throw std::logic_error("The server is not waiting for a password");
  }
  if (password.size() > kMaxLoginTextBytes) {
    protocol::WipeString(password);
    throw std::invalid_argument("Password exceeds 24 characters");
  }
  try {
    CheckPasswordCharacters(password);
  } catch (...) {
    protocol::WipeString(password);
    throw;
  }
  c.WipePassword();
  // Copied, not moved, so the parameter keeps its own bytes for the wipe below; the old password
  // was wiped before being overwritten.
  c.settings.password.assign(password);
  protocol::WipeString(password);
  c.password_entered = true;
  // The kind is chosen from the state before SendLogin changes it to kStateLoggingIn: 3 for an
  // existing password, 2 for a newly chosen one.
  c.SendLogin(c.state == kStateEnterPassword ? 3 : 2);
}

// Does nothing in other states, unlike the Submit calls, which throw. Nothing is sent to the
// server; the new state is what lets SubmitHandle accept another handle.
void ServerConnection::ReturnToHandleEntry() {
  Impl& c = *impl_;
  if (c.state != kStateEnterPassword && c.state != kStateChoosePassword) return;
  c.WipePassword();
  c.password_entered = false;
  c.state = kStateEnterHandle;
}

}  // namespace quorvel::client::net
