// Every packet of the game connection passes here first: datagrams are cut
// into records, a few messages are rewritten into the client's form, the
// server's BEHAVIOR becomes the client's movement profile, and the rest is
// handed back to the client unchanged.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <variant>

#include "mods/q3_server_compat/compat_state.h"
#include "mods/q3_server_compat/packet_conversion.h"
#include "net/protocol/bit_writer.h"

namespace quorvel::q3compat {
namespace {

namespace protocol = server::protocol;

constexpr std::uint8_t kOpIgnore = 1;
constexpr std::uint8_t kOpAck = 2;
constexpr std::uint8_t kOpStreamGroups = 3;
constexpr std::uint8_t kOpStreamStart = 4;
constexpr std::uint8_t kOpPingRequest = 11;
constexpr std::uint8_t kOpPing = 12;
constexpr std::uint8_t kOpWorldStats = 22;
constexpr std::uint8_t kOpBehavior = 36;
constexpr std::uint8_t kOpReincarnate = 37;
constexpr std::uint8_t kOpTranslation = 50;
constexpr std::uint8_t kOpDocking = 56;
constexpr std::uint8_t kOpResetNotice = 63;
constexpr std::uint8_t kOpLinkConfirm = 77;
constexpr std::uint8_t kOpPhysicsSession = 86;
// Not an opcode like its neighbours, but the code byte that NormalizeGameMessage writes into a
// REINCARNATE message whose code is 0.
constexpr std::uint8_t kSpawnAccepted = 11;
constexpr std::uint64_t kResetNoticeWindowMs = 2000;
constexpr std::uint64_t kReadinessDelayMs = 8000;
constexpr std::uint64_t kReadinessSlackMs = 1000;

// The length of the record at the start of rest, or 0 when it takes all
// that remains; a 9-byte wrapped ACK is reported through wrapped_ack.
std::size_t RecordLength(std::span<const std::uint8_t> rest, bool& wrapped_ack) {
  wrapped_ack = false;
  // rest must hold at least one byte, which the loop in NormalizeIncoming guarantees. A fixed
  // length returned here may exceed what is left of the datagram; the caller compares the two
  // before it slices.
  switch (rest[0]) {
    case kOpIgnore:
    case kOpStreamStart:
      return 4;
    case kOpPingRequest:
    case kOpPing:
      return 5;
    case kOpLinkConfirm:
      return 1;
    case kOpAck:
      // This test comes before the wrapper switch, because such a record would otherwise be sized
      // by rest[1]. The size is checked first in the condition, so a short ACK is not read past
      // its end.
      if (rest.size() >= 9 && rest[3] == 0 && rest[4] == 9 && rest[5] == 1) {
        wrapped_ack = true;
        return 9;
      }
      // A lone opcode byte has no wrapper byte to switch on.
      if (rest.size() < 2) throw std::runtime_error("Truncated Daze ACK");
      switch (rest[1]) {
        case 0:
          return 6;
        case 1:
          return 5;
        case 2:
          return 9;
        default:
          throw std::runtime_error("Unsupported Daze ACK wrapper");
      }
    default:
      // No length is known here for other messages, so one of them runs to the end of its datagram
      // and no record can follow it.
      return 0;
  }
}

}  // namespace

std::vector<std::uint8_t> EncodeStreamRegistration(const protocol::StreamGroupsMessage& message) {
  protocol::BitWriter writer;
  writer.WriteU32(message.time);
  writer.WriteU32(message.value);
  // Each list is written as its count followed by its elements; the opcodes are single bytes in
  // the message and are widened to 32 bits.
  writer.WriteU32(static_cast<std::uint32_t>(message.groups.size()));
  for (const protocol::StreamGroup& group : message.groups) {
    writer.WriteString("Daze stream");
    writer.WriteU32(static_cast<std::uint32_t>(group.opcodes.size()));
    for (const std::uint8_t opcode : group.opcodes) writer.WriteU32(opcode);
  }
  writer.WriteU32(static_cast<std::uint32_t>(message.routes.size()));
  for (const protocol::StreamRoute& route : message.routes) {
    // An opcode below 4 with a non-zero mode is accepted and the mode dropped: opcode 3 with mode
    // 2 goes out with mode 0. Opcode 4 with mode 2 throws before PackMessage runs, so nothing of
    // the message is delivered.
    if (route.opcode >= 4 && route.mode != 0) throw std::runtime_error("Unsupported Daze stream mode");
    writer.WriteU32(route.opcode);
    writer.WriteU32(0);
  }
  return protocol::PackMessage(kOpStreamGroups, writer);
}

std::vector<std::uint8_t> EncodeDocking(std::uint32_t sequence, std::int32_t support_id, bool docked) {
  protocol::BitWriter writer;
  writer.WriteU32(sequence);
  // The -1 that ApplyDocking uses for no pad goes out as 0xFFFFFFFF.
  writer.WriteU32(static_cast<std::uint32_t>(support_id));
  writer.WriteU8(docked ? 1 : 0);
  return protocol::PackMessage(kOpDocking, writer);
}

// Overwrites profile in place; fields not assigned here keep what the caller put in. A throw can
// leave it half converted, so ApplyBehavior works on a local copy and hands it to the host only
// after this returns.
void ConvertVehicleBehavior(ModMovementProfile& profile, const protocol::BehaviorMessage& behavior,
                            std::uint32_t step_ms) {
  profile.step_ms = step_ms;
  const auto& tank = behavior.tail_a;
  profile.tank.turn_adjust = tank[0];
  profile.tank.move_adjust = tank[1];
  // The tank's values have no backward entry of their own, so tank[1] serves twice and the
  // following indices trail the scout's by one: maximum_velocity is tank[3] but scout[4].
  profile.tank.backward_adjust = tank[1];
  profile.tank.strafe_adjust = tank[2];
  profile.tank.maximum_velocity = tank[3];
  profile.tank.low_fuel_level = tank[4];
  profile.tank.maximum_altitude = tank[5];
  profile.tank.gravity_percent = tank[6];
  const auto& scout = behavior.tail_b;
  profile.scout.turn_adjust = scout[0];
  profile.scout.move_adjust = scout[1];
  profile.scout.backward_adjust = scout[2];
  profile.scout.strafe_adjust = scout[3];
  profile.scout.maximum_velocity = scout[4];
  profile.scout.low_fuel_level = scout[5];
  profile.scout.maximum_altitude = scout[6];
  // Read for the scout alone; the tank's field keeps the value the profile came with. The extra
  // entry puts gravity_percent at scout[8] against tank[6].
  profile.scout.speed_height_pickup = scout[7];
  profile.scout.gravity_percent = scout[8];
  // Index k pairs a class with its ratio and its entry: 0 is the tank with ratio_a and entries[0],
  // 1 the scout with ratio_b and entries[1].
  ModMovementValues* classes[2] = {&profile.tank, &profile.scout};
  float* ratios[2] = {&profile.ratio_a, &profile.ratio_b};
  for (int k = 0; k < 2; ++k) {
    ModMovementValues& values = *classes[k];
    const protocol::BehaviorEntry& entry = behavior.entries[k];
    values.gravity = behavior.value_b;
    values.minimum_jet = entry.values[1];
    values.jet_response = entry.values[2];
    values.maximum_fuel = static_cast<double>(entry.f);
    // The zeros replace whatever the profile held, so none of these three carries over from the
    // client's defaults.
    values.jump_velocity = 0.0;
    values.jump_fuel_cost = 0.0;
    values.fuel_regeneration = 0.0;
    *ratios[k] = entry.values[0];
    // Written as negated comparisons so that NaN is refused along with zero and negative values.
    if (!(values.maximum_velocity > 0.0) || !(values.maximum_fuel > 0.0) || !(values.maximum_altitude > 0.0)) {
      throw std::runtime_error("Unsupported Daze vehicle BEHAVIOR");
    }
  }
  for (int k = 0; k < 4; ++k) {
    const protocol::BehaviorItemList& list = behavior.item_lists[k];
    // The size has to be checked before the loop below indexes items[0] to items[3].
    if (list.items.size() != 4) throw std::runtime_error("Daze compatibility requires four support jets");
    for (int j = 0; j < 4; ++j) {
      const protocol::BehaviorItem& item = list.items[j];
      ModSupportJet& jet = profile.support_jets[k][j];
      // An item holds six values, position first and direction after it: for i = 2 these are
      // values[2] and values[5].
      for (int i = 0; i < 3; ++i) {
        jet.position[i] = item.values[i];
        jet.direction[i] = item.values[3 + i];
      }
      jet.flag = item.id;
    }
  }
}

void CompatModState::DeliverPacket(std::uint32_t route, std::span<const std::uint8_t> bytes) {
  const std::int32_t result = host->deliver_packet(host->context, snapshot.generation, route, bytes.data(),
                                                   static_cast<std::uint32_t>(bytes.size()));
  // Not permitted: the session ended meanwhile, most likely by the server's
  // own word in an earlier message, which the client already shows. The rest
  // of the packet belongs to no session; that is no failure of this mod.
  if (result == kModApiNotPermitted) {
    session_not_current = true;
    return;
  }
  ThrowIfSdkFailed(result, "Deliver normalized game packet");
}

void CompatModState::NormalizeIncoming(std::uint32_t route, const std::uint8_t* data, std::uint32_t size) {
  // DeliverPacket only sets this flag, so it is cleared for each packet; left true, it would make
  // the loop below skip the whole next datagram.
  session_not_current = false;
  if (data == nullptr || size == 0) throw std::runtime_error("Empty Daze game packet");
  const std::span<const std::uint8_t> bytes(data, size);
  // A TCP message arrives as one message and is not cut into records.
  if (route == kModRouteTcpMessage) {
    NormalizeGameMessage(kModRouteTcpMessage, bytes);
    return;
  }
  if (route != kModRouteDatagram) throw std::runtime_error("Unexpected game route");
  std::size_t at = 0;
  while (at < bytes.size() && !session_not_current) {
    const std::span<const std::uint8_t> rest = bytes.subspan(at);
    bool wrapped_ack = false;
    std::size_t length = RecordLength(rest, wrapped_ack);
    if (length == 0) length = rest.size();
    // Guards both the slice and the reads of rest[6] to rest[8]. A PING with 3 bytes left has
    // length 5 and throws here, after the earlier records of the datagram have already been
    // delivered.
    if (rest.size() < length) throw std::runtime_error("Truncated Daze UDP control");
    if (wrapped_ack) {
      // The 9-byte form shrinks to the 5-byte ACK with wrapper 1, the size RecordLength gives that
      // wrapper; only the last three bytes carry over.
      const std::uint8_t ack[5] = {kOpAck, 1, rest[6], rest[7], rest[8]};
      DeliverPacket(kModRouteDatagramMessage, ack);
    } else {
      NormalizeGameMessage(kModRouteDatagram, rest.first(length));
    }
    // length is at least 1 here, since 0 was replaced by the non-empty remainder, so the loop
    // always advances.
    at += length;
  }
}

void CompatModState::NormalizeGameMessage(std::uint32_t route, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) throw std::runtime_error("Empty game packet");
  const std::uint32_t out_route = route == kModRouteTcpMessage ? kModRouteTcpMessage : kModRouteDatagramMessage;
  const std::uint64_t tick = snapshot.tick;
  const std::uint8_t opcode = bytes[0];
  if (opcode == kOpWorldStats) {
    // Readiness waits on a deadline that RunRelay compares with the tick. The first world stats
    // after the world has loaded set it: at tick 10000 it becomes 18000. World stats at 17000 or
    // later clear it to 0, which lets RunRelay's comparison pass at once; if world stats come
    // again after that, a new deadline is set.
    if (readiness_at != 0 && tick + kReadinessSlackMs >= readiness_at) {
      readiness_at = 0;
    } else if (world_loaded && readiness_at == 0) {
      readiness_at = tick + kReadinessDelayMs;
    }
    last_world_stats_at = tick;
    // World stats prove that a world is running, so a pending reset notice is withdrawn before
    // RunRelay can end the session over it.
    reset_notice_at = 0;
  }
  switch (opcode) {
    case kOpResetNotice:
      if (bytes.size() != 1) throw std::runtime_error("Invalid Daze reset notification");
      // With world stats at tick 10000, a notice at 11500 is ignored, while one at 12500 is
      // recorded and makes RunRelay throw after 14500 unless new world stats arrive. Either way
      // the client is not given the notice.
      if (last_world_stats_at == 0 || Since(tick, last_world_stats_at) > kResetNoticeWindowMs) reset_notice_at = tick;
      return;
    case kOpReincarnate: {
      const auto message = std::get<protocol::ReincarnateMessage>(codec.Decode(bytes).message);
      if (message.code != 0) {
        DeliverPacket(out_route, bytes);
        return;
      }
      // The input span is read-only, so the change is made in a copy: bytes 37, 0 and the rest go
      // out as 37, 11 and the same rest.
      std::vector<std::uint8_t> accepted(bytes.begin(), bytes.end());
      accepted[1] = kSpawnAccepted;
      DeliverPacket(out_route, accepted);
      return;
    }
    case kOpStreamGroups: {
      const auto message = std::get<protocol::StreamGroupsMessage>(codec.Decode(bytes).message);
      DeliverPacket(out_route, EncodeStreamRegistration(message));
      return;
    }
    case kOpPhysicsSession:
      throw std::runtime_error("Q3 provider selected for a native physics server");
    case kOpBehavior:
      // The profile is applied first; if that throws, the client does not receive the message
      // either.
      ApplyBehavior(bytes);
      DeliverPacket(out_route, bytes);
      return;
    case kOpTranslation:
      // The decoded value is dropped. Decoding serves as a check: a failure, or a result of
      // another type, throws before the bytes reach the client.
      static_cast<void>(std::get<protocol::Boxed<protocol::TranslationMessage>>(codec.Decode(bytes).message));
      DeliverPacket(out_route, bytes);
      return;
    case kOpDocking:
      ApplyDocking(out_route, bytes);
      return;
    default:
      // Unlisted opcodes keep the route they came by, whereas the rewritten cases above use
      // out_route.
      DeliverPacket(route, bytes);
      return;
  }
}

void CompatModState::ApplyBehavior(std::span<const std::uint8_t> bytes) {
  const auto behavior = std::get<protocol::Boxed<protocol::BehaviorMessage>>(codec.Decode(bytes).message);
  ModMovementProfile profile{};
  profile.size = sizeof(ModMovementProfile);
  // The current profile is read first because ConvertVehicleBehavior does not fill every field.
  ThrowIfSdkFailed(host->get_movement_profile(host->context, &profile), "Read movement defaults");
  ConvertVehicleBehavior(profile, *behavior, step_ms);
  ThrowIfSdkFailed(host->set_movement_profile(host->context, snapshot.generation, &profile), "Configure Daze movement");
  // Set only once the host has taken the profile, as RunRelay holds back readiness until then.
  movement_configured = true;
  Log(kModLogInfo, "Applied server Tank/Scout BEHAVIOR and support geometry");
}

void CompatModState::ApplyDocking(std::uint32_t out_route, std::span<const std::uint8_t> bytes) {
  const auto message = std::get<protocol::DockingMessage>(codec.Decode(bytes).message);
  const std::uint32_t pad = static_cast<std::uint32_t>(message.pad);
  const std::int32_t support = pad == 0 ? -1 : static_cast<std::int32_t>(pad);
  // Compared before the members are overwritten below, so a repeated DOCKING message does not
  // count as a change.
  if (message.docked != docked || support != support_id) {
    ++dock_changes;
    if (diagnostics) {
      Log(kModLogInfo, "Diagnostic docking sequence=" + std::to_string(message.sequence) +
                           " docked=" + Bit(message.docked) + " support=" + std::to_string(support) +
                           " relay_sleep=" + Bit(relay_sleeping) + " wake=" + Bit(jump_state.wake));
    }
  }
  docked = message.docked;
  support_id = support;
  DeliverPacket(out_route, EncodeDocking(message.sequence, support, message.docked));
}

}  // namespace quorvel::q3compat
