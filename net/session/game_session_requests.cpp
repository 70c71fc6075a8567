// What the player asks of the server: controls, chat, spawn and team
// requests, map markers and the bandwidth tier.

#include <algorithm>
#include <stdexcept>
#include <string>

#include "net/protocol/client_requests.h"
#include "net/protocol/codec.h"
#include "net/session/chat_route.h"
#include "net/session/game_session.h"
#include "net/session/network_world.h"
#include "renderer/frame_profiler.h"

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;

}  // namespace

// Returns the actions as the hook left them on every path, even when nothing is sent for lack of a
// living own vehicle.
ActionArray GameSession::ProcessInput(const ActionArray& actions, std::uint64_t now_ms) {
  osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, osk::renderer::kTimerInputPublish);
  ActionArray sent = actions;
  if (input_actions_hook) input_actions_hook(sent, now_ms);
  if (own_vehicle_id == 0) return sent;
  const Entity* own = entities.Find(own_vehicle_id);
  if (own == nullptr || own->health == 0.0f) return sent;
  // Sent before the world is checked, so the server still gets the controls when there is no
  // prediction.
  const std::int32_t sequence = connection->SendInput(sent, false);
  if (!network_world) return sent;
  // The prediction uses the actions as the server will read them.
  const ActionArray q = protocol::QuantizeActions(connection->Codec(), sent);
  // Under provider movement, turn and tilt skip quantization and are only clamped: a turn of 1.7
  // becomes 1.0 and reaches the physics as -1.0, while the other axes keep their quantized values.
  const float turn = provider_movement ? std::clamp(sent[1], -1.0f, 1.0f) : q[1];
  const float tilt = provider_movement ? std::clamp(sent[6], -1.0f, 1.0f) : q[6];
  physics::ControlState controls;
  controls.turn = -turn;
  controls.move = q[2];
  controls.strafe = -q[3];
  controls.jet = q[5];
  controls.tilt = tilt;
  controls.roll = q[7];
  controls.jump = q[4];
  // Queued under the sequence the datagram was sent with, which is what a later acknowledgement is
  // matched against.
  network_world->QueueInputCommand(sequence, now_ms, controls);
  return sent;
}

// A nonzero destination is used as given and leaves the remembered one alone; zero has the typed
// line routed from the remembered destination.
void GameSession::SendChat(const std::string& text, int destination, int value) {
  ChatRoute route;
  if (destination != 0) {
    route.destination = destination;
    route.value = value;
    route.message = text;
  } else {
    if (text.empty()) return;
    route = RouteChatLine(text, chat_destination, chat_player, players);
    if (!route.error.empty()) {
      PostHudMessage(route.error);
      return;
    }
    // Stored before the empty-message check below, so a line that only picks a destination still
    // takes effect though nothing is sent.
    if (route.remember) {
      chat_destination = route.destination;
      chat_player = route.value;
    }
  }
  if (route.message.empty()) return;
  std::vector<std::uint8_t> bytes;
  try {
    bytes = protocol::EncodeChat(route.message, static_cast<std::uint32_t>(route.destination),
                                 static_cast<std::uint32_t>(route.value));
  } catch (const std::invalid_argument& refusal) {
    // What the player typed is refused here, not sent and not fatal.
    PostHudMessage(refusal.what());
    return;
  }
  SendRequest(bytes);
}

std::string GameSession::ChatDestinationLabel() const {
  switch (chat_destination) {
    case kChatToServer:
      return "SERVER";
    case kChatToAll:
      return "ALL";
    case kChatToTeam:
      return "TEAM";
    case kChatToPlayer: {
      const auto player = players.find(chat_player);
      // A remembered player who is no longer listed gives an empty label.
      return player == players.end() ? std::string() : player->second.name;
    }
    case kChatToTarget:
      return "TARGET";
    default:
      return "?";
  }
}

// A request made before the connection is ready is dropped with a HUD message, not kept for later.
void GameSession::SendRequest(const std::vector<std::uint8_t>& bytes) {
  if (connection->State() != net::kStateReady) {
    PostHudMessage("Wait for the connection to finish synchronizing");
    return;
  }
  connection->SendOrdered(bytes, true);
}

void GameSession::RequestTeam(int team) { SendRequest(protocol::EncodeTeamRequest(static_cast<std::uint32_t>(team))); }

void GameSession::RequestSpawn(int pad_id, int vehicle) {
  // Checks readiness itself because SendRequest returns normally when it drops a request, and
  // spawn_pending would then be set for a spawn that was never sent.
  if (spawn_pending || connection->State() != net::kStateReady) return;
  SendRequest(protocol::EncodeSpawnRequest(static_cast<std::uint32_t>(pad_id), static_cast<std::uint32_t>(vehicle)));
  spawn_pending = true;
}

void GameSession::SendBeaconModify(const protocol::MapMarker& marker, bool update) {
  std::vector<std::uint8_t> bytes;
  try {
    // The encoder's flag is the inverse of `update`: true is passed when the marker is not being
    // updated.
    bytes = protocol::EncodeBeaconModify(marker, !update);
  } catch (const std::invalid_argument& refusal) {
    PostHudMessage(refusal.what());
    return;
  }
  SendRequest(bytes);
}

void GameSession::SendBeaconRequest(const protocol::MapMarker& marker) {
  // Unlike SendRequest, this drops the marker without telling the player.
  if (connection->State() != net::kStateReady) return;
  std::vector<std::uint8_t> bytes;
  try {
    bytes = protocol::EncodeBeaconRequest(marker);
  } catch (const std::invalid_argument& refusal) {
    PostHudMessage(refusal.what());
    return;
  }
  connection->SendTcp(bytes);
}

// Throws when not ready, so the caller must check the state or catch; tier_pending is set only
// once the request has been handed to the connection.
void GameSession::SetBandwidthTier(int tier) {
  if (connection->State() != net::kStateReady) {
    throw std::runtime_error("Connect before changing the bandwidth tier");
  }
  connection->SendTcp(protocol::EncodeBandwidthTier(static_cast<std::uint32_t>(tier)));
  tier_pending = true;
}

}  // namespace quorvel::client
